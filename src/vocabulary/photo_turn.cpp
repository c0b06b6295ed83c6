/*
 * Does the arithmetic of photo orientations and converts them to and from EXIF values. Inputs pass
 * through normalized first, except in fromEXIF, which rejects values out of range instead of
 * reducing them.
 */
#include "vocabulary/photo_turn.hpp"

#include <array>

namespace varnelt::PhotoTurn {

namespace {
constexpr std::array<int, 8> kToEXIF = {1, 6, 3, 8, 2, 7, 4, 5};
// Indexed by EXIF value minus 1; it must stay the exact inverse of kToEXIF.
constexpr std::array<int, 8> kFromEXIF = {0, 4, 2, 6, 7, 1, 5, 3};

// Two's complement keeps the low bits of negative values meaningful (-1 is 3).
int lowBits(std::int64_t value) { return static_cast<int>(static_cast<std::uint64_t>(value) & 3u); }
}  // namespace

int normalized(std::int64_t orientation) {
    if (orientation >= 0 && orientation <= 7) return static_cast<int>(orientation);
    return lowBits(orientation);
}

bool isMirrored(std::int64_t orientation) { return normalized(orientation) >= 4; }

// A mirror in a reverses the turns b made before it: a = 4, b = 1 gives (4 - 1) & 3 = 3, plus 4
// for the single mirror, so 7. Two mirrors cancel.
int compose(std::int64_t a, std::int64_t b) {
    const int na = normalized(a), nb = normalized(b);
    const bool aMirrored = na >= 4, bMirrored = nb >= 4;
    const int turns = aMirrored ? ((na - nb) & 3) : ((na + nb) & 3);
    return (aMirrored != bMirrored ? 4 : 0) + turns;
}

// A mirrored orientation undoes itself; a plain turn needs the rest of the circle, so 1 gives 3
// and 0 stays 0.
int inverse(std::int64_t orientation) {
    const int n = normalized(orientation);
    if (n >= 4) return n;
    return (4 - n) & 3;
}

int exifOrientation(std::int64_t orientation) { return kToEXIF[static_cast<std::size_t>(normalized(orientation))]; }

std::optional<int> fromEXIF(std::int64_t value) {
    if (value < 1 || value > 8) return std::nullopt;
    return kFromEXIF[static_cast<std::size_t>(value - 1)];
}

}  // namespace varnelt::PhotoTurn
