#pragma once
// Brings the main window back whatever became of it (minimised, behind others, hidden, closed)
// and tells whether it shows. Windows are found by object name: every window whose name begins
// with the id. Main thread only; holds no state. Some compositors (Wayland) may refuse to raise
// a window the user is not looking at: then it only asks for attention.
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace varnelt {

class MainWindowKeeper {
public:
    enum class Step : std::uint8_t { bringForward, restore, reopen };
    struct Candidate {
        bool isVisible = false;
        bool isMinimized = false;
        bool operator==(const Candidate&) const = default;
    };

    // True when the window found for the id shows and is not minimised.
    static bool isShowing(const QString& id);
    // Brings the window back and says how. The reopen path runs `reopen` when given, else the
    // item titled `title` of the window menu (a QMenu named "windowMenu"), else shows the window
    // found, if any.
    static Step bringBack(const QString& id, const QString& title, const std::function<void()>& reopen = {});
    // The application's top-level window for the id, or none.
    static QWidget* window(const QString& id);

    // The first visible candidate, else the first minimised one, else the first.
    static std::optional<std::size_t> choose(const std::vector<Candidate>& candidates);
    static Step step(bool found, bool visible, bool minimized);
    static bool matches(const std::optional<QString>& identifier, const QString& id);
};

}  // namespace varnelt
