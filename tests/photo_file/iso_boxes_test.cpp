/*
 * Checks the walk over ISO media boxes and the search for TIFF blocks in a CR3, on byte arrays
 * built by hand. The walk takes a range of the data and lists the boxes in it, and the CR3 tests
 * go through the nesting moov, Canon uuid box, CMT boxes. Sizes that cannot be right raise a
 * malformed error naming the box, while data that ends too early for another header just ends the
 * list.
 */
#include "photo_file/iso_boxes.hpp"

#include <gtest/gtest.h>

#include "builders.hpp"
#include "photo_file/photo_file_error.hpp"

namespace varnelt {
namespace {

using test::box;
using test::bytesOf;
using test::ByteVector;
using test::concat;
using namespace std::string_view_literals;

// Returns the reason of the error, or "walked" when none was thrown, so a missing refusal shows up
// as a plain string mismatch.
std::string boxError(const ByteVector& data, std::int64_t start, std::int64_t end) {
    try {
        ISOBoxes::boxes(Bytes(data), start, end);
    } catch (const PhotoFileError& e) {
        EXPECT_EQ(e.kind(), PhotoFileError::Case::malformed);
        return e.why();
    }
    return "walked";
}

TEST(ISOBoxes, walksBoxesWithTheirSizesAndHeaders) {
    // A size of 1 means that the real size is in the 8 bytes after the type: here 20, a 16-byte
    // header and 4 bytes of content.
    ByteVector large = {0, 0, 0, 1, 'm', 'd', 'a', 't', 0, 0, 0, 0, 0, 0, 0, 20, 1, 2, 3, 4};
    auto data = concat({box("ftyp", bytesOf("crx \0\0\0\1"sv)), large, box("free", {})});
    auto boxes = ISOBoxes::boxes(Bytes(data), 0, static_cast<std::int64_t>(data.size()));
    ASSERT_EQ(boxes.size(), 3u);
    // The fields are type, offset, header length and whole size, so each offset is the previous
    // offset plus size: 0 + 16 = 16, then 16 + 20 = 36.
    EXPECT_EQ(boxes[0], (ISOBoxes::Box{"ftyp", 0, 8, 16}));
    EXPECT_EQ(boxes[1], (ISOBoxes::Box{"mdat", 16, 16, 20}));
    EXPECT_EQ(boxes[2], (ISOBoxes::Box{"free", 36, 8, 8}));
}

TEST(ISOBoxes, runsABoxOfSizeZeroToTheEnd) {
    auto data = concat(
        {box("ftyp", bytesOf("heic\0\0\0\0"sv)), ByteVector{0, 0, 0, 0, 'm', 'd', 'a', 't'}, ByteVector(100, 7)});
    auto boxes = ISOBoxes::boxes(Bytes(data), 0, static_cast<std::int64_t>(data.size()));
    ASSERT_EQ(boxes.size(), 2u);
    // The 8-byte header and the 100 bytes after it.
    EXPECT_EQ(boxes[1].size, 108);
}

TEST(ISOBoxes, refusesBoxesThatDoNotFit) {
    // A size of 4 is less than the 8-byte header. Accepting such sizes could leave the walk stuck
    // or inside a header.
    auto tiny = concat({box("ftyp", bytesOf("heic\0\0\0\0"sv)), ByteVector{0, 0, 0, 4, 'b', 'a', 'd', '!'}});
    EXPECT_EQ(boxError(tiny, 0, 24), "box bad! a 16");
    auto tooLong = concat({ByteVector{0, 0, 0, 50, 'm', 'o', 'o', 'v'}, ByteVector(20, 0)});
    EXPECT_EQ(boxError(tooLong, 0, 28), "box moov a 0");
    // The 64-bit size is cut after 3 of its 8 bytes.
    ByteVector cutLarge = {0, 0, 0, 1, 'm', 'd', 'a', 't', 0, 0, 0};
    EXPECT_EQ(boxError(cutLarge, 0, 11), "box mdat");
    // Read as a signed number this size is -1, so it must be refused and not added to the offset.
    ByteVector hugeLarge = {0, 0, 0, 1, 'm', 'd', 'a', 't', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(boxError(hugeLarge, 0, 16), "box mdat a 0");
    // 12 would do for a short header, but the long form needs at least 16.
    ByteVector largeBelowHeader = {0, 0, 0, 1, 'm', 'd', 'a', 't', 0, 0, 0, 0, 0, 0, 0, 12};
    EXPECT_EQ(boxError(largeBelowHeader, 0, 16), "box mdat a 0");
    // A type that is not valid UTF-8 is still named in the message, with U+FFFD for the bad byte.
    ByteVector badType = {0, 0, 0, 4, 0xFF, 'a', 'b', 'c'};
    EXPECT_EQ(boxError(badType, 0, 8),
              "box \xEF\xBF\xBD"
              "abc a 0");
}

TEST(ISOBoxes, stopsWhenTheDataEndsBeforeTheRange) {
    auto data = concat({box("ftyp", bytesOf("heic\0\0\0\0"sv)), ByteVector{0, 0, 0}});
    // The three bytes left after ftyp are too few for a header, so they end the list without an
    // error even though the range goes on to 1000.
    EXPECT_EQ(ISOBoxes::boxes(Bytes(data), 0, 1000).size(), 1u);
    EXPECT_TRUE(ISOBoxes::boxes(Bytes(data), 0, 7).empty());
    EXPECT_TRUE(ISOBoxes::boxes(Bytes(data), -4, 100).empty());
}

// The 16 bytes of the UUID come before the children, which therefore start 24 bytes into the box.
ByteVector canonBox(const std::vector<ByteVector>& children) {
    ByteVector content(ISOBoxes::canonCR3UUID.begin(), ISOBoxes::canonCR3UUID.end());
    for (const auto& c : children) content.insert(content.end(), c.begin(), c.end());
    return box("uuid", content);
}

TEST(ISOBoxes, findsTheTIFFBlocksOfACR3) {
    auto tiffBlock = [](char order) {
        ByteVector t = {std::uint8_t(order), std::uint8_t(order), 0, 0, 0, 0, 0, 0};
        return t;
    };
    auto moov = box(
        "moov",
        concat({box("mvhd", ByteVector(20, 0)),
                canonBox({box("CNCV", bytesOf("CanonCR3")), box("CMT1", tiffBlock('I')), box("CMT2", tiffBlock('M')),
                          box("CMT3", bytesOf("nothing")), box("THMB", ByteVector(10, 0))})}));
    auto data = concat({box("ftyp", bytesOf("crx \0\0\0\1"sv)), moov});
    auto bases = ISOBoxes::cr3MetadataBoxes(Bytes(data));
    ASSERT_EQ(bases.size(), 2u);
    EXPECT_EQ(data[bases[0]], 'I');
    EXPECT_EQ(data[bases[1]], 'M');
    // The position of the TIFF header itself: ftyp 16, moov header 8, mvhd 28, uuid header 8, UUID
    // 16, CNCV 16 and CMT1 header 8 make 100. CMT3 is left out because its content has no
    // byte-order mark.
    EXPECT_EQ(bases[0], 16 + 8 + 28 + 8 + 16 + 16 + 8);
}

TEST(ISOBoxes, refusesACR3WithoutItsMetadata) {
    auto error = [](const ByteVector& data) {
        try {
            ISOBoxes::cr3MetadataBoxes(Bytes(data));
        } catch (const PhotoFileError& e) { return e.why(); }
        return std::string("found");
    };
    auto ftyp = box("ftyp", bytesOf("crx \0\0\0\1"sv));
    EXPECT_EQ(error(ftyp), "CR3 senza moov");
    // A uuid box with another UUID, here zeros, does not count as Canon's.
    EXPECT_EQ(error(concat({ftyp, box("moov", box("uuid", ByteVector(16, 0)))})), "CR3 senza i metadati Canon");
    EXPECT_EQ(error(concat({ftyp, box("moov", canonBox({box("THMB", {})}))})), "CR3 senza CMT");
    // CMT boxes without a byte-order mark: no bases, but no error either.
    auto noMark = concat({ftyp, box("moov", canonBox({box("CMT1", ByteVector(8, 0))}))});
    EXPECT_TRUE(ISOBoxes::cr3MetadataBoxes(Bytes(noMark)).empty());
}

}  // namespace
}  // namespace varnelt
