#pragma once
// The eight photo orientations: 0 to 3 quarter turns clockwise, 4 to 7 a horizontal mirror
// followed by 0 to 3 quarter turns. Any other value stands for its two low bits.
#include <cstdint>
#include <optional>

namespace varnelt::PhotoTurn {

inline constexpr int mirrorHorizontal = 4;
inline constexpr int mirrorVertical = 6;

// 0 to 7 unchanged; anything else (negative values included) reduced to its two low bits.
int normalized(std::int64_t orientation);
bool isMirrored(std::int64_t orientation);
// b applied first, then a.
int compose(std::int64_t a, std::int64_t b);
int inverse(std::int64_t orientation);
// The EXIF orientation value, 1 to 8.
int exifOrientation(std::int64_t orientation);
// The orientation of an EXIF value; absent outside 1 to 8.
std::optional<int> fromEXIF(std::int64_t value);

}  // namespace varnelt::PhotoTurn
