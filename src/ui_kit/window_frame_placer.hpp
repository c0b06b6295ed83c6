#pragma once
// Puts a window back where the user left it, from the frame text kept in the user defaults under
// "NSWindow Frame " and the window's frame name, but only when its title strip can still be
// grabbed on a screen attached now. The text is "x y width height" in global coordinates (the
// frame's top-left corner, y downwards; the size of its contents), followed by the screen's
// available area; readers take the first four numbers.
#include <QRect>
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
    // Restores the window unless it was placed before.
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
    // Restores the window now and saves its frame whenever it moves, resizes or hides.
    static void keep(QWidget* window, UserDefaults& defaults);

    static QString key(const QString& name) { return QStringLiteral("NSWindow Frame ") + name; }
};

}  // namespace varnelt
