// A credit write into a photo (or its undo), killed with SIGKILL before each of its system calls in turn
// (so after every durable step: the synced temporary, the exchange, the synced backup, the
// clean-up), then the leftover scan. Whatever the moment, the photo is afterwards the complete
// original or the complete new file, its image data are untouched, and every ".varnelt-" file
// still in the folder is one the scan reported.
#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "photo_file/embedded_iptc.hpp"
#include "photo_file/leftover_outcome.hpp"
#include "platform/dates.hpp"
#include "platform/sys_seam.hpp"
#include "support/kill_hook.hpp"
#include "support/test_support.hpp"

namespace varnelt {
namespace {

namespace fs = std::filesystem;
using test::readBytes;
using test::TempDir;
using test::writeBytes;
using ByteVector = std::vector<std::uint8_t>;

const Instant kCrashDate = *dates::parseISO8601("2024-05-06T07:08:09Z");

const IPTCPatch& creditPatch() {
    static const IPTCPatch patch(
        {{IPTCField::creator, "Anna Rossì"}, {IPTCField::copyright, "© 2024 Anna Rossì"}, {IPTCField::city, "Genova"}},
        {"porto"});
    return patch;
}

void writeCredits(const fs::path& photo) {
    (void)EmbeddedIPTC::write(creditPatch(), kCrashDate, photo, [](const EmbeddedIPTC::Written&) {});
}

sys::Fault exchangeRefused(sys::Call call) { return call == sys::Call::exchange ? sys::Fault{EXDEV} : sys::Fault{}; }

std::vector<std::string> varneltFiles(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().find(".varnelt-") != std::string::npos)
            names.push_back(e.path().filename().string());
    return names;
}

// `operation` (a write, or the undo of one) on a photo that holds `original`.
void killAtEveryStep(const ByteVector& original, const std::string& name, bool exchangeFails,
                     const std::vector<sys::Call>& durableSteps,
                     const std::function<void(const fs::path&)>& operation = writeCredits) {
    const auto originalImage = EmbeddedState::imageData(original);

    // One write that runs to its end gives the new file and the calls of the write.
    TempDir reference;
    writeBytes(reference / name, original);
    test::KillBeforeNth recorder;
    if (exchangeFails) recorder.fault = exchangeRefused;
    {
        sys::ScopedHook scoped(recorder);
        operation(reference / name);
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

    struct Round {
        TempDir dir;
        pid_t child = 0;
    };
    const auto start = [&](std::size_t n) {
        auto round = std::make_unique<Round>();
        const fs::path folder = round->dir / "Scatti";
        fs::create_directories(folder);
        writeBytes(folder / name, original);
        round->child = test::forkKilledBefore(
            n, [&] { operation(folder / name); },
            exchangeFails ? exchangeRefused : std::function<sys::Fault(sys::Call)>{});
        return round;
    };
    std::set<std::string> outcomesSeen;
    std::size_t kills = 0;
    test::killRoundsAtOnce(calls, start, [&](std::size_t n, const Round& round, bool killed) {
        const TempDir& dir = round.dir;
        const fs::path folder = dir / "Scatti";
        const fs::path photo = folder / name;
        if (!killed) {
            EXPECT_EQ(n, calls.size() + 1) << "the write made a different number of calls in the child";
            EXPECT_EQ(readBytes(photo), written);
            EXPECT_TRUE(varneltFiles(folder).empty());
            return false;
        }
        ++kills;
        if (n > calls.size()) {
            ADD_FAILURE() << "the write made more calls in the child than when recorded";
            return false;
        }

        fs::create_directories(dir / "bin");
        std::size_t binned = 0;
        auto outcomes = LeftoverOutcome::scan(folder, dir / "locks", [&](const fs::path& item) {
            fs::rename(item, dir / "bin" / (std::to_string(binned++) + item.filename().string()));
        });

        if (!fs::exists(photo)) {
            ADD_FAILURE() << "the photo is gone";
            return true;
        }
        const ByteVector after = readBytes(photo);
        EXPECT_TRUE(after == original || after == written) << "the photo is neither the original nor the new file";
        EXPECT_TRUE(EmbeddedState::sameImageData(EmbeddedState::imageData(after), originalImage));
        std::set<std::string> reported;
        for (const auto& o : outcomes) {
            outcomesSeen.insert(o.detail);
            if (o.action == LeftoverOutcome::Action::unresolved) reported.insert(o.leftover.filename().string());
        }
        for (const auto& left : varneltFiles(folder)) EXPECT_TRUE(reported.count(left)) << left << " left unreported";
        return true;
    });
    EXPECT_EQ(kills, calls.size());
    ::testing::Test::RecordProperty("kill_points", static_cast<int>(kills));
    // Leftovers did appear and were settled.
    EXPECT_TRUE(outcomesSeen.count("foto integra, temporaneo nel Cestino"));
}

TEST(CrashSafety, aJPEGCreditWriteKilledAtAnyStepLeavesTheOriginalOrTheNewFile) {
    // Temporary written and synced, exchanged with the photo, folder synced, original removed.
    killAtEveryStep(readBytes(fs::path(VARNELT_FIXTURES) / "jfif_exif_icc.jpg"), "IMG_1.JPG", false,
                    {sys::Call::write, sys::Call::fsync, sys::Call::exchange, sys::Call::fsync, sys::Call::unlink});
}

TEST(CrashSafety, aTIFFCreditWriteThroughTheBackupKilledAtAnyStepLeavesTheOriginalOrTheNewFile) {
    // Temporary synced, the exchange refused, the original copied to the backup and synced,
    // the temporary moved onto the photo, the backup removed.
    killAtEveryStep(readBytes(fs::path(VARNELT_FIXTURES) / "rgb_strips.tif"), "IMG_1.TIF", true,
                    {sys::Call::write, sys::Call::fsync, sys::Call::exchange, sys::Call::copyRange, sys::Call::fsync,
                     sys::Call::rename, sys::Call::unlink});
}

// The undo of a TIFF write nobody touched since: the appended packet cut off and the changed
// bytes put back, the rest copied from the photo itself.
TEST(CrashSafety, aTIFFUndoKilledAtAnyStepLeavesTheWrittenOrTheRestoredFile) {
    TempDir first;
    const fs::path photo = first / "IMG_1.TIF";
    writeBytes(photo, readBytes(fs::path(VARNELT_FIXTURES) / "rgb_strips.tif"));
    auto written = EmbeddedIPTC::write(creditPatch(), kCrashDate, photo, [](const EmbeddedIPTC::Written&) {});
    ASSERT_TRUE(written && written->before.exact);
    const auto snapshot = written->before;
    killAtEveryStep(readBytes(photo), "IMG_1.TIF", false,
                    {sys::Call::copyRange, sys::Call::write, sys::Call::fsync, sys::Call::exchange, sys::Call::fsync,
                     sys::Call::unlink},
                    [&](const fs::path& at) { EmbeddedIPTC::restore(snapshot, creditPatch(), at); });
}

// The batch form: two photos in one folder and one in another, written together (temporaries
// synced, then the exchanges, then one sync per folder). Killed before any call, every photo is
// its original or its new file, and the leftover scan settles what is left beside each.
TEST(CrashSafety, aBatchOfCreditWritesKilledAtAnyStepLeavesEachPhotoOriginalOrNew) {
    const ByteVector original = readBytes(fs::path(VARNELT_FIXTURES) / "jfif_exif_icc.jpg");
    const std::vector<std::string> names = {"A/IMG_1.JPG", "A/IMG_2.JPG", "B/IMG_3.JPG"};
    auto writeAll = [](const fs::path& root, const std::vector<std::string>& photos) {
        std::vector<fs::path> paths;
        for (const auto& name : photos) paths.push_back(root / name);
        return EmbeddedIPTC::writeAll(creditPatch(), kCrashDate, paths, [](const EmbeddedIPTC::Written&) {});
    };
    auto lay = [&](const fs::path& root) {
        for (const auto& name : names) {
            fs::create_directories((root / name).parent_path());
            writeBytes(root / name, original);
        }
    };

    TempDir reference;
    lay(reference.path());
    test::KillBeforeNth recorder;
    {
        sys::ScopedHook scoped(recorder);
        for (const auto& outcome : writeAll(reference.path(), names)) {
            EXPECT_FALSE(outcome.error);
            EXPECT_TRUE(outcome.written);
        }
    }
    const ByteVector written = readBytes(reference / names[0]);
    ASSERT_NE(written, original);
    const std::vector<sys::Call> calls = recorder.calls;
    // Three temporaries synced before the first exchange, and the two folders synced after the last.
    const auto firstExchange = std::find(calls.begin(), calls.end(), sys::Call::exchange);
    ASSERT_NE(firstExchange, calls.end());
    EXPECT_EQ(std::count(calls.begin(), firstExchange, sys::Call::fsync), 3);

    struct Round {
        TempDir dir;
        pid_t child = 0;
    };
    std::size_t kills = 0;
    const auto start = [&](std::size_t n) {
        auto round = std::make_unique<Round>();
        lay(round->dir.path());
        round->child = test::forkKilledBefore(n, [&] { (void)writeAll(round->dir.path(), names); });
        return round;
    };
    test::killRoundsAtOnce(calls, start, [&](std::size_t n, const Round& round, bool killed) {
        const TempDir& dir = round.dir;
        if (!killed) {
            EXPECT_EQ(n, calls.size() + 1) << "the write made a different number of calls in the child";
            for (const auto& name : names) EXPECT_EQ(readBytes(dir / name), written) << name;
            return false;
        }
        ++kills;
        if (n > calls.size()) {
            ADD_FAILURE() << "the write made more calls in the child than when recorded";
            return false;
        }
        fs::create_directories(dir / "bin");
        std::size_t binned = 0;
        for (const char* folder : {"A", "B"}) {
            std::set<std::string> reported;
            auto outcomes = LeftoverOutcome::scan(dir / folder, dir / "locks", [&](const fs::path& item) {
                fs::rename(item, dir / "bin" / (std::to_string(binned++) + item.filename().string()));
            });
            for (const auto& o : outcomes)
                if (o.action == LeftoverOutcome::Action::unresolved) reported.insert(o.leftover.filename().string());
            for (const auto& left : varneltFiles(dir / folder))
                EXPECT_TRUE(reported.count(left)) << left << " left unreported";
        }
        for (const auto& name : names) {
            if (!fs::exists(dir / name)) {
                ADD_FAILURE() << name << " is gone";
                continue;
            }
            const ByteVector after = readBytes(dir / name);
            EXPECT_TRUE(after == original || after == written) << name << " is neither the original nor the new file";
        }
        return true;
    });
    EXPECT_EQ(kills, calls.size());
}

}  // namespace
}  // namespace varnelt
