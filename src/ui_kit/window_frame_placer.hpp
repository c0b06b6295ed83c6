#pragma once
// Puts a window back where the user left it, from the frame text kept in the user defaults under
// "NSWindow Frame " and the window's frame name, but only when its title strip can still be
// grabbed on a screen attached now. The text is "x y width height" in global coordinates (the
// frame's top-left corner, y downwards; the size of its contents), followed by the screen's
// available area; readers take the first four numbers. Every window it places is also fitted to
// the screen it opens on, so that no control lies off screen.
#include <QMargins>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>
#include <vector>

#include "app_services/user_defaults.hpp"

class QWidget;

namespace varnelt {

class WindowFramePlacer {
public:
    // Places every window of the process once, at its first show, from the defaults given (the
    // standard ones in the application). A second call does nothing.
    static void install(UserDefaults& defaults);
    // Restores the window and fits a window or dialog with a title bar to its screen, unless it was
    // placed before.
    static void place(QWidget* window, UserDefaults& defaults);
    // The autosave name (the window's "frameAutosaveName" property) when not empty, else the
    // object name up to "-AppWindow-" (none when that part is empty).
    static std::optional<QString> frameName(const QString& autosaveName, const std::optional<QString>& identifier);
    static std::optional<QRect> parse(const QString& text);
    // Whether the frame's top 28 pixels overlap an available area by 100 pixels, or by the
    // whole width of a narrower frame.
    static bool isReachable(const QRect& frame, const std::vector<QRect>& availableAreas);
    static void restore(QWidget* window, UserDefaults& defaults);
    // Writes the window's frame under its name; nothing for a window without one.
    static void save(const QWidget* window, UserDefaults& defaults);
    // Restores the window and fits it to its screen at every show (also after a close in the same
    // run), and saves its frame whenever it moves, resizes or hides.
    static void keep(QWidget* window, UserDefaults& defaults);

    // What the window manager's frame adds around a window before it is shown: a guess a little
    // larger than the common desktops' title bars and borders.
    static constexpr QMargins usualDecoration{4, 36, 4, 8};
    // `frame` (top-left corner of the frame, size of the contents) made no larger than `area` can
    // hold with `decoration` around it, and moved so that all of it lies inside the area. Never
    // smaller than `minimum`; a window that cannot fit keeps its top-left corner in the area.
    static QRect fitted(const QRect& frame, const QMargins& decoration, const QRect& area, const QSize& minimum);
    // Fits the window to the available area of the screen it lies on most, with the decoration
    // its frame has (or `usualDecoration` while it has none). A window that was never moved keeps
    // its place for the window manager to choose; only its size changes.
    static void fit(QWidget* window);

    static QString key(const QString& name) { return QStringLiteral("NSWindow Frame ") + name; }
};

}  // namespace varnelt
