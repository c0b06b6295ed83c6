#pragma once
// Reading the family's JSON the way a typed decoder does: integers that must fit 64 bits, and
// enumerations with payloads stored as an object with exactly one case key. Errors are
// nlohmann::json::type_error 302 (a value of the wrong type), as the rest of the readers throw.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace varnelt::JsonRead {

inline constexpr std::string_view kOneKeyError = "Invalid number of keys found, expected one.";

struct CaseMember {
    std::size_t index;              // position of the case in the names given
    const nlohmann::json& payload;  // the member's value, not yet checked
};

// The one member of `value` whose key is one of `caseNames`; members with other keys are
// ignored. Throws type_error 302 with kOneKeyError when not exactly one key names a case (and
// when `value` is no object at all).
CaseMember oneCase(const nlohmann::json& value, std::span<const std::string_view> caseNames);

// A JSON number that is a whole number in the signed 64-bit range. nlohmann keeps numbers above
// INT64_MAX unsigned: 2^63 is refused, never wrapped. With `integralFloats`, 3.0 counts as 3.
std::optional<std::int64_t> integer(const nlohmann::json& value, bool integralFloats = true);
// The same; throws type_error 302 "<what> must be an integer" for anything else.
std::int64_t requireInteger(const nlohmann::json& value, std::string_view what, bool integralFloats = true);

// Refuses a document: other_error 501 with `why`, pointing at `at`.
[[noreturn]] void refuse(const std::string& why, const nlohmann::json& at);

// An error's description without nlohmann's "[json.exception.type_error.302] " prefix.
std::string description(const nlohmann::json::exception& error);

}  // namespace varnelt::JsonRead
