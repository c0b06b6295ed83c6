/*
 * Checks the contrast arithmetic, the kit's colours in light and dark, and how those colours are
 * shared. Colours are resolved against a palette or a widget at the moment of use, so the tests
 * pass the two fixed palettes and compare exact values. The contrast tests also hold the text
 * tones to a minimum ratio on each listed background.
 */
#include "ui_kit/palette.hpp"

#include <thread>
#include <vector>

#include <QWidget>

#include <gtest/gtest.h>

#include "ui_kit/palettes.hpp"

namespace varnelt {
namespace {

// Luminance runs from 0 to 1 and the ratio from 1 to 21, whichever colour comes first. For the
// dark grey, 10 / 255 is about 0.0392, below 0.04045, so it is divided by 12.92, giving about
// 0.00304. Its three channels are equal, so the luminance is that same value.
TEST(Contrasto, RatiosAndLuminance) {
    EXPECT_DOUBLE_EQ(Contrasto::luminanza(0xffffff), 1.0);
    EXPECT_DOUBLE_EQ(Contrasto::luminanza(0x000000), 0.0);
    EXPECT_DOUBLE_EQ(Contrasto::rapporto(0xffffff, 0x000000), 21.0);
    EXPECT_DOUBLE_EQ(Contrasto::rapporto(0x000000, 0xffffff), 21.0);
    for (const std::uint32_t colore : {0x000000u, 0x3a3a3cu, 0xd12b26u, 0xffffffu})
        EXPECT_DOUBLE_EQ(Contrasto::rapporto(colore, colore), 1.0) << std::hex << colore;
    // 0x0a sits just above the 0.04045 threshold's byte (10.3): the linear branch must take it.
    EXPECT_NEAR(Contrasto::luminanza(0x0a0a0a), (10.0 / 255.0) / 12.92, 1e-12);
}

TEST(Contrasto, LowestRatioIsAgainstTheHardestBackground) {
    EXPECT_DOUBLE_EQ(Contrasto::minimo(Tono::accento, false), Contrasto::rapporto(0x3a3a3c, 0xe6e6e6));
    // Any start above 21, the highest possible ratio, works: the first background replaces it.
    double atteso = 100;
    for (const std::uint32_t sfondo : Contrasto::sfondiScuri)
        atteso = std::min(atteso, Contrasto::rapporto(0xd1d1d6, sfondo));
    EXPECT_DOUBLE_EQ(Contrasto::minimo(Tono::accento, true), atteso);
    // Names the background that decides the minimum, so adding a lighter one to the dark list
    // makes this line fail.
    EXPECT_DOUBLE_EQ(Contrasto::minimo(Tono::accento, true), Contrasto::rapporto(0xd1d1d6, 0x3a3a3a));
    // Every text tone stays legible on every background of its side.
    for (const auto& voce : Contrasto::toniTesto) {
        EXPECT_GE(Contrasto::minimo(voce.tono, false), 4.5) << voce.etichetta;
        EXPECT_GE(Contrasto::minimo(voce.tono, true), 4.5) << voce.etichetta;
    }
}

TEST(Tavolozza, ColoursFollowThePaletteTheyAreResolvedAgainst) {
    const QPalette chiara = test::chiara();
    const QPalette scura = test::scura();
    // Fatal on purpose: if a palette were taken for the wrong side, each comparison below would
    // fail without showing why.
    ASSERT_FALSE(Tavolozza::scuro(chiara));
    ASSERT_TRUE(Tavolozza::scuro(scura));

    struct Caso {
        const char* nome;
        const Colore& colore;
        QRgb chiaro;
        QRgb scuro;
    };
    // Values are alpha, red, green, blue, so the leading ff also demands full opacity. The last
    // three rows repeat the text, Base and Mid colours set in the test palettes and must change
    // with them.
    const Caso casi[] = {
        {"grafite", Tavolozza::grafite(), 0xff3a3a3c, 0xffd1d1d6},
        {"carta", Tavolozza::carta(), 0xffffffff, 0xff1c1c1e},
        {"grigio", Tavolozza::grigio(), 0xff5f5f64, 0xffa8a8ad},
        {"rossoPieno", Tavolozza::rossoPieno(), 0xffb3261e, 0xffa8231c},
        {"rossoTesto", Tavolozza::rossoTesto(), 0xffb3261e, 0xffff8a82},
        {"inchiostro", Tavolozza::inchiostro(), 0xff1f1f1e, 0xfff4f3ee},
        {"gesso", Tavolozza::gesso(), 0xffe6e6e3, 0xff43433f},
        {"ambra", Tavolozza::ambra(), 0xff8a4a00, 0xffffb340},
        // System colours are the palette's own.
        {"testo", Tavolozza::testo(), 0xff000000, 0xffffffff},
        {"fondoScheda", Tavolozza::fondoScheda(), 0xffffffff, 0xff282828},
        {"separatore", Tavolozza::separatore(), 0xffc6c6c8, 0xff48484a},
    };
    for (const Caso& caso : casi) {
        EXPECT_EQ(caso.colore.per(chiara).rgba(), caso.chiaro) << caso.nome;
        EXPECT_EQ(caso.colore.per(scura).rgba(), caso.scuro) << caso.nome;
    }
    // Alpha bytes: 31 is about 0.12 of 255 and 61 about 0.24, so the veil is stronger on dark.
    EXPECT_EQ(Tavolozza::rossoVelo().per(chiara).alpha(), 31);
    EXPECT_EQ(Tavolozza::rossoVelo().per(scura).alpha(), 61);
    EXPECT_EQ(Tavolozza::velo().per(scura), QColor::fromRgbF(1, 1, 1, 0.09f));

    // A widget's colour is that of its own palette: the child of a dark window paints dark.
    QWidget finestra;
    finestra.setPalette(scura);
    // Declared after its parent, so it is destroyed first and detaches itself; in the other order
    // the window would try to delete an object on the stack. It is given no palette of its own and
    // inherits the window's, also after the change below.
    QWidget figlio(&finestra);
    EXPECT_EQ(Tono::accento.colore().per(figlio), QColor(0xd1, 0xd1, 0xd6));
    finestra.setPalette(chiara);
    EXPECT_EQ(Tono::accento.colore().per(figlio), QColor(0x3a, 0x3a, 0x3c));
}

TEST(Tavolozza, ConstantsAndOpacities) {
    EXPECT_EQ(Tono::accento.valore(true), 0xd1d1d6u);
    EXPECT_EQ(Tono::accento.valore(false), 0x3a3a3cu);
    EXPECT_EQ(Tono::errorePieno.colore(true), QColor(0xa8, 0x23, 0x1c));
    EXPECT_DOUBLE_EQ(Tavolozza::opacitaScelta, 0.1);
    EXPECT_DOUBLE_EQ(Tavolozza::opacitaTinta, 0.08);
    // Opacities multiply, also on a colour that carries its own alpha.
    const QColor mezzo = Tavolozza::rossoVelo().conOpacita(0.5).per(test::scura());
    EXPECT_NEAR(mezzo.alpha(), 30.5, 0.5);
    EXPECT_EQ(mezzo.rgb() & 0xffffff, 0xff3b30u);
}

TEST(Tavolozza, MadeOnceAndReadableFromAnyThread) {
    // Addresses are compared, not colours: the accessor must hand out the same object on each call
    // and from each thread.
    const Colore* prima = &Tavolozza::grafite();
    const QFont* font = &Tavolozza::monospaziato();
    std::vector<const Colore*> visti(4, nullptr);
    std::vector<std::thread> fili;
    // Each thread writes to its own slot, so no lock is needed, and i is captured by copy because
    // the loop goes on changing it. The slots are read only after the joins.
    for (std::size_t i = 0; i < visti.size(); ++i) fili.emplace_back([&visti, i] { visti[i] = &Tavolozza::grafite(); });
    for (std::thread& filo : fili) filo.join();
    for (const Colore* visto : visti) EXPECT_EQ(visto, prima);
    EXPECT_EQ(&Tavolozza::monospaziato(), font);
    // QFontInfo describes the font actually matched on this machine, not the one requested.
    EXPECT_TRUE(QFontInfo(*font).fixedPitch());
    EXPECT_LT(Tavolozza::monospaziatoPiccolo().pointSizeF(), font->pointSizeF());
}

}  // namespace
}  // namespace varnelt
