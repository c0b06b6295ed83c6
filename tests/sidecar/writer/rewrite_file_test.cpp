/*
 * Checks how waiting changes are turned into JSON and back, and how the file holding them is read.
 * Decoding returns what it could save and, separately, whether the text was well formed, so good
 * entries can survive damage that is still noticed. The file read builds on this: a missing file
 * gives an empty map, a damaged one its salvage and a new name, an unreadable one an error and no
 * map. The tests on disk compare the names in a temporary folder, so leftovers show up too.
 */
#include "sidecar/writer/rewrite_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/byte_span.hpp"
#include "platform/temporary_names.hpp"
#include "support/test_support.hpp"

namespace varnelt::SidecarWriter {
namespace {

namespace fs = std::filesystem;
using test::namesIn;
using test::readText;
using test::TempDir;
using test::writeText;

Pending orientationChange() {
    Pending p;
    p.orientation = 6;
    // A date in whole seconds, because the text form keeps no fractions and the round trip below
    // compares for equality.
    p.since = dates::parseISO8601("2026-03-01T09:30:00Z");
    return p;
}

TEST(RewriteFile, readingRemovesTheTemporariesACrashLeft) {
    TempDir dir;
    const fs::path file = dir / "rewrite.json";
    const std::string stale = TemporaryNames::smallFileTemporary("rewrite.json", "1");
    const std::string fresh = TemporaryNames::smallFileTemporary("rewrite.json", "2");
    writeText(dir / stale, "{");
    writeText(dir / fresh, "{");
    // The two temporaries differ only in age. Reading removes the old one and must leave the
    // recent one alone.
    test::makeOlder(dir / stale, 120);
    (void)readRewriteFile(file);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{fresh});
}

TEST(RewriteFile, writesOnePhotoWithOneOrientationChangeCompactlyWithSortedKeys) {
    RewriteMap map{{"/Photos/IMG_0001.CR3", {orientationChange()}}};
    const std::string text = encodeRewrites(map);
    // Parts that are not set are left out, but fields is written even when it is 0.
    EXPECT_EQ(text, R"({"/Photos/IMG_0001.CR3":[{"fields":0,"orientation":6,"since":"2026-03-01T09:30:00Z"}]})");
    DecodedRewrites back = decodeRewrites(bytesOf(text));
    EXPECT_TRUE(back.wellFormed);
    EXPECT_EQ(back.map, map);

    RewriteMap two{{"/b.NEF", {orientationChange()}}, {"/a.CR3", {Pending{}, orientationChange()}}};
    EXPECT_LT(encodeRewrites(two).find("/a.CR3"), encodeRewrites(two).find("/b.NEF"));
}

TEST(RewriteFile, readsTheSingleFormAsListsOfOne) {
    DecodedRewrites read = decodeRewrites(bytesOf(R"({"/a.CR3":{"orientation":6},"/b.CR3":{"fields":1}})"));
    EXPECT_TRUE(read.wellFormed);
    ASSERT_EQ(read.map.size(), 2u);
    EXPECT_EQ(read.map["/a.CR3"].size(), 1u);
    // A bare change in place of a list is read as its only element and does not count as damage.
    EXPECT_EQ(read.map["/a.CR3"][0].orientation, 6);
    EXPECT_EQ(read.map["/b.CR3"][0].fields, MarkFields::stars);
}

TEST(RewriteFile, salvagesTheElementsThatDecodeAndDropsPathsLeftWithNone) {
    DecodedRewrites read = decodeRewrites(bytesOf(
        R"({"/a.CR3":[{"orientation":6},{"fields":"bad"},{"orientation":3}],"/b.CR3":[{"since":"never"}],"/c.CR3":[]})"));
    // Salvage drops single elements: a keeps two of three in their order, b has none left and c
    // had none, so both paths go.
    EXPECT_FALSE(read.wellFormed);
    ASSERT_EQ(read.map.size(), 1u);
    ASSERT_EQ(read.map["/a.CR3"].size(), 2u);
    EXPECT_EQ(read.map["/a.CR3"][0].orientation, 6);
    EXPECT_EQ(read.map["/a.CR3"][1].orientation, 3);
}

TEST(RewriteFile, readsAnythingButAnObjectOfListsOrChangesAsAnEmptyDamagedQueue) {
    for (const char* text :
         {"", "[]", "not json", R"({"/a.CR3":5})", R"({"/a.CR3":[{}],"/b.CR3":"x"})", "{\"a\":", "\xff\xfe"}) {
        DecodedRewrites read = decodeRewrites(bytesOf(text));
        // One value that is neither a list nor a change costs the whole map, even the sound entry
        // of /a.CR3 beside it. A bad element within a list costs only itself.
        EXPECT_FALSE(read.wellFormed) << text;
        EXPECT_TRUE(read.map.empty()) << text;
    }
    EXPECT_TRUE(decodeRewrites(bytesOf("{}")).wellFormed);
}

TEST(RewriteFile, movesADamagedFileAsideUnderItsNameTheDateAndTimeAndBak) {
    TempDir dir;
    const fs::path file = dir / "rewrite.json";
    // Parsed in the local time zone, so the file name below shows the same 09:30:05 wherever the
    // test runs.
    const Instant when = *dates::parse("2026-03-01 09:30:05", "yyyy-MM-dd HH:mm:ss", TimeZone::current());
    writeText(file, "first");
    EXPECT_EQ(setRewriteFileAside(file, when), dir / "rewrite.json 2026-03-01 093005.bak");
    writeText(file, "second");
    // The name is taken, so a number goes in before the extension, starting at 2. Earlier copies
    // are never overwritten.
    EXPECT_EQ(setRewriteFileAside(file, when), dir / "rewrite.json 2026-03-01 093005 2.bak");
    writeText(file, "third");
    EXPECT_EQ(setRewriteFileAside(file, when), dir / "rewrite.json 2026-03-01 093005 3.bak");
    EXPECT_EQ(readText(dir / "rewrite.json 2026-03-01 093005.bak"), "first");
    EXPECT_EQ(readText(dir / "rewrite.json 2026-03-01 093005 2.bak"), "second");
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(setRewriteFileAside(file, when), std::nullopt) << "nothing to move";
}

TEST(RewriteFile, readsAMissingFileAsAnEmptyQueueAndADamagedOneAsItsSalvageMovedAside) {
    TempDir dir;
    const fs::path file = dir / "rewrite.json";
    RewriteFileRead missing = readRewriteFile(file);
    ASSERT_TRUE(missing.map);
    EXPECT_TRUE(missing.map->empty());
    EXPECT_FALSE(missing.error);
    EXPECT_FALSE(missing.movedTo);

    writeText(file, R"({"/a.CR3":[{"orientation":6},{"orientation":"six"}]})");
    RewriteFileRead damaged = readRewriteFile(file);
    ASSERT_TRUE(damaged.map);
    EXPECT_EQ(damaged.map->at("/a.CR3").size(), 1u);
    EXPECT_FALSE(damaged.error);
    ASSERT_TRUE(damaged.movedTo);
    EXPECT_EQ(damaged.movedTo->parent_path(), dir.path());
    EXPECT_EQ(damaged.movedTo->extension(), ".bak");
    // Reading moves the file and does not write the salvage back, so the moved copy is the only
    // file left.
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{damaged.movedTo->filename().string()});
}

TEST(RewriteFile, leavesAnUnreadableFileWhereItIs) {
    TempDir dir;
    const fs::path file = dir / "rewrite.json";
    writeText(file, R"({"/a.CR3":[{"orientation":6}]})");
    ::chmod(file.c_str(), 0);
    // Runs as an unprivileged user, since permission bits do not stop root from reading. The
    // checks return a number of their own, which tells from rc which one failed.
    const int rc = test::runAsNobody([&] {
        RewriteFileRead read = readRewriteFile(file);
        // All three parts matter: without a map the caller cannot mistake the file for an empty
        // queue, and without movedTo it knows the file is still in place.
        if (read.map || !read.error || read.movedTo) return 1;
        if (read.error->caso() != ErroreFileComune::Case::illeggibile) return 2;
        return 0;
    });
    EXPECT_EQ(rc, 0);
    ::chmod(file.c_str(), 0644);
    EXPECT_EQ(readText(file), R"({"/a.CR3":[{"orientation":6}]})");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"rewrite.json"});
}

}  // namespace
}  // namespace varnelt::SidecarWriter
