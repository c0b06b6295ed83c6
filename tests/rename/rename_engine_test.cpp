/*
 * Runs single rename operations through RenameEngine::apply and compares the base, extension and
 * issue that come back with fixed expectations. One large table pairs an operation with a name and
 * its outcome, and two further tests cover regular expressions that are refused, because the
 * pattern or its replacement is unusable or because the search gives up. The file-wide context
 * carries no pattern set; the last test brings its own and applies one operation to several files
 * in turn, since a refusal recorded for one file has to hold for the next.
 */
#include "rename/rename_engine.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "rename/user_patterns.hpp"

namespace varnelt {
namespace {

using Op = RenameOperation;

// The defaults ask for a case-sensitive first match, but rows also pass Occurrence::last or
// Occurrence::all, so the name fits only the default.
Anchor firstAnchor(std::string text, bool caseSensitive = true, Occurrence occurrence = Occurrence::first) {
    return {std::move(text), caseSensitive, occurrence};
}

// With these two separators IMG_0042-edit splits into the blocks IMG, 0042 and edit, numbered from
// 0, and the block rows depend on that split. The null last member means that calls using this
// context share no pattern set.
const OperationContext kContext{{"_", "-"}, {}, nullptr};

// Rows are independent: each applies one operation to a fresh name, so they can be added or
// reordered freely. An operation whose anchor, block or match is missing must hand the name back
// unchanged.
TEST(RenameEngine, appliesEveryEffectToTheBaseOrTheExtension) {
    struct Case {
        // Shown through SCOPED_TRACE when a row fails, because the rows share the same assertion
        // lines and would otherwise look alike in the output.
        const char* what;
        Op operation;
        FileName name;
        FileName expected;
    };
    // Offsets the rows rely on: the underscore is at 3, the two zeros at 4 and 5, the hyphen at 8,
    // and the length is 13. Inserting after the last zero therefore lands at 6 and gives
    // IMG_00x42-edit.
    const FileName edit{"IMG_0042-edit", "CR2"};
    // Repeats the CR2 extension, so a row that expects base(...) also asserts that an operation on
    // the base left the extension alone.
    const auto base = [](std::string b) { return FileName{std::move(b), "CR2"}; };
    const std::vector<Case> cases = {
        {"insert at the start", Op::insert("x", InsertPosition::start()), edit, base("xIMG_0042-edit")},
        {"insert at the end", Op::insert("x", InsertPosition::end()), edit, base("IMG_0042-editx")},
        {"insert past the end appends", Op::insert("x", InsertPosition::index(99)), edit, base("IMG_0042-editx")},
        {"insert before 0 prepends", Op::insert("x", InsertPosition::index(-3)), edit, base("xIMG_0042-edit")},
        {"insert after characters", Op::insert("x", InsertPosition::index(3)), edit, base("IMGx_0042-edit")},
        {"insert before a match", Op::insert("x", InsertPosition::before(firstAnchor("0"))), edit,
         base("IMG_x0042-edit")},
        {"insert after the last match",
         Op::insert("x", InsertPosition::after(firstAnchor("0", true, Occurrence::last))), edit,
         base("IMG_00x42-edit")},
        {"insert before a block", Op::insert("x", InsertPosition::beforeBlock(BlockRef::index(1))), edit,
         base("IMG_x0042-edit")},
        {"insert after a block", Op::insert("x", InsertPosition::afterBlock(BlockRef::text("0042"))), edit,
         base("IMG_0042x-edit")},
        {"insert at a missing anchor", Op::insert("x", InsertPosition::before(firstAnchor("z"))), edit, edit},
        {"insert at a missing block", Op::insert("x", InsertPosition::afterBlock(BlockRef::index(3))), edit, edit},
        {"delete a block and the separator after it", Op::deleteBlock(BlockRef::index(1)), edit, base("IMG_edit")},
        {"delete the last block and the one before", Op::deleteBlock(BlockRef::index(-1)), edit, base("IMG_0042")},
        {"delete the only block", Op::deleteBlock(BlockRef::index(0)), base("IMG"), base("")},
        {"delete a missing block", Op::deleteBlock(BlockRef::text("x")), edit, edit},
        {"delete every match", Op::deleteText(firstAnchor("0", true, Occurrence::all)), edit, base("IMG_42-edit")},
        {"delete the last match", Op::deleteText(firstAnchor("0", true, Occurrence::last)), edit, base("IMG_042-edit")},
        {"delete characters past the end", Op::deleteCharacters(2, 100), edit, base("IM")},
        {"delete a negative count", Op::deleteCharacters(2, -1), edit, edit},
        {"delete from before the start", Op::deleteCharacters(-5, 7), edit, base("G_0042-edit")},
        {"delete past the integer range", Op::deleteCharacters(1, INT64_MAX), edit, base("I")},
        {"delete from the integer's end", Op::deleteCharacters(INT64_MAX, INT64_MAX), edit, edit},
        {"delete between", Op::deleteBetween(firstAnchor("I"), firstAnchor("-"), false), edit, base("I-edit")},
        {"delete between inclusive", Op::deleteBetween(firstAnchor("I"), firstAnchor("-"), true), edit, base("edit")},
        {"delete between the last second match",
         Op::deleteBetween(firstAnchor("I"), firstAnchor("0", true, Occurrence::last), false), edit, base("I042-edit")},
        {"delete between without a later second", Op::deleteBetween(firstAnchor("e"), firstAnchor("I"), false), edit,
         edit},
        {"delete before", Op::deleteBefore(firstAnchor("0042"), false), edit, base("0042-edit")},
        {"delete before inclusive", Op::deleteBefore(firstAnchor("0042"), true), edit, base("-edit")},
        {"delete after", Op::deleteAfter(firstAnchor("0042"), false), edit, base("IMG_0042")},
        {"delete after inclusive", Op::deleteAfter(firstAnchor("0042"), true), edit, base("IMG_")},
        {"replace every match", Op::replace(firstAnchor("_", true, Occurrence::all), "\u2013"), base("a_b_c"),
         base("a\u2013b\u2013c")},
        {"replace like characters", Op::replace(firstAnchor("-", true, Occurrence::all), "_"), base("a\u2013b-c"),
         base("a_b_c")},
        {"replace a block", Op::replaceBlock(BlockRef::text("0042"), "0043"), edit, base("IMG_0043-edit")},
        {"replace before", Op::replaceBefore(firstAnchor("0042"), "DSC_"), edit, base("DSC_0042-edit")},
        {"replace after", Op::replaceAfter(firstAnchor("0042"), ".v2"), edit, base("IMG_0042.v2")},
        {"move a block past the end", Op::moveBlock(BlockRef::index(0), 5), edit, base("0042_edit-IMG")},
        {"move a block to the front", Op::moveBlock(BlockRef::index(-1), INT64_MIN), edit, base("edit_IMG-0042")},
        {"upper case", Op::changeCase(CaseStyle::upper), base("stra\u00DFe_x"), base("STRASSE_X")},
        {"lower case", Op::changeCase(CaseStyle::lower), edit, base("img_0042-edit")},
        {"title case by blocks", Op::changeCase(CaseStyle::title), base("iMG_0042-EDIT me"), base("Img_0042-Edit me")},
        {"collapse white space", Op::collapseWhitespace(), base("  a \u00A0 b\t\nc "), base("a b c")},
        {"remove accents", Op::removeAccents(), base("Cr\u00E8me br\u00FBl\u00E9e \u00F1"), base("Creme brulee n")},
        {"replace invalid characters", Op::removeInvalidCharacters("_"),
         base("a/b:c\x07"
              "d\u0085e"),
         base("a_b_c_d_e")},
        {"delete invalid characters", Op::removeInvalidCharacters(""), base("a/b:c"), base("abc")},
        {"truncate and trim", Op::truncate(4), base("IMG 0042"), base("IMG")},
        {"truncate a short name with spaces", Op::truncate(100), base("IMG \u00A0"), base("IMG")},
        {"truncate to nothing", Op::truncate(-1), edit, base("")},
        {"remove emoji", Op::removeEmoji(),
         base("1\u00A9 2\U0001F600 3\u00A9\uFE0F 4"
              "1\uFE0F\u20E3"
              "5#\u20E3"),
         base("1\u00A9 2 3 45")},
        {"set the extension", Op::setExtension("..JPG"), edit, FileName{"IMG_0042-edit", "JPG"}},
        {"clear the extension", Op::setExtension(""), edit, FileName{"IMG_0042-edit", ""}},
        {"title-case the extension", Op::changeExtensionCase(CaseStyle::title), FileName{"a_b", "tar.gz"},
         FileName{"a_b", "Tar.Gz"}},
        {"upper-case the extension", Op::changeExtensionCase(CaseStyle::upper), FileName{"a_b", "cr2.xmp"},
         FileName{"a_b", "CR2.XMP"}},
        {"regular expression, every match", Op::replaceRegex("(\\d)(\\d)", "$2$1", Occurrence::all, true), edit,
         base("IMG_0024-edit")},
        {"regular expression, last match", Op::replaceRegex("[a-z]", "\\$", Occurrence::last, false), edit,
         base("IMG_0042-edi$")},
        {"regular expression without match", Op::replaceRegex("z+", "", Occurrence::all, true), edit, edit},
        {"regular expression on code points", Op::replaceRegex("\\x{301}", "", Occurrence::all, true), base("q\u0301"),
         base("q")},
        {"nothing found keeps the name composed", Op::deleteText(firstAnchor("z")),
         FileName{"Cafe\u0301", "jpe\u0301g"}, FileName{"Caf\u00E9", "jp\u00E9g"}},
        {"inserted text is composed", Op::insert("\u0301", InsertPosition::end()), base("Cafe"), base("Caf\u00E9")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto outcome = RenameEngine::apply(c.operation, c.name, kContext);
        // A decomposed result would fail here even though it looks the same on screen: Cafe
        // followed by U+0301 must come out ending in the single character U+00E9.
        EXPECT_EQ(outcome.name.base, c.expected.base);  // bytes: the outcome is composed
        EXPECT_EQ(outcome.name.ext, c.expected.ext);
        // Finding nothing is a normal result, so the rows with a missing anchor, block or match
        // expect no issue either.
        EXPECT_EQ(outcome.issue, std::nullopt);
    }
    // Joining the parts must not leave a trailing dot when the extension is empty.
    EXPECT_EQ(RenameEngine::apply(Op::setExtension(""), FileName{"IMG_1", "jpg"}, kContext).name.fullName(), "IMG_1");
    // The version is pinned as text, so raising it in the engine means changing this line as well.
    EXPECT_EQ(RenameEngine::version, "0.1.0");
}

// An unusable pattern or replacement is reported through the outcome, not thrown, and the name is
// never partly replaced.
TEST(RenameEngine, leavesTheNameWithAnInvalidPatternIssueForPatternsItCannotUse) {
    const FileName edit{"IMG_0042-edit", "CR2"};
    struct Case {
        const char* pattern;
        const char* replacement;
    };
    // Only the first row has a broken pattern. In the other two the pattern compiles and has one
    // group, so the fault shows only when the replacement is checked against it; all of them must
    // end in the same issue.
    const std::vector<Case> cases = {
        {"(", "x"},       // does not compile
        {"(\\d)", "$"},   // "$" without a group
        {"(\\d)", "$2"},  // a group the pattern lacks
    };
    for (const auto& c : cases) {
        const auto outcome =
            RenameEngine::apply(Op::replaceRegex(c.pattern, c.replacement, Occurrence::all, true), edit, kContext);
        EXPECT_EQ(outcome.name, edit) << c.pattern;
        EXPECT_EQ(outcome.issue, OperationIssue::invalidPattern()) << c.pattern;
    }
}

// Guarded by the test's CTest timeout rather than a clock: the search must give up.
TEST(RenameEngine, givesUpOnACatastrophicPatternOncePerPreview) {
    // The group (a+)+ can split forty letters in 2^39 ways, and the final b makes the $ fail after
    // each of them, so a plain backtracking search would not end in any useful time.
    const FileName name{std::string(40, 'a') + "b", "jpg"};
    // Held by the test as well as by the context, so what apply recorded in the set can be asked
    // for after the loop.
    const auto patterns = std::make_shared<UserPatterns>();
    const OperationContext context{{"_"}, {}, patterns};
    const auto operation = Op::replaceRegex("(a+)+$", "x", Occurrence::all, true);
    // Three calls stand for three files of one preview. Each must report the issue, not just the
    // file whose search gave up.
    for (int file = 0; file < 3; ++file) {
        const auto outcome = RenameEngine::apply(operation, name, context);
        EXPECT_EQ(outcome.name, name);
        EXPECT_EQ(outcome.issue, OperationIssue::invalidPattern());
    }
    // Refused for the rest of the preview: later files do not search again.
    EXPECT_EQ(patterns->regex("(a+)+$", false), std::nullopt);
    // A refusal belongs to its own pattern; a different one can still be used through the same
    // set.
    EXPECT_NE(patterns->regex("a+$", false), std::nullopt);
    // Without a shared set each apply tries (and gives up) on its own.
    EXPECT_EQ(RenameEngine::apply(operation, name, kContext).issue, OperationIssue::invalidPattern());
}

}  // namespace
}  // namespace varnelt
