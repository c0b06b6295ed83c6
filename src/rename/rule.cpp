/*
 * Converts rule actions and rules to and from JSON and gives them, their issues and their results
 * hashes. The field lists name the member inside each payload struct, and the CaseFields helpers
 * use them to write, read, compare and hash whichever alternative the variant holds. A rule read
 * from JSON has its id checked before the Rule is built; the constructor checks it again for
 * callers that build one directly.
 */
#include "rename/rule.hpp"

#include <array>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "platform/hash.hpp"
#include "platform/uuid.hpp"
#include "rename/case_fields.hpp"

namespace varnelt {

namespace CaseFields {

// The key "_0" is part of the stored preset format, so changing it here would leave saved presets
// unreadable.
template <>
struct Fields<RuleAction::Operation> {
    static constexpr auto list = std::make_tuple(field("_0", &RuleAction::Operation::operation));
};
template <>
struct Fields<RuleAction::Protect> {
    static constexpr auto list = std::make_tuple(field("_0", &RuleAction::Protect::block));
};
template <>
struct Fields<RuleAction::Number> {
    static constexpr auto list = std::make_tuple(field("_0", &RuleAction::Number::counter));
};
template <>
struct Fields<RuleAction::Format> {
    static constexpr auto list = std::make_tuple(field("_0", &RuleAction::Format::format));
};

}  // namespace CaseFields

namespace {

// In the order of RuleAction::Case and of the payload variant, since the variant index serves as
// both: a Number payload has index 2, so its kind is Case::counter and its text "counter".
// Reordering one of the three mislabels actions.
constexpr std::array<std::string_view, 4> kActionNames = {"operation", "protect", "counter", "format"};

std::size_t hashTexts(const std::vector<std::string>& texts) {
    std::size_t h = texts.size();
    for (const auto& t : texts) h = hashCombine(h, std::hash<std::string>{}(t));
    return h;
}

}  // namespace

// The payload structs have no operator== of their own, so the variant cannot be compared directly.
bool RuleAction::operator==(const RuleAction& other) const { return CaseFields::sameCase(payload, other.payload); }

Rule::Rule(std::string_view id, RuleAction action_, std::vector<RuleCondition> conditions_, bool isEnabled_)
    : action(std::move(action_)), conditions(std::move(conditions_)), isEnabled(isEnabled_) {
    // id_ takes the checked text, not the argument, so two spellings of one UUID that differ in
    // letter case give equal ids.
    auto checked = uuidFromText(id);
    if (!checked) throw std::invalid_argument("a rule id must be a UUID");
    id_ = std::move(*checked);
}

// The base is initialized before subject_, so the name is copied out before the subject is moved
// from.
RuleResult::RuleResult(RenameSubject subject) : RuleOutcome{subject.name(), {}, {}, {}}, subject_(std::move(subject)) {}

RuleResult::RuleResult(RenameSubject subject, RuleOutcome outcome)
    : RuleOutcome(std::move(outcome)), subject_(std::move(subject)) {}

std::string_view toText(RuleAction::Case kind) { return kActionNames[static_cast<std::size_t>(kind)]; }

void to_json(nlohmann::json& j, const RuleAction& action) { j = CaseFields::writeCase(action.payload, kActionNames); }
void from_json(const nlohmann::json& j, RuleAction& action) {
    // The template arguments must follow the order of the names, which pair with them by position.
    action.payload =
        CaseFields::readCase<RuleAction::Operation, RuleAction::Protect, RuleAction::Number, RuleAction::Format>(
            j, kActionNames);
}

}  // namespace varnelt

varnelt::Rule nlohmann::adl_serializer<varnelt::Rule>::from_json(const nlohmann::json& j) {
    using namespace varnelt;
    if (!j.is_object()) throw nlohmann::json::type_error::create(302, "a rule must be an object", &j);
    std::string id;
    CaseFields::readValue(j, "id", id);
    // Checked ahead of the constructor so that a bad id in a preset surfaces as a JSON error, not
    // as std::invalid_argument.
    if (!uuidFromText(id)) throw nlohmann::json::type_error::create(302, "a rule id must be a UUID", &j.at("id"));
    RuleAction action;
    CaseFields::readValue(j, "action", action);
    // A missing key throws from at(), and null is refused below; an empty array is valid and means
    // the rule always runs.
    const auto& conditions = j.at("conditions");
    if (!conditions.is_array())
        throw nlohmann::json::type_error::create(302, "conditions must be an array", &conditions);
    bool isEnabled = false;
    CaseFields::readValue(j, "isEnabled", isEnabled);
    return Rule(id, std::move(action), conditions.get<std::vector<RuleCondition>>(), isEnabled);
}

void nlohmann::adl_serializer<varnelt::Rule>::to_json(nlohmann::json& j, const varnelt::Rule& rule) {
    // Each inner list is a pair starting with a string, so nlohmann builds an object; a rule
    // without conditions writes an empty array, which from_json accepts.
    j = {{"id", rule.id()}, {"action", rule.action}, {"conditions", rule.conditions}, {"isEnabled", rule.isEnabled}};
}

std::size_t std::hash<varnelt::RuleAction>::operator()(const varnelt::RuleAction& action) const noexcept {
    return varnelt::CaseFields::hashCase(action.payload);
}

std::size_t std::hash<varnelt::Rule>::operator()(const varnelt::Rule& rule) const noexcept {
    using varnelt::hashCombine;
    std::size_t h = std::hash<std::string>{}(rule.id());
    h = hashCombine(h, std::hash<varnelt::RuleAction>{}(rule.action));
    for (const auto& c : rule.conditions) h = hashCombine(h, std::hash<varnelt::RuleCondition>{}(c));
    return hashCombine(h, rule.isEnabled ? 1 : 0);
}

std::size_t std::hash<varnelt::RuleIssue>::operator()(const varnelt::RuleIssue& issue) const noexcept {
    return varnelt::hashCombine(std::hash<std::string>{}(issue.ruleID),
                                std::hash<varnelt::OperationIssue>{}(issue.issue));
}

std::size_t std::hash<varnelt::RuleResult>::operator()(const varnelt::RuleResult& r) const noexcept {
    using varnelt::hashCombine;
    std::size_t h = std::hash<varnelt::RenameSubject>{}(r.subject());
    h = hashCombine(h, std::hash<varnelt::FileName>{}(r.newName));
    for (const auto& issue : r.issues) h = hashCombine(h, std::hash<varnelt::RuleIssue>{}(issue));
    // Each list is hashed to one value first, so the same id in changedBy or in changedExtensionBy
    // feeds the hash differently.
    h = hashCombine(h, varnelt::hashTexts(r.changedBy));
    return hashCombine(h, varnelt::hashTexts(r.changedExtensionBy));
}
