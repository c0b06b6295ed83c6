/*
 * Checks CrashWatch with processes that really die: a child program crashes, aborts, is killed or
 * quits in a given folder, and a new CrashWatch on that folder has to report the run or ignore it.
 * Two files carry the state from one run to the next: "Running" holds the process identifier, and
 * "Crash.txt" holds a header followed by what was written as the run died. start() judges the old
 * pair and then replaces both files, and finish() removes the marker again. The last test covers
 * CrashContext, the list of names being decoded, which is rendered into a buffer of limited size.
 */
#include "app_services/crash_watch.hpp"

#include <csignal>
#include <functional>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/file_descriptor.hpp"
#include "support/child_environment.hpp"
#include "support/test_support.hpp"

// POSIX leaves this declaration to the program. It is needed to pass this process's environment on
// to a spawned one.
extern char** environ;

using namespace varnelt;

namespace {

// Has to match the child program's own header byte for byte, since whole logs are compared with
// it.
const std::string childHeader = "Crash Child 1.0 (1), started 2025-03-01T09:30:00Z, load address 0x1000\n";

// The defaults mark a child that could not be started: on Linux a status of -1 reads neither as a
// normal exit nor as death by a signal, so the assertions on it fail.
struct ChildEnd {
    int status = -1;
    pid_t pid = -1;
};

// Runs the crash child with the sanitizers' own signal handling off; namespaced, as the second
// process of a new process namespace (under a shell), where every run has the same identifier.
ChildEnd runChild(const std::filesystem::path& folder, const std::string& how, bool namespaced = false) {
    test::ChildEnvironment env(
        {"ASAN_OPTIONS=handle_segv=0:handle_abort=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:"
         "use_sigaltstack=0:detect_leaks=0:allow_user_segv_handler=1",
         "UBSAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_abort=0:handle_sigfpe=0:handle_sigill=0"});
    std::string program = VARNELT_CRASH_CHILD;
    std::string dir = folder.string();
    char* argv[] = {program.data(), dir.data(), const_cast<char*>(how.c_str()), nullptr};
    // The words after the script become $0, $1 and $2. The shell takes identifier 1 in the new
    // namespace, where the kernel would hold back signals that have no handler, and the child gets
    // 2. The closing "exit $?" keeps the shell from replacing itself with the child and passes its
    // result on.
    std::vector<std::string> words = {
        "unshare", "--pid", "--fork", "--mount-proc", "sh", "-c", "\"$0\" \"$1\" \"$2\"; exit $?", program, dir, how};
    std::vector<char*> inNamespace;
    for (auto& word : words) inNamespace.push_back(word.data());
    inNamespace.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = namespaced ? ::posix_spawnp(&pid, "unshare", nullptr, nullptr, inNamespace.data(), env.get())
                                   : ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, env.get());
    if (spawned != 0) return {};
    int status = 0;
    (void)fileops::retryOnEINTR([&] { return ::waitpid(pid, &status, 0); });
    // When namespaced, both values belong to the unshare process, whose exit code is the one the
    // shell passed on.
    return {status, pid};
}

// Seconds and nanoseconds are added and then cut to the precision of Instant, so that the result
// can equal a date that start() took from the same file.
Instant modified(const std::filesystem::path& file) {
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0);
    return Instant(std::chrono::duration_cast<Instant::duration>(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                                 std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

}  // namespace

TEST(CrashWatch, aChildThatReallyEndsLeavesWhatTheNextLaunchFinds) {
    struct Case {
        const char* how;
        int signal;                        // 0: exits normally
        std::vector<std::string> inOrder;  // texts the log holds, in this order
        bool reported;
    };
    // SIGKILL cannot be caught, so "kill" leaves the bare header and is reported only because the
    // marker is still there. "term" leaves its marker too, but the SIGTERM line at the end of its
    // log tells that the run was asked to end, so it is not a crash.
    const Case cases[] = {
        {"segv", SIGSEGV, {"\nSignal: SIGSEGV\n", "crash_child"}, true},
        {"abort", SIGABRT, {"\nSignal: SIGABRT\n", "crash_child"}, true},
        {"terminate", SIGABRT, {"\nSignal: SIGABRT\n"}, true},
        {"thread", SIGABRT, {"\nException: std::runtime_error: boom\n", "\nSignal: SIGABRT\n"}, true},
        {"overflow", SIGSEGV, {"\nSignal: SIGSEGV\n", "crash_child", "crash_child"}, true},
        {"kill", SIGKILL, {}, true},
        {"term", SIGTERM, {}, false},
        {"term-pipe", SIGTERM, {"\nSignal: SIGTERM\n\nSignal: SIGTERM\n"}, false},
        {"quit", 0, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        test::TempDir dir;
        const auto [status, pid] = runChild(dir.path(), c.how);
        if (c.signal) {
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            EXPECT_EQ(WTERMSIG(status), c.signal);
            // Death by a signal leaves the marker with the child's identifier, while a normal exit
            // removes it.
            EXPECT_EQ(test::readText(dir / "Running"), std::to_string(pid));
        } else {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            EXPECT_FALSE(std::filesystem::exists(dir / "Running"));
        }
        const std::string log = test::readText(dir / "Crash.txt");
        EXPECT_TRUE(log.starts_with(childHeader)) << log;
        std::size_t at = 0;
        for (const auto& text : c.inOrder) {
            at = log.find(text, at);
            ASSERT_NE(at, std::string::npos) << text << " in\n" << log;
        }
        const std::string_view how = c.how;
        if (how == "kill" || how == "quit") { EXPECT_EQ(log, childHeader); }
        if (how == "term") { EXPECT_EQ(log, childHeader + "\nSignal: SIGTERM\n"); }
        if (how == "terminate") { EXPECT_EQ(log.find("Exception: "), std::string::npos); }

        // Read before start(), which rewrites the log: the reported date has to be the old file's
        // modification time, not the time of this launch.
        const Instant mtime = modified(dir / "Crash.txt");
        auto crash = CrashWatch(dir.path(), ::getpid()).start("Next 1.0 (1)");
        ASSERT_EQ(crash.has_value(), c.reported);
        if (crash) {
            EXPECT_EQ(crash->text, log);
            EXPECT_EQ(crash->date, mtime);
        }
        // Whether or not it reports a crash, start() leaves its own marker and a log with nothing
        // but the new header.
        EXPECT_EQ(test::readText(dir / "Running"), std::to_string(::getpid()));
        EXPECT_EQ(test::readText(dir / "Crash.txt"), "Next 1.0 (1)\n");
        struct stat st {};
        ASSERT_EQ(::stat((dir / "Crash.txt").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
}

TEST(CrashWatch, aCrashInAProcessNamespaceIsFoundByTheNextRunThere) {
    if (::geteuid() != 0) GTEST_SKIP() << "a process namespace needs root";
    test::TempDir dir;
    const auto crashed = runChild(dir.path(), "segv", true);
    // The signal ends only the child. The shell around it exits normally, with 128 plus the signal
    // number.
    ASSERT_TRUE(WIFEXITED(crashed.status)) << crashed.status;
    EXPECT_EQ(WEXITSTATUS(crashed.status), 128 + SIGSEGV);
    // Numbering starts again in each namespace, so the next run is 2 as well and finds its own
    // identifier in the marker. start() must still take that marker for an earlier run's.
    EXPECT_EQ(test::readText(dir / "Running"), "2");
    EXPECT_NE(test::readText(dir / "Crash.txt").find("\nSignal: SIGSEGV\n"), std::string::npos);
    const auto next = runChild(dir.path(), "report", true);
    ASSERT_TRUE(WIFEXITED(next.status)) << next.status;
    // The child tells what its start() found through its exit code, which the shell passes on.
    EXPECT_EQ(WEXITSTATUS(next.status), 7) << "the crash was not reported";
}

TEST(CrashWatch, twoThreadsCrashingAtOnceLeaveOneWholeSection) {
    // The two crashes race, and a single round could miss a bad order of events.
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        test::TempDir dir;
        const auto end = runChild(dir.path(), "two-threads");
        ASSERT_TRUE(WIFSIGNALED(end.status)) << end.status;
        EXPECT_EQ(WTERMSIG(end.status), SIGSEGV);
        const std::string log = test::readText(dir / "Crash.txt");
        ASSERT_TRUE(log.starts_with(childHeader + "\nSignal: SIGSEGV\n")) << log;
        // After the one signal line, only frames: "binary(symbol+offset) [address]" lines.
        std::istringstream frames(log.substr(childHeader.size() + std::string("\nSignal: SIGSEGV\n").size()));
        int count = 0;
        for (std::string line; std::getline(frames, line); ++count) {
            // A second signal line, or output of the two threads mixed within one line, would fail
            // here.
            EXPECT_TRUE(line.ends_with("]") && line.find("[0x") != std::string::npos) << line << " in\n" << log;
        }
        EXPECT_GE(count, 3) << log;
        EXPECT_TRUE(log.ends_with("]\n")) << log;
    }
}

TEST(CrashWatch, theMarkerTellsAnEndedRunFromOneStillGoing) {
    test::TempDir dir;
    CrashWatch watch(dir.path(), ::getpid());
    // Leaves the folder as an earlier run would have, then starts over it. No marker means that
    // the run quit normally. The same watch is used again and again and writes its own marker at
    // each start, so that one has to go first.
    auto startWith = [&](const std::optional<std::string>& marker, const std::string& log = "old header\n") {
        std::filesystem::remove(dir / "Running");
        if (marker) test::writeText(dir / "Running", *marker);
        test::writeText(dir / "Crash.txt", log);
        return watch.start("new header");
    };

    EXPECT_EQ(startWith(std::nullopt), std::nullopt);
    // Text, nothing, a trailing space, zero, a negative number, one too large for a process
    // identifier, and a byte that is not UTF-8. A marker that names no possible process counts as
    // dead, so the run is reported and not lost. Handed to kill(), 0 and -1 would address whole
    // groups of processes.
    for (const char* dead : {"abc", "", "12 ", "0", "-1", "+99999999999", "\xFF"}) {
        SCOPED_TRACE(dead);
        auto crash = startWith(dead);
        ASSERT_TRUE(crash);
        EXPECT_EQ(crash->text, "old header\n");
    }
    // Our own identifier: a previous run's, since this one has not written the marker yet.
    EXPECT_TRUE(startWith(std::to_string(::getpid())).has_value());
    // The end of the log decides: the closing SIGTERM line outweighs the SIGSEGV before it.
    EXPECT_EQ(startWith("dead", "h\nSignal: SIGSEGV\nx\n\nSignal: SIGTERM\n"), std::nullopt);

    // Another instance of this program still running.
    pid_t twin = ::fork();
    // A forked child runs the same executable, which makes it a second instance. It sleeps until
    // it is killed, and _exit() would leave without running the test program's cleanup.
    if (twin == 0) {
        ::pause();
        ::_exit(0);
    }
    // The plus sign is accepted as part of the number, so the twin is found alive and nothing is
    // reported.
    EXPECT_EQ(startWith("+" + std::to_string(twin)), std::nullopt);
    // The new run takes the marker over even while the other instance is still going.
    EXPECT_EQ(test::readText(dir / "Running"), std::to_string(::getpid()));
    ::kill(twin, SIGKILL);
    ::waitpid(twin, nullptr, 0);

    // A live process of another program under the old identifier hides nothing.
    pid_t other = -1;
    char sleepName[] = "sleep";
    // Thirty seconds outlast the check; the process is killed right after it.
    char seconds[] = "30";
    char* argv[] = {sleepName, seconds, nullptr};
    ASSERT_EQ(::posix_spawnp(&other, "sleep", nullptr, nullptr, argv, environ), 0);
    EXPECT_TRUE(startWith(std::to_string(other)).has_value());
    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);

    // A missing log with a dead marker: an empty text dated now.
    std::filesystem::remove(dir / "Crash.txt");
    // Written by hand because startWith() would create a log as well.
    test::writeText(dir / "Running", "x");
    const auto before = std::chrono::system_clock::now();
    auto crash = watch.start("h");
    ASSERT_TRUE(crash);
    EXPECT_EQ(crash->text, "");
    // Without a file there is no modification time to take, so the date comes from the moment of
    // the start.
    EXPECT_GE(crash->date, before);
}

TEST(CrashWatch, lifeSignAndQuitTouchOnlyTheirOwnFiles) {
    test::TempDir dir;
    CrashWatch watch(dir.path() / "Beta", 4242);
    watch.start("h");
    struct stat st {};
    // start() creates the missing folder and opens it to its owner only.
    ASSERT_EQ(::stat((dir / "Beta").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const Instant at = Instant(std::chrono::seconds(1'740'821'460));
    // This time becomes the crash date at the next start, so it also dates a run that died without
    // writing anything.
    watch.touch(at);
    EXPECT_EQ(modified(watch.logFile()), at);

    // Plays another run that has taken the marker over: finish() removes the file only when it
    // holds the watch's own identifier.
    test::writeText(watch.markerFile(), "4343");
    watch.finish();
    EXPECT_TRUE(std::filesystem::exists(watch.markerFile()));
    test::writeText(watch.markerFile(), "4242");
    watch.finish();
    EXPECT_FALSE(std::filesystem::exists(watch.markerFile()));
}

TEST(CrashContext, rendersWithinItsBufferAndLeavesTheFirstOfEqualNames) {
    CrashContext::enter("a.CR3");
    CrashContext::enter("b.NEF");
    // Two files may have the same name, so the list holds it twice and each leave() takes out one
    // entry.
    CrashContext::enter("a.CR3");
    CrashContext::leave("a.CR3");
    EXPECT_EQ(CrashContext::rendered(), "Decoding: b.NEF\nDecoding: a.CR3\n");
    CrashContext::leave("b.NEF");
    CrashContext::leave("a.CR3");
    // Leaving a name that is not in the list does nothing.
    CrashContext::leave("missing");
    EXPECT_EQ(CrashContext::rendered(), "");

    // "Decoding: " and a line feed are 11 bytes: 4,096 bytes exactly, then nothing more.
    const std::string first(4096 - 11 - 100, 'x');
    const std::string second(100 - 11, 'y');
    CrashContext::enter(first);
    CrashContext::enter(std::string(100, 'y').substr(0, 89));
    EXPECT_EQ(CrashContext::rendered().size(), 4096u);
    // There is no room to render this one, but it is entered all the same and shows up as soon as
    // the long name has left.
    CrashContext::enter("z");
    EXPECT_EQ(CrashContext::rendered().size(), 4096u);
    CrashContext::leave(first);
    EXPECT_EQ(CrashContext::rendered(), "Decoding: " + second + "\nDecoding: z\n");
    // The list belongs to the process and not to this test, so what was entered has to be taken
    // out again.
    CrashContext::leave(second);
    CrashContext::leave("z");
}
