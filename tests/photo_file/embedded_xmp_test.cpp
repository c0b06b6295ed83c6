/*
 * Exercises reading an XMP packet out of a JPEG or TIFF and placing a new one in a TIFF, down to
 * single bytes. The padding tests come first because placement relies on that layout: a packet is
 * trimmed, then filled with whitespace to a target size. In a TIFF the new packet either
 * overwrites the old value, is appended with its entry repointed, or is appended together with a
 * new IFD0. Each path is checked by comparing the old bytes with the output, where only the
 * expected fields may differ. Unsuitable input must raise a specific PhotoFileError.
 */
#include "photo_file/embedded_xmp.hpp"

#include <cstring>

#include <gtest/gtest.h>
#include <sys/mman.h>

#include "builders.hpp"
#include "photo_file/jpeg_segments.hpp"
#include "photo_file/photo_file_error.hpp"
#include "photo_file/tiff_structure.hpp"
#include "platform/unicode.hpp"

namespace varnelt {
namespace {

using test::bytesOf;
using test::ByteVector;
using test::textOf;
using test::TiffWriter;

using test::thrown;

// Of the whitespace run before the last trailer, the first and last bytes stay. In the first case
// the run is a line break, six spaces and a line break, and the two line breaks remain. Without a
// trailer the whole run at the end goes, and whitespace after a trailer is left alone.
TEST(PacketPadding, keepsTwoWhitespaceBytesBeforeTheTrailer) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<x/>\n      \n<?xpacket end=\"w\"?>", "<x/>\n\n<?xpacket end=\"w\"?>"},
        {"<x/>\n<?xpacket end=\"w\"?>", "<x/>\n<?xpacket end=\"w\"?>"},      // one byte stays
        {"<x/>\r\n<?xpacket end=\"w\"?>", "<x/>\r\n<?xpacket end=\"w\"?>"},  // two bytes stay
        {"<x/>\t \t\n<?xpacket end=\"w\"?>\n", "<x/>\t\n<?xpacket end=\"w\"?>\n"},
        {"<x/><?xpacket end=\"w\"?>", "<x/><?xpacket end=\"w\"?>"},
        {"<x/>  \n\t", "<x/>"},  // no trailer
        {"  \n ", ""},
        {"", ""},
        // Only the last trailer counts.
        {"a\n\n\n<?xpacket end \n\n\n<?xpacket end=\"r\"?>", "a\n\n\n<?xpacket end \n<?xpacket end=\"r\"?>"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(textOf(trimmingPadding(bytesOf(in))), out) << in;
}

TEST(PacketPadding, padsBetweenTheTwoLineBreaksOrBeforeTheTrailerOrAtTheEnd) {
    // Trimmed, this is 4 bytes of text, 2 line breaks and a 19-byte trailer, 25 in all, so a
    // target of 30 puts 5 spaces between the line breaks.
    EXPECT_EQ(textOf(padded(bytesOf("<x/>\n      \n<?xpacket end=\"w\"?>"), 30)),
              "<x/>\n" + std::string(5, ' ') + "\n<?xpacket end=\"w\"?>");
    EXPECT_EQ(textOf(padded(bytesOf("<x/><?xpacket end=\"w\"?>"), 25)), "<x/>  <?xpacket end=\"w\"?>");
    EXPECT_EQ(textOf(padded(bytesOf("<x/>\n<?xpacket end=\"w\"?>"), 25)), "<x/>\n <?xpacket end=\"w\"?>");
    // With no trailer the packet trims to 4 bytes, so the 4 spaces go at the end and the old line
    // breaks are not restored.
    EXPECT_EQ(textOf(padded(bytesOf("<x/>\n \n"), 8)), "<x/>    ");
    // A target at or below the trimmed length gives the trimmed packet.
    EXPECT_EQ(textOf(padded(bytesOf("<x/>\n\n\n<?xpacket end=\"w\"?>"), 3)), "<x/>\n\n<?xpacket end=\"w\"?>");
    // A trailer at the very start has no two bytes before it.
    EXPECT_EQ(textOf(padded(bytesOf("<?xpacket end=\"w\"?>"), 21)), "  <?xpacket end=\"w\"?>");
    // The size is exactly the target, unless the trimmed packet is already longer. The target is a
    // minimum and never cuts content.
    for (std::int64_t target : {0, 10, 200, 5000})
        EXPECT_EQ(padded(bytesOf(test::packet("<dc:x/>", 40)), target).size(),
                  std::max<std::size_t>(target, trimmingPadding(bytesOf(test::packet("<dc:x/>", 40))).size()));
}

TEST(PacketPadding, keepsTheLineLengthOfPaddingLaidOutInLines) {
    const std::string x = "<x/>\n", trailer = "<?xpacket end=\"w\"?>";
    // Each line is width spaces plus a line break, so lines(3, 4) is 15 bytes.
    const auto lines = [](std::size_t count, std::size_t width) {
        std::string out;
        for (std::size_t i = 0; i < count; ++i) out += std::string(width, ' ') + "\n";
        return out;
    };
    // Padding of this many bytes after the line break that ends the text.
    const auto at = [&](std::size_t padding) { return static_cast<std::int64_t>(x.size() + padding + trailer.size()); };
    // Also 15 bytes of padding, 14 spaces and a line break, so it has the same total size as
    // lines(3, 4) and differs in layout alone.
    const std::string oneRun = x + std::string(14, ' ') + "\n" + trailer;
    struct Case {
        std::string padding;
        std::int64_t target;
        std::string out;
    };
    // Line layout is recognised from at least one full line followed by another of equal length or
    // by a remainder no longer than it. At 7 bytes, width 4 gives one full line of 5 bytes and 2
    // spaces. A single line is not enough evidence, and a longer remainder rules the layout out.
    // That last kind ends in a space, so the result is 15 spaces with no closing line break.
    const std::vector<Case> cases = {
        // exiftool's layout comes back at its own length, whole lines first at any other
        {lines(3, 4), at(15), x + lines(3, 4) + trailer},
        {lines(2, 4) + "  ", at(15), x + lines(3, 4) + trailer},
        {lines(2, 4) + "  ", at(20), x + lines(4, 4) + trailer},
        {lines(3, 4), at(7), x + "    \n  " + trailer},
        {lines(3, 4), at(3), x + "   " + trailer},
        {lines(1, 4) + "    ", at(15), x + lines(3, 4) + trailer},
        // one run of spaces, lines of different lengths, a longer last line, a tab: one run as before
        {lines(1, 4), at(15), oneRun},
        {lines(1, 4) + lines(1, 3), at(15), oneRun},
        {lines(1, 4) + "      ", at(15), x + std::string(15, ' ') + trailer},
        {"\t  \n  \n", at(15), oneRun},
    };
    for (const auto& c : cases)
        EXPECT_EQ(textOf(padded(bytesOf(x + c.padding + trailer), c.target)), c.out) << c.padding << c.target;
}

TEST(EmbeddedXMP, readsThePacketOfAJPEGAndRepairsInvalidUTF8) {
    // 0xE9 starts a multi-byte sequence in UTF-8, but "<" follows it, so that one byte becomes
    // U+FFFD (EF BF BD) and the text around it survives.
    auto data = test::jpeg(
        {{0xE0, test::jfifPayload()}, {0xE1, test::withSignature(JPEGSegments::xmpSignature, "<x>caf\xE9</x>")}});
    EXPECT_EQ(embeddedXMP(data), "<x>caf\xEF\xBF\xBD</x>");
    EXPECT_EQ(embeddedXMP(test::jpeg({{0xE0, test::jfifPayload()}})), std::nullopt);
}

TEST(EmbeddedXMP, readsIFD0Tag700OfATIFF) {
    TiffWriter w;
    auto ifd0 = w.ifd({w.shortTag(256, {1}), TiffWriter::bytesTag(700, "<x:xmpmeta/>")});
    w.setFirstIFD(ifd0.offset);
    EXPECT_EQ(embeddedXMP(w.data), "<x:xmpmeta/>");
    TiffWriter none;
    none.setFirstIFD(none.ifd({none.shortTag(256, {1})}).offset);
    EXPECT_EQ(embeddedXMP(none.data), std::nullopt);
}

TEST(EmbeddedXMP, refusesFormatsWithoutAnEmbeddedPacket) {
    ByteVector png = test::concat({test::pngSignature(), test::pngChunk("IEND", {})});
    EXPECT_EQ(thrown([&] { embeddedXMP(png); }), PhotoFileError::unsupportedFormat());
    EXPECT_EQ(thrown([&] { embeddedXMP(bytesOf("plain text")); }), PhotoFileError::unsupportedFormat());
    EXPECT_EQ(thrown([&] { placeXMP(png, "<x/>"); }), PhotoFileError::unsupportedFormat());
    // A minimal 16-byte ftyp box with the heic brand. The format is recognised, so the error is
    // unsafe, unlike the unsupportedFormat given for PNG.
    ByteVector heif = {0, 0, 0, 16, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c', 0, 0, 0, 0};
    EXPECT_EQ(thrown([&] { placeXMP(heif, "<x/>"); }), PhotoFileError::unsafe("XMP nei HEIF non ancora sicuro"));
    // A segment length counts its own two bytes, so 1 is impossible. The error names offset 2,
    // where the FF E0 marker begins.
    EXPECT_EQ(thrown([&] {
                  placeXMP(ByteVector{0xFF, 0xD8, 0xFF, 0xE0, 0, 1, 0, 0}, "<x/>");
              }),
              PhotoFileError::malformed("lunghezza del segmento a 2"));
}

TEST(TIFFPlacement, refusesNonStandardTIFFsAndOddXMPTags) {
    // Standard TIFF has 42 in this header field. The rest of the file is well formed, so the magic
    // number alone causes the refusal.
    for (std::uint16_t magic : {0x55, 0x4F52}) {
        TiffWriter w(false, magic);
        w.setFirstIFD(w.ifd({w.shortTag(256, {1})}).offset);
        EXPECT_EQ(thrown([&] { placeXMP(w.data, "<x/>"); }), PhotoFileError::unsafe("TIFF non standard"));
    }
    TiffWriter ascii;
    ascii.setFirstIFD(ascii.ifd({TiffWriter::asciiTag(700, "<x:xmpmeta/>")}).offset);
    EXPECT_EQ(thrown([&] { placeXMP(ascii.data, "<x/>"); }), PhotoFileError::malformed("tag XMP"));
    TiffWriter outside;
    auto placed = outside.ifd({TiffWriter::bytesTag(700, "<x:xmpmeta/>", 7)});
    outside.setFirstIFD(placed.offset);
    // An IFD entry is 12 bytes: tag, type, count, then the value or its offset in the last four.
    // Adding 8 therefore reaches the offset.
    outside.set32(placed.entryAt[0] + 8, 100000);  // the value lies past the end
    EXPECT_EQ(thrown([&] { placeXMP(outside.data, "<x/>"); }), PhotoFileError::malformed("tag XMP"));
}

TEST(TIFFPlacement, writesAFittingPacketOverTheOldValue) {
    // The old packet carries 300 bytes of padding, leaving room for the new one. The new packet is
    // padded up to the old size, so the entry's count and offset can stay as they were.
    TiffWriter w(true);
    auto old = test::packet("<dc:old/>", 300);
    auto ifd0 = w.ifd({w.shortTag(256, {1}), TiffWriter::bytesTag(700, old, 7)});
    w.setFirstIFD(ifd0.offset);
    auto result = placeXMP(w.data, test::packet("<dc:new/>"));
    EXPECT_FALSE(result.ifd0HadNoXMP);
    ASSERT_EQ(result.bytes.size(), w.data.size());
    auto text = *embeddedXMP(result.bytes);
    EXPECT_EQ(text.size(), old.size());
    EXPECT_NE(text.find("<dc:new/>"), std::string::npos);
    TIFFStructure before(Bytes(w.data), 0);
    auto value = *before.ifds[0].entry(700)->valueOffset;
    for (std::size_t i = 0; i < w.data.size(); ++i) {
        // Outside the old value's range, every byte must be identical.
        if (static_cast<std::int64_t>(i) < value || i >= value + old.size()) {
            ASSERT_EQ(result.bytes[i], w.data[i]) << i;
        }
    }
}

TEST(TIFFPlacement, appendsAGrownPacketAndRepointsTheEntry) {
    TiffWriter w;
    auto ifd0 = w.ifd({w.shortTag(256, {1}), TiffWriter::bytesTag(700, test::packet("<dc:old/>"))});
    w.setFirstIFD(ifd0.offset);
    // With an odd length, the appended value needs one zero byte before it to start on an even
    // offset. The expected size + 1 below comes from this.
    w.data.push_back(0xEE);  // odd length
    auto bigger = test::packet("<dc:new>" + std::string(500, 'n') + "</dc:new>");
    auto result = placeXMP(w.data, bigger);
    EXPECT_FALSE(result.ifd0HadNoXMP);
    const auto& out = result.bytes;
    TIFFStructure s(Bytes(out), 0);
    const auto* entry = s.ifds[0].entry(700);
    EXPECT_EQ(entry->type, 1);
    EXPECT_EQ(*entry->valueOffset, static_cast<std::int64_t>(w.data.size()) + 1);
    // A packet that no longer fits gets 2048 extra bytes of padding.
    EXPECT_EQ(entry->count, bigger.size() + 2048);
    EXPECT_EQ(out.size(), w.data.size() + 1 + bigger.size() + 2048);
    EXPECT_EQ(out[w.data.size()], 0);
    // Only the entry's count and offset changed among the old bytes.
    for (std::size_t i = 0; i < w.data.size(); ++i) {
        // Bytes 4 to 11 of the entry are its count and offset. Tag and type, bytes 0 to 3, must
        // not change.
        bool inEntry = i >= static_cast<std::size_t>(entry->entryOffset + 4) &&
                       i < static_cast<std::size_t>(entry->entryOffset + 12);
        if (!inEntry) { ASSERT_EQ(out[i], w.data[i]) << i; }
    }
    // The padding goes in before the trailer, so the texts are compared without the last 19 bytes,
    // the length of the trailer.
    EXPECT_EQ(embeddedXMP(out)->substr(0, bigger.size() - 19), bigger.substr(0, bigger.size() - 19));
}

TEST(TIFFPlacement, writesANewIFD0WhenThereWasNoPacket) {
    // Run in both byte orders, since the new directory and the header pointer have to be written
    // in the file's own order.
    for (bool big : {false, true}) {
        TiffWriter w(big);
        auto exif = w.ifd({w.shortTag(0xA001, {1})});
        auto ifd1 = w.ifd({w.shortTag(254, {1})});
        auto ifd0 = w.ifd({w.shortTag(256, {64}), TiffWriter::asciiTag(315, "Mara Testa"),
                           w.longTag(34665, {exif.offset}), w.longTag(50706, {0x01040000}, 1)},
                          ifd1.offset);
        w.setFirstIFD(ifd0.offset);
        if (w.data.size() % 2 == 0) w.data.push_back(0xEE);  // odd length
        auto packet = test::packet("<dc:x>" + std::string(333, 'x') + "</dc:x>");
        auto result = placeXMP(w.data, packet);
        EXPECT_TRUE(result.ifd0HadNoXMP);
        const auto& out = result.bytes;
        // Old bytes are all in place but the header's IFD pointer.
        for (std::size_t i = 0; i < w.data.size(); ++i) {
            // Header bytes 4 to 7 hold the offset of IFD0, which now points to the new directory.
            // The old directory stays behind untouched.
            if (i < 4 || i >= 8) { ASSERT_EQ(out[i], w.data[i]) << i; }
        }
        EXPECT_EQ(out[w.data.size()], 0);
        TIFFStructure s(Bytes(out), 0);
        ASSERT_EQ(s.ifds.size(), 3u);
        EXPECT_EQ(s.ifds[0].offset % 2, 0);
        EXPECT_GT(s.ifds[0].offset, static_cast<std::int64_t>(w.data.size()));
        std::vector<std::uint16_t> tags;
        for (const auto& e : s.ifds[0].entries) tags.push_back(e.tag);
        // TIFF wants entries in ascending tag order, so 700 is inserted between 315 and 34665 and
        // not added at the end.
        EXPECT_EQ(tags, (std::vector<std::uint16_t>{256, 315, 700, 34665, 50706}));
        EXPECT_EQ(s.ifds[1].offset, ifd1.offset);  // the next-IFD pointer was kept
        EXPECT_EQ(s.ifds[2].offset, exif.offset);
        const auto* xmp = s.ifds[0].entry(700);
        EXPECT_EQ(xmp->type, 1);
        EXPECT_EQ(xmp->count, packet.size() + 2048);
        EXPECT_EQ(*xmp->valueOffset, static_cast<std::int64_t>(w.data.size()) + 1);
        EXPECT_EQ(embeddedXMP(out)->substr(0, packet.size() - 19), packet.substr(0, packet.size() - 19));
        // The copied entries still reach their values.
        EXPECT_EQ(textOf(*s.bytes.bytes(*s.ifds[0].entry(315)->valueOffset, 10)), "Mara Testa");
        // The directory is the last thing written: a 2-byte count, five 12-byte entries and the
        // 4-byte next-IFD pointer, 66 bytes, with nothing after them.
        EXPECT_EQ(out.size(), static_cast<std::size_t>(s.ifds[0].offset + 2 + 12 * 5 + 4));
    }
}

// A TIFF of the given length whose bytes past the header and IFD0 are untouched zero pages.
class LargeTIFF {
public:
    LargeTIFF(std::size_t length, const ByteVector& head) : length_(length) {
        // Anonymous pages read as zero and take memory when touched, and MAP_NORESERVE asks for no
        // swap to be set aside. A length near 4 GB thus costs mostly address space. Failure is
        // reported as MAP_FAILED, not as null.
        void* p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED) throw std::runtime_error("no room for the mapping");
        data_ = static_cast<std::uint8_t*>(p);
        std::memcpy(data_, head.data(), head.size());
    }
    ~LargeTIFF() { ::munmap(data_, length_); }
    // The view is valid only while this object lives, since the destructor unmaps the memory.
    std::span<const std::uint8_t> bytes() const { return {data_, length_}; }

private:
    std::size_t length_;
    std::uint8_t* data_;
};

TEST(TIFFPlacement, refusesToGrowATIFFPastFourGigabytes) {
    TiffWriter none;
    none.setFirstIFD(none.ifd({none.shortTag(256, {1})}).offset);
    TiffWriter withPacket;
    withPacket.setFirstIFD(withPacket.ifd({TiffWriter::bytesTag(700, test::packet("<dc:x/>"))}).offset);
    const auto refusal = PhotoFileError::unsafe("file oltre i 4 GB");
    const std::string bigger = test::packet(std::string(1000, 'x'));
    // 4,294,967,294 minus what the new packet, its padding and the new IFD0 need.
    const std::size_t roomForNewIFD = 4'294'967'294 - (bigger.size() + 2048) - (2 + 12 * 2 + 4);
    const std::size_t roomForValue = 4'294'967'294 - (bigger.size() + 2048);
    // Each file is one byte over its own limit, so its output would come to at least 4,294,967,295
    // bytes.
    LargeTIFF tooBigForIFD(roomForNewIFD + 1, none.data), tooBigForValue(roomForValue + 1, withPacket.data);
    EXPECT_EQ(thrown([&] { placeXMP(tooBigForIFD.bytes(), bigger); }), refusal);
    EXPECT_EQ(thrown([&] { placeXMP(tooBigForValue.bytes(), bigger); }), refusal);
}

TEST(EmbeddedXMP, comparesPacketsWithoutTheirWhitespace) {
    // Covers the no-break space, the ideographic space and the line separator besides ASCII
    // whitespace. The literal is split because a hex escape takes in every hex digit after it, and
    // "e" and "f" are hex digits.
    EXPECT_EQ(unicode::removingWhiteSpaceAndNewlines("a b\tc\r\nd\xC2\xA0"
                                                     "e\xE3\x80\x80"
                                                     "f\xE2\x80\xA8g"),
              "abcdefg");
    // The last byte, A8, also ends the line separator above. It must stay here, so matching has to
    // go by whole characters and not by bytes.
    EXPECT_EQ(unicode::removingWhiteSpaceAndNewlines("caff\xC3\xA8"), "caff\xC3\xA8");
    // Packets that differ only in their amount of padding come out equal.
    EXPECT_EQ(unicode::removingWhiteSpaceAndNewlines(test::packet("<dc:x/>", 100)),
              unicode::removingWhiteSpaceAndNewlines(test::packet("<dc:x/>")));
}

}  // namespace
}  // namespace varnelt
