/*
 * Builds two fixed palettes, so that expected pixels can be worked out from known colours. The
 * roles set by hand apply to the active, inactive and disabled groups alike.
 */
#pragma once
// A light and a dark palette for the kit's tests: the window colours the desktop would give.
#include <QColor>
#include <QPalette>

namespace varnelt::test {

inline QPalette chiara() {
    // Qt derives the roles not set below from this button colour.
    QPalette palette(QColor(0xec, 0xec, 0xec));
    palette.setColor(QPalette::Window, QColor(0xec, 0xec, 0xec));
    palette.setColor(QPalette::WindowText, QColor(0, 0, 0));
    palette.setColor(QPalette::Base, QColor(0xff, 0xff, 0xff));
    palette.setColor(QPalette::Text, QColor(0, 0, 0));
    palette.setColor(QPalette::ButtonText, QColor(0, 0, 0));
    palette.setColor(QPalette::Mid, QColor(0xc6, 0xc6, 0xc8));
    return palette;
}

inline QPalette scura() {
    // The button colour comes first, then the window colour; a dark window makes Qt derive light
    // text for the remaining roles.
    QPalette palette(QColor(0x32, 0x32, 0x32), QColor(0x1e, 0x1e, 0x1e));
    palette.setColor(QPalette::Window, QColor(0x1e, 0x1e, 0x1e));
    palette.setColor(QPalette::WindowText, QColor(0xff, 0xff, 0xff));
    palette.setColor(QPalette::Base, QColor(0x28, 0x28, 0x28));
    palette.setColor(QPalette::Text, QColor(0xff, 0xff, 0xff));
    palette.setColor(QPalette::ButtonText, QColor(0xff, 0xff, 0xff));
    palette.setColor(QPalette::Mid, QColor(0x48, 0x48, 0x4a));
    return palette;
}

}  // namespace varnelt::test
