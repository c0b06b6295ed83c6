#pragma once
// The integer parse of a text as the family's files and typed codes expect it: an optional "+"
// or "-" and one or more ASCII digits, nothing else, within the signed 64-bit range.
#include <cstdint>
#include <optional>
#include <string_view>

namespace varnelt {

// Absent for anything else, including a longer number, blanks and an empty text.
std::optional<std::int64_t> parseInteger(std::string_view text);

}  // namespace varnelt
