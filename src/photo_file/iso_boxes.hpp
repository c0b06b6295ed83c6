#pragma once
// The boxes of ISO base media files (CR3, HEIF) and the TIFF blocks inside a CR3's Canon
// metadata box.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "photo_file/bytes.hpp"

namespace varnelt::ISOBoxes {

struct Box {
    std::string type;             // the four type bytes, invalid UTF-8 as U+FFFD
    std::int64_t offset = 0;      // of the box's first byte
    std::int64_t headerSize = 8;  // 16 with a 64-bit size
    std::int64_t size = 0;        // header included
    std::int64_t contentStart() const { return offset + headerSize; }
    std::int64_t end() const { return offset + size; }
    friend bool operator==(const Box&, const Box&) = default;
};

// Extended types of "uuid" boxes.
inline constexpr std::array<std::uint8_t, 16> canonCR3UUID = {0x85, 0xC0, 0xB6, 0x87, 0x82, 0x0F, 0x11, 0xE0,
                                                              0x81, 0x11, 0xF4, 0xCE, 0x46, 0x2B, 0x6A, 0x48};
inline constexpr std::array<std::uint8_t, 16> c2paUUID = {0xD8, 0xFE, 0xC3, 0xD6, 0x1B, 0x0E, 0x48, 0x3C,
                                                          0x92, 0x97, 0x58, 0x28, 0x87, 0x7E, 0xC4, 0x81};

// The boxes between start and end, in order. Throws PhotoFileError::malformed with
// "box " + type + " a " + offset (a size that does not fit) or "box " + type (a 64-bit size
// cut short).
std::vector<Box> boxes(const Bytes& bytes, std::int64_t start, std::int64_t end);

// The absolute TIFF bases of a CR3's CMT boxes, in box order. Throws the box errors and
// malformed with "CR3 senza moov", "CR3 senza i metadati Canon" or "CR3 senza CMT".
std::vector<std::int64_t> cr3MetadataBoxes(const Bytes& bytes);
// The CMT boxes themselves (each box's TIFF block ends where the box does), with the same errors.
std::vector<Box> cr3CMTBoxes(const Bytes& bytes);

}  // namespace varnelt::ISOBoxes
