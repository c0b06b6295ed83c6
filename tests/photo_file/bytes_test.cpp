/*
 * Exercises an in-memory byte buffer on small literal inputs: bounded reads, number order, pattern
 * search, storage, and a lossy UTF-8 decoder beside it. A read that leaves the data comes back as
 * std::nullopt rather than a throw, so a caller has to test the optional first.
 */
#include "photo_file/bytes.hpp"

#include <gtest/gtest.h>

#include "builders.hpp"

namespace varnelt {
namespace {

using test::bytesOf;

TEST(Bytes, givesNothingForEveryReadOfAnEmptyBuffer) {
    Bytes b(std::vector<std::uint8_t>{});
    EXPECT_EQ(b.byte(0), std::nullopt);
    EXPECT_EQ(b.uint16(0, true), std::nullopt);
    EXPECT_EQ(b.uint32(0, false), std::nullopt);
    EXPECT_EQ(b.byteOrder(0), std::nullopt);
    // A zero-length read at the very end succeeds with an empty vector, here at 0 and below at 5
    // of 5 bytes; nullopt is kept for ranges that leave the data.
    EXPECT_EQ(b.bytes(0, 0), std::vector<std::uint8_t>{});
    EXPECT_EQ(b.bytes(0, 1), std::nullopt);
    EXPECT_TRUE(b.offsets("a", 0).empty());
}

TEST(Bytes, readsNumbersInBothOrdersAndRefusesReadsThatLeaveTheData) {
    Bytes b(std::vector<std::uint8_t>{0x01, 0x02, 0x03, 0x04, 0x05});
    EXPECT_EQ(b.uint16(0, true), 0x0102);
    EXPECT_EQ(b.uint16(0, false), 0x0201);
    EXPECT_EQ(b.uint16(3, true), 0x0405);
    EXPECT_EQ(b.uint16(4, true), std::nullopt);  // the last offset
    EXPECT_EQ(b.uint32(1, true), 0x02030405u);   // length - 4: the last four bytes
    EXPECT_EQ(b.uint32(1, false), 0x05040302u);
    EXPECT_EQ(b.uint32(2, true), std::nullopt);
    EXPECT_EQ(b.byte(-1), std::nullopt);
    EXPECT_EQ(b.byte(4), 0x05);
    EXPECT_EQ(b.byte(5), std::nullopt);
    EXPECT_EQ(b.uint32(-1, true), std::nullopt);
    EXPECT_EQ(b.bytes(5, 0), std::vector<std::uint8_t>{});
    EXPECT_EQ(b.bytes(3, 2), (std::vector<std::uint8_t>{0x04, 0x05}));
    EXPECT_EQ(b.bytes(3, 3), std::nullopt);
    EXPECT_EQ(b.bytes(-1, 1), std::nullopt);
    EXPECT_EQ(b.bytes(1, -1), std::nullopt);
}

// Adding offset and count would overflow here: 2 + (max - 1) is one past the largest int64. The
// bounds check therefore has to hold without forming that sum.
TEST(Bytes, neverOverflowsOnHugeOffsetsOrCounts) {
    Bytes b(bytesOf("abcd"));
    constexpr auto big = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(b.bytes(1, big), std::nullopt);
    EXPECT_EQ(b.bytes(big, 1), std::nullopt);
    EXPECT_EQ(b.uint32(big - 1, true), std::nullopt);
    EXPECT_FALSE(b.contains(2, big - 1));
}

// The result matches the flag uint16 and uint32 take: true for "MM", false for "II". Since false
// is a real answer, test for a value, not for truth.
TEST(Bytes, readsTheTIFFByteOrderMark) {
    Bytes b(bytesOf("IIMMIMM"));
    EXPECT_EQ(b.byteOrder(0), false);
    EXPECT_EQ(b.byteOrder(2), true);
    EXPECT_EQ(b.byteOrder(1), std::nullopt);  // "IM"
    EXPECT_EQ(b.byteOrder(6), std::nullopt);  // only one byte left
}

TEST(Bytes, findsOverlappingOccurrencesOfAPattern) {
    Bytes b(bytesOf("aaa"));
    EXPECT_EQ(b.offsets("aa", 0), (std::vector<std::int64_t>{0, 1}));
    EXPECT_TRUE(b.offsets("aa", 3).empty());
    EXPECT_TRUE(b.offsets("", 0).empty());
    // The third "<x" is cut off by the end of the data, so it is no match.
    Bytes text(bytesOf("<x>..<x>..<x"));
    EXPECT_EQ(text.offsets("<x>", 0), (std::vector<std::int64_t>{0, 5}));
    // Hits stay counted from the start of the buffer, not from the search start: 5, not 4.
    EXPECT_EQ(text.offsets("<x>", 1), (std::vector<std::int64_t>{5}));
}

TEST(Bytes, rebasesASliceSoThatItsFirstByteIsAtZero) {
    std::vector<std::uint8_t> whole(200);
    for (std::size_t i = 0; i < whole.size(); ++i) whole[i] = std::uint8_t(i);
    Bytes slice(std::span<const std::uint8_t>(whole).subspan(100));
    EXPECT_EQ(slice.byte(0), 100);
    EXPECT_EQ(slice.count(), 100);
    whole[100] = 0;  // a copy, not a view
    EXPECT_EQ(slice.byte(0), 100);
}

TEST(Bytes, sharesItsBufferBetweenCopies) {
    Bytes a(bytesOf("shared"));
    Bytes b = a;
    EXPECT_EQ(a.data().data(), b.data().data());
    EXPECT_EQ(a, b);
}

TEST(Bytes, decodesInvalidUTF8WithReplacementCharacters) {
    EXPECT_EQ(decodeUTF8Lossy(bytesOf("caff\xC3\xA8")), "caff\xC3\xA8");
    // The literal is split because a hex escape takes every hex digit after it, and "b" is one.
    // The single bad byte becomes one U+FFFD, EF BF BD.
    EXPECT_EQ(decodeUTF8Lossy(bytesOf("a\xFF"
                                      "b")),
              "a\xEF\xBF\xBD"
              "b");
}

}  // namespace
}  // namespace varnelt
