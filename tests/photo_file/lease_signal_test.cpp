// Another program opening the photo for writing while our write holds the lease on it: the
// kernel signals the lease's break to us, and that must never end the process, at whatever
// moment of the write it comes. Each write runs in a child process with SIGIO at its default
// action (ending the process), so that only the lease's own signal is on trial.
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "photo_file/embedded_iptc.hpp"
#include "photo_file/photo_file_error.hpp"
#include "platform/sys_seam.hpp"
#include "support/other_program.hpp"
#include "support/test_support.hpp"

namespace varnelt {
namespace {

namespace fs = std::filesystem;

const Instant kLeaseDate = *dates::parseISO8601("2024-05-06T07:08:09Z");

// One credit write into the photo. 0 when it wrote or heard of another program's save or open
// (changedOnDisk), as it may when that program opens the photo for writing; 2 for anything else.
int writeCredit(const fs::path& photo, int round) {
    try {
        EmbeddedIPTC::write(IPTCPatch({{IPTCField::creator, "Nostro " + std::to_string(round)}}), kLeaseDate, photo,
                            [](const auto&) {});
        return 0;
    } catch (const PhotoFileError& e) {
        if (e.kind() == PhotoFileError::Case::changedOnDisk) return 0;
    } catch (...) {}
    return 2;
}

// In a child: SIGIO back at its default action once the first lease has settled it, so that a
// lease's break signalled as SIGIO would end the child.
void sigioAtItsDefault(const fs::path& folder) {
    const auto file = folder / "first-lease";
    test::writeText(file, "x");
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    (void)sys::readLease(fd);
    ::close(fd);
    ::signal(SIGIO, SIG_DFL);
}

// How a child ended, for the failure message: "" when it exited with 0.
std::string endOf(pid_t child) {
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return "not waited for";
    if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
    if (WEXITSTATUS(status) != 0) return "exit " + std::to_string(WEXITSTATUS(status));
    return "";
}

// Another program that opens a photo for writing (and closes it) whenever it is told which.
// Made before the writes, so that it holds none of their descriptors; a child of its maker may
// cue it too.
class OpenerOnCue {
public:
    OpenerOnCue() {
        int cue[2], done[2];
        if (::pipe2(cue, O_CLOEXEC) != 0 || ::pipe2(done, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(cue[1]);
            ::close(done[0]);
            char name[256];
            for (;;) {
                const ssize_t got = ::read(cue[0], name, sizeof name - 1);
                if (got <= 0) ::_exit(0);
                name[got] = 0;
                const int fd = ::open(name, O_WRONLY | O_CLOEXEC);
                if (fd >= 0) ::close(fd);
                const char c = 'd';
                if (::write(done[1], &c, 1) != 1) ::_exit(1);
            }
        }
        ::close(cue[0]);
        ::close(done[1]);
        cue_ = cue[1];
        done_ = done[0];
    }
    OpenerOnCue(const OpenerOnCue&) = delete;
    OpenerOnCue& operator=(const OpenerOnCue&) = delete;
    ~OpenerOnCue() {
        ::close(cue_);
        ::close(done_);
        if (pid_ > 0) (void)endOf(pid_);
    }

    // Returns once its open is through, or waits for our lease (whose break is then signalled).
    // The name goes in one write of the pipe: it is short.
    void open(const fs::path& photo) {
        const std::string& name = photo.native();
        if (::write(cue_, name.data(), name.size()) != static_cast<ssize_t>(name.size())) return;
        ++pending_;
        for (;;) {
            struct pollfd ready = {done_, POLLIN, 0};
            if (::poll(&ready, 1, 1) == 1) {
                char d = 0;
                if (::read(done_, &d, 1) == 1) --pending_;
                return;
            }
            if (test::leaseOfProcessBreaking(::getpid())) return;
        }
    }
    // Waits until every open it was cued for is through; false when it is gone.
    bool settle() {
        for (; pending_ > 0; --pending_) {
            char d = 0;
            if (::read(done_, &d, 1) != 1) return false;
        }
        return true;
    }

private:
    pid_t pid_ = -1;
    int cue_ = -1, done_ = -1;
    int pending_ = 0;
};

// At one point of the write (before its nth system call, or just as the lease is taken while
// this process is still the one its break signals), another program opens the photo for writing.
struct OpenAtPoint : sys::Hook {
    OpenerOnCue* opener = nullptr;
    fs::path photo;
    std::size_t n = 0, counted = 0;  // n = 0: as the lease is taken
    std::vector<sys::Call> calls;
    sys::Fault before(sys::Call call) override {
        calls.push_back(call);
        if (opener && ++counted == n) opener->open(photo);
        return {};
    }
    void leaseTaken(int) override {
        if (opener && n == 0) opener->open(photo);
    }
};

// The stand-alone check: an open for writing at every point of the write leaves the process
// alive, and the write either done or refused for that program's sake.
TEST(LeaseSignal, theProcessSurvivesAnOpenForWritingAtEveryPointOfTheWrite) {
    test::TempDir dir;
    const fs::path fixture = fs::path(VARNELT_FIXTURES) / "credits_iim.jpg";
    OpenAtPoint counting;
    {
        const auto photo = dir / "count.jpg";
        fs::copy_file(fixture, photo);
        sys::ScopedHook scope(counting);
        ASSERT_EQ(writeCredit(photo, 0), 0);
        fs::remove(photo);
    }
    ASSERT_GT(counting.calls.size(), 10u);

    OpenerOnCue opener;
    for (std::size_t n = 0; n <= counting.calls.size(); ++n) {
        const std::string point =
            n == 0 ? "as the lease is taken"
                   : "before call " + std::to_string(n) + ", " + std::string(sys::toText(counting.calls[n - 1]));
        SCOPED_TRACE(point);
        const auto photo = dir / ("IMG_" + std::to_string(n) + ".jpg");
        fs::copy_file(fixture, photo);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            sigioAtItsDefault(dir.path());
            OpenAtPoint hook;
            hook.opener = &opener;
            hook.photo = photo;
            hook.n = n;
            int rc = 0;
            {
                sys::ScopedHook scope(hook);
                rc = writeCredit(photo, 1);
            }
            if (!opener.settle()) rc = 3;
            ::_exit(rc);
        }
        EXPECT_EQ(endOf(child), "");
    }
}

// A program opening the photo for writing over and over while it is written many times: no
// write ends the process.
TEST(LeaseSignal, aProgramOpeningThePhotoForWritingInALoopNeverEndsTheWritingProcess) {
    constexpr int kWrites = 100;
    test::TempDir dir;
    const auto photo = dir / "IMG_0001.jpg";
    fs::copy_file(fs::path(VARNELT_FIXTURES) / "credits_iim.jpg", photo);

    const pid_t opener = ::fork();
    ASSERT_GE(opener, 0);
    if (opener == 0) {
        for (;;) {
            const int fd = ::open(photo.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd >= 0) ::close(fd);
        }
    }
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        sigioAtItsDefault(dir.path());
        int rc = 0;
        for (int i = 0; i < kWrites && rc == 0; ++i) rc = writeCredit(photo, i);
        ::_exit(rc);
    }
    const std::string end = endOf(writer);
    ::kill(opener, SIGKILL);
    ::waitpid(opener, nullptr, 0);
    EXPECT_EQ(end, "");
}

}  // namespace
}  // namespace varnelt
