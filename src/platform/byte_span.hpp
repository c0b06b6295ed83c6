#pragma once
// Text seen as the bytes it is made of, for the routines that take bytes (writes, digests,
// readers of file content).
#include <cstdint>
#include <span>
#include <string_view>

namespace varnelt {

inline std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace varnelt
