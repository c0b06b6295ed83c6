// A credit write into a photo, killed with SIGKILL before each of its system calls in turn
// (so after every durable step: the synced temporary, the exchange, the synced backup, the
// clean-up), then the leftover scan. Whatever the moment, the photo is afterwards the complete
// original or the complete new file, its image data are untouched, and every ".varnelt-" file
// still in the folder is one the scan reported.
#include <csignal>
#include <functional>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "photo_file/embedded_iptc.hpp"
#include "photo_file/leftover_outcome.hpp"
#include "platform/dates.hpp"
#include "platform/sys_seam.hpp"
#include "support/test_support.hpp"

namespace varnelt {
namespace {

namespace fs = std::filesystem;
using test::readBytes;
using test::TempDir;
using test::writeBytes;
using ByteVector = std::vector<std::uint8_t>;

const Instant kDate = *dates::parseISO8601("2024-05-06T07:08:09Z");

const IPTCPatch& creditPatch() {
    static const IPTCPatch patch(
        {{IPTCField::creator, "Anna Rossì"}, {IPTCField::copyright, "© 2024 Anna Rossì"}, {IPTCField::city, "Genova"}},
        {"porto"});
    return patch;
}

// Records the calls of a write, kills the process before the nth one, and can make the
// exchange fail so that the replacement takes its backup branch.
struct CrashHook : sys::Hook {
    std::size_t killBefore = 0;  // 0: never
    bool exchangeFails = false;
    std::vector<sys::Call> calls;
    sys::Fault before(sys::Call call) override {
        calls.push_back(call);
        if (killBefore != 0 && calls.size() == killBefore) ::kill(::getpid(), SIGKILL);
        if (exchangeFails && call == sys::Call::exchange) return {EXDEV};
        return {};
    }
};

void writeCredits(const fs::path& photo) {
    (void)EmbeddedIPTC::write(creditPatch(), kDate, photo, [](const EmbeddedIPTC::Written&) {});
}

// Runs the write in a child that dies before call n. The child's status: killed (true) or
// finished (false); a write that failed in the child fails the test.
bool writeKilledBefore(const fs::path& photo, std::size_t n, bool exchangeFails) {
    pid_t pid = ::fork();
    if (pid == 0) {
        CrashHook hook;
        hook.killBefore = n;
        hook.exchangeFails = exchangeFails;
        int rc = 0;
        try {
            sys::ScopedHook scoped(hook);
            writeCredits(photo);
        } catch (...) { rc = 3; }
        ::_exit(rc);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) {
        EXPECT_EQ(WTERMSIG(status), SIGKILL);
        return true;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the write failed in the child";
    return false;
}

std::vector<std::string> varneltFiles(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().find(".varnelt-") != std::string::npos)
            names.push_back(e.path().filename().string());
    return names;
}

std::string describeCall(const std::vector<sys::Call>& calls, std::size_t n) {
    std::string text = "killed before call " + std::to_string(n);
    if (n <= calls.size()) text += " (" + std::string(sys::toText(calls[n - 1])) + ")";
    if (n >= 2) text += " after " + std::string(sys::toText(calls[n - 2]));
    return text;
}

void killAtEveryStep(const std::string& fixture, const std::string& name, bool exchangeFails,
                     const std::vector<sys::Call>& durableSteps) {
    const ByteVector original = readBytes(fs::path(VARNELT_FIXTURES) / fixture);
    const auto originalImage = EmbeddedState::imageData(original);

    // One write that runs to its end gives the new file and the calls of the write.
    TempDir reference;
    writeBytes(reference / name, original);
    CrashHook recorder;
    recorder.exchangeFails = exchangeFails;
    {
        sys::ScopedHook scoped(recorder);
        writeCredits(reference / name);
    }
    const ByteVector written = readBytes(reference / name);
    ASSERT_NE(written, original);
    const std::vector<sys::Call> calls = recorder.calls;
    // The write passes through every durable step the kills must hit.
    std::size_t from = 0;
    for (auto step : durableSteps) {
        auto it = std::find(calls.begin() + static_cast<std::ptrdiff_t>(from), calls.end(), step);
        ASSERT_NE(it, calls.end()) << "no " << sys::toText(step) << " in the write";
        from = static_cast<std::size_t>(it - calls.begin()) + 1;
    }

    std::set<std::string> outcomesSeen;
    std::size_t kills = 0;
    for (std::size_t n = 1;; ++n) {
        SCOPED_TRACE(describeCall(calls, n));
        TempDir dir;
        const fs::path folder = dir / "Scatti";
        fs::create_directories(folder);
        const fs::path photo = folder / name;
        writeBytes(photo, original);

        bool killed = writeKilledBefore(photo, n, exchangeFails);
        if (!killed) {
            EXPECT_EQ(n, calls.size() + 1) << "the write made a different number of calls in the child";
            EXPECT_EQ(readBytes(photo), written);
            EXPECT_TRUE(varneltFiles(folder).empty());
            break;
        }
        ++kills;
        ASSERT_LE(n, calls.size() + 1);

        fs::create_directories(dir / "bin");
        std::size_t binned = 0;
        auto outcomes = LeftoverOutcome::scan(folder, dir / "locks", [&](const fs::path& item) {
            fs::rename(item, dir / "bin" / (std::to_string(binned++) + item.filename().string()));
        });

        ASSERT_TRUE(fs::exists(photo));
        const ByteVector after = readBytes(photo);
        EXPECT_TRUE(after == original || after == written) << "the photo is neither the original nor the new file";
        EXPECT_TRUE(EmbeddedState::sameImageData(EmbeddedState::imageData(after), originalImage));
        std::set<std::string> reported;
        for (const auto& o : outcomes) {
            outcomesSeen.insert(o.detail);
            if (o.action == LeftoverOutcome::Action::unresolved) reported.insert(o.leftover.filename().string());
        }
        for (const auto& left : varneltFiles(folder)) EXPECT_TRUE(reported.count(left)) << left << " left unreported";
    }
    EXPECT_EQ(kills, calls.size());
    ::testing::Test::RecordProperty("kill_points", static_cast<int>(kills));
    // Leftovers did appear and were settled.
    EXPECT_TRUE(outcomesSeen.count("foto integra, temporaneo nel Cestino"));
}

TEST(CrashSafety, aJPEGCreditWriteKilledAtAnyStepLeavesTheOriginalOrTheNewFile) {
    // Temporary written and synced, exchanged with the photo, folder synced, original removed.
    killAtEveryStep("jfif_exif_icc.jpg", "IMG_1.JPG", false,
                    {sys::Call::write, sys::Call::fsync, sys::Call::exchange, sys::Call::fsync, sys::Call::unlink});
}

TEST(CrashSafety, aTIFFCreditWriteThroughTheBackupKilledAtAnyStepLeavesTheOriginalOrTheNewFile) {
    // Temporary synced, the exchange refused, the original copied to the backup and synced,
    // the temporary moved onto the photo, the backup removed.
    killAtEveryStep("rgb_strips.tif", "IMG_1.TIF", true,
                    {sys::Call::write, sys::Call::fsync, sys::Call::exchange, sys::Call::copyRange, sys::Call::fsync,
                     sys::Call::rename, sys::Call::unlink});
}

}  // namespace
}  // namespace varnelt
