/*
 * Tests the JSON document a Preset is saved as. Encoding must give sorted, indented text that
 * decodes to an equal value, and must cope with texts that are not valid UTF-8. Decoding must
 * either return a preset or throw a PresetError that tells an unsupported version from an
 * unreadable document. The first test takes a stack with varied rules through a temporary file and
 * inspects it with jq, which therefore has to be installed.
 */
#include "rename/preset.hpp"

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace varnelt {
namespace {

using Op = RenameOperation;

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// One rule of every action and every condition.
RuleStack everyKindOfRule() {
    // Takes a single digit: 3 gives 00000003-0000-..., while 12 would make the first group nine
    // characters long and break the UUID shape.
    const auto id = [](int n) { return "0000000" + std::to_string(n) + "-0000-4000-8000-00000000000A"; };
    const Anchor dash{"-", true, Occurrence::last};
    // Used twice below, as an action of its own and inside a name format, so its nested position
    // and anchor are written at two depths.
    const Counter counter{.start = 7,
                          .step = 2,
                          .padding = 3,
                          .reset = CounterReset::perFolder,
                          .position = InsertPosition::after(dash),
                          .continues = true};
    return RuleStack{
        {"_", "/", " "},
        {
            Rule(id(1), RuleAction::operation(Op::replaceRegex("(\\d+)", "n$1", Occurrence::all, false)),
                 {RuleCondition::kind({FileKind::raw, FileKind::image})}, true),
            Rule(id(2), RuleAction::protect(BlockRef::index(-1)), {RuleCondition::fileExtension({"CR2", "jpg"})},
                 false),
            Rule(id(3), RuleAction::counter(counter), {RuleCondition::cameraModel("X-T5")}, true),
            Rule(id(4),
                 RuleAction::format(NameFormat{"{date:yyyyMMdd}_{counter:3}", counter, LongNight::sessions(3), true}),
                 {RuleCondition::bodyTag("A"), RuleCondition::nameContains(dash)}, true),
        }};
}

TEST(Preset, writesASortedDocumentThatReadsBackEqual) {
    const Preset preset("Trips / weddings", everyKindOfRule());
    EXPECT_EQ(preset.schemaVersion, 1);
    const auto encoded = preset.encode();
    EXPECT_EQ(Preset::decode(encoded), preset);
    // Equal presets must hash alike, so the hash may not depend on anything the document does not
    // carry.
    EXPECT_EQ(std::hash<Preset>{}(Preset::decode(encoded)), std::hash<Preset>{}(preset));

    test::TempDir dir;
    const auto path = (dir / "preset.json").string();
    test::writeBytes(path, encoded);
    // With -S jq sorts the keys at every depth, and without it jq keeps the order of the file.
    // Equal output therefore means that encode sorted them itself, nested objects included.
    EXPECT_EQ(test::run("jq -S . '" + path + "'"), test::run("jq . '" + path + "'"));
    EXPECT_EQ(test::run("jq -r '.stack.separators[1]' '" + path + "'"), "/\n");
    // The keys function sorts its result, so this checks which keys exist; their order is proved
    // by the comparison above.
    EXPECT_EQ(test::run("jq -c 'keys, (.stack | keys), (.stack.rules[0] | keys)' '" + path + "'"),
              "[\"name\",\"schemaVersion\",\"stack\"]\n[\"rules\",\"separators\"]\n"
              "[\"action\",\"conditions\",\"id\",\"isEnabled\"]\n");
    const std::string text(encoded.begin(), encoded.end());
    EXPECT_NE(text.find("\"Trips / weddings\""), std::string::npos);  // "/" as it is
    EXPECT_EQ(text.find("\\/"), std::string::npos);
    EXPECT_EQ(text.back(), '}');                      // no final line feed
    EXPECT_NE(text.find("\n  "), std::string::npos);  // pretty-printed
}

TEST(Preset, textsThatAreNotUtf8SaveWithEachStrayByteReplaced) {
    // A search text copied from a name like "caf\xE9.jpg": the model takes it, so saving must too.
    const RuleStack stack{{"_"},
                          {Rule("00000001-0000-4000-8000-00000000000A",
                                RuleAction::operation(Op::replace(Anchor{"caf\xE9", true, Occurrence::all}, "x")),
                                {RuleCondition::cameraModel("X\xFF")}, true)}};
    // Stray bytes now sit in the preset name, in an anchor's text and in a camera model.
    const Preset preset("caf\xE9", stack);
    std::vector<std::uint8_t> encoded;
    ASSERT_NO_THROW(encoded = preset.encode());
    // This round trip does not give back an equal preset: the single byte \xE9 returns as U+FFFD.
    // That is why the name is compared with its replaced form and not with the original.
    const Preset back = Preset::decode(encoded);
    EXPECT_EQ(back.name, "caf\uFFFD");
    const std::string text(encoded.begin(), encoded.end());
    EXPECT_NE(text.find("caf\uFFFD"), std::string::npos);
    EXPECT_NE(text.find("X\uFFFD"), std::string::npos);
}

TEST(Preset, checksTheVersionFirstAndRefusesAnythingElseAsUnreadable) {
    // A bare member without outer braces, so that each case can append it to an object it has left
    // open and close that itself.
    const std::string stack = R"("stack": {"separators": [], "rules": []})";
    struct Case {
        std::string document;
        std::optional<PresetError> error;  // none: reads
    };
    const auto unreadable = PresetError::unreadable();
    // Version 2 with a numeric name still reports the version, which shows that it is checked
    // before the other members. INT64_MAX is an unsupported version, but one more no longer fits
    // the integer and is unreadable, as is a version that is missing or a string. Versions 0 and
    // -3 read, and so does a document with an unknown "comment" member.
    const std::vector<Case> cases = {
        {R"({"schemaVersion": 2, "name": 5})", PresetError::unsupportedVersion(2)},
        {R"({"schemaVersion": 9223372036854775807})", PresetError::unsupportedVersion(INT64_MAX)},
        {R"({"schemaVersion": "1", "name": "x", )" + stack + "}", unreadable},
        {R"({"schemaVersion": 1, "name": "x"})", unreadable},
        {R"({"schemaVersion": 1, "name": 5, )" + stack + "}", unreadable},
        {R"({"name": "x", )" + stack + "}", unreadable},
        {R"({"schemaVersion": 9223372036854775808, "name": "x", )" + stack + "}", unreadable},
        {R"({"schemaVersion": -9223372036854775809, "name": "x", )" + stack + "}", unreadable},
        {R"({"schemaVersion": 1e300, "name": "x", )" + stack + "}", unreadable},
        {R"({"schemaVersion": 1, "name": "x", "stack": {"separators": [], "rules": [{"id": "nope",
           "action": {"protect": {"_0": {"index": {"_0": 1}}}}, "conditions": [], "isEnabled": true}]}})",
         unreadable},
        {R"({"schemaVersion": 1, "name": "x", "stack": {"separators": [], "rules": [{"id":
           "00000000-0000-4000-8000-000000000000", "action": {"protect": {}, "format": {}}, "conditions": [],
           "isEnabled": true}]}})",
         unreadable},
        {"[1]", unreadable},
        {"", unreadable},
        {"{\"schemaVersion\": 1, \"deep\": " + std::string(600, '[') + std::string(600, ']') + "}", unreadable},
        {R"({"schemaVersion": 0, "name": "x", "comment": "y", )" + stack + "}", std::nullopt},
        {R"({"schemaVersion": -3, "name": "x", )" + stack + "}", std::nullopt},
    };
    for (const auto& c : cases) {
        // Cut to 80 characters because the deeply nested document is over 1200 long.
        SCOPED_TRACE(c.document.substr(0, 80));
        try {
            // A decode that returns must belong to a case without an error, and one that throws
            // must match the error of its case.
            const auto preset = Preset::decode(bytes(c.document));
            EXPECT_FALSE(c.error.has_value());
            EXPECT_EQ(preset.name, "x");
        } catch (const PresetError& e) {
            // Has to be an ASSERT: it leaves the test before the next line dereferences an empty
            // optional.
            ASSERT_TRUE(c.error.has_value()) << e.what();
            EXPECT_EQ(e, *c.error);
        }
    }
    // The version is kept as read, not raised to the current 1.
    EXPECT_EQ(Preset::decode(bytes(R"({"schemaVersion": 0, "name": "x", )" + stack + "}")).schemaVersion, 0);
}

}  // namespace
}  // namespace varnelt
