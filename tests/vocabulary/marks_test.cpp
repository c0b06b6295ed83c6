/*
 * Pins down the rating value kept for a photo: how out-of-range input is brought into range, how
 * it goes to JSON and back, and what counts as kept, empty or changed. Numbers are clamped or
 * reduced in the constructor and on reading JSON alike, whereas unknown names, unknown flags and
 * wrong types are refused. Rotation travels with the marks and takes part in equality, but it is
 * not part of the rating, and several tests guard that line. The bit set, label, flag and action
 * types used around the marks are checked last.
 */
#include "vocabulary/marks.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

#include <nlohmann/json.hpp>

namespace varnelt {
namespace {

using nlohmann::json;

// Stars are clamped to 0 to 5. Rotation is not clamped: 0 to 7 stand as they are, and other values
// keep their two low bits, so 9 becomes 1 and -1 becomes 3.
TEST(Marks, clampsStarsAndReducesRotationOnConstruction) {
    EXPECT_EQ(Marks(-2, std::nullopt, Flag::none).stars, 0);
    EXPECT_EQ(Marks(9, std::nullopt, Flag::none).stars, 5);
    // The clamp must come before any narrowing. Cut to 32 bits first, INT64_MAX would turn into -1
    // and end as 0 stars.
    EXPECT_EQ(Marks(INT64_MAX, std::nullopt, Flag::none).stars, 5);
    EXPECT_EQ(Marks(0, std::nullopt, Flag::none, 7).rotation, 7);
    EXPECT_EQ(Marks(0, std::nullopt, Flag::none, 9).rotation, 1);
    EXPECT_EQ(Marks(0, std::nullopt, Flag::none, -1).rotation, 3);
}

TEST(Marks, writesOnlyTheKeysThatCarrySomething) {
    // Stars and flag are written even when zero; color and rotation are left out when there is no
    // label and no turn.
    EXPECT_EQ(json(Marks::unmarked), json::parse(R"({"stars":0,"flag":0})"));
    EXPECT_EQ(json(Marks(4, LabelColor::purple, Flag::reject, 6)),
              json::parse(R"({"stars":4,"color":"purple","flag":-1,"rotation":6})"));
}

TEST(Marks, readsMissingKeysAsUnmarkedAndClampsWhatItReads) {
    EXPECT_EQ(json::parse("{}").get<Marks>(), Marks::unmarked);
    // An explicit null reads the same as a missing color key.
    EXPECT_EQ(json::parse(R"({"color":null})").get<Marks>(), Marks::unmarked);
    EXPECT_EQ(json::parse(R"({"stars":12})").get<Marks>().stars, 5);
    // Stars rise from -3 to 0, and rotation -2 keeps its two low bits, giving 2.
    EXPECT_EQ(json::parse(R"({"stars":-3,"rotation":-2,"flag":1,"color":"green"})").get<Marks>(),
              Marks(0, LabelColor::green, Flag::pick, 2));
    for (auto m : {Marks::unmarked, Marks(3, LabelColor::blue, Flag::pick, 5)}) EXPECT_EQ(json(m).get<Marks>(), m);
}

TEST(Marks, refusesUnknownColoursFlagsAndNonNumbers) {
    // Out-of-range stars are clamped, but a value of the wrong kind throws. The large rotation is
    // 2^64 - 1: wrapped into a signed 64-bit number it would be -1 and pass as rotation 3, so it
    // has to be refused before conversion.
    for (const char* text :
         {R"({"color":"Red"})", R"({"color":"orange"})", R"({"flag":2})", R"({"flag":"1"})", R"({"stars":"3"})",
          R"({"stars":2.5})", R"({"rotation":18446744073709551615})", R"([])", R"({"flag":-1.5})"})
        EXPECT_THROW(json::parse(text).get<Marks>(), json::exception) << text;
    // A floating-point number is accepted when its value is whole, which is why 3.0 passes and 2.5
    // above does not.
    EXPECT_EQ(json::parse(R"({"stars":3.0})").get<Marks>().stars, 3);
}

TEST(Marks, keepsStarredPickedAndLabelledPhotosUnlessRejected) {
    // Reject is decisive: neither a label nor five stars keeps the photo. Without it, any one of
    // stars, label or pick is enough.
    EXPECT_FALSE(Marks(0, LabelColor::red, Flag::reject).isKept());
    EXPECT_FALSE(Marks(5, std::nullopt, Flag::reject).isKept());
    EXPECT_FALSE(Marks::unmarked.isKept());
    EXPECT_TRUE(Marks(0, LabelColor::blue, Flag::none).isKept());
    EXPECT_TRUE(Marks(0, std::nullopt, Flag::pick).isKept());
    EXPECT_TRUE(Marks(1, std::nullopt, Flag::none).isKept());
}

TEST(Marks, emptyLooksAtRotationWhileNoRatingDoesNot) {
    // A photo that has only been turned carries something worth storing, so it is not empty, yet
    // it still has no rating.
    const Marks turned(0, std::nullopt, Flag::none, 1);
    EXPECT_TRUE(Marks::unmarked.isEmpty());
    EXPECT_FALSE(turned.isEmpty());
    EXPECT_TRUE(turned.hasNoRating());
    // Reject counts as a rating, although it is the mark that stops a photo from being kept.
    EXPECT_FALSE(Marks(0, std::nullopt, Flag::reject).hasNoRating());
}

TEST(Marks, reportsWhichFieldsChanged) {
    // Stars, flag and rotation agree here, so the result holds the color bit alone; going from a
    // label to none counts as a change.
    EXPECT_EQ(Marks(3, LabelColor::red, Flag::none, 1).changedFields(Marks(3, std::nullopt, Flag::none, 1)),
              MarkFields::color);
    EXPECT_EQ(Marks::unmarked.changedFields(Marks(0, std::nullopt, Flag::none, 4)), MarkFields::rotation);
    EXPECT_EQ(Marks(1, LabelColor::red, Flag::pick, 0).changedFields(Marks(2, LabelColor::blue, Flag::reject, 3)),
              MarkFields::all);
    EXPECT_TRUE(Marks::unmarked.changedFields(Marks::unmarked).isEmpty());
}

TEST(Marks, comparesRatingWithoutRotationButEqualityWithIt) {
    const Marks a(2, LabelColor::yellow, Flag::pick, 0), b(2, LabelColor::yellow, Flag::pick, 3);
    // Only the rotation differs, 0 against 3, so the ratings match while the values do not.
    EXPECT_TRUE(a.sameRating(b));
    EXPECT_NE(a, b);
    EXPECT_FALSE(a.isSame(b));
    EXPECT_FALSE(a.sameRating(Marks(2, std::nullopt, Flag::pick, 0)));
}

TEST(Marks, hashesAlikeWhenEqual) {
    std::hash<Marks> h;
    EXPECT_EQ(h(Marks(2, LabelColor::red, Flag::pick, 1)), h(Marks(2, LabelColor::red, Flag::pick, 5 + 4 - 8)));
    std::unordered_set<Marks> set;
    for (int s = 0; s <= 5; ++s)
        for (int r = 0; r < 8; ++r) {
            set.insert(Marks(s, std::nullopt, Flag::none, r));
            set.insert(Marks(s, LabelColor::red, Flag::none, r));
        }
    // 6 star values times 8 rotations times 2 label states make 96. The set tells entries apart by
    // equality, so colliding hashes would not change this count, but an equality that skipped a
    // field would.
    EXPECT_EQ(set.size(), 96u);
}

TEST(Marks, quarterTurnsAreTheTwoLowBits) {
    // 5 is 101 in binary, so its two low bits give 1 and the third bit is dropped.
    EXPECT_EQ(Marks::quarterTurns(5), 1);
    EXPECT_EQ(Marks::quarterTurns(-1), 3);
}

TEST(LabelColor, readsOnlyExactNamesInDeclarationOrder) {
    // The match is by exact case, and text that matches no name gives nullopt, not a default
    // label.
    EXPECT_EQ(labelColorFromText("purple"), LabelColor::purple);
    EXPECT_EQ(labelColorFromText("Purple"), std::nullopt);
    EXPECT_EQ(labelColorFromText(""), std::nullopt);
    ASSERT_EQ(allLabelColors().size(), 5u);
    EXPECT_EQ(allLabelColors().front(), LabelColor::red);
    EXPECT_EQ(allLabelColors().back(), LabelColor::purple);
    EXPECT_EQ(json(LabelColor::yellow), json("yellow"));
}

TEST(Flag, readsOnlyMinusOneZeroAndOne) {
    EXPECT_EQ(flagFromRawValue(-1), Flag::reject);
    EXPECT_EQ(flagFromRawValue(0), Flag::none);
    EXPECT_EQ(flagFromRawValue(1), Flag::pick);
    EXPECT_EQ(flagFromRawValue(2), std::nullopt);
    EXPECT_EQ(flagFromRawValue(-2), std::nullopt);
    EXPECT_EQ(json(Flag::reject), json(-1));
}

TEST(MarkFields, behavesAsASetOfBits) {
    EXPECT_EQ((MarkFields{MarkFields::stars, MarkFields::color, MarkFields::flag}), MarkFields::rating);
    EXPECT_EQ(MarkFields::rating | MarkFields::rotation, MarkFields::all);
    EXPECT_EQ(MarkFields::all & MarkFields::flag, MarkFields::flag);
    EXPECT_EQ(MarkFields::all ^ MarkFields::rating, MarkFields::rotation);
    MarkFields f = MarkFields::rating;
    f.remove(MarkFields::color);
    EXPECT_FALSE(f.contains(MarkFields::color));
    EXPECT_TRUE(f.contains(MarkFields::stars | MarkFields::flag));
    f.insert(MarkFields::rotation);
    // Taking color out of 7 leaves 5, and adding rotation, which is 8, gives 13. These numbers are
    // also the JSON form, so moving a bit would change the meaning of stored values.
    EXPECT_EQ(f.rawValue, 13);
    EXPECT_TRUE(MarkFields{}.isEmpty());
    EXPECT_EQ(json(MarkFields::rating), json(7));
    EXPECT_EQ(json(11).get<MarkFields>().rawValue, 11);
}

TEST(CullAction, isEqualOnlyForTheSameCaseAndPayload) {
    EXPECT_EQ(CullAction::stars(3), CullAction::stars(3));
    // Both carry the number 1, so equality has to compare the case as well as the payload.
    EXPECT_NE(CullAction::stars(1), CullAction::rotate(1));
    EXPECT_NE(CullAction::mirror(MirrorAxis::horizontal), CullAction::mirror(MirrorAxis::vertical));
    EXPECT_EQ(CullAction::color(LabelColor::green).labelColor(), LabelColor::green);
    EXPECT_TRUE(CullAction::rotate(-1).isOrientationChange());
    EXPECT_TRUE(CullAction::mirror(MirrorAxis::vertical).isOrientationChange());
    EXPECT_FALSE(CullAction::flag(Flag::pick).isOrientationChange());
}

}  // namespace
}  // namespace varnelt
