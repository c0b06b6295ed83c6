/*
 * Checks how rules and rule stacks are stored as JSON and read back, which malformed texts are
 * refused, and how a fresh RuleResult begins. A stack with operation, protect, counter and format
 * rules is written, read again directly and after passing through the jq command, and compared as
 * a whole. The refusal cases put rule texts together from pieces, so that each departs from a
 * readable rule in one place.
 */
#include "rename/rule.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/json_read.hpp"
#include "platform/json_writer.hpp"
#include "rename/rule_stack.hpp"
#include "support/test_support.hpp"
#include "vocabulary/scrittura_sicura.hpp"

namespace varnelt {
namespace {

// Written in lower case, while Rule keeps its id in upper case, as the first test checks.
const char* const kID = "e621e1f8-c36c-495a-93fc-0c247a3e6e5f";

RuleStack decodeStack(std::string_view text) {
    const auto json =
        ScritturaSicura::parseJson(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (!json) throw std::runtime_error("not JSON");
    return json->get<RuleStack>();
}

RuleStack everyAction() {
    const Counter counter{.start = 1, .step = 1, .padding = 3, .reset = CounterReset::perFolder};
    // Between them the rules cover three kinds of condition, an empty condition list, a disabled
    // rule and ids in both cases, so a field lost in writing or reading would make the stacks
    // differ.
    return {{"_", " - "},
            {Rule(kID, RuleAction::operation(RenameOperation::replace({"_", true, Occurrence::all}, "-")),
                  {RuleCondition::kind({FileKind::raw}), RuleCondition::fileExtension({"jpg"})}, true),
             Rule("0E0D1D7C-3B0A-4C1B-9F2E-7A6B5C4D3E2F", RuleAction::protect(BlockRef::index(1)), {}, false),
             Rule("1E0D1D7C-3B0A-4C1B-9F2E-7A6B5C4D3E2F", RuleAction::counter(counter),
                  {RuleCondition::nameContains({"IMG", false, Occurrence::first})}, true),
             Rule("2E0D1D7C-3B0A-4C1B-9F2E-7A6B5C4D3E2F",
                  RuleAction::format(NameFormat{"{date:yyyyMMdd}_{counter}", counter, LongNight::fixedHour(5), true}),
                  {}, true)}};
}

TEST(RuleJSON, aStackOfEveryActionReadsBackAfterJqAndKeepsIDsUpperCase) {
    test::TempDir dir;
    const RuleStack stack = everyAction();
    EXPECT_EQ(stack.rules[0].id(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    const std::string text = writeJson(nlohmann::json(stack), JsonLayout::compactSorted());
    EXPECT_EQ(decodeStack(text), stack);
    EXPECT_EQ(std::hash<RuleStack>{}(decodeStack(text)), std::hash<RuleStack>{}(stack));
    const auto file = dir / "stack.json";
    test::writeText(file, text);
    // jq -S sorts the keys and lays the text out anew, so reading must not depend on the layout.
    EXPECT_EQ(decodeStack(test::run("jq -S . '" + file.string() + "'")), stack);
    EXPECT_EQ(test::run("jq -e '.rules[].id|test(\"^[0-9A-F-]{36}$\")' '" + file.string() + "' >/dev/null && echo ok"),
              "ok\n");
    // The protect rule has no conditions; they are stored as an empty array, not left out or null.
    EXPECT_EQ(test::run("jq -c '.rules[1].conditions' '" + file.string() + "'"), "[]\n");
}

TEST(RuleJSON, refusesMalformedRulesAndDropsUnknownKeys) {
    const std::string oneKey = "Invalid number of keys found, expected one.";
    const auto rule = [](std::string id, std::string action, std::string rest = R"(,"isEnabled":true)") {
        return R"({"id":")" + id + R"(","action":)" + action + R"(,"conditions":[])" + rest + "}";
    };
    const std::string protect = R"({"protect":{"_0":{"index":{"_0":1}}}})";
    const std::string counter = R"({"_0":{"start":1,"step":1,"padding":0,"reset":"never","position":{"end":{}}}})";
    struct Case {
        std::string text;
        const char* description;  // exact, when given
    };
    // An action must have exactly one known key: two, none or only an unknown one give the same
    // message. Ids need their hyphens and hexadecimal digits, isEnabled must be a boolean and not
    // 1, and conditions must be an array and not an object.
    const std::vector<Case> cases = {
        {rule(kID, protect, ""), nullptr},  // no isEnabled
        {rule(kID, R"({"operation":{"_0":{"removeEmoji":{}}},"counter":)" + counter + "}"), oneKey.c_str()},
        {rule(kID, R"({"note":{}})"), oneKey.c_str()},
        {rule(kID, R"({})"), oneKey.c_str()},
        {rule(kID, R"({"protect":{}})"), nullptr},  // no _0
        {rule(kID, R"({"protect":{"_0":{"index":{"_0":"1"}}}})"), nullptr},
        {rule("e621e1f8c36c495a93fc0c247a3e6e5f", protect), nullptr},
        {rule("e621e1f8-c36c-495a-93fc-0c247a3e6e5g", protect), nullptr},
        {rule(kID, protect, R"(,"isEnabled":1)"), nullptr},
        {R"({"id":")" + std::string(kID) + R"(","action":)" + protect + R"(,"conditions":{},"isEnabled":true})",
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            (void)nlohmann::json::parse(c.text).get<Rule>();
            ADD_FAILURE() << "read";
        } catch (const nlohmann::json::exception& e) {
            if (c.description) { EXPECT_EQ(JsonRead::description(e), c.description); }
        }
    }
    // An unknown key beside the rule's own is ignored on reading and is gone when the rule is
    // written again.
    const Rule noted = nlohmann::json::parse(rule(kID, protect, R"(,"isEnabled":false,"note":"x")")).get<Rule>();
    EXPECT_EQ(noted, Rule(kID, RuleAction::protect(BlockRef::index(1)), {}, false));
    EXPECT_FALSE(nlohmann::json(noted).contains("note"));
    // A bad id passed to the constructor is an invalid_argument, while the same fault in JSON
    // comes out as an nlohmann exception, which is what the loop above catches.
    EXPECT_THROW(Rule("not a uuid", RuleAction::protect(BlockRef::index(0)), {}, true), std::invalid_argument);
    // Both keys of a stack are required, even when the rules are empty, and separators must be
    // strings.
    EXPECT_THROW(nlohmann::json::parse(R"({"rules":[]})").get<RuleStack>(), nlohmann::json::exception);
    EXPECT_THROW(nlohmann::json::parse(R"({"separators":["_"]})").get<RuleStack>(), nlohmann::json::exception);
    EXPECT_THROW(nlohmann::json::parse(R"({"separators":[1],"rules":[]})").get<RuleStack>(), nlohmann::json::exception);
}

TEST(RuleResult, startsWithTheSubjectsOwnName) {
    const RenameSubject subject(FileName::parse("IMG_1.CR2"), "/photos", std::nullopt, std::nullopt, std::nullopt, {});
    const RuleResult fresh(subject);
    EXPECT_EQ(fresh.newName, subject.name());
    EXPECT_TRUE(fresh.issues.empty() && fresh.changedBy.empty() && fresh.changedExtensionBy.empty());
    // Only the copy gets an issue, so the inequality shows that issues take part in the comparison
    // and in the hash.
    RuleResult changed = fresh;
    changed.issues.push_back({kID, OperationIssue::counterOverflow()});
    EXPECT_NE(changed, fresh);
    EXPECT_NE(std::hash<RuleResult>{}(changed), std::hash<RuleResult>{}(fresh));
}

}  // namespace
}  // namespace varnelt
