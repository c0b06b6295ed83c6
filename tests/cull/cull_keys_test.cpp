/*
 * Turns single key presses into cull actions and checks the result. The first test hands key codes
 * straight to press, while the second passes Linux codes through virtualKeyFromEvdev first, so it
 * covers the two steps together. A press yields an action and one boolean, or nothing when neither
 * the code nor the character means anything here.
 */
#include "cull/cull_keys.hpp"

#include <gtest/gtest.h>

#include "platform/key_codes.hpp"

namespace varnelt {
namespace {

TEST(CullKeys, digitsByPositionLettersByCharacterAndBracketsRotateWithoutAdvancing) {
    struct Case {
        std::uint16_t code;
        std::optional<std::string_view> characters;
        // In the digit and letter rows either of these is enough to set the boolean of the result:
        // code 87 has only the first, code 29 only the second. Rotation stays at false even with
        // both set.
        bool flag, modifier;
        std::optional<CullKeyPress> expected;
    };
    // Code 35 gives pick with "P" and reject with "x", and "u" works with code 0, so letters go by
    // the character. A string of two letters, an empty one or none at all gives no action.
    const Case cases[] = {
        {23, "5", false, false, CullKeyPress{CullAction::stars(5), false}},
        {87, "5", true, false, CullKeyPress{CullAction::stars(5), true}},
        {29, "0", false, true, CullKeyPress{CullAction::stars(0), true}},
        {82, std::nullopt, false, false, CullKeyPress{CullAction::stars(0), false}},
        {22, "6", false, false, CullKeyPress{CullAction::color(LabelColor::red), false}},
        {26, "7", false, false, CullKeyPress{CullAction::color(LabelColor::yellow), false}},
        {91, "8", false, false, CullKeyPress{CullAction::color(LabelColor::green), false}},
        {25, "9", false, false, CullKeyPress{CullAction::color(LabelColor::blue), false}},
        {18, "!", false, false, CullKeyPress{CullAction::stars(1), false}},  // the key decides, not Shift
        {33, "[", true, true, CullKeyPress{CullAction::rotate(-1), false}},
        {30, "]", false, false, CullKeyPress{CullAction::rotate(1), false}},
        {35, "P", false, false, CullKeyPress{CullAction::flag(Flag::pick), false}},
        {35, "x", true, false, CullKeyPress{CullAction::flag(Flag::reject), true}},
        {0, "u", false, false, CullKeyPress{CullAction::flag(Flag::none), false}},
        {35, "pp", false, false, std::nullopt},
        {0, std::nullopt, false, false, std::nullopt},
        {0, "", false, false, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CullKeys::press(c.code, c.characters, c.flag, c.modifier), c.expected)
            << c.code << " " << c.characters.value_or("(none)");
}

TEST(CullKeys, linuxKeyEventsReachThePressThroughTheEvdevMap) {
    // evdev 6 is the 5 of the digit row, 76 the keypad 5, 26 the key right of P.
    EXPECT_EQ(CullKeys::press(*keycodes::virtualKeyFromEvdev(6), "%", false, false)->action, CullAction::stars(5));
    EXPECT_EQ(CullKeys::press(*keycodes::virtualKeyFromEvdev(76), "5", false, false)->action, CullAction::stars(5));
    // The character here is no bracket, yet the result is the same as for "[", because brackets go
    // by position like the digits.
    EXPECT_EQ(CullKeys::press(*keycodes::virtualKeyFromEvdev(26), "ü", false, false)->action, CullAction::rotate(-1));
}

}  // namespace
}  // namespace varnelt
