/*
 * Builds small TIFF files in memory with TiffWriter, parses them into a TIFFStructure, and checks
 * which directories, values and image ranges come out or which malformed error is raised. A
 * directory has to be written before another can point at it, so the tests write children first,
 * and IFD0 is linked last through setFirstIFD. Parsing happens in the constructor, which walks the
 * directories and records them in ifds. Later calls such as integer, pointerValues and
 * imageDataRanges interpret the entries found there.
 */
#include "photo_file/tiff_structure.hpp"

#include <gtest/gtest.h>

#include "builders.hpp"
#include "photo_file/photo_file_error.hpp"

namespace varnelt {
namespace {

using test::ByteVector;
using test::TiffWriter;

// Returns the reason text of the PhotoFileError thrown while constructing, or "parsed" when
// nothing is thrown. The kind check is non-fatal, so the text still reaches the caller's own
// comparison.
std::string parseError(const ByteVector& data, std::int64_t base = 0) {
    try {
        TIFFStructure s(Bytes(data), base);
    } catch (const PhotoFileError& e) {
        EXPECT_EQ(e.kind(), PhotoFileError::Case::malformed);
        return e.why();
    }
    return "parsed";
}

TEST(TIFFStructure, refusesBrokenHeaders) {
    EXPECT_EQ(parseError({}), "intestazione TIFF");
    EXPECT_EQ(parseError({'I', 'M', 42, 0, 8, 0, 0, 0}), "intestazione TIFF");
    EXPECT_EQ(parseError({'I', 'I', 43, 0, 8, 0, 0, 0}), "intestazione TIFF");
    EXPECT_EQ(parseError({'I', 'I', 42, 0, 8, 0, 0}), "intestazione TIFF");  // IFD offset cut short
}

TEST(TIFFStructure, refusesAnIFD0ThatCannotBeRead) {
    TiffWriter w;
    // The header takes the first 8 bytes, so the directory starts at 8, the position the message
    // must quote.
    w.setFirstIFD(w.here());
    w.put16(0);  // no entries
    w.put32(0);
    EXPECT_EQ(parseError(w.data), "IFD a 8");

    TiffWriter far;
    far.setFirstIFD(5000);
    EXPECT_EQ(parseError(far.data), "IFD a 5000");

    TiffWriter cut;  // 2 entries announced, one present
    cut.setFirstIFD(cut.here());
    cut.put16(2);
    // One entry is 12 bytes. The announced two need 24, so the entry table runs off the end.
    for (int i = 0; i < 12; ++i) cut.data.push_back(0);
    EXPECT_EQ(parseError(cut.data), "IFD a 8");
}

TEST(TIFFStructure, leavesOutAnIFD1PastTheEndButNotAnExifIFD) {
    TiffWriter w;
    auto exif = w.ifd({w.shortTag(0xA001, {1})});
    // The last argument is the next-IFD link. 100000 lies far past the end, and the walk must drop
    // that link without failing the whole file.
    auto ifd0 = w.ifd({w.shortTag(256, {64}), w.longTag(34665, {exif.offset})}, 100000);
    w.setFirstIFD(ifd0.offset);
    TIFFStructure s(Bytes(w.data), 0);
    ASSERT_EQ(s.ifds.size(), 2u);
    EXPECT_EQ(s.ifds[0].offset, ifd0.offset);
    EXPECT_EQ(s.ifds[1].offset, exif.offset);

    TiffWriter broken;
    auto ifd = broken.ifd({broken.longTag(34665, {90000})});
    broken.setFirstIFD(ifd.offset);
    EXPECT_EQ(parseError(broken.data), "IFD a 90000");
}

TEST(TIFFStructure, refusesAnExifPointerThatIsNotLongOrIFD) {
    TiffWriter w;
    // The value 8 lies inside the file, so the refusal comes from the SHORT type and not from the
    // range.
    auto ifd0 = w.ifd({w.shortTag(34665, {8})});
    w.setFirstIFD(ifd0.offset);
    EXPECT_EQ(parseError(w.data), "puntatore EXIF");

    TiffWriter ifdType;  // type 13 is a pointer too
    auto exif = ifdType.ifd({ifdType.shortTag(0xA001, {1})});
    auto first = ifdType.ifd({ifdType.longTag(34665, {exif.offset}, 13)});
    ifdType.setFirstIFD(first.offset);
    EXPECT_EQ(TIFFStructure(Bytes(ifdType.data), 0).ifds.size(), 2u);
}

TEST(TIFFStructure, walksNextIFDsBeforeSubIFDsAndExifAndVisitsEachOnce) {
    TiffWriter w;
    auto sub1 = w.ifd({w.shortTag(254, {1})});
    auto sub2 = w.ifd({w.shortTag(254, {1})});
    auto exif = w.ifd({w.shortTag(0xA001, {1})});
    auto ifd1 = w.ifd({w.shortTag(254, {1})});
    // 999999 is an unreadable SubIFD offset: it is left out and its two neighbours are kept. The
    // directories lie in the file as sub1, sub2, exif, ifd1, ifd0, so the expected order can only
    // come from the walk.
    auto ifd0 =
        w.ifd({w.longTag(330, {sub1.offset, sub2.offset, 999999}), w.longTag(34665, {exif.offset})}, ifd1.offset);
    w.setFirstIFD(ifd0.offset);
    // ifd1 was written before ifd0's offset was known, so its next link is patched afterwards.
    w.set32(ifd1.nextAt, ifd0.offset);  // the chain loops back to IFD0
    TIFFStructure s(Bytes(w.data), 0);
    std::vector<std::int64_t> order;
    for (const auto& ifd : s.ifds) order.push_back(ifd.offset);
    EXPECT_EQ(order, (std::vector<std::int64_t>{ifd0.offset, ifd1.offset, sub1.offset, sub2.offset, exif.offset}));
}

TEST(TIFFStructure, locatesValuesInsideTheEntryOrAtTheirOffset) {
    TiffWriter w;
    auto ifd0 = w.ifd({TiffWriter::asciiTag(305, "abc"),   // 4 bytes with the NUL: inside
                       TiffWriter::asciiTag(306, "abcd"),  // 5 bytes: outside
                       w.longTag(273, {7, 8})});
    w.setFirstIFD(ifd0.offset);
    TIFFStructure s(Bytes(w.data), 0);
    const auto& e = s.ifds[0].entries;
    ASSERT_EQ(e.size(), 3u);
    // An entry holds tag (2 bytes), type (2) and count (4), so its 4-byte value field starts at
    // +8. A value of up to 4 bytes sits there; a longer one leaves its offset there instead.
    EXPECT_EQ(e[0].valueOffset, e[0].entryOffset + 8);
    EXPECT_EQ(e[1].valueOffset, *s.bytes.uint32(e[1].entryOffset + 8, false));
    EXPECT_EQ(s.integer(e[2]), 7u);  // LONG with count 2: its first value
    EXPECT_EQ(s.integers(e[2]), (std::vector<std::uint32_t>{7, 8}));
    EXPECT_EQ(s.integer(e[0]), std::nullopt);  // ASCII
}

TEST(TIFFStructure, listsAnEntryWhoseValueEndsOneBytePastTheData) {
    TiffWriter w;
    // The single byte of tag 701 would fit inside the entry, but type 99 has no known element
    // size, so no position can be given.
    auto ifd0 = w.ifd({TiffWriter::bytesTag(700, "0123456789"), TiffWriter::bytesTag(701, "x", 99)});
    w.setFirstIFD(ifd0.offset);
    w.data.pop_back();  // the value of tag 700 is the last thing in the file
    TIFFStructure s(Bytes(w.data), 0);
    ASSERT_EQ(s.ifds[0].entries.size(), 2u);
    EXPECT_EQ(s.ifds[0].entries[0].tag, 700);
    EXPECT_EQ(s.ifds[0].entries[0].valueOffset, std::nullopt);
    EXPECT_EQ(s.ifds[0].entries[1].valueOffset, std::nullopt);  // unknown type 99
}

TEST(TIFFStructure, reportsAbsolutePositionsForABlockInsideALargerBuffer) {
    TiffWriter w(true);
    auto exif = w.ifd({w.shortTag(0xA001, {1})});
    auto ifd0 = w.ifd({TiffWriter::asciiTag(315, "Mara Testa"), w.longTag(34665, {exif.offset})});
    w.setFirstIFD(ifd0.offset);
    // Offsets stored in the block count from its own start. The 12 bytes of padding make every
    // reported position differ from the stored one by exactly the base.
    ByteVector data(12, 0xAA);
    data.insert(data.end(), w.data.begin(), w.data.end());
    TIFFStructure s(Bytes(data), 12);
    EXPECT_TRUE(s.big);
    ASSERT_EQ(s.ifds.size(), 2u);
    EXPECT_EQ(s.ifds[0].offset, 12 + ifd0.offset);
    EXPECT_EQ(s.ifds[1].offset, 12 + exif.offset);
    const auto& artist = s.ifds[0].entries[0];
    EXPECT_EQ(artist.entryOffset, 12 + ifd0.entryAt[0]);
    ASSERT_TRUE(artist.valueOffset);
    // The lookup uses the absolute position directly, because s.bytes spans the whole buffer,
    // padding included.
    EXPECT_EQ(test::textOf(*s.bytes.bytes(*artist.valueOffset, 10)), "Mara Testa");
    EXPECT_EQ(s.pointerValues(s.ifds[0].entries[1]), (std::vector<std::int64_t>{12 + exif.offset}));
}

TEST(TIFFStructure, pairsStripOffsetsWithTheirLengths) {
    TiffWriter w;
    // Offset 100 pairs with length 10 and gives {100, 110}, end exclusive. Offset 200 has length 0
    // and offset 300 has no length, so neither yields a range.
    auto ifd0 = w.ifd({w.longTag(273, {100, 200, 300}), w.longTag(279, {10, 0})});
    w.setFirstIFD(ifd0.offset);
    w.data.resize(400);
    TIFFStructure s(Bytes(w.data), 0);
    EXPECT_EQ(s.imageDataRanges(), (std::vector<ByteRange>{{100, 110}}));

    TiffWriter all;
    // The 324/325 pair is written after 513/514 yet is expected before it: ranges follow a fixed
    // order of tag pairs, not entry order. Lengths may be SHORT as well as LONG.
    auto strips = all.ifd({all.longTag(273, {100, 200}), all.shortTag(279, {10, 20}), all.longTag(513, {300}),
                           all.longTag(514, {50}), all.longTag(324, {150}), all.longTag(325, {5})});
    all.setFirstIFD(strips.offset);
    // 300 + 50 = 350, so the last range ends exactly at the end of the data, which is still
    // accepted.
    all.data.resize(350);
    TIFFStructure t(Bytes(all.data), 0);
    EXPECT_EQ(t.imageDataRanges(), (std::vector<ByteRange>{{100, 110}, {200, 220}, {150, 155}, {300, 350}}));
    all.data.pop_back();  // the thumbnail now ends one byte past the file
    // Construction still succeeds; the range is checked only when imageDataRanges is called.
    TIFFStructure cut(Bytes(all.data), 0);
    try {
        cut.imageDataRanges();
        FAIL();
    } catch (const PhotoFileError& e) {
        EXPECT_EQ(e, PhotoFileError::malformed("dati dell'immagine oltre la fine del file (copia a metà?)"));
    }
}

TEST(TIFFStructure, boundsWhatItReadsFromHugeCounts) {
    TiffWriter w;
    // A SubIFD entry claiming a million pointers, an integer list of 100,000 values.
    std::vector<TiffWriter::Tag> tags = {{330, 4, 1'000'000, ByteVector(4 * 200, 0)},
                                         {273, 4, 100'000, ByteVector(4, 0)}};
    auto ifd0 = w.ifd(tags);
    w.setFirstIFD(ifd0.offset);
    // The million LONGs need 4,000,000 bytes. With that room present, the limits below come from
    // the counts and not from values running past the end.
    w.data.resize(w.data.size() + 4'100'000);  // room for every value claimed
    TIFFStructure s(Bytes(w.data), 0);
    // The two readers limit differently: pointerValues keeps the first 64, while integers gives
    // back nothing at all instead of a shortened list.
    EXPECT_EQ(s.pointerValues(s.ifds[0].entries[0]).size(), 64u);
    EXPECT_TRUE(s.integers(s.ifds[0].entries[1]).empty());
}

TEST(TIFFStructure, capsTheNumberOfDirectoriesItWalks) {
    // Every IFD points at two fresh ones: without a cap the walk would follow thousands.
    TiffWriter w;
    std::vector<std::uint32_t> offsets;
    const int count = 3000;
    // Entry count, one entry, next link: 18 bytes. Directories therefore start at 8, 26, 44 and so
    // on, which lets each one name its successor before that is written.
    const std::uint32_t size = 2 + 12 + 4;
    const std::uint32_t first = 8;
    for (int i = 0; i < count; ++i) {
        std::uint32_t self = first + size * i;
        std::uint32_t next = i + 1 < count ? self + size : 0;
        w.put16(1);
        w.put16(330);
        w.put16(4);
        w.put32(1);
        // The successor is reached through the SubIFD entry, while the next link stays 0, so the
        // cap is tested on nested pointers.
        w.put32(next);
        w.put32(0);
    }
    w.setFirstIFD(first);
    TIFFStructure s(Bytes(w.data), 0);
    EXPECT_EQ(s.ifds.size(), TIFFStructure::kMaxIFDs);
}

TEST(TIFFStructure, encodesNumbersInItsByteOrder) {
    TiffWriter le, be(true);
    le.setFirstIFD(le.ifd({le.shortTag(256, {1})}).offset);
    be.setFirstIFD(be.ifd({be.shortTag(256, {1})}).offset);
    TIFFStructure l(Bytes(le.data), 0), b(Bytes(be.data), 0);
    EXPECT_EQ(l.encode16(0x1234), (std::array<std::uint8_t, 2>{0x34, 0x12}));
    EXPECT_EQ(b.encode16(0x1234), (std::array<std::uint8_t, 2>{0x12, 0x34}));
    EXPECT_EQ(l.encode32(0x01020304), (std::array<std::uint8_t, 4>{4, 3, 2, 1}));
    EXPECT_EQ(b.encode32(0x01020304), (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
    // A big-endian SHORT fills the first two bytes of the value field, 00 01 00 00. Reading all
    // four as one number would give 65536 instead of 1.
    EXPECT_EQ(b.integer(b.ifds[0].entries[0]), 1u);
}

TEST(TIFFStructure, readsAnIFDOnlyWhenItIsWhollyInsideTheData) {
    TiffWriter w;
    auto ifd0 = w.ifd({w.shortTag(256, {1})});
    w.setFirstIFD(ifd0.offset);
    TIFFStructure s(Bytes(w.data), 0);
    EXPECT_TRUE(s.readIFD(ifd0.offset));
    EXPECT_FALSE(s.readIFD(-1));
    // One byte further on, the count is read from the high byte of 1 and the low byte of tag 256,
    // both 0, and a directory without entries is refused.
    EXPECT_FALSE(s.readIFD(ifd0.offset + 1));
    // Only one byte is left here, too few for the 2-byte entry count.
    EXPECT_FALSE(s.readIFD(static_cast<std::int64_t>(w.data.size()) - 1));
}

}  // namespace
}  // namespace varnelt
