/*
 * Finds photographers by id in the library-wide defaults and converts those defaults to and from
 * JSON and to a hash. The lookup upper-cases what it is given and relies on the stored ids being
 * upper-case already, as reading does not change them here.
 */
#include "credit/credit_global.hpp"

#include <nlohmann/json.hpp>

#include "credit/json_reading.hpp"
#include "platform/hash.hpp"
#include "platform/unicode.hpp"

namespace varnelt {

const CreditPhotographer* CreditGlobal::photographer(std::optional<std::string_view> id) const {
    if (!id) return nullptr;
    // Ids are held upper-case.
    const std::string wanted = unicode::uppercased(*id);
    // The first match wins if an id occurs twice. The pointer leads into the vector and is lost
    // when photographers are added or removed.
    for (const auto& known : photographers)
        if (known.id == wanted) return &known;
    return nullptr;
}

void to_json(nlohmann::json& j, const CreditGlobal& global) {
    j = nlohmann::json{{"layer", global.layer}, {"photographers", global.photographers}};
}

void from_json(const nlohmann::json& j, CreditGlobal& global) {
    CreditJSON::object(j, "the global template");
    // Read into a fresh value, so a refused document leaves the target as it was and no old
    // photographers survive a successful read.
    CreditGlobal read;
    read.layer = CreditJSON::required(j, "layer").get<CreditLayer>();
    if (const auto* photographers = CreditJSON::optional(j, "photographers")) {
        if (!photographers->is_array()) CreditJSON::refuse("photographers must be an array", *photographers);
        for (const auto& item : *photographers) read.photographers.push_back(item.get<CreditPhotographer>());
    }
    global = std::move(read);
}

}  // namespace varnelt

// Takes in the photographers in their order, because equality also depends on it.
std::size_t std::hash<varnelt::CreditGlobal>::operator()(const varnelt::CreditGlobal& global) const noexcept {
    std::size_t h = varnelt::hashCombine(std::hash<varnelt::CreditLayer>{}(global.layer), global.photographers.size());
    for (const auto& photographer : global.photographers)
        h = varnelt::hashCombine(h, std::hash<varnelt::CreditPhotographer>{}(photographer));
    return h;
}
