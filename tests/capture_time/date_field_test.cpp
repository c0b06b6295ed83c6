/*
 * Checks that capture dates are found at their exact byte offsets in every photo format, and only
 * where the format may keep them. One test compares the offsets with an independent grep of the
 * same bytes. Another uses pairs of files whose DateTimeOriginal points inside or outside the
 * container of its block, made by one builder per format. The rest cover damaged structures, the
 * accepted text form, the choice of the principal date and the JSON form. Throughout, tag 0 marks
 * a date from XMP and any other tag one from EXIF.
 */
#include "capture_time/date_field.hpp"

#include <algorithm>
#include <functional>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "capture_time/photos.hpp"
#include "photo_file/iso_boxes.hpp"
#include "photo_file/tiff_structure.hpp"

namespace varnelt {
namespace {

namespace fs = std::filesystem;
using namespace test;

// With -b and -o grep prints the offset of each match itself, not of its line, and -a makes it
// search binary data. A line such as "412:2023:06:01 10:00:00" is cut at its first colon and gives
// 412. Without a match grep exits with 1, which "|| true" hides, and the list stays empty.
std::vector<std::int64_t> grepOffsets(const fs::path& file, std::string_view text) {
    std::vector<std::int64_t> offsets;
    std::istringstream lines(run("grep -boa '" + std::string(text) + "' '" + file.string() + "' || true"));
    for (std::string line; std::getline(lines, line);) offsets.push_back(std::stoll(line.substr(0, line.find(':'))));
    return offsets;
}

TEST(DateField, locatesTheCaptureDatesOfEveryFormatWhereTheyStand) {
    for (const auto& photo : everyPhoto()) {
        SCOPED_TRACE(photo.name);
        TempDir dir;
        writeBytes(dir / photo.name, photo.bytes);
        const auto fields = DateField::locate(photo.bytes);
        const auto exif = grepOffsets(dir / photo.name, kTaken);
        const auto xmp = grepOffsets(dir / photo.name, kTakenISO);
        // Exactly two texts of each kind must be there, or the comparison below would prove less
        // than it seems to.
        ASSERT_EQ(exif.size(), 2u);
        ASSERT_EQ(xmp.size(), 2u);
        std::vector<std::int64_t> expected = exif;
        expected.insert(expected.end(), xmp.begin(), xmp.end());
        // The fields' offsets are not sorted before the comparison, so this also requires locate
        // to return them in file order.
        std::sort(expected.begin(), expected.end());
        std::vector<std::int64_t> offsets;
        // A multiset, because both XMP dates carry tag 0 and a set would hide a lost one.
        std::multiset<std::uint16_t> tags;
        for (const auto& f : fields) {
            offsets.push_back(f.offset);
            tags.insert(f.tag);
            EXPECT_EQ(f.value, f.tag == 0 ? kTakenISO : kTaken);
        }
        EXPECT_EQ(offsets, expected);
        EXPECT_EQ(tags, (std::multiset<std::uint16_t>{0, 0, 36867, 36868}));
        std::set<std::string> names;
        for (const auto& f : fields) names.insert(f.name);
        EXPECT_EQ(names,
                  (std::set<std::string>{"DateTimeOriginal", "CreateDate", "exif:DateTimeOriginal", "xmp:CreateDate"}));
        // The modification date (tag 306) is no capture date.
        for (auto modified : grepOffsets(dir / photo.name, kModified))
            EXPECT_TRUE(std::none_of(fields.begin(), fields.end(), [&](auto& f) { return f.offset == modified; }));
    }
}

// A JPEG whose Exif block is followed, outside its segment or inside, by another date text.
ByteVector jpegPointingOut(bool inside) {
    // The explicit length keeps the two NULs of the signature, which a plain C string would lose.
    ByteVector exif = withSignature(std::string_view("Exif\0\0", 6), textOf(exifBlock()));
    if (inside) exif = concat({exif, dateText()});
    ByteVector file = jpeg({{0xE1, exif}, {0xFE, dateText()}});
    // The block's offsets count from its TIFF header, right after the six signature bytes.
    const std::int64_t base = find(file, std::string_view("Exif\0\0", 6)) + 6;
    // The comment segment holds the date text in both variants. The search returns the first hit:
    // the copy in APP1 when there is one, otherwise the one in the comment.
    repoint(file, base, 36867, find(file, kElsewhere));
    return file;
}

ByteVector pngPointingOut(bool inside) {
    ByteVector data = exifBlock();
    if (inside) data = concat({data, dateText()});
    ByteVector file =
        concat({pngSignature(), pngChunk("IHDR", ByteVector(13, 1)), pngChunk("eXIf", data),
                pngChunk("tEXt", concat({bytesOf(std::string("Comment\0", 8)), dateText()})), pngChunk("IEND", {})});
    // Chunk data starts right after the four letters of the type, and in eXIf the TIFF header
    // comes first. As eXIf precedes tEXt, the first hit below is the copy inside when it exists.
    const std::int64_t base = find(file, "eXIf") + 4;
    repoint(file, base, 36867, find(file, kElsewhere));
    return file;
}

ByteVector cr3PointingOut(bool inside) {
    CR3Options options;
    options.cmt2Tail = inside ? dateText() : ByteVector{};
    // This box is there in both variants, so without the tail in CMT2 the search finds the text
    // here, outside the block.
    options.trailingCanonBox = box("free", dateText());
    ByteVector file = cr3(options);
    const std::int64_t cmt2 = ISOBoxes::cr3CMTBoxes(Bytes(file)).at(1).contentStart();
    repoint(file, cmt2, 36867, find(file, kElsewhere));
    return file;
}

ByteVector rafPointingOut(bool inside) {
    ByteVector file = raf({TiffWriter::asciiTag(36867, kElsewhere)}, dateText());
    // The big-endian number at byte 100 is the offset of the raw block, from which its TIFF
    // offsets count.
    const std::int64_t base = *Bytes(file).uint32(100, true);
    // From the base on, the first hit is the tag's own text and the second is the date text added
    // separately. The inside variant needs no change, since its tag already points at its own
    // text.
    if (!inside) repoint(file, base, 36867, find(file, kElsewhere, find(file, kElsewhere, base) + 1));
    return file;
}

// A TIFF or DNG fixture whose DateTimeOriginal points at a date text after its image data, or
// written into its first strip.
ByteVector tiffPointingOut(const char* name, bool inside) {
    if (!inside) return dateInFirstStrip(readBytes(fixturePath(name)));
    ByteVector file = concat({readBytes(fixturePath(name)), dateText()});
    // The date text is 19 characters and a NUL, so it starts 20 bytes before the end. The base is
    // 0 because in a TIFF the whole file is the container, and even a text after the image data
    // counts as inside.
    repoint(file, 0, 36867, static_cast<std::int64_t>(file.size()) - 20);
    return file;
}

ByteVector heifPointingOut(bool inside) {
    ByteVector file = heif();
    // The search starts at mdat so that an earlier mention of the signature cannot be taken for
    // the block.
    const std::int64_t base = find(file, std::string_view("Exif\0\0", 6), find(file, "mdat")) + 6;
    if (inside) {
        const std::int64_t taken = find(file, kTaken, base);
        // Both texts have the same length, so the date is replaced where it stands and no offset
        // has to change.
        std::copy(kElsewhere.begin(), kElsewhere.end(), file.begin() + taken);
        return file;
    }
    // The image item: the 32 bytes of 0x11 at the start of mdat's data.
    const std::int64_t image = find(file, std::string(32, '\x11'));
    const ByteVector text = dateText();
    std::copy(text.begin(), text.end(), file.begin() + image);
    repoint(file, base, 36867, image);
    return file;
}

TEST(DateField, takesNoDateFromOutsideTheContainerOfItsBlockNorFromImageData) {
    struct Case {
        const char* what;
        // Called with true it builds the file whose date must be taken, with false the one whose
        // date must not.
        std::function<ByteVector(bool)> build;
    };
    const Case cases[] = {
        {"JPEG APP1", jpegPointingOut},
        {"PNG eXIf", pngPointingOut},
        {"CR3 CMT2", cr3PointingOut},
        {"RAF raw block", rafPointingOut},
        {"RAF raw strip", [](bool inside) { return inside ? rafPointingOut(true) : rafWithDateInStrip(); }},
        {"TIFF strip", [](bool inside) { return tiffPointingOut("capture_dates.tif", inside); }},
        {"DNG strip", [](bool inside) { return tiffPointingOut("capture_dates.dng", inside); }},
        {"HEIF image item", heifPointingOut},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A file whose own directories place a date in image data is refused whole.
        auto has = [&](const ByteVector& file) {
            std::vector<DateField> fields;
            try {
                fields = DateField::locate(file);
            } catch (const PhotoFileError& e) {
                EXPECT_TRUE(std::string_view(e.what()).ends_with(" nei dati dell'immagine")) << e.what();
                return false;
            }
            return std::any_of(fields.begin(), fields.end(),
                               [&](auto& f) { return f.tag == 36867 && f.value == kElsewhere; });
        };
        // The positive half proves that the builder's changed date can be found at all. Without
        // it, a broken file would pass the negative half.
        EXPECT_TRUE(has(c.build(true)));
        EXPECT_FALSE(has(c.build(false))) << c.what;
    }
}

TEST(DateField, findsExifBlocksOnlyWhereTheirFormatKeepsThem) {
    const ByteVector block = withSignature(std::string_view("Exif\0\0", 6), textOf(exifBlock()));
    // In a JPEG's image data the signature opens no segment.
    ByteVector inScan = jpeg({{0xE0, jfifPayload()}});
    // Inserted before the last two bytes, the end marker, so the block lies in the scan data.
    inScan.insert(inScan.end() - 2, block.begin(), block.end());
    EXPECT_TRUE(DateField::locate(inScan).empty());
    // A damaged block is skipped and the next one still counts.
    ByteVector damaged = withSignature(std::string_view("Exif\0\0", 6), std::string_view("II*\0\xFF\xFF\0\0", 8));
    const auto fields = DateField::locate(jpeg({{0xE1, damaged}, {0xE1, block}}));
    EXPECT_EQ(fields.size(), 2u);
    // A TIFF file whose own structure is damaged is refused.
    EXPECT_EQ(thrown([] { DateField::locate(bytesOf(std::string("II*\0\xF0\0\0\0", 8))); }),
              PhotoFileError::malformed("IFD a 240"));
    EXPECT_EQ(thrown([] { DateField::locate(bytesOf("not a photo at all")); }), PhotoFileError::unsupportedFormat());
    // A JPEG without dates has none; that is no error.
    EXPECT_TRUE(DateField::locate(jpeg({{0xE0, jfifPayload()}})).empty());
}

TEST(DateField, readsTheRAFHeaderStrictly) {
    const ByteVector good = raf();
    ByteVector pastEnd = good;
    pastEnd[88] = 0xFF;  // JPEG length far beyond the file
    ByteVector noJPEG = good;
    noJPEG[*Bytes(good).uint32(84, true)] = 0;
    // The first file stops at 91 bytes, one short of the end of the length field at 88. The last
    // has lost the first byte of the JPEG to which the offset at 84 points.
    for (const auto& bytes : {ByteVector(good.begin(), good.begin() + 91), pastEnd, noJPEG})
        EXPECT_EQ(thrown([&] { DateField::locate(bytes); }), PhotoFileError::malformed("intestazione RAF"));

    // 100 bytes and the preview right after the header: the offset at byte 100 is preview data.
    ByteVector shortHeader(good.begin(), good.begin() + 100);
    const ByteVector preview = jpegWithDates();
    shortHeader.insert(shortHeader.end(), preview.begin(), preview.end());
    // Writes 100 as a big-endian number: the shifts of 24, 16, 8 and 0 give the bytes 0, 0, 0 and
    // 100.
    for (int i = 0; i < 4; ++i) shortHeader[84 + i] = std::uint8_t(100 >> (24 - 8 * i));
    const auto fields = DateField::locate(shortHeader);
    EXPECT_EQ(std::count_if(fields.begin(), fields.end(), [](auto& f) { return f.tag != 0; }), 2);
}

TEST(DateField, takesOnlyEXIFFormTextsOfTheTwoCaptureTags) {
    TiffWriter w;
    // Four entries each break one rule: 306 and 36880 are other tags, the first 36867 has the ISO
    // form, and the second has type 7 instead of ASCII.
    auto ifd = w.ifd({TiffWriter::asciiTag(306, kTaken), TiffWriter::asciiTag(36867, kTakenISO),
                      TiffWriter::bytesTag(36868, kTaken, 2), TiffWriter::asciiTag(36880, kTaken),
                      TiffWriter::bytesTag(36867, std::string(kTaken) + "x", 7)});
    w.setFirstIFD(ifd.offset);
    const auto fields = DateField::locate(w.data);
    ASSERT_EQ(fields.size(), 1u);  // 36868 with exactly 19 bytes, no closing NUL
    // The first occurrence of the text belongs to tag 306, so the search goes on one byte later to
    // reach the value of 36868.
    EXPECT_EQ(fields[0], DateField(find(w.data, kTaken, find(w.data, kTaken) + 1), 36868, std::string(kTaken)));
    EXPECT_EQ(fields[0].name, "CreateDate");
}

TEST(DateField, principalIsTheFirstOriginalThenTheFirstEXIFDate) {
    const DateField xmp(10, 0, "2024-01-01T00:00:00", "xmp:CreateDate");
    const DateField created(20, 36868, "2024:01:01 00:00:00");
    const DateField original(30, 36867, "2024:01:01 00:00:00");
    const DateField other(40, 1, "2024:01:01 00:00:00");
    EXPECT_EQ(DateField::principal({xmp, created, original}), original);
    EXPECT_EQ(DateField::principal({xmp, created}), created);
    // Without a 36867 the order in the list decides, not the tag number. An XMP date is not chosen
    // even when it is the only one.
    EXPECT_EQ(DateField::principal({xmp, other, created}), other);
    EXPECT_EQ(DateField::principal({xmp}), std::nullopt);
    EXPECT_EQ(other.name, "?");
}

TEST(DateField, writesJSONKeysInOrderAndDecodesOnlyWhatFits) {
    const DateField field(400, 36867, std::string(kTaken));
    // ordered_json keeps the order of insertion, whereas plain json would sort the keys and put
    // name first.
    EXPECT_EQ(nlohmann::ordered_json(field).dump(),
              R"({"offset":400,"tag":36867,"name":"DateTimeOriginal","value":"2023:06:01 10:00:00"})");
    EXPECT_EQ(nlohmann::json::parse(nlohmann::ordered_json(field).dump()).get<DateField>(), field);
    // 65536 is one more than 16 bits hold and 9223372036854775808 one more than a signed 64-bit
    // offset. The library's own conversion would narrow such numbers silently, so the decoder has
    // to check them.
    for (const char* text :
         {R"({"offset":400,"tag":65536,"name":"x","value":"y"})",
          R"({"offset":9223372036854775808,"tag":1,"name":"x","value":"y"})",
          R"({"offset":1.5,"tag":1,"name":"x","value":"y"})", R"({"offset":400,"tag":-1,"name":"x","value":"y"})",
          R"({"offset":400,"tag":1,"value":"y"})", R"({"offset":"400","tag":1,"name":"x","value":"y"})"})
        EXPECT_THROW(nlohmann::json::parse(text).get<DateField>(), nlohmann::json::exception) << text;
}

}  // namespace
}  // namespace varnelt
