// Marks as stored in family files: decoding either refuses with a JSON error or gives marks
// inside their ranges that survive a round trip.
#include <cstddef>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "vocabulary/marks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto j = nlohmann::json::parse(data, data + size, nullptr, false);
    if (j.is_discarded()) return 0;
    try {
        const auto marks = j.get<varnelt::Marks>();
        if (marks.stars < 0 || marks.stars > 5 || marks.rotation < 0 || marks.rotation > 7) __builtin_trap();
        if (nlohmann::json(marks).get<varnelt::Marks>() != marks) __builtin_trap();
    } catch (const nlohmann::json::exception&) {}
    return 0;
}
