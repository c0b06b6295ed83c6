#pragma once
// What the user builds in the rename tool: the separators that cut names into blocks and an
// ordered list of rules.
#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "rename/rule.hpp"
#include "rename/template_variable.hpp"

namespace varnelt {

struct RuleStack {
    std::vector<std::string> separators;
    std::vector<Rule> rules;

    // The variables the enabled rules' rendered texts (operation texts, format templates) name.
    std::set<TemplateVariable> variablesUsed() const;

    bool operator==(const RuleStack& other) const;
};

// {"separators": [...], "rules": [...]}, both required.
void to_json(nlohmann::json& j, const RuleStack& stack);
void from_json(const nlohmann::json& j, RuleStack& stack);

}  // namespace varnelt

template <>
struct std::hash<varnelt::RuleStack> {
    std::size_t operator()(const varnelt::RuleStack& stack) const noexcept;
};
