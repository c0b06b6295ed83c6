// Failed changes waiting for a rewrite, and the file that keeps them across restarts.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/regex.hpp"
#include "sidecar/writer/writer_harness.hpp"

namespace varnelt::test {
namespace {

// Left without an identity, the change gets the one of the file on disk when it is recorded.
Pending marksChange(int n, std::optional<FileIdentity> identity = std::nullopt) {
    Pending p;
    p.marks = stars(n);
    p.fields = MarkFields::stars;
    p.identity = identity;
    return p;
}

// Counts photos, not changes, as the map has one entry for each path.
std::size_t decodeCount(const fs::path& file) {
    const std::string text = readText(file);
    return SidecarWriter::decodeRewrites({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}).map.size();
}

TEST(RewriteQueue, mergesFailuresOfOnePhotoWithOneIdentityAndKeepsAnotherIdentityApart) {
    Harness h(true);
    const fs::path raw = h.photo("a.CR3");
    Queue& q = h.queue();
    q.recordFailure(raw, "foto non trovata", marksChange(2));
    Pending orientation;
    orientation.orientation = 6;
    orientation.remember = true;
    // Neither change names an identity, so both get the file's own. Equal identities merge, and
    // this orientation joins the marks already waiting.
    q.recordFailure(raw, "sidecar in sola lettura", orientation);
    ASSERT_EQ(q.snapshot().rewrite.at(raw.string()).size(), 1u);
    const Pending merged = q.snapshot().rewrite.at(raw.string())[0];
    EXPECT_EQ(merged.marks, stars(2));
    EXPECT_EQ(merged.orientation, 6);
    EXPECT_FALSE(merged.remember) << "the flags never wait for a rewrite";
    EXPECT_EQ(merged.identity, FileIdentity::read(raw)) << "the file's identity when none was given";

    // This identity is not the file's, so the change must stay apart although it belongs to the
    // same path.
    q.recordFailure(raw, "x", marksChange(3, FileIdentity{1, 2}));
    EXPECT_EQ(q.snapshot().rewrite.at(raw.string()).size(), 2u);
    // The reports count changes and not photos: the merge leaves the count at 1, the separate
    // identity raises it to 2.
    EXPECT_EQ(h.told().rewrite, (std::vector<std::size_t>{1, 1, 2}));
}

TEST(RewriteQueue, onlyReportsAFailureWhoseChangeCarriesNothing) {
    const TempDir state;
    Harness h(true, std::nullopt, state / "rewrite.json");
    Pending nothing;
    nothing.marks = stars(3);  // no fields
    // Marks without fields would write nothing, and the remember flag does not wait for a rewrite,
    // so nothing is left to keep. The failure itself is still reported.
    nothing.remember = true;
    h.queue().recordFailure(h.at("a.CR3"), "uno", nothing);
    h.queue().recordFailure(h.at("a.CR3"), "due", std::nullopt);
    const Told told = h.told();
    EXPECT_EQ(told.failures, (std::vector<Failure>{{h.at("a.CR3"), "uno"}, {h.at("a.CR3"), "due"}}));
    EXPECT_TRUE(told.rewrite.empty());
    EXPECT_TRUE(namesIn(state.path()).empty());
}

TEST(RewriteQueue, keepsTheFileInStepWithTheQueueAndRemovesItWhenEmpty) {
    const TempDir state;
    // The folder "deep" does not exist yet, so the first save has to create it.
    const fs::path file = state.path() / "deep" / "rewrite.json";
    Harness h(true, std::nullopt, file);
    const fs::path raw = h.photo("a.CR3");
    setModified(raw, at(0));
    Pending p;
    p.orientation = 6;
    // The extra 750 milliseconds are lost on saving: the file says 09:30:00Z, and reading it gives
    // the whole second 1,772,357,400.
    p.since = Instant(std::chrono::seconds(1'772'357'400) + std::chrono::milliseconds(750));
    p.identity = FileIdentity{11, 1'700'000'000};
    h.queue().recordFailure(raw, "x", p);
    EXPECT_EQ(
        readText(file),
        "{\"" + raw.string() +
            R"(":[{"fields":0,"identity":{"modified":1700000000,"size":11},"orientation":6,"since":"2026-03-01T09:30:00Z"}]})");

    // A second queue reads it back, with the date in whole seconds.
    h.stop();
    // The first queue has been stopped by now, so two queues never work on the same file at once.
    Harness again(true, std::nullopt, file);
    Queue::State s = again.queue().snapshot();
    EXPECT_EQ(s.rewrite.at(raw.string())[0].since, Instant(std::chrono::seconds(1'772'357'400)));
    EXPECT_FALSE(s.damagedRewrite);

    again.queue().recordFailure(raw, "x", marksChange(1));  // the file's identity now: a second entry
    // The identity given here is that of the entry read from the file, not the one the photo has
    // on disk. That entry folds in, and the one recorded a line earlier stays.
    again.queue().queueMarks(raw, stars(2), MarkFields::stars, at(0), FileIdentity{11, 1'700'000'000}, std::nullopt);
    EXPECT_EQ(again.queue().rewritePaths().size(), 1u) << "one entry folded, one stays";
    EXPECT_TRUE(fs::exists(file));
    again.release();  // the queued change, with its old identity, is written first
    // The entry left over carries the identity the photo really has, so the retry takes it. The
    // list is then empty and the file goes with it.
    again.queue().retryRewrites();
    EXPECT_TRUE(again.queue().rewritePaths().empty());
    EXPECT_FALSE(fs::exists(file));
    // Saving an empty list when the file is already gone must not count as an error.
    again.queue().saveRewrites();
    EXPECT_TRUE(again.told().saveErrors.empty());
}

TEST(RewriteQueue, readsTheSingleFormWithoutMovingItAndRewritesItAsLists) {
    const TempDir state;
    const fs::path file = state / "rewrite.json";
    writeText(file, R"({"/Photos/a.CR3":{"orientation":6}})");
    Harness h(true, std::nullopt, file);
    EXPECT_FALSE(h.queue().damagedRewrite());
    EXPECT_EQ(h.queue().rewritePaths(), std::vector<std::string>{"/Photos/a.CR3"});
    // Recording a failure triggers the save that turns the old entry into a list as well.
    h.queue().recordFailure("/Photos/b.CR3", "x", marksChange(1));
    EXPECT_EQ(
        readText(file),
        R"({"/Photos/a.CR3":[{"fields":0,"orientation":6}],"/Photos/b.CR3":[{"fields":1,"marks":{"flag":0,"stars":1}}]})");
    EXPECT_EQ(namesIn(state.path()), std::vector<std::string>{"rewrite.json"});
}

TEST(RewriteQueue, movesADamagedFileAsideAndKeepsItsGoodEntries) {
    // The number is how many photos survive. In the first case a keeps one of its two changes and
    // b loses its only one, which makes 1.
    const std::vector<std::pair<std::string, std::size_t>> cases = {
        {R"({"/a.CR3":[{"orientation":6},{"fields":"x"}],"/b.CR3":[{"fields":"x"}]})", 1},
        {"", 0},
        {"[]", 0},
        {"not json at all", 0},
    };
    for (const auto& [content, kept] : cases) {
        const TempDir state;
        const fs::path file = state / "rewrite.json";
        writeText(file, content);
        Harness h(true, std::nullopt, file);
        const auto moved = h.queue().damagedRewrite();
        ASSERT_TRUE(moved) << content;
        // The moved copy holds the whole text as it was, including the parts that could not be
        // read.
        EXPECT_EQ(readText(*moved), content);
        EXPECT_TRUE(
            Regex::cached("rewrite\\.json \\d{4}-\\d\\d-\\d\\d \\d{6}\\.bak").matchesWhole(moved->filename().string()))
            << moved->filename();
        EXPECT_EQ(h.queue().rewritePaths().size(), kept) << content;
        EXPECT_FALSE(h.queue().unreadableRewrite());
        EXPECT_FALSE(fs::exists(file));
        h.queue().recordFailure("/c.CR3", "x", marksChange(1));
        // The new file starts from the salvage: the photos kept plus the one just added.
        EXPECT_EQ(decodeCount(file), kept + 1) << content;
    }
}

// Run as an unprivileged user: the file belongs to that user, who can make it unreadable and
// readable again.
TEST(RewriteQueue, neverTouchesAnUnreadableFileAndPutsItsEntriesFirstOnceItReads) {
    const int rc = runAsNobody([] {
        const TempDir state;
        const fs::path file = state / "rewrite.json";
        Harness h(true, std::nullopt, file);
        const fs::path b = h.photo("b.CR3");
        const std::string stored = "{\"" + b.string() + R"(":[{"orientation":6}]})";
        // The text must be in place and unreadable before the queue is first asked for below, so
        // that the queue meets it in that state.
        writeText(file, stored);
        ::chmod(file.c_str(), 0);
        Queue& q = h.queue();
        if (!q.unreadableRewrite() || !q.rewritePaths().empty()) return 1;

        q.recordFailure(b, "x", marksChange(1));
        q.recordFailure(b, "x", marksChange(2));
        const Told told = h.told();
        // Two saves failed for the same reason, and the error is told once.
        if (told.saveErrors != std::vector<std::optional<std::string>>{q.unreadableRewrite()->errorDescription()})
            return 2;

        auto later = std::make_shared<std::vector<std::optional<std::string>>>();
        // From here on reports go to a new list, so the first error is not in it.
        q.setOnSaveError([later](const std::optional<std::string>& e) { later->push_back(e); });
        q.queueMarks(b, stars(3), MarkFields::stars, at(0), std::nullopt, std::nullopt);  // empties the queue
        // An empty queue normally removes its file. Here that would destroy entries the queue has
        // never read, so the file has to stay.
        if (!q.rewritePaths().empty() || !fs::exists(file)) return 3;
        if (!later->empty()) return 4;
        ::chmod(file.c_str(), 0400);
        // The file was opened up only for this look and is closed again before the next failure.
        if (readText(file) != stored) return 5;
        ::chmod(file.c_str(), 0);

        q.recordFailure(b, "x", marksChange(4));
        ::chmod(file.c_str(), 0600);
        // The empty list wakes no photo, but the call still tries the file again now that it can
        // be read.
        q.retryRewrites(std::vector<fs::path>{});
        if (q.unreadableRewrite()) return 6;
        const std::string text = readText(file);
        const auto map =
            SidecarWriter::decodeRewrites({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}).map;
        const auto& list = map.at(b.string());
        // The stored orientation comes first and the failure recorded meanwhile follows. Marks 1
        // and 2 are absent because they were folded into the queued change.
        if (list.size() != 2 || list[0].orientation != 6 || list[1].marks != stars(4)) return 7;
        // An empty value reports that saving works again, and it comes once.
        if (*later != std::vector<std::optional<std::string>>{std::nullopt}) return 8;
        return 0;
    });
    EXPECT_EQ(rc, 0);
}

// A damaged file that cannot be moved aside is left alone like an unreadable one, instead of
// being overwritten with what could be salvaged from it.
TEST(RewriteQueue, keepsADamagedFileThatCannotBeMovedAndMovesItAtTheNextSave) {
    const int rc = runAsNobody([] {
        const TempDir state;
        const fs::path folder = state / "locked";
        fs::create_directory(folder);
        const fs::path file = folder / "rewrite.json";
        const std::string damaged = R"({"/p/a.CR3":[{"orientation":6},{"fields":"x"}]})";
        writeText(file, damaged);
        ::chmod(folder.c_str(), 0555);
        // The folder allows no writing by now. The file can still be read, but renaming it would
        // need write permission on the folder.
        Harness h(true, std::nullopt, file);
        Queue& q = h.queue();
        if (!q.unreadableRewrite() || q.damagedRewrite()) return 1;
        // The good change is in the queue although the damaged file could not be moved.
        if (q.rewritePaths() != std::vector<std::string>{"/p/a.CR3"}) return 2;

        q.recordFailure("/p/c.CR3", "x", marksChange(1));
        q.recordFailure("/p/c.CR3", "x", marksChange(2));
        // The two failures lead to one report, as the reason is the same both times.
        if (h.told().saveErrors.size() != 1 || !h.told().saveErrors[0]) return 3;
        // The file must be untouched, and no temporary may remain beside it.
        if (readText(file) != damaged || namesIn(folder) != std::vector<std::string>{"rewrite.json"}) return 4;

        ::chmod(folder.c_str(), 0755);
        // The folder can be written again, so this save first moves the damaged file aside and
        // then writes a new one.
        q.recordFailure("/p/c.CR3", "x", marksChange(3));
        const auto moved = q.damagedRewrite();
        if (!moved || readText(*moved) != damaged || q.unreadableRewrite()) return 5;
        const std::string text = readText(file);
        const auto map =
            SidecarWriter::decodeRewrites({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}).map;
        // The new file holds the salvaged photo with its one good change next to c.
        if (map.size() != 2 || map.at("/p/a.CR3").size() != 1) return 6;
        // The second report is empty, which says that the save error is over.
        if (h.told().saveErrors.size() != 2 || h.told().saveErrors[1]) return 7;
        return 0;
    });
    EXPECT_EQ(rc, 0);
}

}  // namespace
}  // namespace varnelt::test
