/*
 * Supplies the drawing and accessibility helpers that the kit's widgets are built from. Colours
 * stay rules until they meet a palette: a label resolves its own into its palette and resolves it
 * again on palette or parent changes, while a symbol resolves its colour at each paint. Shadows
 * start from a widget's pixmap, whose alpha is blurred and then tinted before the pixmap goes on
 * top. Accessibility runs through dynamic properties on the widget, which one factory reads to
 * decide whether to build the kit's own interface, so the role property must be set before that
 * interface is asked for.
 */
#include "ui_kit/kit_parts.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLayout>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include "ui_kit/icons.hpp"

namespace varnelt::kit {

Etichetta::Etichetta(const QString& testo, const QFont& font, const Colore& colore, QWidget* parent)
    : QLabel(testo, parent), colore_(colore) {
    // Plain text keeps Qt from reading markup in the string. The colour comes last, once the
    // parent given to QLabel is in place to supply the inherited palette.
    setFont(font);
    setTextFormat(Qt::PlainText);
    risolvi();
}

void Etichetta::setColore(const Colore& colore) {
    colore_ = colore;
    risolvi();
}

void Etichetta::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    // The setPalette call in risolvi sends a PaletteChange that lands here again; the early return
    // in risolvi ends that loop. A new parent matters because it can bring another palette.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) risolvi();
}

void Etichetta::risolvi() {
    // Resolved against the palette this label inherits: its own holds the colour it set last,
    // which a colour taken from the label role would otherwise read back.
    const QWidget* genitore = parentWidget();
    const QColor voluto = colore_.per(genitore != nullptr ? genitore->palette() : QGuiApplication::palette());
    // An equal colour alone is not enough to stop: it may only be inherited. The brush must also
    // be set on this label, so that the colour is pinned here.
    if (palette().color(QPalette::WindowText) == voluto && palette().isBrushSet(QPalette::Active, QPalette::WindowText))
        return;
    QPalette p = palette();
    // Without a colour group, setColor writes the active, inactive and disabled groups alike, so a
    // disabled label keeps this colour too.
    p.setColor(QPalette::WindowText, voluto);
    setPalette(p);
}

namespace {

// Three box blurs of the alpha channel: close to a Gaussian of the given radius.
QImage sfocata(const QImage& sorgente, double raggio) {
    // Half the box width, at least 1, so a tiny radius still blurs. Radius 8 gives 4: a box of 9
    // pixels, and three blurs that spread the shape by up to 12.
    const int mezzo = std::max(1, static_cast<int>(std::lround(raggio / 2)));
    const int larghezza = sorgente.width();
    const int altezza = sorgente.height();
    std::vector<float> alfa(static_cast<std::size_t>(larghezza) * static_cast<std::size_t>(altezza));
    for (int y = 0; y < altezza; ++y) {
        // Reading the rows as QRgb needs a 32-bit format with alpha in the top byte; draw passes
        // ARGB32_Premultiplied.
        const QRgb* riga = reinterpret_cast<const QRgb*>(sorgente.constScanLine(y));
        for (int x = 0; x < larghezza; ++x) alfa[static_cast<std::size_t>(y * larghezza + x)] = qAlpha(riga[x]);
    }
    std::vector<float> tmp(alfa.size());
    // Blurs `righe` lines of `lunghezza` pixels along one axis; `indice` maps line and position to
    // the flat buffer. A running sum makes the cost per pixel independent of the radius.
    const auto passata = [&](int lunghezza, int righe, auto indice) {
        for (int r = 0; r < righe; ++r) {
            float somma = 0;
            // The first window is centred on pixel 0, so its left half lies outside the line.
            // Those positions count as transparent, since the sum is still divided by the full box
            // width.
            for (int i = -mezzo; i <= mezzo; ++i)
                if (i >= 0 && i < lunghezza) somma += alfa[indice(r, i)];
            for (int i = 0; i < lunghezza; ++i) {
                tmp[indice(r, i)] = somma / static_cast<float>(2 * mezzo + 1);
                // Slides the window one step for the next pixel. With mezzo 1 and i 3 the window
                // covers 2 to 4, so pixel 2 leaves and pixel 5 enters. Both reads use `alfa`,
                // because `tmp` already holds blurred values.
                const int esce = i - mezzo;
                const int entra = i + mezzo + 1;
                if (esce >= 0) somma -= alfa[indice(r, esce)];
                if (entra < lunghezza) somma += alfa[indice(r, entra)];
            }
        }
        // The blurred values become the input of the next pass, and after the last one `alfa`
        // holds the result.
        alfa.swap(tmp);
    };
    for (int volta = 0; volta < 3; ++volta) {
        passata(larghezza, altezza,
                [&](int r, int i) { return static_cast<std::size_t>(r) * static_cast<std::size_t>(larghezza) + i; });
        // The same pass along columns: here r is the column and i the row, so the index swaps
        // their parts.
        passata(altezza, larghezza,
                [&](int r, int i) { return static_cast<std::size_t>(i) * static_cast<std::size_t>(larghezza) + r; });
    }
    QImage risultato(larghezza, altezza, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < altezza; ++y) {
        QRgb* riga = reinterpret_cast<QRgb*>(risultato.scanLine(y));
        for (int x = 0; x < larghezza; ++x) {
            // Rounding errors in the running float sum can push a value slightly outside 0 to 255,
            // hence the clamp.
            const int a =
                std::clamp(static_cast<int>(std::lround(alfa[static_cast<std::size_t>(y * larghezza + x)])), 0, 255);
            riga[x] = qRgba(0, 0, 0, a);
        }
    }
    return risultato;
}

}  // namespace

EffettoRilievo::EffettoRilievo(QObject* parent) : QGraphicsEffect(parent) {}

// Callers may pass the same values repeatedly: only a real change causes a repaint. The bounding
// rectangle is announced before the update because scale, radius and offset all alter the area the
// effect covers.
void EffettoRilievo::imposta(double scala, double opacita, const QColor& ombra, double raggio, QPointF spostamento) {
    if (scala == scala_ && opacita == opacita_ && ombra == ombra_ && raggio == raggio_ && spostamento == spostamento_)
        return;
    scala_ = scala;
    opacita_ = opacita;
    ombra_ = ombra;
    raggio_ = raggio;
    spostamento_ = spostamento;
    updateBoundingRect();
    update();
}

// Must cover whatever draw paints, or the shadow is cut off. For a widget 100 wide at scale 1.1,
// radius 10 and offset (0, 4), growth is 5 and the margin 20 + 4 + 2 = 26, so each side gains 31.
// A scale below 1 does not shrink the rectangle.
QRectF EffettoRilievo::boundingRectFor(const QRectF& rect) const {
    const double crescita = std::max(0.0, scala_ - 1) / 2;
    const double margine = raggio_ * 2 + std::max(std::abs(spostamento_.x()), std::abs(spostamento_.y())) + 2;
    return rect.adjusted(-rect.width() * crescita - margine, -rect.height() * crescita - margine,
                         rect.width() * crescita + margine, rect.height() * crescita + margine);
}

void EffettoRilievo::draw(QPainter* painter) {
    const bool ombraVisibile = ombra_.alpha() > 0;
    // With nothing to change, the source is drawn directly, without the detour through a pixmap.
    if (scala_ == 1 && opacita_ >= 1 && !ombraVisibile) {
        drawSource(painter);
        return;
    }
    QPoint offset;
    const QPixmap sorgente = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    if (sorgente.isNull()) return;
    const double dpr = sorgente.devicePixelRatio();
    // The pixmap's size is in device pixels, while the painter works in logical ones: 200 pixels
    // at ratio 2 cover 100.
    const QRectF area(offset, QSizeF(sorgente.size()) / dpr);
    painter->save();
    // Multiplies the opacity the painter already has, so fading set further out still counts.
    painter->setOpacity(painter->opacity() * opacita_);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    const QPointF centro = area.center();
    // Moving the origin to the centre, scaling and moving back leaves the centre where it was.
    painter->translate(centro);
    painter->scale(scala_, scala_);
    painter->translate(-centro);
    if (ombraVisibile) {
        // Room for the blur to spread: radius 8 at ratio 1 gives 17 pixels, more than the 12 that
        // sfocata can reach.
        const int margine = static_cast<int>(std::ceil(raggio_ * dpr)) * 2 + 1;
        QImage forma(sorgente.size() + QSize(2 * margine, 2 * margine), QImage::Format_ARGB32_Premultiplied);
        forma.fill(Qt::transparent);
        {
            // The inner scope ends this painter before the image is read for the blur.
            QPainter p(&forma);
            p.drawPixmap(margine, margine, sorgente);
        }
        QImage ombra = raggio_ > 0 ? sfocata(forma, raggio_ * dpr) : forma;
        {
            QPainter p(&ombra);
            // SourceIn keeps the blurred shape as a mask and takes the colour from `ombra_`,
            // multiplying the alphas: 128 under a shadow colour of alpha 100 gives about 50.
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(ombra.rect(), ombra_);
        }
        ombra.setDevicePixelRatio(dpr);
        painter->drawImage(area.topLeft() + spostamento_ - QPointF(margine, margine) / dpr, ombra);
    }
    // Drawn after the shadow so that it covers it. Both go through the scaled painter, so the
    // shadow's offset grows with the scale: 4 becomes 6 at 1.5.
    painter->drawPixmap(area.topLeft(), sorgente);
    painter->restore();
}

// The target is the parent, so the filter dies with it. `pittore` must hold a callable, as an
// empty one would throw at the first paint.
Sfondo::Sfondo(QWidget& bersaglio, Pittore pittore) : QObject(&bersaglio), pittore_(std::move(pittore)) {
    bersaglio.installEventFilter(this);
    bersaglio.update();
}

// Paints while the widget's own paint event is being delivered, before the widget handles it. The
// painter is destroyed at the end of the inner block, because a widget cannot have two active
// painters. Of two such filters on one widget, the one installed later runs first and so lies
// underneath.
bool Sfondo::eventFilter(QObject* oggetto, QEvent* event) {
    if (event->type() == QEvent::Paint && oggetto->isWidgetType()) {
        auto& widget = static_cast<QWidget&>(*oggetto);
        QPainter painter(&widget);
        painter.setRenderHint(QPainter::Antialiasing);
        pittore_(painter, widget);
    }
    // Returning true would swallow the event and the widget would not paint itself.
    return false;
}

namespace {

// Holds the value text of one accessible element.
class FonteValore : public QObject {
public:
    FonteValore(QObject* parent, std::function<QString()> valore) : QObject(parent), valore_(std::move(valore)) {
        // This name is the key by which ElementoKit::text finds the object among the widget's
        // direct children.
        setObjectName(QStringLiteral("varneltValore"));
    }
    QString testo() const { return valore_ ? valore_() : QString(); }

private:
    std::function<QString()> valore_;
};

// Presents the widget as a leaf: the three child methods must agree, so that assistive tools do
// not descend into inner labels. Role and name come from QAccessibleWidget.
class ElementoKit : public QAccessibleWidget {
public:
    ElementoKit(QWidget* widget, QAccessible::Role ruolo) : QAccessibleWidget(widget, ruolo) {}
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text tipo) const override {
        if (tipo == QAccessible::Value) {
            // The function runs at each query, so the value is current without anyone storing it.
            // Without a source the value is empty.
            if (const auto* fonte =
                    widget()->findChild<FonteValore*>(QStringLiteral("varneltValore"), Qt::FindDirectChildrenOnly))
                return fonte->testo();
            return {};
        }
        return QAccessibleWidget::text(tipo);
    }
    QAccessible::State state() const override {
        QAccessible::State stato = QAccessibleWidget::state();
        const QVariant scelto = widget()->property("varneltScelto");
        // An unset property means the element cannot be selected at all; one set to false means
        // selectable but not selected.
        if (scelto.isValid()) {
            stato.selectable = true;
            stato.selected = scelto.toBool();
        }
        return stato;
    }
};

// Qt may ask this about objects foreign to the kit. The role property is the opt-in, and null
// leaves the object to Qt's other factories.
QAccessibleInterface* fabbrica(const QString&, QObject* oggetto) {
    if (oggetto == nullptr || !oggetto->isWidgetType()) return nullptr;
    const QVariant ruolo = oggetto->property("varneltRuolo");
    if (!ruolo.isValid()) return nullptr;
    return new ElementoKit(static_cast<QWidget*>(oggetto), static_cast<QAccessible::Role>(ruolo.toInt()));
}

}  // namespace

void unElemento(QWidget& widget, int ruolo, std::function<QString()> valore) {
    static std::once_flag installata;
    std::call_once(installata, [] { QAccessible::installFactory(fabbrica); });
    // Set before the queries below, since fabbrica reads it to recognise the widget.
    widget.setProperty("varneltRuolo", ruolo);
    if (valore) new FonteValore(&widget, std::move(valore));
    // Setting a name earlier may have made and cached Qt's own interface; replace it.
    if (QAccessibleInterface* fatta = QAccessible::queryAccessibleInterface(&widget);
        fatta != nullptr && dynamic_cast<ElementoKit*>(fatta) == nullptr) {
        // Dropping the cached interface makes the next query go through the factories again, where
        // fabbrica now finds the role.
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(fatta));
        QAccessible::queryAccessibleInterface(&widget);
    }
}

// The device's pixel ratio goes into the pixmap request, while placement stays in logical pixels.
// In a 40 by 20 rectangle at the origin, a symbol of 16 starts at (12, 2). A null pixmap paints
// nothing.
void dipingiSimbolo(QPainter& painter, std::string_view simbolo, const QColor& colore, const QRectF& dove, int lato) {
    const qreal dpr = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap pixmap = Icons::tinted(simbolo, colore, lato, dpr);
    if (pixmap.isNull()) return;
    const QRectF area(dove.center() - QPointF(lato / 2.0, lato / 2.0), QSizeF(lato, lato));
    painter.drawPixmap(area.topLeft(), pixmap);
}

Simbolo::Simbolo(std::string_view simbolo, const Colore& colore, int lato, QWidget* parent)
    : QWidget(parent), simbolo_(simbolo), colore_(colore), lato_(lato) {
    setFixedSize(lato, lato);
    // Clicks pass through to the widget underneath, so a symbol on a button does not block it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Simbolo::setSimbolo(std::string_view simbolo, const Colore& colore) {
    simbolo_ = simbolo;
    colore_ = colore;
    update();
}

void Simbolo::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    dipingiSimbolo(painter, simbolo_, colore_.per(*this), rect(), lato_);
}

int latoSimbolo(const QFont& font) {
    // A symbol set among text is a little shorter than the text's line.
    return std::max(8, static_cast<int>(std::lround(QFontMetricsF(font).height() * 0.85)));
}

// Resize counts because a new width can change how many lines wrapped text needs, and with them
// the minimum height. Setting the minimum may resize the widget and lead back here; that settles
// once the computed minimum stops changing.
void seguiMinimoDelTesto(QWidget& widget, const QEvent& event, QSize floor) {
    const QEvent::Type type = event.type();
    if (type != QEvent::LayoutRequest && type != QEvent::Polish && type != QEvent::Resize) return;
    QLayout* layout = widget.layout();
    if (!layout) return;
    QSize least = layout->minimumSize();
    if (layout->hasHeightForWidth())
        least.setHeight(std::max(least.height(), layout->minimumHeightForWidth(widget.width())));
    // The larger value wins on each axis: a layout minimum of 120 by 30 with a floor of 200 by 20
    // gives 200 by 30.
    widget.setMinimumSize(least.expandedTo(floor));
}

}  // namespace varnelt::kit
