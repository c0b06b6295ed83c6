// The PNG chunk walk and checksums over what it finds.
#include <cstddef>
#include <cstdint>
#include <span>

#include "photo_file/content_credentials.hpp"
#include "photo_file/photo_file_error.hpp"
#include "photo_file/png_chunks.hpp"

// Runs the credential search, then a checksum over each listed chunk whose bytes can be viewed,
// with PhotoFileError as the accepted refusal.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace varnelt;
    std::span<const std::uint8_t> input(data, size);
    Bytes bytes = Bytes::borrowing(input);
    (void)ContentCredentials::inData(input);
    try {
        // The checksum covers type and data but not the length field: a chunk at 8 with length 13
        // is viewed as 17 bytes from 12.
        for (const auto& chunk : PNGChunks::chunks(bytes))
            if (auto body = bytes.view(chunk.offset + 4, 4 + static_cast<std::int64_t>(chunk.length)))
                (void)PNGChunks::crc32(*body);
    } catch (const PhotoFileError&) {}
    return 0;
}
