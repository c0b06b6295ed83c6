// HEIF files as cameras, phones and other tools write them: finding the EXIF item never reads
// outside the bytes, and what it finds is a TIFF block.
#include <cstdint>
#include <cstdlib>

#include "photo_file/heif_exif.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = varnelt::Bytes::borrowing({data, size});
    if (const auto tiff = varnelt::HEIFExif::tiffBlock(bytes)) {
        const varnelt::Bytes block(*tiff);
        if (!block.byteOrder(0)) std::abort();
    }
    return 0;
}
