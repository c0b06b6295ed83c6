// Writing and reading the cull diary: buffering, syncs, failures reported once, torn lines.
#include "cull/cull_diary.hpp"

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

#include <gtest/gtest.h>

#include "cull/diary_builders.hpp"
#include "support/scripted_hook.hpp"
#include "platform/path_text.hpp"
#include "support/test_support.hpp"

namespace varnelt {
namespace {

namespace fs = std::filesystem;
using test::readText;
using test::TempDir;
using test::viewedEntry;

// What errorHandler was told, in order; absent texts are recoveries.
struct Reports {
    // The diary reports from its own queue while the test reads, so both sides take this lock.
    std::mutex mutex;
    std::vector<std::optional<std::string>> told;
    CullDiary::ErrorHandler handler() {
        // Captures this, so a Reports must outlive the diary it serves. The tests declare it
        // first, because the diary can still report while it is being destroyed.
        return [this](const std::optional<std::string>& text) {
            std::lock_guard lock(mutex);
            told.push_back(text);
        };
    }
    std::vector<std::optional<std::string>> all() {
        // Returns a copy made under the lock, which later reports cannot change.
        std::lock_guard lock(mutex);
        return told;
    }
};

// Numbered paths make order and gaps visible. Equal arguments must give equal entries, since tests
// call this again to build the text they expect.
std::vector<DiaryEntry> batch(const std::string& prefix, int count) {
    std::vector<DiaryEntry> entries;
    for (int i = 0; i < count; ++i) entries.push_back(viewedEntry("/" + prefix + "/" + std::to_string(i) + ".jpg"));
    return entries;
}

std::vector<std::string> pathsOf(const std::vector<DiaryEntry>& entries) {
    std::vector<std::string> paths;
    for (const auto& e : entries) paths.push_back(e.path);
    return paths;
}

TEST(CullDiary, theFirstAppendMakesFolderAndFileAndAnEmptyOneTouchesNothing) {
    TempDir dir;
    const fs::path file = dir / "Varnelt Selects/diario.jsonl";
    CullDiary diary(file);
    // An empty batch must not even create the folder.
    diary.append({});
    EXPECT_EQ(diary.pendingLines(), 0u);
    EXPECT_FALSE(fs::exists(file.parent_path()));
    // A diary whose file does not exist reads as empty, not as an error.
    EXPECT_TRUE(diary.readAll().empty());

    diary.append(batch("a", 3));
    const auto read = diary.readAll();  // without waiting: the queue is serial
    EXPECT_EQ(pathsOf(read), (std::vector<std::string>{"/a/0.jpg", "/a/1.jpg", "/a/2.jpg"}));
    // flushNow() returns the number of lines still unsaved, so 0 means that everything is in the
    // file.
    EXPECT_EQ(diary.flushNow(), 0u);
    EXPECT_EQ(readText(file), test::diaryText(batch("a", 3)));
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

TEST(CullDiary, aTornLastLineStaysALineOfItsOwnAndTheRestReads) {
    TempDir dir;
    const fs::path file = dir / "diario.jsonl";
    const std::string first = viewedEntry("/first").line(), last = viewedEntry("/last").line();
    // A good line, a broken but ended one, another good one, and a last line cut off without its
    // newline, as an interrupted write leaves it.
    test::writeText(file, first + "{\"kind\":\"vie garbage\n" + last + "{\"kind\":\"viewed\",\"pa");
    CullDiary diary(file);
    EXPECT_EQ(pathsOf(diary.readAll()), (std::vector<std::string>{"/first", "/last"}));
    diary.append(batch("new", 2));
    ASSERT_EQ(diary.flushNow(), 0u);
    const std::string text = readText(file);
    // The append has to start with a newline of its own. Otherwise "/new/0.jpg" would be glued to
    // the torn piece and become unreadable with it. The writer escapes slashes, hence the "\/" in
    // the text searched for.
    EXPECT_NE(text.find("{\"kind\":\"viewed\",\"pa\n{\"kind\":\"viewed\",\"path\":\"\\/new\\/0.jpg\""),
              std::string::npos)
        << text;
    EXPECT_EQ(pathsOf(CullDiary::entries(test::readBytes(file))),
              (std::vector<std::string>{"/first", "/last", "/new/0.jpg", "/new/1.jpg"}));
}

TEST(CullDiary, aFullDiskIsReportedOnceAndKeepsEveryLine) {
    TempDir dir;
    const fs::path file = dir / "diario.jsonl";
    // Writing to /dev/full fails with ENOSPC, and the link lets the diary reach it under its usual
    // name.
    fs::create_symlink("/dev/full", file);
    Reports reports;
    CullDiary diary(file);
    diary.setErrorHandler(reports.handler());
    diary.append(batch("a", 3));
    diary.append(batch("b", 2));
    // Three lines and two: the second batch joins the first in the buffer, and the retry at the
    // flush loses neither.
    EXPECT_EQ(diary.flushNow(), 5u);
    EXPECT_EQ(diary.pendingLines(), 5u);
    // The later attempts fail for the same reason and so add no further report.
    EXPECT_EQ(reports.all(), (std::vector<std::optional<std::string>>{"disk full"}));
}

TEST(CullDiary, writesEverythingInOrderOnceSpaceIsBackAndSaysSoOnce) {
    TempDir dir;
    const fs::path file = dir / "diario.jsonl";
    test::ScriptedHook hook;
    std::atomic<int> failures{3};
    hook.script = [&](sys::Call call) -> sys::Fault {
        // Three failures match the three appends, each of which tries one write; the flush makes
        // the fourth, which succeeds.
        if (call == sys::Call::write && failures > 0) {
            --failures;
            return {ENOSPC};
        }
        return {};
    };
    Reports reports;
    // The first member of Setup replaces the writing and the last is the hook for system calls;
    // here only the hook is set.
    CullDiary diary(file, CullDiary::Setup{{}, {}, &hook});
    diary.setErrorHandler(reports.handler());
    diary.append(batch("a", 2));
    EXPECT_EQ(diary.pendingLines(), 2u);
    diary.append(batch("b", 1));
    EXPECT_EQ(diary.pendingLines(), 3u);
    diary.append(batch("c", 2));
    EXPECT_EQ(diary.pendingLines(), 5u);
    EXPECT_EQ(diary.flushNow(), 0u) << "the fourth write goes through";
    // The absent text is the recovery, told once after the one failure report.
    EXPECT_EQ(reports.all(), (std::vector<std::optional<std::string>>{"disk full", std::nullopt}));
    std::vector<DiaryEntry> expected = batch("a", 2);
    // Lines held back must reach the file in the order they were appended: a, b, c.
    for (const auto& more : {batch("b", 1), batch("c", 2)}) expected.insert(expected.end(), more.begin(), more.end());
    EXPECT_EQ(readText(file), test::diaryText(expected));
}

TEST(CullDiary, aReadOnlyDiskAndAMissingPermissionSayWhatTheyAre) {
    TempDir dir;
    test::ScriptedHook hook;
    hook.script = [](sys::Call call) -> sys::Fault {
        return call == sys::Call::open ? sys::Fault{EROFS} : sys::Fault{};
    };
    Reports reports;
    {
        // The diary ends with this block and then reports its unsaved line as lost, which is why
        // only the first report is compared below.
        CullDiary diary(dir / "diario.jsonl", CullDiary::Setup{{}, {}, &hook});
        diary.setErrorHandler(reports.handler());
        diary.append(batch("a", 1));
        EXPECT_EQ(diary.flushNow(), 1u);
    }
    ASSERT_FALSE(reports.all().empty());
    EXPECT_EQ(reports.all().front(), "read-only disk");

    // A folder this user may not write in.
    const fs::path locked = dir / "locked";
    fs::create_directories(locked);
    // Others may pass through the folder but not create anything in it, so opening the diary there
    // gives EACCES.
    fs::permissions(locked, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    // Runs as another user because root is not held back by folder permissions. The result tells
    // which check failed: 1 for the number of unsaved lines, 2 for the report.
    const int rc = test::runAsNobody([&] {
        Reports childReports;
        CullDiary diary(locked / "diario.jsonl");
        diary.setErrorHandler(childReports.handler());
        diary.append(batch("a", 1));
        if (diary.flushNow() != 1) return 1;
        // Taken before the diary is destroyed, so the message about lost lines is not among these.
        auto told = childReports.all();
        return told.size() == 1 && told[0] == "no permission" ? 0 : 2;
    });
    EXPECT_EQ(rc, 0);
}

TEST(CullDiary, errorTextsByCode) {
    struct Case {
        int code;
        std::string text;
    };
    const Case cases[] = {{ENOSPC, "disk full"},    {EDQUOT, "disk full"},     {EACCES, "no permission"},
                          {EPERM, "no permission"}, {EROFS, "read-only disk"}, {EIO, std::strerror(EIO)}};
    for (const auto& c : cases) {
        EXPECT_EQ(CullDiary::errorText(c.code), c.text);
        // A system_error's own message would carry the "write" prefix; the text must come from the
        // code alone.
        EXPECT_EQ(CullDiary::errorText(std::system_error(c.code, std::generic_category(), "write")), c.text);
    }
    // A filesystem_error is a system_error too, so its code decides and not its message "x".
    EXPECT_EQ(CullDiary::errorText(fs::filesystem_error("x", std::error_code(ENOSPC, std::generic_category()))),
              "disk full");
    // An exception without a code can only give its own message.
    EXPECT_EQ(CullDiary::errorText(std::runtime_error("the tool refused")), "the tool refused");
}

TEST(CullDiary, aWriteOverrideGetsTheBytesTheFileWouldHaveGot) {
    TempDir dir;
    std::string received;
    bool fail = true;
    Reports reports;
    // Stands in for the file: a throw here counts as a failed write, so the lines stay pending and
    // the message is reported.
    CullDiary diary(dir / "diario.jsonl", CullDiary::Setup{[&](std::span<const std::uint8_t> bytes) {
                                                               if (fail) throw std::runtime_error("tool gone");
                                                               received.assign(bytes.begin(), bytes.end());
                                                           },
                                                           {},
                                                           nullptr});
    diary.setErrorHandler(reports.handler());
    diary.append(batch("a", 2));
    EXPECT_EQ(diary.flushNow(), 2u);
    EXPECT_TRUE(received.empty());
    // The override reads fail on the diary's queue, and fail is a plain bool, so the queue must be
    // idle before it changes.
    diary.waitUntilIdle();
    fail = false;
    EXPECT_EQ(diary.flushNow(), 0u);
    EXPECT_EQ(received, test::diaryText(batch("a", 2)));
    // With an override the diary must not create the file itself.
    EXPECT_FALSE(fs::exists(dir / "diario.jsonl"));
    EXPECT_EQ(reports.all(), (std::vector<std::optional<std::string>>{"tool gone", std::nullopt}));
}

TEST(CullDiary, theErrorHandlerMayAskTheDiaryWithoutWaitingForItself) {
    TempDir dir;
    const fs::path file = dir / "diario.jsonl";
    fs::create_symlink("/dev/full", file);
    std::optional<bool> compacted;
    std::optional<std::size_t> pending;
    // Declared after compacted and pending, so it is destroyed before them and a last call of the
    // handler still finds them alive.
    auto diary = std::make_unique<CullDiary>(file);
    CullDiary* raw = diary.get();
    diary->setErrorHandler([&](const std::optional<std::string>& text) {
        // Asks once, on the first failure. The loss message sent while the diary is being
        // destroyed also ends here, before raw would be used again.
        if (!text || compacted) return;
        // Runs inside the diary's own queue. Waiting for that queue here would never end, so
        // compact() has to notice this and answer false at once.
        compacted = raw->compact(0, 0, Instant());
        pending = raw->pendingLines();
    });
    diary->append(batch("a", 4));
    diary->waitUntilIdle();
    EXPECT_EQ(compacted, false);
    EXPECT_EQ(pending, 4u);
}

TEST(CullDiary, linesThatCannotBeWrittenAreReportedLostWhenTheDiaryGoes) {
    TempDir dir;
    fs::create_symlink("/dev/full", dir / "diario.jsonl");
    Reports reports;
    {
        // The block ends the diary with three lines unsaved: the first report comes from the
        // append, the second from the destruction.
        CullDiary diary(dir / "diario.jsonl");
        diary.setErrorHandler(reports.handler());
        diary.append(batch("a", 3));
    }
    const auto told = reports.all();
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0], "disk full");
    EXPECT_EQ(told[1], "disk full; 3 unsaved lines of the cull diary are lost");
}

TEST(CullDiary, anEntryThatCannotBeEncodedIsDroppedAlone) {
    TempDir dir;
    CullDiary diary(dir / "diario.jsonl");
    auto entries = batch("a", 2);
    // JSON has no NaN, so this entry has no line. It sits between two good ones to show that the
    // rest of the batch survives.
    entries.insert(entries.begin() + 1, test::marksEntry("/nan", Marks(), {}, {}, std::nan("")));
    diary.append(entries);
    // The dropped entry does not count as unsaved, unlike the path that is not text in the next
    // test.
    EXPECT_EQ(diary.flushNow(), 0u);
    EXPECT_EQ(pathsOf(diary.readAll()), (std::vector<std::string>{"/a/0.jpg", "/a/1.jpg"}));
}

TEST(CullDiary, aPathThatIsNotTextIsReportedOnceAndCountsAsUnsaved) {
    TempDir dir;
    const fs::path file = dir / "diario.jsonl";
    Reports reports;
    CullDiary diary(file);
    diary.setErrorHandler(reports.handler());
    auto entries = batch("a", 2);
    // A lone 0xE9 byte is not valid UTF-8, so this path cannot stand in a JSON line.
    entries.insert(entries.begin() + 1, test::marksEntry("/caf\xE9.jpg", Marks(4, {}, Flag::none)));
    diary.append(entries);
    diary.append({test::marksEntry("/caf\xE9.jpg", Marks(5, {}, Flag::none))});
    EXPECT_EQ(diary.flushNow(), 2u) << "both marks of the photo are lost, and said to be";
    // No recovery follows, although the neighbours were written, because the two marks remain
    // unsaved.
    EXPECT_EQ(reports.all(), (std::vector<std::optional<std::string>>{std::string(unstorableNameText)}));
    EXPECT_EQ(readText(file), test::diaryText(batch("a", 2))) << "its neighbours are written";
}

TEST(CullDiary, linesThatReachedTheFileBeforeAFailureAreNotWrittenAgain) {
    struct Case {
        const char* name;
        sys::Call failing;
    };
    const Case cases[] = {{"a write cut short, then a full disk", sys::Call::write},
                          {"every byte written, the sync failing", sys::Call::fsync}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path file = dir / "diario.jsonl";
        const auto entries = batch("a", 3);
        // Makes the first write stop inside the second line, so the file holds one whole line and
        // five bytes more when the next write fails.
        const std::size_t cut = entries[0].line().size() + 5;  // the first line and a piece of the second
        test::ScriptedHook hook;
        int writes = 0;
        bool failed = false;
        hook.script = [&](sys::Call call) -> sys::Fault {
            // The order of the tests matters: writes goes up only on write calls, in both cases. A
            // fault of 0 with a length is no error, just a write that takes fewer bytes than
            // asked.
            if (call == sys::Call::write && ++writes == 1 && c.failing == sys::Call::write) return {0, cut};
            // Fails once only: the second write in the first case, the first sync in the second.
            if (call == c.failing && !failed && (c.failing != sys::Call::write || writes == 2)) {
                failed = true;
                return {ENOSPC};
            }
            return {};
        };
        Reports reports;
        CullDiary diary(file, CullDiary::Setup{{}, {}, &hook});
        diary.setErrorHandler(reports.handler());
        diary.append(entries);
        // All three count although some or all of their bytes are in the file, because without a
        // sync they may not survive.
        EXPECT_EQ(diary.pendingLines(), 3u) << "unsaved until synced";
        EXPECT_EQ(diary.flushNow(), 0u);
        EXPECT_TRUE(failed);
        EXPECT_EQ(reports.all(), (std::vector<std::optional<std::string>>{"disk full", std::nullopt}));
        // Compares entries and not bytes, which allows a torn piece on a line of its own but no
        // entry twice.
        EXPECT_EQ(pathsOf(CullDiary::entries(test::readBytes(file))), pathsOf(entries)) << "each line once";
    }
}

TEST(CullDiary, appendsFollowTheFileWhenAnotherProgramReplacesIt) {
    TempDir dir;
    const fs::path file = dir / "diario.jsonl";
    CullDiary diary(file);
    diary.append(batch("a", 1));
    ASSERT_EQ(diary.flushNow(), 0u);
    // Another instance compacts: a new file takes the name.
    test::writeText(dir / "new.jsonl", viewedEntry("/kept").line());
    // The name now leads to a different file. A descriptor kept open from the first append would
    // go on writing to the replaced one, and "/b/0.jpg" would be lost.
    fs::rename(dir / "new.jsonl", file);
    diary.append(batch("b", 1));
    ASSERT_EQ(diary.flushNow(), 0u);
    EXPECT_EQ(pathsOf(CullDiary::entries(test::readBytes(file))), (std::vector<std::string>{"/kept", "/b/0.jpg"}));
}

TEST(CullDiary, theStandardDiaryLivesInTheDataFolder) {
    TempDir dir;
    const char* old = std::getenv("CFFIXED_USER_HOME");
    // Copied because the pointer from getenv may not survive the setenv below.
    std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("CFFIXED_USER_HOME", (dir / "home").c_str(), 1);
    // EXPECT and not ASSERT, so that the environment is put back for later tests even on a
    // failure.
    EXPECT_EQ(CullDiary::standard()->file(), dir / "home/.local/share/Varnelt Selects/diario.jsonl");
    EXPECT_EQ(CullDiary::standard()->queueLabel(), "varnelt.selects.diario");
    if (saved) ::setenv("CFFIXED_USER_HOME", saved->c_str(), 1);
    else ::unsetenv("CFFIXED_USER_HOME");
}

}  // namespace
}  // namespace varnelt
