/*
 * Keeps the rules of one template layer and turns rules and layers into JSON, back again and into
 * hashes. Lookups and edits go through rule and setRule, which treat a missing entry and an empty
 * rule as the same thing. Both readers fill a local object and assign it as their last step, so a
 * document that makes them throw leaves the caller's object as it was.
 */
#include "credit/credit_layer.hpp"

#include <nlohmann/json.hpp>

#include "credit/json_reading.hpp"
#include "platform/hash.hpp"
#include "platform/unicode.hpp"

namespace varnelt {

const FieldRule& CreditLayer::rule(IPTCField field) const {
    // Shared by all lookups that miss, so the reference returned stays valid. A reference to a
    // found rule lasts only as long as its entry in the map.
    static const FieldRule none;
    const auto it = rules.find(field);
    return it == rules.end() ? none : it->second;
}

void CreditLayer::setRule(FieldRule rule, IPTCField field) {
    // Trimming happens on a copy, for the test alone. It must come before isEmpty: a rule with the
    // value "  " and no mode becomes empty here and then erases the field.
    if (rule.value && unicode::trimWhiteSpaceAndNewlines(*rule.value).empty()) rule.value.reset();
    if (rule.isEmpty()) rules.erase(field);
    else rules.insert_or_assign(field, std::move(rule));
}

void to_json(nlohmann::json& j, const FieldRule& rule) {
    j = nlohmann::json::object();
    if (rule.mode) j["mode"] = *rule.mode;
    if (rule.value) j["value"] = *rule.value;
}

void from_json(const nlohmann::json& j, FieldRule& rule) {
    CreditJSON::object(j, "a field rule");
    FieldRule read;
    if (const auto* mode = CreditJSON::optional(j, "mode")) read.mode = mode->get<WriteMode>();
    if (const auto* value = CreditJSON::optional(j, "value")) read.value = CreditJSON::text(*value);
    rule = std::move(read);
}

void to_json(nlohmann::json& j, const CreditLayer& layer) {
    // A flat array in the map's key order: two rules give four elements, field, rule, field, rule.
    auto rules = nlohmann::json::array();
    for (const auto& [field, rule] : layer.rules) {
        rules.push_back(toText(field));
        rules.push_back(rule);
    }
    j = nlohmann::json{{"keywords", layer.keywords}, {"rules", std::move(rules)}};
}

void from_json(const nlohmann::json& j, CreditLayer& layer) {
    CreditJSON::object(j, "a layer");
    CreditLayer read;
    read.keywords = CreditJSON::texts(CreditJSON::required(j, "keywords"));
    const auto& rules = CreditJSON::required(j, "rules");
    if (!rules.is_array()) CreditJSON::refuse("rules must be an array", rules);
    // The loop reads rules[i + 1], so with five elements its last round would index past the end
    // of the array.
    if (rules.size() % 2 != 0) CreditJSON::refuse("rules must alternate field names and rules", rules);
    for (std::size_t i = 0; i < rules.size(); i += 2)
        read.rules.insert_or_assign(rules[i].get<IPTCField>(), rules[i + 1].get<FieldRule>());
    layer = std::move(read);
}

}  // namespace varnelt

std::size_t std::hash<varnelt::FieldRule>::operator()(const varnelt::FieldRule& rule) const noexcept {
    std::size_t h = rule.value ? varnelt::hashCombine(1, std::hash<std::string>{}(*rule.value)) : 0;
    // The added 1 keeps a mode that hashes to 0 apart from an absent mode.
    return varnelt::hashCombine(h, rule.mode ? 1 + std::hash<varnelt::WriteMode>{}(*rule.mode) : 0);
}

std::size_t std::hash<varnelt::CreditLayer>::operator()(const varnelt::CreditLayer& layer) const noexcept {
    std::size_t h = layer.rules.size();
    for (const auto& [field, rule] : layer.rules)
        h = varnelt::hashCombine(varnelt::hashCombine(h, std::hash<varnelt::IPTCField>{}(field)),
                                 std::hash<varnelt::FieldRule>{}(rule));
    h = varnelt::hashCombine(h, layer.keywords.size());
    for (const auto& keyword : layer.keywords) h = varnelt::hashCombine(h, std::hash<std::string>{}(keyword));
    return h;
}
