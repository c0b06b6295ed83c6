/*
 * Checks what ImageProperties::read makes of image bytes: an empty result for bytes it cannot
 * read, otherwise an object queried by metadata key. The same key can be asked for as one text, as
 * a list of texts or as a number, and a value of the wrong kind gives nothing instead of a
 * conversion. The later tests cover the choice of capture date, the XMP texts of one namespace,
 * and reading from several threads at once. The inputs are fixture files, one of them edited with
 * ExifTool first.
 */
#include "platform/image_properties.hpp"

#include <filesystem>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace varnelt {
namespace {

using Kind = ImageProperties::Value::Kind;

std::vector<std::uint8_t> fixture(const char* name) {
    return test::readBytes(std::filesystem::path(VARNELT_FIXTURES) / name);
}

TEST(ImageProperties, givesTheTagsOfTheFirstImageAsTextsListsOrNotText) {
    const auto props = ImageProperties::read(fixture("credit_tags.jpg"));
    ASSERT_TRUE(props);
    const std::pair<const char*, const char*> texts[] = {
        {"Exif.Photo.DateTimeOriginal", "2023:06:01 10:00:00"},
        {"Exif.Photo.OffsetTimeOriginal", "+02:00"},
        {"Exif.Photo.BodySerialNumber", "012345678901"},
        {"Exif.Image.DateTime", "2023:06:02 09:00:00"},
        {"Exif.Image.Model", "Canon EOS R5"},
        {"Exif.Image.Artist", "Anna Rossi"},
        {"Exif.Image.Copyright", "(c) 2023 Anna Rossi"},
        {"Iptc.Application2.Copyright", "(c) 2023 Anna Rossi"},
    };
    // The serial number keeps its leading zero because it is compared as text, never as a number.
    for (auto [key, text] : texts) EXPECT_EQ(props->text(key), text) << key;
    // A tag that occurs twice becomes one value of kind list, with its texts in order. find gives
    // something that can be empty, and it is dereferenced here without a check, so the fixture
    // must hold this key.
    EXPECT_EQ(props->find("Iptc.Application2.Byline")->kind, Kind::list);
    EXPECT_EQ(props->texts("Iptc.Application2.Byline"), (std::vector<std::string>{"Anna Rossi", "Bruno Verdi"}));
    // A single text also answers as a list of one, so callers of texts need not know which kind
    // they have.
    EXPECT_EQ(props->texts("Exif.Image.Model"), std::vector<std::string>{"Canon EOS R5"});
    // Present but not text: a number is no text, and a missing key is nothing at all.
    ASSERT_TRUE(props->find("Exif.Photo.ColorSpace"));
    EXPECT_EQ(props->find("Exif.Photo.ColorSpace")->kind, Kind::notText);
    EXPECT_FALSE(props->text("Exif.Photo.ColorSpace"));
    EXPECT_TRUE(props->texts("Exif.Photo.ColorSpace").empty());
    EXPECT_FALSE(props->find("Exif.Photo.DateTimeDigitized"));
    // Integers give their first component as a number; texts give none.
    EXPECT_EQ(props->number("Exif.Photo.ColorSpace"), 65535);  // uncalibrated
    EXPECT_EQ(ImageProperties::read(fixture("jfif_exif_icc.jpg"))->number("Exif.Image.Orientation"), 6);
    EXPECT_FALSE(props->number("Exif.Image.Model"));
    // This fixture has no orientation, so a missing key and a text both give no number.
    EXPECT_FALSE(props->number("Exif.Image.Orientation"));
}

TEST(ImageProperties, readsTIFFsAndGivesNothingForBytesThatAreNoImage) {
    const auto tiff = ImageProperties::read(fixture("rgb_strips.tif"));
    ASSERT_TRUE(tiff);
    EXPECT_EQ(tiff->text("Exif.Image.Artist"), "Mara Testa");
    EXPECT_EQ(tiff->text("Exif.Photo.DateTimeOriginal"), "2024:05:01 10:20:30");

    auto jpeg = fixture("credit_tags.jpg");
    const std::vector<std::uint8_t> cases[] = {
        {},
        {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'},
        {jpeg.begin(), jpeg.begin() + 30},  // the Exif block cut short
    };
    // The printed size names the failing case: 0, 12 or 30 bytes.
    for (const auto& bytes : cases) EXPECT_FALSE(ImageProperties::read(bytes)) << bytes.size();
}

TEST(ImageProperties, givesTheDigitizedDateWithoutAnOriginalAndTheXMPTextsOfANamespace) {
    test::TempDir dir;
    const auto photo = dir / "p.jpg";
    test::writeBytes(photo, fixture("jfif_exif_icc.jpg"));
    // Two simple texts and one sequence share the first namespace, and the rating sits in another.
    // The offset begins with a space, which is expected back untrimmed.
    test::writeText(
        dir / "p.xmp",
        R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
<rdf:Description rdf:about="" xmlns:fam="https://example.org/ns/1.0/" xmlns:xmp="http://ns.adobe.com/xap/1.0/"
 fam:ClockOffset=" 3600" fam:ClockOriginal="2024-05-01T10:20:30" xmp:Rating="2">
<fam:Bodies><rdf:Seq><rdf:li>R5</rdf:li></rdf:Seq></fam:Bodies>
</rdf:Description></rdf:RDF></x:xmpmeta>)");
    // An empty value makes ExifTool delete the original date. CreateDate is its name for the tag
    // DateTimeDigitized, so only the digitized date is left to find.
    test::run("exiftool -q -overwrite_original -EXIF:DateTimeOriginal= -EXIF:CreateDate='2024:05:01 10:20:30' '-xmp<=" +
              (dir / "p.xmp").string() + "' " + photo.string());
    const auto props = ImageProperties::read(test::readBytes(photo));
    ASSERT_TRUE(props);
    EXPECT_EQ(props->exifCaptureDate(), "2024:05:01 10:20:30");
    // Only the simple texts of that namespace, under their names without prefix.
    EXPECT_EQ(props->xmpTexts("https://example.org/ns/1.0/"),
              (ImageProperties::XMPTexts{{"ClockOffset", " 3600"}, {"ClockOriginal", "2024-05-01T10:20:30"}}));
    EXPECT_EQ(props->xmpTexts("http://ns.adobe.com/xap/1.0/"), (ImageProperties::XMPTexts{{"Rating", "2"}}));
    EXPECT_TRUE(props->xmpTexts("https://example.org/other/").empty());
    // The original wins over the digitized date.
    EXPECT_EQ(ImageProperties::read(fixture("credit_tags.jpg"))->exifCaptureDate(), "2023:06:01 10:00:00");
}

TEST(ImageProperties, answersThreadsCallingAtOnce) {
    const auto jpeg = fixture("credit_tags.jpg");
    const auto tiff = fixture("rgb_strips.tif");
    std::vector<std::thread> threads;
    // Each thread writes only its own element, so no lock is needed. This holds for int but not
    // for bool, since vector<bool> packs several elements into shared bytes.
    std::vector<int> good(8, 0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // Odd threads read the JPEG and even ones the TIFF, so both formats are parsed at the
            // same time.
            for (int i = 0; i < 20; ++i) {
                auto props = ImageProperties::read(t % 2 ? jpeg : tiff);
                if (props && props->text("Exif.Photo.DateTimeOriginal")) ++good[t];
            }
        });
    // The counts may be read only after all threads have been joined.
    for (auto& th : threads) th.join();
    EXPECT_EQ(good, std::vector<int>(8, 20));
}

}  // namespace
}  // namespace varnelt
