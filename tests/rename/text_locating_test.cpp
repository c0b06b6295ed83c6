/*
 * Checks how a searched text, a block reference or a rule condition is matched against a name.
 * LikeCharacters turns a text into a pattern, and TextLocating finds ranges from texts and
 * anchors; the ranges are half-open and count characters as a reader sees them, not bytes or code
 * points. The search has to agree with the pattern, and one test compares the two directly.
 * EdgeSpace looks at the ends of searched texts, and RuleCondition is checked for its decisions,
 * its JSON form and its equality.
 */
#include "rename/text_locating.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/json_read.hpp"
#include "platform/json_writer.hpp"
#include "platform/regex.hpp"
#include "platform/unicode.hpp"
#include "rename/characters.hpp"
#include "rename/like_characters.hpp"
#include "rename/rule_condition.hpp"

namespace varnelt {
namespace {

using Ranges = std::vector<CharacterRange>;

Anchor anchor(std::string text, bool caseSensitive = true, Occurrence occurrence = Occurrence::first) {
    return {std::move(text), caseSensitive, occurrence};
}

TEST(LikeCharacters, buildsAPatternInWhichEachLikeCharacterStandsForItsGroup) {
    // The apostrophe becomes a class of four code points, so a straight one also finds a curly
    // one; letters stand for themselves.
    EXPECT_EQ(LikeCharacters::searchPattern("it's"), "it[\\x{27}\\x{2bc}\\x{2018}\\x{2019}]s");
    // The dot is escaped and matches only a dot, and the hyphen opens into its group of dashes.
    EXPECT_EQ(LikeCharacters::searchPattern("a.b-"),
              "a\\.b[\\x{2d}\\x{2010}\\x{2011}\\x{2012}\\x{2013}\\x{2014}\\x{2212}]");
    EXPECT_EQ(LikeCharacters::searchPattern("\u00A0 "),
              "[\\x{20}\\x{a0}\\x{2007}\\x{2009}\\x{202f}][\\x{20}\\x{a0}\\x{2007}\\x{2009}\\x{202f}]");
    EXPECT_EQ(LikeCharacters::searchPattern("(IMG)"), "\\(IMG\\)");
    EXPECT_EQ(LikeCharacters::searchPattern(""), "");
    EXPECT_EQ(LikeCharacters::scalarEscapes("\u00A0\u202Fa"),
              (std::vector<std::string>{"\\x{a0}", "\\x{202f}", "\\x{61}"}));
    EXPECT_TRUE(LikeCharacters::hasMember("a\u00A0b"));
    EXPECT_FALSE(LikeCharacters::hasMember("IMG0042"));
    EXPECT_FALSE(LikeCharacters::hasMember("a-\u0301b"));  // a dash with a mark is another character
    // Every member of a group finds every other.
    for (const auto& group : LikeCharacters::groups()) {
        for (char32_t a : group) {
            std::string text;
            unicode::appendUTF8(text, a);
            // Compiled once for each member and tried on the whole group, itself included, so the
            // relation is checked in both directions.
            const Regex re(LikeCharacters::searchPattern(text));
            for (char32_t b : group) {
                std::string other;
                unicode::appendUTF8(other, b);
                // The cast prints the code point as a hexadecimal number; char32_t cannot be
                // written to a char stream in C++20.
                EXPECT_TRUE(re.matchesWhole(other)) << std::hex << unsigned(a) << " " << unsigned(b);
            }
        }
    }
}

TEST(TextLocating, findsMatchesOnCharacterBoundariesOnly) {
    struct Case {
        std::string text;
        bool caseSensitive;
        std::string base;
        Ranges ranges;
    };
    // Counted by characters, café written with a combining accent has its é at 3 to 4 although the
    // accent is a code point of its own. In banana, ana is found at 1 to 4 and not again at 3,
    // where it would overlap. A flag is one character made of two code points, so half of it finds
    // nothing, and likewise a bare dash is not found in a dash with a mark.
    const std::vector<Case> cases = {
        {"a", true, "banana", {{1, 2}, {3, 4}, {5, 6}}},
        {"ana", true, "banana", {{1, 4}}},      // no overlaps
        {"it's", true, "it\u2019s", {{0, 4}}},  // like characters, even case-sensitive
        {"a b", true, "a\u00A0b a-b", {{0, 3}}},
        {"img", true, "IMG_0001", {}},
        {"img", false, "IMG_0001", {{0, 3}}},
        {"\u00E9", true, "cafe\u0301s", {{3, 4}}},  // canonically equivalent
        {"e", true, "cafe\u0301", {}},              // never the first half of a character
        {"q", true, "q\u0301q", {{1, 2}}},
        {"Q", false, "q\u0301q", {{1, 2}}},  // the same through the pattern
        {"-", true, "a-\u0301b-", {{3, 4}}},
        {"\U0001F1EE", true, "\U0001F1EE\U0001F1F9", {}},  // half a flag
        {"", true, "banana", {}},
        {"x", true, "", {}},
        {"(", false, "a(b", {{1, 2}}},  // metacharacters are literal
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " in " + c.base);
        EXPECT_EQ(TextLocating::allRanges(c.text, c.caseSensitive, c.base), c.ranges);
    }
    // The letter a is at 1, 3 and 5 in banana, so last gives 5 to 6 and first gives 1 to 2.
    EXPECT_EQ(TextLocating::countedRanges(anchor("a", true, Occurrence::last), "banana"), (Ranges{{5, 6}}));
    EXPECT_EQ(TextLocating::countedRanges(anchor("a", true, Occurrence::first), "banana"), (Ranges{{1, 2}}));
    EXPECT_EQ(TextLocating::countedRanges(anchor("a", true, Occurrence::all), "banana").size(), 3u);
    // A single range is wanted here, so an anchor for all occurrences gives the first.
    EXPECT_EQ(TextLocating::singleRange(anchor("a", true, Occurrence::all), "banana"), (CharacterRange{1, 2}));
    EXPECT_EQ(TextLocating::singleRange(anchor("a", true, Occurrence::last), "banana"), (CharacterRange{5, 6}));
    EXPECT_EQ(TextLocating::singleRange(anchor("z"), "banana"), std::nullopt);
}

// An ASCII text searched ignoring case finds what its pattern finds, in Latin names too: ß and
// µ fold towards other letters, the Kelvin sign and the long s towards K and s.
TEST(TextLocating, findsAnASCIITextIgnoringCaseAsItsPatternDoes) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"GENOVA", "20240601_A_Gen\u00E8ve_genova_GENOVA"},
        {"genova", "\u00C9t\u00E9 Genova\u00FF"},
        {"ss", "Stra\u00DFe_STRASSE"},
        {"SS", "Stra\u00DFe"},
        {"mu", "\u00B5m_MU"},
        {"k", "\u212Aelvin_k"},
        {"s", "\u017Fun_S"},
        {"a", "\u00C0\u00E0\u00AA_aA\uE000a"},
        {"i", "\u0130stanbul_\u00CDi"},
        {"x", "\u00D7x\u00F7X"},
        {"ab", "\u00A0ab\u00A0AB"},
    };
    for (const auto& [text, base] : cases) {
        SCOPED_TRACE(text + " in " + base);
        // Regex matches give positions in the text, which this maps to character indices.
        const RenameText::Characters characters(base);
        Ranges expected;
        // The expected ranges come from the pattern itself, so they hold whatever folding the
        // regex library applies. The indices are dereferenced unchecked, which needs each match to
        // begin and end at a character; the bases use no combining marks, so it does.
        for (const auto& m : Regex(LikeCharacters::searchPattern(text), Regex::caseInsensitive).allMatches(base))
            expected.push_back({*characters.indexAt(m.begin()), *characters.indexAt(m.end())});
        EXPECT_EQ(TextLocating::allRanges(text, false, base), expected);
    }
}

TEST(TextLocating, resolvesBlockReferencesToTokensAndTheirCharacters) {
    const std::string base = "Caf\u00E9_0042-\U0001F600dit";
    // The tokens are Café, _, 0042, - and the last block, so separators take up positions too:
    // block 1 is token 2.
    const auto tokens = BlockedName::split(base, {"_", "-"}).tokens;
    struct Case {
        BlockRef ref;
        std::optional<std::size_t> token;
    };
    // There are three blocks, so 3 and -4 lie outside, while -1 is the last block, token 4. Texts
    // compare by canonical equivalence but with case, and the separator _ is not found as a block.
    const std::vector<Case> cases = {
        {BlockRef::index(0), 0},
        {BlockRef::index(-1), 4},
        {BlockRef::index(3), std::nullopt},
        {BlockRef::index(-4), std::nullopt},
        {BlockRef::text("Cafe\u0301"), 0},
        {BlockRef::text("_"), std::nullopt},
        {BlockRef::text("0042"), 2},
        {BlockRef::text("cafe"), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(TextLocating::blockIndex(c.ref, tokens), c.token);
    EXPECT_EQ(TextLocating::blockRange(0, tokens, base), (CharacterRange{0, 4}));
    EXPECT_EQ(TextLocating::blockRange(2, tokens, base), (CharacterRange{5, 9}));
    // The emoji is one character, so the last block spans 10 to 14.
    EXPECT_EQ(TextLocating::blockRange(4, tokens, base), (CharacterRange{10, 14}));
}

TEST(EdgeSpace, tellsWhichEndsOfASearchedTextAreWhiteSpace) {
    struct Case {
        std::string text;
        std::optional<EdgeSpace> edge;
    };
    // Tabs, line breaks and no-break spaces count as white space. A text of nothing but blanks has
    // no edge, and neither has one with blanks only inside.
    const std::vector<Case> cases = {
        {" a", EdgeSpace::leading},
        {"a ", EdgeSpace::trailing},
        {" a ", EdgeSpace::both},
        {"\ta", EdgeSpace::leading},
        {"a\u00A0", EdgeSpace::trailing},
        {"a\n", EdgeSpace::trailing},
        {"a b", std::nullopt},
        {"   ", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(EdgeSpace::of(c.text), c.edge) << c.text;

    using Op = RenameOperation;
    // The first anchor with a blank edge decides and the second does not add to it, so a leading
    // and a trailing blank give leading and not both.
    EXPECT_EQ(EdgeSpace::ofOperation(Op::deleteBetween(anchor("x"), anchor("y "), false)), EdgeSpace::trailing);
    EXPECT_EQ(EdgeSpace::ofOperation(Op::deleteBetween(anchor(" x"), anchor("y "), false)), EdgeSpace::leading);
    // Inserted and replacement texts are not searched for, so their blanks do not count, and a
    // regular expression is not examined either; the anchor of an insert position is.
    EXPECT_EQ(EdgeSpace::ofOperation(Op::insert(" x ", InsertPosition::end())), std::nullopt);
    EXPECT_EQ(EdgeSpace::ofOperation(Op::insert("x", InsertPosition::before(anchor(" x ")))), EdgeSpace::both);
    EXPECT_EQ(EdgeSpace::ofOperation(Op::replace(anchor("a"), " b ")), std::nullopt);
    EXPECT_EQ(EdgeSpace::ofOperation(Op::replaceRegex(" a", "", Occurrence::all, true)), std::nullopt);
    EXPECT_EQ(EdgeSpace::anchors(Op::deleteBetween(anchor("x"), anchor("y"), true)),
              (std::vector<Anchor>{anchor("x"), anchor("y")}));
    EXPECT_EQ(EdgeSpace::anchors(Op::insert("x", InsertPosition::afterBlock(BlockRef::index(0)))).size(), 0u);
}

TEST(RuleCondition, testsTheSubjectsOwnFactsAndTheCurrentBase) {
    const auto subject = [](const char* name, std::optional<std::string> model = std::nullopt,
                            std::optional<std::string> tag = std::nullopt) {
        return RenameSubject(FileName::parse(name), "/photos", std::nullopt, std::move(model), std::move(tag), {});
    };
    using C = RuleCondition;
    struct Case {
        C condition;
        RenameSubject subject;
        FileName current;
        bool holds;
    };
    // Fills the current name where the condition looks only at the subject.
    const FileName anyName{"x", "y"};
    // Extensions are compared without case or leading dot, so . and the empty text both mean no
    // extension, and IMG_1.CR2.xmp has CR2.xmp as its whole extension. An empty list matches
    // nothing. An absent model does not equal an empty one. bodyTag looks at the tag and not the
    // model, and nameContains searches the current base alone, so neither the extension nor the
    // subject's own name can satisfy it.
    const std::vector<Case> cases = {
        {C::fileExtension({".JPG", "jpeg"}), subject("IMG_1.jpg"), anyName, true},
        {C::fileExtension({".JPG", "jpeg"}), subject("IMG_1.JPG"), anyName, true},
        {C::fileExtension({".JPG", "jpeg"}), subject("IMG_1.Jpeg"), anyName, true},
        {C::fileExtension({".JPG", "jpeg"}), subject("IMG_1.jpe"), anyName, false},
        {C::fileExtension({"."}), subject("IMG_1"), anyName, true},
        {C::fileExtension({""}), subject("IMG_1"), anyName, true},
        {C::fileExtension({"xmp"}), subject("IMG_1.CR2.xmp"), anyName, false},  // the whole extension
        {C::fileExtension({}), subject("IMG_1.jpg"), anyName, false},
        // The subject's own extension, not the one earlier rules set.
        {C::fileExtension({"tif"}), subject("IMG_1.jpg"), FileName{"IMG_1", "tif"}, false},
        {C::kind({FileKind::raw}), subject("IMG_1.CR2"), anyName, true},
        {C::kind({FileKind::raw}), subject("IMG_1.CR2.xmp"), anyName, false},
        {C::kind({FileKind::image, FileKind::sidecar}), subject("IMG_1.CR2.xmp"), anyName, true},
        {C::cameraModel("model x9"), subject("a.jpg", "Model X9"), anyName, true},
        {C::cameraModel("model x9"), subject("a.jpg", "Model X9 "), anyName, false},  // nothing trimmed
        {C::cameraModel("r\u00C9flex"), subject("a.jpg", "Re\u0301flex"), anyName, true},
        {C::cameraModel(""), subject("a.jpg"), anyName, false},
        {C::bodyTag("qz1"), subject("a.jpg", std::nullopt, "QZ1"), anyName, true},
        {C::bodyTag("QZ1"), subject("a.jpg", "QZ1"), anyName, false},
        {C::nameContains(anchor("img", false)), subject("a.jpg"), FileName{"IMG_0001", "jpg"}, true},
        {C::nameContains(anchor("img", true)), subject("a.jpg"), FileName{"IMG_0001", "jpg"}, false},
        {C::nameContains(anchor("", false)), subject("a.jpg"), FileName{"IMG_0001", "jpg"}, false},
        {C::nameContains(anchor("jpg", false)), subject("a.jpg"), FileName{"IMG_0001", "jpg"}, false},  // base only
        {C::nameContains(anchor("IMG", true, Occurrence::last)), subject("IMG.jpg"), FileName{"DSC", "jpg"}, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(c.condition.matches(c.subject, c.current), c.holds) << i;
    }
}

TEST(RuleCondition, storesAsAOneKeyObjectAndRefusesOthers) {
    using C = RuleCondition;
    // Sorted keys make the text predictable, so it can be compared literally.
    const auto write = [](const C& c) { return writeJson(nlohmann::json(c), JsonLayout::compactSorted()); };
    const std::vector<std::pair<C, std::string>> stored = {
        {C::fileExtension({"jpg", "jpeg"}), R"({"fileExtension":{"_0":["jpg","jpeg"]}})"},
        {C::kind({FileKind::raw}), R"({"kind":{"_0":["raw"]}})"},
        {C::nameContains(anchor("pano", false)),
         R"({"nameContains":{"_0":{"caseSensitive":false,"occurrence":"first","text":"pano"}}})"},
        {C::cameraModel("Model X9"), R"({"cameraModel":{"_0":"Model X9"}})"},
        {C::bodyTag("QZ1"), R"({"bodyTag":{"_0":"QZ1"}})"},
    };
    for (const auto& [condition, text] : stored) {
        EXPECT_EQ(write(condition), text);
        EXPECT_EQ(nlohmann::json::parse(text).get<C>(), condition);
    }
    const auto kinds = C::kind({FileKind::raw, FileKind::image, FileKind::sidecar});
    EXPECT_EQ(nlohmann::json::parse(write(kinds)).get<C>(), kinds);
    // An unknown key beside a known one is ignored, whereas alone it counts as none and is refused
    // below.
    EXPECT_EQ(nlohmann::json::parse(R"({"kind":{"_0":["raw"]},"note":1})").get<C>(), C::kind({FileKind::raw}));
    EXPECT_EQ(nlohmann::json::parse(R"({"kind":{"_0":["raw","raw"]}})").get<C>(), C::kind({FileKind::raw}));

    // Two known keys, none, and only an unknown one: each must give the same message.
    for (const char* text : {R"({"kind":{"_0":["raw"]},"bodyTag":{"_0":"QZ1"}})", R"({})", R"({"note":1})"}) {
        try {
            nlohmann::json::parse(text).get<C>();
            ADD_FAILURE() << text;
        } catch (const nlohmann::json::type_error& e) {
            EXPECT_EQ(JsonRead::description(e), "Invalid number of keys found, expected one.") << text;
        }
    }
    // Kind names are case-sensitive, the value must have its _0 and the right type, and an anchor
    // must state its occurrence; no default is filled in.
    for (const char* text :
         {R"({"kind":{"_0":["Raw"]}})", R"({"kind":{}})", R"({"kind":{"_0":"raw"}})", R"({"cameraModel":{"_0":5}})",
          R"({"bodyTag":null})", R"({"nameContains":{"_0":{"text":"a","caseSensitive":false}}})"})
        EXPECT_THROW(nlohmann::json::parse(text).get<C>(), nlohmann::json::exception) << text;

    // Kinds compare as sets, extensions in order; texts by canonical equivalence.
    EXPECT_EQ(C::kind({FileKind::raw, FileKind::image}), C::kind({FileKind::image, FileKind::raw}));
    EXPECT_NE(C::fileExtension({"jpg", "jpeg"}), C::fileExtension({"jpeg", "jpg"}));
    EXPECT_EQ(C::bodyTag("\u00C9"), C::bodyTag("E\u0301"));
    // Equal conditions must hash alike, so the hash may not depend on how É is composed.
    EXPECT_EQ(std::hash<C>{}(C::bodyTag("\u00C9")), std::hash<C>{}(C::bodyTag("E\u0301")));
    EXPECT_NE(C::bodyTag("X"), C::cameraModel("X"));
}

}  // namespace
}  // namespace varnelt
