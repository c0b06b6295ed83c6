#pragma once
// A fingerprint of how a TIFF or DNG renders: its first image (the directory the header points
// to) decoded to 8-bit RGBA in storage order (no orientation applied), reduced by box averages
// to at most 256 pixels on its longest side, and hashed. Two files that render the same first
// image have the same fingerprint, whatever else differs in their metadata.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/tiff_rows.hpp"

namespace varnelt {

// "width" "x" "height" "-" and the 64-bit FNV-1a hash of the reduced RGBA bytes in lower-case
// hexadecimal without leading zeros. Absent when the image cannot be decoded (not a TIFF, an
// unsupported sample layout, damaged or absurdly large data).
std::optional<std::string> thumbnailFingerprint(std::span<const std::uint8_t> tiffBytes);
// The same of a file read as the decoder asks for it, so that only a band of rows is in memory.
std::optional<std::string> thumbnailFingerprint(const detail::ByteSource& tiff);

namespace detail {
// The same, decoding at most about bandBytes of RGBA rows at a time, and refusing images of
// more than maxPixels; tests make the bands small to cross their edges, fuzzing keeps images small.
std::optional<std::string> thumbnailFingerprint(const ByteSource& tiff, std::uint64_t bandBytes,
                                                std::uint64_t maxPixels = UINT64_MAX);
std::optional<std::string> thumbnailFingerprint(std::span<const std::uint8_t> tiffBytes, std::uint64_t bandBytes,
                                                std::uint64_t maxPixels = UINT64_MAX);
}  // namespace detail

}  // namespace varnelt
