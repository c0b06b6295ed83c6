/*
 * Checks the progress bar, ring, tiles, cards and brand mark by what they paint and by what they
 * tell assistive technology. Most tests host a widget in a window of a fixed palette, grab the
 * window and compare chosen pixels with colours computed by hand. Widget geometry can be used
 * directly as image coordinates because the hosted widget is a direct child of the grabbed window.
 * Tests that read percentages first switch the default locale to English, for the length of the
 * test.
 */
#include "ui_kit/progress_tiles.hpp"

#include <cmath>
#include <limits>
#include <numbers>

#include <QAccessible>
#include <QLocale>

#include <gtest/gtest.h>

#include "ui_kit/brand_mark.hpp"
#include "ui_kit/kit_test_util.hpp"
#include "ui_kit/palettes.hpp"

namespace varnelt {
namespace {

// Percentages are written in the user's locale; these tests read them in English.
struct LocaleInglese {
    // Initialised before the constructor's body runs, so it holds the default locale as it was
    // before the switch.
    QLocale prima;
    LocaleInglese() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    ~LocaleInglese() { QLocale::setDefault(prima); }
};

QString valoreAccessibile(QWidget* widget) {
    QAccessibleInterface* accessibile = QAccessible::queryAccessibleInterface(widget);
    // A widget without an accessible interface gives an empty string, so the comparison fails
    // instead of crashing.
    return accessibile != nullptr ? accessibile->text(QAccessible::Value) : QString();
}

TEST(BarraAvanzamento, ClampedFillAndPercentage) {
    LocaleInglese inglese;
    const QColor blu(0x20, 0x60, 0xd0);
    // The same blue for light and dark, so the expected pixels do not depend on the palette's
    // side.
    const Colore colore = Colore::coppia(blu, blu);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Caso {
        double valore;
        std::optional<double> secondo;
        double pieno;  // fraction of the width in full colour
        const char* accessibile;
    };
    // Values outside 0 to 1 are clamped, so 1.4 is shown as 100%. NaN and infinity are not numbers
    // to clamp: both count as no progress, so infinity gives 0% and not 100%.
    const Caso casi[] = {
        {1.4, std::nullopt, 1.0, "100%"}, {-0.2, std::nullopt, 0.0, "0%"},
        {nan, std::nullopt, 0.0, "0%"},   {std::numeric_limits<double>::infinity(), std::nullopt, 0.0, "0%"},
        {0.3, 0.8, 0.3, "30%"},
    };
    for (const Caso& caso : casi) {
        auto* barra = new BarraAvanzamento(caso.valore, caso.secondo, colore, 8);
        barra->setFixedWidth(200);
        test::Ospite ospite(test::chiara(), barra);
        const QImage immagine = ospite.grab();
        const QRect area = barra->geometry();
        const int y = area.center().y();
        // The empty track is translucent black, so its visible colour depends on the window behind
        // it and is computed from that.
        const QColor traccia = test::composto(QColor::fromRgbF(0, 0, 0, 0.08f), ospite.fondo());
        QColor leggero = blu;
        leggero.setAlphaF(0.35f);
        // Turns a fraction of the 200-pixel bar into a pixel: 0.25 reads 50 pixels from the left
        // edge.
        const auto a = [&](double frazione) { return immagine.pixelColor(area.left() + int(frazione * 200), y); };
        const std::string nome = std::to_string(caso.valore);
        EXPECT_EQ(valoreAccessibile(barra), QString::fromLatin1(caso.accessibile)) << nome;
        // Reading 0.05, or 10 pixels, to either side of the end keeps clear of its blended edge:
        // for 0.3 the pixel at 50 is full blue and the one at 70 is not.
        if (caso.pieno > 0) {
            EXPECT_TRUE(test::vicino(a(caso.pieno - 0.05), blu)) << nome;
        } else {
            EXPECT_TRUE(test::vicino(a(0.05), traccia)) << nome;
        }
        if (caso.pieno < 1) { EXPECT_FALSE(test::vicino(a(caso.pieno + 0.05), blu)) << nome; }
        // With values 0.3 and 0.8, the point 0.6 lies in the second stretch, blue at 0.35 over the
        // track, and 0.9 lies beyond both.
        if (caso.secondo) {
            EXPECT_TRUE(test::vicino(a(0.6), test::composto(leggero, traccia), 3)) << nome;
            EXPECT_TRUE(test::vicino(a(0.9), traccia)) << nome;
        }
    }
    EXPECT_DOUBLE_EQ(frazione(nan), 0);
    EXPECT_DOUBLE_EQ(frazione(0.25), 0.25);
}

TEST(AnelloAvanzamento, AtZeroAShortArcFromTheTop) {
    LocaleInglese inglese;
    const QColor blu(0x20, 0x60, 0xd0);
    auto* anello = new AnelloAvanzamento(0, Colore::coppia(blu, blu), 4);
    anello->setFixedSize(60, 60);
    test::Ospite ospite(test::chiara(), anello);
    // The ring shows 0.02 of a turn even at zero, so that something is visible, while the
    // accessible value still says 0%.
    EXPECT_DOUBLE_EQ(anello->arco(), 0.02);
    EXPECT_EQ(valoreAccessibile(anello), QStringLiteral("0%"));
    const QImage immagine = ospite.grab();
    // QRectF gives the true centre, 30 pixels in; QRect::center() would round down to 29.
    const QPointF centro = QRectF(anello->geometry()).center();
    // Half of the 60-pixel side less half of the 4-pixel stroke, 30 - 2, which is the middle of
    // the line.
    const double raggio = 28;
    // Angle measured clockwise from the top, in fractions of a turn.
    const auto a = [&](double giro) {
        // Sine gives x and minus cosine gives y, because y grows downwards: 0 is the top and 0.25
        // the right.
        const double angolo = giro * 2 * std::numbers::pi;
        return immagine.pixelColor(
            QPointF(centro.x() + raggio * std::sin(angolo), centro.y() - raggio * std::cos(angolo)).toPoint());
    };
    const QColor traccia = test::composto(QColor::fromRgbF(0, 0, 0, 0.1f), ospite.fondo());
    // The middle of the short arc. At radius 28 it is only about 3.5 pixels long, so the tolerance
    // is wide enough for blended edges.
    EXPECT_TRUE(test::vicino(a(0.01), blu, 30));
    EXPECT_TRUE(test::vicino(a(0.25), traccia, 3));
    EXPECT_TRUE(test::vicino(a(0.75), traccia, 3));
    anello->setValore(0.5);
    EXPECT_EQ(valoreAccessibile(anello), QStringLiteral("50%"));
    // A new grab is needed, since the first image does not follow the widget. Half a turn
    // clockwise from the top covers the right side and not the left.
    const QImage meta = ospite.grab();
    EXPECT_TRUE(test::vicino(meta.pixelColor(QPointF(centro.x() + raggio, centro.y()).toPoint()), blu, 30));
    EXPECT_FALSE(test::vicino(meta.pixelColor(QPointF(centro.x() - raggio, centro.y()).toPoint()), blu, 30));
}

TEST(Tessera, ChosenTileStateSymbolAndAccessibility) {
    struct Caso {
        std::optional<StatoVT> stato;
        bool scelta;
        bool simboloStato;
    };
    // The state symbol appears for problems and warnings only; a good state or none shows nothing.
    // The last row shows that it does not give way to the check mark when the tile is also chosen.
    for (const Caso& caso : {Caso{StatoVT::sicuro, true, false}, Caso{std::nullopt, false, false},
                             Caso{StatoVT::problema, false, true}, Caso{StatoVT::conAvvisi, true, true}}) {
        auto* tessera = new Tessera("folder", QStringLiteral("Wedding"), QStringLiteral("1 204 photos"), 0.4,
                                    caso.stato, caso.scelta);
        tessera->setFixedWidth(280);
        test::Ospite ospite(test::chiara(), tessera);
        EXPECT_EQ(tessera->mostraStato(), caso.simboloStato);
        EXPECT_EQ(tessera->mostraSpunta(), caso.scelta);
        const QImage immagine = ospite.grab();
        const QRect area = tessera->geometry();
        const QColor accento(0x3a, 0x3a, 0x3c);
        // Fill just inside the border, at mid height; the border itself on the left edge.
        const QPoint dentro(area.left() + 4, area.center().y());
        // Taken at mid height, where rounded corners cannot affect the leftmost column.
        const QPoint bordo(area.left(), area.center().y());
        if (caso.scelta) {
            // A chosen tile is tinted over the window's colour, while the others use the palette's
            // Base for the fill and Mid for the border.
            QColor riempimento = accento;
            riempimento.setAlphaF(0.1f);
            EXPECT_TRUE(test::vicino(immagine.pixelColor(dentro), test::composto(riempimento, ospite.fondo())));
            EXPECT_TRUE(test::vicino(immagine.pixelColor(bordo), accento, 3));
            EXPECT_DOUBLE_EQ(tessera->spessoreBordo(), 1.5);
        } else {
            EXPECT_TRUE(test::vicino(immagine.pixelColor(dentro), QColor(0xff, 0xff, 0xff)));
            EXPECT_TRUE(test::vicino(immagine.pixelColor(bordo), QColor(0xc6, 0xc6, 0xc8)));
            EXPECT_DOUBLE_EQ(tessera->spessoreBordo(), 1.0);
        }
        QAccessibleInterface* accessibile = QAccessible::queryAccessibleInterface(tessera);
        EXPECT_EQ(accessibile->role(), QAccessible::Button);
        EXPECT_EQ(accessibile->text(QAccessible::Name), QStringLiteral("Wedding, 1 204 photos"));
        EXPECT_EQ(bool(accessibile->state().selected), caso.scelta);
        // The icon and labels inside are not offered separately, so the whole tile is read as one
        // button.
        EXPECT_EQ(accessibile->childCount(), 0);
    }
}

TEST(NumeroConEtichetta, OneElementWithBothTexts) {
    // Never shown: the accessible name is available without a window, so this one can live on the
    // stack.
    NumeroConEtichetta numero(QStringLiteral("1 204"), QStringLiteral("photos"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&numero)->text(QAccessible::Name), QStringLiteral("1 204 photos"));
}

TEST(Scheda, PaddedOnTheControlBackground) {
    auto* contenuto = new QWidget;
    contenuto->setFixedSize(100, 40);
    QWidget* carta = scheda(contenuto, 16);
    test::Ospite ospite(test::scura(), carta);
    // Relative to the card, and read after hosting because the layout has set the position by
    // then.
    EXPECT_EQ(contenuto->geometry().topLeft(), QPoint(16, 16));
    const QImage immagine = ospite.grab();
    const QRect area = carta->geometry();
    // Eight pixels in is halfway through the padding of 16, so this is the card's own background,
    // Base of the dark palette. The next check reads its border, which is Mid.
    EXPECT_TRUE(test::vicino(immagine.pixelColor(area.left() + 8, area.center().y()), QColor(0x28, 0x28, 0x28)));
    EXPECT_TRUE(test::vicino(immagine.pixelColor(area.left(), area.center().y()), QColor(0x48, 0x48, 0x4a), 3));
}

TEST(BrandMark, NamedAfterTheApplicationAndBeta) {
    BrandMark beta(AppIdentity::credit(), true);
    BrandMark senza(AppIdentity::credit(), false);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&beta)->text(QAccessible::Name),
              QStringLiteral("Varnelt Rivodi Beta"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&senza)->text(QAccessible::Name), QStringLiteral("Varnelt Rivodi"));
    EXPECT_GT(beta.sizeHint().width(), senza.sizeHint().width() + 20);

    // The beta capsule's word in amber, the family word in the label colour.
    auto* marchio = new BrandMark(AppIdentity::credit(), true);
    test::Ospite ospite(test::scura(), marchio);
    const QImage immagine = ospite.grab();
    // Only exact matches count, so the blended edges of the letters are left out. The amber word
    // therefore has to give just one solid pixel.
    EXPECT_GT(test::quanti(immagine, QColor(0xff, 0xff, 0xff)), 10);
    EXPECT_GT(test::quanti(immagine, QColor(0xff, 0xb3, 0x40)), 0);
}

}  // namespace
}  // namespace varnelt
