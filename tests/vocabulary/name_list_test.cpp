/*
 * Turns a pasted list into clean file names and finds the photos they mean. names cuts the text at
 * separators, drops the extension and the word "or", lower-cases the rest and keeps each name
 * once. match then compares those names with file stems, or by trailing number when a name is only
 * digits, and returns the files found and the names that found none.
 */
#include "vocabulary/name_list.hpp"

#include <gtest/gtest.h>

namespace varnelt {
namespace {

using Names = std::vector<std::string>;
using Paths = std::vector<std::filesystem::path>;

TEST(NameList, readsAPastedListOncePerNameInTextOrder) {
    // The last line repeats the first once the extension is cut and the case lowered, so it adds
    // nothing. The curly quotes act as separators, and "or" between 17 and 18 is dropped.
    const std::string text = "IMG_0042.JPG\n\u201CDSC_1001.nef\u201D\n17 or 18\nIMG_0042.jpg\n";
    EXPECT_EQ(NameList::names(text), (Names{"img_0042", "dsc_1001", "17", "18"}));
}

TEST(NameList, cutsAtEverySeparatorAndSkipsEmptyPieces) {
    EXPECT_EQ(NameList::names("a,b;c\"d'e\u2018f\u2019g\th\u00A0i\u2028j,,;  "),
              (Names{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}));
    EXPECT_EQ(NameList::names(" \n,; "), Names{});
    // The word is tested after the extension is cut, so "or.jpg" disappears too.
    EXPECT_EQ(NameList::names("OR Or or.jpg"), Names{});
}

TEST(NameList, cutsOnlyShortLetterOrDigitExtensions) {
    struct Case {
        const char* piece;
        const char* name;
    };
    // Only the last extension goes, and only if it is short: "tiff" is cut, "backup" stays. A
    // piece with nothing before the dot, or nothing after it, stays whole. Letters and digits of
    // other scripts count, and combining accents belong to the letter before them.
    for (auto c : {Case{".hidden", ".hidden"}, Case{"photo.backup", "photo.backup"}, Case{"photo.tiff", "photo"},
                   Case{"a.b.c", "a.b"}, Case{"photo.", "photo."}, Case{"photo.j-g", "photo.j-g"},
                   Case{"Ritratto.ÉTÉ", "ritratto"}, Case{"scan.\u0665\u0666", "scan"}, Case{"x.e\u0301\u0301a", "x"},
                   Case{"..", ".."}})
        EXPECT_EQ(NameList::names(c.piece), Names{c.name}) << c.piece;
}

TEST(NameList, lowerCasesBeyondAscii) { EXPECT_EQ(NameList::names("ÅSA_01.CR3 ΣΟΦΙΑ"), (Names{"åsa_01", "σοφια"})); }

TEST(NameList, readsTheTrailingNumberFromTheLastEighteenDigits) {
    EXPECT_EQ(NameList::trailingNumber("img_0042"), 42);
    EXPECT_EQ(NameList::trailingNumber("shot7b"), std::nullopt);
    EXPECT_EQ(NameList::trailingNumber(""), std::nullopt);
    EXPECT_EQ(NameList::trailingNumber("000"), 0);
    // Of these 25 digits the first seven are ignored. Eighteen digits always fit in a signed
    // 64-bit number, so the conversion cannot overflow.
    EXPECT_EQ(NameList::trailingNumber("x1234567890123456789012345"), 890123456789012345);
    EXPECT_EQ(NameList::trailingNumber("999999999999999999999"), 999999999999999999);
}

TEST(NameList, findsFilesByNumberWhateverTheLeadingZeros) {
    const Paths files = {"/p/IMG_42.CR3", "/p/DSC0042.NEF", "/p/IMG_420.CR3", "/p/other.jpg"};
    // Both spellings mean the number 42. The file's whole trailing number is compared, so IMG_420
    // is no match.
    for (const char* name : {"0042", "42"}) {
        auto m = NameList::match({name}, files);
        EXPECT_EQ(m.found, (Paths{"/p/IMG_42.CR3", "/p/DSC0042.NEF"})) << name;
        EXPECT_TRUE(m.missing.empty()) << name;
    }
}

TEST(NameList, findsFilesByWholeStemOnly) {
    const Paths files = {"/p/DSC_1001.NEF", "/p/dsc_1001.jpg", "/p/DSC_1001-2.jpg"};
    auto m = NameList::match({"dsc_1001"}, files);
    EXPECT_EQ(m.found, (Paths{"/p/DSC_1001.NEF", "/p/dsc_1001.jpg"}));
    EXPECT_TRUE(m.missing.empty());
}

TEST(NameList, listsNamesThatMeantNoFileInNameOrder) {
    const Paths files = {"/p/a_7.jpg", "/p/b.jpg", "/p/a_7.jpg"};
    // "007" finds a_7 by number and "b" finds its file by stem. Found files follow the order of
    // the file list, while missing names follow the order in which they were asked for.
    auto m = NameList::match({"zz", "007", "1234567890123456789012345", "b", "8"}, files);
    EXPECT_EQ(m.found, (Paths{"/p/a_7.jpg", "/p/b.jpg"}));  // each file once
    EXPECT_EQ(m.missing, (Names{"zz", "1234567890123456789012345", "8"}));
}

TEST(NameList, neverFindsANumberTooLongForSixtyFourBits) {
    const std::string big = "1234567890123456789012345";
    // The last eighteen digits of name and files agree, so comparing trailingNumber alone would
    // match them. A name this long is reported missing even against a file with exactly that stem.
    auto m = NameList::match({big}, {"/p/" + big + ".jpg", "/p/IMG_" + big + ".jpg"});
    EXPECT_TRUE(m.found.empty());
    EXPECT_EQ(m.missing, Names{big});
}

}  // namespace
}  // namespace varnelt
