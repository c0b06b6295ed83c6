#include "ui_kit/window_frame_placer.hpp"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace varnelt {

namespace {

constexpr int kTitleStrip = 28;
constexpr int kGrab = 100;
const char* const kPlaced = "varneltFramePlaced";

std::optional<QString> nameOf(const QWidget* window) {
    const QString identifier = window->objectName();
    return WindowFramePlacer::frameName(window->property("frameAutosaveName").toString(),
                                        identifier.isEmpty() ? std::nullopt : std::optional(identifier));
}

// The decoration of the last window seen with its frame: the window manager's, for the windows
// shown after it. None until a window has been shown with a frame.
std::optional<QMargins>& knownDecoration() {
    static std::optional<QMargins> known;
    return known;
}

// What the frame adds around the window, once the window manager has put one there.
std::optional<QMargins> decorationOf(const QWidget* window) {
    const QRect frame = window->frameGeometry();
    const QRect inner = window->geometry();
    if (frame == inner) return std::nullopt;
    const QMargins decoration(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                              frame.bottom() - inner.bottom());
    knownDecoration() = decoration;
    return decoration;
}

// The screen's available area that the saved text names after the frame, when it names one.
std::optional<QRect> savedArea(const QWidget* window, UserDefaults& defaults) {
    const auto name = nameOf(window);
    if (!name) return std::nullopt;
    const QVariant saved = defaults.value(WindowFramePlacer::key(*name));
    if (saved.typeId() != QMetaType::QString) return std::nullopt;
    const QStringList pieces = saved.toString().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (pieces.size() < 8) return std::nullopt;
    int numbers[4] = {};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        numbers[i] = pieces[4 + i].toInt(&ok);
        if (!ok) return std::nullopt;
    }
    return QRect(numbers[0], numbers[1], numbers[2], numbers[3]);
}

// The available area of the screen the window lies on most; a window never moved is on its own.
QRect areaFor(const QWidget* window, const QRect& outer) {
    const QScreen* best = window->screen();
    if (window->testAttribute(Qt::WA_Moved)) {
        qint64 most = 0;
        for (const QScreen* screen : QGuiApplication::screens()) {
            const QRect overlap = screen->availableGeometry().intersected(outer);
            const qint64 size = overlap.isEmpty() ? 0 : qint64(overlap.width()) * overlap.height();
            if (size > most) {
                most = size;
                best = screen;
            }
        }
    }
    if (!best) best = QGuiApplication::primaryScreen();
    return best ? best->availableGeometry() : QRect();
}

// Before the window is mapped, one never moved is left for the window manager to place (it keeps
// it on screen); after, it is moved wherever it was put.
void fitWith(QWidget* window, const QMargins& decoration, bool mapped) {
    const QRect frame(window->pos(), window->size());
    const QRect outer(frame.topLeft(), frame.size().grownBy(decoration));
    const QRect area = areaFor(window, outer);
    if (area.isEmpty()) return;
    const QRect fits = WindowFramePlacer::fitted(frame, decoration, area, window->minimumSize());
    if (fits.size() != frame.size()) window->resize(fits.size());
    if (fits.topLeft() != frame.topLeft() && (mapped || window->testAttribute(Qt::WA_Moved)))
        window->move(fits.topLeft());
}

// Restores each window's frame at its first show.
class FirstShow final : public QObject {
public:
    FirstShow(QObject* parent, UserDefaults& defaults) : QObject(parent), defaults_(defaults) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget->isWindow()) WindowFramePlacer::place(widget, defaults_);
        }
        return false;
    }

private:
    UserDefaults& defaults_;
};

// Places a kept window at every show and saves its frame as it changes. A window shown again in
// the same run is placed too: the window manager would otherwise choose a new place for it.
class Keeper final : public QObject {
public:
    Keeper(QWidget* window, UserDefaults& defaults) : QObject(window), window_(window), defaults_(defaults) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != window_) {
            // The window's first exposure: its frame is there now.
            if (event->type() == QEvent::Expose) fitToFrame();
            return false;
        }
        // Shown off screen (behind the launch card) is not shown yet.
        if (window_->testAttribute(Qt::WA_DontShowOnScreen)) return false;
        switch (event->type()) {
        case QEvent::Show:
            if (!event->spontaneous()) shown();
            break;
        case QEvent::Move:
        case QEvent::Resize:
            if (window_->isVisible()) {
                fitToFrame();
                WindowFramePlacer::save(window_, defaults_);
            }
            break;
        case QEvent::Hide:
            fitPending_ = false;
            WindowFramePlacer::save(window_, defaults_);
            break;
        default: break;
        }
        return false;
    }

private:
    // Sent before the window is mapped: what is set here is where and how large it appears. The
    // first show was prepared by `keep`, before the window had a native one.
    void shown() {
        if (shownBefore_) {
            WindowFramePlacer::restore(window_, defaults_);
            fitWith(window_, knownDecoration().value_or(WindowFramePlacer::usualDecoration), false);
            // Its place goes to the window manager as the user's own, also when it did not change.
            if (QWindow* handle = window_->windowHandle()) handle->setGeometry(handle->geometry());
        }
        // The native window may be a new one after a close.
        if (QWindow* handle = window_->windowHandle(); handle && handle != handle_) {
            handle->installEventFilter(this);
            handle_ = handle;
        }
        shownBefore_ = true;
        fitPending_ = true;
    }

    // Once the window manager's frame is known: the whole frame inside the screen.
    void fitToFrame() {
        if (!fitPending_ || !window_->isVisible()) return;
        const auto decoration = decorationOf(window_);
        if (!decoration) return;
        fitPending_ = false;
        fitWith(window_, *decoration, true);
    }

    QWidget* window_;
    UserDefaults& defaults_;
    bool fitPending_ = false;
    bool shownBefore_ = false;
    QPointer<QWindow> handle_;
};

}  // namespace

void WindowFramePlacer::install(UserDefaults& defaults) {
    static FirstShow* filter = nullptr;
    if (filter || !qApp) return;
    filter = new FirstShow(qApp, defaults);
    qApp->installEventFilter(filter);
}

void WindowFramePlacer::place(QWidget* window, UserDefaults& defaults) {
    if (!window || window->property(kPlaced).toBool()) return;
    window->setProperty(kPlaced, true);
    restore(window, defaults);
    // Windows and dialogs with a title bar; menus, tooltips and the launch card place themselves.
    const Qt::WindowType type = window->windowType();
    if ((type == Qt::Window || type == Qt::Dialog) && !window->windowFlags().testFlag(Qt::FramelessWindowHint))
        fit(window);
}

std::optional<QString> WindowFramePlacer::frameName(const QString& autosaveName,
                                                    const std::optional<QString>& identifier) {
    if (!autosaveName.isEmpty()) return autosaveName;
    if (!identifier || identifier->isEmpty()) return std::nullopt;
    const auto marker = identifier->indexOf(QStringLiteral("-AppWindow-"));
    if (marker < 0) return *identifier;
    if (marker == 0) return std::nullopt;
    return identifier->left(marker);
}

std::optional<QRect> WindowFramePlacer::parse(const QString& text) {
    const QStringList pieces = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (pieces.size() < 4) return std::nullopt;
    std::vector<double> numbers;
    for (const QString& piece : pieces) {
        bool ok = false;
        const double number = piece.toDouble(&ok);
        if (!ok || !std::isfinite(number) || std::abs(number) > 1e7) return std::nullopt;
        numbers.push_back(number);
    }
    if (!(numbers[2] > 0) || !(numbers[3] > 0)) return std::nullopt;
    return QRectF(numbers[0], numbers[1], numbers[2], numbers[3]).toRect();
}

bool WindowFramePlacer::isReachable(const QRect& frame, const std::vector<QRect>& availableAreas) {
    const QRect strip(frame.x(), frame.y(), frame.width(), kTitleStrip);
    const int needed = std::min(kGrab, frame.width());
    for (const QRect& area : availableAreas) {
        const QRect overlap = area.intersected(strip);
        if (overlap.height() > 0 && overlap.width() >= needed) return true;
    }
    return false;
}

void WindowFramePlacer::restore(QWidget* window, UserDefaults& defaults) {
    const auto name = nameOf(window);
    if (!name) return;
    const QVariant saved = defaults.value(key(*name));
    if (saved.typeId() != QMetaType::QString) return;
    const auto frame = parse(saved.toString());
    if (!frame) return;
    std::vector<QRect> areas;
    for (const QScreen* screen : QGuiApplication::screens()) areas.push_back(screen->availableGeometry());
    if (!isReachable(*frame, areas)) return;
    if (window->pos() == frame->topLeft() && window->size() == frame->size()) return;
    window->move(frame->topLeft());
    window->resize(frame->size());
}

void WindowFramePlacer::save(const QWidget* window, UserDefaults& defaults) {
    const auto name = nameOf(window);
    if (!name) return;
    const QPoint corner = window->pos();
    const QSize size = window->size();
    QString text = QStringLiteral("%1 %2 %3 %4").arg(corner.x()).arg(corner.y()).arg(size.width()).arg(size.height());
    if (const QScreen* screen = window->screen()) {
        const QRect area = screen->availableGeometry();
        text += QStringLiteral(" %1 %2 %3 %4").arg(area.x()).arg(area.y()).arg(area.width()).arg(area.height());
    }
    defaults.setValue(key(*name), text);
}

void WindowFramePlacer::keep(QWidget* window, UserDefaults& defaults) {
    window->setProperty(kPlaced, true);
    // Before the window has a native one, its position is that of its frame.
    const auto area = savedArea(window, defaults);
    restore(window, defaults);
    const QScreen* screen = window->screen();
    // A frame saved on a screen of this very area fitted it with the window manager's frame.
    const bool sameArea = area && screen && *area == screen->availableGeometry();
    fitWith(window, knownDecoration().value_or(sameArea ? QMargins() : usualDecoration), false);
    window->installEventFilter(new Keeper(window, defaults));
}

QRect WindowFramePlacer::fitted(const QRect& frame, const QMargins& decoration, const QRect& area,
                                const QSize& minimum) {
    const QSize room = area.size().shrunkBy(decoration);
    const QSize size = frame.size().boundedTo(room).expandedTo(minimum);
    const QSize outer = size.grownBy(decoration);
    // Into the area from the right and bottom first, so that a window too large for it keeps
    // its top-left corner (and title bar) inside.
    const int x = std::max(area.left(), std::min(frame.x(), area.left() + area.width() - outer.width()));
    const int y = std::max(area.top(), std::min(frame.y(), area.top() + area.height() - outer.height()));
    return {QPoint(x, y), size};
}

void WindowFramePlacer::fit(QWidget* window) {
    if (!window) return;
    // Until the window manager has framed it, its own frame is not known and its place not taken.
    const auto decoration = decorationOf(window);
    fitWith(window, decoration.value_or(knownDecoration().value_or(usualDecoration)), decoration.has_value());
}

}  // namespace varnelt
