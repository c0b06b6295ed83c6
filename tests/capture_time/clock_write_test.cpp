/*
 * Runs the clock write on real photo files in a temporary home. A plan works out the shift and the
 * mark from the file as it stands, apply writes the mark first and the dates second and returns a
 * record, and undo takes that record to bring the file back. Results are read with exiftool as
 * well as with the program's own readers, so an error shared by writer and reader does not pass
 * unseen. Later tests make a write fail halfway, spoil the sidecar, let another program edit the
 * files before the undo, and withhold the photo's lock.
 */
#include "capture_time/clock_write.hpp"

#include <sys/file.h>

#include <functional>

#include <gtest/gtest.h>

#include "capture_time/clock_photos.hpp"
#include "capture_time/xmp_helpers.hpp"
#include "photo_file/photo_file_error.hpp"
#include "platform/sys_seam.hpp"
#include "support/scripted_hook.hpp"
#include "vocabulary/photo_file_lock.hpp"

namespace varnelt {
namespace {

namespace fs = std::filesystem;
using namespace test;

template <class F>
PhotoFileError errorOf(F&& f) {
    try {
        f();
    } catch (const PhotoFileError& e) { return e; }
    ADD_FAILURE() << "no PhotoFileError";
    return PhotoFileError::io("none");
}

// The tags to read back for a JPEG. Offsets and fractions of a second are asked for too, so that a
// write which disturbs them shows up when the whole map is compared.
const std::string kDates =
    "-EXIF:DateTimeOriginal -EXIF:CreateDate -EXIF:ModifyDate -EXIF:OffsetTime* "
    "-EXIF:SubSecTime* -XMP-exif:DateTimeOriginal -XMP-xmp:CreateDate -XMP-varnelt:all";

TEST(ClockWrite, plansOnlyWhatMustChange) {
    ClockHome h;
    const auto jpeg = h.addFixture("IMG_1.JPG", "capture_dates.jpg");
    const auto zone = TimeZone::utc();
    // Offsets are rounded to whole seconds: 0.4 becomes 0, which equals having no mark, so there
    // is nothing to plan.
    EXPECT_FALSE(ClockWrite::plan(jpeg, 0.4, std::nullopt, kClockWritten, zone));
    // A half goes away from zero, so -0.5 becomes -1 and is worth a write.
    const auto back = ClockWrite::plan(jpeg, -0.5, std::nullopt, kClockWritten, zone);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->time.shift, -1);
    EXPECT_EQ(back->mark, (ClockMark{"2023-06-01T10:00:00", -1, std::nullopt, kClockWritten, "IMG_1.JPG"}));
    EXPECT_EQ(back->place, ClockMarkPlace::embedded);
    EXPECT_FALSE(back->existing);

    // With a valid mark of an hour in force.
    ClockWrite::apply(planned(jpeg, 3600));
    // The offset asked for is the total from the original date, not a step from the present one.
    // 3599.6 rounds to 3600, which is already in force.
    EXPECT_FALSE(ClockWrite::plan(jpeg, 3599.6, std::nullopt, kClockWritten, zone));
    // 3601 in all, less the 3600 in force, moves the dates by 1 second. The new mark keeps the
    // first original, 10:00:00; taking the date now in the file, 11:00:00, would lose an hour from
    // the account.
    const auto more = ClockWrite::plan(jpeg, 3601, std::nullopt, kClockWritten, zone);
    ASSERT_TRUE(more);
    EXPECT_EQ(more->time.shift, 1);
    EXPECT_EQ(more->mark.original, "2023-06-01T10:00:00");
    EXPECT_EQ(more->mark.body, "EOS R6");  // kept from the mark in force
    ASSERT_TRUE(more->existing);
    EXPECT_EQ(more->existing->offset, 3600);

    // A mark that explains neither date.
    ClockMark::writeInside(ClockMark{"2020-01-01T00:00:00", 5, std::nullopt, std::nullopt, std::nullopt}, jpeg);
    // The photo says 2023:06:01 11:00:00, while the mark speaks of 2020-01-01 at midnight or five
    // seconds later. Plan throws instead of ignoring the mark, which would make the shifted date
    // pass for the original.
    EXPECT_EQ(errorOf([&] { ClockWrite::plan(jpeg, 60, std::nullopt, kClockWritten, zone); }),
              PhotoFileError::inconsistentClockMark());

    // An hour past 9999:12:31 23:30:00 falls in the year 10000, which the four digits of an EXIF
    // date cannot hold. The error names the date before the shift.
    const auto late = h.addFixture("late.jpg", "capture_dates.jpg");
    run("exiftool -q -overwrite_original -XMP:all= -AllDates='9999:12:31 23:30:00' '" + late.string() + "'");
    EXPECT_EQ(errorOf([&] { ClockWrite::plan(late, 3600, std::nullopt, kClockWritten, zone); }),
              PhotoFileError::malformed("data fuori misura: 9999:12:31 23:30:00"));
    // Not a number has no whole second to round to, so it must be refused before it reaches the
    // arithmetic.
    EXPECT_THROW(ClockWrite::plan(late, std::nan(""), std::nullopt, kClockWritten, zone), PhotoFileError);
}

TEST(ClockWrite, placesTheMarkInsideOrInTheSidecarByFormat) {
    ClockHome h;
    const auto heic = h.add("img.HEIC", heif());
    h.addCR3("IMG.CR3", false);
    // Refused for the shared name, not for the format: c.heic, alone with its name, gets a sidecar
    // below. The names differ in case only, img and IMG, and still count as the same.
    EXPECT_EQ(errorOf([&] { ClockWrite::place(heic); }),
              PhotoFileError::unsafe("il sidecar NOME.xmp è di un'altra foto con lo stesso nome"));
    h.addFixture("IMG.JPG", "capture_dates.jpg");
    EXPECT_EQ(ClockWrite::place(h.folder / "IMG.CR3"), ClockMarkPlace::sidecar);
    EXPECT_EQ(ClockWrite::place(h.folder / "IMG.JPG"), ClockMarkPlace::embedded);
    EXPECT_EQ(ClockWrite::place(h.addFixture("a.png", "capture_dates.png")), ClockMarkPlace::sidecar);
    EXPECT_EQ(ClockWrite::place(h.addFixture("b.tif", "capture_dates.tif")), ClockMarkPlace::embedded);
    EXPECT_EQ(ClockWrite::place(h.add("c.heic", heif())), ClockMarkPlace::sidecar);
    // The content is a TIFF like b.tif, but the extension decides.
    EXPECT_EQ(errorOf([&] { ClockWrite::place(h.addFixture("d.tif.bak", "capture_dates.tif")); }),
              PhotoFileError::unsupportedFormat());

    // Only a full-name sidecar: the clock write's own is a new base-name one.
    const auto other = h.addCR3("OTHER.CR3", false);
    writeText(h.folder / "OTHER.CR3.xmp", ClockMark::emptyPacket());
    EXPECT_EQ(ClockWrite::sidecarURL(other), h.folder / "OTHER.xmp");
    const auto intent = ClockWrite::intent(planned(other, 60));
    EXPECT_EQ(intent.sidecar, h.folder / "OTHER.xmp");
    // The full-name sidecar beside the photo is not taken as the old content of OTHER.xmp, which
    // does not exist yet. Otherwise an undo would leave a file that was not there before.
    EXPECT_FALSE(intent.sidecarBefore);
    EXPECT_TRUE(intent.shiftSidecarDates);
    // The intent of an embedded plan has no sidecar fields even with a sidecar beside the photo.
    writeText(h.folder / "IMG.xmp", ClockMark::emptyPacket());
    const auto inside = ClockWrite::intent(planned(h.folder / "IMG.JPG", 60));
    EXPECT_FALSE(inside.sidecar || inside.sidecarBefore || inside.sidecarAfter || inside.shiftSidecarDates);
    EXPECT_EQ(inside.dateBefore, "2023:06:01 10:00:00");
    EXPECT_EQ(inside.dateAfter, "2023:06:01 10:01:00");
}

// Three rounds on JPEGs: a plain undo, an undo after another program has saved the file, and a
// photo that had no packet to begin with.
TEST(ClockWrite, anHourOnAJPEGMovesItsDatesLeavesTheMarkInsideAndUndoesIt) {
    ClockHome h;
    const auto jpeg = h.addFixture("IMG_1.JPG", "capture_dates.jpg");
    const auto original = readBytes(jpeg);
    const auto plan = planned(jpeg, 3600);
    const auto record = ClockWrite::apply(plan);
    EXPECT_EQ(record.place, ClockMarkPlace::embedded);
    EXPECT_FALSE(record.sidecar || record.sidecarBefore || record.sidecarAfterDigest);
    const auto tags = exiftoolTags(jpeg, kDates);
    // The date and its mark must agree: 10:00:00 in ClockOriginal plus 3600 gives the 11:00:00 of
    // the shifted dates. In XMP the fraction and the zone are part of the value, so
    // 10:00:00.50+02:00 has to become 11:00:00.50+02:00 with its suffix untouched.
    const std::map<std::string, std::string> expected = {
        {"ExifIFD:DateTimeOriginal", "2023:06:01 11:00:00"},
        {"ExifIFD:CreateDate", "2023:06:01 11:00:00"},
        {"IFD0:ModifyDate", "2023:06:02 09:00:00"},
        {"ExifIFD:OffsetTime", "+02:00"},
        {"ExifIFD:OffsetTimeOriginal", "+02:00"},
        {"ExifIFD:OffsetTimeDigitized", "+02:00"},
        {"ExifIFD:SubSecTime", "50"},
        {"ExifIFD:SubSecTimeOriginal", "50"},
        {"ExifIFD:SubSecTimeDigitized", "50"},
        {"XMP-exif:DateTimeOriginal", "2023:06:01 11:00:00+02:00"},
        {"XMP-xmp:CreateDate", "2023:06:01 11:00:00.50+02:00"},
        {"XMP-varnelt:ClockOriginal", "2023:06:01 10:00:00"},
        {"XMP-varnelt:ClockOffset", "3600"},
        {"XMP-varnelt:ClockBody", "EOS R6"},
        {"XMP-varnelt:ClockWritten", "2024:05:06 07:08:09Z"},
        {"XMP-varnelt:ClockFile", "IMG_1.JPG"},
    };
    EXPECT_EQ(tags, expected);
    ClockWrite::undo(record);
    // exiftool's packet comes back with its padding as exiftool laid it out.
    EXPECT_EQ(readBytes(jpeg), original);

    // A title another program saved in between stays; our dates and mark go.
    const auto titled = ClockWrite::apply(planned(jpeg, 3600));
    run("exiftool -q -overwrite_original -XMP-dc:Title=Molo '" + jpeg.string() + "'");
    // The file no longer has the bytes that apply left, so undo has to take back its own fields
    // one by one; putting old bytes back would lose the title.
    ClockWrite::undo(titled);
    EXPECT_EQ(exiftoolTags(jpeg, "-XMP-dc:Title -EXIF:DateTimeOriginal -XMP-xmp:CreateDate -XMP-varnelt:all"),
              (std::map<std::string, std::string>{{"XMP-dc:Title", "Molo"},
                                                  {"ExifIFD:DateTimeOriginal", "2023:06:01 10:00:00"},
                                                  {"XMP-xmp:CreateDate", "2023:06:01 10:00:00.50+02:00"}}));

    // A JPEG without XMP gets its mark in a packet of its own, and undo takes that away again.
    const auto bare = h.addFixture("IMG_2.JPG", "capture_dates.jpg");
    run("exiftool -q -overwrite_original -XMP:all= '" + bare.string() + "'");
    const auto bareBytes = readBytes(bare);
    const auto bareRecord = ClockWrite::apply(planned(bare, 3600));
    // Asks for the XMP dates as well to show that none appear: the new packet holds the mark, and
    // the shift does not add dates where the packet had none.
    EXPECT_EQ(exiftoolTags(bare, "-XMP-varnelt:ClockOffset -XMP-exif:all"),
              (std::map<std::string, std::string>{{"XMP-varnelt:ClockOffset", "3600"}}));
    ClockWrite::undo(bareRecord);
    EXPECT_EQ(readBytes(bare), bareBytes);
}

TEST(ClockWrite, anHourOnACR3MovesItsDatesAndItsSidecarsAndUndoesBothByteForByte) {
    // Without a sidecar the write creates one and undo must delete it; with one it changes the
    // file and undo must restore its bytes. The record tells the two apart by whether
    // sidecarBefore is set.
    for (bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "existing sidecar" : "new sidecar");
        ClockHome h;
        const auto photo = h.addCR3("IMG_2.CR3", existing);
        const auto sidecar = h.folder / "IMG_2.xmp";
        const auto original = readBytes(photo);
        const auto sidecarBefore = existing ? std::optional(readBytes(sidecar)) : std::nullopt;
        const auto record = ClockWrite::apply(planned(photo, 3600));
        EXPECT_EQ(record.place, ClockMarkPlace::sidecar);
        EXPECT_EQ(record.sidecar, sidecar);
        EXPECT_EQ(record.sidecarBefore, sidecarBefore);
        // The record keeps a digest of what was written, not the bytes. That is enough to tell
        // later whether the sidecar has been changed by someone else.
        EXPECT_EQ(record.sidecarAfterDigest, ClockWrite::sidecarDigest(readBytes(sidecar)));
        const auto inPhoto = exiftoolTags(photo, "-EXIF:DateTimeOriginal -EXIF:CreateDate -EXIF:ModifyDate");
        EXPECT_EQ(inPhoto, (std::map<std::string, std::string>{{"ExifIFD:DateTimeOriginal", "2023:06:01 11:00:00"},
                                                               {"ExifIFD:CreateDate", "2023:06:01 11:00:00"},
                                                               {"IFD0:ModifyDate", "2023:06:02 09:00:00"}}));
        auto inSidecar = exiftoolTags(sidecar, "-XMP-exif:DateTimeOriginal -XMP-xmp:CreateDate -XMP-varnelt:all");
        // A new sidecar for a CR3 gets the capture date already shifted, with no zone, and no
        // creation date. An existing one is held to the values it had, moved by an hour, as the
        // branch below sets out.
        std::map<std::string, std::string> expected = {
            {"XMP-exif:DateTimeOriginal", "2023:06:01 11:00:00"},
            {"XMP-varnelt:ClockOriginal", "2023:06:01 10:00:00"},
            {"XMP-varnelt:ClockOffset", "3600"},
            {"XMP-varnelt:ClockBody", "EOS R6"},
            {"XMP-varnelt:ClockWritten", "2024:05:06 07:08:09Z"},
            {"XMP-varnelt:ClockFile", "IMG_2.CR3"},
        };
        if (existing) {
            // The sidecar's own dates moved, suffixes kept.
            expected["XMP-exif:DateTimeOriginal"] = "2023:06:01 11:00:00+02:00";
            expected["XMP-xmp:CreateDate"] = "2023:06:01 11:00:00.50+02:00";
        }
        EXPECT_EQ(inSidecar, expected);
        ClockWrite::undo(record);
        EXPECT_EQ(readBytes(photo), original);
        if (existing) {
            EXPECT_EQ(readBytes(sidecar), *sidecarBefore);
        } else {
            EXPECT_FALSE(fs::exists(sidecar));
        }
    }
}

// The mark goes first so that a stop between the two writes leaves something that explains itself.
// Here the process is still alive to handle the error, so apply has to clean up before it throws.
TEST(ClockWrite, aFailedDateWriteTakesTheMarkBack) {
    // The second replacement (the dates) fails; the mark written before it goes again.
    for (const char* name : {"IMG_1.JPG", "IMG_2.CR3", "IMG_3.CR3"}) {
        SCOPED_TRACE(name);
        ClockHome h;
        const bool cr3Photo = std::string(name).ends_with("CR3");
        const auto photo =
            cr3Photo ? h.addCR3(name, std::string(name) == "IMG_3.CR3") : h.addFixture(name, "capture_dates.jpg");
        auto sidecar = photo;
        sidecar.replace_extension(".xmp");
        const auto sidecarBefore = fs::exists(sidecar) ? std::optional(readBytes(sidecar)) : std::nullopt;
        const auto original = readBytes(photo);
        const auto plan = planned(photo, 3600);
        // The second write: the photo's temporary after the mark's (inside or in the sidecar).
        int writes = 0;
        ScriptedHook hook;
        // Only the second write call fails, with a full disk. From the third on they succeed
        // again, so the writes that take the mark back can get through. The count relies on each
        // replacement needing one write call.
        hook.script = [&](sys::Call call) {
            if (call == sys::Call::write && ++writes == 2) return sys::Fault{ENOSPC};
            return sys::Fault{};
        };
        {
            // The hook covers apply alone; the plan was made before it and the checks below read
            // the files without it.
            sys::ScopedHook scoped(hook);
            EXPECT_THROW(ClockWrite::apply(plan), PhotoFileError);
        }
        EXPECT_FALSE(ClockMark::find(photo, TimeZone::utc()));
        EXPECT_EQ(DateField::principal(DateField::locate(readBytes(photo)))->value, "2023:06:01 10:00:00");
        // Byte equality is asked of the CR3 photos and their sidecars. For the JPEG, whose own
        // bytes took the mark and gave it up again, the test asks for the absent mark and the old
        // date.
        if (cr3Photo) {
            EXPECT_EQ(readBytes(photo), original);
            EXPECT_EQ(fs::exists(sidecar) ? std::optional(readBytes(sidecar)) : std::nullopt, sidecarBefore);
        }
    }
}

// The sidecar is read and the mark fitted into it before the first replacement, so a sidecar that
// cannot take it costs nothing. The rows fail at different points: in the structure, in the
// encoding, and in reading the file at all.
TEST(ClockWrite, aSidecarThatCannotTakeTheMarkStopsTheWriteBeforeAnythingIsWritten) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        PhotoFileError::Case kind;
        // Only the beginning is compared, because the message for a folder goes on after the colon
        // with more text.
        std::string why;  // its start
    };
    const Case cases[] = {
        {"no rdf:Description", [](const fs::path& p) { writeText(p, "<x:xmpmeta/>"); }, PhotoFileError::Case::malformed,
         "sidecar senza rdf:Description"},
        {"not UTF-8",
         [](const fs::path& p) {
             writeBytes(p, {0xFF, 0xFE, '<'});
         },
         PhotoFileError::Case::malformed, "sidecar non leggibile"},
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }, PhotoFileError::Case::io,
         "sidecar non leggibile: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClockHome h;
        const auto photo = h.addCR3("IMG_6.CR3", false);
        const auto original = readBytes(photo);
        const auto plan = planned(photo, 3600);
        // Spoiled after planning, so the error has to come from apply, which must look at the
        // sidecar again and not rely on what the plan saw.
        c.make(h.folder / "IMG_6.xmp");
        // Taken after the bad sidecar is in place; the same list at the end shows that no
        // temporary file was left in the folder.
        const auto names = namesIn(h.folder);
        const auto error = errorOf([&] { ClockWrite::apply(plan); });
        EXPECT_EQ(error.kind(), c.kind);
        EXPECT_TRUE(error.why().starts_with(c.why)) << error.why();
        EXPECT_EQ(readBytes(photo), original);
        EXPECT_EQ(namesIn(h.folder), names);
    }
}

TEST(ClockWrite, aDNGWithoutXMPThatCannotBeVerifiedGetsItsMarkInItsSidecar) {
    ClockHome h;
    const auto dng = h.addFixture("IMG_4.DNG", "capture_dates.dng");
    // No packet, and a first image no reader renders (colour filter array pixels).
    run("exiftool -q -overwrite_original -XMP:all= -IFD0:PhotometricInterpretation#=32803 '" + dng.string() + "'");
    const auto original = readBytes(dng);
    const auto plan = planned(dng, 3600);
    EXPECT_EQ(plan.place, ClockMarkPlace::embedded);
    // The plan still says embedded, and apply changes course when the rewritten DNG cannot be
    // verified. The place that counts afterwards is therefore the one in the record, and undo is
    // given the record, not the plan.
    const auto record = ClockWrite::apply(plan);
    EXPECT_EQ(record.place, ClockMarkPlace::sidecar);
    EXPECT_EQ(exiftoolTags(dng, "-EXIF:DateTimeOriginal").at("ExifIFD:DateTimeOriginal"), "2023:06:01 11:00:00");
    EXPECT_EQ(xmpValue("varnelt:ClockOffset", readText(h.folder / "IMG_4.xmp")), "3600");
    // Its dates are not shifted there: the new sidecar has none.
    EXPECT_FALSE(xmpValue("exif:DateTimeOriginal", readText(h.folder / "IMG_4.xmp")));
    // Looked up by the photo's path and found in the sidecar, so a reader need not know that the
    // mark ended up there.
    EXPECT_EQ(ClockMark::findValid(dng, TimeZone::utc())->offset, 3600);
    ClockWrite::undo(record);
    EXPECT_EQ(readBytes(dng), original);
    EXPECT_FALSE(fs::exists(h.folder / "IMG_4.xmp"));
}

// Three kinds of change after the write, each with its own answer: an added property is kept while
// our mark and dates go, a mark that is not ours is left with its sidecar, and a changed capture
// date stops the undo.
TEST(ClockWrite, undoKeepsWhatOthersWroteInTheSidecarAndLeavesTheirMarks) {
    ClockHome h;
    const auto photo = h.addCR3("IMG_5.CR3", true);
    const auto sidecar = h.folder / "IMG_5.xmp";
    const auto original = readBytes(photo);
    auto record = ClockWrite::apply(planned(photo, 3600));
    // Another program adds a rating.
    writeText(sidecar, *settingXMPValue("xmp:Rating", std::string("4"), std::string("http://ns.adobe.com/xap/1.0/"),
                                        readText(sidecar)));
    ClockWrite::undo(record);
    EXPECT_EQ(readBytes(photo), original);
    const auto text = readText(sidecar);
    EXPECT_EQ(xmpValue("xmp:Rating", text), "4");
    EXPECT_FALSE(ClockMark::read(text));
    // Back from 11:00:00.50 to 10:00:00.50 with its zone, though the rating kept undo from simply
    // restoring the old bytes.
    EXPECT_EQ(xmpValue("xmp:CreateDate", text), "2023-06-01T10:00:00.50+02:00");

    // Someone else's mark stays; the photo's dates go back all the same.
    record = ClockWrite::apply(planned(photo, 3600));
    // Made from the sidecar's present text, so the rating and the shifted dates stay and only the
    // mark is replaced. After the undo this exact text must still be there, while the photo's
    // dates go back.
    const auto foreign =
        *ClockMark::write(ClockMark{"2000-01-01T00:00:00", 7, std::nullopt, std::nullopt, std::nullopt},
                          readText(sidecar), 0, std::nullopt);
    writeText(sidecar, foreign);
    ClockWrite::undo(record);
    EXPECT_EQ(readBytes(photo), original);
    EXPECT_EQ(readText(sidecar), foreign);

    // Dates changed since: nothing is touched.
    writeText(sidecar, ClockMark::remove(foreign));
    // The other mark was removed just above because a plan would find it at odds with the photo's
    // date. Starting afresh, -60 takes 10:00:00 to 09:59:00.
    record = ClockWrite::apply(planned(photo, -60));
    run("exiftool -q -overwrite_original -EXIF:DateTimeOriginal='2001:01:01 00:00:00' '" + photo.string() + "'");
    const auto edited = readBytes(photo);
    const auto sidecarNow = readBytes(sidecar);
    // The record expects 09:59:00 and finds a date in 2001. The date is checked before the first
    // write, so the sidecar keeps its mark as well; undoing only one of the two files would leave
    // them in disagreement.
    EXPECT_EQ(errorOf([&] { ClockWrite::undo(record); }), PhotoFileError::changedOnDisk());
    EXPECT_EQ(readBytes(photo), edited);
    EXPECT_EQ(readBytes(sidecar), sidecarNow);
}

// Apply, reconcile and undo each have to get the lock before they write. It is withheld in two
// ways, with different errors: unsafe when no lock can be had at all, io when the photo is merely
// busy.
TEST(ClockWrite, writesNothingWithoutThePhotoLock) {
    ClockHome h;
    const auto jpeg = h.addFixture("IMG_1.JPG", "capture_dates.jpg");
    const auto original = readBytes(jpeg);
    const auto plan = planned(jpeg, 3600);
    const auto intent = ClockWrite::intent(plan);
    // Filled in by hand, since no apply has run to give one. Undo needs a record to be called
    // with, and must stop at the lock before it compares the record with the photo.
    ClockWriteRecord record;
    record.url = jpeg;
    record.change = CaptureTimeChange{jpeg, 3600, plan.time.changes};
    record.after = plan.mark;

    // A lock folder that is a file: no lock can be had.
    writeText(h.home.dir / "locks", "not a folder");
    const auto refusal = errorOf([&] { ClockWrite::apply(plan); });
    EXPECT_EQ(refusal.kind(), PhotoFileError::Case::unsafe);
    EXPECT_TRUE(refusal.why().starts_with("blocco della foto non disponibile: ")) << refusal.why();
    EXPECT_EQ(errorOf([&] { ClockWrite::reconcile(intent); }).kind(), PhotoFileError::Case::unsafe);
    EXPECT_EQ(errorOf([&] { ClockWrite::undo(record); }).kind(), PhotoFileError::Case::unsafe);
    EXPECT_EQ(readBytes(jpeg), original);
    fs::remove(h.home.dir / "locks");

    // Another process holds the photo's slot.
    fs::create_directories(h.home.dir / "locks");
    // The lock file that belongs to this photo's slot, worked out by the same functions the
    // program uses, so the holder and the calls below contend for one file.
    const auto slotFile = h.home.dir / "locks" / PhotoFileLock::slotFileName(PhotoFileLock::slot(jpeg));
    // Lets the child say that it has the lock. Without this the parent could try first, get the
    // lock itself and write the photo.
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        // The child opens the file itself and keeps it open while it pauses, which is what holds
        // the lock; the kernel drops it when the process is killed at the end of the test.
        const int fd = ::open(slotFile.c_str(), O_RDWR | O_CREAT, 0644);
        ::flock(fd, LOCK_EX);
        (void)!::write(pipeFds[1], "x", 1);
        ::pause();
        ::_exit(0);
    }
    char ready;
    // Blocks until the child's byte arrives, and that byte is sent only after the lock call has
    // returned.
    ASSERT_EQ(::read(pipeFds[0], &ready, 1), 1);
    const auto busy = PhotoFileError::io("foto occupata da un'altra applicazione");
    EXPECT_EQ(errorOf([&] { ClockWrite::apply(plan); }), busy);
    EXPECT_EQ(errorOf([&] { ClockWrite::reconcile(intent); }), busy);
    EXPECT_EQ(errorOf([&] { ClockWrite::undo(record); }), busy);
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    // Compared once more after the second round: three refusals for want of a lock and three for a
    // busy photo have left each byte in place.
    EXPECT_EQ(readBytes(jpeg), original);
}

}  // namespace
}  // namespace varnelt
