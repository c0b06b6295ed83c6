// Every kit widget on one window, grabbed in the light and the dark look, kept as artefacts to
// look at.
#include <filesystem>

#include <QGridLayout>
#include <QLabel>

#include <gtest/gtest.h>

#include "ui_kit/brand_mark.hpp"
#include "ui_kit/buttons.hpp"
#include "ui_kit/hover.hpp"
#include "ui_kit/kit_test_util.hpp"
#include "ui_kit/palettes.hpp"
#include "ui_kit/progress_tiles.hpp"
#include "ui_kit/status.hpp"

namespace varnelt {
namespace {

// Builds the window in two columns and returns it without an owner, so the caller must delete it.
// The widgets are created without a parent: the layouts hand them to the window, which deletes
// them with itself.
QWidget* galleria() {
    auto* finestra = new QWidget;
    auto* colonne = new QHBoxLayout(finestra);
    colonne->setContentsMargins(24, 24, 24, 24);
    colonne->setSpacing(32);
    auto* sinistra = new QVBoxLayout;
    auto* destra = new QVBoxLayout;
    sinistra->setSpacing(14);
    destra->setSpacing(14);
    colonne->addLayout(sinistra, 1);
    colonne->addLayout(destra, 1);

    sinistra->addWidget(new BrandMark(AppIdentity::credit(), true), 0, Qt::AlignLeft);
    auto* pulsanti = new QHBoxLayout;
    pulsanti->setSpacing(12);
    pulsanti->addWidget(new GraphiteProminentButton(QStringLiteral("Apply to 12 photos")));
    auto* spento = new GraphiteProminentButton(QStringLiteral("Apply"));
    // The disabled look, next to the enabled button.
    spento->setEnabled(false);
    pulsanti->addWidget(spento);
    auto* link = new GraphiteLinkButton(QStringLiteral("Show in Files"));
    pulsanti->addWidget(link);
    auto* sopra = new GraphiteLinkButton(QStringLiteral("Under the pointer"));
    pulsanti->addWidget(sopra);
    pulsanti->addStretch();
    sinistra->addLayout(pulsanti);
    test::entra(*sopra);

    auto* righe = new QVBoxLayout;
    righe->setSpacing(0);
    // Three rows for three looks: under the pointer, selected and plain. Only the first gets the
    // pointer, so hover and selection are not mixed in one row.
    for (const auto& [nome, selezionata] :
         {std::pair{"Wedding Rossi", false}, std::pair{"Marathon 2026", true}, std::pair{"Studio portraits", false}}) {
        auto* riga = new QWidget;
        auto* layout = new QHBoxLayout(riga);
        layout->addWidget(new QLabel(QString::fromUtf8(nome)));
        HoverHighlight* evidenza = hoverRow(*riga, selezionata);
        if (std::string_view(nome) == "Wedding Rossi") {
            test::entra(*riga);
            // The strength is set to its full value by hand, so the picture shows the finished
            // highlight and not a moment on the way to it.
            evidenza->setStrength(1);
        }
        righe->addWidget(riga);
    }
    sinistra->addLayout(righe);

    auto* carte = new QHBoxLayout;
    for (const bool sospesa : {false, true}) {
        auto* carta = new CardButton;
        auto* dentro = new QVBoxLayout(carta);
        dentro->setContentsMargins(14, 12, 14, 12);
        dentro->addWidget(new QLabel(sospesa ? QStringLiteral("Marathon 2026") : QStringLiteral("Wedding Rossi")));
        dentro->addWidget(new QLabel(QStringLiteral("/home/anna/Photos")));
        // The first card is at rest and the second fully hovered, side by side for comparison.
        if (sospesa) {
            test::entra(*carta);
            carta->setHoverProgress(1);
        }
        carte->addWidget(carta);
    }
    sinistra->addLayout(carte);

    auto* sollevato = new QLabel(QStringLiteral("  Lifted under the pointer  "));
    sollevato->setAutoFillBackground(true);
    // A fill of its own makes the label's edges visible against the window, so that the lift can
    // be seen.
    sollevato->setBackgroundRole(QPalette::Base);
    sollevato->setFixedHeight(30);
    HoverLift* lift = hoverLift(*sollevato);
    test::entra(*sollevato);
    lift->setProgress(1);
    sinistra->addWidget(sollevato, 0, Qt::AlignLeft);

    auto* stati = new QGridLayout;
    int i = 0;
    for (const StatoVT stato : tuttiGliStati) {
        // Words and states are paired by position, so this list must have an entry for each state
        // in tuttiGliStati, in the same order; a new state needs a word here, or the index runs
        // past the end.
        static const char* parole[] = {"Written", "With warnings", "Failed", "Cancelled", "Unknown", "Writing", "Note"};
        // Fills the grid two to a row: index 5 goes to row 2, column 1.
        stati->addWidget(new StatoConSimbolo(stato, QString::fromUtf8(parole[i])), i / 2, i % 2, Qt::AlignLeft);
        ++i;
    }
    sinistra->addLayout(stati);
    sinistra->addWidget(new StatoConSimbolo(StatoVT::sicuro, QStringLiteral("All photos credited"), true));
    sinistra->addStretch();

    auto* sigillo = new Sigillo(StatoVT::sicuro, QStringLiteral("All written"), QStringLiteral("12 photos"),
                                QStringLiteral("Every photo now carries the credit line."));
    destra->addWidget(sigillo);
    // The remedy has a label and an action that does nothing, since only its look matters here.
    // The next row has neither, to show the form without a remedy.
    destra->addWidget(new RigaConRimedio(StatoVT::problema,
                                         QStringLiteral("The folder is read-only, so nothing could be written."),
                                         QStringLiteral("Choose another"), [] {}));
    destra->addWidget(new RigaConRimedio(StatoVT::conAvvisi, QStringLiteral("Two photos have no capture date.")));
    auto* avviso = new QLabel(QStringLiteral("A state's tinted background"));
    avviso->setContentsMargins(10, 8, 10, 8);
    fondoStato(*avviso, StatoVT::conAvvisi);
    destra->addWidget(avviso);
    destra->addWidget(new BarraAvanzamento(0.3, 0.8, Tono::accento.colore(), 8));
    // 1.4 lies beyond a full bar, to show how a value out of range is drawn; this bar also goes
    // without the second value that the one above has.
    destra->addWidget(new BarraAvanzamento(1.4, std::nullopt, Tono::bene.colore(), 6));
    auto* anelli = new QHBoxLayout;
    // The empty ring, a part of one and the full ring, because the two ends are where an arc is
    // most easily drawn wrong.
    for (const double valore : {0.0, 0.35, 1.0}) {
        auto* anello = new AnelloAvanzamento(valore, Tono::accento.colore(), 4);
        anello->setFixedSize(36, 36);
        anelli->addWidget(anello);
    }
    anelli->addWidget(new NumeroConEtichetta(QStringLiteral("1 204"), QStringLiteral("photos")));
    anelli->addStretch();
    destra->addLayout(anelli);
    // The two tiles differ in the optional value, 0.4 against none, as well as in state and in the
    // last flag.
    destra->addWidget(new Tessera("folder", QStringLiteral("Wedding Rossi"), QStringLiteral("1 204 photos"), 0.4,
                                  StatoVT::sicuro, true));
    destra->addWidget(new Tessera("person.crop.circle", QStringLiteral("Anna Bianchi"), QStringLiteral("Photographer"),
                                  std::nullopt, StatoVT::conAvvisi, false));
    auto* nota = new QLabel(QStringLiteral("A card holds any content."));
    destra->addWidget(scheda(nota, 12));
    auto* scegli = new GraphiteProminentButton(QStringLiteral("Open a folder"));
    destra->addWidget(new StatoVuoto("folder", QStringLiteral("No folder open"),
                                     QStringLiteral("Drop a folder of photos here, or choose one."), {scegli}));
    destra->addStretch();
    return finestra;
}

// The test writes one picture for each look and checks little by itself: that the picture could be
// saved and that its background has the palette's colour.
TEST(Galleria, EveryWidgetLightAndDark) {
    std::filesystem::create_directories(VARNELT_ARTEFACTS);
    for (const auto& [nome, palette] :
         {std::pair{"kit-light.png", test::chiara()}, std::pair{"kit-dark.png", test::scura()}}) {
        // A fresh window for each palette, deleted at the end of its round, so nothing from the
        // light look remains in the dark one.
        std::unique_ptr<QWidget> finestra(galleria());
        // Set on the window before it shows; the child widgets inherit it from there.
        finestra->setPalette(palette);
        finestra->setAutoFillBackground(true);
        // A fixed size keeps the two pictures comparable.
        finestra->resize(1000, 760);
        finestra->show();
        test::finisci(*finestra);
        const QImage immagine = finestra->grab().toImage();
        const std::string percorso = std::string(VARNELT_ARTEFACTS) + "/" + nome;
        ASSERT_TRUE(immagine.save(QString::fromStdString(percorso))) << percorso;
        // The layout's margin is 24 pixels wide, so no widget covers the point (2, 2) and it shows
        // the bare window. A palette that was not applied would fail here.
        EXPECT_EQ(immagine.pixelColor(2, 2), palette.color(QPalette::Window)) << nome;
    }
}

}  // namespace
}  // namespace varnelt
