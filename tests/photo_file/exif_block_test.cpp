/*
 * Checks how the orientation tag is found, read and rewritten in JPEG files with an Exif segment
 * and in bare TIFF data. The helpers build a TIFF block in either byte order and wrap it in a JPEG
 * when needed; the tests then pass the bytes to the Exif functions. A photo without the tag is a
 * normal case that gives nullopt or unchanged bytes, while a PNG or a bad value must throw.
 */
#include "photo_file/exif_block.hpp"

#include <gtest/gtest.h>

#include "builders.hpp"
#include "photo_file/jpeg_segments.hpp"
#include "photo_file/photo_file_error.hpp"

namespace varnelt {
namespace {

using test::ByteVector;
using test::TiffWriter;

// A JPEG whose Exif APP1 holds the given TIFF block, followed by a DQT segment.
ByteVector jpegWithExif(const ByteVector& tiff) {
    // TIFF offsets count from the block's own first byte, so the block can follow the signature
    // without being rewritten.
    ByteVector payload(JPEGSegments::exifSignature.begin(), JPEGSegments::exifSignature.end());
    payload.insert(payload.end(), tiff.begin(), tiff.end());
    return test::jpeg({{0xE0, test::jfifPayload()}, {0xE1, payload}, {0xDB, ByteVector(65, 1)}});
}

// Type 3 writes the tag as a SHORT; another type value writes it as a LONG. Tag 256, the image
// width, comes first because TIFF entries are sorted by tag.
ByteVector exifWithOrientation(bool big, std::uint32_t value, std::uint16_t type = 3) {
    TiffWriter w(big);
    auto tag = type == 3 ? w.shortTag(274, {value}) : w.longTag(274, {value});
    w.setFirstIFD(w.ifd({w.shortTag(256, {64}), tag}).offset);
    return w.data;
}

using test::thrown;

TEST(ExifBlock, findsTheTIFFBlockInsideTheExifSegment) {
    auto data = jpegWithExif(exifWithOrientation(true, 6));
    auto exif = exifTIFF(Bytes(data));
    ASSERT_TRUE(exif);
    EXPECT_EQ(exif->base, 2 + 18 + 10);  // SOI, APP0, marker + length + "Exif\0\0"
    EXPECT_TRUE(exif->big);
    auto segments = JPEGSegments::parse(Bytes(data));
    EXPECT_EQ(exifRange(data), (ByteRange{exif->base, segments[1].end}));

    auto plain = test::jpeg({{0xE0, test::jfifPayload()}});
    EXPECT_EQ(exifTIFF(Bytes(plain)), std::nullopt);
    EXPECT_EQ(exifRange(plain), (ByteRange{0, 0}));

    // A bare TIFF is its own Exif block: its base is 0 and its range is the whole file.
    auto tiff = exifWithOrientation(false, 3);
    EXPECT_EQ(exifTIFF(Bytes(tiff))->base, 0);
    EXPECT_EQ(exifRange(tiff), (ByteRange{0, static_cast<std::int64_t>(tiff.size())}));

    ByteVector png = test::concat({test::pngSignature(), test::pngChunk("IEND", {})});
    EXPECT_EQ(thrown([&] { exifTIFF(Bytes(png)); }), PhotoFileError::unsupportedFormat());
}

TEST(ExifBlock, readsTheOrientation) {
    EXPECT_EQ(readOrientation(jpegWithExif(exifWithOrientation(true, 6))), 6u);
    EXPECT_EQ(readOrientation(jpegWithExif(exifWithOrientation(false, 8))), 8u);
    // A LONG orientation can be read, although writeOrientation leaves one untouched.
    EXPECT_EQ(readOrientation(exifWithOrientation(false, 3, 4)), 3u);
    EXPECT_EQ(readOrientation(test::jpeg({{0xE0, test::jfifPayload()}})), std::nullopt);
    TiffWriter none;
    none.setFirstIFD(none.ifd({none.shortTag(256, {64})}).offset);
    EXPECT_EQ(readOrientation(none.data), std::nullopt);
    ByteVector png = test::concat({test::pngSignature(), test::pngChunk("IEND", {})});
    EXPECT_EQ(thrown([&] { readOrientation(png); }), PhotoFileError::unsupportedFormat());
}

TEST(ExifBlock, writesTheOrientationInPlace) {
    for (bool big : {false, true}) {
        auto data = jpegWithExif(exifWithOrientation(big, 1));
        auto written = writeOrientation(6, data);
        ASSERT_EQ(written.size(), data.size());
        EXPECT_EQ(readOrientation(written), 6u);
        // Going from 1 to 6 changes only the low byte of the SHORT, 00 01 to 00 06 in big-endian
        // order, so a second changed byte would mean the write touched something else.
        std::size_t changed = 0;
        for (std::size_t i = 0; i < data.size(); ++i) changed += written[i] != data[i];
        EXPECT_EQ(changed, 1u);
        EXPECT_EQ(readOrientation(writeOrientation(8, exifWithOrientation(big, 1))), 8u);
    }
}

TEST(ExifBlock, leavesPhotosWithoutAShortOrientationAlone) {
    auto plain = test::jpeg({{0xE0, test::jfifPayload()}});
    EXPECT_EQ(writeOrientation(6, plain), plain);
    auto asLong = exifWithOrientation(false, 1, 4);
    EXPECT_EQ(writeOrientation(6, asLong), asLong);
    TiffWriter none;
    none.setFirstIFD(none.ifd({none.shortTag(256, {64})}).offset);
    EXPECT_EQ(writeOrientation(6, none.data), none.data);
}

TEST(ExifBlock, refusesBadOrientationsAndValuesOutsideTheExifSegment) {
    auto data = jpegWithExif(exifWithOrientation(false, 1));
    EXPECT_EQ(thrown([&] { writeOrientation(0, data); }), PhotoFileError::malformed("orientamento 0"));
    EXPECT_EQ(thrown([&] { writeOrientation(9, data); }), PhotoFileError::malformed("orientamento 9"));

    // Three SHORT values do not fit the entry: their offset points past the Exif segment, into
    // the DQT segment that follows.
    TiffWriter w;
    auto ifd0 = w.ifd({w.shortTag(274, {1, 1, 1})});
    w.setFirstIFD(ifd0.offset);
    // The value field starts 8 bytes into the entry. Ten bytes past the block's end skips the DQT
    // marker and length, 4 bytes, and lands among the payload bytes, all 1.
    w.set32(ifd0.entryAt[0] + 8, static_cast<std::uint32_t>(w.data.size()) + 10);
    auto outside = jpegWithExif(w.data);
    // Two bytes of 1 read as 0x0101 in either byte order. Reading passes on a value above 8 and
    // follows the offset out of the segment; writing there must throw, or it would damage the DQT
    // table.
    EXPECT_EQ(readOrientation(outside), 0x0101u);
    EXPECT_EQ(thrown([&] { writeOrientation(6, outside); }),
              PhotoFileError::malformed("EXIF che punta fuori dal suo segmento"));
}

}  // namespace
}  // namespace varnelt
