// Reads arbitrary bytes as the head of a CR3 file. The reader answers or declines without
// failing, and answers only for a head that holds what it says it needs.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "capture_time/cr3_header.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace varnelt;
    const Bytes head = Bytes::borrowing(std::span<const std::uint8_t>(data, size));
    const auto needed = CR3Header::neededLength(head);
    const auto properties = CR3Header::properties(head);
    if (properties && (!needed || *needed > head.count())) std::abort();
    if (properties && !properties->count("{TIFF}")) std::abort();
    CR3Header::xmpPrefixesKnown(head, 0, head.count());
    return 0;
}
