#pragma once
// One layer of a credit template: per field a text and a write mode, and the layer's keywords.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "credit/write_mode.hpp"
#include "vocabulary/iptc_field.hpp"

namespace varnelt {

struct FieldRule {
    // The template text, which may hold tokens and code-list references; absent: no text here.
    std::optional<std::string> value;
    // Absent: inherited from a lower layer or the field's default.
    std::optional<WriteMode> mode;

    bool isEmpty() const { return !value && !mode; }
    bool operator==(const FieldRule&) const = default;
};

struct CreditLayer {
    std::map<IPTCField, FieldRule> rules;
    std::vector<std::string> keywords;  // in the order entered, as entered

    // The field's rule; one with value and mode absent when the layer has none.
    const FieldRule& rule(IPTCField field) const;
    // Stores the rule: a blank value counts as absent, a rule left without value and mode removes
    // the field's entry, a value that is not blank is kept exactly as given.
    void setRule(FieldRule rule, IPTCField field);

    bool operator==(const CreditLayer&) const = default;
};

// {"mode": ..., "value": ...}, each left out when absent.
void to_json(nlohmann::json& j, const FieldRule& rule);
void from_json(const nlohmann::json& j, FieldRule& rule);
// {"keywords": [...], "rules": [field, rule, field, rule, ...]}; both keys required. A field
// named twice keeps its later rule.
void to_json(nlohmann::json& j, const CreditLayer& layer);
void from_json(const nlohmann::json& j, CreditLayer& layer);

}  // namespace varnelt

template <>
struct std::hash<varnelt::FieldRule> {
    std::size_t operator()(const varnelt::FieldRule& rule) const noexcept;
};

template <>
struct std::hash<varnelt::CreditLayer> {
    std::size_t operator()(const varnelt::CreditLayer& layer) const noexcept;
};
