#pragma once
// The first image of a TIFF (the directory the header points to), decoded by libtiff from memory
// to 8-bit RGBA rows in storage order (no orientation applied), a band of rows at a time so that
// a large image never sits in memory whole.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace varnelt::detail {

inline constexpr std::uint64_t defaultBandBytes = 64ull << 20;

// A file's bytes without holding them: read(offset, into, count) puts up to count bytes from
// offset into `into` and answers how many (fewer only at the end), or a negative number.
struct ByteSource {
    std::uint64_t size = 0;
    std::function<std::int64_t(std::uint64_t offset, std::uint8_t* into, std::size_t count)> read;

    // Bytes in memory, which the caller keeps alive while the source is used.
    static ByteSource of(std::span<const std::uint8_t> bytes);
};

// `start` receives the image's width and height before any row and may refuse the image by
// returning false; `row` then receives each row of width * 4 bytes (R, G, B, A), top to bottom.
// False when the bytes are not a TIFF, the layout is unsupported, the image is beyond reason or
// larger than maxPixels, decoding fails or `start` refused.
bool decodeTIFFRows(std::span<const std::uint8_t> bytes, std::uint64_t bandBytes, std::uint64_t maxPixels,
                    const std::function<bool(std::uint32_t width, std::uint32_t height)>& start,
                    const std::function<void(const std::uint8_t* rgba)>& row);
// The same over a source read as libtiff asks for it.
bool decodeTIFFRows(const ByteSource& bytes, std::uint64_t bandBytes, std::uint64_t maxPixels,
                    const std::function<bool(std::uint32_t width, std::uint32_t height)>& start,
                    const std::function<void(const std::uint8_t* rgba)>& row);

}  // namespace varnelt::detail
