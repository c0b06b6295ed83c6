/*
 * Builds small PNG files in memory and checks how PNGChunks walks them: where each chunk starts,
 * where the walk ends quietly and where it throws. Offsets count from the file's first byte, so
 * the first chunk sits at 8, after the signature.
 */
#include "photo_file/png_chunks.hpp"

#include <gtest/gtest.h>

#include "builders.hpp"
#include "photo_file/photo_file_error.hpp"

namespace varnelt {
namespace {

using test::bytesOf;
using test::ByteVector;
using test::concat;
using test::pngChunk;

std::vector<std::string> types(const ByteVector& data) {
    std::vector<std::string> out;
    for (const auto& c : PNGChunks::chunks(Bytes(data))) out.push_back(c.type);
    return out;
}

TEST(PNGChunks, walksChunksUpToIEND) {
    auto data = concat({test::pngSignature(), pngChunk("IHDR", ByteVector(13, 1)), pngChunk("caBX", bytesOf("jumb")),
                        pngChunk("IEND", {}), bytesOf("trailing bytes after the end")});
    auto chunks = PNGChunks::chunks(Bytes(data));
    ASSERT_EQ(chunks.size(), 3u);
    // A chunk takes 12 bytes besides its data: IHDR fills 8 to 33 (12 + 13), caBX 33 to 49 (12 +
    // 4).
    EXPECT_EQ(chunks[0], (PNGChunks::Chunk{"IHDR", 8, 13}));
    EXPECT_EQ(chunks[1], (PNGChunks::Chunk{"caBX", 33, 4}));
    EXPECT_EQ(chunks[2], (PNGChunks::Chunk{"IEND", 49, 0}));
    EXPECT_EQ(chunks[1].dataStart(), 41);
    EXPECT_EQ(chunks[1].dataEnd(), 45);
}

TEST(PNGChunks, endsWithoutErrorWhenFewerThanTwelveBytesRemain) {
    auto data = concat({test::pngSignature(), pngChunk("IHDR", ByteVector(13, 1)), ByteVector(11, 0xAB)});
    EXPECT_EQ(types(data), (std::vector<std::string>{"IHDR"}));
    EXPECT_TRUE(types(test::pngSignature()).empty());
}

TEST(PNGChunks, refusesAChunkCutShort) {
    auto data =
        concat({test::pngSignature(), pngChunk("IHDR", ByteVector(13, 1)), pngChunk("IDAT", ByteVector(50, 2))});
    // Only the last checksum byte goes: IDAT's data is whole, yet the chunk needs 62 bytes from 33
    // and has 61.
    data.pop_back();
    try {
        PNGChunks::chunks(Bytes(data));
        FAIL();
    } catch (const PhotoFileError& e) { EXPECT_EQ(e, PhotoFileError::malformed("chunk PNG a 33")); }
    // In 32-bit arithmetic 0xFFFFFFFF + 12 would wrap to 11 and seem to fit the 12 bytes present.
    ByteVector huge =
        concat({test::pngSignature(), ByteVector{0xFF, 0xFF, 0xFF, 0xFF, 'I', 'D', 'A', 'T'}, ByteVector(4, 0)});
    EXPECT_THROW(PNGChunks::chunks(Bytes(huge)), PhotoFileError);
}

TEST(PNGChunks, stopsAtAZeroFilledTail) {
    // The unread part of a large file's head is zeros: it holds no chunks.
    auto data = concat({test::pngSignature(), pngChunk("IHDR", ByteVector(13, 1)), ByteVector(1'000'000, 0)});
    // Read as chunks, the zeros would give 83,333 empty ones.
    EXPECT_EQ(types(data), (std::vector<std::string>{"IHDR"}));
}

TEST(PNGChunks, computesThePNGChecksum) {
    // The checksum covers type and data, not the length, so this value ends an empty IEND.
    EXPECT_EQ(PNGChunks::crc32(bytesOf("IEND")), 0xAE426082u);
    EXPECT_EQ(PNGChunks::crc32(bytesOf("123456789")), 0xCBF43926u);
    EXPECT_EQ(PNGChunks::crc32({}), 0u);
}

}  // namespace
}  // namespace varnelt
