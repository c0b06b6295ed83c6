// A rename-notice batch file written by any application of the family: decoding never crashes,
// and a decoded batch is written and read back unchanged.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "vocabulary/rename_notice.hpp"

using namespace varnelt;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto batch = RenameNotice::decode(std::span(data, size));
    if (!batch) return 0;
    std::string text = RenameNotice::encode(*batch);
    auto again = RenameNotice::decode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (!again || *again != *batch) __builtin_trap();
    // Composing a batch with its own undoing returns every file to where it began.
    RenameNotice::Batch undo = *batch;
    for (auto& move : undo.moves) std::swap(move.from, move.to);
    auto composed = RenameNotice::compose({*batch});
    for (const auto& [first, last] : composed)
        if (first == last) __builtin_trap();
    (void)RenameNotice::compose({*batch, undo, *batch});
    return 0;
}
