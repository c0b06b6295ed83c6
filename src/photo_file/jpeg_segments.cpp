/*
 * Walks the marker segments ahead of the image data and uses their offsets to write, grow, insert
 * or remove the XMP packet. The edits work on a copy of the input, so a throw leaves the caller's
 * bytes as they were. Offsets always refer to the input, and changes that lengthen the file in
 * placeXMP first pass checkMPF.
 */
#include "photo_file/jpeg_segments.hpp"

#include <algorithm>
#include <string>

#include "photo_file/embedded_xmp.hpp"
#include "photo_file/photo_file_error.hpp"

namespace varnelt::JPEGSegments {

std::vector<Segment> parse(const Bytes& jpeg) {
    if (!jpeg.matches(0, "\xFF\xD8")) throw PhotoFileError::malformed("JPEG senza SOI");
    std::vector<Segment> segments;
    const std::int64_t length = jpeg.count();
    std::int64_t p = 2;
    while (p + 4 <= length) {
        const std::int64_t start = p;
        if (jpeg.byte(p) != 0xFF) throw PhotoFileError::malformed("segmento JPEG a " + std::to_string(start));
        while (jpeg.byte(p + 1) == 0xFF) ++p;  // fill bytes
        auto marker = jpeg.byte(p + 1);
        if (!marker) break;
        if (*marker == 0xD9 || *marker == 0xDA) break;                  // EOI, SOS
        if ((*marker >= 0xD0 && *marker <= 0xD7) || *marker == 0x01) {  // RST, TEM: no length
            p += 2;
            continue;
        }
        const std::int64_t lengthAt = p + 2;
        auto l = jpeg.uint16(lengthAt, true);
        // The length counts its own two bytes but not the marker, hence the minimum of 2 and an
        // end at lengthAt + l.
        if (!l || *l < 2 || !jpeg.contains(lengthAt, *l))
            throw PhotoFileError::malformed("lunghezza del segmento a " + std::to_string(start));
        segments.push_back({*marker, p, lengthAt + *l, jpeg});
        p = lengthAt + *l;
    }
    return segments;
}

// The pointer leads into the given vector, which must outlive it.
const Segment* firstXMP(const std::vector<Segment>& segments) {
    for (const auto& s : segments)
        if (s.marker == APP1 && s.payloadBeginsWith(xmpSignature)) return &s;
    return nullptr;
}

const Segment* firstExif(const std::vector<Segment>& segments) {
    for (const auto& s : segments)
        if (s.marker == APP1 && s.payloadBeginsWith(exifSignature)) return &s;
    return nullptr;
}

void checkMPF(std::int64_t position, const std::vector<Segment>& segments) {
    for (const auto& s : segments) {
        if (s.marker != APP2 || !s.payloadBeginsWith(mpfSignature)) continue;
        // An index at or after the position passes, since it moves together with the images behind
        // it.
        if (s.offset < position)
            throw PhotoFileError::unsafe("XMP dopo l'MPF: le immagini secondarie si sposterebbero");
        return;  // only the first MPF index counts
    }
}

std::vector<std::uint8_t> app1Segment(std::span<const std::uint8_t> packet) {
    // For a 100-byte packet this is 2 + 29 + 100 = 131, stored as 00 83, and the segment takes 133
    // bytes. The packet must stay within kMaxPacketLength, or the two length bytes cannot hold the
    // sum.
    const std::size_t length = 2 + xmpSignature.size() + packet.size();
    std::vector<std::uint8_t> out;
    out.reserve(2 + length);
    out.push_back(0xFF);
    out.push_back(APP1);
    out.push_back(std::uint8_t(length >> 8));
    out.push_back(std::uint8_t(length));
    out.insert(out.end(), xmpSignature.begin(), xmpSignature.end());
    out.insert(out.end(), packet.begin(), packet.end());
    return out;
}

std::vector<std::uint8_t> placeXMP(std::span<const std::uint8_t> jpeg, std::span<const std::uint8_t> packet) {
    auto segments = parse(Bytes::borrowing(jpeg));
    for (const auto& s : segments)
        if (s.marker == APP1 && s.payloadBeginsWith(extendedXMPSignature))
            throw PhotoFileError::unsafe("XMP esteso (più segmenti)");
    auto trimmed = trimmingPadding(packet);
    auto trimmedLength = static_cast<std::int64_t>(trimmed.size());
    if (trimmedLength > kMaxPacketLength) throw PhotoFileError::unsafe("XMP oltre i 64 KB di un segmento");
    // Leaves up to 2048 spare bytes so a later, longer packet can fit in place. The cap wins near
    // the limit: 64,000 gives 65,504, not 66,048.
    auto grownSegment = [&] { return app1Segment(padded(packet, std::min(trimmedLength + 2048, kMaxPacketLength))); };

    if (const Segment* xmp = firstXMP(segments)) {
        const std::int64_t packetStart = xmp->payloadStart() + static_cast<std::int64_t>(xmpSignature.size());
        const std::int64_t room = xmp->end - packetStart;
        std::vector<std::uint8_t> out(jpeg.begin(), jpeg.end());
        // Room runs to the segment's end, old padding included. Nothing moves in this case, so no
        // MPF check is needed.
        if (trimmedLength <= room) {
            auto value = padded(packet, room);
            std::copy(value.begin(), value.end(), out.begin() + packetStart);
            return out;
        }
        checkMPF(xmp->offset, segments);
        auto segment = grownSegment();
        // The erase leaves everything before xmp->offset in place, so the same offset serves for
        // the insert.
        out.erase(out.begin() + xmp->offset, out.begin() + xmp->end);
        out.insert(out.begin() + xmp->offset, segment.begin(), segment.end());
        return out;
    }

    // A new segment goes after JFIF and Exif, where readers look for it first.
    std::int64_t at = 2;
    // Only the unbroken run of APP0 and Exif segments after SOI counts; the first other segment
    // stops it, and an Exif further on is not looked for.
    for (const auto& s : segments) {
        if (s.marker == APP0 || (s.marker == APP1 && s.payloadBeginsWith(exifSignature))) at = s.end;
        else break;
    }
    checkMPF(at, segments);
    auto segment = grownSegment();
    std::vector<std::uint8_t> out;
    out.reserve(jpeg.size() + segment.size());
    out.insert(out.end(), jpeg.begin(), jpeg.begin() + at);
    out.insert(out.end(), segment.begin(), segment.end());
    out.insert(out.end(), jpeg.begin() + at, jpeg.end());
    return out;
}

std::vector<std::uint8_t> removingXMP(std::span<const std::uint8_t> jpeg) {
    auto segments = parse(Bytes::borrowing(jpeg));
    std::vector<std::uint8_t> out(jpeg.begin(), jpeg.end());
    if (const Segment* xmp = firstXMP(segments)) out.erase(out.begin() + xmp->offset, out.begin() + xmp->end);
    return out;
}

}  // namespace varnelt::JPEGSegments
