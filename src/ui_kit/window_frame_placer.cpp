#include "ui_kit/window_frame_placer.hpp"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QWidget>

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

// Saves a kept window's frame as it changes.
class Keeper final : public QObject {
public:
    Keeper(QWidget* window, UserDefaults& defaults) : QObject(window), defaults_(defaults) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Hide:
            if (static_cast<QWidget*>(watched)->isVisible() || event->type() == QEvent::Hide)
                WindowFramePlacer::save(static_cast<QWidget*>(watched), defaults_);
            break;
        default: break;
        }
        return false;
    }

private:
    UserDefaults& defaults_;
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
    restore(window, defaults);
    window->installEventFilter(new Keeper(window, defaults));
}

}  // namespace varnelt
