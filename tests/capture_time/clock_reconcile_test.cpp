// Reconciling a clock write stopped at each of its steps: the states a real apply passes
// through, made with the steps it takes (the mark, the sidecar, the dates) one at a time.
#include <functional>

#include <gtest/gtest.h>

#include "capture_time/clock_photos.hpp"
#include "capture_time/embedded_marks.hpp"
#include "capture_time/xmp_helpers.hpp"
#include "photo_file/photo_file_error.hpp"
#include "sidecar/sidecar_writer_replace.hpp"

namespace varnelt {
namespace {

namespace fs = std::filesystem;
using namespace test;
using Case = ClockReconcileOutcome::Case;

// A mark of the right form that explains no date in these photos: with the capture date at
// 2023:06:01 10:00:00 before the write and 11:00:00 after it, neither 2000-01-01T00:00:00 nor
// seven seconds later fits.
const ClockMark kForeign{"2000-01-01T00:00:00", 7, std::nullopt, std::nullopt, std::nullopt};

// What a step may need. The plan and the intent are made before the first step runs, so a step
// changes the files but not what reconcile is told about them. The sidecar path is set for JPEG
// rows too, where no file stands at it.
struct Stopped {
    fs::path photo;
    fs::path sidecar;
    ClockWritePlan plan;
    ClockWriteIntent intent;
};

using Step = std::function<void(const Stopped&)>;

// The sidecar branch puts down the whole bytes stored in the intent, so the mark and the sidecar's
// own shifted dates arrive in one replacement. It may dereference both optionals because an intent
// placed in a sidecar carries them.
void markWritten(const Stopped& s) {
    if (s.intent.place == ClockMarkPlace::embedded) ClockMark::writeInside(s.intent.after, s.photo);
    else SidecarWriter::replace(*s.intent.sidecarAfter, *s.intent.sidecar, false);
}
// Applies the time half of the plan alone, which leaves the photo with new dates and no mark to
// account for them.
void datesShifted(const Stopped& s) { CaptureTime::applyPlan(s.plan.time); }
// In a sidecar the mark is written into a fresh packet (the nullopt), so the text of a sidecar
// already there is replaced, not extended.
void foreignMark(const Stopped& s) {
    if (s.intent.place == ClockMarkPlace::embedded) ClockMark::writeInside(kForeign, s.photo);
    else writeText(s.sidecar, *ClockMark::write(kForeign, std::nullopt, 0, std::nullopt));
}

// One stop of the write. The steps run in the order given, and an empty list is a write stopped
// before it began. The reason is compared word for word and is empty except for the unknown case.
struct Row {
    const char* name;
    bool cr3;
    bool existingSidecar;
    std::vector<Step> steps;
    Case outcome;
    std::string reason;
    bool originalAfter;  // photo and sidecar as before the write
};

// The verdict hangs on two facts, the date now in the file and the mark. Old date without a mark
// is untouched, old date with our mark is rolled back, new date without a mark is completed, new
// date with our mark is complete. Other pairings must come out as unknown and be left alone.
TEST(ClockWrite, reconcileFinishesOrTakesBackWhatTheIntentExplainsAndNothingElse) {
    const Step editedDate = [](const Stopped& s) {
        run("exiftool -q -overwrite_original -EXIF:DateTimeOriginal='2001:01:01 00:00:00' '" + s.photo.string() + "'");
    };
    const Step noDates = [](const Stopped& s) {
        run("exiftool -q -overwrite_original -EXIF:all= -XMP:all= '" + s.photo.string() + "'");
    };
    // A packet that has clock properties but whose offset is a word, so it cannot be read as a
    // mark. It must count as someone else's: taken for a missing mark, the shifted dates beside it
    // would lead to completed, and reconcile would write over it.
    const Step badClockProperty = [](const Stopped& s) {
        const auto text = ClockMark::write(ClockMark{"x", 1, std::nullopt, std::nullopt, std::nullopt}, std::nullopt, 0,
                                           std::nullopt);
        ClockMark::writeInside(std::nullopt, s.photo);
        EmbeddedState::rewrite(
            s.photo, std::nullopt,
            [&](const std::optional<std::string>&) {
                return settingXMPValue("varnelt:ClockOffset", std::string("dodici"), std::nullopt, *text);
            },
            [](const std::optional<std::string>&) {});
    };
    // Reads the sidecar first, so it has to follow a step that wrote one. The added rating makes
    // the bytes differ from those the intent stored, and the rollback can no longer go by equal
    // bytes.
    const Step sidecarEdited = [](const Stopped& s) {
        writeText(s.sidecar, *settingXMPValue("xmp:Rating", std::string("2"),
                                              std::string("http://ns.adobe.com/xap/1.0/"), readText(s.sidecar)));
    };
    const Step sidecarDeleted = [](const Stopped& s) { fs::remove(s.sidecar); };
    const std::string notOurs = "il segno nel file è un altro";
    const Row rows[] = {
        {"nothing written", false, false, {}, Case::untouched, "", true},
        {"mark inside, dates not", false, false, {markWritten}, Case::rolledBack, "", true},
        {"dates, mark not", false, false, {datesShifted}, Case::completed, "", false},
        {"both", false, false, {markWritten, datesShifted}, Case::complete, "", false},
        {"dates, someone else's mark", false, false, {datesShifted, foreignMark}, Case::unknown, notOurs, false},
        {"dates, clock properties that are no mark",
         false,
         false,
         {datesShifted, badClockProperty},
         Case::unknown,
         notOurs,
         false},
        {"old dates, someone else's mark", false, false, {foreignMark}, Case::unknown, notOurs, false},
        {"dates edited by hand",
         false,
         false,
         {editedDate},
         Case::unknown,
         "la data nel file non è né quella di prima né quella nuova",
         false},
        {"no dates at all", false, false, {noDates}, Case::unknown, "nessuna data nel file", false},
        {"new sidecar written, dates not", true, false, {markWritten}, Case::rolledBack, "", true},
        {"sidecar written over the old one, dates not", true, true, {markWritten}, Case::rolledBack, "", true},
        {"sidecar written and edited since, dates not",
         true,
         true,
         {markWritten, sidecarEdited},
         Case::rolledBack,
         "",
         false},
        {"dates shifted, sidecar not", true, true, {datesShifted}, Case::completed, "", false},
        {"dates shifted, sidecar deleted since",
         true,
         false,
         {markWritten, datesShifted, sidecarDeleted},
         Case::completed,
         "",
         false},
        {"sidecar and dates", true, true, {markWritten, datesShifted}, Case::complete, "", false},
        {"old dates, someone else's sidecar mark", true, true, {foreignMark}, Case::unknown, notOurs, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ClockHome h;
        Stopped s;
        s.photo = row.cr3 ? h.addCR3("IMG_1.CR3", row.existingSidecar) : h.addFixture("IMG_1.JPG", "capture_dates.jpg");
        // With its packet gone the JPEG has dates in EXIF only, and a mark brings a packet of its
        // own. This comes before the bytes are read, so the stripped file is the original to
        // return to.
        if (!row.cr3) run("exiftool -q -overwrite_original -XMP:all= '" + s.photo.string() + "'");
        s.sidecar = h.folder / "IMG_1.xmp";
        const auto photoBefore = readBytes(s.photo);
        const auto sidecarBefore = fs::exists(s.sidecar) ? std::optional(readBytes(s.sidecar)) : std::nullopt;
        // Plan and intent are taken from the files as they were; made after the steps, they would
        // describe the half-written state as the starting one.
        s.plan = planned(s.photo, 3600);
        s.intent = ClockWrite::intent(s.plan);
        for (const auto& step : row.steps) step(s);
        // A second snapshot, between the steps and reconcile, to tell what reconcile wrote from
        // what the steps wrote.
        const auto photoNow = readBytes(s.photo);
        const auto sidecarNow = fs::exists(s.sidecar) ? std::optional(readBytes(s.sidecar)) : std::nullopt;

        const auto outcome = ClockWrite::reconcile(s.intent);
        EXPECT_EQ(outcome.kind, row.outcome);
        EXPECT_EQ(outcome.reason, row.reason);
        const auto sidecarAfter = fs::exists(s.sidecar) ? std::optional(readBytes(s.sidecar)) : std::nullopt;
        // False means only that the original bytes are not asked for. The sidecar edited after the
        // mark is rolled back too, but the edit keeps it from matching its old bytes.
        if (row.originalAfter) {
            EXPECT_EQ(readBytes(s.photo), photoBefore);
            EXPECT_EQ(sidecarAfter, sidecarBefore);
        }
        if (row.outcome == Case::unknown || row.outcome == Case::complete) {
            EXPECT_EQ(readBytes(s.photo), photoNow) << "written";
            EXPECT_EQ(sidecarAfter, sidecarNow) << "written";
        }
        if (row.outcome == Case::rolledBack) { EXPECT_FALSE(ClockMark::find(s.photo, TimeZone::current())); }
        if (outcome.record) {
            // The record undoes the write as apply's own would.
            EXPECT_EQ(outcome.record->change.changes, s.plan.time.changes);
            // Has to be read before the undo, which takes the mark away.
            EXPECT_EQ(ClockMark::findValid(s.photo, TimeZone::utc())->offset, 3600);
            ClockWrite::undo(*outcome.record);
            EXPECT_EQ(readBytes(s.photo), photoBefore);
            // The row is picked by its name, so renaming it in the table means changing this
            // string as well. For it, only the photo's bytes are compared after the undo.
            if (row.name != std::string("dates shifted, sidecar deleted since")) {
                EXPECT_EQ(fs::exists(s.sidecar) ? std::optional(readBytes(s.sidecar)) : std::nullopt, sidecarBefore);
            }
        }
    }
}

}  // namespace
}  // namespace varnelt
