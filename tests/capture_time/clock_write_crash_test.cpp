// A clock write killed with SIGKILL before each of its system calls in turn. Whatever the
// moment, the photo and its sidecar are each whole (as before, marked or final), and the
// reconciliation of the stored intent, with the undo of any record it gives, brings back the
// original bytes of both.
#include <gtest/gtest.h>

#include "capture_time/clock_photos.hpp"
#include "photo_file/leftover_outcome.hpp"
#include "support/kill_hook.hpp"

namespace varnelt {
namespace {

namespace fs = std::filesystem;
using namespace test;
using Maybe = std::optional<ByteVector>;

Maybe bytesIfThere(const fs::path& file) { return fs::exists(file) ? Maybe(readBytes(file)) : std::nullopt; }

void killAtEveryStep(bool cr3Photo, bool withSidecar) {
    ClockHome h;
    const fs::path photo =
        cr3Photo ? h.addCR3("IMG_1.CR3", withSidecar) : h.addFixture("IMG_1.JPG", "capture_dates.jpg");
    if (!cr3Photo) run("exiftool -q -overwrite_original -XMP:all= '" + photo.string() + "'");
    const fs::path sidecar = h.folder / "IMG_1.xmp";
    const ByteVector original = readBytes(photo);
    const Maybe sidecarOriginal = bytesIfThere(sidecar);
    const auto plan = planned(photo, 3600);
    const std::string stored = nlohmann::ordered_json(ClockWrite::intent(plan)).dump();

    // The states a whole photo may be in, and the calls of one write run to its end.
    std::set<ByteVector> photoStates{original};
    std::set<Maybe> sidecarStates{sidecarOriginal};
    const auto intent = nlohmann::json::parse(stored).get<ClockWriteIntent>();
    if (intent.sidecarAfter) sidecarStates.insert(*intent.sidecarAfter);
    KillBeforeNth recorder;
    std::size_t applyCalls = 0;
    {
        sys::ScopedHook scoped(recorder);
        if (!cr3Photo) {
            ClockMark::writeInside(plan.mark, photo);
            photoStates.insert(readBytes(photo));
            ClockMark::writeInside(std::nullopt, photo);
            ASSERT_EQ(readBytes(photo), original);
            recorder.calls.clear();
        }
        const auto record = ClockWrite::apply(plan);
        applyCalls = recorder.calls.size();  // the undo's calls follow
        photoStates.insert(readBytes(photo));
        ClockWrite::undo(record);
    }
    ASSERT_EQ(readBytes(photo), original);
    ASSERT_EQ(bytesIfThere(sidecar), sidecarOriginal);

    std::size_t kills = 0;
    for (std::size_t n = 1;; ++n) {
        SCOPED_TRACE(describeKill(recorder.calls, n));
        writeBytes(photo, original);
        if (sidecarOriginal) writeBytes(sidecar, *sidecarOriginal);
        else fs::remove(sidecar);
        const bool killed = runKilledBefore(n, [&] { ClockWrite::apply(plan); });
        if (!killed) break;
        ++kills;
        ASSERT_LE(n, applyCalls);

        fs::create_directories(h.home.dir / "bin");
        std::size_t binned = 0;
        LeftoverOutcome::scan(h.folder, h.home.dir / "locks", [&](const fs::path& item) {
            fs::rename(item, h.home.dir / "bin" / (std::to_string(binned++) + item.filename().string()));
        });
        EXPECT_TRUE(photoStates.count(readBytes(photo))) << "the photo is not whole";
        EXPECT_TRUE(sidecarStates.count(bytesIfThere(sidecar))) << "the sidecar is not whole";

        const auto outcome = ClockWrite::reconcile(nlohmann::json::parse(stored).get<ClockWriteIntent>());
        EXPECT_NE(outcome.kind, ClockReconcileOutcome::Case::unknown) << outcome.reason;
        if (outcome.record) ClockWrite::undo(*outcome.record);
        EXPECT_EQ(readBytes(photo), original);
        EXPECT_EQ(bytesIfThere(sidecar), sidecarOriginal);
    }
    EXPECT_EQ(kills, applyCalls);
    ::testing::Test::RecordProperty("kill_points", static_cast<int>(kills));
}

TEST(ClockWriteCrash, aJPEGClockWriteKilledAtAnyStepIsReconciledAndUndone) { killAtEveryStep(false, false); }

TEST(ClockWriteCrash, aCR3ClockWriteWithANewSidecarKilledAtAnyStepIsReconciledAndUndone) {
    killAtEveryStep(true, false);
}

TEST(ClockWriteCrash, aCR3ClockWriteOverItsSidecarKilledAtAnyStepIsReconciledAndUndone) { killAtEveryStep(true, true); }

}  // namespace
}  // namespace varnelt
