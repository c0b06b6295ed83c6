// Saved cull filters: decoding refuses with a JSON error or gives a filter that survives a
// round trip and can be asked about any marks.
#include <cstddef>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "cull/cull_filter.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto j = nlohmann::json::parse(data, data + size, nullptr, false);
    if (j.is_discarded()) return 0;
    try {
        const auto filter = j.get<varnelt::CullFilter>();
        if (nlohmann::json(filter).get<varnelt::CullFilter>() != filter) __builtin_trap();
        for (int stars = 0; stars <= 5; ++stars)
            (void)filter.matches(varnelt::Marks(stars, varnelt::LabelColor::red, varnelt::Flag::pick, stars));
        (void)filter.matches(varnelt::Marks());
    } catch (const nlohmann::json::exception&) {}
    return 0;
}
