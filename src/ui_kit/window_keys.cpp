#include "ui_kit/window_keys.hpp"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>

namespace varnelt {

namespace {

// Keys that move between a question's buttons: pressed on purpose, they are not typing.
bool movesFocus(int key) {
    return key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Left || key == Qt::Key_Right ||
           key == Qt::Key_Up || key == Qt::Key_Down;
}

// A modifier pressed on its own comes just before the key it goes with (Shift before a capital,
// Alt before a mnemonic): not typing by itself.
bool isModifier(int key) {
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_AltGr ||
           key == Qt::Key_Meta || key == Qt::Key_Super_L || key == Qt::Key_Super_R;
}

// While a popup is open (a combo box's list, a menu, a completer), Escape is its: claimed before
// the shortcuts are matched, so that no window's Escape acts on it. A combo box's list closes on
// the claim itself and leaves it unclaimed, so without this the window's Escape closed the
// window too.
class EscapeToPopup final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::ShortcutOverride && QApplication::activePopupWidget() &&
            static_cast<QKeyEvent*>(event)->matches(QKeySequence::Cancel))
            event->accept();
        return false;
    }
};

}  // namespace

StrayKeyGuard::StrayKeyGuard(QWidget& question, Now now)
    : QObject(&question), question_(&question), now_(std::move(now)) {
    shownAt_ = this->now();
    // Keys go to the focus widget and clicks to the widget under the pointer, wherever they are in
    // the question; and typing in the application's other windows counts as typing.
    qApp->installEventFilter(this);
}

std::chrono::steady_clock::time_point StrayKeyGuard::now() const {
    return now_ ? now_() : std::chrono::steady_clock::now();
}

bool StrayKeyGuard::inside(const QObject* object) const {
    const auto* widget = qobject_cast<const QWidget*>(object);
    return widget && question_ && (widget == question_ || question_->isAncestorOf(widget));
}

bool StrayKeyGuard::keyIsCalm(const QKeyEvent& key) const {
    if (now() - shownAt_ < calm) return false;
    if (!lastKeyAt_) return true;
    // The window system's times tell when the keys were pressed, however late they arrive.
    const quint64 stamp = key.timestamp();
    if (stamp != 0 && lastKeyStamp_ != 0 && stamp >= lastKeyStamp_)
        return stamp - lastKeyStamp_ >= static_cast<quint64>(calm.count());
    return now() - *lastKeyAt_ >= calm;
}

bool StrayKeyGuard::eventFilter(QObject* watched, QEvent* event) {
    // A key reaches the window first and then its widgets: the widgets' deliveries are the ones
    // that count.
    if (!watched->isWidgetType()) return false;
    switch (event->type()) {
    case QEvent::Show:
        if (watched == question_) shownAt_ = now();
        return false;
    case QEvent::ShortcutOverride: {
        if (!inside(watched) || keyIsCalm(static_cast<QKeyEvent&>(*event))) return false;
        // Claimed, so that no shortcut acts on it; the press that follows is held back.
        event->accept();
        return true;
    }
    case QEvent::KeyPress: {
        auto& key = static_cast<QKeyEvent&>(*event);
        if (event == passing_ && key.key() == passingKey_) return false;
        passing_ = nullptr;
        const bool here = inside(watched);
        const bool held = here && !keyIsCalm(key);
        if (!isModifier(key.key()) && (!here || held || !movesFocus(key.key()))) {
            lastKeyAt_ = now();
            lastKeyStamp_ = key.timestamp();
        }
        if (!here) return false;
        if (held) {
            heldKeys_.insert(key.key());
            return true;
        }
        heldKeys_.remove(key.key());
        passing_ = event;
        passingKey_ = key.key();
        return false;
    }
    case QEvent::KeyRelease: {
        passing_ = nullptr;
        const int key = static_cast<QKeyEvent&>(*event).key();
        if (!inside(watched) || !heldKeys_.contains(key)) return false;
        if (!static_cast<QKeyEvent&>(*event).isAutoRepeat()) heldKeys_.remove(key);
        return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (!inside(watched) || now() - shownAt_ >= calm) return false;
        heldClick_ = true;
        return true;
    case QEvent::MouseButtonRelease:
        if (!inside(watched) || !heldClick_) return false;
        heldClick_ = false;
        return true;
    default: return false;
    }
}

void closeOnEscape(QWidget& window) {
    static QPointer<EscapeToPopup> popups;
    if (!popups) {
        popups = new EscapeToPopup(qApp);
        qApp->installEventFilter(popups);
    }
    auto* escape = new QAction(&window);
    escape->setObjectName(QStringLiteral("action.closeByEscape"));
    escape->setShortcut(QKeySequence(Qt::Key_Escape));
    QObject::connect(escape, &QAction::triggered, &window, &QWidget::close);
    window.addAction(escape);
}

}  // namespace varnelt
