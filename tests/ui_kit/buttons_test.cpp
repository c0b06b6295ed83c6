/*
 * Places the two graphite buttons in a host window with a light or dark palette and compares their
 * reported colours and sizes with the pixels they paint. Colours may be translucent, so an
 * expected colour is first composed over the host's background before it is held against a grabbed
 * pixel. Hovering, pressing and disabling are set from code, and each state is read back from the
 * button before or alongside its picture. The symbol test also saves its pictures as artefacts.
 */
#include "ui_kit/buttons.hpp"

#include <QDialog>
#include <QKeyEvent>

#include <gtest/gtest.h>

#include <filesystem>

#include "ui_kit/icons.hpp"
#include "ui_kit/kit_test_util.hpp"
#include "ui_kit/palette.hpp"
#include "ui_kit/palettes.hpp"

namespace varnelt {
namespace {

TEST(GraphiteProminentButton, CapsuleAndTextFollowStateAndLook) {
    struct Caso {
        const char* nome;
        QPalette palette;
        bool abilitato;
        QColor riempimento;  // over the window colour
        QColor testo;
    };
    const QPalette chiara = test::chiara();
    const QPalette scura = test::scura();
    // Enabled capsules are opaque and change colour with the look; disabled ones are a thin veil,
    // black on light and white on dark, with the text at half strength.
    const Caso casi[] = {
        {"light", chiara, true, QColor(0x3a, 0x3a, 0x3c), QColor(0xff, 0xff, 0xff)},
        {"dark", scura, true, QColor(0xd1, 0xd1, 0xd6), QColor(0x1c, 0x1c, 0x1e)},
        {"light disabled", chiara, false, QColor::fromRgbF(0, 0, 0, 0.08f), QColor::fromRgbF(0, 0, 0, 0.5f)},
        {"dark disabled", scura, false, QColor::fromRgbF(1, 1, 1, 0.08f), QColor::fromRgbF(1, 1, 1, 0.5f)},
    };
    for (const Caso& caso : casi) {
        auto* pulsante = new GraphiteProminentButton(QStringLiteral("Apply"));
        pulsante->setEnabled(caso.abilitato);
        test::Ospite ospite(caso.palette, pulsante);
        // Compared through rgba() because QColor keeps 16 bits a channel: an alpha of 0.08 is held
        // as about 5243, while 20 of 255 is held as 5140. Both come out as 20 in rgba(), but == on
        // the colours would call them different.
        EXPECT_EQ(pulsante->fillColor().rgba(), caso.riempimento.rgba()) << caso.nome;
        EXPECT_EQ(pulsante->textColor().rgba(), caso.testo.rgba()) << caso.nome;
        const QImage immagine = ospite.grab();
        const QRect area = pulsante->geometry();
        // Inside the capsule, left of the text; outside it, at the rounded corner.
        const QPoint dentro(area.left() + 8, area.center().y());
        EXPECT_TRUE(test::vicino(immagine.pixelColor(dentro), test::composto(caso.riempimento, ospite.fondo())))
            << caso.nome;
        EXPECT_TRUE(test::vicino(immagine.pixelColor(area.topLeft()), ospite.fondo())) << caso.nome;
        // Disabled text is translucent, so its own colour is not what ends up in the picture; only
        // the opaque text of enabled buttons can be searched for.
        if (caso.abilitato) { EXPECT_GT(test::quanti(immagine, caso.testo), 0) << caso.nome; }
        EXPECT_EQ(pulsante->cursor().shape(), Qt::PointingHandCursor) << caso.nome;
    }
}

TEST(GraphiteProminentButton, PaddingPressAndNeverDefault) {
    auto* pulsante = new GraphiteProminentButton(QStringLiteral("Apply to 12 photos"));
    const QFontMetrics metriche(pulsante->font());
    // The size is the text plus 28 across and 12 down: a text 120 wide in a font 16 high asks for
    // 148 by 28. The metrics use the button's own font, since its medium weight can change the
    // width.
    EXPECT_EQ(pulsante->sizeHint(), QSize(metriche.horizontalAdvance(pulsante->text()) + 28, metriche.height() + 12));
    EXPECT_EQ(pulsante->font().weight(), QFont::Medium);

    test::Ospite ospite(test::chiara(), pulsante);
    const QPoint dentro(pulsante->geometry().left() + 8, pulsante->geometry().center().y());
    // setDown gives the pressed look without a mouse and without emitting clicked.
    pulsante->setDown(true);
    EXPECT_DOUBLE_EQ(pulsante->capsuleOpacity(), 0.75);
    QColor pieno = QColor(0x3a, 0x3a, 0x3c);
    // Pressing fades the whole capsule to 75 percent, so the expected pixel is the enabled fill at
    // that alpha, composed over the window.
    pieno.setAlphaF(0.75f);
    EXPECT_TRUE(test::vicino(ospite.grab().pixelColor(dentro), test::composto(pieno, ospite.fondo())));
    pulsante->setDown(false);

    // In a dialog, Return goes to the dialog, never to this button, even when it has focus.
    QDialog dialogo;
    // The dialog is the parent on purpose: Qt makes a push button inside a QDialog an autoDefault
    // one unless told otherwise, and that would let Return press it.
    auto* nelDialogo = new GraphiteProminentButton(QStringLiteral("Apply"), &dialogo);
    dialogo.show();
    nelDialogo->setFocus();
    EXPECT_FALSE(nelDialogo->autoDefault());
    EXPECT_FALSE(nelDialogo->isDefault());
    int clic = 0;
    QObject::connect(nelDialogo, &QAbstractButton::clicked, [&clic] { ++clic; });
    // Both Return keys are sent straight to the button, each as press and release, so a click on
    // either half would be counted.
    for (const int tasto : {Qt::Key_Return, Qt::Key_Enter}) {
        QKeyEvent premuto(QEvent::KeyPress, tasto, Qt::NoModifier);
        QApplication::sendEvent(nelDialogo, &premuto);
        QKeyEvent lasciato(QEvent::KeyRelease, tasto, Qt::NoModifier);
        QApplication::sendEvent(nelDialogo, &lasciato);
    }
    EXPECT_EQ(clic, 0);
}

TEST(GraphiteLinkButton, UnderlineIsAlwaysThereAndDarkensUnderThePointer) {
    auto* link = new GraphiteLinkButton(QStringLiteral("Show in Files"));
    test::Ospite ospite(test::chiara(), link);
    // The underline's height is given relative to the button, so the button's top is added to get
    // a point in the grabbed window. Three pixels in from the left puts the point on the line and
    // not at its end.
    const QPoint sottolineato(link->geometry().left() + 3, link->geometry().top() + link->underlineY());

    EXPECT_EQ(link->underlineColor(), QColor::fromRgbF(0, 0, 0, 0.3f));  // secondary (0.5) at 0.6
    EXPECT_TRUE(
        test::vicino(ospite.grab().pixelColor(sottolineato), test::composto(link->underlineColor(), ospite.fondo())));
    test::entra(*link);
    EXPECT_TRUE(link->isHovering());
    // Under the pointer the line is opaque black, so the pixel below needs no composing with the
    // background.
    EXPECT_EQ(link->underlineColor(), QColor(0, 0, 0));
    EXPECT_TRUE(test::vicino(ospite.grab().pixelColor(sottolineato), QColor(0, 0, 0)));
    test::esce(*link);
    EXPECT_FALSE(link->isHovering());

    EXPECT_DOUBLE_EQ(link->labelOpacity(), 1.0);
    link->setDown(true);
    EXPECT_DOUBLE_EQ(link->labelOpacity(), 0.6);
    link->setDown(false);
    link->setEnabled(false);
    // The link keeps the pointing hand even while disabled.
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
}

TEST(GraphiteLinkButton, ItsSymbolShowsBeforeTheTextInBothLooksAtThreeToOneOrMore) {
    for (const bool scuro : {false, true}) {
        SCOPED_TRACE(scuro ? "dark" : "light");
        auto* link = new GraphiteLinkButton(QStringLiteral("Next: Open a folder"));
        link->setIcon(Icons::icon("arrow.right"));
        // The same text without a symbol, as a yardstick: the difference in width is then the
        // symbol and its gap of 4 pixels alone.
        auto* testo = new GraphiteLinkButton(link->text());
        test::Ospite ospite(scuro ? test::scura() : test::chiara(), link);
        // The layout takes the second link into the same window, so both are laid out with one
        // palette. It joins after the host was built, so the window is resized to make room before
        // positions are read.
        ospite.finestra.layout()->addWidget(testo);
        ospite.finestra.adjustSize();
        // iconRect() is relative to the link; moving it by the link's position gives window
        // coordinates, as the grabbed image uses.
        const QRect simbolo = link->iconRect().translated(link->pos());
        // An empty rectangle would let the stroke count below pass as 0 against a width of 0.
        ASSERT_FALSE(simbolo.isEmpty());
        // The symbol takes its own room: the text moves right of it, as wide as before.
        EXPECT_EQ(link->sizeHint().width(), testo->sizeHint().width() + link->iconRect().width() + 4);

        // The arrow's strokes against the window behind them.
        const QImage immagine = ospite.grab();
        std::filesystem::create_directories(VARNELT_ARTEFACTS);
        immagine.save(QStringLiteral(VARNELT_ARTEFACTS "/link-arrow-%1.png").arg(scuro ? "dark" : "light"));
        const std::uint32_t fondo = ospite.fondo().rgb() & 0xffffff;
        int nitidi = 0;
        double migliore = 1;
        // The bottom and right of a QRect are its last pixels, not one past them, hence <= in both
        // loops.
        for (int y = simbolo.top(); y <= simbolo.bottom(); ++y)
            for (int x = simbolo.left(); x <= simbolo.right(); ++x) {
                const double rapporto = Contrasto::rapporto(immagine.pixel(x, y) & 0xffffff, fondo);
                migliore = std::max(migliore, rapporto);
                // Counts pixels at 3:1 or better; the best ratio alone could come from a single
                // one.
                if (rapporto >= 3) ++nitidi;
            }
        EXPECT_GE(migliore, 3.0);
        // A stroke at least as long as the symbol is wide, not a stray pixel.
        EXPECT_GE(nitidi, simbolo.width()) << nitidi;
        // Between the symbol and the text only the window shows.
        for (int y = 0; y < link->height(); ++y)
            EXPECT_EQ(immagine.pixel(simbolo.right() + 2, link->y() + y) & 0xffffff, fondo) << y;
        EXPECT_TRUE(testo->iconRect().isEmpty());
    }
}

}  // namespace
}  // namespace varnelt
