#pragma once
// Standard Base64 with padding.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varnelt {

std::string base64Encode(std::span<const std::uint8_t> bytes);
// Absent for anything that is not padded Base64 (no white space, length a multiple of 4).
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text);

}  // namespace varnelt
