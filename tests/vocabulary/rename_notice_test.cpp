/*
 * Checks how rename batches travel between programs as small JSON files: posting writes one file,
 * reading returns the batches after a cursor, pruning deletes old ones and composing folds several
 * batches into one map. File names start with the time in milliseconds, padded to 13 digits, so
 * name order is time order and a cursor can be compared as text. Apart from the test of the
 * default folder, the tests hand over a temporary folder and mostly fixed times, which lets them
 * expect exact names. The last test repeats a post with a failing system call at each position in
 * turn.
 */
#include "vocabulary/rename_notice.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/regex.hpp"
#include "platform/sys_seam.hpp"
#include "platform/temporary_names.hpp"
#include "support/scripted_hook.hpp"
#include "support/test_support.hpp"
#include "vocabulary/family_env.hpp"

namespace varnelt {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::namesIn;
using Pairs = std::vector<std::pair<fs::path, fs::path>>;

// Fixed times let a test spell out the file name or cursor it expects; 1500ms gives a name
// starting with 0000000001500.
Instant at(std::chrono::milliseconds sinceEpoch) { return Instant(sinceEpoch); }

Instant now() { return std::chrono::system_clock::now(); }

// The family home has to exist before folder() is asked, because the expected path lies inside it.
TEST(RenameNotice, livesInTheFamilyFolder) {
    test::FamilyHome family;
    EXPECT_EQ(RenameNotice::folder(), family.dir / "home/.local/share/Varnelt/Rinominati");
    EXPECT_EQ(RenameNotice::notificationName(), "com.varnelt.rinominati");
    // Retention is a plain number of seconds, 1,209,600 for 14 days; the pruning test wraps it in
    // std::chrono::seconds before subtracting.
    EXPECT_EQ(RenameNotice::retention, 14 * 24 * 3600);
}

TEST(RenameNotice, writesNothingWhenEveryPairIsUnchanged) {
    test::TempDir dir;
    test::PostCounter posts;
    posts.watch(RenameNotice::notificationName());
    // The last two pairs differ as text but not once "." and ".." are folded: /p/./b.jpg becomes
    // /p/b.jpg and /p/x/../c.jpg becomes /p/c.jpg.
    Pairs same = {{"/p/a.jpg", "/p/a.jpg"}, {"/p/./b.jpg", "/p/b.jpg"}, {"/p/x/../c.jpg", "/p/c.jpg"}};
    // Having nothing to announce counts as success, so the result is true even though no file is
    // written and no notification goes out, although one was asked for.
    EXPECT_TRUE(RenameNotice::post(same, "Rivodi", dir / "Rinominati", now(), true));
    EXPECT_TRUE(RenameNotice::post({}, "Rivodi", dir / "Rinominati", now(), true));
    EXPECT_FALSE(fs::exists(dir / "Rinominati"));
    EXPECT_EQ(posts.count(RenameNotice::notificationName()), 0);
}

TEST(RenameNotice, namesTheBatchByItsMillisecondAndAUUID) {
    test::TempDir dir;
    fs::path folder = dir / "Rinominati";
    // Of these three pairs two are kept: the first with its target folded to /p/b.jpg, the last
    // with its target folded to /p/e.jpg. The middle one moves nothing and is dropped.
    Pairs pairs = {{"/p/a.jpg", "/p/./b.jpg"}, {"/p/c.jpg", "/p/c.jpg"}, {"/p/d.jpg", "/q/../p/e.jpg"}};
    ASSERT_TRUE(RenameNotice::post(pairs, "Selects", folder, at(1500ms), false));
    auto names = namesIn(folder);
    ASSERT_EQ(names.size(), 1u);
    // The UUID is in upper case and keeps apart two batches posted in the same millisecond.
    EXPECT_TRUE(Regex("^0000000001500-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.json$")
                    .matchesWhole(names[0]))
        << names[0];

    // An empty cursor sorts before any name, so the whole folder is read.
    auto read = RenameNotice::batches("", folder);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].first, names[0]);
    RenameNotice::Batch expected{1500, "Selects", {{"/p/a.jpg", "/p/b.jpg"}, {"/p/d.jpg", "/p/e.jpg"}}};
    EXPECT_EQ(read[0].second, expected);
}

TEST(RenameNotice, postsTheNotificationOnlyWhenAsked) {
    test::TempDir dir;
    test::PostCounter posts;
    posts.watch(RenameNotice::notificationName());
    ASSERT_TRUE(RenameNotice::post({{"/p/a", "/p/b"}}, "A", dir.path(), now(), false));
    EXPECT_EQ(posts.count(RenameNotice::notificationName()), 0);
    ASSERT_TRUE(RenameNotice::post({{"/p/a", "/p/b"}}, "A", dir.path(), now(), true));
    EXPECT_EQ(posts.count(RenameNotice::notificationName()), 1);
}

TEST(RenameNotice, failsWithoutThrowingWhenTheFolderCannotBeMade) {
    test::TempDir dir;
    test::writeText(dir / "file", "");
    test::PostCounter posts;
    posts.watch(RenameNotice::notificationName());
    // A regular file stands where a parent folder is needed, so the folder can't be created
    // whatever the user's rights. The failure comes back as false, and no notification may
    // announce a batch that isn't there.
    EXPECT_FALSE(RenameNotice::post({{"/p/a", "/p/b"}}, "A", dir / "file" / "Rinominati", now(), true));
    EXPECT_EQ(posts.count(RenameNotice::notificationName()), 0);
}

TEST(RenameNotice, readsTheBatchesAfterTheCursorInOrder) {
    test::TempDir dir;
    // One millisecond apart is enough to fix the order; within the same millisecond the UUID would
    // decide it.
    auto when = at(1'700'000'000'123ms);
    ASSERT_TRUE(RenameNotice::post({{"/p/1", "/p/2"}}, "A", dir.path(), when, false));
    ASSERT_TRUE(RenameNotice::post({{"/p/2", "/p/3"}}, "A", dir.path(), when + 1ms, false));
    auto all = RenameNotice::batches("", dir.path());
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].second.moves[0].to, "/p/2");
    EXPECT_EQ(all[1].second.moves[0].to, "/p/3");

    EXPECT_EQ(RenameNotice::cursor(when), "1700000000123");
    // A cursor made from a time is the bare number, and a prefix sorts before the longer name that
    // starts with it. A batch stamped with that same millisecond is therefore still read:
    // 1700000000123 comes before 1700000000123-….json.
    EXPECT_EQ(RenameNotice::batches(RenameNotice::cursor(when), dir.path()).size(), 2u);
    // A reader that passes the name of the last batch it handled gets what follows, without that
    // batch again.
    auto after = RenameNotice::batches(all[0].first, dir.path());
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].first, all[1].first);
    EXPECT_TRUE(RenameNotice::batches(all[1].first, dir.path()).empty());
    // A folder that nobody has posted to yet reads as empty, not as an error.
    EXPECT_TRUE(RenameNotice::batches("", dir / "missing").empty());
}

TEST(RenameNotice, skipsHiddenTemporaryAndUndecodableFiles) {
    test::TempDir dir;
    // The unknown key "extra" must not make the batch unreadable.
    std::string good = R"({"time": 3, "app": "A", "moves": [{"from": "/a", "to": "/b"}], "extra": 1})";
    test::writeText(dir / "0000000000001-hidden.json", good);
    std::rename((dir / "0000000000001-hidden.json").c_str(), (dir / ".0000000000001-hidden.json").c_str());
    test::writeText(dir / "0000000000002-partial.json.tmp", good);
    test::writeText(dir / "0000000000003-bad.json", "{\"time\": 3");
    test::writeText(dir / "0000000000004-good.json", good);
    test::writeText(dir / "0000000000005-nomoves.json", R"({"time": 5, "app": "A"})");
    test::writeText(dir / "0000000000006-wrongmove.json", R"({"time": 6, "app": "A", "moves": [{"from": "/a"}]})");
    test::writeText(dir / "0000000000007-stringtime.json", R"({"time": "7", "app": "A", "moves": []})");
    // An empty app name and an empty list of moves are still a valid batch; a missing list, as in
    // file 5, is not.
    test::writeText(dir / "0000000000008-empty.json", R"({"time": 8, "app": "", "moves": []})");

    auto read = RenameNotice::batches("", dir.path());
    // Two of the eight files come back. An undecodable file is stepped over and doesn't stop the
    // reading, unlike a file that can't be opened.
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].first, "0000000000004-good.json");
    // The time is taken from the JSON, 3, and not from the 4 in the file name.
    EXPECT_EQ(read[0].second, (RenameNotice::Batch{3, "A", {{"/a", "/b"}}}));
    EXPECT_EQ(read[1].first, "0000000000008-empty.json");
}

TEST(RenameNotice, readingRemovesTheTemporariesACrashLeft) {
    test::TempDir dir;
    const std::string stale = TemporaryNames::smallFileTemporary("0000000000001-a.json", "1");
    const std::string fresh = TemporaryNames::smallFileTemporary("0000000000002-b.json", "2");
    test::writeText(dir / stale, "{");
    test::writeText(dir / fresh, "{");
    // Age tells the two temporaries apart: a recent one may belong to a post still being written,
    // so reading has to leave it.
    test::makeOlder(dir / stale, 120);
    EXPECT_TRUE(RenameNotice::batches("", dir.path()).empty());
    EXPECT_FALSE(fs::exists(dir / stale));
    EXPECT_TRUE(fs::exists(dir / fresh));
}

// A batch that exists but cannot be read is met again by the next call with the same cursor.
TEST(RenameNotice, stopsBeforeABatchThatCannotBeRead) {
    // Mode 0600 shuts out other users, so the reading has to run under another user; the owner
    // could open the file.
    test::TempDir dir;
    std::string batch = R"({"time": 1, "app": "A", "moves": []})";
    for (const char* name : {"0000000000001-a.json", "0000000000002-b.json", "0000000000003-c.json"})
        test::writeText(dir / name, batch);
    ::chmod((dir / "0000000000002-b.json").c_str(), 0600);
    int rc = test::runAsNobody([&] {
        // Reading ends at b and doesn't return c, although c is readable. With c in the result the
        // caller would move its cursor past b and miss that batch for good.
        auto read = RenameNotice::batches("", dir.path());
        return read.size() == 1 && read[0].first == "0000000000001-a.json" ? 0 : 1;
    });
    EXPECT_EQ(rc, 0);
}

TEST(RenameNotice, prunesEntriesByTheirLeadingNumber) {
    test::TempDir dir;
    // The limit is 1,700,000,000,000 − 1,209,600,000 = 1,698,790,400,000. An entry stamped exactly
    // there stays, one stamped a millisecond earlier goes, whatever its extension.
    auto current = at(1'700'000'000'000ms);
    const auto retention = std::chrono::seconds(RenameNotice::retention);
    auto stamp = [](Instant t) { return RenameNotice::cursor(t); };
    // The leading number is compared as a value, so 9 counts as very old even without its padding.
    test::writeText(dir / "9-old.json", "");
    test::writeText(dir / "notes", "");
    test::writeText(dir / (stamp(current - retention - 1ms) + "-x.json.tmp"), "");
    test::writeText(dir / (stamp(current - retention) + "-y.json"), "");
    test::writeText(dir / (stamp(current) + "-z.json"), "");
    test::writeText(dir / ".5-hidden.json", "");
    // This number has more digits than a 64-bit integer holds; the entry is kept, like those that
    // don't start with a digit.
    test::writeText(dir / "99999999999999999999999-huge.json", "");

    RenameNotice::prune(dir.path(), current);
    // The expected names are in byte order: the dot, then the digits, then the letters.
    EXPECT_EQ(namesIn(dir.path()),
              (std::vector<std::string>{".5-hidden.json", stamp(current - retention) + "-y.json",
                                        stamp(current) + "-z.json", "99999999999999999999999-huge.json", "notes"}));
    EXPECT_NO_THROW(RenameNotice::prune(dir / "missing", current));
}

TEST(RenameNotice, postingPrunesExpiredBatches) {
    test::TempDir dir;
    // Stamped 9 ms after the epoch, so any post made at the present time finds it expired.
    test::writeText(dir / "0000000000009-old.json", "");
    ASSERT_TRUE(RenameNotice::post({{"/a", "/b"}}, "A", dir.path(), now(), false));
    EXPECT_FALSE(fs::exists(dir / "0000000000009-old.json"));
    EXPECT_EQ(RenameNotice::batches("", dir.path()).size(), 1u);
}

TEST(RenameNotice, composesRunsOfBatchesFromFirstToLastPath) {
    using B = RenameNotice::Batch;
    using Map = std::map<std::string, std::string>;
    struct Case {
        std::vector<B> batches;
        Map expected;
    };
    // Later batches act on where earlier ones left a file. In the fourth case the swap puts the
    // original b at a, so the later a to c yields b to c while a to b stands. A file that returns
    // to its first path drops out of the map.
    const Case cases[] = {
        {{B{1, "A", {{"a", "b"}}}, B{2, "A", {{"b", "c"}}}}, Map{{"a", "c"}}},
        {{B{1, "A", {{"a", "b"}}}, B{2, "A", {{"b", "a"}}}}, Map{}},
        // One batch is one simultaneous rename: a swap works.
        {{B{1, "A", {{"a", "b"}, {"b", "a"}}}}, Map{{"a", "b"}, {"b", "a"}}},
        {{B{1, "A", {{"a", "b"}, {"b", "a"}}}, B{2, "A", {{"a", "c"}}}}, Map{{"a", "b"}, {"b", "c"}}},
        {{B{1, "A", {{"a", "b"}}}, B{2, "A", {{"x", "y"}}}, B{3, "A", {{"b", "c"}, {"y", "z"}}}},
         Map{{"a", "c"}, {"x", "z"}}},
        {{}, Map{}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(RenameNotice::compose(cases[i].batches), cases[i].expected) << "case " << i;
}

TEST(RenameNotice, encodesABatchThatDecodesToItself) {
    // The negative time, accents, quotes and backslash check that escaping and signs survive the
    // round trip.
    RenameNotice::Batch batch{-5, "Caffè \"1\"", {{"/a/ü.jpg", "/b/\\x.jpg"}, {"/c", "/d"}}};
    std::string text = RenameNotice::encode(batch);
    EXPECT_EQ(text.find('\n'), std::string::npos) << "compact";
    auto decoded = RenameNotice::decode({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, batch);
    EXPECT_EQ(std::hash<RenameNotice::Move>{}(batch.moves[1]), std::hash<RenameNotice::Move>{}({"/c", "/d"}));
}

// Fails the nth system call of a post for n = 1, 2, 3... until one runs through: once, or every
// call from the nth on. A post that fails says so, readers see the whole batch or none, and
// what a failed clean-up leaves is hidden from them and pruned when old.
TEST(RenameNotice, aPostFailedAtAnySystemCallWritesTheWholeBatchOrNone) {
    const Pairs pairs = {{"/p/a.jpg", "/p/b.jpg"}, {"/p/c.jpg", "/q/c.jpg"}};
    const RenameNotice::Batch expected{1500, "Rivodi", {{"/p/a.jpg", "/p/b.jpg"}, {"/p/c.jpg", "/q/c.jpg"}}};
    for (bool persistent : {false, true}) {
        std::size_t n = 1;
        for (;; ++n) {
            SCOPED_TRACE("call " + std::to_string(n) + (persistent ? " on" : ""));
            test::TempDir dir;
            const fs::path folder = dir / "Rinominati";
            // Both hooks are built in each round, but just one is installed; the other is given 0
            // as its position.
            sys::FailNth once(persistent ? 0 : n, EIO);
            test::FailFromNth always(persistent ? n : 0, EIO);
            bool posted;
            {
                // The hook lasts until the end of this block, so the reading and pruning below run
                // on working system calls.
                sys::ScopedHook scoped(persistent ? static_cast<sys::Hook&>(always) : once);
                posted = RenameNotice::post(pairs, "Rivodi", folder, at(1500ms), false);
            }
            const bool fired = persistent ? always.fired() : once.fired();
            auto read = RenameNotice::batches("", folder);
            // The branch follows the result and not whether a fault fired, since a post may
            // succeed in spite of a failed call.
            if (posted) {
                ASSERT_EQ(read.size(), 1u);
                EXPECT_EQ(read[0].second, expected);
            } else {
                EXPECT_TRUE(read.empty());
            }
            // After a single failure the clean-up still works, so no temporary may remain. When
            // the later calls fail too, the clean-up can fail as well and leave one.
            if (!persistent && fs::exists(folder)) { EXPECT_EQ(namesIn(folder).size(), posted ? 1u : 0u); }
            if (fs::exists(folder)) {
                // One second past the retention of a batch stamped 1500, so whatever the post left
                // has expired.
                RenameNotice::prune(folder, at(1500ms) + std::chrono::seconds(RenameNotice::retention) + 1s);
                EXPECT_TRUE(namesIn(folder).empty());
            }
            // No fault fired, so the post makes fewer than n calls and each position has been
            // tried.
            if (!fired) break;
            ASSERT_LT(n, 100u);
        }
        // At least six positions must have failed before the clean run; a hook that isn't reached
        // would end the loop at 1 and prove nothing.
        EXPECT_GT(n, 6u);
    }
}

}  // namespace
}  // namespace varnelt
