/*
 * Measures, paints and handles input for two hand-drawn buttons. In the link, the size hint, the
 * symbol's place and the underline's row all derive from the widget's current font, and painting
 * uses the same figures, so a changed margin must change in each of them. The event handler keeps
 * a hover flag that the underline's colour reads at the next paint. The capsule picks its text and
 * fill by enabled state, and both buttons turn paler while pressed.
 */
#include "ui_kit/buttons.hpp"

#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include "ui_kit/icons.hpp"
#include "ui_kit/palette.hpp"
#include "ui_kit/sizes_motion.hpp"

namespace varnelt {

namespace {

// Between a link's symbol and its text.
constexpr int linkIconGap = 4;

}  // namespace

GraphiteLinkButton::GraphiteLinkButton(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setText(text);
    setCursor(Qt::PointingHandCursor);
    // Asks Qt to send the hover events that event() handles.
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// One pixel of margin on each side accounts for the 2 in the width. With an ascent of 12, a height
// of 15 and text 50 wide, a link with a symbol asks for 68 by 17; painting then starts the text at
// 17 and has exactly 50 left for it.
QSize GraphiteLinkButton::sizeHint() const {
    const QFontMetrics metrics(font());
    const int symbol = icon().isNull() ? 0 : metrics.ascent() + linkIconGap;
    // Room below the descent for the underline.
    return {symbol + metrics.horizontalAdvance(text()) + 2, metrics.height() + 2};
}

QRect GraphiteLinkButton::iconRect() const {
    if (icon().isNull()) return {};
    // As tall as the text's capitals and ascenders, centred on the line.
    const QFontMetrics metrics(font());
    const int side = metrics.ascent();
    return {1, (height() - side) / 2, side, side};
}

// Starts from the baseline, the top of the centred line plus the ascent, and goes down by at least
// one pixel so that the underline never sits on the baseline itself.
int GraphiteLinkButton::underlineY() const {
    const QFontMetrics metrics(font());
    const int cima = (height() - metrics.height()) / 2;
    return cima + metrics.ascent() + std::max(1, metrics.underlinePos());
}

QColor GraphiteLinkButton::underlineColor() const {
    return (hovering_ ? Sistema::primario() : Sistema::secondario().conOpacita(0.6)).per(*this);
}

// One pointer entry can arrive both as Enter and as HoverEnter; testing the flag first asks for
// one repaint per change. The event still goes on to the base class, which does the button's
// normal work.
bool GraphiteLinkButton::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::Enter:
    case QEvent::HoverEnter:
        if (!hovering_) {
            hovering_ = true;
            update();
        }
        break;
    case QEvent::Leave:
    case QEvent::HoverLeave:
        if (hovering_) {
            hovering_ = false;
            update();
        }
        break;
    default: break;
    }
    return QAbstractButton::event(event);
}

void GraphiteLinkButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setOpacity(labelOpacity());
    const QFontMetrics metrics(font());
    const int cima = (height() - metrics.height()) / 2;
    QColor testo = Sistema::primario().per(*this);
    if (!isEnabled()) testo = palette().color(QPalette::Disabled, QPalette::WindowText);
    // The symbol in the text's colour, whatever colours the icon itself has.
    int inizio = 1;
    if (const QRect simbolo = iconRect(); !simbolo.isEmpty()) {
        painter.drawPixmap(simbolo, Icons::tinted(icon(), testo, simbolo.width(), devicePixelRatioF()));
        // QRect::right() is the last column inside the rectangle, so 1 is added to reach the first
        // column after the symbol.
        inizio = simbolo.right() + 1 + linkIconGap;
    }
    painter.setPen(testo);
    painter.drawText(QRect(inizio, cima, width() - inizio - 1, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     text());
    const int spessore = std::max(1, metrics.lineWidth());
    painter.fillRect(QRect(inizio, underlineY(), metrics.horizontalAdvance(text()), spessore), underlineColor());
    if (hasFocus()) {
        QPen bordo(palette().color(QPalette::Highlight), 1, Qt::DotLine);
        painter.setPen(bordo);
        // A pen 1 wide draws the right and bottom edges of a QRect one pixel outside it; the
        // smaller rectangle keeps them visible.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

GraphiteProminentButton::GraphiteProminentButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    // Inside a QDialog a QPushButton starts as auto-default, and would then become the default
    // button when it takes the focus.
    setAutoDefault(false);
    setDefault(false);
    setCursor(Qt::PointingHandCursor);
    setFont(Misure::font(Misure::Stile::corpo, QFont::Medium));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize GraphiteProminentButton::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 2 * paddingX, metrics.height() + 2 * paddingY};
}

QColor GraphiteProminentButton::textColor() const {
    return isEnabled() ? Tavolozza::carta().per(*this) : Sistema::secondario().per(*this);
}

QColor GraphiteProminentButton::fillColor() const {
    return isEnabled() ? Tavolozza::grafite().per(*this)
                       : Sistema::primario().conOpacita(Tavolozza::opacitaTinta).per(*this);
}

void GraphiteProminentButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(capsuleOpacity());
    const QRectF capsula = QRectF(rect());
    const double raggio = capsula.height() / 2;
    QPainterPath forma;
    forma.addRoundedRect(capsula, raggio, raggio);
    painter.fillPath(forma, fillColor());
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        // The ring is 2 wide, so an inset of 1 keeps all of it within the widget.
        painter.drawRoundedRect(capsula.adjusted(1, 1, -1, -1), raggio - 1, raggio - 1);
    }
    painter.setPen(textColor());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

void GraphiteProminentButton::keyPressEvent(QKeyEvent* event) {
    // Return and Enter belong to the dialog's default button, of which this is never one.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // An ignored key goes on to the parent widget, so an enclosing dialog can still act on it.
        event->ignore();
        return;
    }
    QPushButton::keyPressEvent(event);
}

}  // namespace varnelt
