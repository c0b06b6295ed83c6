// Decodes arbitrary text as the JSON of a clock-write intent and of a record. Whatever decodes
// is written again and decodes to the same value; a record never writes "sidecarAfter".
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "capture_time/clock_write_records.hpp"

namespace {

template <class T>
void roundTrip(const nlohmann::json& json) {
    T value;
    try {
        value = json.get<T>();
    } catch (const nlohmann::json::exception&) { return; } catch (const std::invalid_argument&) {
        return;
    }
    const nlohmann::ordered_json written = value;
    if (written.contains("sidecarAfter") && !std::is_same_v<T, varnelt::ClockWriteIntent>) std::abort();
    if (!(nlohmann::json::parse(written.dump()).get<T>() == value)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto json =
        nlohmann::json::parse(std::string_view(reinterpret_cast<const char*>(data), size), nullptr, false);
    if (json.is_discarded()) return 0;
    roundTrip<varnelt::ClockWriteIntent>(json);
    roundTrip<varnelt::ClockWriteRecord>(json);
    return 0;
}
