// Decodes file identities and sidecar stamps from arbitrary JSON text; whatever decodes must
// survive a round trip and hash like itself.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "vocabulary/file_identity.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // With exceptions off, malformed text gives a discarded value instead of a throw, so the next
    // line can drop it early.
    const auto document = nlohmann::json::parse(data, data + size, nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded()) return 0;
    try {
        const auto identity = document.get<varnelt::FileIdentity>();
        const nlohmann::json encoded = identity;
        // The value goes through dumped text rather than the JSON object alone, so number and
        // string formatting are tested too. Abort is not an exception, so the catch below cannot
        // hide a mismatch.
        if (!(nlohmann::json::parse(encoded.dump()).get<varnelt::FileIdentity>() == identity)) std::abort();
    } catch (const nlohmann::json::exception&) {}
    // A separate try, so a document refused as an identity is still tried as a stamp.
    try {
        const auto stamp = document.get<varnelt::SidecarStamp>();
        const nlohmann::json encoded = stamp;
        const auto again = nlohmann::json::parse(encoded.dump()).get<varnelt::SidecarStamp>();
        // NaN compares unequal to itself and the JSON library writes it as null, so a stamp
        // holding one is not held to the round trip.
        if (!std::isnan(stamp.modified) && (!(again == stamp) || std::hash<varnelt::SidecarStamp>{}(again) !=
                                                                     std::hash<varnelt::SidecarStamp>{}(stamp)))
            std::abort();
        (void)stamp.modifiedDate();
    } catch (const nlohmann::json::exception&) {}
    return 0;
}
