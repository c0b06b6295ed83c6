/*
 * Checks the stored form of a detached copy's manifest and the calculations made from it. The
 * first test compares the JSON byte for byte and tries malformed input. The second covers the
 * paths of the originals, the conversion of marks between the copy and its originals, paths
 * relative to the shoot folder, and the estimate of disk space. Both start from one sample, which
 * is built anew on each call, so a test can change its own without affecting the other.
 */
#include "client_exchange/detached_copy.hpp"

#include <gtest/gtest.h>

#include <limits>

#include <nlohmann/json.hpp>

#include "exchange_test_support.hpp"

using namespace varnelt;
using namespace varnelt::test;

namespace {

// One shot fills every field and the other leaves out what it can, so the golden text shows both
// forms. The first has two originals but only one path, which the fallback in allPaths() relies
// on.
DetachedCopy sampleCopy() {
    DetachedCopy::Shot raw{"IMG_1.jpg",
                           {"IMG_1.CR3", "IMG_1.JPG"},
                           {25000000, 4000000},
                           std::string("T1"),
                           Marks(3, LabelColor::red, Flag::pick, 1),
                           std::vector<std::string>{"Day 1/IMG_1.CR3"},
                           Marks(4, std::nullopt, Flag::none, 0)};
    DetachedCopy::Shot plain{"IMG_2.jpg", {"IMG_2.CR3"}, {}, std::nullopt, Marks(), std::nullopt, std::nullopt};
    return DetachedCopy("copy-1", at("2024-05-01T08:20:30Z"), "/Shoots/Wedding", std::nullopt, 1600, {raw, plain},
                        std::string("Disk/1"), true);
}

}  // namespace

TEST(DetachedCopy, writesGoldenBytesAndReadsWhateverVersion) {
    // Absent values leave no key at all: the second shot has no captured, paths or returned. A
    // missing color and a rotation of 0 are omitted as well, whereas flag and stars are written
    // even at 0 and an empty sizes list stays as [].
    const std::string golden = R"({
  "created" : "2024-05-01T08:20:30Z",
  "folder" : "\/Shoots\/Wedding",
  "id" : "copy-1",
  "longSide" : 1600,
  "recursive" : true,
  "shots" : [
    {
      "baseline" : {
        "color" : "red",
        "flag" : 1,
        "rotation" : 1,
        "stars" : 3
      },
      "captured" : "T1",
      "copy" : "IMG_1.jpg",
      "originals" : [
        "IMG_1.CR3",
        "IMG_1.JPG"
      ],
      "paths" : [
        "Day 1\/IMG_1.CR3"
      ],
      "returned" : {
        "flag" : 0,
        "stars" : 4
      },
      "sizes" : [
        25000000,
        4000000
      ]
    },
    {
      "baseline" : {
        "flag" : 0,
        "stars" : 0
      },
      "copy" : "IMG_2.jpg",
      "originals" : [
        "IMG_2.CR3"
      ],
      "sizes" : []
    }
  ],
  "version" : 1,
  "volume" : "Disk\/1"
})";
    EXPECT_EQ(text(sampleCopy().data()), golden);
    EXPECT_NE(jq(golden).find(R"("folder":"/Shoots/Wedding")"), std::string::npos);
    EXPECT_EQ(DetachedCopy::read(sampleCopy().data()), sampleCopy());

    // The smallest shot that can be read: an empty baseline is valid, and so is a manifest without
    // recursive or volume.
    const std::string shot = R"("shots":[{"copy":"a","originals":[],"sizes":[],"baseline":{}}])";
    const auto seven = DetachedCopy::read(
        bytes(R"({"version":7,"id":"x","created":"2024-05-01T08:20:30Z","folder":"/f","longSide":1,)" + shot + "}"));
    EXPECT_EQ(seven.version, 7);
    // In order: no version, fractional seconds, a number where recursive needs a boolean, a flag
    // of 2, and a number among the originals.
    for (const std::string& bad : {
             R"({"id":"x","created":"2024-05-01T08:20:30Z","folder":"/f","longSide":1,)" + shot + "}",
             R"({"version":1,"id":"x","created":"2024-05-01T08:20:30.1Z","folder":"/f","longSide":1,)" + shot + "}",
             R"({"version":1,"id":"x","created":"2024-05-01T08:20:30Z","folder":"/f","longSide":1,"recursive":1,)" +
                 shot + "}",
             std::string(R"({"version":1,"id":"x","created":"2024-05-01T08:20:30Z","folder":"/f","longSide":1,)") +
                 R"("shots":[{"copy":"a","originals":[],"sizes":[],"baseline":{"flag":2}}]})",
             std::string(R"({"version":1,"id":"x","created":"2024-05-01T08:20:30Z","folder":"/f","longSide":1,)") +
                 R"("shots":[{"copy":"a","originals":[1],"sizes":[],"baseline":{}}]})",
         })
        EXPECT_THROW(DetachedCopy::read(bytes(bad)), nlohmann::json::exception) << bad;
}

TEST(DetachedCopy, locatesOriginalsAndConvertsMarksBetweenCopyAndOriginals) {
    const auto shot = sampleCopy().shots[0];
    // The first original uses its recorded path; the second has none and falls back to its bare
    // name.
    EXPECT_EQ(shot.allPaths(), (std::vector<std::string>{"Day 1/IMG_1.CR3", "IMG_1.JPG"}));
    // Index 2 is past the two originals and gives nothing instead of throwing.
    EXPECT_EQ(shot.path(2), std::nullopt);
    // Once marks were returned they are the current ones: 4 stars, not the 3 of the baseline.
    EXPECT_EQ(shot.current(), Marks(4, std::nullopt, Flag::none, 0));
    // The copy starts with the baseline's marks but with rotation 0.
    EXPECT_EQ(shot.copyMarks(), Marks(3, LabelColor::red, Flag::pick, 0));
    // The copy left upright gives the baseline's rotation back; a quarter turn on both gives 2.
    EXPECT_EQ(shot.originalMarks(shot.copyMarks()), Marks(3, LabelColor::red, Flag::pick, 1));
    // Stars, color and flag come from the copy as they are, so the red label is gone; only the
    // rotation is added to the baseline's.
    EXPECT_EQ(shot.originalMarks(Marks(2, std::nullopt, Flag::none, 1)), Marks(2, std::nullopt, Flag::none, 2));

    auto copy = sampleCopy();
    // A trailing slash on the folder must make no difference. /a/bc begins with the same
    // characters but is a sibling, the folder itself has no relative path, and case counts.
    for (const char* folder : {"/a/b", "/a/b/"}) {
        copy.folder = folder;
        EXPECT_EQ(copy.relativePath("/a/b/c/d.jpg"), "c/d.jpg") << folder;
        EXPECT_EQ(copy.relativePath("/a/bc/d.jpg"), std::nullopt) << folder;
        EXPECT_EQ(copy.relativePath("/a/b/"), std::nullopt) << folder;
        EXPECT_EQ(copy.relativePath("/A/b/c.jpg"), std::nullopt) << folder;
        EXPECT_EQ(copy.folderName(), "b") << folder;
    }

    using E = DetachedCopy::Estimate;
    EXPECT_EQ(E(0).bytes, 0);
    // Even an empty copy needs 2,000,000,000 bytes to spare, and unknown free space never counts
    // as enough.
    EXPECT_TRUE(E(0).fits(2'000'000'000));
    EXPECT_FALSE(E(0).fits(1'999'999'999));
    EXPECT_FALSE(E(0).fits(std::nullopt));
    // Each photo counts as 1,500,000 bytes, so 10 need 15,000,000, or 2,015,000,000 with the
    // spare.
    EXPECT_EQ(E(10).bytes, 15'000'000);
    EXPECT_TRUE(E(10).fits(2'015'000'000));
    const auto max = std::numeric_limits<std::int64_t>::max();
    // The product would overflow, so it stops at the largest value instead of wrapping to a small
    // or negative size that seems to fit.
    EXPECT_EQ(E(max / 1000).bytes, max);
    EXPECT_FALSE(E(max / 1000).fits(max));
    EXPECT_FALSE(E(max / 1'500'000).fits(max));  // fits in bytes, but not with the spare
}
