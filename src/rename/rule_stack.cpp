/*
 * Compares, hashes and serialises rule stacks, and collects the template variables that their
 * enabled rules name. Equality and hash both cover the separators and the rules, and rule order
 * counts. Reading JSON builds a separate stack first and hands it over at the end.
 */
#include "rename/rule_stack.hpp"

#include <nlohmann/json.hpp>

#include "platform/hash.hpp"
#include "rename/case_fields.hpp"
#include "rename/characters.hpp"
#include "rename/template.hpp"
#include "rename/template_render.hpp"

namespace varnelt {

bool RuleStack::operator==(const RuleStack& other) const {
    return RenameText::same(separators, other.separators) && rules == other.rules;
}

std::set<TemplateVariable> RuleStack::variablesUsed() const {
    std::set<TemplateVariable> used;
    const auto add = [&](std::string_view text) {
        for (const auto& part : Template::parse(text).parts) {
            // Names that NameFormat takes as text names are passed over before the lookup, and a
            // name that TemplateVariable does not know adds nothing.
            if (part.kind != TemplatePart::Case::variable || NameFormat::isTextName(part.text)) continue;
            if (const auto variable = TemplateVariable::named(part.text)) used.insert(*variable);
        }
    };
    for (const auto& rule : rules) {
        if (!rule.isEnabled) continue;
        // A rule whose action is neither a format nor an operation has no text to scan here and
        // adds nothing.
        if (const auto* format = std::get_if<RuleAction::Format>(&rule.action.payload))
            add(format->format.templateText);
        if (const auto* operation = std::get_if<RuleAction::Operation>(&rule.action.payload))
            for (const auto text : RenameEngine::renderedTexts(operation->operation)) add(text);
    }
    return used;
}

void to_json(nlohmann::json& j, const RuleStack& stack) {
    j = {{"separators", stack.separators}, {"rules", stack.rules}};
}

void from_json(const nlohmann::json& j, RuleStack& stack) {
    if (!j.is_object()) throw nlohmann::json::type_error::create(302, "a rule stack must be an object", &j);
    // A missing key makes at() throw out_of_range, which shares the base nlohmann::json::exception
    // with the type errors thrown here, so callers can catch one type.
    const auto& separators = j.at("separators");
    const auto& rules = j.at("rules");
    if (!separators.is_array() || !rules.is_array())
        throw nlohmann::json::type_error::create(302, "separators and rules must be arrays", &j);
    // Filling a local stack means that an exception halfway through leaves the caller's stack as
    // it was.
    RuleStack read;
    for (const auto& s : separators) {
        if (!s.is_string()) throw nlohmann::json::type_error::create(302, "a separator must be a string", &s);
        read.separators.push_back(s.get<std::string>());
    }
    read.rules = rules.get<std::vector<Rule>>();
    stack = std::move(read);
}

}  // namespace varnelt

std::size_t std::hash<varnelt::RuleStack>::operator()(const varnelt::RuleStack& stack) const noexcept {
    std::size_t h = varnelt::CaseFields::hashValue(stack.separators);
    for (const auto& rule : stack.rules) h = varnelt::hashCombine(h, std::hash<varnelt::Rule>{}(rule));
    return h;
}
