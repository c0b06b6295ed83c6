// Any bytes as a preset document: refused with a PresetError, or read into a preset that writes
// back to a document reading equal, whose own writing is the same bytes again.
#include <cstddef>
#include <cstdint>
#include <span>

#include "rename/fuzz_input.hpp"
#include "rename/preset.hpp"

using namespace varnelt;

using fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const Preset preset = Preset::decode(std::span(data, size));
        require(preset.schemaVersion <= Preset::currentVersion);
        const auto encoded = preset.encode();
        const Preset again = Preset::decode(encoded);
        require(again == preset && std::hash<Preset>{}(again) == std::hash<Preset>{}(preset));
        require(again.encode() == encoded);
        require(!encoded.empty() && encoded.back() == '}');
    } catch (const PresetError& e) {
        require(e.kind() == PresetError::Case::unreadable || e.version() > Preset::currentVersion);
    }
    return 0;
}
