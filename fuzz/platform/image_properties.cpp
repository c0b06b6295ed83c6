// Reads arbitrary bytes as an image's properties. Whatever the bytes, the reader answers
// without crashing, and the same bytes give the same answer.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/image_properties.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> bytes(data, size);
    auto first = varnelt::ImageProperties::read(bytes);
    auto second = varnelt::ImageProperties::read(bytes);
    if (first.has_value() != second.has_value()) std::abort();
    if (first && first->values() != second->values()) std::abort();
    return 0;
}
