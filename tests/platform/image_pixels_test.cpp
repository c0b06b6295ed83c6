// Photos decoded small for reading: sizes, the file's own preview against the full image,
// orientation, and bytes that are no image.
#include "platform/image_pixels.hpp"

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace varnelt {
namespace {

using Format = ImagePixels::Format;
using Source = ImagePixels::Source;

std::vector<std::uint8_t> fixture(const std::string& name) {
    return test::readBytes(std::filesystem::path(VARNELT_FIXTURES) / name);
}

// Rows lie one after another without padding, three bytes to a pixel, so in an image 3 wide the
// pixel (2, 1) starts at byte (1 * 3 + 2) * 3 = 15. y is widened first so that the product is not
// computed in 32 bits. Nothing checks the range: x and y must lie inside the image.
std::array<std::uint8_t, 3> pixel(const ImagePixels& image, std::uint32_t x, std::uint32_t y) {
    const auto* p = image.rgb.data() + (std::size_t{y} * image.width + x) * 3;
    return {p[0], p[1], p[2]};
}

// The wide margins leave room for JPEG loss and for the colour conversion of raw files. Green is
// not looked at, so these tell the two test halves apart and no more.
bool reddish(std::array<std::uint8_t, 3> p) { return p[0] > 200 && p[2] < 60; }
bool bluish(std::array<std::uint8_t, 3> p) { return p[2] > 200 && p[0] < 60; }

// Follows the pixel of value 0 through the eight orientations, then turns the result back and
// compares the whole image, which also catches pixels misplaced away from that corner.
TEST(ImagePixels, turnsByEachExifOrientation) {
    ImagePixels stored;
    stored.width = 3;
    stored.height = 2;
    // The six pixels hold their own index, 0 to 5, in all three channels, so no two are alike and
    // a swapped pair cannot go unnoticed.
    for (std::uint8_t i = 0; i < 6; ++i) stored.rgb.insert(stored.rgb.end(), {i, i, i});
    // Where the stored top-left pixel shows after turning, as (right?, bottom?).
    const std::pair<int, std::pair<bool, bool>> corners[] = {
        {1, {false, false}}, {2, {true, false}}, {3, {true, true}}, {4, {false, true}},
        {5, {false, false}}, {6, {true, false}}, {7, {true, true}}, {8, {false, true}},
    };
    for (const auto& [orientation, corner] : corners) {
        const auto shown = stored.turned(orientation);
        // Orientations 5 to 8 exchange rows and columns, so the 3 x 2 image shows as 2 x 3.
        const bool swaps = orientation >= 5;
        EXPECT_EQ(shown.width, swaps ? 2u : 3u) << orientation;
        const auto x = corner.first ? shown.width - 1 : 0, y = corner.second ? shown.height - 1 : 0;
        EXPECT_EQ(pixel(shown, x, y)[0], 0) << orientation;
        // A turn and its opposite, or a mirror twice, give back what was stored.
        const int back[] = {0, 1, 2, 3, 4, 5, 8, 7, 6};
        // The table is indexed by the orientation itself, so its entry 0 is only filler. 6 is
        // undone by 8 and 8 by 6; the others undo themselves.
        EXPECT_EQ(shown.turned(back[orientation]), stored) << orientation;
    }
    // Numbers outside 1 to 8 mean no turn: the image comes back unchanged instead of failing.
    EXPECT_EQ(stored.turned(0), stored);
    EXPECT_EQ(stored.turned(9), stored);
}

class ImagePixelsFiles : public ::testing::Test {
protected:
    // Left half red, right half blue; ImageMagick writes JPEGs without an EXIF thumbnail.
    std::vector<std::uint8_t> jpeg(int width, int height, const std::string& exiftoolArguments = "") {
        // Each call writes over the same file, which is why the bytes are returned and not the
        // path.
        const auto path = dir / "made.jpg";
        // The right half takes what the left leaves, so an odd width still adds up: 5 gives 2 + 3.
        test::run("convert -size " + std::to_string(width / 2) + "x" + std::to_string(height) + " xc:red -size " +
                  std::to_string(width - width / 2) + "x" + std::to_string(height) + " xc:blue +append -quality 60 " +
                  path.string());
        // The arguments enter the command as they are, so a caller brings the quotes they need, as
        // around '-ThumbnailImage<=...'.
        if (!exiftoolArguments.empty())
            test::run("exiftool -q -overwrite_original " + exiftoolArguments + " " + path.string());
        return test::readBytes(path);
    }
    test::TempDir dir;
};

TEST_F(ImagePixelsFiles, reducesJpegsToTheLongerSideUprightAndNeverEnlarges) {
    // The longer side goes from 6000 to 2400, a factor of 0.4, which takes 4000 to 1600.
    const auto large = jpeg(6000, 4000);
    const auto image = ImagePixels::decode(large, Format::jpeg, 2400, Source::previewOrImage);
    ASSERT_TRUE(image);
    EXPECT_EQ(std::make_pair(image->width, image->height), std::make_pair(2400u, 1600u));
    EXPECT_EQ(image->rgb.size(), 2400u * 1600 * 3);
    // A preview was allowed, but the file has none, so the full image must have been decoded.
    EXPECT_FALSE(image->fromPreview);
    // The samples lie ten pixels from the outer edges, far from the middle, where JPEG compression
    // may blend red into blue.
    EXPECT_TRUE(reddish(pixel(*image, 10, 800)));
    EXPECT_TRUE(bluish(pixel(*image, 2390, 800)));

    // The longer side, 1000, is already below the limit of 2400, so the size stays.
    const auto small = ImagePixels::decode(jpeg(1000, 600), Format::jpeg, 2400, Source::image);
    ASSERT_TRUE(small);
    EXPECT_EQ(std::make_pair(small->width, small->height), std::make_pair(1000u, 600u));

    // Turned a quarter to the right: the stored left half shows at the top.
    const auto turned = ImagePixels::decode(jpeg(1000, 600, "-Orientation#=6"), Format::jpeg, 500, Source::image);
    ASSERT_TRUE(turned);
    // The stored 1000 x 600 stands upright as 600 x 1000, and the limit of 500 halves that to 300
    // x 500. Without the turn the result would be 500 x 300.
    EXPECT_EQ(std::make_pair(turned->width, turned->height), std::make_pair(300u, 500u));
    EXPECT_TRUE(reddish(pixel(*turned, 150, 10)));
    EXPECT_TRUE(bluish(pixel(*turned, 150, 490)));
}

TEST_F(ImagePixelsFiles, takesTheExifThumbnailOnlyWhenAPreviewMayDo) {
    // The thumbnail differs from the photo in size, so the dimensions alone tell which of the two
    // was decoded.
    test::run("convert -size 160x120 xc:green " + (dir / "thumb.jpg").string());
    const auto bytes = jpeg(800, 600, "'-ThumbnailImage<=" + (dir / "thumb.jpg").string() + "'");
    const auto preview = ImagePixels::decode(bytes, Format::jpeg, 2400, Source::previewOrImage);
    ASSERT_TRUE(preview);
    EXPECT_TRUE(preview->fromPreview);
    // The thumbnail is taken at its own size even though 2400 was allowed: the limit is an upper
    // bound, and a caller that needs more detail must ask for Source::image.
    EXPECT_EQ(std::make_pair(preview->width, preview->height), std::make_pair(160u, 120u));
    const auto full = ImagePixels::decode(bytes, Format::jpeg, 2400, Source::image);
    ASSERT_TRUE(full);
    EXPECT_FALSE(full->fromPreview);
    EXPECT_EQ(std::make_pair(full->width, full->height), std::make_pair(800u, 600u));
}

TEST_F(ImagePixelsFiles, readsTiffDngAndHeifAndNothingFromOtherBytes) {
    // Two halves of 640 side by side make an image of 1280 x 480.
    test::run("convert -size 640x480 xc:red -size 640x480 xc:blue +append " + (dir / "made.heic").string());
    // The checks below reach into this table by position (0, 3 and 4), so a new row belongs at the
    // end.
    const struct {
        std::vector<std::uint8_t> bytes;
        Format format;
        std::uint32_t width, height;
    } images[] = {
        {fixture("rgb_strips.tif"), Format::tiff, 64, 48},
        {fixture("gray_be.tif"), Format::tiff, 40, 30},
        {fixture("credits.dng"), Format::raw, 32, 24},  // LibRaw refuses it; read as a TIFF
        // A Bayer DNG of 64 x 48: LibRaw's half-size decode (as a TIFF it would not read at all).
        {fixture("raw_cfa.dng"), Format::raw, 32, 24},
        {test::readBytes(dir / "made.heic"), Format::heif, 1280, 480},
    };
    for (const auto& [bytes, format, width, height] : images) {
        // Both sources must give the same size for these files, so allowing a preview may not
        // change what is shown.
        for (const auto source : {Source::previewOrImage, Source::image}) {
            const auto image = ImagePixels::decode(bytes, format, 2400, source);
            ASSERT_TRUE(image) << width;
            EXPECT_EQ(std::make_pair(image->width, image->height), std::make_pair(width, height));
        }
    }
    const auto raw = ImagePixels::decode(images[3].bytes, Format::raw, 2400, Source::image);
    ASSERT_TRUE(raw);
    EXPECT_FALSE(raw->fromPreview);
    // The image is 32 wide, so columns 4 and 28 lie well to either side of the middle at 16, and
    // row 12 is half of its height.
    const auto left = pixel(*raw, 4, 12), right = pixel(*raw, 28, 12);
    EXPECT_TRUE(reddish(left)) << int(left[0]) << " " << int(left[1]) << " " << int(left[2]);
    EXPECT_TRUE(bluish(right)) << int(right[0]) << " " << int(right[1]) << " " << int(right[2]);

    const auto heif = ImagePixels::decode(images[4].bytes, Format::heif, 640, Source::image);
    ASSERT_TRUE(heif);
    // The limit of 640 halves 1280 x 480.
    EXPECT_EQ(std::make_pair(heif->width, heif->height), std::make_pair(640u, 240u));
    EXPECT_TRUE(reddish(pixel(*heif, 10, 120)));
    EXPECT_TRUE(bluish(pixel(*heif, 630, 120)));
    EXPECT_EQ(ImagePixels::sniff(images[4].bytes), Format::heif);
    EXPECT_EQ(ImagePixels::sniff(images[0].bytes), Format::tiff);
    EXPECT_EQ(ImagePixels::sniff(jpeg(8, 8)), Format::jpeg);

    // A grid declared 64 x 48 whose canvas asks for 16448 x 12288: refused, not built.
    for (const auto source : {Source::previewOrImage, Source::image})
        EXPECT_FALSE(ImagePixels::decode(fixture("heif_oversized_grid.heic"), Format::heif, 2400, source));

    // The name ends in .jpg but the content is text, so the refusals below rest on the bytes and
    // not on the extension.
    test::writeText(dir / "notes.jpg", "not a photo at all, only a few words of text\n");
    for (const auto format : {Format::jpeg, Format::tiff, Format::raw, Format::heif})
        EXPECT_FALSE(ImagePixels::load(dir / "notes.jpg", format, 2400, Source::previewOrImage));
    EXPECT_FALSE(ImagePixels::sniff(test::readBytes(dir / "notes.jpg")));
    // A missing file gives an empty result like an undecodable one, not an exception.
    EXPECT_FALSE(ImagePixels::load(dir / "missing.jpg", Format::jpeg, 2400, Source::image));
}

// Reading from a path and decoding the same bytes from memory must agree in everything ImagePixels
// compares, for either source.
TEST_F(ImagePixelsFiles, loadsRawAndHeifThroughTheirFileReadersAsDecodeDoes) {
    test::run("convert -size 640x480 xc:red -size 640x480 xc:blue +append " + (dir / "made.heic").string());
    std::filesystem::copy_file(std::filesystem::path(VARNELT_FIXTURES) / "raw_cfa.dng", dir / "bayer.dng");
    // A TIFF under a raw file's extension, asked for as raw: both ways in have to cope with it
    // alike.
    std::filesystem::copy_file(std::filesystem::path(VARNELT_FIXTURES) / "rgb_strips.tif", dir / "strips.NEF");
    const struct {
        const char* name;
        Format format;
    } files[] = {{"made.heic", Format::heif}, {"bayer.dng", Format::raw}, {"strips.NEF", Format::raw}};
    for (const auto& [name, format] : files) {
        for (const auto source : {Source::previewOrImage, Source::image}) {
            // The limit of 96 makes the wide HEIF shrink, while the small Bayer file is below it
            // already, so both cases are compared.
            const auto loaded = ImagePixels::load(dir / name, format, 96, source);
            ASSERT_TRUE(loaded) << name;
            EXPECT_EQ(loaded, ImagePixels::decode(test::readBytes(dir / name), format, 96, source)) << name;
        }
    }
    // A limit of 0 leaves no size to decode to and gives nothing, although the same file loaded
    // above.
    EXPECT_FALSE(ImagePixels::load(dir / "made.heic", Format::heif, 0, Source::image));
}

}  // namespace
}  // namespace varnelt
