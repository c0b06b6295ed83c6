/*
 * Walks a PNG's chunks by their length fields alone and, independently of that walk, computes the
 * chunk checksum from a table built at compile time.
 */
#include "photo_file/png_chunks.hpp"

#include <array>
#include <string>

#include "photo_file/photo_file_error.hpp"

namespace varnelt::PNGChunks {

std::vector<Chunk> chunks(const Bytes& png) {
    static constexpr std::uint8_t zeros[12] = {};
    std::vector<Chunk> found;
    std::int64_t c = 8;
    while (png.contains(c, 12)) {
        if (png.matches(c, zeros)) break;  // length, type and checksum all zero: no chunk can be that
        std::uint32_t length = *png.uint32(c, true);
        // Widened to 64 bits, as 12 + length could wrap in 32. With 13 data bytes at offset 8 the
        // chunk takes 25, so the next starts at 33.
        if (!png.contains(c, 12 + static_cast<std::int64_t>(length)))
            throw PhotoFileError::malformed("chunk PNG a " + std::to_string(c));
        Chunk chunk{decodeUTF8Lossy(*png.view(c + 4, 4)), c, length};
        c += 12 + static_cast<std::int64_t>(length);
        // Read before the move below, which leaves chunk.type unspecified.
        bool last = chunk.type == "IEND";
        found.push_back(std::move(chunk));
        if (last) break;
    }
    return found;
}

namespace {
constexpr std::array<std::uint32_t, 256> makeTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}
constexpr auto kTable = makeTable();
}  // namespace

std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
    std::uint32_t c = 0xFFFFFFFFu;
    // One table entry stands for the eight single-bit steps of makeTable.
    for (auto b : bytes) c = kTable[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

}  // namespace varnelt::PNGChunks
