/*
 * Checks how template texts are split into literal and variable parts, how variable names and
 * overrides are read, and which value a variable gives for a subject. The tests follow the way a
 * text takes: parsing gives a name and an optional format, the name is looked up as a
 * TemplateVariable, and value() turns the format and a VariableContext into a value, a missing one
 * or an invalid format.
 */
#include "rename/template.hpp"

#include <gtest/gtest.h>

#include "rename/template_variable.hpp"

#include "rename/printers.hpp"

namespace varnelt {

namespace {

using namespace std::chrono;
using Part = TemplatePart;
using V = VariableValue;
using TV = TemplateVariable;

TEST(Template, parsesLiteralTextAndVariablesWithTheirFormats) {
    struct Case {
        std::string text;
        std::vector<Part> parts;
        bool valid;
    };
    // Doubled braces outside a variable stand for one brace, and only the first colon splits name
    // from format, so {a:b:c} has the format b:c. Inside a variable nothing is escaped: {a{{b}}
    // ends at the first closing brace, is named a{{b and leaves a literal } behind. An empty
    // format differs from none. A brace left open makes the template invalid, and the text from
    // that brace on is kept as literal.
    const std::vector<Case> cases = {
        {"IMG_{date:yyyyMMdd}_{{x}}",
         {Part::literal("IMG_"), Part::variable("date", "yyyyMMdd"), Part::literal("_{x}")},
         true},
        {"a}b", {Part::literal("a}b")}, true},
        {"a{b", {Part::literal("a{b")}, false},
        {"x{a}y{b", {Part::literal("x"), Part::variable("a", std::nullopt), Part::literal("y{b")}, false},
        {"{a:b:c}", {Part::variable("a", "b:c")}, true},
        {"{a:}", {Part::variable("a", "")}, true},
        {"{a}", {Part::variable("a", std::nullopt)}, true},
        {"{ date }", {Part::variable(" date ", std::nullopt)}, true},
        {"{}", {Part::variable("", std::nullopt)}, true},
        {"{a{{b}}", {Part::variable("a{{b", std::nullopt), Part::literal("}")}, true},
        {"{\u0301a}", {Part::literal("{\u0301a}")}, true},                 // a brace with a mark is no brace
        {"{a:\u0301}", {Part::variable("a:\u0301", std::nullopt)}, true},  // nor is a colon
        {"", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = Template::parse(c.text);
        EXPECT_EQ(parsed.parts, c.parts);
        EXPECT_EQ(parsed.isValid, c.valid);
    }
    EXPECT_TRUE(Template::parse("a{b}").hasVariables());
    EXPECT_FALSE(Template::parse("a{{b}}").hasVariables());
}

// ASCII templates are parsed byte by byte; a CR at the end (which joins a following LF) sends
// the same template the long way, by characters, which must give the same parts.
TEST(Template, parsesASCIIByBytesAsByCharacters) {
    for (const std::string text :
         {"{date:yyyyMMdd-HHmmss}_{body}_{city:?=nowhere}_0001", "plain", "", "{{literal}}", "a}b}}c{{", "{open",
          "x{a:b:c}y", "{}", "{:}", "{{{x}}}", "}{", "a{b{c}d", "{counter:4}"}) {
        SCOPED_TRACE(text);
        Template slow = Template::parse(text + "\r");
        ASSERT_FALSE(slow.parts.empty());
        // The CR must end up in a last literal part, from which it is taken off again. After a
        // closing variable, as in {}, the CR is the whole part, so the part goes too; otherwise
        // the two results could not be equal.
        std::string& last = slow.parts.back().text;
        ASSERT_TRUE(last.ends_with('\r'));
        last.pop_back();
        if (last.empty()) slow.parts.pop_back();
        EXPECT_EQ(Template::parse(text), slow);
    }
}

TEST(TemplateVariable, findsNamesAndAliasesAndReadsOverrides) {
    EXPECT_EQ(TV::allCases().size(), 35u);
    for (auto v : TV::allCases()) EXPECT_EQ(TV::fromText(v.text()), v);
    struct Named {
        const char* name;
        std::optional<TV> variable;
    };
    // named() ignores case and accepts aliases with or without their accent, but trims no spaces.
    // text, testo and clockMark name no variable here.
    const std::vector<Named> names = {
        {"Data", TV::date},        {"DATA", TV::date},      {"date", TV::date},
        {"citta\u0300", TV::city}, {"citta", TV::city},     {"LOCALIT\u00C0", TV::location},
        {"numero", TV::frame},     {"scatto", TV::frame},   {" date ", std::nullopt},
        {"text", std::nullopt},    {"testo", std::nullopt}, {"clockMark", std::nullopt},
    };
    for (const auto& n : names) EXPECT_EQ(TV::named(n.name), n.variable) << n.name;
    // fromText takes only the exact stored text, unlike named().
    EXPECT_EQ(TV::fromText("Date"), std::nullopt);

    struct Override {
        const char* text;
        std::optional<VariableOverride> parsed;
    };
    // The first = splits format from value, so a=b=c gives a and b=c, and a ? right before it
    // means the value is used only when the subject has none. Without = the text is a plain
    // format.
    const std::vector<Override> overrides = {
        {"=Rome", VariableOverride{std::nullopt, "Rome", false}},
        {"?=Rome", VariableOverride{std::nullopt, "Rome", true}},
        {"surname?=Rossi", VariableOverride{"surname", "Rossi", true}},
        {"a=b=c", VariableOverride{"a", "b=c", false}},
        {"?=", VariableOverride{std::nullopt, "", true}},
        {"yyyy", std::nullopt},
    };
    for (const auto& o : overrides) EXPECT_EQ(VariableOverride::parse(o.text), o.parsed) << o.text;
    EXPECT_EQ((VariableOverride{std::nullopt, "", false}.formatText()), std::nullopt);
    EXPECT_EQ((VariableOverride{std::nullopt, "", true}.formatText()), "?=");
    // Braces are dropped from the value; a closing one would end the variable early once the text
    // stands in a template.
    EXPECT_EQ((VariableOverride{"yyyy", "{x}", false}.formatText()), "yyyy=x");
    EXPECT_EQ((VariableOverride{"yyyy", "", false}.formatText()), "yyyy");
    for (const auto& o : overrides) {
        // An empty value without ?= is written without an =, so it would not read back as an
        // override and is left out.
        if (o.parsed && (!o.parsed->value.empty() || o.parsed->onlyIfMissing)) {
            EXPECT_EQ(VariableOverride::parse(*o.parsed->formatText()), o.parsed) << o.text;
        }
    }
}

TEST(TemplateVariable, givesCleanedValuesFromTheSubjectAndItsMetadata) {
    const Instant night = Instant(sys_days(2024y / June / 2) + hours(1) + minutes(30));
    // Several values need cleaning: a slash in the city, a title of nothing but blanks, a colon
    // and a control character in the headline.
    const Metadata metadata = {
        {MetadataKey::city, MetadataValue::text("Rio/S\u00E3o Paulo")},
        {MetadataKey::title, MetadataValue::text(" \u00A0\t")},
        {MetadataKey::date, MetadataValue::date(night)},
        {MetadataKey::author, MetadataValue::text("Mario Rossi")},
        {MetadataKey::width, MetadataValue::integer(4000)},
        {MetadataKey::height, MetadataValue::integer(3000)},
        {MetadataKey::iso, MetadataValue::integer(400)},
        {MetadataKey::headline, MetadataValue::text("a:b\x07")},
    };
    const RenameSubject subject(FileName::parse("IMG_0423.CR2"), "/photos/trip/", std::nullopt, "Model X9", "X\u0001 9",
                                metadata);
    // The current name differs from the subject's own, which tells name (Café) from original
    // (IMG_0423).
    const VariableContext context{subject, FileName{"Cafe\u0301", "jpg"}, TimeZone::utc(), std::nullopt};
    // The shooting day replaces only the date: 2 June 01:30 shows as 2024-06-01, with the time
    // still 01:30.
    VariableContext onShootingDay = context;
    onShootingDay.day = 2024y / June / 1;
    const RenameSubject bare(FileName::parse("IMG_ABCD"), "photos", std::nullopt, std::nullopt, std::nullopt, {});
    const VariableContext bareContext{bare, bare.name(), TimeZone::utc(), std::nullopt};
    struct Case {
        TV variable;
        std::optional<std::string> format;
        const VariableContext& context;
        VariableValue expected;
    };
    // Slashes and colons become hyphens, so yyyy/MM HH:mm gives 2024-06 01-30. The format 6 pads
    // frame 423 to 000423. An invalid format still carries the plain value. An override that is
    // blank after cleaning is ignored: the city's own value is used, or it is missing. A name
    // format applies to the override too, so surname=anna bianchi gives Bianchi, while a format
    // that does not fit is passed over and x=1 gives 1.
    const std::vector<Case> cases = {
        {TV::name, std::nullopt, context, V::value("Caf\u00E9")},
        {TV::name, "", context, V::invalidFormat("Caf\u00E9")},
        {TV::original, std::nullopt, context, V::value("IMG_0423")},
        {TV::folder, std::nullopt, context, V::value("trip")},
        {TV::ext, "x", context, V::invalidFormat("jpg")},
        {TV::body, std::nullopt, context, V::value("X 9")},
        {TV::body, std::nullopt, bareContext, V::missing()},
        {TV::resolution, std::nullopt, context, V::value("4000x3000")},
        {TV::resolution, std::nullopt, bareContext, V::missing()},
        {TV::frame, "6", context, V::value("000423")},
        {TV::frame, std::nullopt, bareContext, V::missing()},
        {TV::city, std::nullopt, context, V::value("Rio-S\u00E3o Paulo")},
        {TV::title, std::nullopt, context, V::missing()},
        {TV::headline, std::nullopt, context, V::value("a-b")},
        {TV::iso, "5", context, V::value("00400")},
        {TV::date, std::nullopt, context, V::value("2024-06-02")},
        {TV::date, std::nullopt, onShootingDay, V::value("2024-06-01")},
        {TV::date, "yyyy/MM HH:mm", onShootingDay, V::value("2024-06 01-30")},
        {TV::date, "", context, V::missing()},
        {TV::created, std::nullopt, context, V::missing()},
        // Overrides.
        {TV::city, "?=Unknown", bareContext, V::value("Unknown")},
        {TV::city, "?=Unknown", context, V::value("Rio-S\u00E3o Paulo")},
        {TV::city, "=Unknown", context, V::value("Unknown")},
        {TV::city, "=Unknown", bareContext, V::value("Unknown")},
        {TV::city, "= ", bareContext, V::missing()},
        {TV::city, "= ", context, V::value("Rio-S\u00E3o Paulo")},
        {TV::city, "=a/b ", context, V::value("a-b")},
        {TV::author, "surname", context, V::value("Rossi")},
        {TV::author, "surname?=Anna Bianchi", context, V::value("Rossi")},
        {TV::author, "surname=anna bianchi", context, V::value("Bianchi")},
        {TV::author, "upper=anna bianchi", context, V::value("anna bianchi")},
        {TV::author, "surname=\u00A9 2024", context, V::missing()},
        {TV::iso, "x?=1", context, V::invalidFormat("400")},  // an invalid format still counts as a value
        {TV::iso, "x=1", context, V::value("1")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.variable.text()) + " " + c.format.value_or("(none)"));
        EXPECT_EQ(c.variable.value(c.format, c.context), c.expected);
    }
}

}  // namespace
}  // namespace varnelt
