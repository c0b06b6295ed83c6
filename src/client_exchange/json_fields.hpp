#pragma once
// Typed access to the members of the exchange documents, as a typed decoder reads them: a
// required member must be there with its type, an optional one may be absent or null, and
// anything else throws nlohmann::json::exception (the decoder's error, passed to the caller).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/dates.hpp"

namespace varnelt::exchange_json {

const nlohmann::json& object(const nlohmann::json& j);
// The member, or absent when it is missing or null.
const nlohmann::json* optionalMember(const nlohmann::json& j, const char* key);
const nlohmann::json& array(const nlohmann::json& j, const char* key);

std::string text(const nlohmann::json& j, const char* key);
std::optional<std::string> optionalText(const nlohmann::json& j, const char* key);
std::string textValue(const nlohmann::json& value, const char* what);
std::int64_t integer(const nlohmann::json& j, const char* key);
std::optional<std::int64_t> optionalInteger(const nlohmann::json& j, const char* key);
std::int64_t integerValue(const nlohmann::json& value, const char* what);
// ISO 8601 internet date-time text with whole seconds.
Instant date(const nlohmann::json& j, const char* key);
std::string dateText(Instant at);

std::string bytesAsText(std::span<const std::uint8_t> bytes);
nlohmann::json parse(std::span<const std::uint8_t> bytes);  // throws parse_error

}  // namespace varnelt::exchange_json
