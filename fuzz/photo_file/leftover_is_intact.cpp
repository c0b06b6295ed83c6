// The integrity test of the leftover scan over arbitrary bytes: the whole input, and the input
// cut short at a point the first byte picks, the way a crash leaves a photo.
#include <cstddef>
#include <cstdint>
#include <span>

#include "photo_file/leftover_outcome.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using varnelt::LeftoverOutcome;
    std::span<const std::uint8_t> input(data, size);
    bool whole = LeftoverOutcome::isIntact(input);
    if (size > 1) {
        std::size_t cutAt = size - 1 - (data[0] % (size - 1));
        (void)LeftoverOutcome::isIntact(input.first(cutAt));
    }
    (void)whole;
    return 0;
}
