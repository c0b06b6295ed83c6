/*
 * Checks how ratings given in the camera are merged with the marks already held, and how files of
 * one shot are recognised across cards. The plan tests pass shots, votes and present marks to
 * plan() and compare the whole Plan: what to copy, the camera's vote by file, and the counts. The
 * key tests build ShotKeys from body, file name and time, then pair paths whose keys are equal.
 */
#include "cull/camera_rating_merge.hpp"

#include <gtest/gtest.h>

namespace varnelt {
namespace {

using namespace CameraRatingMerge;
using namespace std::chrono_literals;

// A fixed instant, so that votes differ in age only by what a row adds to it.
const Instant t0 = Instant(std::chrono::seconds(1'700'000'000));

Marks stars(int n, std::optional<LabelColor> color = std::nullopt, Flag flag = Flag::none, int rotation = 0) {
    return Marks(n, color, flag, rotation);
}

struct PlanCase {
    const char* name;
    // Each inner list holds the files of one shot; they share one winning vote.
    std::vector<std::vector<std::string>> shots;
    // A vote is its value, its time and whether it comes from another card. A value of -1 is a
    // reject; 0 and -2 are no vote.
    std::map<std::string, Vote> votes;
    // A difference on a compared file is counted, not copied. One file left alone holds back its
    // whole shot, though the camera's vote is still named for each file.
    std::set<std::string> compared, leftAlone;
    // A file without an entry is taken as unmarked, which is why "b" gets a copy when only "a"
    // already has the 4 stars.
    std::map<std::string, Marks> marks;
    std::set<std::string> xmpWritable;
    Plan expected;
};

// The counts go by shot, not by file: a.cr3 and a.jpg together are one photo. In these rows photos
// is the sum of toXMP and onlyInSelects.
Plan planOf(std::map<std::string, Marks> toCopy, std::map<std::string, std::int64_t> camera, std::int64_t photos,
            std::int64_t toXMP, std::int64_t onlyInSelects, std::int64_t rejects, std::int64_t different,
            std::int64_t otherCard) {
    return Plan{std::move(toCopy), std::move(camera), photos, toXMP, onlyInSelects, rejects, different, otherCard};
}

TEST(CameraRatingMerge, plansShotByShotWithTheNewestVote) {
    const Marks rejected = stars(0, {}, Flag::reject);
    // With equal dates, votes of 3 and 5 give both files 5 stars; one second later, a 2 beats a 5.
    // A vote of -2 loses to a 3 even when five seconds newer, and alone it leaves existing stars
    // in place. A reject changes only the flag, and against a pick it is counted as different and
    // not copied.
    const PlanCase cases[] = {
        {"a vote of 0 is none", {{"a"}}, {{"a", {0, t0, false}}}, {}, {}, {}, {}, planOf({}, {}, 0, 0, 0, 0, 0, 0)},
        {"same date: the larger value",
         {{"a.cr3", "a.jpg"}},
         {{"a.cr3", {3, t0, false}}, {"a.jpg", {5, t0, true}}},
         {},
         {},
         {},
         {"a.cr3"},
         planOf({{"a.cr3", stars(5)}, {"a.jpg", stars(5)}}, {{"a.cr3", 5}, {"a.jpg", 5}}, 1, 1, 0, 0, 0, 1)},
        {"a second later wins whatever its value",
         {{"a.cr3", "a.jpg"}},
         {{"a.cr3", {5, t0, false}}, {"a.jpg", {2, t0 + 1s, false}}},
         {},
         {},
         {},
         {},
         planOf({{"a.cr3", stars(2)}, {"a.jpg", stars(2)}}, {{"a.cr3", 2}, {"a.jpg", 2}}, 1, 0, 1, 0, 0, 0)},
        {"left alone still names the camera's vote",
         {{"a", "b"}},
         {{"a", {4, t0, false}}},
         {},
         {"b"},
         {},
         {},
         planOf({}, {{"a", 4}, {"b", 4}}, 0, 0, 0, 0, 0, 0)},
        {"reject on an already rejected compared file",
         {{"a"}},
         {{"a", {-1, t0, false}}},
         {"a"},
         {},
         {{"a", rejected}},
         {},
         planOf({}, {{"a", -1}}, 0, 0, 0, 0, 0, 0)},
        {"reject on a compared file with 2 stars",
         {{"a"}},
         {{"a", {-1, t0, false}}},
         {"a"},
         {},
         {{"a", stars(2)}},
         {},
         planOf({}, {{"a", -1}}, 0, 0, 0, 0, 1, 0)},
        {"reject against a pick copies nothing",
         {{"a", "b"}},
         {{"a", {-1, t0, false}}},
         {},
         {},
         {{"b", stars(0, {}, Flag::pick)}},
         {},
         planOf({}, {{"a", -1}, {"b", -1}}, 0, 0, 0, 0, 1, 0)},
        {"only the file that differs is copied",
         {{"a", "b"}},
         {{"a", {4, t0, false}}},
         {},
         {},
         {{"a", stars(4)}},
         {},
         planOf({{"b", stars(4)}}, {{"a", 4}, {"b", 4}}, 1, 0, 1, 0, 0, 0)},
        {"a reject keeps stars, colour and rotation",
         {{"a"}},
         {{"a", {-1, t0, false}}},
         {},
         {},
         {{"a", stars(3, LabelColor::red, Flag::none, 5)}},
         {"a"},
         planOf({{"a", stars(3, LabelColor::red, Flag::reject, 5)}}, {{"a", -1}}, 1, 1, 0, 1, 0, 0)},
        {"a vote of 7 gives five stars",
         {{"a"}},
         {{"a", {7, t0, false}}},
         {},
         {},
         {},
         {},
         planOf({{"a", stars(5)}}, {{"a", 5}}, 1, 0, 1, 0, 0, 0)},
        {"a vote of -2 is no vote and erases nothing",
         {{"a", "b"}},
         {{"a", {-2, t0 + 5s, false}}, {"b", {3, t0, false}}},
         {},
         {},
         {{"a", stars(4)}},
         {},
         planOf({{"a", stars(3)}, {"b", stars(3)}}, {{"a", 3}, {"b", 3}}, 1, 0, 1, 0, 0, 0)},
        {"-2 alone is no vote at all",
         {{"a"}},
         {{"a", {-2, t0, false}}},
         {},
         {},
         {{"a", stars(4)}},
         {},
         planOf({}, {}, 0, 0, 0, 0, 0, 0)},
    };
    for (const auto& c : cases) {
        // One writable file is enough for a shot to count under toXMP, as the row with only a.cr3
        // writable shows.
        const auto canWrite = [&](const std::string& path) { return c.xmpWritable.count(path) != 0; };
        EXPECT_EQ(plan(c.shots, c.votes, c.compared, c.leftAlone, c.marks, canWrite), c.expected) << c.name;
    }
    EXPECT_TRUE(Plan().isEmpty());
}

TEST(CameraRatingMerge, shotKeysAndCompanionsAcrossCards) {
    // No key without a body name or a time: an empty body counts as absent, so files from unknown
    // cameras are not paired by number alone.
    EXPECT_FALSE(ShotKey::of(std::string(""), "/a/IMG_1.CR3", t0, std::nullopt));
    EXPECT_FALSE(ShotKey::of(std::nullopt, "/a/IMG_1.CR3", t0, std::nullopt));
    EXPECT_FALSE(ShotKey::of(std::string("Body"), "/a/IMG_1.CR3", std::nullopt, std::nullopt));
    const auto early = ShotKey::of(std::string("Body One"), "/a/IMG_1.CR3", Instant(1900ms), std::nullopt);
    ASSERT_TRUE(early);
    // Body and file name are lower-cased and the extension dropped. 1900 ms becomes whole second
    // 1, and the text after the dot stays empty when no fraction is given.
    EXPECT_EQ(*early, ShotKey("body one", "img_1", "1."));
    // Seconds round down, not towards zero: -500 ms is second -1. The fraction is kept as text, so
    // "07" does not lose its zero. Only the last extension goes from a name such as b.c.JPG.
    EXPECT_EQ(ShotKey::of(std::string("X"), "/a/b.c.JPG", Instant(-500ms), std::string("07"))->time, "-1.07");
    // The constructor folds case as well, accented letters included, so keys compare equal however
    // they were built.
    EXPECT_EQ(ShotKey("ÉOS", "ÀB", "1.2").body, "éos");

    const ShotKey k1("r5", "img_1", "1700000000.12"), k2("r5", "img_2", "1700000001.00");
    const std::map<std::string, ShotKey> card1 = {{"/A/IMG_1.CR3", k1}, {"/A/IMG_1.JPG", k1}, {"/A/IMG_2.CR3", k2}};
    const std::map<std::string, ShotKey> card2 = {{"/B/IMG_1.CR3", k1}, {"/B/IMG_9.CR3", k2}};
    // Matching a card against itself must not list a path as its own companion; IMG_2 has no other
    // file and so no entry.
    EXPECT_EQ(sameShotPaths(card1, card1),
              (std::map<std::string, std::vector<std::string>>{{"/A/IMG_1.CR3", {"/A/IMG_1.JPG"}},
                                                               {"/A/IMG_1.JPG", {"/A/IMG_1.CR3"}}}));
    // The result is keyed by the first card's paths. IMG_2 pairs with IMG_9 because their keys are
    // equal; the paths themselves are not compared.
    EXPECT_EQ(sameShotPaths(card1, card2),
              (std::map<std::string, std::vector<std::string>>{{"/A/IMG_1.CR3", {"/B/IMG_1.CR3"}},
                                                               {"/A/IMG_1.JPG", {"/B/IMG_1.CR3"}},
                                                               {"/A/IMG_2.CR3", {"/B/IMG_9.CR3"}}}));
}

}  // namespace
}  // namespace varnelt
