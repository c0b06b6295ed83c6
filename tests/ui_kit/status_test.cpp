/*
 * Checks how a state is shown to the user: its symbol and colours, and the widgets that combine
 * them with words, a remedy button or a tinted background. A widget is put into a host window with
 * a light or dark palette, then judged by its accessors, by the pixels of a grabbed image and by
 * what it tells assistive technology. The palette belongs to the window, so the colours are read
 * after the widget has been placed in it. Reduced motion is a separate switch and has to be set
 * before the widget it should affect is made.
 */
#include "ui_kit/status.hpp"

#include <QAccessible>
#include <QLabel>

#include <gtest/gtest.h>

#include "ui_kit/buttons.hpp"
#include "ui_kit/icons.hpp"
#include "ui_kit/kit_test_util.hpp"
#include "ui_kit/palettes.hpp"

namespace varnelt {
namespace {

TEST(StatoVT, SymbolsAndColoursOfEveryState) {
    // Rows are compared by index, so they must stand in the order of tuttiGliStati; a new state
    // needs its row at the same place.
    struct Caso {
        StatoVT stato;
        std::string_view simbolo;
        // The symbol and the word have separate tones. The first three states use a different one
        // for text, the others the same for both.
        Tono segno;
        Tono testo;
    };
    const Caso casi[] = {
        {StatoVT::sicuro, "checkmark.seal.fill", Tono::bene, Tono::beneTesto},
        {StatoVT::conAvvisi, "exclamationmark.triangle.fill", Tono::avviso, Tono::avvisoTesto},
        {StatoVT::problema, "xmark.octagon.fill", Tono::errore, Tono::erroreTesto},
        {StatoVT::annullato, "minus.circle.fill", Tono::testoSecondario, Tono::testoSecondario},
        {StatoVT::sconosciuto, "questionmark.circle", Tono::testoSecondario, Tono::testoSecondario},
        {StatoVT::inCorso, "arrow.triangle.2.circlepath", Tono::accento, Tono::accento},
        {StatoVT::informazione, "info.circle", Tono::testoSecondario, Tono::testoSecondario},
    };
    // This has to stop the test: the loop runs to the length of tuttiGliStati and would read past
    // a shorter table.
    ASSERT_EQ(std::size(casi), tuttiGliStati.size());
    for (std::size_t i = 0; i < tuttiGliStati.size(); ++i) {
        const Caso& caso = casi[i];
        EXPECT_EQ(tuttiGliStati[i], caso.stato);
        EXPECT_EQ(simbolo(caso.stato), caso.simbolo);
        // A misspelt name could agree in the table and in the code, so it is also looked up among
        // the icons.
        EXPECT_TRUE(Icons::known(simbolo(caso.stato))) << caso.simbolo;
        EXPECT_EQ(colore(caso.stato), caso.segno.colore()) << caso.simbolo;
        EXPECT_EQ(coloreTesto(caso.stato), caso.testo.colore()) << caso.simbolo;
    }
}

TEST(StatoConSimbolo, ProblemWordAndSymbolInBothLooks) {
    struct Caso {
        QPalette palette;
        QColor testo;
        QColor segno;
    };
    // The colours are written out as numbers, so a change to the palette's tones shows up here
    // instead of moving the expectation along with it.
    for (const Caso& caso : {Caso{test::chiara(), QColor(0xb3, 0x26, 0x1e), QColor(0xd1, 0x2b, 0x26)},
                             Caso{test::scura(), QColor(0xff, 0x8a, 0x82), QColor(0xff, 0x5a, 0x52)}}) {
        auto* stato = new StatoConSimbolo(StatoVT::problema, QStringLiteral("3 photos failed"));
        test::Ospite ospite(caso.palette, stato);
        EXPECT_EQ(stato->coloreParola(), caso.testo);
        EXPECT_EQ(stato->coloreSimbolo(), caso.segno);
        EXPECT_EQ(stato->fontParola().weight(), QFont::DemiBold);
        EXPECT_NEAR(stato->fontParola().pointSizeF(), Misure::font(Misure::Stile::richiamo).pointSizeF(), 1e-9);
        const QImage immagine = ospite.grab();
        // The symbol has filled areas and must give more than 10 pixels of its exact colour. Thin
        // letters are mostly blended at their edges, so for the word a single pixel is enough.
        EXPECT_GT(test::quanti(immagine, caso.segno), 10) << caso.segno.name().toStdString();
        EXPECT_GT(test::quanti(immagine, caso.testo), 0) << caso.testo.name().toStdString();
        QAccessibleInterface* accessibile = QAccessible::queryAccessibleInterface(stato);
        ASSERT_NE(accessibile, nullptr);
        EXPECT_EQ(accessibile->text(QAccessible::Name), QStringLiteral("3 photos failed"));
        // No children: a screen reader meets one element with one name, not the symbol and the
        // word separately.
        EXPECT_EQ(accessibile->childCount(), 0);
    }
    // The third argument picks the larger font, titolo3 in place of richiamo.
    StatoConSimbolo grande(StatoVT::sicuro, QStringLiteral("Done"), true);
    EXPECT_NEAR(grande.fontParola().pointSizeF(), Misure::font(Misure::Stile::titolo3).pointSizeF(), 1e-9);
}

TEST(Sigillo, ArrivesWithASpringOrWholeWithReducedMotion) {
    {
        auto* sigillo = new Sigillo(StatoVT::sicuro, QStringLiteral("All written"), QStringLiteral("12 photos"));
        // Before it is shown, the badge waits enlarged and fully transparent, ready for the
        // animation to start from there.
        EXPECT_DOUBLE_EQ(sigillo->scalaDistintivo(), 1.35);
        EXPECT_DOUBLE_EQ(sigillo->opacitaDistintivo(), 0);
        test::Ospite ospite(test::chiara(), sigillo);
        // arrivato() turns true when the arrival starts, not when it ends: the opacity is still
        // below one half here.
        EXPECT_TRUE(sigillo->arrivato());
        EXPECT_LT(sigillo->opacitaDistintivo(), 0.5);
        test::finisci(*sigillo);
        EXPECT_DOUBLE_EQ(sigillo->scalaDistintivo(), 1.0);
        EXPECT_DOUBLE_EQ(sigillo->opacitaDistintivo(), 1.0);
        QAccessibleInterface* accessibile = QAccessible::queryAccessibleInterface(sigillo);
        // Title and detail are joined with a comma into one accessible name.
        EXPECT_EQ(accessibile->text(QAccessible::Name), QStringLiteral("All written, 12 photos"));
        EXPECT_EQ(accessibile->childCount(), 0);
    }
    test::Riduci riduci(true);
    auto* sigillo = new Sigillo(StatoVT::problema, QStringLiteral("Nothing written"));
    test::Ospite ospite(test::scura(), sigillo);
    // Whole from the first frame: no animation to finish.
    EXPECT_DOUBLE_EQ(sigillo->scalaDistintivo(), 1.0);
    EXPECT_DOUBLE_EQ(sigillo->opacitaDistintivo(), 1.0);
    EXPECT_TRUE(sigillo->findChildren<QVariantAnimation*>().isEmpty());
    EXPECT_GT(test::quanti(ospite.grab(), QColor(0xff, 0x5a, 0x52)), 20);
}

TEST(RigaConRimedio, ButtonOnlyWithRemedyAndActionAndOnlyProblemsColourTheText) {
    int corse = 0;
    RigaConRimedio senzaAzione(StatoVT::problema, QStringLiteral("The folder is read-only."),
                               QStringLiteral("Choose another"));
    // A remedy without an action gives no button, and neither does an action without a remedy, so
    // callers must expect null from pulsante().
    EXPECT_EQ(senzaAzione.pulsante(), nullptr);
    EXPECT_TRUE(senzaAzione.findChildren<QAbstractButton*>().isEmpty());
    RigaConRimedio senzaRimedio(StatoVT::problema, QStringLiteral("The folder is read-only."), std::nullopt,
                                [&corse] { ++corse; });
    EXPECT_EQ(senzaRimedio.pulsante(), nullptr);

    auto* riga = new RigaConRimedio(StatoVT::problema, QStringLiteral("The folder is read-only."),
                                    QStringLiteral("Choose another"), [&corse] { ++corse; });
    test::Ospite ospite(test::chiara(), riga);
    ASSERT_NE(riga->pulsante(), nullptr);
    EXPECT_EQ(riga->pulsante()->text(), QStringLiteral("Choose another"));
    riga->pulsante()->click();
    EXPECT_EQ(corse, 1);
    EXPECT_EQ(riga->coloreTesto(), QColor(0xb3, 0x26, 0x1e));

    // Any other state writes in the label colour, also after the window turns dark.
    auto* avviso = new RigaConRimedio(StatoVT::conAvvisi, QStringLiteral("Two photos have no date."));
    test::Ospite chiara(test::chiara(), avviso);
    EXPECT_EQ(avviso->coloreTesto(), QColor(0, 0, 0));
    // The palette changes after the row was built, so the text colour has to follow the window and
    // can't be fixed in the constructor.
    chiara.finestra.setPalette(test::scura());
    EXPECT_EQ(avviso->coloreTesto(), QColor(0xff, 0xff, 0xff));
    EXPECT_GT(test::quanti(chiara.grab(), QColor(0xff, 0xff, 0xff)), 10);
}

TEST(StatoVuoto, LongTextWrapsWithin420) {
    const QString lungo =
        QStringLiteral("Drop a folder of photos here, or choose one with the button below. ").repeated(6);
    auto* vuoto = new StatoVuoto("folder", QStringLiteral("No folder open"), lungo);
    test::Ospite ospite(test::chiara(), vuoto);
    // The window is far wider than 420, so it is the label's own limit that makes the text wrap.
    ospite.finestra.resize(900, 600);
    QLabel* testo = nullptr;
    // The label is found by its full text, which also shows that the text was not shortened to
    // fit.
    for (QLabel* etichetta : vuoto->findChildren<QLabel*>())
        if (etichetta->text() == lungo) testo = etichetta;
    ASSERT_NE(testo, nullptr);
    EXPECT_LE(testo->width(), 420);
    // Taller than three lines, so the text really wraps and is not cut off at the limit.
    EXPECT_GT(testo->height(), 3 * testo->fontMetrics().height());
    EXPECT_GT(vuoto->width(), 800);  // takes all the width it is offered
}

TEST(FondoStato, TintsBehindTheWidget) {
    auto* pannello = new QWidget;
    pannello->setFixedSize(100, 40);
    fondoStato(*pannello, StatoVT::conAvvisi);
    test::Ospite ospite(test::chiara(), pannello);
    QColor tinta(0xb2, 0x5e, 0x00);
    // The tint is 8 % opaque, so the expected pixel is a blend with the host's background. Over
    // white, red would be 178 * 0.08 + 255 * 0.92, about 249.
    tinta.setAlphaF(0.08f);
    const QImage immagine = ospite.grab();
    EXPECT_TRUE(
        test::vicino(immagine.pixelColor(pannello->geometry().center()), test::composto(tinta, ospite.fondo())));
    // Rounded corners with radius 8.
    EXPECT_TRUE(test::vicino(immagine.pixelColor(pannello->geometry().topLeft()), ospite.fondo()));
}

}  // namespace
}  // namespace varnelt
