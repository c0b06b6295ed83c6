// Photos written by the placement read back with independent tools: exiftool for the packet
// and the structure, tiffcmp for the image data.
#include <gtest/gtest.h>

#include "builders.hpp"
#include "photo_file/embedded_xmp.hpp"
#include "photo_file/exif_block.hpp"
#include "photo_file/jpeg_segments.hpp"
#include "photo_file/tiff_structure.hpp"
#include "support/test_support.hpp"

namespace varnelt {
namespace {

const std::filesystem::path kFixtures = VARNELT_FIXTURES;

// The title goes into the XML as it is, so it must not contain characters such as "<" or "&".
std::string titlePacket(const std::string& title) {
    return test::packet("<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" + title +
                        "</rdf:li></rdf:Alt></dc:title>");
}

// Error output is folded into the result, so a complaint from exiftool breaks an exact comparison.
// The path is put in single quotes and must not contain one.
std::string exiftool(const std::string& arguments, const std::filesystem::path& file) {
    return test::run("exiftool " + arguments + " '" + file.string() + "' 2>&1");
}

// The warnings of exiftool's validation, without the summary line that counts them.
std::string warnings(const std::filesystem::path& file) {
    std::string out;
    // The tests compare this list with the fixture's own, so warnings the fixture already gives
    // are accepted and a new one fails.
    std::istringstream lines(exiftool("-validate -warning -a -s -s", file));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("Warning", 0) == 0) out += line + "\n";
    return out;
}

TEST(Interop, placesANewPacketAfterTheExifOfARealJPEG) {
    test::TempDir dir;
    auto original = test::readBytes(kFixtures / "jfif_exif_icc.jpg");
    auto before = JPEGSegments::parse(Bytes(original));
    // The positions checked further down rest on this layout: JFIF, Exif, ICC, and no packet yet.
    ASSERT_GE(before.size(), 3u);
    ASSERT_EQ(before[0].marker, 0xE0);
    ASSERT_TRUE(before[1].payloadBeginsWith(JPEGSegments::exifSignature));
    ASSERT_TRUE(before[2].payloadBeginsWith("ICC_PROFILE"));
    ASSERT_EQ(embeddedXMP(original), std::nullopt);

    auto placed = placeXMP(original, titlePacket("Tramonto sul lago"));
    // False although the JPEG had no packet: the flag is true in the TIFF test below, where IFD0
    // lacked the tag.
    EXPECT_FALSE(placed.ifd0HadNoXMP);
    auto after = JPEGSegments::parse(Bytes(placed.bytes));
    ASSERT_EQ(after.size(), before.size() + 1);
    // The packet takes index 2, starting exactly where the Exif segment ended, and the ICC profile
    // moves from 2 to 3.
    EXPECT_TRUE(after[2].payloadBeginsWith(JPEGSegments::xmpSignature));
    EXPECT_EQ(after[2].offset, before[1].end);
    EXPECT_TRUE(after[3].payloadBeginsWith("ICC_PROFILE"));
    // From SOS to the end every byte is the old one.
    const auto oldScan = before.back().end, newScan = after.back().end;
    // The sizes after the last parsed segment must agree first, or std::equal below could read
    // past the end of the new bytes.
    ASSERT_EQ(original.size() - oldScan, placed.bytes.size() - newScan);
    EXPECT_TRUE(std::equal(original.begin() + oldScan, original.end(), placed.bytes.begin() + newScan));

    auto file = dir / "placed.jpg";
    test::writeBytes(file, placed.bytes);
    EXPECT_EQ(exiftool("-XMP-dc:Title -s -s -s", file), "Tramonto sul lago\n");
    EXPECT_EQ(exiftool("-ICC_Profile:ProfileDescription -s -s -s", file),
              exiftool("-ICC_Profile:ProfileDescription -s -s -s", kFixtures / "jfif_exif_icc.jpg"));
    EXPECT_EQ(exiftool("-EXIF:Artist -s -s -s", file), "Mara Testa\n");
    EXPECT_EQ(warnings(file), warnings(kFixtures / "jfif_exif_icc.jpg"));

    // A second, longer packet grows the segment in place; exiftool still reads it.
    auto grown = placeXMP(placed.bytes, titlePacket(std::string(3000, 'L')));
    test::writeBytes(file, grown.bytes);
    EXPECT_EQ(exiftool("-XMP-dc:Title -s -s -s", file), std::string(3000, 'L') + "\n");
}

TEST(Interop, writesTheOrientationThatExiftoolReads) {
    test::TempDir dir;
    auto original = test::readBytes(kFixtures / "jfif_exif_icc.jpg");
    // The fixture starts at 6, so reading 8 later proves that the write took effect.
    EXPECT_EQ(readOrientation(original), 6u);
    auto file = dir / "turned.jpg";
    test::writeBytes(file, writeOrientation(8, original));
    // With -n exiftool prints the stored number instead of its description in words.
    EXPECT_EQ(exiftool("-n -EXIF:Orientation -s -s -s", file), "8\n");
}

class TIFFInterop : public ::testing::TestWithParam<const char*> {};

TEST_P(TIFFInterop, addsAFirstPacketThatExiftoolReadsWithTheImageUnchanged) {
    test::TempDir dir;
    const auto fixture = kFixtures / GetParam();
    auto original = test::readBytes(fixture);
    ASSERT_EQ(embeddedXMP(original), std::nullopt);

    auto placed = placeXMP(original, titlePacket("Nebbia"));
    EXPECT_TRUE(placed.ifd0HadNoXMP);
    auto file = dir / "placed.tif";
    test::writeBytes(file, placed.bytes);
    EXPECT_EQ(exiftool("-XMP-dc:Title -s -s -s", file), "Nebbia\n");
    // tiffcmp prints nothing when the images agree, and its errors are captured too, so an empty
    // string is the pass.
    EXPECT_EQ(test::run("tiffcmp '" + fixture.string() + "' '" + file.string() + "' 2>&1"), "");
    EXPECT_EQ(warnings(file), warnings(fixture));

    // Every strip holds the same bytes at the same place.
    TIFFStructure before(Bytes(original), 0), after(Bytes(placed.bytes), 0);
    auto oldRanges = before.imageDataRanges();
    // Without this, two empty lists would compare equal and the loop below would check nothing.
    ASSERT_FALSE(oldRanges.empty());
    EXPECT_EQ(after.imageDataRanges(), oldRanges);
    for (const auto& r : oldRanges)
        EXPECT_TRUE(std::equal(original.begin() + r.start, original.begin() + r.end, placed.bytes.begin() + r.start));

    // Rewriting it with a shorter packet changes no length; a longer one re-points the tag.
    auto shorter = placeXMP(placed.bytes, titlePacket("N"));
    EXPECT_FALSE(shorter.ifd0HadNoXMP);
    // The one-letter title leaves the file as long as it was with "Nebbia": the room of the old
    // packet is kept.
    EXPECT_EQ(shorter.bytes.size(), placed.bytes.size());
    // Starts again from the first placement, not from the shortened one. The 4000 letters cannot
    // fit in the old room, so the image and the warnings are checked once more.
    auto longer = placeXMP(placed.bytes, titlePacket(std::string(4000, 'n')));
    test::writeBytes(file, longer.bytes);
    EXPECT_EQ(exiftool("-XMP-dc:Title -s -s -s", file), std::string(4000, 'n') + "\n");
    EXPECT_EQ(test::run("tiffcmp '" + fixture.string() + "' '" + file.string() + "' 2>&1"), "");
    EXPECT_EQ(warnings(file), warnings(fixture));
}

// The suffix is cut at the dot because GoogleTest allows only letters, digits and underscores in
// it: "gray_be.tif" becomes "gray_be".
INSTANTIATE_TEST_SUITE_P(Fixtures, TIFFInterop, ::testing::Values("rgb_strips.tif", "gray_be.tif"),
                         [](const auto& testInfo) {
                             return std::string(testInfo.param).substr(0, std::string(testInfo.param).find('.'));
                         });

}  // namespace
}  // namespace varnelt
