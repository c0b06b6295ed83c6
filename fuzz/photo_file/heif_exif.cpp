// HEIF files as cameras, phones and other tools write them: finding the EXIF item never reads
// outside the bytes, and what it finds is a TIFF block; every item placed lies inside the bytes.
#include <cstdint>
#include <cstdlib>

#include "photo_file/heif_exif.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = varnelt::Bytes::borrowing({data, size});
    if (const auto tiff = varnelt::HEIFExif::tiffBlock(bytes)) {
        const varnelt::Bytes block(*tiff);
        if (!block.byteOrder(0)) std::abort();
    }
    if (const auto items = varnelt::HEIFExif::items(bytes))
        for (const auto& item : *items)
            for (const auto& range : item.extents.value_or(std::vector<varnelt::ByteRange>{}))
                if (range.start < 0 || range.start >= range.end || range.end > bytes.count()) std::abort();
    return 0;
}
