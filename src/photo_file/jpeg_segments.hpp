#pragma once
// The segments of a JPEG from SOI up to SOS or EOI, and the placement of the standard XMP APP1
// segment. Bytes after SOS (the compressed image) are never walked or touched.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "photo_file/bytes.hpp"

namespace varnelt::JPEGSegments {

struct Segment {
    std::uint8_t marker = 0;  // the byte after FF, e.g. 0xE1 for APP1
    std::int64_t offset = 0;  // of the FF just before the marker (the last one after fill bytes)
    std::int64_t end = 0;     // just past the segment
    Bytes bytes;              // the whole file, shared

    std::int64_t payloadStart() const { return offset + 4; }
    std::int64_t payloadLength() const { return end - payloadStart(); }
    // A payload shorter than the signature does not begin with it.
    bool payloadBeginsWith(std::string_view signature) const {
        return static_cast<std::int64_t>(signature.size()) <= payloadLength() &&
               bytes.matches(payloadStart(), signature);
    }
    friend bool operator==(const Segment&, const Segment&) = default;
};

// Signatures that open a payload; each ends with its NUL byte(s).
inline constexpr std::string_view xmpSignature{"http://ns.adobe.com/xap/1.0/", 29};
inline constexpr std::string_view extendedXMPSignature{"http://ns.adobe.com/xmp/extension/", 35};
inline constexpr std::string_view exifSignature{"Exif\0", 6};
inline constexpr std::string_view mpfSignature{"MPF", 4};

// The most packet bytes one APP1 segment can hold: 65,535 - 2 (length) - 29 (signature).
inline constexpr std::int64_t kMaxPacketLength = 65'504;

inline constexpr std::uint8_t APP0 = 0xE0, APP1 = 0xE1, APP2 = 0xE2, APP11 = 0xEB, APP13 = 0xED;

// Throws PhotoFileError::malformed with "JPEG senza SOI", "segmento JPEG a " + offset or
// "lunghezza del segmento a " + offset.
std::vector<Segment> parse(const Bytes& jpeg);

// The first APP1 holding standard XMP, or nullptr.
const Segment* firstXMP(const std::vector<Segment>& segments);
// The first APP1 holding Exif, or nullptr.
const Segment* firstExif(const std::vector<Segment>& segments);

// Refuses (unsafe) a change at position when an MPF index lies before it: its secondary images
// are addressed relative to the index and would move.
void checkMPF(std::int64_t position, const std::vector<Segment>& segments);

// The whole APP1 segment for a packet (marker, length, signature, packet).
std::vector<std::uint8_t> app1Segment(std::span<const std::uint8_t> packet);

// New JPEG bytes holding the packet: over the old one when it fits (same file length), else in
// a grown segment in its place, else in a new segment after APP0 and Exif. Throws unsafe for
// extended XMP, a packet over one segment or an MPF index that would move; parse errors.
std::vector<std::uint8_t> placeXMP(std::span<const std::uint8_t> jpeg, std::span<const std::uint8_t> packet);

// The JPEG without its first standard XMP segment (unchanged without one).
std::vector<std::uint8_t> removingXMP(std::span<const std::uint8_t> jpeg);

}  // namespace varnelt::JPEGSegments
