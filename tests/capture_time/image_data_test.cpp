// Where each format keeps its image data, which a capture-time shift never writes.
#include "capture_time/image_data.hpp"

#include <gtest/gtest.h>

#include "capture_time/photos.hpp"
#include "photo_file/iso_boxes.hpp"

namespace varnelt {
namespace {

using namespace test;

// The byte ranges of the file that hold the pattern's first occurrence at and after `from`.
ByteRange at(const ByteVector& file, const ByteVector& pattern, std::int64_t from = 0) {
    const auto it = std::search(file.begin() + from, file.end(), pattern.begin(), pattern.end());
    const std::int64_t start = it - file.begin();
    return {start, start + static_cast<std::int64_t>(pattern.size())};
}

TEST(ImageData, placesTheImageDataOfEachFormat) {
    const ByteVector scan = scanTail();
    const ByteVector jpegFile = jpegWithDates();
    const ByteRange jpegScan{at(jpegFile, scan).start, static_cast<std::int64_t>(jpegFile.size())};

    CR3Options options;
    options.uuidAfterMoov = true;  // a preview box
    const ByteVector cr3File = cr3(options);
    std::vector<ByteRange> cr3Expected;
    for (const auto& box : ISOBoxes::boxes(Bytes(cr3File), 0, static_cast<std::int64_t>(cr3File.size())))
        if (box.type == "mdat" || (box.type == "uuid" && cr3File[box.contentStart()] == 0xEA))
            cr3Expected.push_back({box.contentStart(), box.end()});

    const ByteVector rafFile = raf();
    const ByteRange rafScan = at(rafFile, scan, 160);  // the preview ends with the scan

    const ByteVector tiffFile = readBytes(fixturePath("capture_dates.tif"));
    const auto strips = TIFFStructure(Bytes(tiffFile), 0).imageDataRanges();

    struct Case {
        const char* what;
        ByteVector file;
        std::vector<ByteRange> expected;
    };
    const Case cases[] = {
        {"JPEG: from its first scan on", jpegFile, {jpegScan}},
        {"TIFF: its strips", tiffFile, strips},
        {"HEIF: the image item alone", heif(), {at(heif(), ByteVector(32, 0x11))}},
        {"CR3: mdat and the preview box", cr3File, cr3Expected},
        {"RAF: the preview's scan; a raw block that places nothing", rafFile, {rafScan}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ImageData::ranges(c.file), c.expected);
    }

    // A raw block that is no TIFF is image data whole.
    ByteVector opaque = raf();
    const std::int64_t rawAt = *Bytes(opaque).uint32(100, true), rawLength = *Bytes(opaque).uint32(104, true);
    opaque[rawAt] = 'X';
    EXPECT_EQ(ImageData::ranges(opaque).back(), (ByteRange{rawAt, rawAt + rawLength}));

    // The fingerprint tells image data apart, and nothing else.
    ByteVector otherDate = tiffFile, otherPixel = tiffFile;
    otherDate[find(tiffFile, kTaken)] = '1';
    otherPixel[strips.front().start] ^= 1;
    EXPECT_EQ(ImageData::fingerprint(otherDate), ImageData::fingerprint(tiffFile));
    EXPECT_NE(ImageData::fingerprint(otherPixel), ImageData::fingerprint(tiffFile));
}

}  // namespace
}  // namespace varnelt
