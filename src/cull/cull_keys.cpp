/*
 * Turns one key press into a culling action, or into nothing. Key positions are tried first,
 * brackets and then digits, and the typed text last, so those keys work even when the event
 * carries no characters.
 */
#include "cull/cull_keys.hpp"

#include <array>
#include <utility>

#include "platform/unicode.hpp"

namespace varnelt {

namespace {

std::optional<int> rotationOf(std::uint16_t keyCode) {
    if (keyCode == 33) return -1;  // "[" on an ANSI keyboard
    if (keyCode == 30) return +1;  // "]"
    return std::nullopt;
}

// Both rows give 0 to 9 and nothing else; press relies on that range when it indexes its colours.
std::optional<int> digitOf(std::uint16_t keyCode) {
    // Key code to digit: the main row, then the keypad.
    static constexpr std::array<std::pair<std::uint16_t, int>, 20> digits = {{
        {29, 0}, {18, 1}, {19, 2}, {20, 3}, {21, 4}, {23, 5}, {22, 6}, {26, 7}, {28, 8}, {25, 9},
        {82, 0}, {83, 1}, {84, 2}, {85, 3}, {86, 4}, {87, 5}, {88, 6}, {89, 7}, {91, 8}, {92, 9},
    }};
    for (const auto& [code, digit] : digits)
        if (code == keyCode) return digit;
    return std::nullopt;
}

}  // namespace

std::optional<CullKeyPress> CullKeys::press(std::uint16_t keyCode, std::optional<std::string_view> characters,
                                            bool advanceFlag, bool advanceModifier) {
    const bool advance = advanceFlag || advanceModifier;
    if (auto turns = rotationOf(keyCode)) return CullKeyPress{CullAction::rotate(*turns), false};
    if (auto digit = digitOf(keyCode)) {
        static constexpr LabelColor colors[] = {LabelColor::red, LabelColor::yellow, LabelColor::green,
                                                LabelColor::blue};
        // Digits 0 to 5 are star counts. The rest index the colours from 6, so 6 is red (index 0)
        // and 9 is blue (index 3).
        if (*digit <= 5) return CullKeyPress{CullAction::stars(*digit), advance};
        return CullKeyPress{CullAction::color(colors[*digit - 6]), advance};
    }
    if (!characters) return std::nullopt;
    // Lowercasing makes Shift and Caps Lock irrelevant. The whole text must match, so a press that
    // typed more than the one letter gives nothing.
    const std::string typed = unicode::lowercased(*characters);
    if (typed == "p") return CullKeyPress{CullAction::flag(Flag::pick), advance};
    if (typed == "x") return CullKeyPress{CullAction::flag(Flag::reject), advance};
    if (typed == "u") return CullKeyPress{CullAction::flag(Flag::none), advance};
    return std::nullopt;
}

}  // namespace varnelt
