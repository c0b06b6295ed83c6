// Sniffing must never read past the data, whatever the first bytes claim.
#include <cstddef>
#include <cstdint>
#include <span>

#include "photo_file/bytes.hpp"
#include "photo_file/photo_format.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> input(data, size);
    auto format = varnelt::sniffPhotoFormat(input);
    if (format) (void)varnelt::photoFormatFromText(varnelt::toText(*format));
    varnelt::Bytes bytes = varnelt::Bytes::borrowing(input);
    (void)bytes.byteOrder(0);
    (void)bytes.offsets("<x:xmpmeta", 0);
    return 0;
}
