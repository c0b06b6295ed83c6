/*
 * Checks the CR3 header reader from two sides: what it extracts from a CR3 it models, compared
 * with exiftool, and when it must give no answer at all. Most tests build a synthetic file with
 * cr3(), write it to a fresh folder and read it back. Hooks on the system calls count the
 * positioned reads, shorten them or make them fail, so the tests pin the amount of I/O as well as
 * the values. The last test gives the prefix check plain text, without a file.
 */
#include "capture_time/cr3_header.hpp"

#include <type_traits>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "capture_time/photos.hpp"
#include "photo_file/iso_boxes.hpp"
#include "photo_file/tiff_structure.hpp"
#include "platform/sys_seam.hpp"
#include "support/scripted_hook.hpp"

namespace varnelt {
namespace {

namespace fs = std::filesystem;
using namespace test;
using CR3Header::Dictionary;
using CR3Header::Value;

// The reference points into the parent dictionary, so the parent must outlive it. A value of
// another type makes std::get throw, which fails the test.
const Dictionary& sub(const Dictionary& d, const std::string& key) { return std::get<Dictionary>(d.at(key).value); }

// Positive cases start from these options, because cr3() by default puts an exif: name into the
// XMP and the reader then gives no answer.
CR3Options knownXMP() {
    CR3Options o;
    o.exifInXMP = false;
    return o;
}

// Reads the file and counts the positioned reads.
std::optional<Dictionary> readCounting(const fs::path& file, int& reads) {
    // The empty fault lets every call go through, so the hook only observes. The counter is not
    // reset here: callers pass in a variable set to 0.
    ScriptedHook hook;
    hook.script = [&](sys::Call call) -> sys::Fault {
        if (call == sys::Call::pread) ++reads;
        return {};
    };
    sys::ScopedHook scoped(hook);
    return CR3Header::read(file);
}

TEST(CR3Header, readsWhatExiftoolReadsFromOneReadOfTheHead) {
    TempDir dir;
    writeBytes(dir / "a.cr3", cr3(knownXMP()));
    int reads = 0;
    const auto root = readCounting(dir / "a.cr3", reads);
    ASSERT_TRUE(root);
    EXPECT_EQ(reads, 1);
    // With -n exiftool gives numbers instead of descriptions, and -G1 prefixes each key with its
    // group, so IFD0 and ExifIFD tags stay apart. The output is an array with one object per file,
    // hence at(0).
    const auto tool = nlohmann::json::parse(run("exiftool -j -n -G1 '" + (dir / "a.cr3").string() + "'")).at(0);
    // Our value beside exiftool's, dictionary by dictionary; numbers compare as JSON numbers.
    auto json = [](const Value& v) {
        return std::visit(
            [](const auto& x) -> nlohmann::json {
                // A nested dictionary becomes null, which equals no tag value, so a table row that
                // named one by mistake would fail.
                if constexpr (std::is_same_v<std::decay_t<decltype(x)>, Dictionary>) return nullptr;
                else return x;
            },
            v.value);
    };
    struct Pair {
        const char* dictionary;
        const char* ours;
        const char* theirs;
    };
    const Pair pairs[] = {
        {"", "PixelWidth", "IFD0:ImageWidth"},
        {"", "PixelHeight", "IFD0:ImageHeight"},
        {"", "Orientation", "IFD0:Orientation"},
        {"{TIFF}", "Make", "IFD0:Make"},
        {"{TIFF}", "Model", "IFD0:Model"},
        {"{TIFF}", "DateTime", "IFD0:ModifyDate"},
        {"{TIFF}", "Artist", "IFD0:Artist"},
        {"{TIFF}", "Copyright", "IFD0:Copyright"},
        {"{Exif}", "DateTimeOriginal", "ExifIFD:DateTimeOriginal"},
        {"{Exif}", "DateTimeDigitized", "ExifIFD:CreateDate"},
        {"{Exif}", "BodySerialNumber", "ExifIFD:SerialNumber"},
        {"{Exif}", "LensModel", "ExifIFD:LensModel"},
        {"{Exif}", "LensSerialNumber", "ExifIFD:LensSerialNumber"},
        {"{Exif}", "ExposureTime", "ExifIFD:ExposureTime"},
        {"{Exif}", "FNumber", "ExifIFD:FNumber"},
        {"{Exif}", "FocalLength", "ExifIFD:FocalLength"},
        {"{Exif}", "FocalLenIn35mmFilm", "ExifIFD:FocalLengthIn35mmFormat"},
        {"{Exif}", "ExposureProgram", "ExifIFD:ExposureProgram"},
        {"{Exif}", "ExposureMode", "ExifIFD:ExposureMode"},
        {"{Exif}", "MeteringMode", "ExifIFD:MeteringMode"},
        {"{Exif}", "Flash", "ExifIFD:Flash"},
        {"{Exif}", "WhiteBalance", "ExifIFD:WhiteBalance"},
        {"{Exif}", "ColorSpace", "ExifIFD:ColorSpace"},
        {"{Exif}", "ISOSpeed", "ExifIFD:ISO"},
        {"{MakerCanon}", "ColorSpace", "Canon:ColorSpace"},
    };
    for (const auto& p : pairs) {
        // An empty dictionary name stands for the root itself.
        const Dictionary& d = *p.dictionary ? sub(*root, p.dictionary) : *root;
        EXPECT_EQ(json(d.at(p.ours)), tool.at(p.theirs)) << p.ours;
    }
    const auto& exif = sub(*root, "{Exif}");
    EXPECT_EQ(std::get<double>(exif.at("ExposureTime").value), 0.004);
    // exiftool's printed decimal can be rounded, as a third would be, so this value is compared
    // with a tolerance instead of exactly.
    EXPECT_NEAR(std::get<double>(exif.at("ExposureBiasValue").value), tool.at("ExifIFD:ExposureCompensation"), 1e-9);
    EXPECT_EQ(std::get<std::string>(exif.at("SubsecTimeOriginal").value), "50");
    EXPECT_EQ(std::get<std::string>(root->at("ProfileName").value), "Display P3");
    EXPECT_EQ(CR3Header::typeIdentifier, "image/x-canon-cr3");
}

TEST(CR3Header, readsAMoovEndingPastTheFirstReadWithOneMoreReadOfTheNeededLength) {
    CR3Options o = knownXMP();
    // The first box's size is also the offset of moov, provided moov comes second. With sizes of
    // 24 and 1000, moov would end at 1024. Box sizes are big-endian, hence the true.
    auto moovEnd = [](const ByteVector& file) {
        const Bytes bytes(file);
        const std::uint32_t moov = *bytes.uint32(0, true);
        return moov + *bytes.uint32(moov, true);
    };
    // The file is built once to measure where moov ends, then again with the difference as
    // padding. The assertion below confirms that the padding moves the end byte for byte.
    o.moovPadding = 300'000 - moovEnd(cr3(o));
    const ByteVector file = cr3(o);
    ASSERT_EQ(moovEnd(file), 300'000u);
    TempDir dir;
    writeBytes(dir / "a.cr3", file);
    int reads = 0;
    EXPECT_TRUE(readCounting(dir / "a.cr3", reads));
    EXPECT_EQ(reads, 2);
    const auto head = CR3Header::readHead(dir / "a.cr3");
    ASSERT_TRUE(head);
    // The head ends exactly where moov does, so the second read took no more than was needed.
    EXPECT_EQ(head->size(), 300'000u);
}

// The exposure time of CMT2 with a divisor of 0.
ByteVector withoutDivisor(ByteVector file) {
    // Offsets in a CMT box count from the start of its content, so that position is the TIFF base.
    // CMT2, the second box, holds the exposure tags.
    const std::int64_t cmt2 = ISOBoxes::cr3CMTBoxes(Bytes(file)).at(1).contentStart();
    TIFFStructure tiff(Bytes(file), cmt2);
    // Tag 33434 is the exposure time, a rational of two 32-bit numbers. Adding 4 skips the
    // numerator, so only the divisor is zeroed.
    const auto at = *tiff.ifds.front().entry(33434)->valueOffset + 4;
    std::fill(file.begin() + at, file.begin() + at + 4, 0);
    return file;
}

TEST(CR3Header, answersNothingWheneverItIsNotSure) {
    TiffWriter w;
    auto withGPS = knownXMP();
    withGPS.gps = {{0, 1, 4, {2, 3, 0, 0}}, {1, 2, 2, {'N', 0}}, w.longTag(2, {0})};
    auto iso0 = knownXMP(), iso65535 = knownXMP(), iso100 = knownXMP(), otherUUID = knownXMP(), big = knownXMP();
    iso0.iso = 0;
    iso65535.iso = 65535;
    iso100.iso = 100;
    otherUUID.uuidAfterMoov = true;
    big.bigBoxBeforeMdat = true;
    // Overwrites in place, so box sizes and offsets stay valid. The text sought must occur in the
    // file, and both texts should have the same length: "xmp:CreateDate>2023" and
    // "dc:CreateDate>20230" are 19 bytes each.
    auto patched = [](ByteVector file, std::string_view what, std::string_view with) {
        auto at = std::search(file.begin(), file.end(), what.begin(), what.end());
        std::copy(with.begin(), with.end(), at);
        return file;
    };
    struct Case {
        const char* what;
        ByteVector file;
        bool answers;
    };
    // The first two rows are the controls that must be answered. The other CR3 rows each change
    // one thing from the first, so a failure points to a single rule.
    const Case cases[] = {
        {"a CR3 it models", cr3(knownXMP()), true},
        {"ISO 100", cr3(iso100), true},
        {"XMP with an exif: name", cr3(), false},
        {"XMP with a dc: name", patched(cr3(knownXMP()), "xmp:CreateDate>2023", "dc:CreateDate>20230"), false},
        {"a GPS position", cr3(withGPS), false},
        {"ISO 0", cr3(iso0), false},
        {"ISO 65535", cr3(iso65535), false},
        {"another uuid right after moov", cr3(otherUUID), false},
        {"a box over 1 MiB before mdat", cr3(big), false},
        {"a model with a byte of 0x80", patched(cr3(knownXMP()), "EOS R6", "EOS R\x80"), false},
        {"an exposure with divisor 0", withoutDivisor(cr3(knownXMP())), false},
        {"a JPEG", jpegWithDates(), false},
        {"a HEIF", heif(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        writeBytes(dir / "a.cr3", c.file);
        EXPECT_EQ(CR3Header::read(dir / "a.cr3").has_value(), c.answers) << c.what;
    }
    auto iso = CR3Header::properties(Bytes(cr3(iso100)));
    EXPECT_EQ(std::get<std::int64_t>(sub(*iso, "{Exif}").at("ISOSpeed").value), 100);
    EXPECT_FALSE(CR3Header::read("/nonexistent/a.cr3"));
}

TEST(CR3Header, readsAtMostThreeTimesAndNeverMoreThanAMegabyte) {
    TempDir dir;
    writeBytes(dir / "a.cr3", cr3(knownXMP()));
    // Reads that come back short: each check asks for more, the third gives up.
    int reads = 0;
    ScriptedHook hook;
    hook.script = [&](sys::Call call) -> sys::Fault {
        if (call != sys::Call::pread) return {};
        ++reads;
        // No error, but only 100 bytes per read, too few for the head to be complete.
        return {0, 100};
    };
    {
        // The inner scope ends this hook before the failing one is installed below.
        sys::ScopedHook scoped(hook);
        EXPECT_FALSE(CR3Header::readHead(dir / "a.cr3"));
    }
    EXPECT_EQ(reads, 3);
    ScriptedHook failing;
    // A read error must come out as an empty result, not as an exception.
    failing.script = [](sys::Call call) { return call == sys::Call::pread ? sys::Fault{EIO} : sys::Fault{}; };
    sys::ScopedHook scoped(failing);
    EXPECT_FALSE(CR3Header::read(dir / "a.cr3"));
}

TEST(CR3Header, knowsOnlyTheBasicXMPPrefixes) {
    struct Case {
        // A std::string and not a C string, because the last case contains a NUL. Its explicit
        // length of 10 keeps the dc:B after it, which does not count since a NUL is no name
        // boundary.
        std::string text;
        bool known;
    };
    const Case cases[] = {
        {"<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><rdf:Description xmp:Rating=\"1\"/>", true},
        {"<rdf:Description dc:title=\"x\"/>", false},
        {" photoshop:City=\"x\"", false},
        {"a:b", false},  // the start of the range is a name boundary
        {"x:y", true},
        {"\"x:y\" url:z", false},
        {"(crs:x) 10:30", true},  // not after a name boundary; a digit after the colon
        {std::string("xmp:A\0dc:B", 10), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CR3Header::xmpPrefixesKnown(Bytes(bytesOf(c.text)), 0, static_cast<std::int64_t>(c.text.size())),
                  c.known)
            << c.text;
}

}  // namespace
}  // namespace varnelt
