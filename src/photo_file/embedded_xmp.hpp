#pragma once
// The XMP packet inside a JPEG (APP1) or TIFF (IFD0 tag 700): reading it, placing a new one
// without moving image bytes, and the packet's padding.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varnelt {

// Space, line feed, carriage return, tab.
inline bool isXMPWhitespace(std::uint8_t b) { return b == 0x20 || b == 0x0A || b == 0x0D || b == 0x09; }
inline constexpr std::string_view kPacketTrailer = "<?xpacket end";

// The packet text of a JPEG or TIFF, or nullopt when it has none. Invalid UTF-8 becomes U+FFFD.
// Throws the walkers' errors and PhotoFileError::unsupportedFormat for other formats.
std::optional<std::string> embeddedXMP(std::span<const std::uint8_t> file);

struct PlacedXMP {
    std::vector<std::uint8_t> bytes;
    // True for a TIFF whose IFD0 had no tag 700 before: the packet is its first one.
    bool ifd0HadNoXMP = false;
};

// The file with the packet in place of its old one (or added). Throws unsafe for HEIF,
// unsupportedFormat for formats other than JPEG and TIFF, and the errors of the JPEG and TIFF
// placements.
PlacedXMP placeXMP(std::span<const std::uint8_t> file, std::string_view packet);

// The packet with at most two whitespace bytes before its trailer, or without trailing
// whitespace when it has no trailer.
std::vector<std::uint8_t> trimmingPadding(std::span<const std::uint8_t> packet);
// The trimmed packet padded with spaces to target bytes (before the trailer, between its two
// line breaks when it has them); a packet already as long stays trimmed. Padding laid out in
// lines of equal length (as exiftool writes it) keeps that line length: whole lines first, then
// the rest, so that the old length gives the old padding back.
std::vector<std::uint8_t> padded(std::span<const std::uint8_t> packet, std::int64_t target);

}  // namespace varnelt
