/*
 * Runs the system-call seam and the file operations against real files in a temporary folder and
 * against scripted faults. A hook installed by a ScopedHook is asked about the seam calls its own
 * thread makes until the scope ends: an empty Fault lets the call go ahead, an error makes it
 * fail, and a zero error with a count cuts a transfer short. Calls written with a leading ::
 * bypass the seam, so set-up and checking do not disturb the script or the counts. Some state
 * belongs to the whole process and outlives a test: the kept sync workers and the ignored SIGIO.
 * The copying of an owner needs the right to chown to another user.
 */
#include "platform/file_ops.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>
#include <tuple>

#include <fcntl.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform/inode_flags.hpp"
#include "platform/lease_wait.hpp"
#include "platform/sys_seam.hpp"
#include "support/other_program.hpp"
#include "support/scripted_hook.hpp"
#include "support/test_support.hpp"

namespace varnelt {
namespace {

using test::TempDir;

using test::ScriptedHook;

// Multiplying by the odd number 31 makes the bytes run through all 256 values before they repeat:
// 7, 38, 69 and so on, with index 9 giving 286, stored as 30. A lost, doubled or shifted piece
// therefore shows up in a comparison, unless the shift is a multiple of 256.
std::vector<std::uint8_t> patternBytes(std::size_t n) {
    std::vector<std::uint8_t> b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 31 + 7);
    return b;
}

// O_EXCL makes this fail with -1 if the name is taken, so a test cannot write into a leftover by
// mistake. The caller closes the descriptor.
int createFile(const std::filesystem::path& p) {
    return ::open(p.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
}

// The binary form of a POSIX access ACL (version 2): owner rw, user 1234 r, group r, mask r, other none.
std::vector<std::uint8_t> sampleAcl() {
    std::vector<std::uint8_t> acl;
    // Both helpers write the low byte first, whatever the byte order of the machine: 1234 is 0x4d2
    // and comes out as d2 04 00 00.
    auto put16 = [&](unsigned v) {
        acl.push_back(v & 0xff);
        acl.push_back((v >> 8) & 0xff);
    };
    auto put32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) acl.push_back((v >> (8 * i)) & 0xff);
    };
    put32(2);
    // The kernel takes the entries in this order only, and demands a mask once a named user is
    // present. Entries that name nobody carry 0xffffffff as their id. The result is 44 bytes: 4
    // for the version and 8 for each of five entries.
    struct {
        unsigned tag, perm;
        std::uint32_t id;
    } entries[] = {
        {0x01, 6, 0xffffffff}, {0x02, 4, 1234}, {0x04, 4, 0xffffffff}, {0x10, 4, 0xffffffff}, {0x20, 0, 0xffffffff}};
    for (auto& e : entries) {
        put16(e.tag);
        put16(e.perm);
        put32(e.id);
    }
    return acl;
}

// Any failure gives an empty vector, so an absent attribute, an empty one and one larger than 4096
// bytes look the same to the caller.
std::vector<std::uint8_t> xattrOf(const std::filesystem::path& p, const char* name) {
    std::vector<std::uint8_t> v(4096);
    ssize_t n = ::getxattr(p.c_str(), name, v.data(), v.size());
    if (n < 0) return {};
    v.resize(static_cast<std::size_t>(n));
    return v;
}

TEST(SysSeam, failNthFailsExactlyThatCallAmongTheCountedOnes) {
    TempDir dir;
    // The count covers opens alone: "a" is the first, "b" the second and failing one, "c" the
    // third. The close in between does not move it on.
    sys::FailNth hook(2, EIO, {sys::Call::open});
    sys::ScopedHook scope(hook);
    int a = sys::open((dir / "a").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(a, 0);
    EXPECT_EQ(sys::close(a), 0);  // not counted
    // Cleared first, so that the EIO checked below must come from the failing call.
    errno = 0;
    EXPECT_EQ(sys::open((dir / "b").c_str(), O_WRONLY | O_CREAT, 0600), -1);
    EXPECT_EQ(errno, EIO);
    int c = sys::open((dir / "c").c_str(), O_WRONLY | O_CREAT, 0600);
    EXPECT_GE(c, 0);
    sys::close(c);
    EXPECT_EQ(hook.counted(), 3u);
    EXPECT_TRUE(hook.fired());
    EXPECT_EQ(hook.failedCall(), sys::Call::open);
    // The fault replaces the real call instead of following it; otherwise O_CREAT would have left
    // the file behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "b"));
}

TEST(SysSeam, aHookOnOneThreadLeavesOtherThreadsAlone) {
    sys::FailNth hook(1, EIO);
    sys::ScopedHook scope(hook);
    // Neither a descriptor nor the -1 of a failed open, so a thread that never got as far as the
    // open is told apart.
    int other = -2;
    std::thread t([&] {
        other = sys::open("/dev/null", O_RDONLY);
        if (other >= 0) sys::close(other);
    });
    t.join();
    EXPECT_GE(other, 0);
    // The first call counted is this one, although the other thread opened the same file earlier.
    // Had that open been counted, the fault would have been spent there.
    EXPECT_EQ(sys::open("/dev/null", O_RDONLY), -1);
}

// The sync runs on a thread of its own, yet the fault is the caller's hook's, decided in call
// order when it starts; an interruption is retried as a call of its own.
TEST(SysSeam, aStartedFsyncTakesItsFaultFromTheStartingThread) {
    TempDir dir;
    test::writeText(dir / "f", "x");
    const int fd = ::open((dir / "f").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(sys::StartedFsync(fd).wait(), 0);
    // One that was started on nothing has nothing to wait for and reports success.
    EXPECT_EQ(sys::StartedFsync().wait(), 0);
    // Each row holds the injected error, the answer expected from wait and the number of fsync
    // calls counted. EIO is final after one call; EINTR is used up by the first call and the
    // second succeeds, so the answer is 0 after two.
    for (const auto& [error, answer, calls] : {std::tuple{EIO, EIO, 1u}, std::tuple{EINTR, 0, 2u}}) {
        sys::FailNth hook(1, error, {sys::Call::fsync});
        sys::ScopedHook scope(hook);
        sys::StartedFsync started(fd);
        // Moving hands over the pending sync with its answer. The object moved from must report 0
        // and must not take the error away from the new holder.
        sys::StartedFsync moved = std::move(started);
        EXPECT_EQ(started.wait(), 0);
        EXPECT_EQ(moved.wait(), answer);
        EXPECT_EQ(hook.counted(), calls);
    }
    ::close(fd);
}

// More syncs than there are worker threads, from several threads at once, each with its own
// answer; a late close takes its fault from the caller too and releases the descriptor.
TEST(SysSeam, startedSyncsAndLateClosesAllComeThrough) {
    TempDir dir;
    std::vector<std::thread> callers;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
        callers.emplace_back([&, t] {
            std::vector<int> fds;
            std::vector<sys::StartedFsync> syncs;
            // All 40 syncs of a thread are started before the first is waited for, so up to 160
            // can be outstanding across the four threads.
            for (int i = 0; i < 40; ++i) {
                fds.push_back(::open((dir / ("f" + std::to_string(t) + "-" + std::to_string(i))).c_str(),
                                     O_RDWR | O_CREAT, 0600));
                syncs.emplace_back(fds.back());
            }
            // The comparison binds tighter than the addition: this counts failed syncs and does
            // not add up error numbers. The counter is atomic because four threads share it.
            for (auto& s : syncs) wrong += s.wait() != 0;
            // The descriptors are given up after every wait has returned, so no sync can find its
            // file closed.
            for (int fd : fds) sys::closeLater(fd);
        });
    for (auto& c : callers) c.join();
    EXPECT_EQ(wrong, 0);

    const int fd = ::open((dir / "g").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    {
        sys::FailNth hook(1, EIO, {sys::Call::close});
        sys::ScopedHook scope(hook);
        sys::closeLater(fd);
        // Checked straight after closeLater returns and while the hook is still installed: the
        // fault has to be asked for in the caller, not when the close is carried out.
        EXPECT_EQ(hook.counted(), 1u);
    }
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);  // a failed close releases it at once, as close does
    const int later = ::open((dir / "g").c_str(), O_RDONLY);
    ASSERT_GE(later, 0);
    sys::closeLater(later);
    // The close may happen after closeLater has returned, so poll until the number is no longer a
    // valid descriptor. The limit of 2000 rounds of at least a millisecond turns a close that
    // never comes into a failed check instead of a hang.
    for (int i = 0; i < 2000 && ::fcntl(later, F_GETFD) != -1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(::fcntl(later, F_GETFD), -1);
}

// A fork waits for the kept workers to end, so that none is midway through starting or ending
// when the child is made; the child and the parent both start workers of their own afterwards.
TEST(SysSeam, aForkEndsTheWorkersFirstAndBothSidesGoOn) {
    // The kernel lists one entry per thread of this process in that folder, so the distance is the
    // number of threads, the calling one included.
    const auto threads = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                             std::filesystem::directory_iterator{});
    };
    // Runs the function in a child and gives back the raw wait status, where 0 means a normal exit
    // with code 0. It stays -1 if the fork fails.
    const auto forked = [](const std::function<int()>& child) {
        const pid_t pid = ::fork();
        // _exit leaves without running exit handlers or flushing buffers copied from the parent,
        // which would print the test output twice. It also keeps the child from going on with the
        // rest of the test.
        if (pid == 0) ::_exit(child());
        int status = -1;
        if (pid > 0) ::waitpid(pid, &status, 0);
        return status;
    };
    TempDir dir;
    EXPECT_EQ(forked([] { return 0; }), 0);  // ends what earlier tests left running
    const auto before = threads();
    const int fd = ::open((dir / "f").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(sys::StartedFsync(fd).wait(), 0);
    EXPECT_GT(threads(), before);  // the worker stays for the next sync
    // The child has no worker of its own at this point, since fork copies just the calling thread.
    // Its sync can come back only if the seam starts a new one and does not count on the parent's.
    const int status = forked([&] {
        const int mine = ::open((dir / "child").c_str(), O_RDWR | O_CREAT, 0600);
        return mine >= 0 && sys::StartedFsync(mine, sys::StartedFsync::closing).wait() == 0 ? 0 : 1;
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The worker seen above is gone again, as the fork ended it in the parent; the next sync has
    // to start another.
    EXPECT_EQ(threads(), before);
    EXPECT_EQ(sys::StartedFsync(fd).wait(), 0);
    sys::closeLater(fd);
}

TEST(SysSeam, preadReadsAtItsOffsetLeavesThePositionAndCanBeCutOrFailed) {
    TempDir dir;
    test::writeText(dir / "f", "0123456789");
    int fd = ::open((dir / "f").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    char buf[8] = {};
    // Four bytes from offset 3 of "0123456789" are "3456". The position checked afterwards is
    // still 0, where a plain read would have left it at 4.
    EXPECT_EQ(sys::pread(fd, buf, 4, 3), 4);
    EXPECT_EQ(std::string(buf, 4), "3456");
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 0);
    ScriptedHook hook;
    int preads = 0;
    hook.script = [&](sys::Call c) -> sys::Fault {
        if (c != sys::Call::pread) return {};
        // The first pread may move at most 2 of the 8 bytes asked for, the second fails. Other
        // calls pass untouched.
        return ++preads == 1 ? sys::Fault{0, 2} : sys::Fault{EIO};
    };
    {
        sys::ScopedHook scope(hook);
        EXPECT_EQ(sys::pread(fd, buf, 8, 0), 2);
        EXPECT_EQ(sys::pread(fd, buf, 8, 0), -1);
        EXPECT_EQ(errno, EIO);
    }
    ::close(fd);
    EXPECT_EQ(sys::toText(sys::Call::pread), "pread");
}

// A read lease tells whether anyone holds the file open for writing; readers do not count.
TEST(FileOps, aReadLeaseIsRefusedWhileTheFileIsOpenForWriting) {
    TempDir dir;
    const auto path = dir / "f";
    test::writeText(path, "abc");
    const int reader = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    {
        // The writer lives in a block of its own and is closed at its end, so that the second
        // attempt on the same reader meets no open for writing.
        const int writer = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        EXPECT_EQ(sys::readLease(reader), -1);
        EXPECT_EQ(errno, EAGAIN);
        ::close(writer);
    }
    const int otherReader = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(sys::readLease(reader), 0);
    // Asks the kernel itself which lease is held, apart from what the seam answered.
    EXPECT_EQ(::fcntl(reader, F_GETLEASE), F_RDLCK);
    ::close(otherReader);
    ::close(reader);
    EXPECT_EQ(sys::toText(sys::Call::lease), "lease");
}

// Taking a lease makes this process the one its break signals, until the owner is cleared just
// after. An open for writing by another program in that moment (widened here through the seam)
// must not end the process, even with SIGIO at its default action; the break is seen by asking.
// Once a lease has been taken, SIGIO itself is ignored.
TEST(FileOps, aLeaseBreakNeverEndsTheProcess) {
    TempDir dir;
    const auto path = dir / "photo.jpg";
    test::writeText(path, "abc");
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_EQ(sys::readLease(fd), 0);
        ::close(fd);
        // With no new action given, sigaction just reports the current one, so looking does not
        // alter what is tested.
        struct sigaction now {};
        ASSERT_EQ(::sigaction(SIGIO, nullptr, &now), 0);
        EXPECT_EQ(now.sa_handler, SIG_IGN);
    }
    // A signal at its default action would take the whole test program with it, so the dangerous
    // part runs in a child and the parent reads from the wait status how it ended.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The exit code names the step that failed: 2 for taking the lease, 3 for asking about it, 4
    // for the writer, and 0 when all went well. gtest checks would be of no use here, as their
    // results stay in the child.
    if (child == 0) {
        ::signal(SIGIO, SIG_DFL);
        struct Opener : sys::Hook {
            std::filesystem::path file;
            pid_t writer = -1;
            // The writer's open conflicts with the lease and so starts its break, then blocks. The
            // loop does not return to readLease before the kernel shows that break as under way,
            // which makes sure it falls into the moment under test and not after it.
            void leaseTaken(int leased) override {
                writer = ::fork();
                if (writer == 0) {
                    ::close(leased);  // its copy would keep the lease alive
                    ::_exit(::open(file.c_str(), O_WRONLY) >= 0 ? 0 : 1);
                }
                while (!test::leaseOfProcessBreaking(::getpid()))
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        } hook;
        hook.file = path;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        {
            sys::ScopedHook scope(hook);
            if (sys::readLease(fd) != 0) ::_exit(2);
        }
        // The break has begun by now, and the answer expected for such a lease is 0.
        if (sys::leaseStands(fd) != 0) ::_exit(3);
        ::close(fd);
        // The close above gave up the lease, which lets the writer's blocked open through. Waiting
        // for the writer before that close would last until the kernel took the lease away by
        // force.
        int status = 0;
        if (::waitpid(hook.writer, &status, 0) != hook.writer || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            ::_exit(4);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A signal that ended the child is named in the message, since the exit code checked next has
    // no meaning then.
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
}

// An open that another program's write lease holds up starts its break and is tried again while
// the thread's lease wait lasts; one deadline serves every open within it, however many files.
TEST(FileOps, anOpenWaitsForAnotherProgramsLeaseWithinTheLeaseWait) {
    TempDir dir;
    // With O_NONBLOCK the kernel does not hold the open until the lease is gone: it starts the
    // break and fails with EWOULDBLOCK. The waiting seen here is therefore the work of openFile.
    const auto opened = [](const std::filesystem::path& file) {
        return static_cast<bool>(fileops::openFile(file, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    };
    const auto wait = std::chrono::milliseconds(500);
    struct Case {
        const char* name;
        // How long after the start of the break the holder gives way; without a value it keeps its
        // lease.
        std::optional<std::chrono::milliseconds> after;
        bool downgrade;
        bool waits;
        bool opens;
    };
    // A third of the wait is 166 ms, well inside the 500 ms allowed. Downgrading is enough because
    // a read lease does not conflict with an open for reading. The last row gives way just as soon
    // but has no lease wait, so the single try fails.
    for (const Case& c :
         {Case{"released", wait / 3, false, true, true}, Case{"downgraded", wait / 3, true, true, true},
          Case{"kept", std::nullopt, false, true, false}, Case{"released, no wait", wait / 3, false, false, false}}) {
        SCOPED_TRACE(c.name);
        const auto file = dir / (std::string(c.name) + ".jpg");
        test::writeText(file, "abc");
        auto holder = test::OtherProgram::holdingWriteLease(file, c.after, c.downgrade);
        ASSERT_TRUE(holder.ready());
        // An optional lets the same loop body run with and without a lease wait; the wait ends
        // with the round, so the next case starts with a fresh deadline.
        std::optional<fileops::LeaseWait> leaseWait;
        if (c.waits) leaseWait.emplace(wait);
        EXPECT_EQ(opened(file), c.opens);
        if (!c.opens) { EXPECT_EQ(errno, EWOULDBLOCK); }
    }

    // Two files under leases never given up: the second gets one try once the wait is over.
    const auto first = dir / "first.jpg", second = dir / "second.jpg";
    test::writeText(first, "abc");
    test::writeText(second, "abc");
    auto one = test::OtherProgram::holdingWriteLease(first, std::nullopt);
    auto two = test::OtherProgram::holdingWriteLease(second, std::nullopt);
    ASSERT_TRUE(one.ready() && two.ready());
    // The deadline has to exist before the first open, as both opens are measured against it.
    fileops::LeaseWait group(wait);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(opened(first));
    {
        fileops::LeaseWait inner(wait);  // shares the group's deadline
        EXPECT_FALSE(opened(second));
    }
    // A wait for each in turn would take twice as long.
    const auto waited = std::chrono::steady_clock::now() - start;
    // The first open uses up the whole 500 ms and the second adds a single try. The upper bound is
    // 900 ms, which leaves room for a slow machine yet stays below the 1000 ms of two separate
    // waits.
    EXPECT_GE(waited, wait);
    EXPECT_LT(waited, wait * 9 / 5);
}

TEST(FileOps, writeAllContinuesAfterInterruptionsAndShortWrites) {
    TempDir dir;
    auto bytes = patternBytes(100'000);
    int writes = 0;
    ScriptedHook hook;
    hook.script = [&](sys::Call c) -> sys::Fault {
        if (c != sys::Call::write) return {};
        ++writes;
        // Of every three writes the first is interrupted and the other two move at most 4093
        // bytes. The 100,000 bytes need 25 writes that move something, and with 13 interruptions
        // that makes 38 calls, hence the check for more than 30.
        if (writes % 3 == 1) return {EINTR};
        return {0, 4093};
    };
    int fd = createFile(dir / "f");
    ASSERT_GE(fd, 0);
    {
        sys::ScopedHook scope(hook);
        EXPECT_EQ(fileops::writeAll(fd, bytes), 0);
    }
    ::close(fd);
    EXPECT_EQ(test::readBytes(dir / "f"), bytes);
    EXPECT_GT(writes, 30);
}

TEST(FileOps, writeAllReportsAWriteThatMovesNothingAndOtherErrors) {
    TempDir dir;
    int fd = createFile(dir / "f");
    ASSERT_GE(fd, 0);
    auto bytes = patternBytes(10);
    ScriptedHook zero;
    // A write that reports success with 0 bytes makes no progress. Trying again could go on for
    // ever, so writeAll has to turn it into EIO.
    zero.script = [](sys::Call c) -> sys::Fault { return c == sys::Call::write ? sys::Fault{0, 0} : sys::Fault{}; };
    {
        sys::ScopedHook scope(zero);
        EXPECT_EQ(fileops::writeAll(fd, bytes), EIO);
    }
    ::close(fd);
    // Every write to this device fails with ENOSPC, which shows a real kernel error passed on
    // unchanged.
    fd = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(fileops::writeAll(fd, bytes), ENOSPC);
    ::close(fd);
}

TEST(FileOps, readWholeFileReadsThroughInterruptionsAndGivesTheIdentityOfWhatItRead) {
    TempDir dir;
    // The 17 extra bytes make the last read a short one: 48 reads of 65536 bytes and one of 17,
    // each preceded by an interruption.
    auto bytes = patternBytes(3 * 1024 * 1024 + 17);
    test::writeBytes(dir / "photo", bytes);
    int reads = 0;
    ScriptedHook hook;
    hook.script = [&](sys::Call c) -> sys::Fault {
        if (c != sys::Call::read) return {};
        return ++reads % 2 ? sys::Fault{EINTR} : sys::Fault{0, 65536};
    };
    std::vector<std::uint8_t> got;
    fileops::OnDiskIdentity id;
    {
        sys::ScopedHook scope(hook);
        ASSERT_EQ(fileops::readWholeFile(dir / "photo", got, &id), 0);
    }
    EXPECT_EQ(got, bytes);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "photo").c_str(), &st), 0);
    // The identity handed out by the read must equal one made from a separate stat of the path, so
    // callers can compare the two later to see whether the file has changed.
    EXPECT_EQ(id, fileops::OnDiskIdentity::of(st));
    EXPECT_EQ(id.size, static_cast<std::int64_t>(bytes.size()));

    EXPECT_EQ(fileops::readWholeFile(dir / "missing", got), ENOENT);
    EXPECT_EQ(fileops::readWholeFile(dir.path(), got), EISDIR);

    ScriptedHook failing;
    failing.script = [](sys::Call c) -> sys::Fault { return c == sys::Call::read ? sys::Fault{EIO} : sys::Fault{}; };
    sys::ScopedHook scope(failing);
    EXPECT_EQ(fileops::readWholeFile(dir / "photo", got), EIO);
    // A failed read leaves the buffer empty, so a caller cannot take part of a file for the whole.
    EXPECT_TRUE(got.empty());
}

// A pipe, link or folder named like a photo is refused at once (a pipe without a writer would
// hold the open for ever); a file above the caller's limit is refused before it is read.
TEST(FileOps, readWholeFileTakesOnlyRegularFilesUpToTheLimit) {
    TempDir dir;
    test::writeBytes(dir / "photo", patternBytes(100));
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
    std::filesystem::create_symlink(dir / "photo", dir / "link");
    std::vector<std::uint8_t> got;
    // The empty name gives the folder itself. The limit is inclusive: 100 bytes pass a limit of
    // 100 and fail one of 99 with EFBIG. The row that succeeds comes last, because the buffer is
    // compared after the loop.
    for (const auto& [name, limit, error] : {std::tuple{"pipe", fileops::anySize, EINVAL},
                                             {"link", fileops::anySize, ELOOP},
                                             {"", fileops::anySize, EISDIR},
                                             {"photo", std::uint64_t{99}, EFBIG},
                                             {"photo", std::uint64_t{100}, 0}}) {
        EXPECT_EQ(fileops::readWholeFile(dir / name, got, nullptr, limit), error) << name << " " << limit;
    }
    EXPECT_EQ(got, patternBytes(100));
    fileops::FileDescriptor fd;
    ASSERT_EQ(fileops::openRegularFile(dir / "photo", O_RDONLY, fd), 0);
    EXPECT_EQ(::fcntl(fd.get(), F_GETFL) & O_NONBLOCK, 0) << "an ordinary descriptor once it is known to be a file";
}

TEST(FileOps, identityChangesWithASaveInPlaceAndWithASaveByRename) {
    TempDir dir;
    test::writeText(dir / "p", "one");
    struct stat st {};
    ::stat((dir / "p").c_str(), &st);
    auto first = fileops::OnDiskIdentity::of(st);

    // Leaves the access time alone and sets the modification time 5 seconds ahead. Two saves in
    // quick succession can get the same time stamp, so the test does not rely on the clock having
    // moved.
    struct timespec later[2] = {{0, UTIME_OMIT}, {st.st_mtim.tv_sec + 5, 0}};
    test::writeText(dir / "p", "two");  // same size, new time
    ::utimensat(AT_FDCWD, (dir / "p").c_str(), later, 0);
    ::stat((dir / "p").c_str(), &st);
    EXPECT_NE(fileops::OnDiskIdentity::of(st), first);

    // Taken from the state just read, and so the same size and modification time that "q" is given
    // before it replaces "p".
    auto second = fileops::OnDiskIdentity::of(st);
    test::writeText(dir / "q", "two");
    ::utimensat(AT_FDCWD, (dir / "q").c_str(), later, 0);
    std::filesystem::rename(dir / "q", dir / "p");  // same size and time, another inode
    ::stat((dir / "p").c_str(), &st);
    EXPECT_NE(fileops::OnDiskIdentity::of(st), second);
}

TEST(FileOps, copyMetadataCopiesOwnerModeAttributesAndAccessLists) {
    TempDir dir;
    test::writeText(dir / "src", "x");
    ASSERT_EQ(::chown((dir / "src").c_str(), 1234, 5678), 0);
    ASSERT_EQ(::chmod((dir / "src").c_str(), 0640), 0);
    const std::string tag = "etichetta rossa";
    bool xattrs = ::setxattr((dir / "src").c_str(), "user.varnelt.test", tag.data(), tag.size(), 0) == 0;
    auto acl = sampleAcl();
    // The list agrees with mode 0640: owner 6, mask 4, other 0. Setting it therefore leaves the
    // mode bits as chmod made them, and the mode check below still holds.
    bool acls = ::setxattr((dir / "src").c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
    // The temporary folder lives on a file system with both; say so if it ever does not.
    EXPECT_TRUE(xattrs) << std::strerror(errno);
    EXPECT_TRUE(acls) << std::strerror(errno);

    int from = ::open((dir / "src").c_str(), O_RDONLY);
    // Made with mode 0600 and the test's own owner, so the values checked below must have come
    // from the copy.
    int to = createFile(dir / "dst");
    ASSERT_GE(from, 0);
    ASSERT_GE(to, 0);
    EXPECT_EQ(fileops::copyMetadata(from, to), 0);
    ::close(from);
    ::close(to);

    struct stat st {};
    ASSERT_EQ(::stat((dir / "dst").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 5678u);
    // Leaves the permission bits with setuid, setgid and sticky, and drops the file type.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (xattrs) {
        EXPECT_EQ(xattrOf(dir / "dst", "user.varnelt.test"), std::vector<std::uint8_t>(tag.begin(), tag.end()));
    }
    if (acls) {
        EXPECT_EQ(xattrOf(dir / "dst", "system.posix_acl_access"), xattrOf(dir / "src", "system.posix_acl_access"));
    }
}

TEST(FileOps, copyMetadataToleratesAFileSystemWithoutAttributesButNotOtherFailures) {
    TempDir dir;
    test::writeText(dir / "src", "x");
    int from = ::open((dir / "src").c_str(), O_RDONLY);
    int to = createFile(dir / "dst");
    ScriptedHook noXattrs;
    noXattrs.script = [](sys::Call c) -> sys::Fault {
        // ENOTSUP when listing means there are no attributes to carry over, and the rest of the
        // copy still counts as a success. The EIO from fchmod below has no such excuse and must
        // reach the caller.
        return c == sys::Call::listxattr ? sys::Fault{ENOTSUP} : sys::Fault{};
    };
    {
        sys::ScopedHook scope(noXattrs);
        EXPECT_EQ(fileops::copyMetadata(from, to), 0);
    }
    ScriptedHook ioError;
    ioError.script = [](sys::Call c) -> sys::Fault { return c == sys::Call::fchmod ? sys::Fault{EIO} : sys::Fault{}; };
    {
        sys::ScopedHook scope(ioError);
        EXPECT_EQ(fileops::copyMetadata(from, to), EIO);
    }
    ::close(from);
    ::close(to);
}

TEST(FileOps, copyMetadataNeverLeavesTheOwnerSilentlyChanged) {
    TempDir dir;
    test::writeText(dir / "src", "x");  // owned by root
    ::chmod((dir / "src").c_str(), 0644);
    auto src = dir / "src", dst = dir / "dst";
    // Without privileges a file cannot be given to root, so the change of owner must end in EPERM.
    // The function's result comes back as a number: 10 if a file could not be opened, 11 for any
    // other answer from copyMetadata.
    int rc = test::runAsNobody([&] {
        int from = ::open(src.c_str(), O_RDONLY);
        int to = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (from < 0 || to < 0) return 10;
        return fileops::copyMetadata(from, to) == EPERM ? 0 : 11;
    });
    EXPECT_EQ(rc, 0);
}

TEST(FileOps, copyFileExclusiveCopiesDataAndMetadataAndNeverOverwrites) {
    TempDir dir;
    auto bytes = patternBytes(2'000'003);
    test::writeBytes(dir / "src", bytes);
    ::chmod((dir / "src").c_str(), 0604);
    test::writeText(dir / "taken", "keep me");

    for (bool fallback : {false, true}) {
        SCOPED_TRACE(fallback ? "read and write" : "copy_file_range");
        ScriptedHook hook;
        hook.script = [&](sys::Call c) -> sys::Fault {
            // EXDEV is how the kernel refuses copy_file_range between file systems. Failing that
            // call alone forces the second round through read and write, and both rounds must give
            // the same file.
            return fallback && c == sys::Call::copyRange ? sys::Fault{EXDEV} : sys::Fault{};
        };
        sys::ScopedHook scope(hook);
        auto target = dir / (fallback ? "copy2" : "copy1");
        int from = ::open((dir / "src").c_str(), O_RDONLY);
        EXPECT_EQ(fileops::copyFileExclusive(from, target), 0);
        ::close(from);
        EXPECT_EQ(test::readBytes(target), bytes);
        struct stat st {};
        ::stat(target.c_str(), &st);
        // 0604 is not a mode a new file would get by default, so it can only have been copied.
        EXPECT_EQ(st.st_mode & 07777, 0604u);
    }

    int from = ::open((dir / "src").c_str(), O_RDONLY);
    EXPECT_EQ(fileops::copyFileExclusive(from, dir / "taken"), EEXIST);
    ::close(from);
    EXPECT_EQ(test::readText(dir / "taken"), "keep me");

    // A failure half-way removes the partial copy.
    ScriptedHook failing;
    // The mode is set on a target that already exists, so by the time this fails there is
    // something to remove.
    failing.script = [](sys::Call c) -> sys::Fault { return c == sys::Call::fchmod ? sys::Fault{EIO} : sys::Fault{}; };
    sys::ScopedHook scope(failing);
    from = ::open((dir / "src").c_str(), O_RDONLY);
    EXPECT_EQ(fileops::copyFileExclusive(from, dir / "partial"), EIO);
    ::close(from);
    EXPECT_FALSE(std::filesystem::exists(dir / "partial"));
}

// On a local file system the kernel's copy spares the bytes the trip only as a clone, which
// needs both positions on a block boundary; elsewhere the bytes go through memory.
TEST(FileOps, copyDataLeavesTheCopyToTheKernelOnlyOnBlockBoundaries) {
    TempDir dir;
    const auto bytes = patternBytes(3'000'001);
    test::writeBytes(dir / "src", bytes);
    struct Case {
        off_t from, to;
        bool inKernel;
    };
    // Both positions have to be multiples of 4096: the last row starts the source on a boundary
    // and still goes through memory because the target is at 100.
    for (const Case c : {Case{0, 0, true}, Case{8192, 4096, true}, Case{3698, 4418, false}, Case{4096, 100, false}}) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
        std::vector<sys::Call> calls;
        ScriptedHook hook;
        hook.script = [&](sys::Call call) -> sys::Fault {
            // Records each call and lets it through, so the copy is real and the list shows which
            // way it went.
            calls.push_back(call);
            return {};
        };
        const auto target = dir / "dst";
        const int from = ::open((dir / "src").c_str(), O_RDONLY);
        const int to = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(from, 0);
        ASSERT_GE(to, 0);
        // copyData is given no offsets and works from the current positions of both descriptors,
        // so they are set here before the hook starts recording.
        ASSERT_EQ(::lseek(from, c.from, SEEK_SET), c.from);
        ASSERT_EQ(::lseek(to, c.to, SEEK_SET), c.to);
        {
            sys::ScopedHook scope(hook);
            EXPECT_EQ(fileops::copyData(from, to, bytes.size() - static_cast<std::size_t>(c.from)), 0);
        }
        ::close(from);
        ::close(to);
        EXPECT_EQ(std::count(calls.begin(), calls.end(), sys::Call::copyRange) > 0, c.inKernel);
        const auto copied = test::readBytes(target);
        // For 8192 to 4096 the copy moves 2,991,809 bytes and the file ends at 2,995,905. O_TRUNC
        // emptied the target for each case, so what lies before the start position is an unwritten
        // gap and is left out of the comparison below.
        ASSERT_EQ(copied.size(), bytes.size() - static_cast<std::size_t>(c.from) + static_cast<std::size_t>(c.to));
        EXPECT_TRUE(std::equal(copied.begin() + c.to, copied.end(), bytes.begin() + c.from));
    }
}

TEST(FileOps, freeSpaceAsksTheFileSystemUnlessAHookStandsIn) {
    TempDir dir;
    std::uint64_t bytes = 0;
    EXPECT_EQ(fileops::freeSpace(dir.path(), bytes), 0);
    EXPECT_GT(bytes, 0u);
    EXPECT_EQ(fileops::freeSpace(dir / "missing", bytes), ENOENT);
    ScriptedHook hook;
    // With a value here the hook's number takes the place of the file system's, so a full disk can
    // be played without filling one.
    hook.space = 12345;
    sys::ScopedHook scope(hook);
    EXPECT_EQ(fileops::freeSpace(dir.path(), bytes), 0);
    EXPECT_EQ(bytes, 12345u);
}

TEST(FileOps, immutableAndAppendOnlyFlagsAreSeen) {
    TempDir dir;
    auto p = dir / "photo";
    test::writeText(p, "x");
    EXPECT_FALSE(fileops::isImmutableOrAppendOnly(p));
    EXPECT_FALSE(fileops::isImmutableOrAppendOnly(dir / "missing"));

    for (unsigned flag : {unsigned(FS_IMMUTABLE_FL), unsigned(FS_APPEND_FL)}) {
        ScriptedHook hook;
        // The hook supplies the inode flags, so both kinds can be tested without the right to set
        // them on a real file.
        hook.flags = flag;
        sys::ScopedHook scope(hook);
        EXPECT_TRUE(fileops::isImmutableOrAppendOnly(p));
    }
    // A file system without inode flags answers ENOTTY: no flags.
    ScriptedHook noFlags;
    noFlags.script = [](sys::Call c) -> sys::Fault {
        return c == sys::Call::getflags ? sys::Fault{ENOTTY} : sys::Fault{};
    };
    {
        sys::ScopedHook scope(noFlags);
        EXPECT_FALSE(fileops::isImmutableOrAppendOnly(p));
        // Starts as true, so the false checked below must have been written by the call.
        bool locked = true;
        EXPECT_EQ(fileops::immutableOrAppendOnly(p, locked), 0);
        EXPECT_FALSE(locked);
    }
    // The form that tells a failing disk from an answer; an interrupted query is asked again.
    bool locked = true;
    EXPECT_EQ(fileops::immutableOrAppendOnly(dir / "missing", locked), ENOENT);
    // EIO is passed on, while EINTR is followed by a second query that finds no flags. The result
    // is false in both, so after an error it says nothing and the return value has to be looked at
    // first.
    for (const auto& [error, answer] : {std::pair{EIO, EIO}, std::pair{EINTR, 0}}) {
        sys::FailNth failing(1, error, {sys::Call::getflags});
        sys::ScopedHook scope(failing);
        EXPECT_EQ(fileops::immutableOrAppendOnly(p, locked), answer);
        EXPECT_FALSE(locked);
    }

    // The real flag, where this process may set it.
    int fd = ::open(p.c_str(), O_RDONLY);
    int flags = 0;
    // Either ioctl may fail, for want of support in the file system or of the privilege to set the
    // flag, and then this part is skipped. Once set, the old flags must be put back, since an
    // immutable file cannot be deleted with the temporary folder.
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        int set = flags | FS_IMMUTABLE_FL;
        if (::ioctl(fd, FS_IOC_SETFLAGS, &set) == 0) {
            EXPECT_TRUE(fileops::isImmutableOrAppendOnly(p));
            ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
    }
    ::close(fd);
}

TEST(FileOps, creationTimeIsWhenTheItemWasMadeAndAbsentForNothing) {
    test::TempDir dir;
    // The margins absorb the rounding to whole seconds as well as small differences between this
    // clock and the one used for file times.
    const auto before = std::chrono::system_clock::now() - std::chrono::seconds(2);
    test::writeText(dir / "a.jsonl", "x");
    // The link's target does not exist, so a time can be found only by looking at the link itself
    // and not following it.
    std::filesystem::create_symlink("/nonexistent/target", dir / "link.jsonl");
    const auto after = std::chrono::system_clock::now() + std::chrono::seconds(2);
    for (const char* name : {"a.jsonl", "link.jsonl"}) {
        auto made = fileops::creationTime(dir / name);
        ASSERT_TRUE(made) << name;
        const auto at = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::seconds(made->tv_sec)));
        EXPECT_GE(at, std::chrono::time_point_cast<std::chrono::seconds>(before)) << name;
        EXPECT_LE(at, after) << name;
    }
    EXPECT_FALSE(fileops::creationTime(dir / "missing.jsonl"));
}

}  // namespace
}  // namespace varnelt
