/*
 * Checks how a JPEG is split into segments and how an XMP packet is put in, overwritten, grown or
 * removed. The walking tests use hand-written bytes, so each expected offset can be counted from
 * the array. The placement tests build a file with `jpeg`, call `placeXMP` or `removingXMP`, then
 * parse the result again and compare positions with those parsed before. Packets come from
 * `packetOfLength`, which makes lengths exact, so the limits of 100 against 101 or 65,504 against
 * 65,505 bytes are hit to the byte. Bytes outside the packet are compared with the input wherever
 * a test claims they are kept.
 */
#include "photo_file/jpeg_segments.hpp"

#include <gtest/gtest.h>

#include "builders.hpp"
#include "photo_file/embedded_xmp.hpp"
#include "photo_file/photo_file_error.hpp"

namespace varnelt {
namespace {

using test::bytesOf;
using test::ByteVector;
using test::jpeg;
using test::withSignature;
using namespace std::string_view_literals;

// The parsed segments as three parallel lists: index i in each belongs to the same segment. This
// lets a test compare one property of all segments in a single expectation.
struct Walked {
    std::vector<std::uint8_t> markers;
    std::vector<std::int64_t> offsets;
    std::vector<std::int64_t> ends;
};

Walked walk(const ByteVector& data) {
    Walked w;
    for (const auto& s : JPEGSegments::parse(Bytes(data))) {
        w.markers.push_back(s.marker);
        w.offsets.push_back(s.offset);
        w.ends.push_back(s.end);
    }
    return w;
}

// Returns the reason of the refusal, or "parsed" when nothing was thrown, so a missing refusal
// shows up as a plain text mismatch. The kind is checked with a non-fatal expectation, so the
// reason is still returned when the kind is wrong.
std::string parseError(const ByteVector& data) {
    try {
        JPEGSegments::parse(Bytes(data));
    } catch (const PhotoFileError& e) {
        EXPECT_EQ(e.kind(), PhotoFileError::Case::malformed);
        return e.why();
    }
    return "parsed";
}

// A segment spans its two marker bytes, two length bytes and payload. The first starts after the
// two bytes of SOI and ends at 2 + 4 + 14 = 20; the second ends at 20 + 4 + 65 = 89. Each end is
// the next offset.
TEST(JPEGSegments, walksSegmentsUpToTheStartOfScan) {
    auto data = jpeg({{0xE0, test::jfifPayload()}, {0xDB, ByteVector(65, 1)}});
    auto w = walk(data);
    EXPECT_EQ(w.markers, (std::vector<std::uint8_t>{0xE0, 0xDB}));
    EXPECT_EQ(w.offsets, (std::vector<std::int64_t>{2, 20}));
    EXPECT_EQ(w.ends, (std::vector<std::int64_t>{20, 89}));
}

TEST(JPEGSegments, skipsFillBytesRestartMarkersAndTEM) {
    // The E1 length of 4 counts itself and 'a', 'b', so that segment runs from 4 to 10. RST3 and
    // TEM have no length field and take two bytes each, which puts the E2 marker at 14. The walk
    // stops at the FF D9 at 18; the two zeros after it leave four bytes there, so it is the marker
    // that ends the walk and not a lack of bytes.
    ByteVector data = {0xFF, 0xD8, 0xFF, 0xFF, 0xFF, 0xE1, 0x00, 0x04, 'a', 'b',  // fill bytes before APP1
                       0xFF, 0xD3, 0xFF, 0x01,                                    // RST3, TEM
                       0xFF, 0xE2, 0x00, 0x02, 0xFF, 0xD9, 0x00, 0x00};
    auto w = walk(data);
    EXPECT_EQ(w.markers, (std::vector<std::uint8_t>{0xE1, 0xE2}));
    EXPECT_EQ(w.offsets, (std::vector<std::int64_t>{4, 14}));  // the last FF before the marker
    EXPECT_EQ(w.ends, (std::vector<std::int64_t>{10, 18}));
}

TEST(JPEGSegments, stopsWithoutErrorWhenFewerThanFourBytesRemain) {
    EXPECT_TRUE(walk({0xFF, 0xD8}).markers.empty());
    EXPECT_TRUE(walk({0xFF, 0xD8, 0xFF, 0xE1, 0x00}).markers.empty());
    // The segment ends at 6 and two stray bytes follow. With fewer than four left they are not
    // examined, whereas four stray bytes at the same place are refused in the next test.
    EXPECT_EQ(walk({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x02, 0x12, 0x34}).markers.size(), 1u);
    EXPECT_TRUE(walk({0xFF, 0xD8, 0xFF, 0xFF, 0xFF, 0xFF}).markers.empty());  // fill bytes to the end
}

TEST(JPEGSegments, refusesBrokenStructuresWithTheirPositions) {
    // The position in a message is where the faulty segment was expected to start, not where its
    // length field lies. A length counts its own two bytes, so 0 and 1 are impossible; a length of
    // 7 from position 4 would end at 11 in a file of 8 bytes. The case with stray bytes reports 6
    // because the first segment, with length 2, is valid and ends there.
    const std::vector<std::pair<ByteVector, std::string>> cases = {
        {{}, "JPEG senza SOI"},
        {{0xFF}, "JPEG senza SOI"},
        {{0xFF, 0xD9, 0xFF, 0xE0, 0, 2}, "JPEG senza SOI"},
        {{0xFF, 0xD8, 0x00, 0xE0, 0x00, 0x02}, "segmento JPEG a 2"},
        {{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x02, 0x12, 0x34, 0x56, 0x78}, "segmento JPEG a 6"},
        {{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x01, 0x00, 0x00}, "lunghezza del segmento a 2"},
        {{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x00, 0x00, 0x00}, "lunghezza del segmento a 2"},
        {{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x07, 0x00, 0x00}, "lunghezza del segmento a 2"},
        {{0xFF, 0xD8, 0xFF, 0xE0, 0xFF, 0xFF, 0x00, 0x00}, "lunghezza del segmento a 2"},
        // fill bytes push the length field past the end: the first FF's position is reported
        {{0xFF, 0xD8, 0xFF, 0xFF, 0xFF, 0xE1, 0x00}, "lunghezza del segmento a 2"},
    };
    for (const auto& [data, why] : cases) EXPECT_EQ(parseError(data), why) << why;
}

TEST(JPEGSegments, buildsAnAPP1SegmentAroundAPacket) {
    auto segment = JPEGSegments::app1Segment(bytesOf("<x/>"));
    // Marker and length take 4 bytes, the signature 29 and the packet 4. The length field holds
    // 35, not 37, because it counts itself but not the marker.
    ASSERT_EQ(segment.size(), 4u + 29 + 4);
    EXPECT_EQ(segment[0], 0xFF);
    EXPECT_EQ(segment[1], 0xE1);
    EXPECT_EQ(segment[2] << 8 | segment[3], 2 + 29 + 4);
    // The explicit count of 29 keeps the closing NUL of the signature, which a string built from
    // the literal alone would lose.
    EXPECT_EQ(test::textOf(ByteVector(segment.begin() + 4, segment.begin() + 33)),
              std::string("http://ns.adobe.com/xap/1.0/\0", 29));
    EXPECT_EQ(JPEGSegments::extendedXMPSignature.size(), 35u);
}

// A packet of exactly n bytes with a trailer (nothing to trim).
std::string packetOfLength(std::size_t n) {
    std::string head = "<x:xmpmeta>";
    std::string tail = "</x:xmpmeta><?xpacket end=\"w\"?>";
    return head + std::string(n - head.size() - tail.size(), 'a') + tail;
}

// Returns the segment by value, since the pointer from `firstXMP` leads into the local list. A
// missing segment throws, which ends the calling test instead of letting it go on without a
// position.
JPEGSegments::Segment onlyXMP(const ByteVector& data) {
    auto segments = JPEGSegments::parse(Bytes(data));
    const auto* xmp = JPEGSegments::firstXMP(segments);
    if (!xmp) throw std::runtime_error("no XMP segment");
    return *xmp;
}

TEST(JPEGPlacement, insertsTheNewSegmentAfterJFIFAndExif) {
    auto data = jpeg({{0xE0, test::jfifPayload()},
                      {0xE1, withSignature(JPEGSegments::exifSignature, "II*\0\x08\0\0\0"sv)},
                      {0xE2, withSignature("ICC_PROFILE", std::string(40, 'p'))}});
    // Positions are taken from the old file first: the new segment must start exactly where the
    // Exif segment ended, ahead of the ICC one.
    auto before = JPEGSegments::parse(Bytes(data));
    auto placed = JPEGSegments::placeXMP(data, bytesOf(packetOfLength(100)));
    auto after = JPEGSegments::parse(Bytes(placed));
    ASSERT_EQ(after.size(), 4u);
    EXPECT_EQ(after[2].marker, 0xE1);
    EXPECT_EQ(after[2].offset, before[1].end);
    EXPECT_EQ(after[2].end - after[2].payloadStart() - 29, 2148);  // 100 + 2,048 of padding
    EXPECT_EQ(after[3].marker, 0xE2);
    // Everything before and after the new segment is the old bytes.
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + before[1].end, placed.begin()));
    EXPECT_TRUE(std::equal(data.begin() + before[1].end, data.end(), placed.begin() + after[2].end));
}

TEST(JPEGPlacement, insertsRightAfterSOIWhenTheFirstSegmentIsAnotherAPP1) {
    // Only a leading JFIF or Exif segment is stepped over. Here an APP1 with a foreign signature
    // comes first, so the packet goes to offset 2 even though a JFIF segment follows later.
    auto data = jpeg({{0xE1, withSignature("OtherApp", "....")}, {0xE0, test::jfifPayload()}});
    auto placed = JPEGSegments::placeXMP(data, bytesOf(packetOfLength(100)));
    EXPECT_EQ(onlyXMP(placed).offset, 2);
}

TEST(JPEGPlacement, padsNewPacketsUpToOneSegment) {
    auto data = jpeg({{0xE0, test::jfifPayload()}});
    const std::vector<std::pair<std::size_t, std::int64_t>> cases = {
        {100, 2148}, {63456, 65504}, {64000, 65504}, {65504, 65504}};
    for (auto [length, written] : cases) {
        auto placed = JPEGSegments::placeXMP(data, bytesOf(packetOfLength(length)));
        const auto& xmp = onlyXMP(placed);
        EXPECT_EQ(xmp.end - xmp.payloadStart() - 29, written) << length;
        // Padding is put before the 19-character trailer, so only the text ahead of the trailer
        // can be compared at the same positions.
        EXPECT_EQ(embeddedXMP(placed)->substr(0, length - 19), packetOfLength(length).substr(0, length - 19));
    }
    try {
        JPEGSegments::placeXMP(data, bytesOf(packetOfLength(65505)));
        FAIL();
    } catch (const PhotoFileError& e) { EXPECT_EQ(e, PhotoFileError::unsafe("XMP oltre i 64 KB di un segmento")); }
    // Padding before the trailer does not count against the limit.
    auto paddedPacket = packetOfLength(65502);
    // The packet is now 65,502 + 102 = 65,604 bytes, over the limit as passed, and is accepted
    // because the blank run before the trailer is trimmed before measuring.
    paddedPacket.insert(paddedPacket.rfind("<?xpacket end"), "\n" + std::string(100, ' ') + "\n");
    EXPECT_NO_THROW(JPEGSegments::placeXMP(data, bytesOf(paddedPacket)));
}

TEST(JPEGPlacement, writesAShorterPacketOverTheOldOneKeepingTheFileLength) {
    auto old = packetOfLength(300);
    auto data = jpeg({{0xE0, test::jfifPayload()}, {0xE1, withSignature(JPEGSegments::xmpSignature, old)}});
    auto placed = JPEGSegments::placeXMP(data, bytesOf(packetOfLength(120)));
    ASSERT_EQ(placed.size(), data.size());
    const auto& xmp = onlyXMP(placed);
    auto text = *embeddedXMP(placed);
    EXPECT_EQ(text.size(), 300u);
    EXPECT_EQ(text.substr(text.size() - 19), "<?xpacket end=\"w\"?>");
    // The closing tag starts 31 characters before the end of a 120-byte packet, at 89. The 180
    // bytes left over from the old 300 become spaces between it and the trailer, which keeps the
    // trailer at the end of the segment.
    EXPECT_EQ(text.find("</x:xmpmeta>" + std::string(180, ' ') + "<?xpacket"), 120u - 31);
    // Only the packet's bytes differ.
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(data.size()); ++i) {
        if (i < xmp.payloadStart() + 29 || i >= xmp.end) { ASSERT_EQ(placed[i], data[i]) << i; }
    }
}

// One byte too many is enough to leave the overwrite path: the segment is rebuilt at its old
// offset with fresh padding, 2,149 bytes of packet instead of 100, and all that follows moves by
// 2,049 bytes unchanged.
TEST(JPEGPlacement, growsTheOldSegmentInPlaceWhenThePacketDoesNotFit) {
    auto data = jpeg({{0xE0, test::jfifPayload()},
                      {0xE1, withSignature(JPEGSegments::xmpSignature, packetOfLength(100))},
                      {0xDB, ByteVector(65, 1)}});
    auto before = JPEGSegments::parse(Bytes(data));
    auto placed = JPEGSegments::placeXMP(data, bytesOf(packetOfLength(101)));
    auto after = JPEGSegments::parse(Bytes(placed));
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[1].offset, before[1].offset);
    EXPECT_EQ(after[1].end - after[1].payloadStart() - 29, 101 + 2048);
    EXPECT_TRUE(std::equal(data.begin() + before[1].end, data.end(), placed.begin() + after[1].end));
}

TEST(JPEGPlacement, refusesToMoveBytesBehindAnMPFIndex) {
    auto mpf = withSignature(JPEGSegments::mpfSignature, "MM\0*\0\0\0\x08"sv);
    auto xmp = withSignature(JPEGSegments::xmpSignature, packetOfLength(200));
    // An MPF index locates the secondary images relative to itself. With the index ahead of the
    // XMP, growing the packet would move the images but not the index, so 500 bytes over 200 are
    // refused; 150 bytes fit in place and move nothing.
    auto mpfFirst = jpeg({{0xE0, test::jfifPayload()}, {0xE2, mpf}, {0xE1, xmp}});
    const auto refusal = PhotoFileError::unsafe("XMP dopo l'MPF: le immagini secondarie si sposterebbero");
    try {
        JPEGSegments::placeXMP(mpfFirst, bytesOf(packetOfLength(500)));
        FAIL();
    } catch (const PhotoFileError& e) { EXPECT_EQ(e, refusal); }
    EXPECT_EQ(JPEGSegments::placeXMP(mpfFirst, bytesOf(packetOfLength(150))).size(), mpfFirst.size());

    // With the XMP ahead of the index, growth moves index and images together, so their distances
    // hold and both sizes are accepted.
    auto mpfAfter = jpeg({{0xE0, test::jfifPayload()}, {0xE1, xmp}, {0xE2, mpf}});
    EXPECT_NO_THROW(JPEGSegments::placeXMP(mpfAfter, bytesOf(packetOfLength(500))));
    EXPECT_NO_THROW(JPEGSegments::placeXMP(mpfAfter, bytesOf(packetOfLength(150))));

    // Without XMP the new segment goes after APP0: an MPF index there is not moved past.
    auto noXMP = jpeg({{0xE0, test::jfifPayload()}, {0xE2, mpf}});
    EXPECT_NO_THROW(JPEGSegments::placeXMP(noXMP, bytesOf(packetOfLength(100))));
    auto mpfBeforeExif = jpeg({{0xE2, mpf}, {0xE1, withSignature(JPEGSegments::exifSignature, "II*\0"sv)}});
    auto segments = JPEGSegments::parse(Bytes(mpfBeforeExif));
    // `checkMPF` takes the position from which bytes would move. The end of the Exif segment lies
    // behind the index and is refused; the index's own offset is accepted because the index would
    // move too.
    EXPECT_THROW(JPEGSegments::checkMPF(segments[1].end, segments), PhotoFileError);
    EXPECT_NO_THROW(JPEGSegments::checkMPF(segments[0].offset, segments));
}

TEST(JPEGPlacement, refusesExtendedXMP) {
    // The new packet has the length of the old one and would fit in place, so the refusal can only
    // come from the extended segment.
    auto data = jpeg({{0xE1, withSignature(JPEGSegments::xmpSignature, packetOfLength(100))},
                      {0xE1, withSignature(JPEGSegments::extendedXMPSignature, std::string(40, '0'))}});
    try {
        JPEGSegments::placeXMP(data, bytesOf(packetOfLength(100)));
        FAIL();
    } catch (const PhotoFileError& e) { EXPECT_EQ(e, PhotoFileError::unsafe("XMP esteso (più segmenti)")); }
}

TEST(JPEGPlacement, removesOnlyTheFirstStandardXMPSegment) {
    auto data = jpeg({{0xE0, test::jfifPayload()},
                      {0xE1, withSignature(JPEGSegments::xmpSignature, packetOfLength(100))},
                      {0xE1, withSignature(JPEGSegments::xmpSignature, packetOfLength(80))}});
    auto removed = JPEGSegments::removingXMP(data);
    // The whole segment goes, 133 bytes with marker, length and signature. The second packet then
    // becomes the first and is the one `embeddedXMP` reads. A file without XMP comes back byte for
    // byte.
    EXPECT_EQ(removed.size(), data.size() - (4 + 29 + 100));
    EXPECT_EQ(embeddedXMP(removed), packetOfLength(80));
    auto none = jpeg({{0xE0, test::jfifPayload()}});
    EXPECT_EQ(JPEGSegments::removingXMP(none), none);
}

}  // namespace
}  // namespace varnelt
