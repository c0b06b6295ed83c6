/*
 * Checks how text is split into tokens classed as noun, number or other. The Apertium stream
 * functions are tested first: escaping text on the way in and reading units on the way out. Next
 * come the choice of language by function words and the simple tagger that goes by word shape. The
 * last tests run the real pipeline, where tagStrictly throws on failure and tag falls back to word
 * shapes. They need the Apertium data to be installed.
 */
#include "platform/lexical_tagger.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace varnelt;

namespace {

using C = LexicalClass;

// Keeps only the text and class of the tokens, in order, so that the expected lists below stay
// short.
std::vector<std::pair<std::string, C>> flat(const std::vector<LexicalToken>& tokens) {
    std::vector<std::pair<std::string, C>> out;
    for (const auto& t : tokens) out.emplace_back(t.text, t.lexicalClass);
    return out;
}

}  // namespace

TEST(ApertiumStream, readsUnitsWithTheirFirstAnalysisAndRefusesBrokenOnes) {
    // A unit runs from ^ to $ and holds the surface text, a slash and its analyses. Text between
    // units is skipped, including the escaped \^ and the bracketed blank with its escaped \].
    const auto units = apertium::readStream(
        "^La/Il<det><def><f><sg>$ ^all'/a<pr>+il<det>$ \\^ [\\] blank] ^3,5/3,5<num>$"
        "^Duomo/*Duomo$ ^a\\/b/a\\/b<n><m>/x<vblex>$ ^,/,<cm>$");
    ASSERT_EQ(units.size(), 6u);
    EXPECT_EQ(units[0], (apertium::Unit{"La", {"det", "def", "f", "sg"}, false}));
    // Only the part before the + counts, so the joined article adds no tag.
    EXPECT_EQ(units[1], (apertium::Unit{"all'", {"pr"}, false}));
    EXPECT_EQ(units[2], (apertium::Unit{"3,5", {"num"}, false}));
    // An asterisk marks a word the dictionary does not know: no tags, and the flag is set.
    EXPECT_EQ(units[3], (apertium::Unit{"Duomo", {}, true}));
    // The escaped slash belongs to the surface text, and the second analysis, x<vblex>, is
    // dropped.
    EXPECT_EQ(units[4], (apertium::Unit{"a/b", {"n", "m"}, false}));
    EXPECT_EQ(units[5].tags, std::vector<std::string>{"cm"});
    EXPECT_TRUE(apertium::readStream("").empty());
    // In order: a unit never closed, a lone backslash at the end, a ^ inside a unit, a unit
    // without analysis, a tag left open, and an end in the middle of an escape.
    for (const char* bad : {"^open/x<n>", "^a/b<n>$ \\", "^a^b/c$", "^nothing$", "^a/b<n$", "^a/b\\"})
        EXPECT_THROW(apertium::readStream(bad), LexicalTaggerError) << bad;
}

TEST(ApertiumStream, escapesReservedCharactersSoTheyComeBackAsText) {
    const std::string text = "a^b$c[d]e\\f/g<h>i@j{k}l*m#n+o~p";
    const std::string escaped = apertium::escape(text);
    // The escaped text is placed in a unit as its surface and read back, so escape and readStream
    // are held to the same set of reserved characters.
    EXPECT_EQ(apertium::readStream("^" + escaped + "/x<n>$").at(0).surface, text);
    // A NUL is replaced by a space, not escaped.
    EXPECT_EQ(apertium::escape(std::string("a\0b", 3)), "a b");
}

TEST(LexicalTagger, tellsItalianFromEnglishByFunctionWords) {
    struct Case {
        const char* text;
        TextLanguage language;
    };
    // Italian wins a tie, also when no function word occurs at all. "Sposa in chiesa" has only
    // "in", which counts for both, so it stays Italian; in "A bride in the church" the word "the"
    // tips it to English.
    for (const auto& c : std::vector<Case>{{"La sposa e lo sposo all'altare", TextLanguage::italian},
                                           {"The bride at the church", TextLanguage::english},
                                           {"A bride in the church", TextLanguage::english},
                                           {"Sposa in chiesa", TextLanguage::italian},
                                           {"Bride", TextLanguage::italian},
                                           {"", TextLanguage::italian}})
        EXPECT_EQ(lexical::detectLanguage(c.text), c.language) << c.text;
    EXPECT_EQ(
        lexical::functionWords(TextLanguage::italian).size() + lexical::functionWords(TextLanguage::english).size(),
        54u + 2u);  // "a" and "in" count for both
    // The apostrophe, comma, space and dash separate words, and the cut-off byte at the end
    // belongs to none.
    EXPECT_EQ(lexical::words("l'uomo, 3 CITTÀ—x\xC3"), (std::vector<std::string_view>{"l", "uomo", "3", "CITTÀ", "x"}));
}

TEST(LexicalTagger, wordShapesCallEveryLongLowerCaseWordANoun) {
    // The guess is rough on purpose of being simple: the adjective "vero" and the article "dell"
    // come out as nouns, while the capitalised "Milano" does not. A superscript digit at the start
    // is enough to make a number.
    EXPECT_EQ(flat(WordShapeTagger().tag("La sposa, 3 fiori dell'altare a Milano; vero ²x")),
              (std::vector<std::pair<std::string, C>>{{"La", C::other},
                                                      {"sposa", C::noun},
                                                      {"3", C::number},
                                                      {"fiori", C::noun},
                                                      {"dell", C::noun},
                                                      {"altare", C::noun},
                                                      {"a", C::other},
                                                      {"Milano", C::other},
                                                      {"vero", C::noun},
                                                      {"²x", C::number}}));
}

TEST(ApertiumTagger, tagsNumbersAndNounsInBothLanguages) {
    // Without the data this fails, it does not skip, so a machine that lacks it is noticed.
    ASSERT_TRUE(ApertiumTagger::isInstalled()) << "scripts/setup installs apertium, cg3 and the language data";
    // One tagger serves both sentences although their languages differ, so the language cannot be
    // fixed when it is built.
    ApertiumTagger tagger;
    // tagStrictly is used so that a broken pipeline throws here and cannot hide behind the word
    // shapes. Unlike those, it keeps the apostrophe in "all'". The final full stop gives no token.
    EXPECT_EQ(flat(tagger.tagStrictly("La sposa e lo sposo all'altare con 3 fiori nel Duomo.")),
              (std::vector<std::pair<std::string, C>>{{"La", C::other},
                                                      {"sposa", C::noun},
                                                      {"e", C::other},
                                                      {"lo", C::other},
                                                      {"sposo", C::noun},
                                                      {"all'", C::other},
                                                      {"altare", C::noun},
                                                      {"con", C::other},
                                                      {"3", C::number},
                                                      {"fiori", C::noun},
                                                      {"nel", C::other},
                                                      {"Duomo", C::other}}));
    // The spelled-out "two" is a number, and the invented last word is taken as a noun.
    EXPECT_EQ(flat(tagger.tagStrictly("The bride at the church with two dogs, xyzzyq")),
              (std::vector<std::pair<std::string, C>>{{"The", C::other},
                                                      {"bride", C::noun},
                                                      {"at", C::other},
                                                      {"the", C::other},
                                                      {"church", C::noun},
                                                      {"with", C::other},
                                                      {"two", C::number},
                                                      {"dogs", C::noun},
                                                      {"xyzzyq", C::noun}}));
    // Reserved characters of the stream and malformed bytes are only text.
    const auto odd = tagger.tagStrictly("^a$ [b] <c> x\\/y \xC3 @{}");
    // Each token must hold at least one character that is neither a reserved mark nor a space. How
    // the odd text is split is left open.
    for (const auto& t : odd) EXPECT_NE(t.text.find_first_not_of("^$[]<>@{}\\/ "), std::string::npos) << t.text;
    EXPECT_TRUE(tagger.tagStrictly("").empty());
}

TEST(ApertiumTagger, fallsBackToWordShapesWhenThePipelineFailsAndStartsAgain) {
    // A time limit of zero makes every run of the pipeline come too late.
    ApertiumTagger late("/usr/share/apertium", std::chrono::milliseconds(0));
    EXPECT_THROW(late.tagStrictly("la sposa"), LexicalTaggerError);
    EXPECT_EQ(late.tag("la sposa"), WordShapeTagger().tag("la sposa"));

    const auto root = std::filesystem::path(testing::TempDir()) / "no-apertium-data";
    EXPECT_FALSE(ApertiumTagger::isInstalled(root));
    // Building a tagger on a missing folder does not throw; the error appears only when text is
    // tagged.
    ApertiumTagger missing(root);
    EXPECT_THROW(missing.tagStrictly("la sposa"), LexicalTaggerError);
    EXPECT_EQ(missing.tag("the bride"), WordShapeTagger().tag("the bride"));

    // A new tagger with the defaults works after the two failures, and a second call on it still
    // gives a correct answer.
    ApertiumTagger tagger;
    ASSERT_EQ(tagger.tagStrictly("due fiori").size(), 2u);
    EXPECT_EQ(tagger.tagStrictly("tre fiori").at(0).lexicalClass, C::number);
}
