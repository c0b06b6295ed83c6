// The JPEG segment walk and everything built on it: packet reading, placement and removal, the
// Exif block, the orientation and the content-credential marks.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "photo_file/content_credentials.hpp"
#include "photo_file/embedded_xmp.hpp"
#include "photo_file/exif_block.hpp"
#include "photo_file/jpeg_segments.hpp"
#include "photo_file/photo_file_error.hpp"
#include "platform/byte_span.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace varnelt;
    std::span<const std::uint8_t> input(data, size);
    // Any bytes as a packet's text, padded to about its own length: exactly the length asked (or
    // trimmed), and padding the result again to that length changes nothing.
    const auto target = static_cast<std::int64_t>(size) + (size > 0 ? data[0] % 64 - 32 : 0);
    const auto once = padded(input, target);
    const auto trimmed = static_cast<std::int64_t>(trimmingPadding(input).size());
    if (static_cast<std::int64_t>(once.size()) != std::max(target, trimmed) || padded(once, target) != once)
        __builtin_trap();
    (void)ContentCredentials::inData(input);
    try {
        (void)JPEGSegments::parse(Bytes::borrowing(input));
    } catch (const PhotoFileError&) { return 0; }
    try {
        (void)embeddedXMP(input);
        (void)readOrientation(input);
        (void)writeOrientation(3, input);
        (void)exifRange(input);
    } catch (const PhotoFileError&) {}
    try {
        auto placed = JPEGSegments::placeXMP(input, bytesOf("<x:xmpmeta/>\n \n<?xpacket end=\"w\"?>"));
        (void)JPEGSegments::parse(Bytes::borrowing(placed));
        auto grown = JPEGSegments::placeXMP(placed, bytesOf(std::string(3000, 'x')));
        (void)JPEGSegments::removingXMP(grown);
    } catch (const PhotoFileError&) {}
    return 0;
}
