// "Camera Bodies.json" as another application may have left it: reading the version and decoding
// never crash, and whatever decodes is written and read back unchanged.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/json_writer.hpp"
#include "vocabulary/camera_bodies.hpp"
#include "vocabulary/scrittura_sicura.hpp"

using namespace varnelt;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> bytes(data, size);
    auto version = ScritturaSicura::versione(bytes);
    auto json = ScritturaSicura::parseJson(bytes);
    if (!json) {
        if (version) __builtin_trap();
        return 0;
    }
    auto bodies = CameraBodies::decode(*json);
    if (!bodies) return 0;
    if (!json->is_object() || !version) __builtin_trap();
    for (const auto& [numberKey, number] : bodies->cameraNumbers)
        if (number < 1 || number > 999999 || !bodies->cameraNumber(numberKey)) __builtin_trap();

    std::string text = writeJson(nlohmann::json(*bodies), JsonLayout::prettySorted());
    auto again = ScritturaSicura::parseJson(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (!again || CameraBodies::decode(*again) != *bodies) __builtin_trap();

    // Merging a value with itself changes nothing; lookups by every stored key answer.
    if (bodies->merged(*bodies) != *bodies) __builtin_trap();
    for (const auto& [key, tag] : bodies->tags)
        if (CameraBodies::bodyKey(key, std::nullopt) && !bodies->tag(key)) __builtin_trap();
    return 0;
}
