/*
 * Finds projects by id and gives the whole library its JSON form and its hash. Reading goes down
 * through the readers of the global layer and of each project, and the result replaces the
 * caller's library only once all of it has been read. The version is carried through as found; it
 * is not compared with currentVersion here.
 */
#include "credit/credit_library.hpp"

#include <nlohmann/json.hpp>

#include "credit/json_reading.hpp"
#include "platform/hash.hpp"
#include "platform/json_read.hpp"
#include "platform/unicode.hpp"

namespace varnelt {

const CreditProject* CreditLibrary::project(std::optional<std::string_view> id) const {
    if (!id) return nullptr;
    // Ids are held upper-case.
    const std::string wanted = unicode::uppercased(*id);
    // The answer points into projects, so a change to that vector can leave it dangling.
    for (const auto& known : projects)
        if (known.id == wanted) return &known;
    return nullptr;
}

void to_json(nlohmann::json& j, const CreditLibrary& library) {
    j = nlohmann::json{{"global", library.global}, {"projects", library.projects}, {"version", library.version}};
}

void from_json(const nlohmann::json& j, CreditLibrary& library) {
    CreditJSON::object(j, "the credit library");
    CreditLibrary read;
    read.version = JsonRead::requireInteger(CreditJSON::required(j, "version"), "version");
    read.global = CreditJSON::required(j, "global").get<CreditGlobal>();
    const auto& projects = CreditJSON::required(j, "projects");
    if (!projects.is_array()) CreditJSON::refuse("projects must be an array", projects);
    for (const auto& item : projects) read.projects.push_back(item.get<CreditProject>());
    library = std::move(read);
}

}  // namespace varnelt

std::size_t std::hash<varnelt::CreditLibrary>::operator()(const varnelt::CreditLibrary& library) const noexcept {
    using varnelt::hashCombine;
    std::size_t h =
        hashCombine(std::hash<std::int64_t>{}(library.version), std::hash<varnelt::CreditGlobal>{}(library.global));
    // Projects are hashed in list order, matching operator==, for which the same projects in
    // another order make a different library.
    h = hashCombine(h, library.projects.size());
    for (const auto& project : library.projects) h = hashCombine(h, std::hash<varnelt::CreditProject>{}(project));
    return h;
}
