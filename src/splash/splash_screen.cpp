/*
 * Puts up a frameless, always-on-top start-up card and keeps the application's other windows off
 * the screen until it goes. Showing the card first holds the windows already visible, then
 * installs an application-wide event filter that holds later ones as they show. A left click or
 * the timer leads to the same dismissal, which empties the shared state, brings the held windows
 * back and either closes the card at once or cross-fades it with them. It all relies on widgets
 * and one unlocked static state, so it belongs on the GUI thread.
 */
#include "splash/splash_screen.hpp"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <algorithm>
#include <vector>

#include "ui_kit/kit_text.hpp"
#include "ui_kit/sizes_motion.hpp"

namespace varnelt {

namespace {

QColor colorOf(const AppColor& color) { return QColor::fromRgbF(color.red, color.green, color.blue, color.alpha); }

QFont systemFont(int pixels, QFont::Weight weight, bool monospaced = false) {
    QFont font = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QApplication::font();
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// Deletes itself on close, so other code keeps it only through a QPointer. The identity is stored
// by value because painting goes on after the call that created the card has returned.
class SplashCard final : public QWidget {
public:
    SplashCard(const AppIdentity& identity, bool isBeta)
        : QWidget(nullptr,
                  Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
          identity_(identity),
          version_(SplashScreen::versionLine(isBeta)) {
        setObjectName(QStringLiteral("splash"));
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_DeleteOnClose);
        setFixedSize(SplashScreen::cardSize);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(
            QStringLiteral("varnelt %1, %2, %3")
                .arg(QString::fromStdString(identity.wordmark), QString::fromStdString(identity.name), version_));
    }

protected:
    // Dismissal may close the card from inside this handler; delete-on-close defers the
    // destruction to the event loop, so the widget outlives the call.
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) SplashScreen::dismiss();
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        const QColor color = colorOf(identity_.splashColor);
        const QColor ink = colorOf(identity_.splashInk);
        QPainterPath card;
        card.addRoundedRect(QRectF(rect()), 16, 16);
        painter.fillPath(card, color);

        QFont family = systemFont(54, QFont::Black);
        family.setStretch(QFont::Expanded);
        family.setLetterSpacing(QFont::AbsoluteSpacing, -2);
        const QFont word = systemFont(22, QFont::DemiBold, true);
        const QFont name = systemFont(17, QFont::Medium);
        const QFont version = systemFont(13, QFont::Medium, true);
        const QFontMetrics familyMetrics(family), wordMetrics(word), nameMetrics(name), versionMetrics(version);

        const QString wordmark = QString::fromStdString(identity_.wordmark);
        const int chipHeight = wordMetrics.height() + 6;
        const int rowHeight = std::max(familyMetrics.height(), chipHeight);
        // The version's height is counted here although that line is placed from the bottom edge,
        // so it is reserved and the upper rows do not run into it while the content fits.
        const int content = rowHeight + 6 + nameMetrics.height() + versionMetrics.height();
        const int padding = 40;
        // With a card 300 high and content of 140, spare is 80 and the first row starts at 80; the
        // version still ends at 260. Content too tall for the card gives 0, so the row never
        // starts above the padding.
        const int spare = std::max(0, height() - 2 * padding - content);
        int y = padding + spare / 2;

        painter.setPen(ink);
        painter.setFont(family);
        const QString familyWord = QStringLiteral("varnelt");
        painter.drawText(QRect(padding, y, width(), rowHeight), Qt::AlignLeft | Qt::AlignVCenter, familyWord);
        const int chipX = padding + familyMetrics.horizontalAdvance(familyWord) + 12;
        // The extra 20 leaves 10 pixels on either side of the centred word, and half the height
        // difference centres the chip on the row.
        const QRect chip(chipX, y + (rowHeight - chipHeight) / 2, wordMetrics.horizontalAdvance(wordmark) + 20,
                         chipHeight);
        QPainterPath chipShape;
        chipShape.addRoundedRect(QRectF(chip), 7, 7);
        painter.fillPath(chipShape, ink);
        painter.setPen(color);
        painter.setFont(word);
        painter.drawText(chip, Qt::AlignCenter, wordmark);
        y += rowHeight + 6;

        painter.setPen(ink);
        painter.setOpacity(0.8);
        painter.setFont(name);
        painter.drawText(QRect(padding, y, width() - 2 * padding, nameMetrics.height()), Qt::AlignLeft,
                         QString::fromStdString(identity_.name));

        // Painter opacity is absolute, so this replaces the 0.8 above instead of multiplying with
        // it.
        painter.setOpacity(0.75);
        painter.setFont(version);
        const int versionY = height() - padding - versionMetrics.height();
        painter.drawText(QRect(padding, versionY, width() - 2 * padding, versionMetrics.height()), Qt::AlignLeft,
                         version_);
    }

private:
    AppIdentity identity_;
    QString version_;
};

void hold(QWidget* window);

// Keeps windows that show while the card is up off screen.
class ShowWatch final : public QObject {
public:
    using QObject::QObject;
    // Qt sends Show before it maps the native window, so a window held here does not flash up
    // first. Returning false lets the event continue to its receiver.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType()) hold(static_cast<QWidget*>(watched));
        return false;
    }
};

// Entries are QPointers because windows may be destroyed while held; such entries turn null and
// are skipped on dismissal.
struct State {
    QPointer<SplashCard> card;
    std::vector<QPointer<QWidget>> held;
    QPointer<ShowWatch> watch;
};

State& state() {
    static State shared;
    return shared;
}

void hold(QWidget* window) {
    State& s = state();
    // The filter sees child widgets too, hence the window test. The card must stay on screen, and
    // fully transparent windows are left alone.
    if (!window->isWindow() || window == s.card || window->windowOpacity() <= 0) return;
    // A window that already carries the attribute must not be listed, since dismissal clears it
    // and would put that window on screen.
    if (window->testAttribute(Qt::WA_DontShowOnScreen)) return;
    if (std::find(s.held.begin(), s.held.end(), window) != s.held.end()) return;
    // Qt keeps the window shown for itself, so its place, size and order stay; only the screen
    // does not get it.
    window->setAttribute(Qt::WA_DontShowOnScreen, true);
    s.held.emplace_back(window);
}

}  // namespace

std::pair<QString, QString> mainBundleVersion() {
    const BuildStamp& stamp = BuildStamp::current();
    return {QString::fromStdString(stamp.version), QString::fromStdString(stamp.build)};
}

// Version 1.2 with build 34 reads "Version 1.2 beta 34" before translation, or "Version 1.2"
// outside beta.
QString SplashScreen::versionLine(bool isBeta, const BuildStamp& stamp) {
    const QString version = QString::fromStdString(stamp.version);
    if (isBeta)
        return kitText(QT_TRANSLATE_NOOP("VarneltKit", "Version %1 beta %2"))
            .arg(version, QString::fromStdString(stamp.build));
    return kitText(QT_TRANSLATE_NOOP("VarneltKit", "Version %1")).arg(version);
}

// Works in floating point and rounds once at the end: in an area of 1920 by 1040 at the origin, a
// 480 by 300 card would land at 720, 370.
QPoint SplashScreen::cardOrigin(const QRect& availableArea) {
    const QPointF centre = QRectF(availableArea).center();
    return QPoint(qRound(centre.x() - cardSize.width() / 2.0), qRound(centre.y() - cardSize.height() / 2.0));
}

bool SplashScreen::canFade() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

// Null as soon as dismissal begins, even while the card is still fading out.
QWidget* SplashScreen::card() { return state().card; }

bool SplashScreen::holds(const QWidget* window) {
    const auto& held = state().held;
    return std::find(held.begin(), held.end(), window) != held.end();
}

void SplashScreen::show(const AppIdentity& identity, bool isBeta, std::chrono::milliseconds delay) {
    State& s = state();
    if (s.card) return;
    if (qEnvironmentVariableIsSet("XCTestConfigurationFilePath")) return;
    auto* card = new SplashCard(identity, isBeta);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) card->move(cardOrigin(screen->availableGeometry()));
    card->show();
    card->raise();
    // Must be set before the loop below, which also meets the card among the top-level widgets;
    // hold recognises it only through this pointer.
    s.card = card;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible()) hold(window);
    s.watch = new ShowWatch(qApp);
    qApp->installEventFilter(s.watch);
    // The card is the timer's context, so the call is dropped if the card is destroyed first.
    QTimer::singleShot(delay, card, [] { dismiss(); });
}

void SplashScreen::dismiss() {
    State& s = state();
    if (!s.card) return;
    QPointer<SplashCard> card = s.card;
    // Cleared first, so a second click or the timer firing during the fade returns at the check
    // above.
    s.card = nullptr;
    // Destroying the filter also uninstalls it. This has to precede the show calls below, or each
    // window would be held again.
    delete s.watch;
    std::vector<QPointer<QWidget>> held = std::exchange(s.held, {});

    const bool fades = canFade() && !Movimento::riduci();
    QWidget* first = nullptr;
    for (const auto& window : held) {
        if (!window) continue;
        // A window closed while the card was up stays closed.
        const bool meantToShow = window->isVisible();
        // Qt still counts a held window as visible, so show alone would do nothing; hiding it and
        // clearing the attribute first makes show map it for real.
        window->hide();
        window->setAttribute(Qt::WA_DontShowOnScreen, false);
        if (!meantToShow) continue;
        if (!first) first = window;
        // Set before showing, so the window does not appear at full strength ahead of the first
        // animation step.
        if (fades) window->setWindowOpacity(0);
        window->show();
    }
    if (first) {
        first->raise();
        first->activateWindow();
    }
    if (!fades) {
        card->close();
        return;
    }
    auto* fade = new QVariantAnimation(card);
    fade->setDuration(static_cast<int>(fadeDuration.count()));
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    // At 0.25 the card stands at 0.75 opacity and the windows at 0.25. The captured list holds
    // QPointers, so a window destroyed during the fade is passed over.
    QObject::connect(fade, &QVariantAnimation::valueChanged, card, [card, held](const QVariant& value) {
        const double shown = value.toDouble();
        card->setWindowOpacity(1 - shown);
        for (const auto& window : held)
            if (window) window->setWindowOpacity(shown);
    });
    QObject::connect(fade, &QVariantAnimation::finished, card, [card] { card->close(); });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace varnelt
