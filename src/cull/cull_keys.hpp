#pragma once
// Key presses of the culling view: digit keys set stars or a colour label, the two keys right
// of P rotate, and P, X and U set the flag. Digits and brackets are matched by key position
// (keycodes::virtualKeyFromEvdev gives the codes compared here), letters by what they typed, so
// that they follow the keyboard layout.
#include <cstdint>
#include <optional>
#include <string_view>

#include "vocabulary/marks.hpp"

namespace varnelt {

struct CullKeyPress {
    CullAction action;
    bool advance;  // move on to the next photo afterwards
    friend bool operator==(const CullKeyPress&, const CullKeyPress&) = default;
};

namespace CullKeys {

// Nothing when the key means nothing to culling; either Boolean asks for advancing (rotations
// never advance).
std::optional<CullKeyPress> press(std::uint16_t keyCode, std::optional<std::string_view> characters, bool advanceFlag,
                                  bool advanceModifier);

}  // namespace CullKeys

}  // namespace varnelt
