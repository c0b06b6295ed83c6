/*
 * Checks, against real files, the shifting of the capture dates stored in photos: planning,
 * writing in place, reverting, and the JSON record of a change. A plan lists date fields with
 * their offsets and new texts, applying it writes those texts and returns a change, and reverting
 * that change brings the old texts back. The results are compared with what exiftool and cmp
 * report, so the code under test is not the sole judge of its own work. Other tests edit the
 * changes by hand, save over the file in the middle of a write, or make one system call fail, and
 * then look at what the disk holds. The fixtures come from shared test helpers, and the tests work
 * in temporary folders of their own.
 */
#include "capture_time/capture_time.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <set>
#include <sstream>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "capture_time/exif_date.hpp"
#include "capture_time/image_data.hpp"
#include "capture_time/photos.hpp"
#include "photo_file/png_chunks.hpp"
#include "photo_file/safe_replace.hpp"
#include "platform/sys_seam.hpp"
#include "support/scripted_hook.hpp"

namespace varnelt {
namespace {

namespace fs = std::filesystem;
using namespace test;

// One hour (3600 seconds) after kTaken, which is 2023:06:01 10:00:00.
const std::string kLater = "2023:06:01 11:00:00";

// What exiftoolView should return for a photo taken at that time. Just the four capture dates
// depend on the argument: the modification date, the zone offsets and the subseconds are fixed, so
// a shift that touched one of them would fail the comparison.
std::map<std::string, std::string> expectedDates(const std::string& taken) {
    return {{"DateTimeOriginal", taken},
            {"CreateDate", taken},
            {"ModifyDate", "2023:06:02 09:00:00"},
            {"OffsetTime", "+02:00"},
            {"OffsetTimeOriginal", "+02:00"},
            {"OffsetTimeDigitized", "+02:00"},
            {"SubSecTime", "50"},
            {"SubSecTimeOriginal", "50"},
            {"SubSecTimeDigitized", "50"},
            {"XMP-exif:DateTimeOriginal", taken + "+02:00"},
            {"XMP-xmp:CreateDate", taken + ".50+02:00"}};
}

// exiftool names tags without groups; the two XMP dates keep theirs to stand apart.
std::map<std::string, std::string> exiftoolView(const fs::path& file) {
    // With -G1 the keys look like "ExifIFD:CreateDate" or "XMP-xmp:CreateDate". Without their
    // group those two would share one entry in the map and one date would hide the other.
    std::map<std::string, std::string> view;
    const auto out = nlohmann::json::parse(
        run("exiftool -j -G1 -a -EXIF:DateTimeOriginal -EXIF:CreateDate -EXIF:ModifyDate -EXIF:OffsetTime* "
            "-EXIF:SubSecTime* -XMP-exif:DateTimeOriginal -XMP-xmp:CreateDate '" +
            file.string() + "'"));
    for (const auto& [key, value] : out.at(0).items()) {
        if (key == "SourceFile") continue;
        const std::string group = key.substr(0, key.find(':')), tag = key.substr(key.find(':') + 1);
        const std::string name = group.rfind("XMP-", 0) == 0 ? key : tag;
        // exiftool writes a value such as 50 as a JSON number, without quotes. dump() turns it
        // back into the text "50", which is how expectedDates holds the subseconds.
        view[name] = value.is_string() ? value.get<std::string>() : value.dump();
    }
    return view;
}

// Zero-based offsets of the bytes that differ between two files. cmp -l prints a line for each
// differing byte, with the position first and then the two values, so the first word is enough.
// cmp exits with 1 when the files differ, hence the "|| true".
std::set<std::int64_t> differingOffsets(const fs::path& a, const fs::path& b) {
    std::set<std::int64_t> offsets;
    std::istringstream lines(run("cmp -l '" + a.string() + "' '" + b.string() + "' || true"));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::int64_t position = 0;
        words >> position;
        offsets.insert(position - 1);  // cmp counts from 1
    }
    return offsets;
}

// A PNG chunk is a 4-byte length, a 4-byte type, the data and a 4-byte big-endian checksum over
// type and data. For a chunk at offset 8 with 13 bytes of data, the checksum covers the 17 bytes
// from 12 to 28 and is stored at 29.
bool pngChecksumsValid(const ByteVector& png) {
    const Bytes bytes(png);
    for (const auto& chunk : PNGChunks::chunks(bytes))
        if (PNGChunks::crc32(*bytes.view(chunk.offset + 4, 4 + chunk.length)) != *bytes.uint32(chunk.dataEnd(), true))
            return false;
    return true;
}

// Taken before and after a call to show that the file was not written again, which comparing its
// bytes could not tell from a rewrite with the same content.
fileops::OnDiskIdentity identityOf(const fs::path& file) {
    struct stat st {};
    ::stat(file.c_str(), &st);
    return fileops::OnDiskIdentity::of(st);
}

// The ground for the tests that use these photos: exiftool must find the full set of dates in them
// before a shift can be judged by the same view.
TEST(CaptureTime, builtPhotosReadBackWithExiftool) {
    for (const auto& photo : everyPhoto()) {
        SCOPED_TRACE(photo.name);
        TempDir dir;
        writeBytes(dir / photo.name, photo.bytes);
        EXPECT_EQ(exiftoolView(dir / photo.name), expectedDates(std::string(kTaken)));
    }
}

// Takes each photo through plan, apply and revert. The shift must stay within the bytes the plan
// announced, and the revert must give back the exact original bytes.
TEST(CaptureTime, shiftsEveryDateOfEveryFormatByAnHourInPlaceAndRevertsIt) {
    for (const auto& photo : everyPhoto()) {
        SCOPED_TRACE(photo.name);
        TempDir dir;
        const fs::path file = dir / photo.name, original = dir / ("original-" + photo.name);
        writeBytes(file, photo.bytes);
        writeBytes(original, photo.bytes);

        const auto plan = CaptureTime::planFile(file, 3600);
        // Two EXIF dates and two XMP dates. ModifyDate is not among them.
        ASSERT_EQ(plan.changes.size(), 4u);
        EXPECT_EQ(plan.dateBefore(), std::string(kTaken));
        EXPECT_EQ(plan.dateAfter(), kLater);
        // The bytes the plan allows itself to touch: 19 for each date, the length of "2023:06:01
        // 10:00:00", plus the extra ones. The zone and subseconds that follow an XMP date lie
        // outside those 19.
        std::set<std::int64_t> planned = plan.extraBytes;
        for (const auto& c : plan.changes)
            for (std::int64_t i = 0; i < 19; ++i) planned.insert(c.field.offset + i);
        // Changing a date inside a PNG chunk makes the checksum of that chunk change too, so a PNG
        // plan, and no other, has extra bytes.
        EXPECT_EQ(plan.extraBytes.empty(), plan.format != PhotoFormat::png);

        const auto change = CaptureTime::applyPlan(plan);
        EXPECT_EQ(change, (CaptureTimeChange{file, 3600, plan.changes}));
        const auto differing = differingOffsets(original, file);
        // An empty set would pass the next check without proving anything.
        EXPECT_FALSE(differing.empty());
        // A subset and not an equality, because most digits stay the same: from 10:00:00 to
        // 11:00:00 one byte in 19 differs. std::includes needs sorted ranges, which std::set
        // provides.
        EXPECT_TRUE(std::includes(planned.begin(), planned.end(), differing.begin(), differing.end()));
        if (plan.format == PhotoFormat::png) { EXPECT_TRUE(pngChecksumsValid(readBytes(file))); }
        EXPECT_EQ(exiftoolView(file), expectedDates(kLater));

        CaptureTime::revert(change);
        EXPECT_EQ(readBytes(file), photo.bytes);
        const auto reverted = identityOf(file);
        CaptureTime::revert(change);
        EXPECT_EQ(identityOf(file), reverted);  // nothing written the second time
    }
}

// A revert has to cope with a file that was rewritten since the shift. Dates that merely sit
// elsewhere are found again and put back, while a date with another value makes the revert refuse
// the whole file.
TEST(CaptureTime, revertsDatesThatAnotherProgramMovedAndLeavesEditedOnes) {
    for (const char* name : {"capture_dates.jpg", "capture_dates.tif"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        const fs::path file = dir / name;
        writeBytes(file, readBytes(fixturePath(name)));
        const auto change = CaptureTime::applyPlan(CaptureTime::planFile(file, 3600));
        // Adding a title makes exiftool rewrite the XMP, which moves the dates to new offsets.
        run("exiftool -q -overwrite_original -XMP-dc:Title=x '" + file.string() + "'");
        const auto moved = CaptureTime::fields(file);
        // Makes sure that the last date really moved. Otherwise the revert below could succeed
        // with the recorded offsets alone.
        ASSERT_NE(moved.back().offset, change.changes.back().field.offset);

        CaptureTime::revert(change);
        EXPECT_EQ(exiftoolView(file), expectedDates(std::string(kTaken)));
        // The title added in the meantime survives, so the revert changes dates and does not bring
        // back an old copy of the file.
        EXPECT_EQ(run("exiftool -s3 -XMP-dc:Title '" + file.string() + "'"), "x\n");

        // A date edited by hand since: someone else's change, left as it is.
        const auto again = CaptureTime::applyPlan(CaptureTime::planFile(file, 3600));
        run("exiftool -q -overwrite_original -XMP-xmp:CreateDate='2020:01:01 00:00:00' '" + file.string() + "'");
        const auto edited = readBytes(file);
        EXPECT_EQ(thrown([&] { CaptureTime::revert(again); }), PhotoFileError::changedOnDisk());
        // The other three dates still hold their shifted values and could be reverted, yet none
        // is: a single edited date stops the revert before it writes.
        EXPECT_EQ(readBytes(file), edited);
    }
}

TEST(CaptureTime, plansOnlyWhatCanBeWritten) {
    TempDir dir;
    // The explicit length of 29 keeps the zero byte that ends the XMP signature. A string_view
    // made from the literal alone would stop before it, at 28. With no EXIF in the JPEG, planning
    // finds no capture date.
    const ByteVector onlyXMP =
        jpeg({{0xE1, withSignature(std::string_view("http://ns.adobe.com/xap/1.0/\0", 29), datePacket())}});
    EXPECT_EQ(thrown([&] { CaptureTime::plan(dir / "a.jpg", onlyXMP, 3600); }), PhotoFileError::noCaptureDate());

    TiffWriter w;
    // An hour later is the year 10000, whose fifth digit does not fit the 19-character form, so
    // the plan is refused instead of writing a longer or truncated date.
    auto ifd = w.ifd({TiffWriter::asciiTag(36867, "9999:12:31 23:00:00")});
    w.setFirstIFD(ifd.offset);
    writeBytes(dir / "late.tif", w.data);
    EXPECT_EQ(thrown([&] { CaptureTime::planFile(dir / "late.tif", 3600); }),
              PhotoFileError::malformed("data fuori misura: 9999:12:31 23:00:00"));
    EXPECT_EQ(thrown([&] { CaptureTime::plan(dir / "x", bytesOf("plain text"), 1); }),
              PhotoFileError::unsupportedFormat());

    writeBytes(dir / "a.jpg", readBytes(fixturePath("capture_dates.jpg")));
    // Shifts are rounded to whole seconds, halves away from zero. The 2.5 below, which must give
    // 3, is what rules out rounding halves to even: for 1.5 both ways give 2.
    EXPECT_EQ(CaptureTime::planFile(dir / "a.jpg", 1.5).shift, 2);
    EXPECT_EQ(CaptureTime::planFile(dir / "a.jpg", -1.5).shift, -2);
    EXPECT_EQ(CaptureTime::planFile(dir / "a.jpg", 2.5).changes.front().newValue, "2023:06:01 10:00:03");
    // A shift that rounds to zero still reports the dates found but plans no change, and applying
    // such a plan leaves the file unwritten.
    const auto still = CaptureTime::planFile(dir / "a.jpg", 0.4);
    EXPECT_EQ(still.shift, 0);
    EXPECT_EQ(still.fields.size(), 4u);
    EXPECT_TRUE(still.changes.empty());
    EXPECT_EQ(still.dateAfter(), still.dateBefore());
    const auto before = identityOf(dir / "a.jpg");
    EXPECT_EQ(CaptureTime::applyPlan(still), (CaptureTimeChange{dir / "a.jpg", 0, {}}));
    EXPECT_EQ(identityOf(dir / "a.jpg"), before);

    // Refused before anything is read: the file does not even exist.
    for (double shift : {std::nan(""), double(INFINITY), -double(INFINITY), 9.3e18, -9.3e18})
        EXPECT_EQ(thrown([&] { CaptureTime::planFile(dir / "missing.jpg", shift); }),
                  PhotoFileError::malformed("spostamento non valido"))
            << shift;
    // With a valid shift the same missing file does raise a file error, which proves that the
    // shifts above were refused before the file was opened.
    EXPECT_THROW(CaptureTime::planFile(dir / "missing.jpg", 1), fs::filesystem_error);
    // The smallest 64-bit integer has no opposite within 64 bits, so a record with that shift
    // cannot be reverted. It is refused for its shift, not for the missing file.
    EXPECT_EQ(thrown([&] {
                  CaptureTime::revert({dir / "missing.jpg", std::numeric_limits<std::int64_t>::min(), {}});
              }),
              PhotoFileError::malformed("spostamento non valido"));
}

// The JPEG fixture copied into the folder, and its plan for one hour later.
CaptureTimePlan plannedCopy(const fs::path& file, const ByteVector& original) {
    writeBytes(file, original);
    return CaptureTime::planFile(file, 3600);
}

// Applying does not take the changes on faith: they are compared with the file as it is now, and a
// single one that does not match stops the write. Each case departs from a good plan in one point.
TEST(CaptureTime, writesOnlyOverDatesTheFileStillHolds) {
    const ByteVector original = readBytes(fixturePath("capture_dates.jpg"));
    TempDir dir;
    const fs::path file = dir / "a.jpg";
    const auto plan = plannedCopy(file, original);
    const auto& first = plan.changes.front();
    // Offset of the modification date, found by searching for its text, for the case that passes
    // it off as a capture date.
    const std::int64_t modified =
        std::search(original.begin(), original.end(), kModified.begin(), kModified.end()) - original.begin();

    using Changes = std::vector<CaptureTimePlan::Change>;
    // Copies the plan's changes and lets the case edit the copy, so that no case affects the next.
    auto with = [&](auto edit) {
        Changes changes = plan.changes;
        edit(changes);
        return changes;
    };
    struct Case {
        const char* what;
        Changes changes;
        // Edits the file's bytes between the plan and the write; null leaves them as planned.
        std::function<void(ByteVector&)> meanwhile;
        PhotoFileError error;
    };
    // The first case turns the year 2023 into 2024 on disk. The two bad new texts are 19
    // characters long like the good one, so checking the length would not catch them. The offset
    // five bytes before the end leaves no room for a whole date. Two changes at one offset
    // contradict each other whatever the file holds, hence the different error.
    const Case cases[] = {
        {"a date changed since the plan", plan.changes, [&](ByteVector& b) { b[first.field.offset + 3] = '4'; },
         PhotoFileError::changedOnDisk()},
        {"the modification date is no capture date", with([&](Changes& c) {
             c.push_back({DateField(modified, 36867, std::string(kModified)), kLater});
         }),
         nullptr, PhotoFileError::changedOnDisk()},
        {"a tag other than the one found", with([](Changes& c) { c[0].field.tag = 36868; }), nullptr,
         PhotoFileError::changedOnDisk()},
        {"a new text of the other form", with([](Changes& c) { c[0].newValue = "2023-06-01T11:00:00"; }), nullptr,
         PhotoFileError::changedOnDisk()},
        {"a new text that is no date", with([](Changes& c) { c[0].newValue = "2023:06:01 11:00:0\xFF"; }), nullptr,
         PhotoFileError::changedOnDisk()},
        {"an offset past the end", with([&](Changes& c) { c[0].field.offset = std::int64_t(original.size()) - 5; }),
         nullptr, PhotoFileError::changedOnDisk()},
        {"a negative offset", with([](Changes& c) { c[0].field.offset = -1; }), nullptr,
         PhotoFileError::changedOnDisk()},
        {"two changes at one offset", with([&](Changes& c) { c.push_back(c[0]); }), nullptr,
         PhotoFileError::malformed("spostamento non valido")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ByteVector now = original;
        if (c.meanwhile) c.meanwhile(now);
        writeBytes(file, now);
        EXPECT_EQ(thrown([&] { CaptureTime::apply(c.changes, file, PhotoFormat::jpeg); }), c.error);
        EXPECT_EQ(readBytes(file), now);
    }
    writeBytes(file, original);
    // Good changes, but the file is a JPEG and not the TIFF the caller names.
    EXPECT_EQ(thrown([&] { CaptureTime::apply(plan.changes, file, PhotoFormat::tiff); }),
              PhotoFileError::changedOnDisk());
}

// The other program's version differs by one zero byte at the end, so all the dates still match at
// their offsets. Checking the dates alone would miss it and overwrite the other save.
TEST(CaptureTime, aSaveByAnotherProgramDuringTheWriteIsChangedOnDisk) {
    const ByteVector original = readBytes(fixturePath("capture_dates.jpg"));
    TempDir dir;
    const fs::path file = dir / "a.jpg";
    const auto plan = plannedCopy(file, original);
    ByteVector theirs = original;
    theirs.push_back(0);
    ScriptedHook hook;
    bool saved = false;
    // Called at the system calls of the write. The flag limits the foreign save to the first
    // fsync, and the empty fault lets the call itself go on normally.
    hook.script = [&](sys::Call call) -> sys::Fault {
        // Right after our bytes were read, before the new file goes in.
        if (call == sys::Call::fsync && !saved) {
            saved = true;
            writeBytes(file, theirs);
        }
        return {};
    };
    {
        sys::ScopedHook scoped(hook);
        EXPECT_EQ(thrown([&] { CaptureTime::applyPlan(plan); }), PhotoFileError::changedOnDisk());
    }
    EXPECT_EQ(readBytes(file), theirs);
}

// Paths of the files directly in the folder with ".varnelt-" in their name, to check that a write
// has cleaned up after itself.
std::vector<std::string> leftovers(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().find(".varnelt-") != std::string::npos) names.push_back(e.path().string());
    return names;
}

// One run counts the system calls of a successful write, then the write is repeated on a fresh
// copy once per call, with that call failing. Whatever fails, the photo must be entirely old or
// entirely new.
TEST(CaptureTime, failingAnyOneSystemCallLeavesTheOriginalOrTheWholeNewFile) {
    for (const char* name : {"capture_dates.jpg", "capture_dates.tif"}) {
        SCOPED_TRACE(name);
        const ByteVector original = readBytes(fixturePath(name));
        TempDir reference;
        writeBytes(reference / name, original);
        // The changes hold offsets and texts but no path, so the same ones can be applied to the
        // copies made below.
        const auto plan = CaptureTime::planFile(reference / name, 3600);
        // The calls are numbered from 1, so 0 makes none fail and the hook just counts.
        sys::FailNth counter(0, 0);
        {
            sys::ScopedHook scoped(counter);
            CaptureTime::apply(plan.changes, reference / name, plan.format);
        }
        const ByteVector shifted = readBytes(reference / name);
        // Guards against a hook that sees no calls, with which the loop below would run zero times
        // and pass.
        ASSERT_GT(counter.counted(), 10u);
        for (std::size_t n = 1; n <= counter.counted(); ++n) {
            TempDir dir;
            writeBytes(dir / name, original);
            sys::FailNth fail(n, EIO);
            std::optional<PhotoFileError> error;
            {
                // The hook ends with this block, before the checks read the file and the folder,
                // so that the failure hits the write alone.
                sys::ScopedHook scoped(fail);
                try {
                    CaptureTime::apply(plan.changes, dir / name, plan.format);
                } catch (const PhotoFileError& e) { error = e; } catch (const fs::filesystem_error&) {
                    // Which error it was does not matter here, only that one was reported.
                    error = PhotoFileError::io("read");
                }
            }
            const ByteVector now = readBytes(dir / name);
            EXPECT_TRUE(now == original || now == shifted) << "call " << n;
            // Success may be reported only with the new file in place. After an error either
            // version is accepted, since the failing call may come after the new file went in.
            if (!error) { EXPECT_EQ(now, shifted) << "call " << n; }
            // A clean-up that fails leaves a file the leftover scan settles at the next launch.
            const bool cleanUpFailed = fail.failedCall() == sys::Call::unlink;
            // Leftovers are accepted in two cases: when the error says that the original was kept
            // aside, and when the failing call was the very unlink that cleans up.
            if ((!error || error->kind() != PhotoFileError::Case::originalKept) && !cleanUpFailed) {
                EXPECT_TRUE(leftovers(dir.path()).empty())
                    << "call " << n << " " << (fail.failedCall() ? sys::toText(*fail.failedCall()) : "")
                    << (error ? std::string(" ") + error->what() : std::string());
            }
        }
    }
}

// Bytes inside the picture can look like a date, or a damaged tag can point there. Shifting them
// would alter the image, so both planning and applying must refuse.
TEST(CaptureTime, aDatePlacedInImageDataIsNeverShifted) {
    struct Case {
        const char* name;
        ByteVector bytes;
    };
    const Case cases[] = {
        {"strip.tif", dateInFirstStrip(readBytes(fixturePath("capture_dates.tif")))},
        {"strip.dng", dateInFirstStrip(readBytes(fixturePath("capture_dates.dng")))},
        {"strip.raf", rafWithDateInStrip()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeBytes(dir / c.name, c.bytes);
        const std::int64_t at = find(c.bytes, kElsewhere);
        EXPECT_EQ(thrown([&] { CaptureTime::planFile(dir / c.name, 3600); }),
                  PhotoFileError::malformed("data a " + std::to_string(at) + " nei dati dell'immagine"));
        // A change as a stored record would hold it.
        const CaptureTimePlan::Change change{DateField(at, 36867, kElsewhere), "2023:07:04 13:00:00"};
        // Applying repeats the check by itself, since a stored change does not have to come from a
        // plan made just now. The text and the offset match the file, and it is refused all the
        // same.
        EXPECT_EQ(thrown([&] { CaptureTime::apply({change}, dir / c.name, *sniffPhotoFormat(c.bytes)); }),
                  PhotoFileError::changedOnDisk());
        EXPECT_EQ(readBytes(dir / c.name), c.bytes);
        EXPECT_TRUE(leftovers(dir.path()).empty());
    }
}

// Exercises the check made on the bytes read back after a write. A rejection must put the original
// back, and its message must say what did not match.
TEST(CaptureTime, verifyRewriteChecksEveryExpectedDateAndTheImageReadersDate) {
    const ByteVector original = readBytes(fixturePath("capture_dates.jpg"));
    const auto fields = DateField::locate(original);
    ByteVector shifted = original;
    std::map<std::int64_t, std::string> expected;
    // Builds the shifted file by hand, without the planning code. The new text has the length of
    // the old one, so it can be copied over it without moving anything.
    for (const auto& f : fields) {
        auto text = *ExifDate::parse(f.value)->shifted(3600);
        std::copy(text.begin(), text.end(), shifted.begin() + f.offset);
        expected.emplace(f.offset, text);
    }
    const auto firstOffset = std::to_string(fields.front().offset);
    auto reader = [](std::optional<std::string> date) {
        return [date](std::span<const std::uint8_t>) { return date; };
    };
    struct Case {
        const char* what;
        std::map<std::int64_t, std::string> expected;
        CaptureTime::DateReader reader;
        // The end of the error message, or nothing when the rewrite should be accepted.
        std::optional<std::string> rejection;
        std::optional<digest::SHA256Digest> image = std::nullopt;
    };
    auto wrongFirst = expected;
    // The map is sorted by offset, so this is the date with the lowest one. The expected message
    // names the first located field, which is the same date as long as the fields come in file
    // order.
    wrongFirst.begin()->second = "2023:06:01 12:00:00";
    ByteVector otherScan = original;
    // A JPEG ends with a two-byte marker, so the third byte from the end is the last one of the
    // compressed picture. Flipping one bit there gives a fingerprint of different image data.
    otherScan[otherScan.size() - 3] ^= 1;
    // A reader that finds no date, or an empty one, is no proof of a bad write and is accepted,
    // whereas a different date, such as the unshifted 10:00:00, is rejected. The image data is
    // compared in the last two cases, which supply a fingerprint.
    const Case cases[] = {
        {"all read back", expected, CaptureTime::imageIODate, std::nullopt},
        {"the image reader finds no date", expected, reader(std::nullopt), std::nullopt},
        {"a date not read back", wrongFirst, reader(std::nullopt), "data a " + firstOffset + " non riletta"},
        {"no date at an expected offset", {{5, kLater}}, reader(std::nullopt), "data a 5 non riletta"},
        {"the image reader reads another date", expected, reader("2023:06:01 10:00:00"),
         "ImageIO legge 2023:06:01 10:00:00"},
        {"the image reader reads an empty text", expected, reader(""), std::nullopt},
        {"the same image data", expected, reader(std::nullopt), std::nullopt, ImageData::fingerprint(original)},
        {"other image data", expected, reader(std::nullopt), "dati immagine diversi",
         ImageData::fingerprint(otherScan)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        writeBytes(dir / "a.jpg", original);
        // The exception thrown by the check inside the callback is what makes the replacement fail
        // and the original return.
        auto replace = [&] {
            SafeReplace::replace(dir / "a.jpg", shifted, [&](std::span<const std::uint8_t> reread) {
                CaptureTime::verifyRewrite(reread, c.expected, c.reader, c.image);
            });
        };
        if (!c.rejection) {
            replace();
            EXPECT_EQ(readBytes(dir / "a.jpg"), shifted);
            continue;
        }
        EXPECT_EQ(thrown(replace),
                  PhotoFileError::verificationFailed("verifica fallita, rimesso l'originale: " + *c.rejection));
        EXPECT_EQ(readBytes(dir / "a.jpg"), original);
    }
}

// Bytes that are no image, and a JPEG without any date, both give an empty result and not an
// exception.
TEST(CaptureTime, readsTheCaptureDateAnImageReaderSees) {
    EXPECT_EQ(CaptureTime::imageIODate(readBytes(fixturePath("capture_dates.png"))), std::string(kTaken));
    EXPECT_EQ(CaptureTime::imageIODate(cr3()), std::string(kTaken));
    EXPECT_EQ(CaptureTime::imageIODate(bytesOf("not an image")), std::nullopt);
    EXPECT_EQ(CaptureTime::imageIODate(jpeg({{0xE0, jfifPayload()}})), std::nullopt);
}

// Fixes the exact text of the record, so that a change in its layout shows up here, and checks
// that malformed records are refused when read.
TEST(CaptureTimeChange, writesJSONWithAFileURLAndReadsOnlyWhatFits) {
    const CaptureTimeChange change{
        "/Foto/Mare 2023/a.jpg",
        3600,
        {{DateField(302, 36867, std::string(kTaken)), kLater},
         {DateField(691, 0, std::string(kTakenISO), "exif:DateTimeOriginal"), "2023-06-01T11:00:00"}}};
    // ordered_json keeps the keys in the order they were written, while plain json would sort
    // them. Reading must work from either kind.
    const std::string text = nlohmann::ordered_json(change).dump();
    EXPECT_EQ(text, R"({"url":"file:///Foto/Mare%202023/a.jpg","shift":3600,"changes":[)"
                    R"({"field":{"offset":302,"tag":36867,"name":"DateTimeOriginal","value":"2023:06:01 10:00:00"},)"
                    R"("newValue":"2023:06:01 11:00:00"},)"
                    R"({"field":{"offset":691,"tag":0,"name":"exif:DateTimeOriginal","value":"2023-06-01T10:00:00"},)"
                    R"("newValue":"2023-06-01T11:00:00"}]})");
    EXPECT_EQ(nlohmann::json::parse(text).get<CaptureTimeChange>(), change);
    EXPECT_EQ(nlohmann::ordered_json::parse(text).get<CaptureTimeChange>(), change);
    // Only a file URL without a host is accepted, and the shift must be a whole number of 64 bits:
    // 9223372036854775808 is one more than the largest. The last two lack the list of changes and
    // the new text of a change.
    for (const char* bad : {
             R"({"url":"/Foto/a.jpg","shift":1,"changes":[]})",
             R"({"url":"https://example.com/a.jpg","shift":1,"changes":[]})",
             R"({"url":"file://host/a.jpg","shift":1,"changes":[]})",
             R"({"url":"file:///a.jpg","shift":1.5,"changes":[]})",
             R"({"url":"file:///a.jpg","shift":9223372036854775808,"changes":[]})",
             R"({"url":"file:///a.jpg","shift":1,"changes":{}})",
             R"({"url":"file:///a.jpg","shift":1})",
             R"({"url":"file:///a.jpg","shift":1,"changes":[{"field":{"offset":1,"tag":1,"name":"a","value":"b"}}]})",
         })
        EXPECT_THROW(nlohmann::json::parse(bad).get<CaptureTimeChange>(), nlohmann::json::exception) << bad;
    // A relative path cannot be expressed as a file URL, so writing it fails at once instead of
    // producing a record that could not be read back.
    EXPECT_THROW((void)nlohmann::ordered_json(CaptureTimeChange{"relative.jpg", 1, {}}), std::invalid_argument);
}

}  // namespace
}  // namespace varnelt
