#pragma once
// The family's two button looks: a text link, always underlined, with its symbol (the button's
// icon) before the text in the text's colour, and a filled graphite capsule for the one main
// action of a view. Both paint themselves and show the pointing hand.
#include <QAbstractButton>
#include <QPushButton>

namespace varnelt {

class GraphiteLinkButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit GraphiteLinkButton(const QString& text = {}, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    bool isHovering() const { return hovering_; }
    // What a paint uses now: the underline's colour and the label's opacity.
    QColor underlineColor() const;
    double labelOpacity() const { return isDown() ? 0.6 : 1.0; }
    // The underline's row, in widget coordinates.
    int underlineY() const;
    // Where the icon is painted, in widget coordinates; empty without an icon.
    QRect iconRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    bool hovering_ = false;
};

// Never a default button: Return in a dialog does not press it.
class GraphiteProminentButton : public QPushButton {
    Q_OBJECT
public:
    explicit GraphiteProminentButton(const QString& text = {}, QWidget* parent = nullptr);

    static constexpr int paddingX = 14;
    static constexpr int paddingY = 6;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    QColor textColor() const;
    QColor fillColor() const;
    double capsuleOpacity() const { return isDown() ? 0.75 : 1.0; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace varnelt
