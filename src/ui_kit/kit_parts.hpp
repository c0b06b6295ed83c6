#pragma once
// Pieces the kit's widgets share: a label in a palette colour, the effect that scales a widget and
// casts its shadow, a painter that draws behind a widget, and one accessible element per widget.
#include <functional>
#include <string>
#include <string_view>

#include <QGraphicsEffect>
#include <QLabel>
#include <QPointer>

#include "ui_kit/palette.hpp"

class QPainter;

namespace varnelt::kit {

// A label whose text colour is a kit colour, resolved again whenever its palette changes.
class Etichetta : public QLabel {
    Q_OBJECT
public:
    Etichetta(const QString& testo, const QFont& font, const Colore& colore, QWidget* parent = nullptr);
    void setColore(const Colore& colore);
    const Colore& colore() const { return colore_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void risolvi();
    Colore colore_;
};

// Scales its widget about the centre, sets its opacity and casts a blurred shadow of its shape.
class EffettoRilievo : public QGraphicsEffect {
    Q_OBJECT
public:
    explicit EffettoRilievo(QObject* parent = nullptr);
    void imposta(double scala, double opacita, const QColor& ombra, double raggio, QPointF spostamento);
    double scala() const { return scala_; }
    double opacita() const { return opacita_; }
    QColor ombra() const { return ombra_; }
    double raggio() const { return raggio_; }
    QPointF spostamento() const { return spostamento_; }
    QRectF boundingRectFor(const QRectF& rect) const override;

protected:
    void draw(QPainter* painter) override;

private:
    double scala_ = 1;
    double opacita_ = 1;
    QColor ombra_ = Qt::transparent;
    double raggio_ = 0;
    QPointF spostamento_;
};

// Paints behind a widget's own painting, on every paint of it.
class Sfondo : public QObject {
    Q_OBJECT
public:
    using Pittore = std::function<void(QPainter&, QWidget&)>;
    Sfondo(QWidget& bersaglio, Pittore pittore);

protected:
    bool eventFilter(QObject* oggetto, QEvent* event) override;

private:
    Pittore pittore_;
};

// Makes `widget` one accessible element of `ruolo` whose parts are hidden; its name is the
// widget's accessibleName, its value the text of `valore` (if given).
void unElemento(QWidget& widget, int ruolo, std::function<QString()> valore = {});

// A state symbol painted in a colour, `lato` pixels square, centred in `dove`.
void dipingiSimbolo(QPainter& painter, std::string_view simbolo, const QColor& colore, const QRectF& dove, int lato);

// A widget that paints one symbol of a fixed size in a kit colour.
class Simbolo : public QWidget {
    Q_OBJECT
public:
    Simbolo(std::string_view simbolo, const Colore& colore, int lato, QWidget* parent = nullptr);
    void setSimbolo(std::string_view simbolo, const Colore& colore);
    std::string_view simbolo() const { return simbolo_; }
    QSize sizeHint() const override { return {lato_, lato_}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string simbolo_;  // owned: a caller's name may not outlive the widget
    Colore colore_;
    int lato_;
};

// Pixel size of a symbol set among text of `font`.
int latoSimbolo(const QFont& font);

// Called from a window content's event(): after a layout request, polish or resize, the widget's
// minimum follows its layout, with wrapped texts needing more lines as it narrows, never below
// `floor`.
void seguiMinimoDelTesto(QWidget& widget, const QEvent& event, QSize floor);

}  // namespace varnelt::kit
