/*
 * Runs the scan that settles files left beside a photo or sidecar by an interrupted write, and
 * checks both what it reports and what it leaves on disk. Most tests fill a `Scene`, call its
 * `scan`, and compare the outcomes, the remaining names and the bytes moved to the trash. Name
 * classification and the integrity check are also tried directly, as the decisions rest on them.
 * Failures are injected through a hook that is in force only around the scan or the sidecar write,
 * so preparation and checks use the real file system. A recurring rule is that, when the scan
 * cannot tell which file is good, both stay where they are.
 */
#include "photo_file/leftover_outcome.hpp"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <functional>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include "photo_file/builders.hpp"
#include "photo_file/jpeg_segments.hpp"
#include "photo_file/safe_replace.hpp"
#include "platform/sys_seam.hpp"
#include "platform/uuid.hpp"
#include "platform/temporary_names.hpp"
#include "sidecar/sidecar_writer_replace.hpp"
#include "support/scripted_hook.hpp"
#include "support/test_support.hpp"
#include "vocabulary/photo_file_lock.hpp"

namespace varnelt {

// Lives in `varnelt`, outside the unnamed namespace, so that GoogleTest finds it by
// argument-dependent lookup and prints readable outcomes when a comparison fails. Only file names
// are printed, as the folder is a temporary one.
void PrintTo(const LeftoverOutcome& o, std::ostream* os) {
    *os << "{" << o.photo.filename() << ", " << o.leftover.filename() << ", " << toText(o.action) << ", \"" << o.detail
        << "\"}";
}

namespace {

namespace fs = std::filesystem;
using test::ByteVector;
using test::readBytes;
using test::TempDir;
using test::writeBytes;
using Action = LeftoverOutcome::Action;

// A small JPEG whose comment segment tells the versions apart.
ByteVector smallJPEG(std::string_view comment) {
    return test::jpeg({{JPEGSegments::APP0, test::jfifPayload()}, {0xFE, test::bytesOf(comment)}});
}
// Drops the last `drop` bytes, as an interrupted copy would. `drop` must not exceed the size, or
// the unsigned subtraction wraps. The vector is taken by value, so the shared constants stay
// untouched.
ByteVector cut(ByteVector b, std::size_t drop) {
    b.resize(b.size() - drop);
    return b;
}
ByteVector fixture(const std::string& name) { return readBytes(fs::path(VARNELT_FIXTURES) / name); }

// These are initialised in the order written, and `damaged` needs `original` first. `written` is
// longer than `original` because its comment is longer, and `damaged` is 20 bytes shorter; the
// scan compares lengths too, so these relations matter in the cases below.
const ByteVector original = smallJPEG("original");
const ByteVector written = smallJPEG("written by the replacement");
const ByteVector damaged = cut(original, 20);

// A folder of photos, a lock folder, and a trash that moves items into a folder of its own
// (or refuses, when told to).
struct Scene {
    // Declared first because the three paths below are built from it; it is also destroyed last.
    TempDir dir;
    fs::path folder = dir / "Scatti";
    fs::path locks = dir / "locks";
    fs::path bin = dir / "bin";
    std::vector<fs::path> trashed;
    // Refuses every item with this text, which must then reappear in the outcome's detail;
    // `refuses` below picks out single items instead.
    std::optional<std::string> trashRefusal;
    std::function<bool(const fs::path&)> refuses;

    Scene() {
        fs::create_directories(folder);
        fs::create_directories(bin);
    }

    // The returned function holds `this`, so the scene must outlive it. A throw is how the trash
    // reports a refusal. The count put before the name keeps two items with the same name apart,
    // and `trashed` records where each one went so that its bytes can be read back.
    LeftoverOutcome::TrashOperation trash() {
        return [this](const fs::path& item) {
            if (trashRefusal) throw std::runtime_error(*trashRefusal);
            if (refuses && refuses(item)) throw std::runtime_error("disco pieno");
            fs::path to = bin / (std::to_string(trashed.size()) + "-" + item.filename().string());
            fs::rename(item, to);
            trashed.push_back(to);
        };
    }
    std::vector<LeftoverOutcome> scan() { return LeftoverOutcome::scan(folder, locks, trash()); }
    fs::path operator/(const std::string& name) const { return folder / name; }
    // The names left in the folder, sorted.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

// Sets access and modification time back by the given seconds, without following a link. The
// status change time cannot be set this way and moves to now, so only the first two make a file
// look old.
void age(const fs::path& p, int seconds) {
    struct timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= seconds;
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// `rest` is what follows the "varnelt-" part of the name. Eight hexadecimal digits, in either case
// and with or without "orig-", mark a photo leftover; seven, nine or a 'G' do not. A full UUID
// with a lower-case ".tmp" counts only when the target is an XMP file, whose own extension may be
// in either case.
TEST(LeftoverOutcome, classifiesTheThreeKindsOfLeftoverAndNothingElse) {
    struct Case {
        std::string_view rest, photo;
        bool leftover;
    };
    for (const auto& c : std::vector<Case>{
             {"0A1B2C3D", "IMG_1.JPG", true},
             {"0a1b2c3d", "IMG_1.JPG", true},
             {"orig-B07E44A2", "IMG_1.JPG", true},
             {"orig-b07e44a2", "IMG_1.JPG", true},
             {"0A1B2C3", "IMG_1.JPG", false},
             {"0A1B2C3G", "IMG_1.JPG", false},
             {"0A1B2C3D4", "IMG_1.JPG", false},
             {"orig-0A1B2C3", "IMG_1.JPG", false},
             {"orig0A1B2C3D", "IMG_1.JPG", false},
             {"1B4E28BA-2FA1-41D2-883F-0016D3CCA427.tmp", "IMG_1.xmp", true},
             {"1B4E28BA-2FA1-41D2-883F-0016D3CCA427.tmp", "IMG_1.CR3.XMP", true},
             {"1B4E28BA-2FA1-41D2-883F-0016D3CCA427.tmp", "IMG_1.JPG", false},
             {"1B4E28BA-2FA1-41D2-883F-0016D3CCA427.TMP", "IMG_1.xmp", false},
             {"tmp-1B4E28BA.tmp", "IMG_1.xmp", false},
             {"parcheggio-1B4E28BA.tmp", "IMG_1.xmp", false},
             {"", "IMG_1.JPG", false},
         })
        EXPECT_EQ(LeftoverOutcome::classify(c.rest, c.photo), c.leftover) << c.rest << " of " << c.photo;
}

TEST(LeftoverOutcome, judgesIntegrityByTheContainer) {
    using test::box;
    using test::concat;
    using test::pngChunk;
    // Builds only the fields the check reads: offset and length of the preview at 84, of the raw
    // data at 100, both big-endian. The last resize may also shorten the file, which is how the
    // 91-byte case ends one byte before the preview's length field is complete.
    auto raf = [](std::uint32_t jpegOffset, std::uint32_t jpegLength, std::uint32_t rawOffset, std::uint32_t rawLength,
                  std::size_t size) {
        ByteVector b = test::bytesOf("FUJIFILMCCD-RAW 0201FF383501");
        b.resize(84, 0);
        for (auto v : {jpegOffset, jpegLength}) test::appendBE32(b, v);
        b.resize(100, 0);
        for (auto v : {rawOffset, rawLength}) test::appendBE32(b, v);
        b.resize(size, 0);
        return b;
    };
    const ByteVector png = concat({test::pngSignature(), pngChunk("IHDR", ByteVector(13, 1)), pngChunk("IEND", {})});
    const ByteVector heif =
        concat({box("ftyp", test::bytesOf(std::string_view("heic\0\0\0\0mif1", 12))), box("mdat", ByteVector(40, 7))});
    // A TIFF whose strip offset and count lists lie past the end of the file.
    test::TiffWriter listsOutside;
    listsOutside.setFirstIFD(8);
    // Each list holds two LONG values, 8 bytes that do not fit in the tag itself. Cutting 16 bytes
    // takes away both lists while the directory that points at them stays.
    listsOutside.ifd({listsOutside.longTag(273, {40, 60}), listsOutside.longTag(279, {4, 4})});
    ByteVector outside = listsOutside.data;
    outside.resize(outside.size() - 16);
    ByteVector tiff = fixture("rgb_strips.tif");
    // Phones put a video or a second image after the end marker.
    ByteVector jpegWithTail = original;
    jpegWithTail.resize(original.size() + 1100, 0);
    const ByteVector motionPhoto = concat({fixture("jfif_exif_icc.jpg"), fixture("progressive.jpg")});
    const ByteVector codedDataCut = cut(fixture("progressive.jpg"), 600);

    struct Case {
        std::string what;
        ByteVector bytes;
        bool intact;
    };
    // The rule differs by container. A JPEG must reach its end marker, and anything may follow; a
    // PNG must end with IEND and a HEIF with its last box, so one extra byte spoils either. For a
    // RAF both ranges must fit: 120 + 30 = 150 does in 150 bytes, 150 + 10 does not in 155. A raw
    // offset of 0 means there is no raw data, so its length of 999 is ignored.
    for (const auto& c : std::vector<Case>{
             {"JPEG", original, true},
             {"JPEG fixture", fixture("jfif_exif_icc.jpg"), true},
             {"JPEG cut short", damaged, false},
             {"JPEG with 1100 bytes after its end marker", jpegWithTail, true},
             {"JPEG followed by a second JPEG", motionPhoto, true},
             {"the first JPEG of two, cut in its coded data", cut(motionPhoto, motionPhoto.size() - 2000), false},
             {"progressive JPEG", fixture("progressive.jpg"), true},
             {"progressive JPEG cut between its scans", codedDataCut, false},
             {"JPEG whose segments do not parse", cut(original, original.size() - 8), false},
             {"TIFF", tiff, true},
             {"big-endian TIFF", fixture("gray_be.tif"), true},
             {"TIFF whose last strip is cut", cut(tiff, 1), false},
             {"TIFF whose strip lists lie past the end", outside, false},
             {"TIFF header only", ByteVector{'I', 'I', 42, 0, 8, 0, 0, 0}, false},
             {"PNG", png, true},
             {"PNG with bytes after IEND", concat({png, ByteVector{0}}), false},
             {"PNG without IEND", concat({test::pngSignature(), pngChunk("IHDR", ByteVector(13, 1))}), false},
             {"PNG with no chunk", test::pngSignature(), false},
             {"HEIF", heif, true},
             {"HEIF with a trailing byte", concat({heif, ByteVector{0}}), false},
             {"HEIF with its last box cut", cut(heif, 1), false},
             {"RAF", raf(120, 30, 0, 0, 150), true},
             {"RAF without raw data offset", raf(100, 8, 0, 999, 108), true},
             {"RAF whose raw data runs past the end", raf(120, 30, 150, 10, 155), false},
             {"RAF whose preview runs past the end", raf(120, 40, 0, 0, 150), false},
             {"RAF shorter than its header", raf(0, 0, 0, 0, 91), false},
             {"unknown bytes", test::bytesOf("hello, world"), false},
             {"nothing", ByteVector{}, false},
         })
        EXPECT_EQ(LeftoverOutcome::isIntact(c.bytes), c.intact) << c.what;
}

// The outcomes a folder with one photo and one leftover can have.
TEST(LeftoverOutcome, settlesEachLeftoverWithItsOutcome) {
    const std::string temp = ".IMG_1.JPG.varnelt-0A1B2C3D";
    const std::string backup = ".IMG_1.JPG.varnelt-orig-B07E44A2";
    const std::string errorText = std::strerror(EIO);
    // The fields with defaults describe the plain case. `photoAfter` without a value means that no
    // photo exists afterwards, and `trashedPhoto` is filled only when the damaged photo itself was
    // moved away.
    struct Case {
        std::string what;
        std::optional<ByteVector> photo;
        std::string leftoverName;
        ByteVector leftover;
        bool trashRefuses = false;
        bool renameFails = false;
        Action action;
        std::string detail;
        std::optional<ByteVector> photoAfter;  // nullopt: missing
        bool leftoverStays = false;
        std::optional<ByteVector> trashedPhoto = std::nullopt;
    };
    // A motion photo: 3 MB of video after the image; its temporary was cut inside the video.
    ByteVector motion = original;
    for (std::size_t i = 0; i < 3'000'000; ++i) motion.push_back(static_cast<std::uint8_t>(i % 251));
    // 400 bytes longer than `damaged`, hence 380 longer than `original`. The temporary is intact
    // here but shorter than the photo, so replacing the photo could lose bytes; neither file is
    // moved.
    const ByteVector longDamaged = test::concat({damaged, ByteVector(400, 0x11)});
    // Two cases show the order of a recovery. The damaged photo goes to the trash first: if that
    // is refused, nothing has changed. Only then is the leftover renamed into its place; if that
    // fails, the photo's name is empty, the damaged bytes are in the trash and the leftover is
    // still in the folder for a later scan.
    const std::vector<Case> cases = {
        {"photo with a trailer, temporary cut in it", motion, temp, cut(motion, 2'000'000), false, false,
         Action::trashedLeftover, "foto integra, temporaneo nel Cestino", motion},
        {"damaged photo, shorter temporary", longDamaged, backup, original, false, false, Action::unresolved,
         "temporaneo più corto della foto non integra: lasciati tutti e due", longDamaged, true},
        {"intact photo", written, temp, original, false, false, Action::trashedLeftover,
         "foto integra, temporaneo nel Cestino", written},
        {"intact photo, trash refuses", written, temp, original, true, false, Action::unresolved,
         "temporaneo non spostato nel Cestino: disco pieno", written, true},
        {"both damaged", damaged, temp, cut(written, 20), false, false, Action::unresolved,
         "foto e temporaneo tutti e due non integri", damaged, true},
        {"damaged photo, trash refuses", damaged, backup, original, true, false, Action::unresolved,
         "foto troncata non spostata nel Cestino: disco pieno", damaged, true},
        {"damaged photo, rename fails", damaged, backup, original, false, true, Action::unresolved,
         "foto troncata nel Cestino, temporaneo non rinominato: " + errorText, std::nullopt, true, damaged},
        {"damaged photo", damaged, backup, original, false, false, Action::recovered,
         "foto troncata (nel Cestino), rimessa dal temporaneo", original, false, damaged},
        {"missing photo, rename fails", std::nullopt, temp, written, false, true, Action::unresolved,
         "foto mancante, temporaneo non rinominato: " + errorText, std::nullopt, true},
        {"missing photo", std::nullopt, backup, original, false, false, Action::recovered,
         "foto mancante, rimessa dal temporaneo", original},
        {"missing photo, damaged temporary", std::nullopt, temp, cut(written, 20), false, false, Action::unresolved,
         "foto mancante e temporaneo non integro", std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene;
        if (c.photo) writeBytes(scene / "IMG_1.JPG", *c.photo);
        writeBytes(scene / c.leftoverName, c.leftover);
        if (c.trashRefuses) scene.trashRefusal = "disco pieno";
        // A count of 0 lets all calls through; 1 fails the first rename made through the seam. The
        // scene's trash renames with the standard library and is not counted, so a damaged photo
        // still reaches the trash before the scan's own rename fails.
        sys::FailNth renameFault(c.renameFails ? 1 : 0, EIO, {sys::Call::rename});
        std::vector<LeftoverOutcome> outcomes;
        {
            sys::ScopedHook hook(renameFault);
            outcomes = scene.scan();
        }
        EXPECT_EQ(outcomes,
                  (std::vector<LeftoverOutcome>{{scene / "IMG_1.JPG", scene / c.leftoverName, c.action, c.detail}}));
        if (c.photoAfter) EXPECT_EQ(readBytes(scene / "IMG_1.JPG"), *c.photoAfter);
        else EXPECT_FALSE(fs::exists(scene / "IMG_1.JPG"));
        if (c.leftoverStays) EXPECT_EQ(readBytes(scene / c.leftoverName), c.leftover);
        else EXPECT_FALSE(fs::exists(scene / c.leftoverName));
        // What went to the Trash: the leftover when the photo was intact, the damaged photo
        // when the leftover replaced it.
        std::vector<ByteVector> inTrash;
        // The trash is compared by content, since names alone would not tell whether the photo or
        // the leftover was moved.
        for (const auto& p : scene.trashed) inTrash.push_back(readBytes(p));
        if (c.trashedPhoto) EXPECT_EQ(inTrash, std::vector<ByteVector>{*c.trashedPhoto});
        else if (c.action == Action::trashedLeftover) EXPECT_EQ(inTrash, std::vector<ByteVector>{c.leftover});
        else EXPECT_TRUE(inTrash.empty());
    }
}

// A photo temporary beside an intact photo as the replacement leaves it: its own new file that
// never became the photo, or the photo's old file that the exchange took out. The old file goes
// to the Trash unless it changed after the exchange: another program that had the photo open
// saved into it (keeping the date or not), and that save is newer than the photo. A touch of the
// photo afterwards (utimensat, to now or to any date) must not make such a save look older; as
// it would hide one, a photo changed after the exchange keeps the old file beside it.
TEST(LeftoverOutcome, neverTrashesAnOldFileThatAnotherProgramSavedIntoAfterTheExchange) {
    // Ways the temporary and the photo can come to lie side by side. Without an exchange the
    // temporary is newer than the photo and still goes to the trash, so being newer is not in
    // itself a sign of another program's save.
    enum class Shape {
        neverThePhoto,
        oldFile,
        oldFileSavedInto,
        oldFileSavedIntoKeepingItsDate,
        oldFileSavedIntoThenPhotoTouched,
        oldFileSavedIntoThenPhotoDatedLater,
        oldFileThenPhotoTouched,
    };
    const std::string savedInto =
        "temporaneo cambiato dopo la foto, forse salvato da un'altra app: lasciati tutti e due";
    const std::string photoChanged =
        "foto cambiata dopo lo scambio, il temporaneo forse salvato da un'altra app: lasciati tutti e due";
    struct Case {
        Shape shape;
        std::optional<std::string> kept;  // the detail when both stay; nothing when the temporary goes
    };
    for (const Case& c :
         {Case{Shape::neverThePhoto, std::nullopt}, Case{Shape::oldFile, std::nullopt},
          Case{Shape::oldFileSavedInto, savedInto}, Case{Shape::oldFileSavedIntoKeepingItsDate, savedInto},
          Case{Shape::oldFileSavedIntoThenPhotoTouched, photoChanged},
          Case{Shape::oldFileSavedIntoThenPhotoDatedLater, photoChanged},
          Case{Shape::oldFileThenPhotoTouched, photoChanged}}) {
        const Shape shape = c.shape;
        SCOPED_TRACE(static_cast<int>(shape));
        Scene scene;
        const fs::path photo = scene / "IMG_1.JPG", temp = scene / ".IMG_1.JPG.varnelt-0A1B2C3D";
        const ByteVector theirs = smallJPEG("saved by another program");
        writeBytes(photo, original);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // past the clock's coarse step
        writeBytes(temp, written);
        if (shape != Shape::neverThePhoto) {
            // After the exchange the temporary's name holds the original bytes and the photo's
            // name the new ones. The pause that follows gives any later save a distinguishable
            // time.
            ASSERT_EQ(SafeReplace::swapFiles(temp, photo), true);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (shape != Shape::neverThePhoto && shape != Shape::oldFile && shape != Shape::oldFileThenPhotoTouched) {
            struct stat before {};
            // The times are read before the save, so that they can be put back afterwards.
            ASSERT_EQ(::lstat(temp.c_str(), &before), 0);
            writeBytes(temp, theirs);
            if (shape == Shape::oldFileSavedIntoKeepingItsDate) {
                const struct timespec times[2] = {before.st_atim, before.st_mtim};
                // Puts the modification time back as it was before the save. The status change
                // time still moves forward, so the save can be noticed although the date looks
                // untouched.
                ASSERT_EQ(::utimensat(AT_FDCWD, temp.c_str(), times, 0), 0);
            }
        }
        if (shape == Shape::oldFileSavedIntoThenPhotoTouched || shape == Shape::oldFileSavedIntoThenPhotoDatedLater ||
            shape == Shape::oldFileThenPhotoTouched) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            // A touch to now and a date one hour ahead both change the photo after the exchange,
            // and must lead to the same result whatever date is set.
            struct timespec times[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
            if (shape == Shape::oldFileSavedIntoThenPhotoDatedLater) times[0] = times[1] = {::time(nullptr) + 3600, 0};
            ASSERT_EQ(::utimensat(AT_FDCWD, photo.c_str(), times, 0), 0);
        }
        const auto outcomes = scene.scan();
        ASSERT_EQ(outcomes.size(), 1u);
        if (c.kept) {
            EXPECT_EQ(outcomes[0].action, Action::unresolved);
            EXPECT_EQ(outcomes[0].detail, *c.kept);
            ASSERT_TRUE(scene.trashed.empty());
            // In the last shape nobody saved into the old file, yet it is kept: the touched photo
            // no longer allows the scan to tell. Keeping a needless file is accepted; losing a
            // save is not.
            const bool theirsInIt = shape != Shape::oldFileThenPhotoTouched;
            EXPECT_EQ(readBytes(temp), theirsInIt ? theirs : original);
        } else {
            EXPECT_EQ(outcomes[0].action, Action::trashedLeftover);
            EXPECT_EQ(scene.trashed.size(), 1u);
        }
    }
}

// A rename is durable only once its folder has been synced. With the photo missing, the scan
// renames the backup, and the three calls right after must open, sync and close; a crash later
// cannot then undo the recovery.
TEST(LeftoverOutcome, syncsTheFolderAfterPuttingALeftoverBack) {
    Scene scene;
    writeBytes(scene / ".IMG_1.JPG.varnelt-orig-B07E44A2", original);
    std::vector<sys::Call> afterRename;
    bool renamed = false;
    struct Recorder : sys::Hook {
        std::function<void(sys::Call)> see;
        sys::Fault before(sys::Call call) override {
            see(call);
            return {};
        }
    } recorder;
    recorder.see = [&](sys::Call call) {
        // The check comes before the flag is set, so the rename itself is not recorded, only what
        // follows it.
        if (renamed) afterRename.push_back(call);
        if (call == sys::Call::rename) renamed = true;
    };
    std::vector<LeftoverOutcome> outcomes;
    {
        sys::ScopedHook hook(recorder);
        outcomes = scene.scan();
    }
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].action, Action::recovered);
    // Fatal, because the next line takes an iterator three places in.
    ASSERT_GE(afterRename.size(), 3u);
    EXPECT_EQ(std::vector<sys::Call>(afterRename.begin(), afterRename.begin() + 3),
              (std::vector<sys::Call>{sys::Call::open, sys::Call::fsync, sys::Call::close}));
}

TEST(LeftoverOutcome, settlesBackupsBeforeTemporaries) {
    Scene scene;
    // Interrupted after the backup copy and the move: the photo is missing here, the backup
    // holds the original and the temporary the new bytes.
    writeBytes(scene / ".IMG_1.JPG.varnelt-0A1B2C3D", written);
    writeBytes(scene / ".IMG_1.JPG.varnelt-orig-FFFFFFFF", original);
    writeBytes(scene / ".A.JPG.varnelt-00000000", written);
    writeBytes(scene / "A.JPG", original);

    auto outcomes = scene.scan();

    ASSERT_EQ(outcomes.size(), 3u);
    // The backup of IMG_1.JPG comes before the temporary of A.JPG although its name sorts later:
    // the backup rule applies to the whole folder, not photo by photo.
    EXPECT_EQ(outcomes[0], (LeftoverOutcome{scene / "IMG_1.JPG", scene / ".IMG_1.JPG.varnelt-orig-FFFFFFFF",
                                            Action::recovered, "foto mancante, rimessa dal temporaneo"}));
    EXPECT_EQ(outcomes[1].leftover, scene / ".A.JPG.varnelt-00000000");
    EXPECT_EQ(outcomes[2], (LeftoverOutcome{scene / "IMG_1.JPG", scene / ".IMG_1.JPG.varnelt-0A1B2C3D",
                                            Action::trashedLeftover, "foto integra, temporaneo nel Cestino"}));
    EXPECT_EQ(readBytes(scene / "IMG_1.JPG"), original);
    EXPECT_EQ(scene.names(), (std::vector<std::string>{"A.JPG", "IMG_1.JPG"}));

    // Within each group the names are in order, so ".a" precedes ".c" among the backups and ".b"
    // among the others.
    std::vector<std::string> names = {".b.varnelt-1", ".a.varnelt-orig-2", ".c.varnelt-orig-1", ".a.varnelt-3"};
    LeftoverOutcome::backupsFirst(names);
    EXPECT_EQ(names,
              (std::vector<std::string>{".a.varnelt-orig-2", ".c.varnelt-orig-1", ".a.varnelt-3", ".b.varnelt-1"}));
}

// A young temporary may belong to a write still going on, so the one aged 30 seconds is neither
// reported nor moved, while those aged 120 are settled. Unlike a photo's leftover, a sidecar
// temporary is never put back: the orphan goes to the trash even though its XMP file does not
// exist.
TEST(LeftoverOutcome, settlesSidecarTemporariesOnlyOnceAMinuteOld) {
    Scene scene;
    const std::string young = TemporaryNames::smallFileTemporary("IMG_1.xmp", randomUUID());
    const std::string old = TemporaryNames::smallFileTemporary("IMG_1.xmp", randomUUID());
    const std::string orphan = TemporaryNames::smallFileTemporary("IMG_2.CR3.XMP", randomUUID());
    const std::string refused = TemporaryNames::smallFileTemporary("IMG_3.xmp", randomUUID());
    test::writeText(scene / "IMG_1.xmp", "<x/>");
    for (const auto& name : {young, old, orphan, refused}) test::writeText(scene / name, "<x");
    age(scene / young, 30);
    for (const auto& name : {old, orphan, refused}) age(scene / name, 120);
    scene.refuses = [&](const fs::path& item) { return item.filename() == refused; };

    auto outcomes = scene.scan();

    EXPECT_EQ(outcomes,
              (std::vector<LeftoverOutcome>{
                  {scene / "IMG_1.xmp", scene / old, Action::trashedLeftover, "temporaneo XMP nel Cestino, l'XMP c'è"},
                  {scene / "IMG_2.CR3.XMP", scene / orphan, Action::trashedLeftover,
                   "temporaneo XMP nel Cestino, l'XMP non c'era"},
                  {scene / "IMG_3.xmp", scene / refused, Action::unresolved,
                   "temporaneo XMP non spostato nel Cestino: disco pieno"},
              }));
    EXPECT_EQ(scene.names(), (std::vector<std::string>{young, refused, "IMG_1.xmp"}));
}

// A sidecar write on a disk that goes away (every call from the nth on fails): the old sidecar
// stays whole, and once the disk is back the scan settles whatever temporary the failed
// clean-up left.
TEST(LeftoverOutcome, settlesWhatASidecarWriteOnADiskThatWentAwayLeaves) {
    Scene scene;
    const fs::path sidecar = scene / "IMG_1.xmp";
    const std::string before = "<x:xmpmeta>old</x:xmpmeta>", after = "<x:xmpmeta>new</x:xmpmeta>";
    // Declared outside the loops because its final value is checked after each inner loop.
    std::size_t n = 1;
    for (bool barrier : {false, true}) {
        // Each round fails one call later than the round before, until a write finishes without
        // meeting the fault. The sidecar is rewritten at the start of a round, so rounds do not
        // influence one another.
        for (n = 1;; ++n) {
            SCOPED_TRACE("every call from " + std::to_string(n) + (barrier ? ", barrier" : ""));
            test::writeText(sidecar, before);
            test::FailFromNth disk(n, EIO);
            bool failed = false;
            {
                sys::ScopedHook scoped(disk);
                try {
                    SidecarWriter::replace(std::span(reinterpret_cast<const std::uint8_t*>(after.data()), after.size()),
                                           sidecar, barrier);
                } catch (const std::system_error& e) {
                    failed = true;
                    EXPECT_EQ(e.code().value(), EIO);
                }
            }
            // The fault never fired, so n has passed the last call of the write and all break
            // points have been tried.
            if (!disk.fired()) break;
            // The content must agree with what the caller was told: the old text after an
            // exception, the new text when the write returned normally although a call had failed.
            EXPECT_EQ(test::readText(sidecar), failed ? before : after);
            for (const auto& name : scene.names())
                if (name != "IMG_1.xmp") age(scene / name, 120);
            for (const auto& outcome : scene.scan()) EXPECT_EQ(outcome.action, Action::trashedLeftover);
            EXPECT_EQ(scene.names(), std::vector<std::string>{"IMG_1.xmp"});
        }
        // At least five calls were made to fail. Without this, a write that bypassed the hook
        // would end the loop at once and the test would pass having tried nothing.
        EXPECT_GT(n, 5u);
    }
}

TEST(LeftoverOutcome, ignoresNamesThatAreNoLeftovers) {
    Scene scene;
    // The photo is damaged and all the candidates hold intact bytes, so accepting any of these
    // names would show as an outcome. They are aged by ten minutes too, so that youth cannot be
    // the reason they are passed over.
    writeBytes(scene / "IMG_1.JPG", damaged);
    const std::vector<std::string> names = {
        ".IMG_1.JPG.varnelt-0A1B2C3",
        ".IMG_1.JPG.varnelt-0A1B2C3G",
        ".IMG_1.JPG.varnelt-0A1B2C3D4",
        ".varnelt-0A1B2C3D",
        "..varnelt-0A1B2C3D",
        "IMG_1.JPG.varnelt-0A1B2C3D",
        ".IMG_1.JPG.Varnelt-0A1B2C3D",
        ".IMG_1.xmp.varnelt-tmp-1B4E28BA.tmp",
        ".IMG_1.xmp.varnelt-parcheggio-1B4E28BA.tmp",
        ".IMG_1.JPG.varnelt-1B4E28BA.tmp",
    };
    for (const auto& name : names) {
        writeBytes(scene / name, original);
        age(scene / name, 600);
    }
    EXPECT_TRUE(scene.scan().empty());
    // The ten names and the photo are all still there.
    EXPECT_EQ(scene.names().size(), names.size() + 1);
    EXPECT_TRUE(scene.trashed.empty());
}

TEST(LeftoverOutcome, skipsTheFilesOfReplacementsStillRunningInThisProcess) {
    Scene scene;
    writeBytes(scene / "IMG_1.JPG", written);
    writeBytes(scene / ".IMG_1.JPG.varnelt-0A1B2C3D", original);
    // While a path is registered here its replacement counts as running, and the scan passes over
    // it without an outcome. Once it is removed, the same file is settled, which proves that the
    // registration alone held it back.
    SafeReplace::activeTemps().insert(scene / ".IMG_1.JPG.varnelt-0A1B2C3D");
    EXPECT_TRUE(scene.scan().empty());
    SafeReplace::activeTemps().remove(scene / ".IMG_1.JPG.varnelt-0A1B2C3D");
    EXPECT_EQ(scene.scan().size(), 1u);
}

TEST(LeftoverOutcome, leavesAPhotoThatAnotherApplicationIsWriting) {
    Scene scene;
    // An intact temporary longer than a damaged photo would normally be put back. The scan runs
    // inside the callback, while the photo's lock is held, and must leave both files alone until a
    // later scan.
    writeBytes(scene / "IMG_1.JPG", damaged);
    writeBytes(scene / ".IMG_1.JPG.varnelt-0A1B2C3D", written);
    std::vector<LeftoverOutcome> outcomes;
    // flock belongs to an open file description: a second one is refused even in this process.
    PhotoFileLock::run(scene / "IMG_1.JPG", scene.locks, 10, [&](bool timedOut) {
        // A fatal failure here only leaves the callback; the outcomes then stay empty and the
        // comparison below fails as well.
        ASSERT_FALSE(timedOut);
        outcomes = scene.scan();
    });
    EXPECT_EQ(
        outcomes,
        (std::vector<LeftoverOutcome>{{scene / "IMG_1.JPG", scene / ".IMG_1.JPG.varnelt-0A1B2C3D", Action::unresolved,
                                       "foto in scrittura in un'altra app: si guarda la prossima volta"}}));
    EXPECT_EQ(readBytes(scene / "IMG_1.JPG"), damaged);
    EXPECT_EQ(readBytes(scene / ".IMG_1.JPG.varnelt-0A1B2C3D"), written);
}

// Names from the user's folder that would make the "photo" the folder itself, its parent or a
// subfolder, and leftovers or photos that are folders or links: reported, never moved.
TEST(LeftoverOutcome, neverMovesFoldersOrLinks) {
    Scene scene;
    fs::create_directories(scene / "sub");
    test::writeText(scene / "sub/keep", "k");
    // Here the leftover itself is a folder, and the next one a link to an intact JPEG; a check
    // that followed the link would take it for a good file.
    fs::create_directories(scene / ".IMG_2.JPG.varnelt-0A1B2C3D");
    writeBytes(scene / "complete.jpg", original);
    fs::create_symlink(scene / "complete.jpg", scene / ".IMG_3.JPG.varnelt-0A1B2C3D");
    writeBytes(scene / "cut.jpg", damaged);
    // The photo's name is a link to a damaged file, with an intact leftover beside it. Following
    // the link would start a recovery.
    fs::create_symlink(scene / "cut.jpg", scene / "IMG_4.JPG");
    for (const std::string name :
         {"...varnelt-0A1B2C3D", "....varnelt-0A1B2C3D", ".sub.varnelt-0A1B2C3D", ".IMG_4.JPG.varnelt-orig-0A1B2C3D"})
        writeBytes(scene / name, original);
    const auto before = scene.names();

    auto outcomes = scene.scan();

    const std::string notAFile = "la foto non è un file normale: temporaneo lasciato com'è";
    const std::string leftoverNotAFile = "temporaneo che non è un file normale: lasciato com'è";
    // The backup comes first, then the others by name; four dots sort before three because '.'
    // precedes 'v'.
    EXPECT_EQ(outcomes,
              (std::vector<LeftoverOutcome>{
                  {scene / "IMG_4.JPG", scene / ".IMG_4.JPG.varnelt-orig-0A1B2C3D", Action::unresolved, notAFile},
                  {scene / "..", scene / "....varnelt-0A1B2C3D", Action::unresolved, notAFile},
                  {scene / ".", scene / "...varnelt-0A1B2C3D", Action::unresolved, notAFile},
                  {scene / "IMG_2.JPG", scene / ".IMG_2.JPG.varnelt-0A1B2C3D", Action::unresolved, leftoverNotAFile},
                  {scene / "IMG_3.JPG", scene / ".IMG_3.JPG.varnelt-0A1B2C3D", Action::unresolved, leftoverNotAFile},
                  {scene / "sub", scene / ".sub.varnelt-0A1B2C3D", Action::unresolved, notAFile},
              }));
    EXPECT_EQ(scene.names(), before);
    EXPECT_TRUE(scene.trashed.empty());
    EXPECT_EQ(test::readText(scene / "sub/keep"), "k");
    EXPECT_EQ(readBytes(scene / "cut.jpg"), damaged);
}

// A photo this user cannot read is no damaged photo: a leftover holding bytes nobody has
// checked must not take its place.
TEST(LeftoverOutcome, leavesAPhotoThatCannotBeRead) {
    Scene scene;
    writeBytes(scene / "IMG_1.JPG", original);
    ASSERT_EQ(::chmod((scene / "IMG_1.JPG").c_str(), 0600), 0);
    writeBytes(scene / ".IMG_1.JPG.varnelt-0A1B2C3D", written);
    // The other user may list, rename and trash here, and read the leftover. Only the photo is
    // closed to it, so a wrong decision would really move files instead of failing on permissions.
    for (const auto& p : {scene.folder, scene.bin, scene / ".IMG_1.JPG.varnelt-0A1B2C3D"})
        fs::permissions(p, fs::perms::all);

    int rc = test::runAsNobody([&] {
        auto outcomes = scene.scan();
        const std::vector<LeftoverOutcome> expected = {
            {scene / "IMG_1.JPG", scene / ".IMG_1.JPG.varnelt-0A1B2C3D", Action::unresolved,
             std::string("foto non leggibile, temporaneo lasciato com'è: ") + std::strerror(EACCES)}};
        // The verdict is handed back as a return code and checked outside.
        return outcomes == expected ? 0 : 1;
    });

    EXPECT_EQ(rc, 0);
    EXPECT_EQ(readBytes(scene / "IMG_1.JPG"), original);
    EXPECT_EQ(readBytes(scene / ".IMG_1.JPG.varnelt-0A1B2C3D"), written);
}

// A folder that does not exist and one the user may not list both give an empty result instead of
// an exception. The backup in the second must still be there, as nothing was decided about it.
TEST(LeftoverOutcome, findsNothingInAFolderThatCannotBeListed) {
    Scene scene;
    EXPECT_TRUE(LeftoverOutcome::scan(scene / "missing", scene.locks, scene.trash()).empty());
    writeBytes(scene / ".IMG_1.JPG.varnelt-orig-B07E44A2", original);
    fs::permissions(scene.folder, fs::perms::owner_all);
    int rc = test::runAsNobody([&] { return scene.scan().empty() ? 0 : 1; });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(fs::exists(scene / ".IMG_1.JPG.varnelt-orig-B07E44A2"));
}

TEST(LeftoverOutcome, writesItsActionAsTheCaseName) {
    // Each action must survive the way to text and back, both directly and through JSON, with the
    // same text in both.
    for (auto a : {Action::trashedLeftover, Action::recovered, Action::unresolved}) {
        EXPECT_EQ(leftoverActionFromText(toText(a)), a);
        nlohmann::json j = a;
        EXPECT_EQ(j, std::string(toText(a)));
        EXPECT_EQ(j.get<Action>(), a);
    }
    // Matching is case-sensitive. Unknown text gives no value from the plain function, but an
    // exception when read from JSON, where there is no empty result to return.
    EXPECT_EQ(leftoverActionFromText("Recovered"), std::nullopt);
    EXPECT_THROW(nlohmann::json("trashed").get<Action>(), nlohmann::json::exception);
}

}  // namespace
}  // namespace varnelt
