// Decodes credit values from arbitrary JSON text; whatever decodes must survive a round trip.
#include <cstdint>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "vocabulary/iptc_fields.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto document = nlohmann::json::parse(data, data + size, nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded()) return 0;
    varnelt::IPTCFields fields;
    try {
        fields = document.get<varnelt::IPTCFields>();
    } catch (const nlohmann::json::exception&) { return 0; }
    const nlohmann::json encoded = fields;
    const auto again = nlohmann::json::parse(encoded.dump()).get<varnelt::IPTCFields>();
    if (!(again == fields) || std::hash<varnelt::IPTCFields>{}(again) != std::hash<varnelt::IPTCFields>{}(fields))
        std::abort();
    // The value operations must hold up on whatever was decoded.
    (void)fields.filledValues();
    (void)fields.cleanedKeywords();
    (void)fields.isEmpty();
    return 0;
}
