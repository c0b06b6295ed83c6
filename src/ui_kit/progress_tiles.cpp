/*
 * Paints progress bars and rings and builds the tile, number and card widgets that use them.
 * Values are stored as given and limited by `frazione` only when drawn or put into words, so
 * `valore()` can return a number the drawing never shows. Setters store the new value and call
 * `update()`; the next paint event reads the fields again and resolves each colour for the widget
 * with `per`. In a tile, `scelta_` is the one source for the look: `aggiorna` pushes it to the
 * child widgets, while the tile's own painting derives fill and border from it.
 */
#include "ui_kit/progress_tiles.hpp"

#include <cmath>
#include <string>

#include <QAccessible>
#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "ui_kit/icons.hpp"
#include "ui_kit/kit_parts.hpp"
#include "ui_kit/sizes_motion.hpp"

namespace varnelt {

// The finite test has to come first: `std::clamp` returns a NaN unchanged and would turn plus
// infinity into 1. For ordinary input, 1.7 gives 1.0 and -0.2 gives 0.0.
double frazione(double valore) { return std::isfinite(valore) ? std::clamp(valore, 0.0, 1.0) : 0.0; }

QString percentuale(double valore) {
    const QLocale locale;
    // Rounds to the nearest whole percent, so 0.456 reads as 46 and 0.996 already reads as 100.
    // Digits and percent sign both come from the locale.
    return locale.toString(static_cast<int>(std::lround(frazione(valore) * 100))) + locale.percent();
}

namespace {

void capsula(QPainter& painter, const QRectF& area, const QColor& colore) {
    if (area.width() <= 0) return;
    QPainterPath forma;
    // Half the shorter side, so a short fill keeps round ends: 4 wide and 6 high gives a radius of
    // 2, not 3.
    const double raggio = std::min(area.height(), area.width()) / 2;
    forma.addRoundedRect(area, raggio, raggio);
    painter.fillPath(forma, colore);
}

}  // namespace

BarraAvanzamento::BarraAvanzamento(double valore, std::optional<double> secondo, const Colore& colore, double altezza,
                                   QWidget* parent)
    : QWidget(parent), valore_(valore), secondo_(secondo), colore_(colore), altezza_(altezza) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The widget's height is a whole number of pixels, rounded up so a fractional bar is not cut
    // off: 6.5 reserves 7, while painting still uses 6.5.
    setFixedHeight(static_cast<int>(std::ceil(altezza)));
    // The lambda reads `valore_` each time it is called, so the text follows `setValore` without
    // being set again.
    kit::unElemento(*this, QAccessible::ProgressBar, [this] { return percentuale(valore_); });
}

void BarraAvanzamento::setValore(double valore) {
    valore_ = valore;
    update();
}

void BarraAvanzamento::setSecondo(std::optional<double> secondo) {
    secondo_ = secondo;
    update();
}

QSize BarraAvanzamento::sizeHint() const { return {120, static_cast<int>(std::ceil(altezza_))}; }

void BarraAvanzamento::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double larghezza = width();
    const double alto = altezza_;
    // The order of the three capsules matters: track first, then the lighter second value, then
    // the main value over both. With 0.4 and a second value of 0.7 on a 100-pixel bar, the lighter
    // colour stays uncovered from pixel 40 to 70.
    capsula(painter, QRectF(0, 0, larghezza, alto), Sistema::primario().conOpacita(Tavolozza::opacitaTinta).per(*this));
    if (secondo_)
        capsula(painter, QRectF(0, 0, frazione(*secondo_) * larghezza, alto), colore_.conOpacita(0.35).per(*this));
    capsula(painter, QRectF(0, 0, frazione(valore_) * larghezza, alto), colore_.per(*this));
}

AnelloAvanzamento::AnelloAvanzamento(double valore, const Colore& colore, double spessore, QWidget* parent)
    : QWidget(parent), valore_(valore), colore_(colore), spessore_(spessore) {
    kit::unElemento(*this, QAccessible::ProgressBar, [this] { return percentuale(valore_); });
}

void AnelloAvanzamento::setValore(double valore) {
    valore_ = valore;
    update();
}

// The lower limit keeps a mark of 7.2 degrees on the ring even at 0. It affects the drawing only;
// the percentage text still says 0.
double AnelloAvanzamento::arco() const { return std::max(frazione(valore_), 0.02); }

void AnelloAvanzamento::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double lato = std::min(width(), height());
    const double mezzo = spessore_ / 2;
    // A pen is centred on its path, so the circle is inset by half the thickness to keep the
    // stroke inside the widget. At 36 by 36 with thickness 3 it runs from 1.5 to 34.5. The
    // remaining terms centre the square in a widget that is not square.
    const QRectF cerchio(QPointF((width() - lato) / 2 + mezzo, (height() - lato) / 2 + mezzo),
                         QSizeF(lato - spessore_, lato - spessore_));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Sistema::primario().conOpacita(Tavolozza::opacitaScelta).per(*this), spessore_, Qt::SolidLine,
                        Qt::FlatCap));
    painter.drawEllipse(cerchio);
    // From the top, clockwise: Qt counts angles anticlockwise from three o'clock.
    painter.setPen(QPen(colore_.per(*this), spessore_, Qt::SolidLine, Qt::RoundCap));
    // Qt takes angles in sixteenths of a degree. A quarter gives a span of -1440 from the start at
    // 1440, ending at three o'clock.
    painter.drawArc(cerchio, 90 * 16, -static_cast<int>(std::lround(arco() * 360 * 16)));
}

namespace {

// The tile's badge: a symbol, with a fill ring round it when there is a fill.
class DistintivoTessera : public QWidget {
public:
    DistintivoTessera(std::string_view simbolo, std::optional<double> pieno, QWidget* parent)
        : QWidget(parent), simbolo_(simbolo), pieno_(pieno) {
        setFixedSize(36, 36);
        if (pieno_) {
            anello_ = new AnelloAvanzamento(*pieno_, Tono::accento.colore(), 3, this);
            // Placed by hand, as the badge has no layout. Its size is fixed, so this never needs
            // repeating.
            anello_->setGeometry(rect());
        }
    }
    void setScelta(bool scelta) {
        scelta_ = scelta;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const Colore tinta = scelta_ ? Tono::accento.colore() : Tono::testoSecondario.colore();
        // The symbol drops from 22 to 15 points when the ring takes up the rim.
        kit::dipingiSimbolo(painter, simbolo_, tinta.per(*this), QRectF(rect()),
                            kit::latoSimbolo(Misure::fontPunti(pieno_ ? 15 : 22)));
    }

private:
    std::string simbolo_;  // owned: a caller's name may not outlive the widget
    std::optional<double> pieno_;
    AnelloAvanzamento* anello_ = nullptr;
    bool scelta_ = false;
};

}  // namespace

Tessera::Tessera(std::string_view simbolo, const QString& nome, const std::optional<QString>& dettaglio,
                 std::optional<double> pieno, std::optional<StatoVT> stato, bool scelta, QWidget* parent)
    : QAbstractButton(parent), scelta_(scelta) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Sets the button's own text, which `paintEvent` does not draw; the label below shows the
    // name.
    setText(nome);
    distintivo_ = new DistintivoTessera(simbolo, pieno, this);
    auto* testi = new QVBoxLayout;
    testi->setSpacing(2);
    testi->setContentsMargins(0, 0, 0, 0);
    auto* etichettaNome =
        new kit::Etichetta(nome, Misure::font(Misure::Stile::richiamo, QFont::DemiBold), Sistema::primario());
    testi->addWidget(etichettaNome);
    QStringList nomeAccessibile{nome};
    if (dettaglio) {
        auto* riga =
            new kit::Etichetta(*dettaglio, Misure::font(Misure::Stile::didascalia), Tono::testoSecondario.colore());
        testi->addWidget(riga);
        nomeAccessibile << *dettaglio;
    }
    if (stato && *stato != StatoVT::sicuro) {
        // `varnelt::` is needed because the constructor's parameter `simbolo` hides the function
        // of that name.
        simboloStato_ = new kit::Simbolo(varnelt::simbolo(*stato), colore(*stato),
                                         kit::latoSimbolo(Misure::font(Misure::Stile::didascalia)));
        testi->addWidget(simboloStato_);
    }
    spunta_ = new kit::Simbolo("checkmark.circle.fill"_symbol, Tono::accento.colore(),
                               kit::latoSimbolo(Misure::font(Misure::Stile::corpo)));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(12);
    layout->addWidget(distintivo_, 0, Qt::AlignVCenter);
    layout->addLayout(testi);
    layout->addStretch();
    layout->addWidget(spunta_, 0, Qt::AlignVCenter);
    setAccessibleName(nomeAccessibile.join(QStringLiteral(", ")));
    kit::unElemento(*this, QAccessible::Button);
    // Must come after the badge and the check mark exist, since `aggiorna` uses both pointers.
    aggiorna();
}

void Tessera::setScelta(bool scelta) {
    // An unchanged choice costs no repaint. After construction this is the only way `scelta_`
    // changes; no click handler here toggles it.
    if (scelta == scelta_) return;
    scelta_ = scelta;
    aggiorna();
}

// Asks `isHidden`, not `isVisible`: the latter is false for every child until the window is on
// screen, while this reflects what `aggiorna` set.
bool Tessera::mostraSpunta() const { return !spunta_->isHidden(); }

void Tessera::aggiorna() {
    spunta_->setVisible(scelta_);
    // The cast holds because the constructor stores only a `DistintivoTessera` here. The field is
    // a plain `QWidget*` since that class is local to the source file.
    static_cast<DistintivoTessera*>(distintivo_)->setScelta(scelta_);
    setProperty("varneltScelto", scelta_);
    update();
}

QColor Tessera::riempimento() const {
    return scelta_ ? Tono::accento.colore().conOpacita(Tavolozza::opacitaScelta).per(*this)
                   : Sistema::fondoControllo().per(*this);
}

QColor Tessera::bordo() const { return scelta_ ? Tono::accento.colore().per(*this) : Sistema::separatore().per(*this); }

// Limits clicks to the rounded shape. With radius 10, the point (1, 1) lies about 12.7 from the
// corner's centre and is not a hit.
bool Tessera::hitButton(const QPoint& pos) const {
    QPainterPath forma;
    forma.addRoundedRect(QRectF(rect()), Misure::raggioL, Misure::raggioL);
    return forma.contains(QPointF(pos));
}

void Tessera::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area(rect());
    const double r = Misure::raggioL;
    QPainterPath forma;
    forma.addRoundedRect(area, r, r);
    painter.fillPath(forma, riempimento());
    // Half the border's thickness, again to keep the stroke inside: a chosen tile has a 1.5
    // border, hence an inset of 0.75 and a radius of 9.25.
    const double mezzo = spessoreBordo() / 2;
    painter.setPen(QPen(bordo(), spessoreBordo()));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(area.adjusted(mezzo, mezzo, -mezzo, -mezzo), r - mezzo, r - mezzo);
    // Centred 3 pixels in and 2 wide, the focus ring covers 2 to 4 pixels from the edge and so
    // clears even the 1.5 border.
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.drawRoundedRect(area.adjusted(3, 3, -3, -3), r - 3, r - 3);
    }
}

NumeroConEtichetta::NumeroConEtichetta(const QString& numero, const QString& etichetta, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    layout->addWidget(new kit::Etichetta(numero, Misure::numero(), Sistema::primario()));
    layout->addWidget(new kit::Etichetta(etichetta, Misure::etichetta(), Tono::testoSecondario.colore()));
    setAccessibleName(numero + QLatin1Char(' ') + etichetta);
    kit::unElemento(*this, QAccessible::StaticText);
}

// The card is returned without a parent, so the caller must put it in a layout or delete it.
// Fractional padding is rounded: 12.5 becomes 13.
QWidget* scheda(QWidget* contenuto, double padding) {
    auto* carta = new QWidget;
    auto* layout = new QVBoxLayout(carta);
    const int margine = static_cast<int>(std::lround(padding));
    layout->setContentsMargins(margine, margine, margine, margine);
    layout->addWidget(contenuto);
    new kit::Sfondo(*carta, [](QPainter& painter, QWidget& w) {
        const QRectF area(w.rect());
        const double r = Misure::raggioXL;
        QPainterPath forma;
        forma.addRoundedRect(area, r, r);
        painter.fillPath(forma, Sistema::fondoControllo().per(w));
        painter.setPen(QPen(Sistema::separatore().per(w), 1));
        // The half-pixel inset puts the 1-pixel pen exactly over the outermost row of pixels, and
        // the radius shrinks with it from 12 to 11.5.
        painter.drawRoundedRect(area.adjusted(0.5, 0.5, -0.5, -0.5), r - 0.5, r - 0.5);
    });
    return carta;
}

}  // namespace varnelt
