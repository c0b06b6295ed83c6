/*
 * Tests how RenameEngine::apply treats blocks of a name that its context protects. Such a block
 * may move, and text may be added beside it, but its own characters must survive. An operation
 * that would alter it reports protectedBlock and either changes only the rest or leaves the name
 * alone. Each case gives the operation, the name before and after, the expected issue and the
 * context, and one loop runs them all.
 */
#include <gtest/gtest.h>

#include "rename/rename_engine.hpp"

namespace varnelt {
namespace {

using Op = RenameOperation;

Anchor everyAnchor(std::string text, bool caseSensitive = true, Occurrence occurrence = Occurrence::all) {
    return {std::move(text), caseSensitive, occurrence};
}

TEST(ProtectedBlocks, keepTheirTextOrRefuseTheOperation) {
    // Blocks count from 0 between the separators, so index 1 is 0042 in IMG_0042_ok.
    const OperationContext second{{"_"}, {BlockRef::index(1)}, nullptr};
    const auto name = [](std::string base) { return FileName{std::move(base), "jpg"}; };
    // In this base the protected 0042 takes characters 4 to 7. Position 5 is therefore inside it
    // and 8 right after it; truncate(6) would leave IMG_00, and deleteCharacters(3, 3) would take
    // "_00".
    const FileName ok = name("IMG_0042_ok");
    const auto blocked = std::optional(OperationIssue::protectedBlock());
    struct Case {
        const char* what;
        Op operation;
        FileName before;
        FileName after;
        // Empty when the operation went through. It can be set although the name changed:
        // replacing 0 by 9 in IMG_0042_a0 gives IMG_0042_a9 and still reports the block.
        std::optional<OperationIssue> issue;
        // References that match nothing, such as index 7 or the text x, protect nothing and raise
        // no issue, and two references may name the same block.
        OperationContext context;
    };
    // Some cases are less plain. Deleting from 8 with INT64_MAX characters must stop at the end of
    // the name, since 8 plus that count would overflow. A name already holding U+E000 is refused
    // even for an insert at the end, which is outside the block. An "e" put before a block that
    // starts with U+0301 would combine with that mark into one character and so change the block.
    const std::vector<Case> cases = {
        {"untouched in both runs",
         Op::replace(everyAnchor("a"), "b"),
         name("IMG_0042_a0"),
         name("IMG_0042_b0"),
         {},
         second},
        {"changed elsewhere only", Op::replace(everyAnchor("0"), "9"), name("IMG_0042_a0"), name("IMG_0042_a9"),
         blocked, second},
        {"nothing else to change", Op::replace(everyAnchor("0"), "9"), ok, ok, blocked, second},
        {"delete the block", Op::deleteBlock(BlockRef::index(1)), ok, ok, blocked, second},
        {"delete the block by text", Op::deleteBlock(BlockRef::text("0042")), ok, ok, blocked, second},
        {"delete its text", Op::deleteText(everyAnchor("0042")), ok, ok, blocked, second},
        {"delete part of it", Op::deleteText(everyAnchor("42")), ok, ok, blocked, second},
        {"move it", Op::moveBlock(BlockRef::index(1), 0), ok, name("0042_IMG_ok"), {}, second},
        {"upper case", Op::changeCase(CaseStyle::upper), name("IMG_abc_ok"), name("IMG_abc_OK"), blocked, second},
        {"insert inside it", Op::insert("x", InsertPosition::index(5)), ok, ok, blocked, second},
        {"insert right after it", Op::insert("x", InsertPosition::index(8)), ok, name("IMG_0042x_ok"), {}, second},
        {"insert before it by anchor",
         Op::insert("x", InsertPosition::before(everyAnchor("0042"))),
         ok,
         name("IMG_x0042_ok"),
         {},
         second},
        {"insert after it by block",
         Op::insert("x", InsertPosition::afterBlock(BlockRef::text("0042"))),
         ok,
         name("IMG_0042x_ok"),
         {},
         second},
        {"truncate into it", Op::truncate(6), ok, ok, blocked, second},
        {"truncate after it", Op::truncate(8), ok, name("IMG_0042"), {}, second},
        {"delete characters across it", Op::deleteCharacters(3, 3), ok, ok, blocked, second},
        {"delete characters before it", Op::deleteCharacters(0, 4), ok, name("0042_ok"), {}, second},
        {"delete past the integer range", Op::deleteCharacters(8, INT64_MAX), ok, name("IMG_0042"), {}, second},
        {"regular expression around it", Op::replaceRegex("\\d", "9", Occurrence::all, true), name("IMG_0042_a0"),
         name("IMG_0042_a9"), blocked, second},
        {"invalid pattern", Op::replaceRegex("(", "9", Occurrence::all, true), ok, ok, OperationIssue::invalidPattern(),
         second},
        {"the extension is never protected", Op::setExtension("png"), ok, FileName{"IMG_0042_ok", "png"}, {}, second},
        {"a name holding a placeholder already", Op::insert("x", InsertPosition::end()), name("IMG_0042_\uE000"),
         name("IMG_0042_\uE000"), blocked, second},
        {"a reference to no block",
         Op::deleteBlock(BlockRef::index(1)),
         ok,
         name("IMG_ok"),
         {},
         OperationContext{{"_"}, {BlockRef::index(7), BlockRef::text("x")}, nullptr}},
        {"two blocks",
         Op::moveBlock(BlockRef::index(0), 2),
         ok,
         name("0042_ok_IMG"),
         {},
         OperationContext{{"_"}, {BlockRef::index(0), BlockRef::text("0042"), BlockRef::index(1)}, nullptr}},
        {"a block beginning with a mark keeps it", Op::insert("e", InsertPosition::start()),
         FileName{"\u0301x_0042", "jpg"}, FileName{"\u0301x_0042", "jpg"}, blocked,
         OperationContext{{"_"}, {BlockRef::index(0)}, nullptr}},
        {"decomposed in, composed out",
         Op::deleteText(everyAnchor("z")),
         FileName{"Cafe\u0301_0042", "jpe\u0301g"},
         FileName{"Caf\u00E9_0042", "jp\u00E9g"},
         {},
         second},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto outcome = RenameEngine::apply(c.operation, c.before, c.context);
        // Base and extension are compared exactly, so the composed form matters: the last case
        // must return a composed name although it finds no "z" to delete.
        EXPECT_EQ(outcome.name.base, c.after.base);
        EXPECT_EQ(outcome.name.ext, c.after.ext);
        EXPECT_EQ(outcome.issue, c.issue);
    }
    // Refused: the name exactly as received, not even composed.
    const FileName decomposed{"Cafe\u0301_0042", "jpg"};
    // Cutting to one character would destroy the protected 0042, so the operation is refused and
    // the base keeps its decomposed accent.
    EXPECT_EQ(RenameEngine::apply(Op::truncate(1), decomposed, second).name.base, decomposed.base);
}

}  // namespace
}  // namespace varnelt
