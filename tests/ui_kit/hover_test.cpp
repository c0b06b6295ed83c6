/*
 * Checks the kit's hover effects by sending pointer events to real widgets, then reading both the
 * state they report and the pixels they paint. The usual path is to host the widget in a window,
 * attach the effect, send an enter event, run the animations to their end and only then read.
 * Without that finishing step a check would see values from the middle of an animation. Reduced
 * motion is a shared setting, so a scoped object holds it and turns it off again on destruction.
 * The host window owns the widget placed in it, so widgets are made with new and not deleted here.
 */
#include "ui_kit/hover.hpp"

#include <QLabel>
#include <QPainter>
#include <QStyleOptionViewItem>

#include <gtest/gtest.h>

#include "ui_kit/kit_test_util.hpp"
#include "ui_kit/palettes.hpp"

namespace varnelt {
namespace {

QWidget* bloccoPieno(QSize size) {
    auto* blocco = new QLabel(QStringLiteral("Send"));
    blocco->setFixedSize(size);
    // A child widget does not paint its Window colour by itself; without this the block would show
    // the host's background and the edge pixel check below would have nothing to compare.
    blocco->setAutoFillBackground(true);
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0x40, 0x80, 0xff));
    blocco->setPalette(palette);
    return blocco;
}

TEST(HoverLift, LiftsOnlyWhenHoveredAndEnabled) {
    struct Caso {
        bool sopra;
        bool abilitato;
        bool riduci;
        double scala;
        double ombra;  // alpha of the graphite shadow
        double raggio;
        double y;
    };
    const Caso casi[] = {
        {true, true, false, 1.03, 0.35, 8, 3},
        {true, false, false, 1.0, 0, 0, 0},
        {false, true, false, 1.0, 0, 0, 0},
        {true, true, true, 1.0, 0.35, 8, 3},  // reduced motion: the shadow, at once, and no growth
    };
    for (const Caso& caso : casi) {
        // Declared before the host, so it is destroyed after it: the setting stays in force until
        // the window and its widget are gone.
        test::Riduci riduci(caso.riduci);
        QWidget* blocco = bloccoPieno({80, 30});
        test::Ospite ospite(test::chiara(), blocco, 24);
        HoverLift* lift = hoverLift(*blocco);
        // Set before the enter event, so the disabled case tests a block that was already disabled
        // when the pointer arrived.
        blocco->setEnabled(caso.abilitato);
        if (caso.sopra) test::entra(*blocco);
        // Only animations that are descendants of the block are found here, so the lift has to
        // keep its own somewhere below the block.
        test::finisci(*blocco);
        // Three digits that identify the failing row: hovered, enabled and not reduced gives
        // "110".
        const std::string nome =
            std::to_string(caso.sopra) + std::to_string(caso.abilitato) + std::to_string(caso.riduci);
        EXPECT_NEAR(lift->scale(), caso.scala, 1e-9) << nome;
        EXPECT_NEAR(lift->shadowColor().alphaF(), caso.ombra, 0.005) << nome;
        // The mask drops alpha, so the shadow must keep the graphite colour even in the rows where
        // it is fully transparent.
        EXPECT_EQ(lift->shadowColor().rgb() & 0xffffff, 0x3a3a3cu) << nome;
        EXPECT_NEAR(lift->shadowRadius(), caso.raggio, 1e-9) << nome;
        EXPECT_NEAR(lift->shadowOffset().y(), caso.y, 1e-9) << nome;
        EXPECT_EQ(lift->shadowOffset().x(), 0) << nome;
        EXPECT_EQ(blocco->cursor().shape(), Qt::PointingHandCursor) << nome;

        // Painted: a shadow darkens the window just below the block; a lift widens the block.
        const QImage immagine = ospite.grab();
        const QRect area = blocco->geometry();
        // bottom() is the block's last row of pixels, so this reads the fourth row below it, well
        // within the 24-pixel margin left around the block.
        const QColor sotto = immagine.pixelColor(area.center().x(), area.bottom() + 4);
        if (caso.ombra > 0) {
            EXPECT_LT(sotto.lightness(), ospite.fondo().lightness() - 5) << nome;
        } else {
            EXPECT_TRUE(test::vicino(sotto, ospite.fondo())) << nome;
        }
        // The first pixel outside the left edge. At 1.03 an 80-pixel block is 82.4 wide, so growth
        // about the centre passes each side by 1.2 pixels and covers this one. The tolerance of 12
        // allows for a blended edge, and comparing with scala > 1 also demands that an unscaled
        // block leaves the pixel alone, shadow or not.
        const QColor oltre = immagine.pixelColor(area.left() - 1, area.center().y());
        EXPECT_EQ(test::vicino(oltre, blocco->palette().color(QPalette::Window), 12), caso.scala > 1) << nome;
    }
}

TEST(HoverHighlight, RowHighlightReachesBeyondTheContentAndSkipsTheSelectedRow) {
    for (const bool selezionata : {false, true}) {
        auto* riga = new QWidget;
        riga->setFixedHeight(28);
        HoverHighlight* evidenza = hoverRow(*riga, selezionata);
        test::Ospite ospite(test::chiara(), riga);
        EXPECT_EQ(evidenza->cornerRadius(), 5);
        EXPECT_EQ(evidenza->outset(), QMarginsF(4, 2, 4, 2));
        EXPECT_EQ(riga->contentsMargins(), QMargins(4, 2, 4, 2));
        // The highlight covers the row's whole rectangle: 4 beyond the content at the sides.
        EXPECT_EQ(evidenza->highlightRect(), QRectF(riga->rect()));
        EXPECT_EQ(riga->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
        EXPECT_EQ(riga->cursor().shape(), Qt::PointingHandCursor);

        test::entra(*riga);
        // The animation is looked for below the highlight object here, not below the row.
        test::finisci(*evidenza);
        EXPECT_TRUE(evidenza->isHovering());
        // A selected row still reports that it is hovered; only its fill stays transparent, so the
        // two states must be kept apart.
        const QColor atteso = selezionata ? QColor(Qt::transparent) : QColor::fromRgbF(0, 0, 0, 0.08f);
        EXPECT_EQ(evidenza->fill(), atteso) << selezionata;
        // Inside the outset, left of the content rectangle.
        const QPoint bordo(riga->geometry().left() + 2, riga->geometry().center().y());
        EXPECT_TRUE(test::vicino(ospite.grab().pixelColor(bordo), test::composto(atteso, ospite.fondo())))
            << selezionata;
        test::esce(*riga);
        // The fade out has to be finished as well, or the alpha read next could still be above
        // zero.
        test::finisci(*evidenza);
        EXPECT_EQ(evidenza->fill().alpha(), 0);
    }
}

TEST(HoverHighlight, DelegateGeometryAndFill) {
    // The same 4 and 2 pixel margins as the row widget: 200 - 2 * 4 = 192 wide and 28 - 2 * 2 = 24
    // high.
    EXPECT_EQ(HoverRow::content(QRect(0, 0, 200, 28)), QRect(4, 2, 192, 24));
    const QPalette scura = test::scura();
    // The arguments after the palette are hovered, then selected. Selection wins over hover, and
    // the tint is white on a dark palette where the light one uses black.
    EXPECT_EQ(HoverRow::fill(scura, true, false), QColor::fromRgbF(1, 1, 1, 0.08f));
    EXPECT_EQ(HoverRow::fill(scura, true, true).alpha(), 0);
    EXPECT_EQ(HoverRow::fill(scura, false, false).alpha(), 0);

    QImage immagine(40, 20, QImage::Format_ARGB32);
    immagine.fill(Qt::white);
    QStyleOptionViewItem opzione;
    opzione.rect = QRect(0, 0, 40, 20);
    opzione.palette = test::chiara();
    opzione.state = QStyle::State_MouseOver;
    {
        // The inner scope ends the painter before the image is read. Black at 0.08 over white
        // should leave about 255 * 0.92 = 235 in each channel.
        QPainter painter(&immagine);
        HoverRow::paint(painter, opzione, false);
    }
    EXPECT_TRUE(test::vicino(immagine.pixelColor(20, 10), test::composto(QColor::fromRgbF(0, 0, 0, 0.08f), Qt::white)));
    // Rounded: the very corner stays clear.
    EXPECT_EQ(immagine.pixelColor(0, 0), QColor(Qt::white));
}

TEST(CardButton, HoverPressAndReducedMotion) {
    const QPalette chiara = test::chiara();
    const CardButtonStyle stile;
    struct Caso {
        double hover;
        double press;
        bool premuto;
        bool riduci;
        QColor riempimento;
        QColor bordo;
        double spessore;
        double scala;
        double opacita;
    };
    const QColor grafite(0x3a, 0x3a, 0x3c);
    const auto con = [](QColor colore, double alfa) {
        colore.setAlphaF(static_cast<float>(alfa));
        return colore;
    };
    // Rows are hover and press progress, the pressed flag and reduced motion, then the expected
    // look. At rest the black tints are halved, so the fill has alpha 0.5 * 0.06 = 0.03. A press
    // shrinks the card to 0.98, but under reduced motion the scale stays 1 and the opacity falls
    // to 0.8 instead.
    const Caso casi[] = {
        {0, 0, false, false, con(Qt::black, 0.5 * 0.06), con(Qt::black, 0.5 * 0.18), 1, 1, 1},
        {1, 0, false, false, con(grafite, 0.1), con(grafite, 0.8), 1.5, 1.015, 1},
        {1, 1, true, false, con(grafite, 0.1), con(grafite, 0.8), 1.5, 0.98, 1},
        {1, 1, true, true, con(grafite, 0.1), con(grafite, 0.8), 1.5, 1, 0.8},
        {1, 0, false, true, con(grafite, 0.1), con(grafite, 0.8), 1.5, 1, 1},
    };
    for (const Caso& caso : casi) {
        const CardButtonStyle::Body corpo = stile.body(chiara, caso.hover, caso.press, caso.premuto, caso.riduci);
        // This compares red, green and blue only, so the alpha needs its own check on the next
        // line.
        EXPECT_TRUE(test::vicino(corpo.fill, caso.riempimento, 1)) << caso.hover << caso.press << caso.riduci;
        EXPECT_NEAR(corpo.fill.alphaF(), caso.riempimento.alphaF(), 0.005);
        EXPECT_NEAR(corpo.border.alphaF(), caso.bordo.alphaF(), 0.005);
        EXPECT_DOUBLE_EQ(corpo.borderWidth, caso.spessore);
        EXPECT_NEAR(corpo.scale, caso.scala, 1e-9);
        EXPECT_DOUBLE_EQ(corpo.opacity, caso.opacita);
        // The shadow follows hover progress alone: alpha 0.12 and radius 10 at full hover, nothing
        // at rest, and no change from a press.
        EXPECT_NEAR(corpo.shadow.alphaF(), 0.12 * caso.hover, 0.005);
        EXPECT_DOUBLE_EQ(corpo.shadowRadius, 10 * caso.hover);
    }

    // The widget: hover, press and leave, driven by the pointer.
    auto* carta = new CardButton;
    carta->setFixedSize(160, 60);
    test::Ospite ospite(chiara, carta, 24);
    EXPECT_EQ(stile.cornerRadius, 12);
    EXPECT_EQ(carta->cursor().shape(), Qt::PointingHandCursor);
    test::entra(*carta);
    test::finisci(*carta);
    EXPECT_NEAR(carta->body().scale, 1.015, 1e-9);
    const QPoint dentro(carta->geometry().center());
    // The card is translucent: its own soft shadow shows through a little.
    EXPECT_TRUE(test::vicino(ospite.grab().pixelColor(dentro), test::composto(con(grafite, 0.1), ospite.fondo()), 4));
    // The pointer has not left, so this is the pressed and hovered row of the table, reached
    // through events.
    test::premi(*carta);
    test::finisci(*carta);
    EXPECT_NEAR(carta->body().scale, 0.98, 1e-9);
    test::rilascia(*carta);
    test::esce(*carta);
    // Release and leave are both sent first, so one call finishes whatever either of them started.
    test::finisci(*carta);
    const CardButtonStyle::Body aRiposo = carta->body();
    EXPECT_NEAR(aRiposo.scale, 1, 1e-9);
    EXPECT_EQ(aRiposo.shadow.alpha(), 0);
    EXPECT_DOUBLE_EQ(aRiposo.borderWidth, 1);

    // From here on animations are not finished by hand: with reduced motion the pressed and
    // released looks must be there as soon as the event returns.
    test::Riduci riduci(true);
    test::entra(*carta);
    test::premi(*carta);
    EXPECT_DOUBLE_EQ(carta->body().opacity, 0.8);
    EXPECT_DOUBLE_EQ(carta->body().scale, 1);
    test::rilascia(*carta);
    EXPECT_DOUBLE_EQ(carta->body().opacity, 1);
}

}  // namespace
}  // namespace varnelt
