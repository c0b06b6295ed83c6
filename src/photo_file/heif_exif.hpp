#pragma once
// The EXIF item of a HEIF file, found through its item boxes (iinf, iloc, idat) as the file
// says, base offsets included: image readers that skip a base offset read the wrong bytes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "photo_file/bytes.hpp"

namespace varnelt::HEIFExif {

// The TIFF block ("II*" or "MM*" and what follows) of the file's first Exif item; none when the
// file has none or its boxes do not hold together. Never throws; reads only inside the bytes.
std::optional<std::vector<std::uint8_t>> tiffBlock(const Bytes& file);

// An item the meta box lists: its type ("hvc1", "grid", "Exif", "mime"...) and where its bytes
// lie; no extents for an item in another file or inside another item, or placed outside what
// holds it.
struct Item {
    std::uint64_t id = 0;
    std::string type;
    std::optional<std::vector<ByteRange>> extents;
};
// Every item, in the order of the item information box; none when the boxes do not hold
// together. Never throws.
std::optional<std::vector<Item>> items(const Bytes& file);

}  // namespace varnelt::HEIFExif
