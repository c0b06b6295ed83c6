#include "platform/key_codes.hpp"

#include <gtest/gtest.h>

namespace varnelt {
namespace {

// Evdev numbers written out, so that the table is checked against the kernel's, not against itself.
TEST(KeyCodes, mapsTheDigitRowTheKeypadAndTheBracketsByPosition) {
    struct Case {
        std::uint32_t evdev;
        std::optional<std::uint16_t> virtualKey;
    };
    const Case cases[] = {
        {2, 18},
        {3, 19},
        {4, 20},
        {5, 21},
        {6, 23},
        {7, 22},
        {8, 26},
        {9, 28},
        {10, 25},
        {11, 29},
        {82, 82},
        {79, 83},
        {80, 84},
        {81, 85},
        {75, 86},
        {76, 87},
        {77, 88},
        {71, 89},
        {72, 91},
        {73, 92},
        {26, 33},
        {27, 30},
        {25, std::nullopt},  // P is matched by the typed character instead
        {45, std::nullopt},  // X
        {0, std::nullopt},
        {0xFFFFFFFFu, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(keycodes::virtualKeyFromEvdev(c.evdev), c.virtualKey) << c.evdev;
}

}  // namespace
}  // namespace varnelt
