#include "rename/name_diff.hpp"

#include <gtest/gtest.h>

namespace varnelt {
namespace {

using K = DiffPiece::Kind;
using Pieces = std::vector<DiffPiece>;

TEST(NameDiff, marksChangedCharactersAndSmoothsStrayMatches) {
    struct Case {
        const char* oldName;
        const char* newName;
        Pieces oldPieces, newPieces;
    };
    const std::vector<Case> cases = {
        {"IMG_1.jpg", "IMG_1.jpg", {{K::same, "IMG_1.jpg"}}, {{K::same, "IMG_1.jpg"}}},
        {"", "", {}, {}},
        {"a", "b", {{K::removed, "a"}}, {{K::added, "b"}}},
        // The unchanged end "1.jpg" has its dot second: the 1 shows as changed.
        {"a1.jpg", "b1.jpg", {{K::removed, "a1"}, {K::same, ".jpg"}}, {{K::added, "b1"}, {K::same, ".jpg"}}},
        // One matching character between changes says nothing.
        {"xay", "zaw", {{K::removed, "xay"}}, {{K::added, "zaw"}}},
        // An unchanged end that starts with its last dot stays unchanged.
        {"abc.jpg", "xyz.jpg", {{K::removed, "abc"}, {K::same, ".jpg"}}, {{K::added, "xyz"}, {K::same, ".jpg"}}},
        // A run of three in the middle stays; a short run at the start before a change does not.
        {"IMG_1234_x.jpg",
         "Trip_1234_y.jpg",
         {{K::removed, "IMG"}, {K::same, "_1234_"}, {K::removed, "x"}, {K::same, ".jpg"}},
         {{K::added, "Trip"}, {K::same, "_1234_"}, {K::added, "y"}, {K::same, ".jpg"}}},
        {"ab_x", "ab_y", {{K::same, "ab_"}, {K::removed, "x"}}, {{K::same, "ab_"}, {K::added, "y"}}},
        {"abX", "abYZ", {{K::removed, "abX"}}, {{K::added, "abYZ"}}},
        // Removed before added within a changed stretch; whole clusters; NFC and NFD alike.
        {"Cafe\u0301", "Caf\u00E9s", {{K::same, "Caf\u00E9"}}, {{K::same, "Caf\u00E9"}, {K::added, "s"}}},
        {"abc\U0001F44D\U0001F3FD.jpg",
         "abc\U0001F44D.jpg",
         {{K::same, "abc"}, {K::removed, "\U0001F44D\U0001F3FD"}, {K::same, ".jpg"}},
         {{K::same, "abc"}, {K::added, "\U0001F44D"}, {K::same, ".jpg"}}},
    };
    for (const auto& c : cases) {
        const auto pieces = NameDiff::diff(c.oldName, c.newName);
        EXPECT_EQ(pieces.oldPieces, c.oldPieces) << c.oldName << " -> " << c.newName;
        EXPECT_EQ(pieces.newPieces, c.newPieces) << c.oldName << " -> " << c.newName;
    }
}

}  // namespace
}  // namespace varnelt
