// Decodes arbitrary text as the JSON of a capture-time change. A change that decodes is written
// again and decodes to the same change.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "capture_time/capture_time.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace varnelt;
    const auto json =
        nlohmann::json::parse(std::string_view(reinterpret_cast<const char*>(data), size), nullptr, false);
    if (json.is_discarded()) return 0;
    CaptureTimeChange change;
    try {
        change = json.get<CaptureTimeChange>();
    } catch (const nlohmann::json::exception&) { return 0; }
    const auto again = nlohmann::json::parse(nlohmann::ordered_json(change).dump()).get<CaptureTimeChange>();
    if (!(again == change)) std::abort();
    return 0;
}
