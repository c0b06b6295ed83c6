/*
 * Follows the pointer over widgets and turns it into animated feedback. Enter and leave events
 * flip a hovering flag, which starts an animation on a property given by name; the property's
 * setter then hands new values to a graphics effect or asks for a repaint. The lift and the
 * highlight do this from outside, as event filters parented to their target, while the card button
 * overrides its own events and adds a second, independent progress for presses. Rows painted by a
 * delegate share the highlight's look through free functions that keep no state.
 */
#include "ui_kit/hover.hpp"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionViewItem>
#include <QWidget>

#include "ui_kit/kit_parts.hpp"
#include "ui_kit/palette.hpp"
#include "ui_kit/sizes_motion.hpp"

namespace varnelt {

namespace {

// Built on the first call and shared by every later one, as are the two below.
const Animazione& mollaHover() {
    static const Animazione a = Movimento::molla(180, 85);
    return a;
}

const Animazione& mollaPressione() {
    static const Animazione a = Movimento::molla(100, 85);
    return a;
}

const Animazione& comparsaEvidenza() {
    static const Animazione a{Movimento::rapido().curva, 120};
    return a;
}

// With WA_Hover set, Qt can send a widget both Enter and HoverEnter for one arrival. The hovering
// flag at each caller makes the second one a no-op, so the animation does not restart; leaving
// works the same way.
bool entra(QEvent::Type tipo) { return tipo == QEvent::Enter || tipo == QEvent::HoverEnter; }
bool esce(QEvent::Type tipo) { return tipo == QEvent::Leave || tipo == QEvent::HoverLeave; }

// Mixes each channel linearly, alpha included: alphas 0.2 and 0.6 at t = 0.5 give 0.4. Nothing is
// clamped here, so t must already lie between 0 and 1 or a channel may leave the range a colour
// accepts.
QColor misto(const QColor& a, const QColor& b, double t) {
    const auto l = [t](float x, float y) { return x + (y - x) * static_cast<float>(t); };
    return QColor::fromRgbF(l(a.redF(), b.redF()), l(a.greenF(), b.greenF()), l(a.blueF(), b.blueF()),
                            l(a.alphaF(), b.alphaF()));
}

QColor conAlfa(QColor colore, double alfa) {
    colore.setAlphaF(static_cast<float>(std::clamp(alfa, 0.0, 1.0)));
    return colore;
}

}  // namespace

// The target owns both objects: this one as a child, the effect through setGraphicsEffect, which
// also deletes an effect the widget had before.
HoverLift::HoverLift(QWidget& target) : QObject(&target), target_(&target), effect_(new kit::EffettoRilievo) {
    target.setGraphicsEffect(effect_);
    target.setCursor(Qt::PointingHandCursor);
    target.setAttribute(Qt::WA_Hover);
    target.installEventFilter(this);
}

bool HoverLift::isLifted() const { return hovering_ && target_ != nullptr && target_->isEnabled(); }

// Progress is not clamped here, so a spring that overshoots shows: 1.1 gives a scale of 1.033. The
// shadow's radius and offset may overshoot too but never go below zero, while its opacity factor
// stops at 1.
double HoverLift::scale() const { return Movimento::riduci() ? 1.0 : 1.0 + 0.03 * progress_; }

QColor HoverLift::shadowColor() const {
    if (target_ == nullptr) return Qt::transparent;
    return Tavolozza::grafite().conOpacita(0.35 * std::clamp(progress_, 0.0, 1.0)).per(*target_);
}

double HoverLift::shadowRadius() const { return 8 * std::max(0.0, progress_); }

QPointF HoverLift::shadowOffset() const { return {0, 3 * std::max(0.0, progress_)}; }

// The animation reaches this through the property name, so renaming the property means changing
// the string in follow().
void HoverLift::setProgress(double progress) {
    progress_ = progress;
    effect_->imposta(scale(), 1.0, shadowColor(), shadowRadius(), shadowOffset());
}

// The goal is computed afresh from the flag and the enabled state. A widget disabled under the
// pointer therefore sinks with hovering_ still true, and rises again if enabled before the pointer
// leaves.
void HoverLift::follow() {
    const double meta = isLifted() ? 1.0 : 0.0;
    animazioneSobria(*this, "progress", meta, mollaHover());
}

bool HoverLift::eventFilter(QObject*, QEvent* event) {
    const QEvent::Type tipo = event->type();
    if (entra(tipo) && !hovering_) {
        hovering_ = true;
        follow();
    } else if (esce(tipo) && hovering_) {
        hovering_ = false;
        follow();
    } else if (tipo == QEvent::EnabledChange || tipo == QEvent::PaletteChange) {
        follow();
        // A palette change leaves the progress as it is, so the same value is set again to compute
        // the shadow colour from the new palette.
        setProgress(progress_);
    }
    // The filter only watches: the widget still gets each event.
    return false;
}

HoverLift* hoverLift(QWidget& target) { return new HoverLift(target); }

HoverHighlight::HoverHighlight(QWidget& target, double cornerRadius, bool isEnabled, QMarginsF outset)
    : QObject(&target), target_(&target), cornerRadius_(cornerRadius), enabled_(isEnabled), outset_(outset) {
    target.setCursor(Qt::PointingHandCursor);
    target.setAttribute(Qt::WA_Hover);
    target.installEventFilter(this);
}

// Switches at once, without animation. The strength goes on following the pointer while disabled,
// so enabling a hovered widget shows the fill immediately.
void HoverHighlight::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    if (target_ != nullptr) target_->update();
}

QRectF HoverHighlight::highlightRect() const {
    if (target_ == nullptr) return {};
    return QRectF(target_->contentsRect()).marginsAdded(outset_);
}

QColor HoverHighlight::fill() const {
    if (target_ == nullptr || !enabled_) return Qt::transparent;
    return Sistema::primario().conOpacita(0.08 * std::clamp(strength_, 0.0, 1.0)).per(*target_);
}

void HoverHighlight::setStrength(double strength) {
    strength_ = strength;
    if (target_ != nullptr) target_->update();
}

bool HoverHighlight::eventFilter(QObject*, QEvent* event) {
    const QEvent::Type tipo = event->type();
    if (entra(tipo) && !hovering_) {
        hovering_ = true;
        animazioneSobria(*this, "strength", 1.0, comparsaEvidenza());
    } else if (esce(tipo) && hovering_) {
        hovering_ = false;
        animazioneSobria(*this, "strength", 0.0, comparsaEvidenza());
    } else if (tipo == QEvent::Paint && target_ != nullptr) {
        // A filter sees the paint event before the widget does, so the fill ends up behind the
        // content. The painter must be gone before the widget opens its own, which the inner scope
        // ensures.
        const QColor colore = fill();
        if (colore.alpha() > 0) {
            QPainter painter(target_);
            painter.setRenderHint(QPainter::Antialiasing);
            QPainterPath forma;
            forma.addRoundedRect(highlightRect(), cornerRadius_, cornerRadius_);
            painter.fillPath(forma, colore);
        }
    }
    return false;
}

HoverHighlight* hoverHighlight(QWidget& target, double cornerRadius, bool isEnabled, QMarginsF outset) {
    return new HoverHighlight(target, cornerRadius, isEnabled, outset);
}

HoverHighlight* hoverRow(QWidget& row, bool off) {
    const QMarginsF bordo = HoverRow::outset;
    // Margins equal to the outset make the highlight cover the row exactly: a 200 by 24 row has
    // contents of 192 by 20 at (4, 2), and adding the outset gives back the full rectangle.
    row.setContentsMargins(bordo.toMargins());
    row.setSizePolicy(QSizePolicy::Expanding, row.sizePolicy().verticalPolicy());
    // The empty trailing part reacts too: the whole rectangle takes the pointer.
    row.setAttribute(Qt::WA_TransparentForMouseEvents, false);
    // Mouse events the row does not handle go on to its parent.
    row.setAttribute(Qt::WA_NoMousePropagation, false);
    return new HoverHighlight(row, HoverRow::cornerRadius, !off, bordo);
}

namespace HoverRow {

QRect content(const QRect& item) { return item.marginsRemoved(outset.toMargins()); }

// Hover is all or nothing here, with no strength to fade.
QColor fill(const QPalette& palette, bool hovering, bool off) {
    if (!hovering || off) return Qt::transparent;
    return Sistema::primario().conOpacita(0.08).per(palette);
}

void paint(QPainter& painter, const QStyleOptionViewItem& option, bool off) {
    const QColor colore = fill(option.palette, option.state.testFlag(QStyle::State_MouseOver), off);
    if (colore.alpha() == 0) return;
    // The painter belongs to the caller, so the antialiasing hint must not leak into what is drawn
    // next.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath forma;
    forma.addRoundedRect(QRectF(option.rect), cornerRadius, cornerRadius);
    painter.fillPath(forma, colore);
    painter.restore();
}

}  // namespace HoverRow

CardButtonStyle::Body CardButtonStyle::body(const QPalette& palette, double hover, double press, bool pressed,
                                            bool reduceMotion) const {
    const double h = std::clamp(hover, 0.0, 1.0);
    Body corpo;
    corpo.fill = misto(Sistema::secondario().conOpacita(0.06).per(palette),
                       Tavolozza::grafite().conOpacita(0.1).per(palette), h);
    corpo.border = misto(Sistema::secondario().conOpacita(0.18).per(palette),
                         Tavolozza::grafite().conOpacita(0.8).per(palette), h);
    corpo.borderWidth = 1 + 0.5 * h;
    if (reduceMotion) {
        corpo.scale = 1;
        // Without scaling, a press shows as a fade. It reads the button's down state, not the
        // press progress, so it takes effect at once.
        corpo.opacity = pressed ? 0.8 : 1;
    } else {
        // Press moves the scale from the hovered size towards 0.98, wherever hover stands. With
        // hover at 1, a press of 0 gives 1.015, 0.5 gives 0.9975 and 1 gives 0.98.
        const double sospeso = 1 + 0.015 * hover;
        corpo.scale = sospeso + (0.98 - sospeso) * press;
    }
    corpo.shadow = conAlfa(Qt::black, 0.12 * h);
    corpo.shadowRadius = 10 * h;
    corpo.shadowOffset = {0, 4 * h};
    return corpo;
}

CardButton::CardButton(CardButtonStyle style, QWidget* parent)
    : QAbstractButton(parent), style_(style), effect_(new kit::EffettoRilievo) {
    setGraphicsEffect(effect_);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QAbstractButton::pressed, this, [this] {
        animazioneSobria(*this, "pressProgress", 1.0, mollaPressione());
        // The look also depends on isDown(), which has just changed without passing through a
        // setter, so it is applied here as well.
        apply();
    });
    connect(this, &QAbstractButton::released, this, [this] {
        animazioneSobria(*this, "pressProgress", 0.0, mollaPressione());
        apply();
    });
}

CardButtonStyle::Body CardButton::body() const {
    return style_.body(palette(), hover_, press_, isDown(), Movimento::riduci());
}

void CardButton::setHoverProgress(double value) {
    hover_ = value;
    apply();
}

void CardButton::setPressProgress(double value) {
    press_ = value;
    apply();
}

// The effect takes scale, opacity and shadow; update() is for the fill and border, which
// paintEvent draws.
void CardButton::apply() {
    const CardButtonStyle::Body corpo = body();
    effect_->imposta(corpo.scale, corpo.opacity, corpo.shadow, corpo.shadowRadius, corpo.shadowOffset);
    update();
}

bool CardButton::event(QEvent* event) {
    const QEvent::Type tipo = event->type();
    if (entra(tipo) && !hovering_) {
        hovering_ = true;
        animazioneSobria(*this, "hoverProgress", 1.0, mollaHover());
    } else if (esce(tipo) && hovering_) {
        hovering_ = false;
        animazioneSobria(*this, "hoverProgress", 0.0, mollaHover());
    } else if (tipo == QEvent::PaletteChange) {
        apply();
    }
    return QAbstractButton::event(event);
}

// Presses count only inside the rounded shape: with a radius of 12, the point (1, 1) lies outside.
// Hover still reacts over the whole rectangle.
bool CardButton::hitButton(const QPoint& pos) const {
    QPainterPath forma;
    forma.addRoundedRect(QRectF(rect()), style_.cornerRadius, style_.cornerRadius);
    return forma.contains(QPointF(pos));
}

void CardButton::paintEvent(QPaintEvent*) {
    const CardButtonStyle::Body corpo = body();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area(rect());
    const double r = style_.cornerRadius;
    QPainterPath forma;
    forma.addRoundedRect(area, r, r);
    painter.fillPath(forma, corpo.fill);
    // The border lies inside the edge.
    const double mezzo = corpo.borderWidth / 2;
    painter.setPen(QPen(corpo.border, corpo.borderWidth));
    painter.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so the path moves in by half the width: a border of 1.5 is
    // inset by 0.75 and its radius drops from 12 to 11.25, keeping the curves parallel.
    painter.drawRoundedRect(area.adjusted(mezzo, mezzo, -mezzo, -mezzo), r - mezzo, r - mezzo);
    if (hasFocus()) {
        // The ring covers the band from 1 to 3 pixels inside the edge.
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.drawRoundedRect(area.adjusted(2, 2, -2, -2), r - 2, r - 2);
    }
}

}  // namespace varnelt
