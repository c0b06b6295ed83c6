#pragma once
// The EXIF TIFF block of a photo (inside the Exif APP1 of a JPEG, or the TIFF file itself) and
// the orientation value read and written in place.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "photo_file/bytes.hpp"
#include "photo_file/tiff_structure.hpp"

namespace varnelt {

// The EXIF structure, or nullopt for a JPEG without Exif. Throws the parse errors and
// PhotoFileError::unsupportedFormat for formats other than JPEG and TIFF.
std::optional<TIFFStructure> exifTIFF(const Bytes& photo);

// The part of the file the EXIF may point into: in a JPEG from the TIFF header to the end of
// the Exif segment (empty at 0 without one), in any other file the whole file.
ByteRange exifRange(std::span<const std::uint8_t> photo);

// EXIF Orientation (tag 274 of IFD0), or nullopt.
std::optional<std::uint32_t> readOrientation(std::span<const std::uint8_t> photo);

// The photo with its orientation value overwritten in place; unchanged when it has no SHORT
// orientation entry (none is ever added). Throws malformed for a value outside 1 to 8 or a
// value position outside the EXIF block.
std::vector<std::uint8_t> writeOrientation(std::uint32_t value, std::span<const std::uint8_t> photo);
// The same over the photo's bytes themselves (a head, or a TIFF's new file built in part).
void setOrientation(std::uint32_t value, std::span<std::uint8_t> photo);

}  // namespace varnelt
