#pragma once
// Pointer feedback: a faint highlight behind rows, a lift of buttons, cards that rise under the
// pointer and give way when pressed. Everything honours reduced motion: nothing scales, and what
// changes does so at once. Each effect shows the pointing hand over its widget, enabled or not.
#include <QAbstractButton>
#include <QColor>
#include <QMarginsF>
#include <QObject>
#include <QPointF>
#include <QPointer>

class QPainter;
class QStyleOptionViewItem;

namespace varnelt {

namespace kit {
class EffettoRilievo;
}

// Lifts a widget under the pointer: a little larger, with a graphite shadow. A disabled widget
// stays down.
class HoverLift : public QObject {
    Q_OBJECT
    Q_PROPERTY(double progress READ progress WRITE setProgress)
public:
    explicit HoverLift(QWidget& target);

    bool isHovering() const { return hovering_; }
    bool isLifted() const;
    // What the widget shows now, part way through a change while it animates.
    double scale() const;
    QColor shadowColor() const;
    double shadowRadius() const;
    QPointF shadowOffset() const;

    double progress() const { return progress_; }
    void setProgress(double progress);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();
    QPointer<QWidget> target_;
    kit::EffettoRilievo* effect_;
    bool hovering_ = false;
    double progress_ = 0;
};

HoverLift* hoverLift(QWidget& target);

// A rounded fill behind a widget's content while the pointer is over it, reaching `outset`
// beyond the content rectangle (the widget's contentsRect).
class HoverHighlight : public QObject {
    Q_OBJECT
    Q_PROPERTY(double strength READ strength WRITE setStrength)
public:
    HoverHighlight(QWidget& target, double cornerRadius, bool isEnabled, QMarginsF outset);

    bool isHovering() const { return hovering_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    double cornerRadius() const { return cornerRadius_; }
    QMarginsF outset() const { return outset_; }
    QRectF highlightRect() const;
    QColor fill() const;

    double strength() const { return strength_; }
    void setStrength(double strength);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> target_;
    double cornerRadius_;
    bool enabled_;
    QMarginsF outset_;
    bool hovering_ = false;
    double strength_ = 0;
};

HoverHighlight* hoverHighlight(QWidget& target, double cornerRadius, bool isEnabled, QMarginsF outset);

// A list row as a hover target: full width, the whole rectangle reacting, the content inset by
// the highlight's outset. `off` turns the highlight off (the selected row, a row being renamed).
HoverHighlight* hoverRow(QWidget& row, bool off);

// The same geometry for rows an item delegate paints.
namespace HoverRow {
inline constexpr double cornerRadius = 5;
inline constexpr QMarginsF outset{4, 2, 4, 2};
// Where the delegate draws the content of an item occupying `item`; the highlight fills `item`.
QRect content(const QRect& item);
QColor fill(const QPalette& palette, bool hovering, bool off);
// Paints the highlight of an item: hovered is the option's mouse-over state.
void paint(QPainter& painter, const QStyleOptionViewItem& option, bool off);
}  // namespace HoverRow

// How a card looks for a degree of hover and of press (each 0 to 1, springing between).
struct CardButtonStyle {
    double cornerRadius = 12;

    struct Body {
        QColor fill;
        QColor border;
        double borderWidth = 1;
        double scale = 1;
        double opacity = 1;
        QColor shadow;
        double shadowRadius = 0;
        QPointF shadowOffset;
    };
    Body body(const QPalette& palette, double hover, double press, bool pressed, bool reduceMotion) const;
};

// A button drawn as a card; give it a layout with its content. Whether it is enabled does not
// change its look.
class CardButton : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(double hoverProgress READ hoverProgress WRITE setHoverProgress)
    Q_PROPERTY(double pressProgress READ pressProgress WRITE setPressProgress)
public:
    explicit CardButton(CardButtonStyle style = {}, QWidget* parent = nullptr);

    const CardButtonStyle& style() const { return style_; }
    bool isHovering() const { return hovering_; }
    CardButtonStyle::Body body() const;

    double hoverProgress() const { return hover_; }
    void setHoverProgress(double value);
    double pressProgress() const { return press_; }
    void setPressProgress(double value);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    void apply();
    CardButtonStyle style_;
    kit::EffettoRilievo* effect_;
    bool hovering_ = false;
    double hover_ = 0;
    double press_ = 0;
};

}  // namespace varnelt
