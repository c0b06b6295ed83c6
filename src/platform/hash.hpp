#pragma once
// Hashes of value types built from the hashes of their members.
#include <cstddef>

namespace varnelt {

// Mixes one member's hash into the hash so far; order matters.
inline std::size_t hashCombine(std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

}  // namespace varnelt
