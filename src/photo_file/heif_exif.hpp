#pragma once
// The EXIF item of a HEIF file, found through its item boxes (iinf, iloc, idat) as the file
// says, base offsets included: image readers that skip a base offset read the wrong bytes.
#include <cstdint>
#include <optional>
#include <vector>

#include "photo_file/bytes.hpp"

namespace varnelt::HEIFExif {

// The TIFF block ("II*" or "MM*" and what follows) of the file's first Exif item; none when the
// file has none or its boxes do not hold together. Never throws; reads only inside the bytes.
std::optional<std::vector<std::uint8_t>> tiffBlock(const Bytes& file);

}  // namespace varnelt::HEIFExif
