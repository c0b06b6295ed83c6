/*
 * Writes marks, orientation and clock marks into real photo files and checks the result both
 * through the project's own readers and with exiftool as an independent one. The write calls
 * change the XMP packet inside the photo, and EmbeddedState reads the combined state back. Several
 * tests apply a chain of writes to one photo, so each step depends on what the previous one left.
 * They also check that a repeated write changes nothing, that removing a clock mark can restore
 * the original bytes, and that files which cannot take marks are refused with the right reason.
 */
#include "capture_time/embedded_marks.hpp"

#include <gtest/gtest.h>

#include "capture_time/photos.hpp"
#include "capture_time/xmp_helpers.hpp"
#include "photo_file/photo_file_error.hpp"
#include "sidecar/writer/sidecar_writer_queue.hpp"
#include "support/test_support.hpp"
#include "vocabulary/family_env.hpp"

namespace varnelt {
namespace {

namespace fs = std::filesystem;
using namespace test;

const LabelProfile& profile() { return LabelProfile::lightroomEnglish(); }

// exiftool's value of one tag, "" when it has none.
std::string exiftoolTag(const fs::path& photo, const std::string& tag) {
    // With -s3 exiftool prints the bare value and nothing for a missing tag, which gives the empty
    // string. The group in the tag name matters: EXIF:Orientation and XMP-tiff:Orientation are
    // stored separately.
    auto out = run("exiftool -s3 -n '-" + tag + "' '" + photo.string() + "'");
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// A JPEG with EXIF orientation 6 and no XMP.
fs::path jpegWithoutXMP(const TempDir& dir, const char* name = "IMG_1.JPG") {
    writeBytes(dir / name, readBytes(fixturePath("jfif_exif_icc.jpg")));
    return dir / name;
}

TEST(EmbeddedMarks, writesStarsIntoAJPEGWithoutXMPAndNothingWhenTheyAreThere) {
    TempDir dir;
    const auto photo = jpegWithoutXMP(dir);
    const auto state = EmbeddedState::read(photo);
    // Only the orientation is set, so the packet found later comes from the writes below.
    EXPECT_EQ(state, (EmbeddedState::State{std::nullopt, 6, std::nullopt, std::nullopt, std::nullopt}));

    EXPECT_TRUE(EmbeddedMarks::writeSelected(photo, Marks(3, std::nullopt, Flag::none), MarkFields::stars, std::nullopt,
                                             profile()));
    EXPECT_EQ(exiftoolTag(photo, "XMP:Rating"), "3");
    EXPECT_EQ(exiftoolTag(photo, "XMP-varnelt:MarksBy"), "Varnelt Selects");
    // The result tells whether anything was written. Asking for the same stars again must return
    // false and leave every byte as it was.
    const auto before = readBytes(photo);
    EXPECT_FALSE(EmbeddedMarks::writeSelected(photo, Marks(3, std::nullopt, Flag::none), MarkFields::stars,
                                              std::nullopt, profile()));
    EXPECT_EQ(readBytes(photo), before);

    // Seven stars are five; only the colour selected keeps the stars.
    EmbeddedMarks::write(Marks(7, std::nullopt, Flag::pick), profile(), std::nullopt, Instant{}, photo);
    EXPECT_EQ(exiftoolTag(photo, "XMP:Rating"), "5");
    // The 1 star and the missing flag passed here lie outside the selected field and must be
    // ignored: 5 stars and the pick stay, and only red is added.
    EXPECT_TRUE(EmbeddedMarks::writeSelected(photo, Marks(1, LabelColor::red, Flag::none), MarkFields::color,
                                             std::nullopt, profile()));
    EXPECT_EQ(EmbeddedState::read(photo).marks, Marks(5, LabelColor::red, Flag::pick));
    const auto read = EmbeddedMarks::readState(photo);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->marks, Marks(5, LabelColor::red, Flag::pick));
    // The stamp's size is that of the XMP packet, not of the photo file.
    EXPECT_EQ(read->stamp.size, static_cast<std::int64_t>(EmbeddedState::read(photo).packet->size()));
}

TEST(EmbeddedMarks, keepsTheCameraOrientationWhileTheWrittenOneDiffers) {
    TempDir dir;
    const auto photo = jpegWithoutXMP(dir);
    struct Step {
        int orientation;
        std::string camera;  // exiftool's XMP-varnelt:CameraOrientation
        bool declared;       // the family prefix in the packet
    };
    // The steps run on the same photo, whose camera value is 6. Writing 1 stores the 6 beside it,
    // writing 6 makes the note needless and removes it with its prefix, and writing 3 stores the 6
    // again.
    for (const auto& step : {Step{1, "6", true}, Step{6, "", false}, Step{3, "6", true}}) {
        SCOPED_TRACE(step.orientation);
        EXPECT_TRUE(EmbeddedMarks::writeSelected(photo, std::nullopt, {}, step.orientation, profile()));
        EXPECT_EQ(exiftoolTag(photo, "EXIF:Orientation"), std::to_string(step.orientation));
        EXPECT_EQ(exiftoolTag(photo, "XMP-tiff:Orientation"), std::to_string(step.orientation));
        EXPECT_EQ(exiftoolTag(photo, "XMP-varnelt:CameraOrientation"), step.camera);
        const auto packet = EmbeddedState::read(photo).packet;
        EXPECT_EQ(packet->find("xmlns:varnelt") != std::string::npos, step.declared);
    }
    // The photo already has orientation 3 from the last step, so there is nothing to write. The
    // camera's 6 must still be reported although the EXIF tag now says 3.
    EXPECT_FALSE(EmbeddedMarks::writeSelected(photo, std::nullopt, {}, 3, profile()));
    EXPECT_EQ(EmbeddedState::read(photo).cameraOrientation, 6);
    EXPECT_EQ(EmbeddedState::fileCameraOrientation(photo), 6);
    // EXIF orientations run from 1 to 8, so 9, 0 and a word must not be taken for a stored camera
    // value.
    for (const char* stored : {"9", "0", "six"})
        EXPECT_FALSE(EmbeddedState::storedCameraOrientation("<rdf:Description varnelt:CameraOrientation=\"" +
                                                            std::string(stored) + "\"/>"));
}

TEST(EmbeddedMarks, refusesHEIFAndReportsWhyAPhotoCannotTakeMarks) {
    TempDir dir;
    writeBytes(dir / "a.heic", heif());
    // Hands the packet back unchanged, so the refusal comes from the format and not from the
    // requested change.
    const auto keep = [](const std::optional<std::string>& p) { return p; };
    try {
        EmbeddedState::rewrite(dir / "a.heic", std::nullopt, keep, {});
        FAIL() << "a HEIF was rewritten";
    } catch (const PhotoFileError& e) { EXPECT_EQ(e, PhotoFileError::unsafe("XMP nei HEIF non ancora sicuro")); }
    EXPECT_EQ(readBytes(dir / "a.heic"), heif());
    EXPECT_EQ(EmbeddedMarks::canWrite(dir / "a.heic"), false);
    EXPECT_FALSE(EmbeddedMarks::canWrite(dir / "none.jpg"));
    EXPECT_FALSE(EmbeddedState::writesInside(dir / "a.heic"));

    writeBytes(dir / "bare.dng", readBytes(fixturePath("capture_dates.dng")));
    // Removes the XMP so that the DNG has no packet, the case in which an unsafe error counts
    // against the format. The option keeps exiftool from leaving a backup copy in the folder.
    run("exiftool -q -overwrite_original -XMP:all= " + (dir / "bare.dng").string());
    writeBytes(dir / "a.jpg", readBytes(fixturePath("capture_dates.jpg")));
    writeBytes(dir / "a.tif", readBytes(fixturePath("capture_dates.tif")));
    // The same error is passed for several files to show that the answer also depends on the
    // photo: a DNG without XMP gives format, while a TIFF, a JPEG and a missing file give file.
    const auto unsafe = std::make_exception_ptr(PhotoFileError::unsafe("x"));
    EXPECT_EQ(EmbeddedMarks::refusal(dir / "a.heic", std::make_exception_ptr(PhotoFileError::unsupportedFormat())),
              Unwritable::format);
    EXPECT_EQ(EmbeddedMarks::refusal(dir / "bare.dng", unsafe), Unwritable::format);
    EXPECT_EQ(EmbeddedMarks::refusal(dir / "a.tif", unsafe), Unwritable::file);
    EXPECT_EQ(EmbeddedMarks::refusal(dir / "a.jpg", unsafe), Unwritable::file);
    EXPECT_EQ(EmbeddedMarks::refusal(dir / "none.jpg", unsafe), Unwritable::file);
    // An I/O error says nothing about whether the photo can take marks, so no reason is given.
    EXPECT_EQ(EmbeddedMarks::refusal(dir / "a.jpg", std::make_exception_ptr(PhotoFileError::io("x"))), std::nullopt);
}

TEST(ClockMarkInside, aMarkInAndOutOfAJPEGWithoutXMPGivesBackTheOriginalBytes) {
    TempDir dir;
    const auto photo = jpegWithoutXMP(dir);
    const auto original = readBytes(photo);
    const ClockMark mark{"2023-06-01T09:00:00", 3600, "R6", std::nullopt, "IMG_1.JPG"};
    ClockMark::writeInside(mark, photo);
    EXPECT_EQ(exiftoolTag(photo, "XMP-varnelt:ClockOffset"), "3600");
    EXPECT_EQ(exiftoolTag(photo, "XMP-varnelt:ClockOriginal"), "2023:06:01 09:00:00");  // exiftool shows dates so
    EXPECT_EQ(exiftoolTag(photo, "XMP-exif:DateTimeOriginal"), "");
    EXPECT_EQ(EmbeddedState::read(photo).clockMark, mark);
    ClockMark::writeInside(std::nullopt, photo);
    // The packet existed only for the mark, so removing the mark must remove the packet too and
    // restore the file byte for byte.
    EXPECT_EQ(readBytes(photo), original);
    ClockMark::writeInside(std::nullopt, photo);  // nothing to take out
    EXPECT_EQ(readBytes(photo), original);

    // With a rating beside it, the packet stays without the mark and the family declaration.
    EmbeddedMarks::write(Marks(2, std::nullopt, Flag::none), profile(), std::nullopt, Instant{}, photo);
    ClockMark::writeInside(mark, photo);
    ClockMark::writeInside(std::nullopt, photo);
    const auto packet = EmbeddedState::read(photo).packet;
    ASSERT_TRUE(packet);
    EXPECT_EQ(xmpValue("xmp:Rating", *packet), "2");
    EXPECT_FALSE(ClockMark::read(*packet));
    EXPECT_EQ(xmpValue("varnelt:MarksBy", *packet), "Varnelt Selects");

    // The offset decides: 1 against the written 3600 throws, while the next check passes with
    // another original time and without camera or file name, because its offset is 3600.
    EXPECT_THROW(ClockMark::verifyEmbedded(ClockMark::write(mark, std::nullopt, 0, std::nullopt),
                                           ClockMark{"x", 1, std::nullopt, std::nullopt, std::nullopt}),
                 PhotoFileError);
    EXPECT_NO_THROW(ClockMark::verifyEmbedded(ClockMark::write(mark, std::nullopt, 0, std::nullopt),
                                              ClockMark{"other", 3600, std::nullopt, std::nullopt, std::nullopt}));
}

// A TIFF whose directories, EXIF dates and XMP packet all lie past the first 512 KiB, behind
// 600,000 bytes of pixels.
ByteVector largeTIFF() {
    TiffWriter w;
    // 8 bytes of header and 500 x 400 pixels of 3 bytes, which is 600,000. Everything written
    // afterwards therefore starts past 524,288, the end of the first 512 KiB.
    w.data.resize(8 + 600'000, 0x40);
    // The EXIF directory comes first because IFD0 stores its offset in tag 34665. The header gets
    // IFD0's offset last, once that is known.
    auto exif = w.ifd({TiffWriter::asciiTag(36867, kTaken), TiffWriter::asciiTag(36868, kTaken)});
    const std::string packet = datePacket();
    // The single strip starts at byte 8, holds all 400 rows and is 600,000 bytes long, which
    // matches the pixels above.
    auto ifd0 = w.ifd({w.longTag(256, {500}), w.longTag(257, {400}), w.shortTag(258, {8, 8, 8}), w.shortTag(259, {1}),
                       w.shortTag(262, {2}), w.longTag(273, {8}), w.shortTag(274, {1}), w.shortTag(277, {3}),
                       w.longTag(278, {400}), w.longTag(279, {600'000}), TiffWriter::asciiTag(306, kModified),
                       TiffWriter::bytesTag(700, packet), w.longTag(34665, {exif.offset})});
    w.setFirstIFD(ifd0.offset);
    return w.data;
}

TEST(EmbeddedState, readsAndMarksATIFFWhoseMetadataLiesPastTheHead) {
    TempDir dir;
    const auto photo = dir / "big.tif";
    writeBytes(photo, largeTIFF());
    // exiftool must find the date first, which shows that the constructed TIFF is readable before
    // the project's own reader is judged by it.
    EXPECT_EQ(exiftoolTag(photo, "EXIF:DateTimeOriginal"), std::string(kTaken));
    const auto state = EmbeddedState::read(photo);
    ASSERT_TRUE(state.packet);
    EXPECT_EQ(state.orientation, 1);
    EXPECT_TRUE(EmbeddedState::writesInside(photo));
    const ClockMark mark{"2023-06-01T09:00:00", 3600, std::nullopt, std::nullopt, std::nullopt};
    ClockMark::writeInside(mark, photo);
    EXPECT_EQ(EmbeddedState::read(photo).clockMark, mark);
    EXPECT_EQ(exiftoolTag(photo, "XMP-varnelt:ClockOffset"), "3600");
}

TEST(EmbeddedMarks, theSidecarQueueWritesMarksIntoAJPEGThroughTheRoute) {
    FamilyHome home;
    TempDir dir;
    const auto photo = jpegWithoutXMP(dir);
    SidecarWriter::Queue::Setup setup;
    // This connects the queue to the embedded writer, through which the marks reach the photo
    // instead of a sidecar.
    setup.embedded = EmbeddedMarks::writer();
    SidecarWriter::Queue queue(std::move(setup));
    queue.queueMarks(photo, Marks(4, std::nullopt, Flag::none), MarkFields::stars, Instant{}, std::nullopt,
                     std::nullopt);
    // The queue has to finish its work before the file is examined, or the checks could run ahead
    // of the write.
    queue.waitUntilDrained();
    EXPECT_EQ(exiftoolTag(photo, "XMP:Rating"), "4");
    EXPECT_FALSE(fs::exists(dir / "IMG_1.xmp"));
    EXPECT_FALSE(EmbeddedMarks::writer().skip(photo));
}

}  // namespace
}  // namespace varnelt
