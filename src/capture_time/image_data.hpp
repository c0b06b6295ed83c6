#pragma once
// Where a photo's image data lies, which a capture-time shift never writes: the strips, tiles
// and previews of a TIFF or DNG, a JPEG's compressed scans, a PNG's image chunks, a RAF's
// preview scans and raw data, the image items of a HEIF, and a CR3's media data, preview and
// thumbnail.
#include <cstdint>
#include <span>
#include <vector>

#include "photo_file/bytes.hpp"
#include "platform/digest.hpp"

namespace varnelt::ImageData {

// In ascending order of start; ranges may touch or overlap. Throws PhotoFileError:
// unsupportedFormat, and malformed when the file's own structure does not say where its image
// data is (a TIFF, PNG or CR3 that does not parse, a strip past the end).
std::vector<ByteRange> ranges(std::span<const std::uint8_t> photo);

bool overlaps(const std::vector<ByteRange>& ranges, std::int64_t start, std::int64_t length);

// The digest of the ranges and the bytes in them: equal for two files only when their image
// data lies at the same places and is the same. Throws as ranges().
digest::SHA256Digest fingerprint(std::span<const std::uint8_t> photo);

}  // namespace varnelt::ImageData
