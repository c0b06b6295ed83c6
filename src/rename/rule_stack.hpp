#pragma once
// What the user builds in the rename tool: the separators that cut names into blocks and an
// ordered list of rules.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "rename/rule.hpp"
#include "rename/template_variable.hpp"

namespace varnelt {

// One subject's name right after one rule, and whether that rule changed it.
struct RuleStep {
    std::string ruleID;
    FileName name;
    bool changed = false;

    bool operator==(const RuleStep& other) const = default;
};

struct RuleStack {
    std::vector<std::string> separators;
    std::vector<Rule> rules;

    // Names already in each folder, for counters of name formats that continue after them.
    using ExistingNames = std::map<std::string, std::vector<std::string>, std::less<>>;

    struct Applied {
        std::vector<RuleResult> results;
        std::vector<RuleStep> steps;
    };

    // Runs the rules one by one over the whole batch, whose order is the numbering order.
    // `calendar` is the calendar of file dates in templates; `fallback` stands for a variable
    // without a value. With `stepIndex` the steps of that subject are recorded too.
    Applied apply(std::span<const RenameSubject> subjects, const TimeZone& calendar, std::string_view fallback,
                  const ExistingNames& existingNames, std::optional<std::size_t> stepIndex) const;
    // One outcome per subject, in their order: the results without copies of the subjects.
    std::vector<RuleOutcome> outcomes(std::span<const RenameSubject> subjects, const TimeZone& calendar,
                                      std::string_view fallback, const ExistingNames& existingNames) const;
    // The same for subjects given by address, in that order: a batch reordered without copies.
    std::vector<RuleOutcome> outcomes(std::span<const RenameSubject* const> subjects, const TimeZone& calendar,
                                      std::string_view fallback, const ExistingNames& existingNames) const;
    // As outcomes() without existing names, for callers that read only each new name's extension
    // and changedExtensionBy: the rest may stay as given.
    std::vector<RuleOutcome> extensionOutcomes(std::span<const RenameSubject* const> subjects, const TimeZone& calendar,
                                               std::string_view fallback) const;
    // One result per subject, in their order.
    std::vector<RuleResult> results(std::span<const RenameSubject> subjects, const TimeZone& calendar,
                                    std::string_view fallback, const ExistingNames& existingNames) const;
    // One step per rule for the subject at `stepIndex`; an empty list when that is outside the batch.
    std::vector<RuleStep> steps(std::size_t stepIndex, std::span<const RenameSubject> subjects,
                                const TimeZone& calendar, std::string_view fallback,
                                const ExistingNames& existingNames) const;
    std::vector<RuleStep> steps(std::size_t stepIndex, std::span<const RenameSubject* const> subjects,
                                const TimeZone& calendar, std::string_view fallback,
                                const ExistingNames& existingNames) const;

    // The variables the enabled rules' rendered texts (operation texts, format templates) name.
    std::set<TemplateVariable> variablesUsed() const;

    bool operator==(const RuleStack& other) const;
};

// {"separators": [...], "rules": [...]}, both required.
void to_json(nlohmann::json& j, const RuleStack& stack);
void from_json(const nlohmann::json& j, RuleStack& stack);

}  // namespace varnelt

template <>
struct std::hash<varnelt::RuleStep> {
    std::size_t operator()(const varnelt::RuleStep& step) const noexcept;
};
template <>
struct std::hash<varnelt::RuleStack> {
    std::size_t operator()(const varnelt::RuleStack& stack) const noexcept;
};
