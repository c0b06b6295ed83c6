/*
 * Builds, inverts, folds, serialises and hashes sets of field texts and keyword changes. Inverting
 * needs the fields as they stood before the patch, whereas merging needs just the two patches in
 * their order of application. Throughout, an empty text is a real entry that clears its field,
 * which differs from the field being absent.
 */
#include "sidecar/iptc_patch.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "platform/hash.hpp"

namespace varnelt {

namespace {

bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

IPTCPatch::IPTCPatch(const IPTCFields& fields) : values(fields.filledValues()), addKeywords(fields.cleanedKeywords()) {}

bool IPTCPatch::isEmpty() const { return values.empty() && addKeywords.empty() && removeKeywords.empty(); }

IPTCPatch IPTCPatch::inverse(const IPTCFields& prior) const {
    IPTCPatch undo;
    for (const auto& [field, text] : values) {
        // A field that had no text before gets an empty one in the undo, so undoing clears it
        // again.
        auto it = prior.values.find(field);
        undo.values.emplace(field, it == prior.values.end() ? std::string{} : it->second);
    }
    // Only what was really there comes back, and only what was really added goes.
    for (const auto& keyword : removeKeywords)
        if (contains(prior.keywords, keyword)) undo.addKeywords.push_back(keyword);
    for (const auto& keyword : addKeywords)
        if (!contains(prior.keywords, keyword)) undo.removeKeywords.push_back(keyword);
    return undo;
}

IPTCPatch IPTCPatch::merging(const IPTCPatch& newer) const {
    IPTCPatch folded;
    folded.values = values;
    // The newer text wins even when it is empty, so a later clearing is not lost.
    for (const auto& [field, text] : newer.values) folded.values.insert_or_assign(field, text);

    // The later action on a keyword decides. If this patch adds "sea" and the newer one removes
    // it, "sea" is skipped here and ends up just in removeKeywords.
    for (const auto& keyword : addKeywords)
        if (!contains(newer.removeKeywords, keyword)) folded.addKeywords.push_back(keyword);
    for (const auto& keyword : newer.addKeywords)
        if (!contains(folded.addKeywords, keyword)) folded.addKeywords.push_back(keyword);

    // The same rule the other way round: a removal is dropped if the newer patch adds the keyword
    // back.
    for (const auto& keyword : removeKeywords)
        if (!contains(newer.addKeywords, keyword)) folded.removeKeywords.push_back(keyword);
    for (const auto& keyword : newer.removeKeywords)
        if (!contains(folded.removeKeywords, keyword)) folded.removeKeywords.push_back(keyword);
    return folded;
}

void to_json(nlohmann::json& j, const IPTCPatch& patch) {
    j = nlohmann::json::object();
    j["values"] = valuesToJson(patch.values);
    j["addKeywords"] = patch.addKeywords;
    j["removeKeywords"] = patch.removeKeywords;
}

void from_json(const nlohmann::json& j, IPTCPatch& patch) {
    // Decoding into a local leaves the caller's patch untouched if a key is missing or has the
    // wrong type, since both throw.
    IPTCPatch decoded;
    decoded.values = valuesFromJson(j.at("values"));
    decoded.addKeywords = j.at("addKeywords").get<std::vector<std::string>>();
    decoded.removeKeywords = j.at("removeKeywords").get<std::vector<std::string>>();
    patch = std::move(decoded);
}

}  // namespace varnelt

std::size_t std::hash<varnelt::IPTCPatch>::operator()(const varnelt::IPTCPatch& patch) const noexcept {
    using varnelt::hashCombine;
    // The map's entries are summed so that its iteration order does not matter.
    std::size_t valuesHash = 0;
    for (const auto& [field, text] : patch.values)
        valuesHash += hashCombine(std::hash<varnelt::IPTCField>{}(field), std::hash<std::string>{}(text));
    std::size_t h = hashCombine(0, valuesHash);
    for (const auto* list : {&patch.addKeywords, &patch.removeKeywords}) {
        // Mixing in the length marks where each list begins, so adding "sea" and removing "sea"
        // feed different sequences into the hash.
        h = hashCombine(h, list->size());
        for (const auto& keyword : *list) h = hashCombine(h, std::hash<std::string>{}(keyword));
    }
    return h;
}
