/*
 * Runs rule stacks over small batches of made-up subjects and checks the names, issues, change
 * records and steps that come back. The helpers build subjects, rules and counters with fixed
 * defaults, and the tests compare what a RuleStack returns with names written out by hand. Results
 * come back in batch order, one for each subject, so expectations are matched by position. The
 * later tests turn to counters that go on from names already in a folder and to numbering by
 * shooting day.
 */
#include "rename/rule_stack.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace varnelt {
namespace {

using namespace std::chrono;
using Op = RenameOperation;

// The last group of the id is eleven zeros and one digit, and n % 10 keeps it at twelve
// characters. Numbers that differ by ten would give the same id.
std::string ruleId(int n) { return "00000000-0000-4000-8000-" + std::string(11, '0') + std::to_string(n % 10); }

// The metadata has a camera model of its own, apart from the model argument, which is absent by
// default. That is why {model} renders as X9 below although no test passes a model.
RenameSubject stackSubject(std::string name, std::string folder = "/trip",
                           std::optional<std::string> model = std::nullopt) {
    const Instant shot = Instant(sys_days(2024y / June / 1) + hours(21));
    return RenameSubject(FileName::parse(name), std::move(folder), shot, std::move(model), std::nullopt,
                         {{MetadataKey::model, MetadataValue::text("X9")}});
}

Rule stackRule(int n, RuleAction action, std::vector<RuleCondition> conditions = {}, bool enabled = true) {
    return Rule(ruleId(n), std::move(action), std::move(conditions), enabled);
}

Counter counter(std::int64_t start, CounterReset reset = CounterReset::never,
                InsertPosition at = InsertPosition::end()) {
    return Counter{.start = start, .step = 1, .padding = 0, .reset = reset, .position = std::move(at)};
}

TEST(RuleStack, runsEachRuleOverTheWholeBatchInOrder) {
    const std::vector<RenameSubject> batch = {stackSubject("IMG_1.jpg"), stackSubject("IMG_2.jpg", "/other"),
                                              stackSubject("DSC_3.jpg"), stackSubject("IMG_4.jpg")};
    const auto insertUnderscore = RuleAction::operation(Op::insert("_", InsertPosition::end()));
    struct Case {
        const char* what;
        std::vector<Rule> rules;
        std::vector<std::string> bases;
        std::vector<std::size_t> overflowing = {};
    };
    // Per folder from 7, the subjects in /trip get 7, 8 and 9 while the one in /other gets its own
    // 7. DSC_3 lacks the anchor IMG_ and uses up no number, so IMG_4 gets 3 and not 4. After
    // INT64_MAX there is no next number: the first subject takes it, and the others keep their
    // names and report the overflow. The protect rule comes before the rules it shields DSC from,
    // so lower case leaves DSC alone while the underscore beside it still changes.
    const std::vector<Case> cases = {
        {"no rules", {}, {"IMG_1", "IMG_2", "DSC_3", "IMG_4"}},
        {"counter in batch order",
         {stackRule(1, RuleAction::counter(counter(1)))},
         {"IMG_11", "IMG_22", "DSC_33", "IMG_44"}},
        {"counter per folder",
         {stackRule(1, RuleAction::counter(counter(7, CounterReset::perFolder)))},
         {"IMG_17", "IMG_27", "DSC_38", "IMG_49"}},
        {"a missing anchor keeps the number",
         {stackRule(1, RuleAction::counter(counter(1, CounterReset::never, InsertPosition::after({"IMG_", true}))))},
         {"IMG_11", "IMG_22", "DSC_3", "IMG_34"}},
        {"overflow",
         {stackRule(1, RuleAction::counter(counter(INT64_MAX)))},
         {"IMG_19223372036854775807", "IMG_2", "DSC_3", "IMG_4"},
         {1, 2, 3}},
        {"protect for one subject only",
         {stackRule(1, RuleAction::protect(BlockRef::index(0)), {RuleCondition::nameContains({"DSC", true})}),
          stackRule(2, RuleAction::operation(Op::replace({"_", true, Occurrence::all}, "-"))),
          stackRule(3, RuleAction::operation(Op::changeCase(CaseStyle::lower)))},
         {"img-1", "img-2", "DSC-3", "img-4"}},
        {"conditions on the name see earlier rules",
         {stackRule(1, RuleAction::operation(Op::replace({"IMG", true}, "PIC"))),
          stackRule(2, insertUnderscore, {RuleCondition::nameContains({"pic", false})}),
          stackRule(3, insertUnderscore, {RuleCondition::nameContains({"IMG", true})})},
         {"PIC_1_", "PIC_2_", "DSC_3", "PIC_4_"}},
        {"disabled", {stackRule(1, insertUnderscore, {}, false)}, {"IMG_1", "IMG_2", "DSC_3", "IMG_4"}},
        {"templates in texts",
         {stackRule(1, RuleAction::operation(Op::insert("_{model}{city}", InsertPosition::end())))},
         {"IMG_1_X9", "IMG_2_X9", "DSC_3_X9", "IMG_4_X9"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RuleStack stack{{"_"}, c.rules};
        const auto results = stack.results(batch, TimeZone::utc(), "", {});
        ASSERT_EQ(results.size(), batch.size());
        for (std::size_t i = 0; i < batch.size(); ++i) {
            EXPECT_EQ(results[i].newName.base, c.bases[i]) << i;
            EXPECT_EQ(results[i].subject(), batch[i]);
            const bool overflowed = std::find(c.overflowing.begin(), c.overflowing.end(), i) != c.overflowing.end();
            // Other issues may occur without failing the case: {city} is missing in the template
            // case, so the test looks for the overflow itself and not for an empty list.
            const bool overflow = !results[i].issues.empty() &&
                                  results[i].issues[0] == RuleIssue{ruleId(1), OperationIssue::counterOverflow()};
            EXPECT_EQ(overflow, overflowed) << i;
        }
    }
}

// Of the four rules only the first changes the name: the second has nothing to insert because the
// metadata lacks a city, the third is disabled and the fourth has a pattern with an unclosed
// parenthesis.
TEST(RuleStack, recordsChangesIssuesAndStepsOfOneSubject) {
    const std::vector<RenameSubject> batch = {stackSubject("IMG_1.jpg"), stackSubject("IMG_2.jpg")};
    const RuleStack stack{{"_"},
                          {stackRule(1, RuleAction::operation(Op::setExtension("JPEG"))),
                           stackRule(2, RuleAction::operation(Op::insert("{city}", InsertPosition::end())), {}, true),
                           stackRule(3, RuleAction::operation(Op::truncate(99)), {}, false),
                           stackRule(4, RuleAction::operation(Op::replaceRegex("(", "", Occurrence::all, true)))}};
    const auto results = stack.results(batch, TimeZone::utc(), "", {});
    EXPECT_EQ(results[0].newName, (FileName{"IMG_1", "JPEG"}));
    EXPECT_EQ(results[0].changedBy, std::vector<std::string>{ruleId(1)});
    EXPECT_EQ(results[0].changedExtensionBy, std::vector<std::string>{ruleId(1)});
    EXPECT_EQ(results[0].issues, (std::vector<RuleIssue>{{ruleId(2), OperationIssue::missingVariable("city")},
                                                         {ruleId(4), OperationIssue::invalidPattern()}}));
    // Steps are kept for disabled and failing rules too, each with the name as it stood after that
    // rule; the flag is true only for the rule that changed it.
    EXPECT_EQ(stack.steps(1, batch, TimeZone::utc(), "", {}),
              (std::vector<RuleStep>{{ruleId(1), {"IMG_2", "JPEG"}, true},
                                     {ruleId(2), {"IMG_2", "JPEG"}, false},
                                     {ruleId(3), {"IMG_2", "JPEG"}, false},
                                     {ruleId(4), {"IMG_2", "JPEG"}, false}}));
    EXPECT_TRUE(stack.steps(2, batch, TimeZone::utc(), "", {}).empty());  // outside the batch
    EXPECT_TRUE((RuleStack{{"_"}, {}}.steps(0, batch, TimeZone::utc(), "", {}).empty()));
}

TEST(RuleStack, continuesAfterTheHighestNumberInTheFolder) {
    const std::vector<RenameSubject> batch = {stackSubject("a.jpg"), stackSubject("b.jpg"),
                                              stackSubject("c.jpg", "/empty")};
    Counter continuing = counter(1, CounterReset::perFolder);  // each folder continues its own names
    continuing.padding = 4;
    continuing.continues = true;
    const RuleStack stack{{"_"}, {stackRule(1, RuleAction::format(NameFormat{"Trip_{counter}", continuing}))}};
    // Prefixes are compared without regard to case, so trip_ counts for Trip_. trip_9999x.jpg does
    // not count, since a letter follows the number directly; the highest is therefore 50 and the
    // batch goes on with 51 and 52. /empty has no entry and begins at the counter's start.
    const RuleStack::ExistingNames existing = {
        {"/trip", {"trip_0041.jpg", "Trip_0007.JPG", "trip_0041-old.jpg", "trip_9999x.jpg", "trip_0050.tar.gz"}},
    };
    // "trip_0050.tar.gz" counts: what follows the number is "." and letters and digits.
    const auto results = stack.results(batch, TimeZone::utc(), "", existing);
    EXPECT_EQ(results[0].newName, (FileName{"Trip_0051", "jpg"}));
    EXPECT_EQ(results[1].newName, (FileName{"Trip_0052", "jpg"}));
    EXPECT_EQ(results[2].newName, (FileName{"Trip_0001", "jpg"}));

    const RuleStack::ExistingNames fortyOne = {{"/trip", {"trip_0041.jpg", "Trip_0007.JPG", "trip_0041-old.jpg"}}};
    EXPECT_EQ(stack.results(batch, TimeZone::utc(), "", fortyOne)[0].newName.base, "Trip_0042");
}

TEST(RuleStack, numbersNameFormatsByShootingDay) {
    const auto shotAt = [](Instant t) {
        return RenameSubject(FileName::parse("IMG.jpg"), "/trip", t, std::nullopt, std::nullopt,
                             {{MetadataKey::date, MetadataValue::date(t)}});
    };
    const Instant evening = Instant(sys_days(2024y / June / 1) + hours(21));
    // Evening is 1 June 21:00, so the subjects were shot on 2 June 01:30, 1 June 21:00 and 3 June
    // 07:00. With the night ending at 5 the first still belongs to 1 June, and it gets 01 although
    // it was shot after the second, because numbers follow batch order.
    const std::vector<RenameSubject> batch = {shotAt(evening + hours(4) + minutes(30)), shotAt(evening),
                                              shotAt(evening + hours(34))};
    // The 2 in {counter:2} pads to two digits although the counter's own padding is 0.
    const NameFormat format{"{date:yyyyMMdd}_{counter:2}", counter(1, CounterReset::perDay), LongNight::fixedHour(5)};
    const auto results =
        RuleStack{{"_"}, {stackRule(1, RuleAction::format(format))}}.results(batch, TimeZone::utc(), "", {});
    EXPECT_EQ(results[0].newName.base, "20240601_01");  // 01:30 counts for the evening before
    EXPECT_EQ(results[1].newName.base, "20240601_02");
    EXPECT_EQ(results[2].newName.base, "20240603_01");
    EXPECT_EQ(results[0].changedBy, std::vector<std::string>{ruleId(1)});
}

}  // namespace
}  // namespace varnelt
