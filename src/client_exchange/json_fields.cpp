/*
 * Reads typed members out of parsed JSON and reports trouble as nlohmann exceptions, so callers
 * can catch one family of errors. The functions that take a key fetch the member and hand it to a
 * check of the value alone, which callers also use for array elements. Dates go through text in
 * both directions.
 */
#include "client_exchange/json_fields.hpp"

#include "platform/json_read.hpp"

namespace varnelt::exchange_json {

namespace {

// 302 is the id nlohmann::json itself uses for a value of the wrong type.
[[noreturn]] void wrongType(const nlohmann::json& at, const std::string& what, const char* kind) {
    throw nlohmann::json::type_error::create(302, what + " must be " + kind, &at);
}

std::string quoted(const char* key) { return std::string("\"") + key + "\""; }

}  // namespace

const nlohmann::json& object(const nlohmann::json& j) {
    if (!j.is_object()) wrongType(j, "the value", "an object");
    return j;
}

const nlohmann::json* optionalMember(const nlohmann::json& j, const char* key) {
    auto it = object(j).find(key);
    // Null is treated as missing here, but a value of the wrong type is still returned, and the
    // caller's type check then throws.
    if (it == j.end() || it->is_null()) return nullptr;
    return &*it;
}

const nlohmann::json& array(const nlohmann::json& j, const char* key) {
    // at() throws when the key is missing; a null gets past it and fails the array test instead.
    const auto& value = object(j).at(key);
    if (!value.is_array()) wrongType(value, quoted(key), "an array");
    return value;
}

std::string textValue(const nlohmann::json& value, const char* what) {
    if (!value.is_string()) wrongType(value, what, "a string");
    return value.get<std::string>();
}

std::string text(const nlohmann::json& j, const char* key) { return textValue(object(j).at(key), key); }

std::optional<std::string> optionalText(const nlohmann::json& j, const char* key) {
    if (const auto* value = optionalMember(j, key)) return textValue(*value, key);
    return std::nullopt;
}

std::int64_t integerValue(const nlohmann::json& value, const char* what) {
    return JsonRead::requireInteger(value, what);
}

std::int64_t integer(const nlohmann::json& j, const char* key) { return integerValue(object(j).at(key), key); }

std::optional<std::int64_t> optionalInteger(const nlohmann::json& j, const char* key) {
    if (const auto* value = optionalMember(j, key)) return integerValue(*value, key);
    return std::nullopt;
}

Instant date(const nlohmann::json& j, const char* key) {
    const std::string t = text(j, key);
    auto at = dates::parseISO8601WholeSeconds(t);
    // A text that does not parse as a date becomes a JSON exception too, so a bad date reaches
    // callers the same way as a bad type.
    if (!at)
        throw nlohmann::json::other_error::create(
            501, quoted(key) + ": expected date string to be ISO8601-formatted, got " + t, &j);
    return *at;
}

std::string dateText(Instant at) { return dates::iso8601(at); }

std::string bytesAsText(std::span<const std::uint8_t> bytes) {
    // The length is passed along, so a zero byte does not end the text early.
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

nlohmann::json parse(std::span<const std::uint8_t> bytes) { return nlohmann::json::parse(bytes.begin(), bytes.end()); }

}  // namespace varnelt::exchange_json
