/*
 * Converts a job to and from JSON and hashes it for use as a key in unordered containers. Writing
 * and reading use the same key names, and an optional member is tied to the presence of its key,
 * so absence survives a round trip. The hash takes in the same members that equality compares, so
 * a member added to the struct needs a place in all three functions.
 */
#include "credit/credit_project.hpp"

#include <nlohmann/json.hpp>

#include "credit/json_reading.hpp"
#include "platform/hash.hpp"

namespace varnelt {

const CreditCodeList& CreditProject::codeList() const {
    // One empty list serves every project without codes, so a reference can be returned in both
    // cases; one into `codes` lasts only as long as that list does.
    static const CreditCodeList none;
    return codes ? *codes : none;
}

void to_json(nlohmann::json& j, const CreditProject& project) {
    j = nlohmann::json{{"archived", project.archived},
                       {"client", project.client},
                       {"created", CreditJSON::dateJSON(project.created)},
                       {"id", CreditJSON::uuidJSON(project.id)},
                       {"name", project.name},
                       {"overrides", project.overrides}};
    if (project.codes) j["codes"] = *project.codes;
    if (project.kind) j["kind"] = *project.kind;
    if (project.lastApplied) j["lastApplied"] = CreditJSON::dateJSON(*project.lastApplied);
    if (project.photoCodes) j["photoCodes"] = *project.photoCodes;
}

void from_json(const nlohmann::json& j, CreditProject& project) {
    CreditJSON::object(j, "a project");
    // Everything is read into a local object and moved over at the end, so an exception midway
    // leaves the caller's project unchanged.
    CreditProject read;
    read.archived = CreditJSON::boolean(CreditJSON::required(j, "archived"));
    read.client = CreditJSON::text(CreditJSON::required(j, "client"));
    if (const auto* codes = CreditJSON::optional(j, "codes")) read.codes = codes->get<CreditCodeList>();
    read.created = CreditJSON::date(CreditJSON::required(j, "created"));
    read.id = CreditJSON::uuid(CreditJSON::required(j, "id"));
    if (const auto* kind = CreditJSON::optional(j, "kind")) read.kind = kind->get<JobKind>();
    if (const auto* lastApplied = CreditJSON::optional(j, "lastApplied"))
        read.lastApplied = CreditJSON::date(*lastApplied);
    read.name = CreditJSON::text(CreditJSON::required(j, "name"));
    read.overrides = CreditJSON::required(j, "overrides").get<CreditLayer>();
    if (const auto* photoCodes = CreditJSON::optional(j, "photoCodes")) {
        CreditJSON::object(*photoCodes, "photo codes");
        // Made before the loop so that an empty object reads as a present, empty map rather than
        // as absent.
        read.photoCodes.emplace();
        for (const auto& [path, codes] : photoCodes->items()) read.photoCodes->emplace(path, CreditJSON::texts(codes));
    }
    project = std::move(read);
}

}  // namespace varnelt

std::size_t std::hash<varnelt::CreditProject>::operator()(const varnelt::CreditProject& project) const noexcept {
    using varnelt::hashCombine;
    const std::hash<std::string> text;
    const auto instant = [](varnelt::Instant at) {
        return std::hash<varnelt::Instant::rep>{}(at.time_since_epoch().count());
    };
    std::size_t h = hashCombine(text(project.id), text(project.name));
    h = hashCombine(h, text(project.client));
    h = hashCombine(h, instant(project.created));
    h = hashCombine(h, project.archived);
    h = hashCombine(h, std::hash<varnelt::CreditLayer>{}(project.overrides));
    // The added 1 keeps a present value that hashes to 0 apart from an absent one, which gives 0.
    h = hashCombine(h, project.lastApplied ? 1 + instant(*project.lastApplied) : 0);
    h = hashCombine(h, project.kind ? 1 + std::hash<varnelt::JobKind>{}(*project.kind) : 0);
    h = hashCombine(h, project.codes ? 1 + std::hash<varnelt::CreditCodeList>{}(*project.codes) : 0);
    if (project.photoCodes) {
        h = hashCombine(h, project.photoCodes->size());
        for (const auto& [path, codes] : *project.photoCodes) {
            // The list's size marks where its codes end: path "a" with codes "b", "c" feeds in a,
            // 2, b, c, while "a" with "b" followed by path "c" without codes feeds in a, 1, b, c,
            // 0.
            h = hashCombine(hashCombine(h, text(path)), codes.size());
            for (const auto& code : codes) h = hashCombine(h, text(code));
        }
    }
    return h;
}
