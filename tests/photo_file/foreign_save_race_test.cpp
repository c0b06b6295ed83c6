// The in-file write racing the real exiftool saving the same photo, both in place and by
// rename. One exiftool stays open for all rounds (a fresh one costs a quarter of a second);
// each round it is told to save at a seeded system call of our write, and either waits there
// until its save is done (or waits for our write's lease on the photo) or lets our write run on
// while it saves.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "photo_file/embedded_iptc.hpp"
#include "photo_file/photo_file_error.hpp"
#include "platform/sys_seam.hpp"
#include "support/test_support.hpp"

namespace varnelt {
namespace {

namespace fs = std::filesystem;

const Instant kRaceDate = *dates::parseISO8601("2024-05-06T07:08:09Z");

// exiftool -stay_open: arguments go in one per line, each command ends with -execute and its
// output with "{ready}".
class StayOpenExiftool {
public:
    StayOpenExiftool() {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork");
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::dup2(out[1], 2);
            ::execlp("exiftool", "exiftool", "-stay_open", "True", "-@", "-", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        to_ = in[1];
        from_ = out[0];
    }
    ~StayOpenExiftool() {
        send("-stay_open\nFalse\n");
        ::close(to_);
        ::close(from_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    StayOpenExiftool(const StayOpenExiftool&) = delete;
    StayOpenExiftool& operator=(const StayOpenExiftool&) = delete;

    // Plain system calls: these must not pass through the seam the test hooks.
    void send(std::string_view text) {
        while (!text.empty()) {
            auto n = ::write(to_, text.data(), text.size());
            if (n <= 0) throw std::runtime_error("exiftool gone");
            text.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    // Everything up to the next "{ready}".
    std::string answer() {
        return *answerUnless([] { return false; });
    }
    // The same, or nothing once `stop` says so while exiftool has not answered yet.
    std::optional<std::string> answerUnless(const std::function<bool()>& stop) {
        char buffer[512];
        for (;;) {
            if (auto end = pending_.find("{ready}"); end != std::string::npos) {
                std::string text = pending_.substr(0, end + 7);
                pending_.erase(0, end + 7);
                return text;
            }
            struct pollfd ready = {from_, POLLIN, 0};
            if (::poll(&ready, 1, 5) == 0) {
                if (stop()) return std::nullopt;
                continue;
            }
            auto n = ::read(from_, buffer, sizeof buffer);
            if (n <= 0) throw std::runtime_error("exiftool gone");
            pending_.append(buffer, static_cast<std::size_t>(n));
        }
    }

private:
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
    std::string pending_;
};

// Whether an open of a file this process holds a lease on waits for the lease to end: exiftool's
// open for writing of the photo under our write.
bool ourLeaseBreaking() {
    std::ifstream locks("/proc/locks");
    const std::string us = " " + std::to_string(::getpid()) + " ";
    for (std::string line; std::getline(locks, line);)
        if (line.find("BREAKING") != std::string::npos && line.find(us) != std::string::npos) return true;
    return false;
}

// At the nth system call of the write, exiftool is told to save; it runs to its end there (or
// until its open waits for our write's lease), or for a while beside our write.
struct SaveAtCall : sys::Hook {
    StayOpenExiftool* tool = nullptr;
    std::string command;
    std::size_t n = 0, counted = 0;
    bool waitForIt = true, sent = false;
    int delayMicroseconds = 0;
    std::optional<std::string> answer;

    sys::Fault before(sys::Call) override {
        if (++counted != n) return {};
        start();
        return {};
    }
    void start() {
        tool->send(command);
        sent = true;
        if (waitForIt) answer = tool->answerUnless(ourLeaseBreaking);
        else ::usleep(static_cast<useconds_t>(delayMicroseconds));
    }
    std::string finish() {
        if (!sent) start();
        if (!answer) answer = tool->answer();
        return *answer;
    }
};

bool holds(const std::vector<std::uint8_t>& bytes, std::string_view text) {
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

// VARNELT_RACE_ROUNDS and VARNELT_RACE_SEED repeat or widen a run.
int fromEnvironment(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text ? std::max(1, std::atoi(text)) : fallback;
}

// Their save is never lost while exiftool reports it done: it ends under the photo's name, and
// a failure of ours for it is a change on disk, never an original kept aside. Our success is
// never reported for a photo without our change while exiftool's save ran to its end inside
// our write.
TEST(ForeignSaveRace, neitherExiftoolsSaveNorOurSuccessIsEverFalse) {
    const int rounds = fromEnvironment("VARNELT_RACE_ROUNDS", 200);
    const auto seed = static_cast<unsigned>(fromEnvironment("VARNELT_RACE_SEED", 12));
    SCOPED_TRACE("seed " + std::to_string(seed) + ", rounds " + std::to_string(rounds));
    std::mt19937 random(seed);
    StayOpenExiftool tool;
    test::TempDir dir;
    const fs::path fixture = fs::path(VARNELT_FIXTURES) / "credits_iim.jpg";

    // How many system calls a write makes when nothing races it.
    std::size_t calls = 0;
    {
        const auto photo = dir / "count.jpg";
        fs::copy_file(fixture, photo);
        sys::FailNth counter(0, 0);
        sys::ScopedHook scope(counter);
        ASSERT_TRUE(
            EmbeddedIPTC::write(IPTCPatch({{IPTCField::creator, "Nostro"}}), kRaceDate, photo, [](const auto&) {}));
        calls = counter.counted();
        fs::remove(photo);
    }
    ASSERT_GT(calls, 10u);

    for (const char* mode : {"-overwrite_original_in_place", "-overwrite_original"}) {
        int theirsDone = 0, oursDone = 0;
        for (int r = 0; r < rounds; ++r) {
            SCOPED_TRACE(std::string(mode) + " round " + std::to_string(r));
            const auto photo =
                dir / ((std::string_view(mode).ends_with("place") ? "in" : "by") + std::to_string(r) + ".jpg");
            fs::copy_file(fixture, photo);
            const std::string ours = "Nostro " + std::to_string(r), theirs = "Loro" + std::to_string(r);

            SaveAtCall save;
            save.tool = &tool;
            save.command = std::string(mode) + "\n-XMP-xmp:Label=" + theirs + "\n" + photo.string() + "\n-execute\n";
            save.n = std::uniform_int_distribution<std::size_t>(1, calls)(random);
            save.waitForIt = r % 2 == 0;
            save.delayMicroseconds = std::uniform_int_distribution<int>(0, 20'000)(random);

            std::optional<PhotoFileError> failure;
            {
                sys::ScopedHook scope(save);
                try {
                    EmbeddedIPTC::write(IPTCPatch({{IPTCField::creator, ours}}), kRaceDate, photo, [](const auto&) {});
                } catch (const PhotoFileError& e) { failure = e; }
            }
            const auto atReturn = test::readBytes(photo);
            const bool finishedInside = save.answer.has_value();
            const bool saved = save.finish().find("1 image files updated") != std::string::npos;
            const auto now = test::readBytes(photo);
            theirsDone += saved;
            oursDone += !failure;

            if (saved) {
                EXPECT_TRUE(holds(now, theirs))
                    << "exiftool's save lost, call " << save.n << (failure ? std::string(", ") + failure->what() : "");
            }
            if (!failure && finishedInside) {
                EXPECT_TRUE(holds(atReturn, ours)) << "success without our change, call " << save.n;
            }
            if (failure) {
                EXPECT_TRUE(failure->kind() == PhotoFileError::Case::changedOnDisk ||
                            failure->kind() == PhotoFileError::Case::verificationFailed)
                    << failure->what();
            }
        }
        // Both sides get through in most rounds: the race is not won by refusing everything.
        EXPECT_GT(theirsDone, rounds / 2) << mode;
        EXPECT_GT(oursDone, rounds / 10) << mode;
    }
}

}  // namespace
}  // namespace varnelt
