#pragma once
// Helpers shared by the rename fuzz targets: cutting one input into its parts, failing loudly,
// and the decode-encode-decode round trip of the stored JSON forms.
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/json_writer.hpp"
#include "vocabulary/scrittura_sicura.hpp"

namespace varnelt::fuzz {

inline void require(bool ok) {
    if (!ok) std::abort();
}

// The text up to the next `separator` (or the rest); `rest` moves past it.
inline std::string_view nextPart(std::string_view& rest, char separator = '\0') {
    const auto end = rest.find(separator);
    const auto part = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    return part;
}

// A document that T reads writes back to one that reads equal, with an equal hash.
template <class T>
void roundTrip(const nlohmann::json& j) {
    std::optional<T> value;
    try {
        value.emplace(j.template get<T>());
    } catch (const nlohmann::json::exception&) { return; }
    const std::string text = writeJson(nlohmann::json(*value), JsonLayout::compactSorted());
    const auto again =
        ScritturaSicura::parseJson(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    require(again.has_value());
    const T read = again->template get<T>();
    require(read == *value && std::hash<T>{}(read) == std::hash<T>{}(*value));
}

}  // namespace varnelt::fuzz
