/*
 * Checks the arithmetic of the eight photo orientations, where 0 to 3 are quarter turns clockwise
 * and 4 to 7 are mirrored. It ties each one to its EXIF value, then tests composing and inverting
 * them, and last confirms that composed results still mean the right thing in EXIF terms.
 */
#include "vocabulary/photo_turn.hpp"

#include <gtest/gtest.h>

namespace varnelt {
namespace {

TEST(PhotoTurn, mapsEveryOrientationToItsExifValueAndBack) {
    // The index is the orientation and the entry its EXIF value, so 1, a quarter turn clockwise,
    // is EXIF 6.
    const int exif[8] = {1, 6, 3, 8, 2, 7, 4, 5};
    for (int o = 0; o < 8; ++o) {
        EXPECT_EQ(PhotoTurn::exifOrientation(o), exif[o]) << o;
        EXPECT_EQ(PhotoTurn::fromEXIF(exif[o]), o) << o;
    }
}

TEST(PhotoTurn, readsValuesOutsideTheEightAsTheirTwoLowBits) {
    EXPECT_EQ(PhotoTurn::normalized(7), 7);
    EXPECT_EQ(PhotoTurn::normalized(9), 1);
    EXPECT_EQ(PhotoTurn::normalized(8), 0);
    EXPECT_EQ(PhotoTurn::normalized(-1), 3);
    EXPECT_EQ(PhotoTurn::normalized(INT64_MIN), 0);
    // 12 lies outside 0 to 7, so only its two low bits count and they are 0. Keeping three bits
    // would give 4, a mirror.
    EXPECT_FALSE(PhotoTurn::isMirrored(12));  // 12 is a plain rotation, not 4
    EXPECT_TRUE(PhotoTurn::isMirrored(5));
    EXPECT_EQ(PhotoTurn::exifOrientation(9), 6);
}

TEST(PhotoTurn, refusesExifValuesOutsideOneToEight) {
    EXPECT_EQ(PhotoTurn::fromEXIF(0), std::nullopt);
    EXPECT_EQ(PhotoTurn::fromEXIF(9), std::nullopt);
    EXPECT_EQ(PhotoTurn::fromEXIF(-6), std::nullopt);
}

TEST(PhotoTurn, composesTheSecondThenTheFirst) {
    struct Case {
        int a, b, expected;
    };
    // The second argument is applied first, and order matters once a mirror is involved: (4, 1)
    // gives 7 but (1, 4) gives 5. In (3, 9) the 9 is read as 1, and four quarter turns come back
    // to 0.
    for (auto c : {Case{1, 1, 2}, Case{4, 4, 0}, Case{4, 1, 7}, Case{1, 4, 5}, Case{3, 9, 0},
                   Case{PhotoTurn::mirrorVertical, PhotoTurn::mirrorHorizontal, 2}, Case{0, 6, 6}})
        EXPECT_EQ(PhotoTurn::compose(c.a, c.b), c.expected) << c.a << " after " << c.b;
}

TEST(PhotoTurn, inverseUndoesEveryOrientation) {
    EXPECT_EQ(PhotoTurn::inverse(1), 3);
    // A mirrored orientation undoes itself, while a turn of 1 needs 3 more.
    EXPECT_EQ(PhotoTurn::inverse(5), 5);
    for (int o = 0; o < 8; ++o) {
        // Since order matters, the inverse is tried on both sides.
        EXPECT_EQ(PhotoTurn::compose(PhotoTurn::inverse(o), o), 0) << o;
        EXPECT_EQ(PhotoTurn::compose(o, PhotoTurn::inverse(o)), 0) << o;
    }
}

TEST(PhotoTurn, agreesWithTheExifMeaningOfTurnsAndMirrors) {
    // A quarter turn clockwise twice is EXIF 3 (upside down); a mirror then a turn matches
    // the EXIF transpose/transverse values.
    EXPECT_EQ(PhotoTurn::exifOrientation(PhotoTurn::compose(1, 1)), 3);
    EXPECT_EQ(PhotoTurn::exifOrientation(PhotoTurn::mirrorVertical), 4);
    EXPECT_EQ(PhotoTurn::exifOrientation(PhotoTurn::compose(1, PhotoTurn::mirrorHorizontal)), 7);
}

}  // namespace
}  // namespace varnelt
