// The journal's records of an in-file write: snapshots and notes decoded from any JSON text,
// and coded again to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "photo_file/embedded_snapshot.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace varnelt;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)base64Decode(text);
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded()) return 0;
    try {
        auto snapshot = j.get<EmbeddedSnapshot>();
        if (nlohmann::json(snapshot).get<EmbeddedSnapshot>() != snapshot) std::abort();
    } catch (const nlohmann::json::exception&) {}
    try {
        auto note = j.get<EmbeddedNote>();
        if (nlohmann::json(note).get<EmbeddedNote>() != note) std::abort();
    } catch (const nlohmann::json::exception&) {}
    return 0;
}
