/*
 * Turns a state into a symbol and colours, and builds the widgets that present it: a symbol with a
 * word, a large seal, a row with an optional remedy button, an empty-state panel and a tinted
 * background. The widgets take their state symbols and colours from the three mapping functions at
 * the top, so a state looks alike across them. The seal also has an entrance: its first show event
 * starts an animation of `arrivo`, and `setArrivo` turns that value into the scale and opacity of
 * the badge's effect.
 */
#include "ui_kit/status.hpp"

#include <QAccessible>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "ui_kit/buttons.hpp"
#include "ui_kit/icons.hpp"
#include "ui_kit/kit_parts.hpp"
#include "ui_kit/sizes_motion.hpp"

namespace varnelt {

std::string_view simbolo(StatoVT stato) {
    switch (stato) {
    case StatoVT::sicuro: return "checkmark.seal.fill"_symbol;
    case StatoVT::conAvvisi: return "exclamationmark.triangle.fill"_symbol;
    case StatoVT::problema: return "xmark.octagon.fill"_symbol;
    case StatoVT::annullato: return "minus.circle.fill"_symbol;
    case StatoVT::sconosciuto: return "questionmark.circle"_symbol;
    case StatoVT::inCorso: return "arrow.triangle.2.circlepath"_symbol;
    case StatoVT::informazione: return "info.circle"_symbol;
    }
    // A value with no case above gets the same symbol as `sconosciuto`. Leaving out a `default`
    // label lets the compiler warn about an enumerator that was forgotten.
    return "questionmark.circle"_symbol;
}

Colore colore(StatoVT stato) {
    switch (stato) {
    case StatoVT::sicuro: return Tono::bene.colore();
    case StatoVT::conAvvisi: return Tono::avviso.colore();
    case StatoVT::problema: return Tono::errore.colore();
    case StatoVT::inCorso: return Tono::accento.colore();
    // These states share the neutral secondary colour, so only their symbols tell them apart.
    case StatoVT::annullato:
    case StatoVT::sconosciuto:
    case StatoVT::informazione: break;
    }
    return Tono::testoSecondario.colore();
}

// Differs from `colore` in three states, which have a tone of their own for text; the rest match.
// A new state needs a decision in both functions.
Colore coloreTesto(StatoVT stato) {
    switch (stato) {
    case StatoVT::sicuro: return Tono::beneTesto.colore();
    case StatoVT::conAvvisi: return Tono::avvisoTesto.colore();
    case StatoVT::problema: return Tono::erroreTesto.colore();
    case StatoVT::inCorso: return Tono::accento.colore();
    case StatoVT::annullato:
    case StatoVT::sconosciuto:
    case StatoVT::informazione: break;
    }
    return Tono::testoSecondario.colore();
}

namespace {

// A symbol column whose symbol sits on the middle of the first line of text in `font`.
QWidget* sullaPrimaRiga(kit::Simbolo* simbolo, const QFont& font) {
    auto* colonna = new QWidget;
    auto* layout = new QVBoxLayout(colonna);
    const int riga = QFontMetrics(font).height();
    // Half the difference in height centres the symbol on the line: a 20-pixel line and a 14-pixel
    // symbol give a top margin of 3. A symbol taller than the line would give a negative margin,
    // so it stops at 0.
    layout->setContentsMargins(0, std::max(0, (riga - simbolo->sizeHint().height()) / 2), 0, 0);
    layout->setSpacing(0);
    layout->addWidget(simbolo);
    // Takes up the height left when the text beside it wraps, so the symbol stays at the first
    // line.
    layout->addStretch();
    return colonna;
}

}  // namespace

StatoConSimbolo::StatoConSimbolo(StatoVT stato, const QString& parola, bool grande, QWidget* parent)
    : QWidget(parent), stato_(stato) {
    // One font sizes both the word and the symbol, so they grow together.
    const QFont font = Misure::font(grande ? Misure::Stile::titolo3 : Misure::Stile::richiamo, QFont::DemiBold);
    simbolo_ = new kit::Simbolo(simbolo(stato), colore(stato), kit::latoSimbolo(font));
    parola_ = new kit::Etichetta(parola, font, coloreTesto(stato));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(static_cast<int>(Misure::spazioXS + 2));
    layout->addWidget(simbolo_, 0, Qt::AlignVCenter);
    layout->addWidget(parola_, 0, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(parola);
    kit::unElemento(*this, QAccessible::StaticText);
}

// Read back from the label's palette, whereas `coloreSimbolo` works its colour out again from
// `stato_`.
QColor StatoConSimbolo::coloreParola() const { return parola_->palette().color(QPalette::WindowText); }
QColor StatoConSimbolo::coloreSimbolo() const { return colore(stato_).per(*simbolo_); }
// The reference belongs to the label and is valid only while this widget lives.
const QFont& StatoConSimbolo::fontParola() const { return parola_->font(); }

// The seal's round badge.
class DistintivoSigillo : public QWidget {
public:
    // The fixed size matches the 64-pixel circle written out in `paintEvent`; change them
    // together.
    DistintivoSigillo(StatoVT stato, QWidget* parent) : QWidget(parent), stato_(stato) { setFixedSize(64, 64); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const Colore tinta = colore(stato_);
        const QRectF cerchio(0, 0, 64, 64);
        painter.setPen(Qt::NoPen);
        painter.setBrush(tinta.conOpacita(Tavolozza::opacitaTinta).per(*this));
        painter.drawEllipse(cerchio);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(tinta.conOpacita(0.35).per(*this), 1.5));
        // Inset by half of the 1.5 pen, so the outline is not clipped at the widget's edge.
        painter.drawEllipse(cerchio.adjusted(0.75, 0.75, -0.75, -0.75));
        kit::dipingiSimbolo(painter, simbolo(stato_), tinta.per(*this), cerchio,
                            kit::latoSimbolo(Misure::fontPunti(30, QFont::DemiBold)));
    }

private:
    StatoVT stato_;
};

Sigillo::Sigillo(StatoVT stato, const QString& titolo, const std::optional<QString>& sottotitolo,
                 const std::optional<QString>& perche, QWidget* dettagli, QWidget* parent)
    : QWidget(parent), stato_(stato) {
    distintivo_ = new DistintivoSigillo(stato, this);
    // The badge takes ownership of the effect. `setArrivo` fetches it back and casts it, so it
    // must be installed before the first such call and not be replaced by another type.
    distintivo_->setGraphicsEffect(new kit::EffettoRilievo);
    auto* testi = new QVBoxLayout;
    testi->setSpacing(3);
    testi->setContentsMargins(0, 0, 0, 0);
    QStringList nome{titolo};
    auto* etichettaTitolo = new kit::Etichetta(titolo, Misure::titolo(), coloreTesto(stato));
    etichettaTitolo->setWordWrap(true);
    testi->addWidget(etichettaTitolo);
    if (sottotitolo) {
        auto* riga =
            new kit::Etichetta(*sottotitolo, Misure::font(Misure::Stile::intestazione), Tono::testoSecondario.colore());
        riga->setWordWrap(true);
        testi->addWidget(riga);
        nome << *sottotitolo;
    }
    if (perche) {
        auto* riga = new kit::Etichetta(*perche, Misure::font(Misure::Stile::richiamo), Tono::testoSecondario.colore());
        riga->setWordWrap(true);
        testi->addWidget(riga);
        nome << *perche;
    }
    // Adding it to the layout makes the details widget a child of the seal, which then deletes it.
    if (dettagli != nullptr) testi->addWidget(dettagli);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addWidget(distintivo_, 0, Qt::AlignVCenter);
    layout->addLayout(testi, 1);
    setAccessibleName(nome.join(QStringLiteral(", ")));
    kit::unElemento(*this, QAccessible::StaticText);
    // Puts the badge in its starting look before it is first shown. Until `arrivato_` is set, that
    // is scale 1.35 and opacity 0, or full size and opaque with reduced motion.
    setArrivo(0);
}

double Sigillo::scalaDistintivo() const {
    if (Movimento::riduci()) return 1.0;
    // Shrinks the badge from 1.35 to its normal size: 0.5 gives 1.175 and 1 gives 1.0. The value
    // is not limited, so a spring overshoot to 1.08 takes the scale to 0.972 before it settles.
    return arrivato_ ? 1.35 - 0.35 * arrivo_ : 1.35;
}

double Sigillo::opacitaDistintivo() const {
    if (Movimento::riduci()) return 1.0;
    // Limited, unlike the scale, because the spring can pass 1 and an opacity cannot.
    return arrivato_ ? std::clamp(arrivo_, 0.0, 1.0) : 0.0;
}

void Sigillo::setArrivo(double valore) {
    arrivo_ = valore;
    static_cast<kit::EffettoRilievo*>(distintivo_->graphicsEffect())
        ->imposta(scalaDistintivo(), opacitaDistintivo(), Qt::transparent, 0, {});
}

void Sigillo::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Show events come again whenever the widget is hidden and shown; the entrance plays only for
    // the first.
    if (arrivato_) return;
    // Set before `setArrivo` is called, because the scale and opacity ignore `arrivo_` while this
    // is false. In the reduced-motion branch it also keeps the badge visible if that setting is
    // later switched off.
    arrivato_ = true;
    if (Movimento::riduci()) {
        setArrivo(1);
        return;
    }
    // `animazioneSobria` starts from the property's current value, so it is put back to 0 first.
    setArrivo(0);
    animazioneSobria(*this, "arrivo", 1.0, Movimento::arrivo());
}

RigaConRimedio::RigaConRimedio(StatoVT stato, const QString& testo, const std::optional<QString>& rimedio,
                               std::function<void()> azione, QWidget* parent)
    : QWidget(parent), stato_(stato), azione_(std::move(azione)) {
    const QFont font = Misure::font(Misure::Stile::richiamo);
    auto* segno = new kit::Simbolo(simbolo(stato), colore(stato), kit::latoSimbolo(font));
    // Only `problema` colours the sentence itself; for other states the symbol alone carries the
    // colour.
    testo_ =
        new kit::Etichetta(testo, font, stato == StatoVT::problema ? Tono::erroreTesto.colore() : Sistema::primario());
    testo_->setWordWrap(true);
    testo_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(sullaPrimaRiga(segno, font));
    layout->addWidget(testo_, 1, Qt::AlignTop);
    layout->addSpacing(8);
    // The button needs both a label and something to call. The test must use the member `azione_`,
    // as the parameter was moved from in the initialiser list.
    if (rimedio && azione_) {
        pulsante_ = new GraphiteLinkButton(*rimedio);
        pulsante_->setFont(Misure::font(Misure::Stile::richiamo, QFont::Medium));
        // With the row as context object, Qt drops the connection when the row is destroyed, so
        // the lambda cannot run on a dead `this`.
        connect(pulsante_, &QAbstractButton::clicked, this, [this] { azione_(); });
        layout->addWidget(pulsante_, 0, Qt::AlignTop);
    }
    setAccessibleName(testo);
}

QColor RigaConRimedio::coloreTesto() const { return testo_->palette().color(QPalette::WindowText); }

StatoVuoto::StatoVuoto(std::string_view simbolo, const QString& titolo, const std::optional<QString>& testo,
                       const std::vector<QWidget*>& azioni, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->setSpacing(12);
    auto* segno = new kit::Simbolo(simbolo, Tono::testoSecondario.colore(),
                                   kit::latoSimbolo(Misure::fontPunti(40, QFont::Light)));
    layout->addWidget(segno, 0, Qt::AlignHCenter);
    auto* etichettaTitolo = new kit::Etichetta(titolo, Misure::titoloSezione(), Sistema::primario());
    etichettaTitolo->setAlignment(Qt::AlignHCenter);
    etichettaTitolo->setWordWrap(true);
    layout->addWidget(etichettaTitolo);
    if (testo) {
        auto* spiegazione =
            new kit::Etichetta(*testo, Misure::font(Misure::Stile::richiamo), Tono::testoSecondario.colore());
        spiegazione->setAlignment(Qt::AlignHCenter);
        spiegazione->setWordWrap(true);
        spiegazione->setMaximumWidth(420);
        spiegazione->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
        // No alignment: held to 420 by its maximum width, the layout centres it at full width.
        layout->addWidget(spiegazione);
    }
    // Without actions the row is left out altogether, since even an empty one would add spacing at
    // the bottom. The stretches on both sides centre the buttons, and the layout makes them
    // children of this widget.
    if (!azioni.empty()) {
        auto* riga = new QHBoxLayout;
        riga->setContentsMargins(0, 4, 0, 0);
        riga->setSpacing(10);
        riga->addStretch();
        for (QWidget* azione : azioni) riga->addWidget(azione, 0, Qt::AlignVCenter);
        riga->addStretch();
        layout->addLayout(riga);
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setAccessibleName(titolo);
}

void fondoStato(QWidget& widget, StatoVT stato) {
    // The state is captured by value because painting happens after this function has returned.
    // The colour is resolved at each paint for the widget being painted.
    new kit::Sfondo(widget, [stato](QPainter& painter, QWidget& w) {
        QPainterPath forma;
        forma.addRoundedRect(QRectF(w.rect()), Misure::raggioM, Misure::raggioM);
        painter.fillPath(forma, colore(stato).conOpacita(Tavolozza::opacitaTinta).per(w));
    });
}

}  // namespace varnelt
