/*
 * Checks how RenameEngine puts metadata values into template texts, which issues it reports on the
 * way, and which variables a RuleStack says its rules use. One fixed context serves the render
 * cases; each starts with an empty issue list, which render fills. Operations are rendered first
 * and applied afterwards, so a regular-expression rule has to survive both steps.
 */
#include "rename/template_render.hpp"

#include <gtest/gtest.h>

#include "rename/rename_engine.hpp"
#include "rename/rule_stack.hpp"

namespace varnelt {
namespace {

using Issue = OperationIssue;

VariableContext contextOf(Metadata metadata) {
    const RenameSubject subject(FileName::parse("IMG_0423.CR2"), "/photos", std::nullopt, std::nullopt, std::nullopt,
                                std::move(metadata));
    return {subject, subject.name(), TimeZone::utc(), std::nullopt};
}

TEST(RenameEngineRender, putsValuesInAndTidiesTheSeparatorOfAMissingOne) {
    const auto context = contextOf({{MetadataKey::date, MetadataValue::text("2024")},
                                    {MetadataKey::model, MetadataValue::text("AB12")},
                                    {MetadataKey::iso, MetadataValue::integer(400)},
                                    {MetadataKey::title, MetadataValue::text("5$")}});
    struct Case {
        const char* text;
        const char* fallback;
        std::string rendered;
        std::vector<Issue> issues;
    };
    const auto noCity = Issue::missingVariable("city");
    // A missing value takes one neighbouring separator with it: {date}_{city}_{model} gives
    // 2024_AB12, with one underscore. Before an x the underscore stays, as it still parts two
    // texts. A fallback fills the gap, but the missing city is reported all the same. Unknown
    // variables stay as written, a wrong format still gives the plain value, and an unclosed brace
    // leaves the whole text alone.
    const std::vector<Case> cases = {
        {"{date}_{city}_{model}-x", "", "2024_AB12-x", {noCity}},
        {"{date}_{city}_{model}-x", "noplace", "2024_noplace_AB12-x", {noCity}},
        {"{city}_{date}", "", "2024", {noCity}},
        {"{date}_{city}", "", "2024", {noCity}},
        {"{date}_{city}x", "", "2024_x", {noCity}},
        {"{date}.{citta}{localita} {model}", "", "2024.AB12", {noCity, Issue::missingVariable("location")}},
        {"{text: Rome }", "", "Rome", {}},
        {"a{testo:}b", "", "ab", {}},
        {"{nosuch:abc}{nosuch}{nosuch:}",
         "",
         "{nosuch:abc}{nosuch}{nosuch:}",
         {Issue::unknownVariable("nosuch"), Issue::unknownVariable("nosuch"), Issue::unknownVariable("nosuch")}},
        {"{iso:x}_{model:upper}", "", "400_AB12", {Issue::invalidFormat("iso"), Issue::invalidFormat("model")}},
        {"{Modello}", "", "AB12", {}},
        {"a{date", "", "a{date", {Issue::invalidTemplate()}},
        {"{{x}}", "", "{x}", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<Issue> issues;
        EXPECT_EQ(RenameEngine::render(c.text, issues, context, c.fallback), c.rendered);
        EXPECT_EQ(issues, c.issues);
    }

    // For a regular-expression template: values stand for themselves, the template's own $1 keeps
    // its meaning.
    EXPECT_EQ(RenameEngine::escapeTemplate("5$\\x"), "5\\$\\\\x");
    std::vector<Issue> issues;
    // The title 5$ becomes 5\$ so that its dollar is not read as a group, while the template's own
    // $1 stays live. Applied to IMG_0423 the group is 0423 and the result IMG_5$0423.
    const auto operation = RenameEngine::renderOperation(
        RenameOperation::replaceRegex("(\\d+)", "{title}$1", Occurrence::all, true), issues, context, "");
    EXPECT_EQ(operation.as<RenameOperation::ReplaceRegex>()->replacementTemplate, "5\\$$1");
    EXPECT_EQ(operation.as<RenameOperation::ReplaceRegex>()->pattern, "(\\d+)");
    const auto applied =
        RenameEngine::apply(operation, FileName{"IMG_0423", "CR2"}, OperationContext{{"_"}, {}, nullptr});
    EXPECT_EQ(applied.name.base, "IMG_5$0423");
    EXPECT_TRUE(issues.empty());
    // Anchors and patterns are never rendered.
    const auto replace = RenameOperation::replace({"{model}", true, Occurrence::all}, "{model}");
    const auto rendered = RenameEngine::renderOperation(replace, issues, context, "");
    EXPECT_EQ(rendered, RenameOperation::replace({"{model}", true, Occurrence::all}, "AB12"));
}

TEST(RuleStack, listsTheVariablesItsEnabledRulesRender) {
    const auto id = [](int n) { return "00000000-0000-4000-8000-00000000000" + std::to_string(n); };
    const Counter counter{.start = 1, .step = 1};
    // Only date, model and iso remain. {text:x}, {nosuch} and {counter} are not listed as template
    // variables, {city} is in a pattern, {lens} is in a disabled rule, and {serial} and {make} are
    // in an anchor and a condition, which are not rendered. The open brace after {counter} does
    // not keep iso from being listed.
    const RuleStack stack{
        {"_"},
        {Rule(id(1), RuleAction::operation(RenameOperation::insert("{date}{text:x}{nosuch}", InsertPosition::end())),
              {}, true),
         Rule(id(2), RuleAction::operation(RenameOperation::replaceRegex("{city}", "{Modello}", Occurrence::all, true)),
              {}, true),
         Rule(id(3), RuleAction::format(NameFormat{"{iso}_{counter}{", counter}), {}, true),
         Rule(id(4), RuleAction::operation(RenameOperation::insert("{lens}", InsertPosition::end())), {}, false),
         Rule(id(5), RuleAction::operation(RenameOperation::deleteText({"{serial}", true, Occurrence::all})),
              {RuleCondition::cameraModel("{make}")}, true)}};
    EXPECT_EQ(stack.variablesUsed(),
              (std::set<TemplateVariable>{TemplateVariable::date, TemplateVariable::model, TemplateVariable::iso}));
}

}  // namespace
}  // namespace varnelt
