/*
 * Checks how RenameOperation is written to and read from JSON, and how operations compare. The
 * helper encode produces compact text and decode turns text back into an operation; the tests
 * combine them to pin exact bytes, to send a list covering the kinds of operation through a round
 * trip, and to confirm that malformed input throws. The round trip also passes through the
 * external program jq, which must be installed. The last test leaves JSON aside and looks at
 * equality, hashing and the text names of the enums.
 */
#include "rename/rename_operation.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/json_read.hpp"
#include "platform/json_writer.hpp"
#include "support/test_support.hpp"
#include "vocabulary/scrittura_sicura.hpp"

namespace varnelt {
namespace {

// Sorted keys without white space make the text independent of the order in which the arguments
// are written, which the byte-for-byte comparisons need.
std::string encode(const RenameOperation& operation) {
    return writeJson(nlohmann::json(operation), JsonLayout::compactSorted());
}

// Fails in two different ways: runtime_error for text that is not JSON, and a nlohmann exception
// for JSON of the wrong shape. The refusal test catches only the second, so a row with a syntax
// slip fails there and is not mistaken for a proper refusal.
RenameOperation decode(std::string_view text) {
    // The span only views the caller's characters as bytes, so the text has to stay alive until
    // parsing is done.
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    const auto json = ScritturaSicura::parseJson(bytes);
    if (!json) throw std::runtime_error("not JSON");
    return json->get<RenameOperation>();
}

// Ignores case by default, yet several callers pass true, so the name describes the default and
// not every anchor made here.
Anchor caseFreeAnchor(std::string text, bool caseSensitive = false, Occurrence occurrence = Occurrence::first) {
    return {std::move(text), caseSensitive, occurrence};
}

// Every case, every insert position and both block references.
std::vector<RenameOperation> everyOperation() {
    using Op = RenameOperation;
    // The values matter for the encoding, not as sensible renames: negative numbers, an accented
    // letter, a typographic apostrophe and a $1 replacement must all come back unchanged.
    return {
        Op::insert("-", InsertPosition::start()),
        Op::insert("x", InsertPosition::end()),
        Op::insert("caf\u00E9", InsertPosition::index(-3)),
        Op::insert("a", InsertPosition::before(caseFreeAnchor("IMG", true, Occurrence::last))),
        Op::insert("b", InsertPosition::after(caseFreeAnchor("it\u2019s", false, Occurrence::all))),
        Op::insert("c", InsertPosition::beforeBlock(BlockRef::index(1))),
        Op::insert("d", InsertPosition::afterBlock(BlockRef::text("edit"))),
        Op::deleteBlock(BlockRef::index(-1)),
        Op::deleteText(caseFreeAnchor("_", true, Occurrence::all)),
        Op::deleteCharacters(2, 100),
        Op::deleteBetween(caseFreeAnchor("I"), caseFreeAnchor("-", false, Occurrence::last), true),
        Op::deleteBefore(caseFreeAnchor("0042"), false),
        Op::deleteAfter(caseFreeAnchor("0042"), true),
        Op::replace(caseFreeAnchor("_", true, Occurrence::all), "-"),
        Op::replaceRegex("(\\d+)", "<$1>", Occurrence::last, true),
        Op::replaceBlock(BlockRef::text("IMG"), "DSC"),
        Op::replaceBefore(caseFreeAnchor("_"), "X"),
        Op::replaceAfter(caseFreeAnchor("-"), "Y"),
        Op::moveBlock(BlockRef::index(0), 5),
        Op::changeCase(CaseStyle::title),
        Op::collapseWhitespace(),
        Op::removeAccents(),
        Op::removeInvalidCharacters("_"),
        Op::truncate(-1),
        Op::removeEmoji(),
        Op::setExtension("..JPG"),
        Op::changeExtensionCase(CaseStyle::lower),
    };
}

// A round trip alone would miss a renamed key, since writer and reader could change together;
// these literal strings catch it. Unnamed arguments are stored under _0, named ones under their
// label, and a case without arguments holds an empty object.
TEST(RenameOperationJSON, writesTheStoredShapeByteForByte) {
    EXPECT_EQ(encode(RenameOperation::replace(caseFreeAnchor("_", true, Occurrence::all), "-")),
              R"({"replace":{"_0":{"caseSensitive":true,"occurrence":"all","text":"_"},"with":"-"}})");
    // Choices nest in the same way at each level: the position holds a block reference, which
    // holds its index, each under a single key.
    EXPECT_EQ(encode(RenameOperation::insert("-", InsertPosition::beforeBlock(BlockRef::index(1)))),
              R"({"insert":{"_0":"-","at":{"beforeBlock":{"_0":{"index":{"_0":1}}}}}})");
    EXPECT_EQ(encode(RenameOperation::removeEmoji()), R"({"removeEmoji":{}})");
    // An empty text is still written, not left out, and a position without arguments is an object,
    // not a plain string.
    EXPECT_EQ(encode(RenameOperation::insert("", InsertPosition::start())),
              R"({"insert":{"_0":"","at":{"start":{}}}})");
    EXPECT_EQ(encode(RenameOperation::replaceRegex("a", "b", Occurrence::first, false)),
              R"({"replaceRegex":{"caseSensitive":false,"occurrence":"first","pattern":"a","template":"b"}})");
    // The whole 64-bit range survives (jq would round these through a double).
    for (const auto n : {INT64_MIN, INT64_MAX}) {
        // INT64_MAX is 2^63 - 1; passed through a double it would become 2^63, which no longer
        // fits the type.
        const auto truncate = RenameOperation::truncate(n);
        EXPECT_EQ(decode(encode(truncate)), truncate);
    }
}

TEST(RenameOperationJSON, readsEveryCaseBackEqualAlsoAfterJqReLaysIt) {
    test::TempDir dir;
    const auto operations = everyOperation();
    // Gathers the kinds met in the list, so that the count at the end can show that none was
    // dropped.
    std::set<RenameOperation::Case> seen;
    for (std::size_t i = 0; i < operations.size(); ++i) {
        const auto& operation = operations[i];
        seen.insert(operation.kind());
        const std::string text = encode(operation);
        EXPECT_EQ(decode(text), operation) << text;
        // Another writer's layout (indented, keys sorted its own way) reads the same.
        const auto file = dir / ("operation" + std::to_string(i) + ".json");
        test::writeText(file, text);
        // Handing the JSON over in a file keeps its quotes and $1 away from the shell, so only the
        // path needs quoting.
        const std::string relaid = test::run("jq -S . '" + file.string() + "'");
        // Guards the test itself: if jq gave the text back unchanged, the second decode would
        // prove nothing new.
        EXPECT_NE(relaid, text);
        EXPECT_EQ(decode(relaid), operation) << relaid;
    }
    // The 27 rows hold 21 distinct kinds, because insert alone fills seven. A new kind needs a row
    // in everyOperation and a higher number here.
    EXPECT_EQ(seen.size(), 21u);
}

// A document that does not fit must throw, never produce an operation filled with defaults.
TEST(RenameOperationJSON, refusesWhatATypedReaderRefuses) {
    // The message covers none as well as too many, because unknown keys are not counted: shout
    // alone leaves zero, truncate beside removeEmoji makes two. The string is a named variable
    // because the rows keep only its c_str() pointer.
    const std::string oneKey = "Invalid number of keys found, expected one.";
    struct Case {
        const char* text;
        const char* description;  // exact, when given
    };
    // The integer rows sit just outside the range: 9223372036854775808 is INT64_MAX + 1 and
    // -9223372036854775809 is INT64_MIN - 1. The value -18446744073709551617 is -(2^64 + 1), which
    // would turn into -1 if it were wrapped to 64 bits.
    const std::vector<Case> cases = {
        {R"({"truncate":{"maxCharacters":3},"removeEmoji":{}})", oneKey.c_str()},
        {R"({})", oneKey.c_str()},
        {R"({"shout":{}})", oneKey.c_str()},
        {R"({"insert":{"_0":"x","at":{"start":{},"end":{}}}})", oneKey.c_str()},
        {R"({"deleteBlock":{"_0":{"first":{"_0":1}}}})", oneKey.c_str()},
        {R"({"removeEmoji":null})", nullptr},
        {R"({"removeEmoji":[]})", nullptr},
        {R"({"deleteText":{"_0":{"text":"a","caseSensitive":true}}})", nullptr},  // no occurrence
        {R"({"deleteText":{"_0":{"text":"a","caseSensitive":true,"occurrence":"second"}}})", nullptr},
        {R"({"deleteText":{"_0":{"text":"a","caseSensitive":"yes","occurrence":"first"}}})", nullptr},
        {R"({"truncate":{"maxCharacters":9223372036854775808}})", nullptr},
        {R"({"truncate":{"maxCharacters":-9223372036854775809}})", nullptr},
        {R"({"truncate":{"maxCharacters":-18446744073709551617}})", nullptr},
        {R"({"truncate":{"maxCharacters":2.5}})", nullptr},
        {R"({"truncate":{}})", nullptr},
        {R"({"deleteCharacters":{"from":1}})", nullptr},
        {R"({"replace":{"_0":{"text":"a","caseSensitive":true,"occurrence":"all"},"with":1}})", nullptr},
        {R"({"changeCase":{"_0":"Upper"}})", nullptr},
        {R"({"moveBlock":{"_0":{"index":{"_0":"1"}},"toIndex":0}})", nullptr},
        {R"(["removeEmoji"])", oneKey.c_str()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            decode(c.text);
            // Reached only when decode returned normally; the failure is recorded and the
            // remaining rows still run.
            ADD_FAILURE() << "read";
        } catch (const nlohmann::json::exception& e) {
            // Rows with a null description only have to throw; the wording of their errors is left
            // open.
            if (c.description) {
                EXPECT_EQ(e.id, 302);
                EXPECT_EQ(JsonRead::description(e), c.description);
            }
        }
    }
    // Unknown keys are ignored, beside the case key and inside the arguments; 3.0 is the integer 3.
    EXPECT_EQ(decode(R"({"truncate":{"maxCharacters":3.0,"note":1},"comment":"x"})"), RenameOperation::truncate(3));
    EXPECT_EQ(decode(R"({"removeEmoji":{"unused":true}})"), RenameOperation::removeEmoji());
    // The lowest value is still accepted, one step above the number refused in the table.
    EXPECT_EQ(decode(R"({"truncate":{"maxCharacters":-9223372036854775808}})"), RenameOperation::truncate(INT64_MIN));
}

// Two spellings of the same accented letter, one character or a letter plus a combining mark,
// count as the same text here.
TEST(RenameOperation, comparesTextsByCanonicalEquivalence) {
    const Anchor composed = caseFreeAnchor("caf\u00E9"), decomposed = caseFreeAnchor("cafe\u0301");
    EXPECT_EQ(composed, decomposed);
    // Equal values must hash alike, or a hash container could hold both spellings as separate
    // keys.
    EXPECT_EQ(std::hash<Anchor>{}(composed), std::hash<Anchor>{}(decomposed));
    // Only the text is compared loosely; a different case flag or occurrence makes a different
    // anchor.
    EXPECT_NE(composed, caseFreeAnchor("caf\u00E9", true));
    EXPECT_NE(composed, caseFreeAnchor("caf\u00E9", false, Occurrence::all));
    // Both the anchor and the replacement differ in bytes between the two operations, so the
    // equivalence has to reach each text inside.
    const auto a = RenameOperation::replace(composed, "\u00E9t\u00E9");
    const auto b = RenameOperation::replace(decomposed, "e\u0301te\u0301");
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<RenameOperation>{}(a), std::hash<RenameOperation>{}(b));
    EXPECT_NE(RenameOperation::deleteBlock(BlockRef::index(1)), RenameOperation::deleteBlock(BlockRef::index(2)));
    // The arguments are identical, so only the kind tells these apart; the two issues with the
    // name year below are the same situation.
    EXPECT_NE(RenameOperation::changeCase(CaseStyle::upper), RenameOperation::changeExtensionCase(CaseStyle::upper));
    EXPECT_EQ(OperationIssue::missingVariable("ann\u00E9e"), OperationIssue::missingVariable("anne\u0301e"));
    EXPECT_NE(OperationIssue::missingVariable("year"), OperationIssue::unknownVariable("year"));
    for (auto o : {Occurrence::first, Occurrence::last, Occurrence::all}) EXPECT_EQ(occurrenceFromText(toText(o)), o);
    for (auto s : {CaseStyle::upper, CaseStyle::lower, CaseStyle::title}) EXPECT_EQ(caseStyleFromText(toText(s)), s);
    // Names are matched exactly, and an unknown one gives nullopt instead of a default.
    EXPECT_EQ(occurrenceFromText("First"), std::nullopt);
}

}  // namespace
}  // namespace varnelt
