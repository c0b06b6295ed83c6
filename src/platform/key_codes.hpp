#pragma once
// Key positions for keyboard shortcuts that follow the physical key rather than the layout: the
// digit row, the numeric keypad and the two keys right of P. The culling keys compare the
// virtual key codes of the family's original platform (ANSI positions); Linux key events carry
// evdev codes, which in Qt are QKeyEvent::nativeScanCode() minus 8 under X11 and Wayland.
#include <cstdint>
#include <optional>

namespace varnelt::keycodes {

// The virtual key code of the key at the position of this evdev code; absent for a key outside
// the digit row, the keypad digits and the two bracket keys.
std::optional<std::uint16_t> virtualKeyFromEvdev(std::uint32_t evdevCode);

}  // namespace varnelt::keycodes
