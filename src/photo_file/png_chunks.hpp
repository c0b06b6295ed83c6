#pragma once
// The chunks of a PNG file and the PNG chunk checksum.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "photo_file/bytes.hpp"

namespace varnelt::PNGChunks {

struct Chunk {
    std::string type;          // the four type bytes, invalid UTF-8 as U+FFFD
    std::int64_t offset = 0;   // of the chunk's 4-byte length field
    std::uint32_t length = 0;  // of the chunk data; data at offset + 8, checksum after it
    std::int64_t dataStart() const { return offset + 8; }
    std::int64_t dataEnd() const { return offset + 8 + length; }
    friend bool operator==(const Chunk&, const Chunk&) = default;
};

// The chunks after the 8-byte signature, up to and including IEND. Fewer than 12 bytes left end
// the walk without error, and so does a chunk header of twelve zero bytes (a zero-filled tail,
// such as the unread part of a file head). Throws PhotoFileError::malformed with
// "chunk PNG a " + offset for a chunk that runs past the data. Checksums are not verified.
std::vector<Chunk> chunks(const Bytes& png);

// CRC-32 as PNG defines it (reflected polynomial EDB88320); 0 for no bytes.
std::uint32_t crc32(std::span<const std::uint8_t> bytes);

}  // namespace varnelt::PNGChunks
