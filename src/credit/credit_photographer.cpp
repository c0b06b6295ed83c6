/*
 * Decides which photographer a photo belongs to by comparing camera bodies, and gives
 * photographers their JSON form and hash. Bodies turns the typed bodies into normalised keys once,
 * and its matching normalises the photo's own values the same way before comparing. The static
 * matching builds such an index for a single photo, so code with many photos should keep one
 * Bodies instead. Answers are pointers into the caller's list.
 */
#include "credit/credit_photographer.hpp"

#include <nlohmann/json.hpp>

#include "credit/credit_planner.hpp"
#include "credit/json_reading.hpp"
#include "platform/hash.hpp"
#include "platform/unicode.hpp"

namespace varnelt {

namespace {

// "eos r5" and "EOS R5" and "EOSR5" are one body.
std::string bodyKey(std::string_view text) { return unicode::removingWhiteSpaceAndNewlines(unicode::uppercased(text)); }

}  // namespace

const CreditPhotographer* CreditPhotographer::matching(const CreditPlanner::Photo& photo,
                                                       const std::vector<CreditPhotographer>& photographers) {
    if (photographers.empty()) return nullptr;
    // The index is a temporary, but the answer points into photographers and so outlives it.
    return Bodies(photographers).matching(photo);
}

CreditPhotographer::Bodies::Bodies(const std::vector<CreditPhotographer>& photographers) {
    // Must stay a reference: its address is stored in keys_, and the address of a copy would
    // dangle after each round. Growing or reordering the list afterwards breaks the stored
    // pointers too.
    for (const auto& photographer : photographers) {
        for (const auto& body : photographer.bodies) {
            auto key = bodyKey(body);
            if (!key.empty()) keys_.emplace_back(std::move(key), &photographer);  // an empty body never matches
        }
    }
}

const CreditPhotographer* CreditPhotographer::Bodies::matching(const CreditPlanner::Photo& photo) const {
    if (keys_.empty()) return nullptr;
    std::vector<std::string> candidates;
    // This order gives no priority, since the search below goes by the photographers' list. If the
    // first photographer lists "EOS R5" and the second the serial "123", a photo with both goes to
    // the first, although the serial is the closer match.
    for (const auto* known : {&photo.body, &photo.serial, &photo.camera}) {
        if (!*known) continue;
        auto key = bodyKey(**known);
        if (!key.empty()) candidates.push_back(std::move(key));
    }
    // The first photographer in list order with any body equal to any candidate.
    for (const auto& [key, photographer] : keys_)
        for (const auto& candidate : candidates)
            if (key == candidate) return photographer;
    return nullptr;
}

void to_json(nlohmann::json& j, const CreditPhotographer& photographer) {
    j = nlohmann::json{{"bodies", photographer.bodies},
                       {"id", CreditJSON::uuidJSON(photographer.id)},
                       {"layer", photographer.layer},
                       {"name", photographer.name}};
}

void from_json(const nlohmann::json& j, CreditPhotographer& photographer) {
    CreditJSON::object(j, "a photographer");
    // Filled first and moved out last, so a missing key or a bad layer leaves the caller's
    // photographer untouched.
    CreditPhotographer read;
    read.bodies = CreditJSON::texts(CreditJSON::required(j, "bodies"));
    read.id = CreditJSON::uuid(CreditJSON::required(j, "id"));
    read.layer = CreditJSON::required(j, "layer").get<CreditLayer>();
    read.name = CreditJSON::text(CreditJSON::required(j, "name"));
    photographer = std::move(read);
}

}  // namespace varnelt

std::size_t std::hash<varnelt::CreditPhotographer>::operator()(
    const varnelt::CreditPhotographer& photographer) const noexcept {
    const std::hash<std::string> text;
    std::size_t h = varnelt::hashCombine(text(photographer.id), text(photographer.name));
    // The count goes in ahead of the bodies, so the length of the list takes part in the hash as
    // well as its contents.
    h = varnelt::hashCombine(h, photographer.bodies.size());
    for (const auto& body : photographer.bodies) h = varnelt::hashCombine(h, text(body));
    return varnelt::hashCombine(h, std::hash<varnelt::CreditLayer>{}(photographer.layer));
}
