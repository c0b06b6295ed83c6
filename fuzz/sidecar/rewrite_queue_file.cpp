// Feeds bytes to the reader of the sidecar write queue's rewrite file.
//
// Checks: nothing throws or crashes; no path holds an empty list; what was read encodes to the
// list form, which reads back well formed with the same paths and list lengths; and orientations
// read stay within 1 to 8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "sidecar/writer/rewrite_file.hpp"

using namespace varnelt;

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const SidecarWriter::DecodedRewrites read =
        SidecarWriter::decodeRewrites(std::span<const std::uint8_t>(data, size));
    for (const auto& [path, list] : read.map) {
        check(!list.empty());
        for (const auto& change : list)
            check(!change.orientation || (*change.orientation >= 1 && *change.orientation <= 8));
    }
    const std::string text = SidecarWriter::encodeRewrites(read.map);
    const SidecarWriter::DecodedRewrites again = SidecarWriter::decodeRewrites(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    check(again.wellFormed);
    check(again.map.size() == read.map.size());
    for (const auto& [path, list] : read.map) check(again.map.at(path).size() == list.size());
    return 0;
}
