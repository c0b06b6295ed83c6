#pragma once
// One entry of a rule stack (an action, the conditions under which it runs, an enabled flag) and
// what applying a stack leaves for each subject. Rules are stored in presets as JSON.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "rename/counter.hpp"
#include "rename/name_format.hpp"
#include "rename/rename_operation.hpp"
#include "rename/rename_subject.hpp"
#include "rename/rule_condition.hpp"

namespace varnelt {

struct RuleAction {
    enum class Case : std::uint8_t { operation, protect, counter, format };
    struct Operation {
        RenameOperation operation;
    };
    // From this rule on, the referenced block of the subject's name is protected.
    struct Protect {
        BlockRef block;
    };
    // A running number at the counter's insert position.
    struct Number {
        Counter counter;
    };
    // The whole base replaced by a rendered name format.
    struct Format {
        NameFormat format;
    };

    std::variant<Operation, Protect, Number, Format> payload;

    static RuleAction operation(RenameOperation o) { return {Operation{std::move(o)}}; }
    static RuleAction protect(BlockRef b) { return {Protect{std::move(b)}}; }
    static RuleAction counter(Counter c) { return {Number{std::move(c)}}; }
    static RuleAction format(NameFormat f) { return {Format{std::move(f)}}; }
    Case kind() const { return static_cast<Case>(payload.index()); }

    bool operator==(const RuleAction& other) const;
};

class Rule {
public:
    // `id` is a UUID in its 36-character form, either case; it is kept upper-case. Throws
    // std::invalid_argument for any other text.
    Rule(std::string_view id, RuleAction action, std::vector<RuleCondition> conditions, bool isEnabled);

    const std::string& id() const { return id_; }

    RuleAction action;
    std::vector<RuleCondition> conditions;  // all must hold; none: always runs
    bool isEnabled;

    bool operator==(const Rule& other) const = default;

private:
    std::string id_;
};

// A problem met by one rule.
struct RuleIssue {
    std::string ruleID;
    OperationIssue issue;

    bool operator==(const RuleIssue& other) const = default;
};

// What applying a stack leaves for one subject.
struct RuleOutcome {
    FileName newName;
    std::vector<RuleIssue> issues;
    std::vector<std::string> changedBy;           // rules that changed the name, in rule order
    std::vector<std::string> changedExtensionBy;  // rules that changed the extension

    bool operator==(const RuleOutcome& other) const = default;
};

// An outcome with the subject it belongs to.
class RuleResult : public RuleOutcome {
public:
    // A fresh result: the subject's own name and no issues or changes.
    explicit RuleResult(RenameSubject subject);
    RuleResult(RenameSubject subject, RuleOutcome outcome);

    const RenameSubject& subject() const { return subject_; }

    bool operator==(const RuleResult& other) const = default;

private:
    RenameSubject subject_;
};

std::string_view toText(RuleAction::Case kind);

// A rule is {"id","action","conditions","isEnabled"}, all four required; an action is a one-key
// object {"operation"|"protect"|"counter"|"format": {"_0": payload}}.
void to_json(nlohmann::json& j, const RuleAction& action);
void from_json(const nlohmann::json& j, RuleAction& action);

}  // namespace varnelt

// A rule has no default value, so nlohmann reads it through its serializer.
template <>
struct nlohmann::adl_serializer<varnelt::Rule> {
    static varnelt::Rule from_json(const nlohmann::json& j);
    static void to_json(nlohmann::json& j, const varnelt::Rule& rule);
};

template <>
struct std::hash<varnelt::RuleAction> {
    std::size_t operator()(const varnelt::RuleAction& action) const noexcept;
};
template <>
struct std::hash<varnelt::Rule> {
    std::size_t operator()(const varnelt::Rule& rule) const noexcept;
};
template <>
struct std::hash<varnelt::RuleIssue> {
    std::size_t operator()(const varnelt::RuleIssue& issue) const noexcept;
};
template <>
struct std::hash<varnelt::RuleResult> {
    std::size_t operator()(const varnelt::RuleResult& result) const noexcept;
};
