#pragma once
#include <cstddef>

namespace varnelt {

// Folds one more hash value into a running hash (the boost-style mix), for value types whose
// std::hash covers several fields.
constexpr std::size_t hashMix(std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

}  // namespace varnelt
