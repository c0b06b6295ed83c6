// Decodes arbitrary bytes as a TIFF for its thumbnail fingerprint. The answer must depend on
// the bytes alone; where both a whole decode and a decode in small bands succeed (crossing strip
// and tile edges), they must agree. Damaged data may fail one way and not the other. Images are
// kept to a megapixel so that the fuzzer spends its time on structure, not on pixels.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/thumbnail_fingerprint.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace detail = varnelt::detail;
    constexpr std::uint64_t maxPixels = 1 << 20;
    std::span<const std::uint8_t> bytes(data, size);
    auto first = detail::thumbnailFingerprint(bytes, detail::defaultBandBytes, maxPixels);
    if (detail::thumbnailFingerprint(bytes, detail::defaultBandBytes, maxPixels) != first) std::abort();
    auto banded = detail::thumbnailFingerprint(bytes, 4096, maxPixels);
    if (first && banded && *first != *banded) std::abort();
    return 0;
}
