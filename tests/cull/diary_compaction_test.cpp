// Compaction: what it keeps, the archive it leaves, and when it declines.
#include <gtest/gtest.h>

#include "cull/cull_diary.hpp"
#include "cull/diary_builders.hpp"
#include "support/scripted_hook.hpp"
#include "vocabulary/family_env.hpp"

namespace varnelt {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::marksEntry;
using test::sidecarEntry;
using test::viewedEntry;
using Origin = DiaryEntry::Origin;

const Instant kNow = *dates::parseISO8601("2024-06-01T12:00:00Z");
const Instant kOld = kNow - 48h;
// Lies between the other two instants, a day from each, so kOld entries are history and kNow
// entries are recent.
const Instant kCutoff = kNow - 24h;
// In seconds, 24 * 3600, the same distance as from kCutoff to kNow.
constexpr double kDay = 86400;

// The day of the compaction in the local time zone names the archive.
std::string today() { return dates::format(kNow, "yyyy-MM-dd", TimeZone::current()); }

// Matches on the prefix alone, so a file that merely starts like an archive is listed too. The
// names are sorted because a directory is walked in no fixed order.
std::vector<std::string> archivesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().starts_with("diario-archivio-")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Works on entries in memory, with no file involved. The expected values are positions in the
// input, in rising order, so the order of the diary is checked as well.
TEST(CullDiaryCompaction, keepsRecentEntriesAndOfOldOnesWhatRebuildsTheState) {
    const Marks one(1, {}, Flag::none), two(2, {}, Flag::none);
    const FileIdentity id{1, 2};
    struct Case {
        const char* name;
        std::vector<DiaryEntry> entries;
        std::vector<std::size_t> kept;
    };
    // In the second case 0 goes because 1 is later, also has marks and is not from the file; 2
    // stays as the last with an identity and 3 as the last of the path. In the third, an entry
    // exactly at the cut-off counts as recent, even with a later one for the same file. Among the
    // views, 1 repeats 0 and goes, while 3 repeats it too but is recent. Among the sidecars, 0 is
    // the first of all, 2 the last of b and 3 the last of a, so only 1 goes.
    const Case cases[] = {
        {"the last marks entry of a path",
         {marksEntry("a", one, id, {}, {}, kOld), marksEntry("a", two, id, {}, {}, kOld)},
         {1}},
        {"the last not from the file, with marks, with identity",
         {marksEntry("a", one, {}, {}, {}, kOld), marksEntry("a", two, id, Origin::xmp, {}, kOld),
          marksEntry("a", std::nullopt, id, Origin::file, {}, kOld),
          marksEntry("a", std::nullopt, {}, Origin::file, {}, kOld)},
         {1, 2, 3}},
        {"an entry at the cut-off and after it",
         {marksEntry("a", one, id, {}, {}, kCutoff), marksEntry("a", two, id, {}, {}, kNow)},
         {0, 1}},
        {"the first view of a photo",
         {viewedEntry("a", kOld), viewedEntry("a", kOld), viewedEntry("b", kOld), viewedEntry("a", kNow)},
         {0, 2, 3}},
        {"the last sidecar of a path and the first of all",
         {sidecarEntry("a", {}, {}, kOld), sidecarEntry("b", {}, {}, kOld), sidecarEntry("b", {}, {}, kOld),
          sidecarEntry("a", {}, {}, kOld)},
         {0, 2, 3}},
        {"the last of each file version, so a version that comes back keeps its marks",
         {marksEntry("a", one, id, {}, {}, kOld), marksEntry("a", two, FileIdentity{3, 4}, {}, {}, kOld),
          marksEntry("a", two, id, {}, {}, kOld), marksEntry("a", one, FileIdentity{3, 4}, {}, {}, kOld)},
         {2, 3}},
        {"paths apart", {marksEntry("a", one, id, {}, {}, kOld), marksEntry("b", one, id, {}, {}, kOld)}, {0, 1}},
    };
    for (const auto& c : cases) EXPECT_EQ(CullDiary::keptIndices(c.entries, kCutoff), c.kept) << c.name;
}

TEST(CullDiaryCompaction, aThousandOldLinesOfOnePhotoBecomeOneAndTheOldFileIsArchivedWhole) {
    test::TempDir dir;
    const fs::path file = dir / "diario.jsonl";
    std::vector<DiaryEntry> entries;
    // The stars run from 0 to 5 and the last entry has 999 % 6 = 3, so a survivor taken from just
    // before it would show.
    for (int i = 0; i < 1000; ++i)
        entries.push_back(marksEntry("/a.jpg", Marks(i % 6, {}, Flag::none), FileIdentity{1, 2}, {}, {}, kOld));
    std::string text = test::diaryText(entries);
    // The search starts at the middle and the text goes in just after a line feed, so it forms a
    // line of its own and damages no entry.
    text.insert(text.find('\n', text.size() / 2) + 1, "not a line of the diary\n");
    test::writeText(file, text);
    std::vector<fs::path> discarded;
    // The callback takes the place of the trash and records each archive that compaction would
    // discard.
    CullDiary diary(file, CullDiary::Setup{{}, [&](const fs::path& p) { discarded.push_back(p); }, nullptr});

    ASSERT_TRUE(diary.compact(1000, kDay, kNow));
    // A line that does not decode is carried over rather than dropped, and keeps its place before
    // the entry that followed it.
    EXPECT_EQ(test::readText(file), "not a line of the diary\n" + entries.back().line());
    EXPECT_EQ(archivesIn(dir.path()), std::vector<std::string>{"diario-archivio-" + today() + ".jsonl"});
    // The archive holds the old file byte for byte, the undecodable line included.
    EXPECT_EQ(test::readText(dir / ("diario-archivio-" + today() + ".jsonl")), text);

    // The same day again: the next free name. Appends go to the new file.
    diary.append(entries);
    ASSERT_TRUE(diary.compact(1000, kDay, kNow));
    // A space sorts before a full stop, so the name with the 2 comes first although it was made
    // second.
    EXPECT_EQ(archivesIn(dir.path()), (std::vector<std::string>{"diario-archivio-" + today() + " 2.jsonl",
                                                                "diario-archivio-" + today() + ".jsonl"}));
    // The survivor of the first run and the thousand appended lines share one path and identity,
    // so one entry is left. The undecodable line is not counted here.
    EXPECT_EQ(CullDiary::entries(test::readBytes(file)).size(), 1u);
    // Two archives are within the three that are kept, so nothing may be discarded.
    EXPECT_TRUE(discarded.empty());
}

TEST(CullDiaryCompaction, declinesWhenSmallRecentOrUnsaved) {
    test::TempDir dir;
    const fs::path file = dir / "diario.jsonl";
    std::vector<DiaryEntry> recent;
    // Each entry has an identity of its own and the time kNow, so there is nothing for compaction
    // to drop.
    for (int i = 0; i < 50; ++i) recent.push_back(marksEntry("/a.jpg", Marks(), FileIdentity{1, i}, {}, {}, kNow));
    test::writeDiary(file, recent);
    const std::string before = test::readText(file);
    CullDiary diary(file);
    // A file of exactly the threshold size is still left alone; it has to be larger.
    EXPECT_FALSE(diary.compact(static_cast<std::int64_t>(before.size()), kDay, kNow)) << "not above the threshold";
    EXPECT_FALSE(diary.compact(0, kDay, kNow)) << "everything is recent: it would not halve the file";
    EXPECT_EQ(test::readText(file), before);

    const fs::path full = dir / "full.jsonl";
    // On Linux each write to this device fails for lack of space, so the appended lines cannot
    // reach the disk and stay with the diary object.
    fs::create_symlink("/dev/full", full);
    CullDiary failing(full);
    failing.append(recent);
    EXPECT_FALSE(failing.compact(0, 0, kNow)) << "lines still unsaved";
    // A refusal has to come before anything is archived, so none of the three attempts leaves a
    // file behind.
    EXPECT_TRUE(archivesIn(dir.path()).empty());
}

TEST(CullDiaryCompaction, linesAppendedMeanwhileComeAfterTheKeptOnes) {
    test::TempDir dir;
    const fs::path file = dir / "diario.jsonl";
    std::vector<DiaryEntry> old;
    for (int i = 0; i < 100; ++i) old.push_back(viewedEntry("/a.jpg", kOld));
    test::writeDiary(file, old);
    // Another writer appends once compaction has read the file (its first close).
    CullDiary other(file);
    test::ScriptedHook hook;
    bool appended = false;
    hook.script = [&](sys::Call call) -> sys::Fault {
        // The flag limits the script to the first close. The other diary has no hook, so its own
        // system calls do not come through here.
        if (call == sys::Call::close && !appended) {
            appended = true;
            other.append({viewedEntry("/late/1.jpg", kNow), viewedEntry("/late/2.jpg", kNow)});
            // Zero means that no line is left unsaved, so both late lines are in the file before
            // compaction goes on.
            EXPECT_EQ(other.flushNow(), 0u);
        }
        return {};
    };
    CullDiary diary(file, CullDiary::Setup{{}, {}, &hook});
    ASSERT_TRUE(diary.compact(0, kDay, kNow));
    // Without this, a compaction that made no close call through the hook would leave the race
    // untested.
    EXPECT_TRUE(appended);
    // The hundred equal views shrink to the first one, and the two late lines follow it in the
    // order they were appended.
    EXPECT_EQ(test::readText(file),
              old.front().line() + viewedEntry("/late/1.jpg", kNow).line() + viewedEntry("/late/2.jpg", kNow).line());
}

TEST(CullDiaryCompaction, keepsTheNewestThreeArchivesAndSendsTheOthersToTheTrash) {
    test::FamilyHome home;
    const fs::path folder = home.dir / "selects";
    fs::create_directories(folder);
    // Made oldest first, with modification times in the same order for file systems without a birth time.
    const std::vector<std::string> older = {"diario-archivio-2024-01-01.jsonl", "diario-archivio-2024-02-01.jsonl",
                                            "diario-archivio-2024-03-01.jsonl"};
    for (std::size_t i = 0; i < older.size(); ++i)
        test::makeFile(folder / older[i], 3, 1'700'000'000 + static_cast<std::int64_t>(i));
    // Shares the prefix but is no dated archive, so it must neither count towards the three nor be
    // removed.
    test::writeText(folder / "diario-archivio-notes.txt", "not an archive");
    std::vector<DiaryEntry> entries(40, viewedEntry("/a.jpg", kOld));
    test::writeDiary(folder / "diario.jsonl", entries);

    // No discard callback is given here, so the default route to the trash of the home folder is
    // what gets tested.
    CullDiary diary(folder / "diario.jsonl");
    ASSERT_TRUE(diary.compact(0, kDay, kNow));
    const auto left = archivesIn(folder);
    // Three old archives and the new one make four; the oldest leaves, and the text file brings
    // the listing back to four.
    EXPECT_EQ(left.size(), 4u) << "three archives and the text file";
    EXPECT_FALSE(fs::exists(folder / older[0]));
    const fs::path trash = home.dir / "home/.local/share/Trash";
    EXPECT_TRUE(fs::exists(trash / "files" / older[0]));
    // The desktop trash keeps the item under files and a record of the same name plus .trashinfo
    // under info; both are needed to restore it.
    EXPECT_TRUE(fs::exists(trash / "info" / (older[0] + ".trashinfo")));
}

}  // namespace
}  // namespace varnelt
