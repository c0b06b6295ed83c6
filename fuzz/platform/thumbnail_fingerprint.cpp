// Decodes arbitrary bytes as a TIFF for its thumbnail fingerprint. The answer must depend on
// the bytes alone; where both a whole decode and a decode in small bands succeed (crossing strip
// and tile edges), they must agree. Damaged data may fail one way and not the other.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/thumbnail_fingerprint.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> bytes(data, size);
    auto first = varnelt::thumbnailFingerprint(bytes);
    if (varnelt::thumbnailFingerprint(bytes) != first) std::abort();
    auto banded = varnelt::detail::thumbnailFingerprint(bytes, 4096);
    if (first && banded && *first != *banded) std::abort();
    return 0;
}
