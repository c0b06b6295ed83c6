/*
 * Maps evdev key codes to virtual key codes through a fixed switch that keeps no state; a code not
 * listed gives nullopt.
 */
#include "platform/key_codes.hpp"

#include <linux/input-event-codes.h>

namespace varnelt::keycodes {

std::optional<std::uint16_t> virtualKeyFromEvdev(std::uint32_t evdevCode) {
    switch (evdevCode) {
    // Digit row.
    case KEY_1: return 18;
    case KEY_2: return 19;
    case KEY_3: return 20;
    case KEY_4: return 21;
    // The results do not follow the digits: 5 gives 23 but 6 gives 22, and 7 gives 26 but 8 gives
    // 28. Arithmetic on the code cannot replace the table.
    case KEY_5: return 23;
    case KEY_6: return 22;
    case KEY_7: return 26;
    case KEY_8: return 28;
    case KEY_9: return 25;
    case KEY_0: return 29;
    // Keypad digits.
    case KEY_KP0: return 82;
    case KEY_KP1: return 83;
    case KEY_KP2: return 84;
    case KEY_KP3: return 85;
    case KEY_KP4: return 86;
    case KEY_KP5: return 87;
    case KEY_KP6: return 88;
    case KEY_KP7: return 89;
    case KEY_KP8: return 91;
    case KEY_KP9: return 92;
    // The keys right of P: "[" and "]" on an ANSI keyboard.
    case KEY_LEFTBRACE: return 33;
    case KEY_RIGHTBRACE: return 30;
    default: return std::nullopt;
    }
}

}  // namespace varnelt::keycodes
