/*
 * Writes small TIFF files with libtiff and checks the text that the fingerprint function derives
 * from their bytes: the thumbnail's size, a dash and a hash in hex. A pixel function says what the
 * picture shows and a layout says how it is stored, so a test can change one and hold the other.
 * The small image has its hash worked out here from the pixels; the other tests compare sizes, or
 * one fingerprint with another.
 */
#include "platform/thumbnail_fingerprint.hpp"

#include <cinttypes>
#include <cstdio>
#include <functional>

#include <gtest/gtest.h>
#include <tiffio.h>

#include "platform/digest.hpp"
#include "support/test_support.hpp"

namespace varnelt {
namespace {

using test::TempDir;
using Pixel = std::function<std::array<std::uint8_t, 3>(std::uint32_t x, std::uint32_t y)>;

// How the pixels are stored, not what they show. The tests fill it by position, so the order of
// the fields matters. The strip height is ignored as soon as the tile side is not 0.
struct Layout {
    std::uint16_t compression = COMPRESSION_NONE;
    std::uint32_t rowsPerStrip = 16;
    std::uint32_t tile = 0;  // tile side; 0 for strips
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
};

std::vector<std::uint8_t> makeTiff(const TempDir& dir, std::uint32_t w, std::uint32_t h, const Pixel& pixel,
                                   const Layout& layout = {}) {
    // Each call writes to the same name in the folder and replaces the file of the call before;
    // callers work on the returned bytes.
    auto path = dir / "made.tif";
    TIFF* t = TIFFOpen(path.c_str(), "w");
    EXPECT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, layout.compression);
    TIFFSetField(t, TIFFTAG_ORIENTATION, layout.orientation);
    if (layout.tile) {
        TIFFSetField(t, TIFFTAG_TILEWIDTH, layout.tile);
        TIFFSetField(t, TIFFTAG_TILELENGTH, layout.tile);
        std::vector<std::uint8_t> buf(std::size_t{layout.tile} * layout.tile * 3);
        for (std::uint32_t ty = 0; ty < h; ty += layout.tile)
            for (std::uint32_t tx = 0; tx < w; tx += layout.tile) {
                for (std::uint32_t y = 0; y < layout.tile; ++y)
                    for (std::uint32_t x = 0; x < layout.tile; ++x) {
                        // Tiles are written whole even where they stick out of the image. At width
                        // 700 with tiles of 64 the last column starts at 640, so its columns 60 to
                        // 63 have no pixel and are filled with zeros.
                        auto p = (tx + x < w && ty + y < h) ? pixel(tx + x, ty + y) : std::array<std::uint8_t, 3>{};
                        std::copy(p.begin(), p.end(), buf.begin() + (std::size_t{y} * layout.tile + x) * 3);
                    }
                TIFFWriteTile(t, buf.data(), tx, ty, 0, 0);
            }
    } else {
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, layout.rowsPerStrip);
        std::vector<std::uint8_t> row(std::size_t{w} * 3);
        for (std::uint32_t y = 0; y < h; ++y) {
            for (std::uint32_t x = 0; x < w; ++x) {
                auto p = pixel(x, y);
                std::copy(p.begin(), p.end(), row.begin() + std::size_t{x} * 3);
            }
            TIFFWriteScanline(t, row.data(), y, 0);
        }
    }
    // Closing writes the directory that describes the image, so the file can be read back only
    // after this.
    TIFFClose(t);
    return test::readBytes(path);
}

// The casts keep the low eight bits: (37, 2) gives 259 - 256 = 3, then 6, then 39. Each channel
// depends on the position differently, so swapped axes or shifted rows give other pixels.
std::array<std::uint8_t, 3> gradient(std::uint32_t x, std::uint32_t y) {
    return {static_cast<std::uint8_t>(x * 7), static_cast<std::uint8_t>(y * 3),
            static_cast<std::uint8_t>((x ^ y) & 0xff)};
}

std::string fnvHex(const std::vector<std::uint8_t>& bytes) {
    // Sixteen hex digits and the closing zero. The format does not pad, so a hash with leading
    // zeros gives a shorter text, and the fingerprint must be written the same way.
    char buf[17];
    std::snprintf(buf, sizeof buf, "%" PRIx64, digest::fnv1a64(bytes));
    return buf;
}

TEST(ThumbnailFingerprint, aSmallImageIsHashedPixelForPixelAsOpaqueRGBA) {
    TempDir dir;
    auto bytes = makeTiff(dir, 10, 5, gradient);
    std::vector<std::uint8_t> rgba;
    for (std::uint32_t y = 0; y < 5; ++y)
        for (std::uint32_t x = 0; x < 10; ++x) {
            auto p = gradient(x, y);
            rgba.insert(rgba.end(), {p[0], p[1], p[2], 255});
        }
    EXPECT_EQ(thumbnailFingerprint(bytes), "10x5-" + fnvHex(rgba));
}

TEST(ThumbnailFingerprint, aLargeImageShrinksToAtMost256PixelsOnItsLongestSide) {
    TempDir dir;
    struct Case {
        std::uint32_t w, h;
        std::string size;
    };
    // The longest side becomes 256 and the other is rounded: 400 * 256 / 600 = 170.7 gives 171.
    // For 5000x2 the short side would come to 0.1 and is held at 1. An image of exactly 256 keeps
    // its size.
    for (const auto& c : {Case{600, 400, "256x171"}, Case{300, 1200, "64x256"}, Case{257, 3, "256x3"},
                          Case{256, 256, "256x256"}, Case{5000, 2, "256x1"}}) {
        auto fp = thumbnailFingerprint(makeTiff(dir, c.w, c.h, gradient));
        ASSERT_TRUE(fp) << c.w << "x" << c.h;
        EXPECT_EQ(fp->substr(0, fp->find('-')), c.size);
    }
}

TEST(ThumbnailFingerprint, storageLayoutCompressionAndOrientationDoNotChangeIt) {
    TempDir dir;
    auto reference = thumbnailFingerprint(makeTiff(dir, 700, 300, gradient));
    ASSERT_TRUE(reference);
    // The first three layouts vary compression, strip height and tiling. The last two change only
    // the orientation tag: if it were obeyed, the quarter turn would give a 300x700 image and
    // another size in the result, so equality means that the stored pixels count as they stand.
    for (const Layout& layout :
         {Layout{COMPRESSION_LZW, 7, 0, ORIENTATION_TOPLEFT},
          Layout{COMPRESSION_ADOBE_DEFLATE, 300, 0, ORIENTATION_TOPLEFT},
          Layout{COMPRESSION_NONE, 16, 64, ORIENTATION_TOPLEFT}, Layout{COMPRESSION_NONE, 16, 0, ORIENTATION_RIGHTTOP},
          Layout{COMPRESSION_NONE, 16, 0, ORIENTATION_BOTRIGHT}})
        EXPECT_EQ(thumbnailFingerprint(makeTiff(dir, 700, 300, gradient, layout)), reference)
            << layout.compression << " " << layout.rowsPerStrip << " " << layout.tile << " " << layout.orientation;
}

TEST(ThumbnailFingerprint, metadataWrittenByAnotherToolLeavesItAndChangedPixelsChangeIt) {
    TempDir dir;
    auto original = makeTiff(dir, 400, 300, gradient);
    auto fp = thumbnailFingerprint(original);
    ASSERT_TRUE(fp);

    test::writeBytes(dir / "x.tif", original);
    test::run("exiftool -q -overwrite_original -XMP-dc:Creator='Anna Rossi' -IFD0:Artist='Anna Rossi' '" +
              (dir / "x.tif").string() + "'");
    auto edited = test::readBytes(dir / "x.tif");
    // Without this check the next one would pass even if the tool had changed nothing.
    ASSERT_NE(edited, original);
    EXPECT_EQ(thumbnailFingerprint(edited), fp);

    // One pixel in 120000 goes from (120, 194, 94) to white. The image shrinks to 256x192, so the
    // change has to survive the scaling to reach the hash.
    auto painted = makeTiff(dir, 400, 300, [](std::uint32_t x, std::uint32_t y) {
        return x == 200 && y == 150 ? std::array<std::uint8_t, 3>{255, 255, 255} : gradient(x, y);
    });
    EXPECT_NE(thumbnailFingerprint(painted), fp);
}

TEST(ThumbnailFingerprint, decodingInBandsGivesWhatAWholeDecodeGives) {
    TempDir dir;
    const std::uint32_t w = 530, h = 301;
    // The second argument used below is a budget of decoded bytes at four per pixel: 5 rows of 530
    // pixels are 10600 bytes. With all 301 rows in a single compressed strip, every one of the
    // budgets ends a band inside the strip.
    for (const Layout& layout :
         {Layout{COMPRESSION_NONE, 3, 0, ORIENTATION_TOPLEFT}, Layout{COMPRESSION_LZW, 301, 0, ORIENTATION_TOPLEFT},
          Layout{COMPRESSION_NONE, 16, 32, ORIENTATION_TOPLEFT}}) {
        auto bytes = makeTiff(dir, w, h, gradient, layout);
        auto whole = thumbnailFingerprint(bytes);
        ASSERT_TRUE(whole);
        // Bands of 1, 5 and 40 rows: smaller than, unaligned with and larger than strips and tiles.
        for (std::uint64_t rows : {1u, 5u, 40u})
            EXPECT_EQ(detail::thumbnailFingerprint(bytes, rows * w * 4), whole)
                << rows << " rows, strips of " << layout.rowsPerStrip << ", tiles of " << layout.tile;
    }
}

TEST(ThumbnailFingerprint, whatCannotBeDecodedHasNone) {
    TempDir dir;
    auto good = makeTiff(dir, 64, 64, gradient);
    std::vector<std::uint8_t> jpegHead = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0};
    // The pixel data come first in the file and the directory is written at the end, so the first
    // half lacks the directory.
    std::vector<std::uint8_t> truncated(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
    // Eight bytes are a whole TIFF header, but the directory offset in it points past the end of
    // the data.
    std::vector<std::uint8_t> header(good.begin(), good.begin() + 8);
    std::vector<std::uint8_t> bigTiff = {'I', 'I', 43, 0, 8, 0, 0, 0};
    for (const auto& bytes : {std::vector<std::uint8_t>{}, jpegHead, truncated, header, bigTiff})
        EXPECT_FALSE(thumbnailFingerprint(bytes)) << bytes.size();
}

}  // namespace
}  // namespace varnelt
