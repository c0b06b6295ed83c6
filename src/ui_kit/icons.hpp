#pragma once
// The windows' symbols by name ("checkmark.circle.fill", "folder", ...). Each name maps to a
// freedesktop icon-theme name and to an SVG bundled with the kit: the desktop's theme draws the
// symbol when it has that icon, the bundled one otherwise.
//
// A symbol name in the code is written as a text literal, either as the first argument of
// Icons::icon or Icons::tinted, or anywhere else with the _symbol suffix (a std::string_view);
// a test reads every such literal in src/ and fails on one the table lacks.
#include <cstddef>
#include <span>
#include <string_view>

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace varnelt {

consteval std::string_view operator""_symbol(const char* text, std::size_t size) { return {text, size}; }

namespace Icons {

struct Entry {
    std::string_view symbol;
    std::string_view themeName;  // empty: no theme icon fits, the bundled one always draws
    std::string_view bundled;    // the file name in the kit's resources
};

// Every symbol the windows use, sorted by symbol name.
std::span<const Entry> table();
bool known(std::string_view symbol);

// The theme's icon when the current theme has it, else the bundled one; a null icon for a name
// the table lacks.
QIcon icon(std::string_view symbol);
// The bundled icon alone, whatever the theme.
QIcon bundled(std::string_view symbol);

// The symbol painted in one colour (its shape as a mask), `size` logical pixels square, at the
// device pixel ratio given (0: the application's). A null pixmap for an unknown name.
QPixmap tinted(std::string_view symbol, const QColor& colour, int size, qreal devicePixelRatio = 0);
// The same for an icon at hand (a button's), whatever its own colours.
QPixmap tinted(const QIcon& source, const QColor& colour, int size, qreal devicePixelRatio = 0);

}  // namespace Icons
}  // namespace varnelt
