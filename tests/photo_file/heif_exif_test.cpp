#include "photo_file/heif_exif.hpp"

#include <gtest/gtest.h>

#include "platform/byte_span.hpp"
#include "support/test_support.hpp"

namespace varnelt {
namespace {

TEST(HEIFExif, findsTheExifItemAtItsBaseOffsetAndRefusesCutFiles) {
    test::TempDir dir;
    const auto heic = dir / "H.heic";
    test::run("convert -size 8x8 xc:gray '" + heic.string() + "'");
    EXPECT_EQ(HEIFExif::tiffBlock(Bytes(test::readBytes(heic))), std::nullopt);  // no Exif item yet
    test::run("exiftool -q -overwrite_original -Artist=Ann '" + heic.string() + "'");
    const auto bytes = test::readBytes(heic);
    const auto tiff = HEIFExif::tiffBlock(Bytes(bytes));
    ASSERT_TRUE(tiff);
    const Bytes block(*tiff);
    EXPECT_TRUE(block.byteOrder(0));
    EXPECT_NE(block.find(bytesOf("Ann"), 0), std::nullopt);
    // Cut anywhere inside the item or its boxes, the file gives nothing rather than other bytes.
    for (std::size_t size : {std::size_t{0}, std::size_t{12}, bytes.size() / 2, bytes.size() - 1}) {
        const auto cut = HEIFExif::tiffBlock(Bytes(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + size)));
        EXPECT_TRUE(!cut || *cut == *tiff) << size;
    }
}

}  // namespace
}  // namespace varnelt
