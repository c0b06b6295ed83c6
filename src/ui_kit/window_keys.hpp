#pragma once
// Which keys a window takes: a question that comes up on its own holds back the keys typed for
// another window, and a window's Escape leaves an open popup of it to close first.
#include <chrono>
#include <functional>
#include <optional>

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QWidget>

class QKeyEvent;

namespace varnelt {

// A question the program raises on its own (at launch, from a timer) may come up while the user
// types into another window: a Space or Return meant for a text field would answer it. The guard
// holds back what reaches the question too soon: every key and click in its first second on
// screen, and every key while typing goes on (less than a second after the key before, keys
// typed into other windows of the application included; Tab and the arrows that move between
// its buttons on purpose are not typing). A deliberate key or click after that acts as usual;
// the default button stays the default.
class StrayKeyGuard final : public QObject {
public:
    using Now = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::milliseconds calm{1000};

    // Guards `question` and everything inside it, as long as the question lives (the guard is its
    // child); the first second starts now and again at each showing. `now` defaults to the steady
    // clock.
    explicit StrayKeyGuard(QWidget& question, Now now = {});

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool inside(const QObject* object) const;
    bool keyIsCalm(const QKeyEvent& key) const;
    std::chrono::steady_clock::time_point now() const;

    QPointer<QWidget> question_;
    Now now_;
    std::chrono::steady_clock::time_point shownAt_;
    std::optional<std::chrono::steady_clock::time_point> lastKeyAt_;
    quint64 lastKeyStamp_ = 0;  // the window system's time of that key, 0 when it gave none
    // The press let through, while it goes up from the focus widget to its parents.
    const QEvent* passing_ = nullptr;
    int passingKey_ = 0;
    QSet<int> heldKeys_;  // keys whose press was held back: their release is too
    bool heldClick_ = false;
};

// Escape closes `window` (an action "action.closeByEscape" on it), unless a popup is open over it
// (a combo box's list, a menu, a completer): the popup takes that Escape, and only the next one
// closes the window.
void closeOnEscape(QWidget& window);

}  // namespace varnelt
