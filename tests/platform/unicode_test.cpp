/*
 * Checks the text helpers: character classes, trimming, case folding, normalisation, UTF-8 and
 * UTF-16 conversion, grapheme clusters and the order of file names. Most tests walk a table of
 * inputs and expected answers. Where a helper has a shortcut for common text, the test gets the
 * same answer by a second route through ICU and compares the two. Malformed bytes turn up
 * throughout, because each helper has its own rule for them: validity checks say no, trimming
 * keeps them, conversion from UTF-8 puts U+FFFD and conversion from UTF-16 gives nothing.
 */
#include "platform/unicode.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace varnelt;

TEST(Unicode, tellsTheTwoTrimSetsApart) {
    struct Case {
        char32_t c;
        bool white;
        bool whiteOrNewline;
    };
    // Both sets hold the tab and the space separators such as U+00A0 and U+3000; line breaks, from
    // LF to U+2029, belong only to the wider one. 0x110000 is one past the last code point and
    // must get a plain no.
    const std::vector<Case> cases = {
        {U' ', true, true},     {U'\t', true, true},  {0x00A0, true, true},     {0x2003, true, true},
        {0x3000, true, true},   {0x202F, true, true}, {U'\n', false, true},     {U'\r', false, true},
        {0x0B, false, true},    {0x0C, false, true},  {0x0085, false, true},    {0x2028, false, true},
        {0x2029, false, true},  {U'a', false, false}, {0x200B, false, false},  // zero width space is Cf
        {0xFEFF, false, false}, {0x1F, false, false}, {0x110000, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(unicode::isWhiteSpace(c.c), c.white) << std::hex << static_cast<unsigned>(c.c);
        EXPECT_EQ(unicode::isWhiteSpaceOrNewline(c.c), c.whiteOrNewline) << std::hex << static_cast<unsigned>(c.c);
    }
}

TEST(Unicode, tellsLettersAndNumbersByGeneralCategory) {
    struct Case {
        char32_t c;
        bool letter;
        bool number;
    };
    // Numbers are more than decimal digits: letter numbers (Nl) and other numbers (No) count too.
    // The combining accent U+0301 is a mark, so the second half of a decomposed "é" is not a
    // letter.
    const std::vector<Case> cases = {
        {U'a', true, false},   {U'\u00C0', true, false}, {0x05D0, true, false},  // Hebrew alef (Lo)
        {0x02B0, true, false},                                                   // modifier letter (Lm)
        {U'7', false, true},   {0x0663, false, true},    {0x2167, false, true},  // Arabic-Indic 3, Roman numeral
        {0x00B2, false, true},                                                   // superscript two (No)
        {U'_', false, false},  {U'\'', false, false},    {0x2019, false, false},
        {U' ', false, false},  {0x0301, false, false},   {0x110000, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(unicode::isLetter(c.c), c.letter) << std::hex << static_cast<unsigned>(c.c);
        EXPECT_EQ(unicode::isNumber(c.c), c.number) << std::hex << static_cast<unsigned>(c.c);
    }
    // Case by the Lowercase and Uppercase properties: a letter without case is neither.
    EXPECT_TRUE(unicode::isLowercase(U'a') && unicode::isLowercase(0x00DF) && unicode::isLowercase(0x02B0));
    // The property reaches beyond letters: U+2167, the Roman numeral eight, is a number by
    // category and still uppercase. In the same way U+02B0 above is a modifier letter and
    // lowercase.
    EXPECT_TRUE(unicode::isUppercase(U'A') && unicode::isUppercase(0x00C0) && unicode::isUppercase(0x2167));
    for (char32_t c : {char32_t(0x05D0), U'7', U' ', char32_t(0x110000)})
        EXPECT_FALSE(unicode::isLowercase(c) || unicode::isUppercase(c)) << std::hex << static_cast<unsigned>(c);
    // Format characters (Cf): invisible marks, neither controls nor spaces.
    for (char32_t c : {char32_t(0x200B), char32_t(0x200E), char32_t(0xFEFF), char32_t(0x00AD)})
        EXPECT_TRUE(unicode::isFormat(c) && !unicode::isControl(c)) << std::hex << static_cast<unsigned>(c);
    for (char32_t c : {U' ', U'a', U'\t', char32_t(0x2028), char32_t(0x110000)})
        EXPECT_FALSE(unicode::isFormat(c)) << std::hex << static_cast<unsigned>(c);
    std::size_t at = 0;
    // The second 0xC3 announces a two-byte character but is followed by "x". Decoding gives U+FFFD
    // and moves on by one byte only, to offset 3, so that the "x" is not lost.
    const std::string_view mixed = "\xC3\xA0\xC3x";
    EXPECT_EQ(unicode::decodeOne(mixed, at), U'\u00E0');
    EXPECT_EQ(unicode::decodeOne(mixed, at), char32_t(0xFFFD));
    EXPECT_EQ(at, 3u);
}

TEST(Unicode, trimsEachSetFromBothEnds) {
    EXPECT_EQ(unicode::trimWhiteSpace(" \t\u00A0\u2003ab c\u3000 "), "ab c");
    EXPECT_EQ(unicode::trimWhiteSpace("\n ab \n"), "\n ab \n");
    // The line separator is not in the narrow set, so it counts as content and only the spaces
    // around it go.
    EXPECT_EQ(unicode::trimWhiteSpace(" \u2028 "), "\u2028");
    EXPECT_EQ(unicode::trimWhiteSpaceAndNewlines("\r\n\u0085\u2028 ab \u2029\v\f"), "ab");
    EXPECT_EQ(unicode::trimWhiteSpaceAndNewlines(" \n\u00A0 "), "");
    EXPECT_EQ(unicode::trimWhiteSpace(""), "");
    // Malformed bytes are content and stop the trim.
    EXPECT_EQ(unicode::trimWhiteSpace(" \xC3 "), "\xC3");
    // These two bytes begin both U+2003 and U+2028. Without the third byte they are neither, and
    // must not be trimmed as if they were.
    EXPECT_EQ(unicode::trimWhiteSpace(" \xE2\x80 "), "\xE2\x80");
}

TEST(Unicode, foldsCaseAndDiacriticsWithoutALocale) {
    struct Case {
        std::string a, b;
    };
    // By default both case and accents are dropped. "ß" folds to "ss" and so meets "STRASSE"; "İ"
    // folds to i and U+0307, and the dot then goes as a mark.
    const std::vector<Case> alike = {
        {"DATA", "data"},   {"Data", "data"},       {"città", "CITTA"},    {"NomeFile", "nomefile"},
        {"Ärger", "arger"}, {"cafe\u0301", "CAFÉ"}, {"STRASSE", "straße"}, {"İstanbul", "istanbul"},
    };
    for (const auto& c : alike) EXPECT_EQ(unicode::fold(c.a), unicode::fold(c.b)) << c.a << " / " << c.b;
    EXPECT_EQ(unicode::fold("  Anno "), "  anno ");  // nothing trimmed
    // The two flags turn on ignoring case and ignoring accents, in that order, and each works
    // without the other.
    EXPECT_EQ(unicode::fold("Città", true, false), "città");
    EXPECT_EQ(unicode::fold("Città", false, true), "Citta");
    EXPECT_NE(unicode::fold("anno"), unicode::fold("ano"));
    // Case alone: folded, then composed again.
    struct Folded {
        std::string text, folded, composed;  // case folded; only composed
    };
    // Folding looks at no context, so a sigma at the end of a word becomes σ and not the final ς
    // that lowercasing would give. "İ" stays in two parts because no single character stands for i
    // with U+0307.
    const std::vector<Folded> caseOnly = {
        {"Cafe\u0301 ÉTÉ", "caf\u00E9 été", "Caf\u00E9 ÉTÉ"},
        {"Straße ΣΑΣ", "strasse σασ", "Straße ΣΑΣ"},
        {"İ", "i\u0307", "İ"},
        {"\u01F0", "\u01F0", "\u01F0"},   // folds to j + U+030C, which composes back
        {"É\xFF", "é\uFFFD", "É\uFFFD"},  // malformed
    };
    for (const auto& c : caseOnly) {
        EXPECT_EQ(unicode::fold(c.text, true, false), c.folded) << c.text;
        // With both flags off the text is still composed, and a malformed byte still becomes
        // U+FFFD, so the result may differ from the input.
        EXPECT_EQ(unicode::fold(c.text, false, false), c.composed) << c.text;
    }
}

TEST(Unicode, normalisesAndChangesCaseWithoutALocale) {
    EXPECT_EQ(unicode::nfc("e\u0301"), "é");
    EXPECT_EQ(unicode::nfd("é"), "e\u0301");
    // Uppercasing can lengthen the text: the one letter "ß" becomes two.
    EXPECT_EQ(unicode::uppercased("straße i"), "STRASSE I");  // no Turkish dotted I
    EXPECT_EQ(unicode::lowercased("ÀI"), "ài");
}

TEST(Unicode, foldsAndChangesCaseOfASCIIAndLatin1AsICUDoes) {
    // Plain ASCII and Latin-1 take shortcuts; a leading "€" (no case, no decomposition) sends
    // the same text through ICU, which must agree byte for byte.
    std::string ascii;
    // The run starts with the zero byte, so the helpers must go by the length of the string and
    // not stop at a terminator.
    for (int c = 0; c < 0x80; ++c) ascii.push_back(static_cast<char>(c));
    std::u32string latin1;
    // Each character stands next to ASCII letters on both sides, so the shortcut keeps passing
    // from one kind to the other.
    for (char32_t c = 0x80; c <= 0xFF; ++c)
        if (c != 0xB5) latin1 += {c, U'a', c, U'Z'};  // the micro sign folds to Greek: not a shortcut
    const std::string euro = "\u20AC";
    for (const std::string& text :
         {ascii, std::string("Mario ROSSI {Anno} 12#2"), unicode::toUTF8(latin1), std::string("ÉTÉ À ZÜRICH, Große")}) {
        for (const bool caseInsensitive : {true, false})
            for (const bool diacriticInsensitive : {true, false})
                EXPECT_EQ(euro + unicode::fold(text, caseInsensitive, diacriticInsensitive),
                          unicode::fold(euro + text, caseInsensitive, diacriticInsensitive))
                    << caseInsensitive << diacriticInsensitive;
        EXPECT_EQ(euro + unicode::uppercased(text), unicode::uppercased(euro + text));
        EXPECT_EQ(euro + unicode::lowercased(text), unicode::lowercased(euro + text));
        // The texts hold white space of both kinds, the ASCII tab, line breaks and space and the
        // Latin-1 U+0085 and U+00A0, so there is something to remove on the short way too.
        EXPECT_EQ(euro + unicode::removingWhiteSpaceAndNewlines(text),
                  unicode::removingWhiteSpaceAndNewlines(euro + text));
    }
}

TEST(Unicode, decodesAndEncodesUTF8) {
    EXPECT_TRUE(unicode::isValidUTF8("aé€\U0001F600"));
    // Wherever a sequence stands among runs of ASCII, which the check passes eight bytes at a time.
    for (std::size_t k = 0; k < 18; ++k) {
        // The two runs add up to 17 letters whatever k is, so the sequence in between starts at
        // every offset of an eight-byte step at least twice.
        const std::string before(k, 'a'), after(17 - k, 'b');
        EXPECT_TRUE(unicode::isValidUTF8(before + "é" + after + "€")) << k;
        // In turn: a lone continuation byte, an overlong form, an encoded surrogate, a value above
        // U+10FFFF, a sequence cut short, and a byte that UTF-8 never uses.
        for (const char* bad : {"\x80", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "\xFF"}) {
            EXPECT_FALSE(unicode::isValidUTF8(bad)) << bad;
            EXPECT_FALSE(unicode::isValidUTF8(before + bad + after)) << k << bad;
            // At the very end the cut-short sequence runs into the end of the string, not into a
            // letter, so the check must not read on.
            EXPECT_FALSE(unicode::isValidUTF8(before + after + bad)) << k << bad;
        }
    }
    // The two bytes of the broken sequence give one U+FFFD together, and the "z" after them
    // survives.
    EXPECT_EQ(unicode::toUTF32("a\xE2\x82z\xFF"), std::u32string(U"a\uFFFDz\uFFFD"));
    EXPECT_EQ(unicode::toUTF8(U"aé\U0001F600"), "aé\U0001F600");
    EXPECT_EQ(unicode::codePointCount("aé\U0001F600"), 3u);
    std::string out;
    // A surrogate is not a character and has no UTF-8 form. Writing U+FFFD in its place keeps the
    // output valid.
    unicode::appendUTF8(out, 0xD800);
    EXPECT_EQ(out, "\uFFFD");
}

TEST(Unicode, decodesUTF16InEitherByteOrder) {
    using namespace std::string_literals;
    // "aé😀": a, U+00E9 and a surrogate pair.
    EXPECT_EQ(unicode::fromUTF16("a\0\xE9\0\x3D\xD8\x00\xDE"s, false), "aé\U0001F600");
    // True means high byte first. The pair 0xD83D, 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 =
    // 0x1F600. The texts need the s suffix because they contain zero bytes, at which a plain
    // literal would end.
    EXPECT_EQ(unicode::fromUTF16("\0a\0\xE9\xD8\x3D\xDE\x00"s, true), "aé\U0001F600");
    EXPECT_EQ(unicode::fromUTF16("", true), "");
    const struct {
        std::string bytes;
        const char* why;
    } bad[] = {
        {"\0a\0"s, "odd length"},
        {"\xD8\x3D\0a"s, "high surrogate without its low half"},
        {"\xD8\x3D"s, "high surrogate at the end"},
        {"\xDE\x00\0a"s, "low surrogate alone"},
    };
    // Nothing is replaced here: a single bad unit makes the whole text fail, and the caller can
    // tell that from an empty text, which gives an empty string.
    for (const auto& [bytes, why] : bad) EXPECT_EQ(unicode::fromUTF16(bytes, true), std::nullopt) << why;
}

TEST(Unicode, countsGraphemeClusters) {
    struct Case {
        std::string text;
        std::size_t clusters;
    };
    // A cluster is what a reader sees as one character. Regional indicators pair off from the
    // left, so four of them make two flags, and CR LF is one cluster only in that order.
    const std::vector<Case> cases = {
        {"", 0},
        {"abc", 3},
        {"e\u0301", 1},  // combining accent
        {"\r\n", 1},
        {"\n\r", 2},
        {"\U0001F1EE\U0001F1F9\U0001F1EB\U0001F1F7", 2},    // two flags
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467", 1},  // family joined by ZWJ
        {"\U0001F44D\U0001F3FD", 1},                        // skin tone modifier
        {"a\u0308\u0323b", 2},                              // stacked marks
        {"\u1100\u1161\u11A8", 1},                          // Hangul jamo syllable
        {"a\uE000\uF8FF\t\uE001", 5},                       // private use, one cluster each
        {"\uE000\u0301", 1},                                // a mark still joins private use
        {"\uF900\uE000", 2},                                // just past private use
    };
    for (const auto& c : cases) EXPECT_EQ(unicode::graphemeCount(c.text), c.clusters) << c.text;
    // Boundaries are byte offsets and include both ends: "a" ends at 1, "e" with its two-byte
    // accent at 4, CR LF at 6. There is one more of them than there are clusters, so an empty text
    // has the single boundary 0.
    EXPECT_EQ(unicode::graphemeBoundaries("ae\u0301\r\n"), (std::vector<std::size_t>{0, 1, 4, 6}));
    EXPECT_EQ(unicode::graphemeBoundaries(""), (std::vector<std::size_t>{0}));
    // A private use character takes three bytes and is a cluster of its own, hence the steps from
    // 1 to 4 and from 5 to 8.
    EXPECT_EQ(unicode::graphemeBoundaries("a\uE000b\uF8FF"), (std::vector<std::size_t>{0, 1, 4, 5, 8}));
    EXPECT_EQ(unicode::graphemeBoundaries("\uE000\r\n"), (std::vector<std::size_t>{0, 3, 5}));
    EXPECT_EQ(unicode::graphemeBoundaries("\uE000\xEE\x80").back(), 5u);  // cut short: left to ICU
}

TEST(Unicode, findsLatinClustersAsTheBreakIteratorDoes) {
    // Accented names take a shortcut past ICU; prefixFittingBytes always asks ICU, so a byte
    // offset is a boundary exactly when the prefix fitting it ends there. Every string of three
    // characters drawn from the edges of the shortcut's ranges and just past them.
    const std::u32string chars = {U'\t', U'\r', U'\n', U' ',  U'A',  U'~',  0x7F,  0x85,  0xA0,   0xAD,   0xC9,
                                  0xFF,  0x24F, 0x2FF, 0x300, 0x34F, 0x36F, 0x370, 0x483, 0x200D, 0xE000, 0xF8FF};
    // 22 characters in three places make 10648 strings. The assertions end the test at the first
    // mismatch, which keeps the output readable.
    for (const char32_t a : chars)
        for (const char32_t b : chars)
            for (const char32_t c : chars) {
                const std::string text = unicode::toUTF8(std::u32string{a, b, c});
                // For "A", U+0300, "A" the text has 4 bytes. A limit of 1 or 2 fits nothing, since
                // the first cluster needs 3, so the list becomes 0, 3, 4.
                std::vector<std::size_t> icu{0};
                for (std::size_t n = 1; n <= text.size(); ++n)
                    if (unicode::prefixFittingBytes(text, n).size() == n) icu.push_back(n);
                ASSERT_EQ(unicode::graphemeBoundaries(text), icu)
                    << std::hex << static_cast<unsigned>(a) << ' ' << static_cast<unsigned>(b) << ' '
                    << static_cast<unsigned>(c);
                ASSERT_EQ(unicode::graphemeCount(text), icu.size() - 1);
            }
}

TEST(Unicode, cutsAPrefixOnlyAtAClusterBoundary) {
    const std::string flags = "\U0001F1EE\U0001F1F9\U0001F1EB\U0001F1F7";  // 8 bytes each
    // 2 + 16 + 3 = 21 bytes, with clusters ending at 1, 2, 10, 18 and 21.
    const std::string text = "ab" + flags + "e\u0301";
    struct Case {
        std::size_t maxBytes;
        std::size_t expected;
    };
    // A limit between two ends falls back to the lower one: 9 bytes would cut into the first flag
    // and give 2, and 20 would split off part of the accent and give 18. A limit above the length
    // returns the whole text.
    const std::vector<Case> cases = {{0, 0},   {1, 1},   {2, 2},   {9, 2},   {10, 10}, {17, 10},
                                     {18, 18}, {19, 18}, {20, 18}, {21, 21}, {100, 21}};
    for (const auto& c : cases)
        EXPECT_EQ(unicode::prefixFittingBytes(text, c.maxBytes).size(), c.expected) << c.maxBytes;
    // Every cut lands on a boundary, so the prefix never ends in half a character.
    for (std::size_t n = 0; n <= text.size(); ++n)
        EXPECT_TRUE(unicode::isValidUTF8(unicode::prefixFittingBytes(text, n))) << n;
}

TEST(Unicode, findsBoundariesInMalformedText) {
    // The literal is in two parts because the "b" would otherwise be read as one more hex digit of
    // the escape before it.
    const std::string text =
        "a\xFF\xE2\x82"
        "b";
    const auto b = unicode::graphemeBoundaries(text);
    EXPECT_EQ(b.front(), 0u);
    EXPECT_EQ(b.back(), text.size());
    // How the bad bytes are grouped is left open. What callers may rely on is that the offsets
    // start at 0, end at the length and never go back, so that slicing between them stays within
    // the text.
    EXPECT_TRUE(std::is_sorted(b.begin(), b.end()));
}

TEST(Unicode, checksNormalizationFormCQuicklyAndComparesCanonically) {
    struct Case {
        std::string text;
        bool isNFC;
    };
    // U+01C5 passes although it looks like two letters: its decomposition is a compatibility one,
    // which this form does not apply.
    const std::vector<Case> cases = {
        {"", true},
        {"IMG_0001.CR2", true},
        {"caf\u00E9", true},
        {"cafe\u0301", false},
        {"\uD55C", true},         // a Hangul syllable
        {"\u1100\u1161", false},  // the same as two jamo
        {"\u212B", false},        // the angstrom sign decomposes to Å
        {"Été Kraków \u01C5\u02FF", true},
        {"\u0340", false},  // a grave tone mark that is never in NFC
        {"a\xFF", false},   // malformed: nfc() gives U+FFFD
        {"IMG\uE000_\uF8FF", true},
        {"\uE000e\u0301", false},
        {"\uE000\xEE\x80", false},  // private use cut short
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(unicode::isNFC(c.text), c.isNFC);
        // Holds for the malformed cases too, because normalising has already put U+FFFD in place
        // of the bad bytes.
        EXPECT_TRUE(unicode::isNFC(unicode::nfc(c.text)));
        // A yes must mean that normalising would change nothing, so a caller may skip it.
        if (c.isNFC) { EXPECT_EQ(unicode::nfc(c.text), c.text); }
    }
    EXPECT_TRUE(unicode::canonicallyEqual("caf\u00E9", "cafe\u0301"));
    // Both characters decompose to "A" with U+030A, so they are equal although neither text
    // contains the other's bytes. Case and accents still count, as the two checks below show.
    EXPECT_TRUE(unicode::canonicallyEqual("\u212B", "\u00C5"));
    EXPECT_FALSE(unicode::canonicallyEqual("cafe", "caf\u00E9"));
    EXPECT_FALSE(unicode::canonicallyEqual("Cafe", "cafe"));
}

// The quick scan for ASCII and Latin text answers as ICU does on what it lets through, and
// leaves marks, other scripts and malformed bytes to the full check.
// Latin-1 without ß is folded in place; with ß (which grows to "ss") it takes the long way.
// Both agree with ICU, reached through a leading "€".
TEST(Unicode, foldsLatin1InPlaceAsICUDoes) {
    std::u32string latin1;
    // What is left folds to a code point of the same block, as U+00C0 does to U+00E0, so each
    // character keeps its two bytes.
    for (char32_t c = 0x80; c <= 0xFF; ++c)
        if (c != 0xB5 && c != 0xDF) latin1 += {c, U'a', c, U'Z'};
    const std::string euro = "\u20AC";
    // U+00D7, the multiplication sign, stands among the capitals but has no case. Adding the usual
    // 0x20 would turn it into U+00F7, the division sign.
    for (const std::string& text :
         {unicode::toUTF8(latin1), std::string("\u00C9T\u00C9 \u00C0 Z\u00DCRICH \u00D7\u00DE"),
          std::string("Gen\u00C8VE_\u00DF_\u00C0")}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(euro + unicode::fold(text, true, false), unicode::fold(euro + text, true, false));
    }
}

TEST(Unicode, checksNormalizationFormCQuicklyAsICUDoes) {
    // A mark alone decides nothing: "a" with U+0300 composes to "à" and fails, while U+00FF with
    // U+0308 has no composed form and passes. U+02FF is the last code point before the combining
    // marks.
    for (const std::string text :
         {"IMG_0001.CR2 and then some more", "Gen\u00E8ve_Z\u00FCrich_Krak\u00F3w_0001", "\u00C9t\u00E9 IMG_0001",
          "E\u0301te\u0301 IMG_0001", "longer than eight bytes \u00E9", "\u00E9 then more than eight bytes",
          "a\u02FFb\u0100\u01C5", "a\u0300", "\u00FF\u0308", "\u1E9B\u0323", "\uE000x\u00E9", "\u0391\u0301",
          "\u00C5\u212B"}) {
        SCOPED_TRACE(text);
        // Taking the text fully apart and composing it again gives the composed form without
        // asking the quick check; the text was in that form exactly when it comes back unchanged.
        EXPECT_EQ(unicode::isNFC(text), unicode::nfc(unicode::nfd(text)) == text);
    }
    // Some of these start with a byte that fits Latin text and go wrong only after it. In one the
    // lead byte stands last, right after eight ASCII letters, so the scan must notice that nothing
    // follows.
    for (const std::string malformed : {"\xC2",
                                        "a\xC2"
                                        "A",
                                        "\xC0\xAF", "\xC1\xBF", "abcdefgh\xCB", "\xCC\x80\x80", "\xE0\x80\x80",
                                        "\x80"
                                        "abc",
                                        "\xC3\xA9\xA9"}) {
        SCOPED_TRACE(malformed);
        EXPECT_FALSE(unicode::isNFC(malformed));
    }
}

TEST(Unicode, tellsControlsWhiteSpaceAndEmojiByTheirProperties) {
    struct Case {
        char32_t c;
        bool control, whiteSpace, emoji, emojiPresentation;
    };
    // The classes overlap: a tab is both control and white space, U+007F only a control, U+2028
    // only white space. The Emoji property also covers "#", digits and U+00A9, which appear as
    // plain text by default; the last column picks out those shown as pictures unasked.
    const std::vector<Case> cases = {
        {U'a', false, false, false, false},     {U'\t', true, true, false, false},
        {U'\n', true, true, false, false},      {0x7F, true, false, false, false},
        {0x85, true, true, false, false},       {0x00A0, false, true, false, false},
        {0x2028, false, true, false, false},    {0x3000, false, true, false, false},
        {0x200B, false, false, false, false},   {U'#', false, false, true, false},  // a keycap base
        {U'7', false, false, true, false},      {0x00A9, false, false, true, false},
        {0x231A, false, false, true, true},     {0x1F600, false, false, true, true},
        {0xFE0F, false, false, false, false},   {0x20E3, false, false, false, false},
        {0x110000, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<unsigned>(c.c));
        EXPECT_EQ(unicode::isControl(c.c), c.control);
        EXPECT_EQ(unicode::hasWhiteSpaceProperty(c.c), c.whiteSpace);
        EXPECT_EQ(unicode::isEmoji(c.c), c.emoji);
        EXPECT_EQ(unicode::isEmojiPresentation(c.c), c.emojiPresentation);
    }
}

TEST(Unicode, comparesFileNamesAsAFileBrowserDoes) {
    struct Case {
        const char* a;
        const char* b;
        int collated;  // compareFileNames: -1, 0 (tie kept) or 1
        int sorted;    // orderFileNames: ties broken by code point
    };
    // Digits compare by value, so 2 comes before 10. When the collator sees a tie, the second
    // function goes by code point: "F" (0x46) comes before "f" (0x66), and U+00E9 after the "e"
    // (0x65) of the decomposed spelling.
    const std::vector<Case> cases = {
        {"IMG_2", "IMG_10", -1, -1},
        {"IMG_0001", "IMG_0002", -1, -1},
        {"img_10", "IMG_9", 1, 1},
        {"Foto", "foto", 0, -1},
        {"foto", "Foto", 0, 1},
        {"caf\u00E9", "cafe\u0301", 0, 1},  // NFC against NFD: one name, two spellings
        {"cafe", "caf\u00E9", -1, -1},      // accents still tell names apart
        {"a", "B", -1, -1},
        {"same", "same", 0, 0},
        {"", "a", -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " | " + c.b);
        const auto collated = unicode::compareFileNames(c.a, c.b);
        EXPECT_EQ(collated < 0 ? -1 : collated > 0 ? 1 : 0, c.collated);
        const auto sorted = unicode::orderFileNames(c.a, c.b);
        EXPECT_EQ(sorted < 0 ? -1 : sorted > 0 ? 1 : 0, c.sorted);
    }
}

TEST(Unicode, sortsFileNamesInAStrictWeakOrder) {
    // Besides case and accent variants the list has an empty name and malformed ones, since names
    // on disk can hold any bytes and must still sort.
    const std::vector<std::string> names = {
        "Foto",  "foto",   "FOTO",   "caf\u00E9", "cafe\u0301", "CAF\u00C9", "cafe",
        "IMG_2", "img_2",  "IMG_10", "IMG_02",    "a",          "A",         "\xFF\xFE",
        "\xC3",  "x\xFFy", "",       "10",        "9",          "\u00E9",    "e\u0301",
    };
    for (const auto& a : names) {
        EXPECT_FALSE(unicode::fileNameLess(a, a));
        for (const auto& b : names) {
            const bool ab = unicode::fileNameLess(a, b), ba = unicode::fileNameLess(b, a);
            EXPECT_FALSE(ab && ba) << a << " " << b;
            // Ties are broken to the end, so the sorted order does not depend on the order the
            // names arrived in.
            EXPECT_EQ(!ab && !ba, a == b) << a << " " << b;  // only identical names are equivalent
            for (const auto& c : names) {
                // Transitivity is what a tie-break added to a collator can easily upset, so every
                // triple is tried.
                if (ab && unicode::fileNameLess(b, c)) {
                    EXPECT_TRUE(unicode::fileNameLess(a, c)) << a << " " << b << " " << c;
                }
            }
        }
    }
    auto sorted = names;
    // std::sort has undefined behaviour with a comparison that breaks the rules checked above.
    std::sort(sorted.begin(), sorted.end(), unicode::fileNameLess);
    EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end(), unicode::fileNameLess));
}

TEST(Unicode, fileNameSortKeysOrderAsTheCollatorDoes) {
    const std::vector<std::string> names = {
        "Foto",         "foto",         "FOTO",   "caf\u00E9", "cafe\u0301", "CAF\u00C9", "cafe",     "IMG_2",
        "img_2",        "IMG_10",       "IMG_02", "IMG_0002",  "IMG_2a",     "IMG_2 ",    "a",        "A",
        "\xFF\xFE",     "\xC3",         "x\xFFy", "",          "10",         "9",         "\u00E9",   "e\u0301",
        "\u00DF",       "ss",           "\u00C5", "A\u030A",   "\u212B",     "\uFB01",    "fi",       "\u0131",
        "\u4E2D\u6587", "\U0001F600",   "a b",    "a_b",       "a-b",        "a.b",       "a\u00A0b", "\u0661\u0662",
        "12",           "\uFF11\uFF12", "\t",     "x1y10",     "x1y9",       "x01y9",     "\u00E6",   "ae",
    };
    // Brings both kinds of ordering down to -1, 0 or 1 so that they can be compared.
    const auto sign = [](auto order) { return order < 0 ? -1 : order > 0 ? 1 : 0; };
    for (const auto& a : names) {
        // A key is built from one name alone, so a long list can be sorted by collating each name
        // once and then comparing plain strings.
        const std::string keyA = unicode::fileNameSortKey(a);
        for (const auto& b : names) {
            const std::string keyB = unicode::fileNameSortKey(b);
            // Strings compare their bytes as unsigned, so key bytes from 0x80 up sort last. The
            // keys tie wherever compareFileNames does, as for "Foto" and "foto"; a caller who
            // needs a full order must break those ties separately.
            EXPECT_EQ(sign(keyA <=> keyB), sign(unicode::compareFileNames(a, b))) << a << " | " << b;
        }
    }
}
