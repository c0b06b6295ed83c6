/*
 * Checks parsed JSON values for typed readers: picks the single known case out of an object,
 * narrows numbers to int64_t, and raises or shortens nlohmann's errors. requireInteger() is
 * integer() with absence turned into an exception.
 */
#include "platform/json_read.hpp"

#include <cmath>
#include <limits>

namespace varnelt::JsonRead {

CaseMember oneCase(const nlohmann::json& value, std::span<const std::string_view> caseNames) {
    const nlohmann::json* payload = nullptr;
    std::size_t index = 0;
    int known = 0;
    if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            for (std::size_t i = 0; i < caseNames.size(); ++i) {
                if (caseNames[i] != key) continue;
                ++known;
                index = i;
                // The payload points into `value`, so the returned CaseMember must not outlive it.
                payload = &member;
                break;
            }
        }
    }
    // With the names "a" and "b", {"a":1,"x":2} passes and {"a":1,"b":2} counts two and throws.
    // The throw also keeps a null payload from being dereferenced below.
    if (known != 1) throw nlohmann::json::type_error::create(302, std::string(kOneKeyError), &value);
    return {index, *payload};
}

std::optional<std::int64_t> integer(const nlohmann::json& value, bool integralFloats) {
    // The unsigned test must come first: is_number_integer() is true for unsigned numbers too, and
    // reading a large one as signed would wrap.
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (integralFloats && value.is_number_float()) {
        const double d = value.get<double>();
        // -2^63 is the lowest value; 2^63 is the first double past the range.
        if (std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
            return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

std::int64_t requireInteger(const nlohmann::json& value, std::string_view what, bool integralFloats) {
    if (auto n = integer(value, integralFloats)) return *n;
    throw nlohmann::json::type_error::create(302, std::string(what) + " must be an integer", &value);
}

void refuse(const std::string& why, const nlohmann::json& at) {
    throw nlohmann::json::other_error::create(501, why, &at);
}

std::string description(const nlohmann::json::exception& error) {
    std::string_view text = error.what();
    // "[json.exception.<kind>.<id>] <description>"
    if (text.starts_with("[json.exception.")) {
        // A text without the closing "] " is returned whole.
        if (const auto close = text.find("] "); close != std::string_view::npos) text.remove_prefix(close + 2);
    }
    return std::string(text);
}

}  // namespace varnelt::JsonRead
