/*
 * Checks the font scale, the easing curves and the property animation that the kit's widgets
 * share. Fonts are measured against the application font, and curves are sampled by progress from
 * 0 to 1, so nothing waits for real time. The reduced-motion setting is static and decides whether
 * an animation is made at all, so a test that turns it on has to put it back before the next one
 * runs.
 */
#include "ui_kit/sizes_motion.hpp"

#include <QApplication>
#include <QVariantAnimation>
#include <QWidget>

#include <gtest/gtest.h>

namespace varnelt {
namespace {

// Sets reduced motion for one test and puts the default back.
struct RiduciPerIlTest {
    // The destructor writes false, not the value it found, so an inner guard would also end the
    // effect of an outer one.
    explicit RiduciPerIlTest(bool valore) { Movimento::impostaRiduci(valore); }
    ~RiduciPerIlTest() { Movimento::impostaRiduci(false); }
};

TEST(Misure, TextStylesScaleTheApplicationFontAndAreMadeOnce) {
    const double corpo = QApplication::font().pointSizeF();
    EXPECT_NEAR(Misure::font(Misure::Stile::didascalia).pointSizeF(), corpo * 0.77, 0.01);
    EXPECT_NEAR(Misure::font(Misure::Stile::titoloGrande).pointSizeF(), corpo * 2.0, 0.01);
    EXPECT_NEAR(Misure::titolo().pointSizeF(), corpo * 2.0, 0.01);
    EXPECT_EQ(Misure::titolo().weight(), QFont::Bold);
    EXPECT_EQ(Misure::titoloSezione().weight(), QFont::DemiBold);
    EXPECT_EQ(Misure::etichetta().weight(), QFont::Medium);
    EXPECT_NEAR(Misure::etichetta().pointSizeF(), corpo * 0.77, 0.01);
    // Comparing addresses shows that both calls return the same object, not two equal fonts.
    EXPECT_EQ(&Misure::numero(), &Misure::numero());
    // The ramp rises from caption to large title.
    double precedente = 100;
    // Listed from largest to smallest, starting below a bound of 100. Neighbours may be equal, but
    // none may be larger than the one before.
    for (const auto stile :
         {Misure::Stile::titoloGrande, Misure::Stile::titolo1, Misure::Stile::titolo2, Misure::Stile::titolo3,
          Misure::Stile::corpo, Misure::Stile::richiamo, Misure::Stile::sottotitolo, Misure::Stile::didascalia}) {
        EXPECT_LE(Misure::scala(stile), precedente);
        precedente = Misure::scala(stile);
    }
}

TEST(Movimento, CurvesAndDurations) {
    EXPECT_EQ(Movimento::rapido().durataMs, 150);
    EXPECT_EQ(Movimento::morbido().durataMs, 250);
    EXPECT_EQ(&Movimento::rapido(), &Movimento::rapido());
    const QEasingCurve& fuori = Movimento::rapido().curva;
    const QEasingCurve& dentroFuori = Movimento::morbido().curva;
    for (const QEasingCurve* curva : {&fuori, &dentroFuori}) {
        EXPECT_NEAR(curva->valueForProgress(0), 0, 1e-6);
        EXPECT_NEAR(curva->valueForProgress(1), 1, 1e-6);
    }
    // Ease out: fast start, slow end. Ease in and out: symmetric about the middle.
    EXPECT_GT(fuori.valueForProgress(0.25), 0.35);
    EXPECT_GT(fuori.valueForProgress(0.5), 0.65);
    EXPECT_LT(dentroFuori.valueForProgress(0.25), 0.2);
    EXPECT_NEAR(dentroFuori.valueForProgress(0.5), 0.5, 0.01);
    EXPECT_NEAR(dentroFuori.valueForProgress(0.25) + dentroFuori.valueForProgress(0.75), 1, 0.01);
}

TEST(Movimento, SpringsOvershootAsDampedAndEndExactly) {
    struct Caso {
        int rispostaMs;
        // In percent: 62 stands for a damping of 0.62.
        int smorzamento;
        // Both limits are the part of the peak above 1, so 0.05 and 0.10 ask for a peak between
        // 1.05 and 1.10.
        double superaAlmeno;
        double superaAlPiu;
    };
    // A damping of 0.62 overshoots by about 7 %; 0.85 by well under 1 %.
    for (const Caso caso : {Caso{420, 62, 0.05, 0.10}, Caso{180, 85, 0.0001, 0.01}}) {
        const Animazione molla = Movimento::molla(caso.rispostaMs, caso.smorzamento);
        double massimo = 0;
        // The peak lies somewhere inside the curve, so it is searched for in 201 samples, 0.005
        // apart.
        for (int i = 0; i <= 200; ++i) massimo = std::max(massimo, molla.curva.valueForProgress(i / 200.0));
        EXPECT_GT(massimo, 1 + caso.superaAlmeno) << caso.rispostaMs;
        EXPECT_LT(massimo, 1 + caso.superaAlPiu) << caso.rispostaMs;
        EXPECT_NEAR(molla.curva.valueForProgress(0), 0, 1e-9);
        // Exact, unlike the start: the last value of the curve is where the animated property
        // comes to rest.
        EXPECT_DOUBLE_EQ(molla.curva.valueForProgress(1), 1.0);
        EXPECT_GT(molla.durataMs, caso.rispostaMs / 2);
        EXPECT_LT(molla.durataMs, caso.rispostaMs * 2);
    }
    EXPECT_EQ(Movimento::arrivo().durataMs, Movimento::molla(420, 62).durataMs);
}

TEST(Movimento, ReducedMotionIsOffUntilTheDesktopAsks) {
    EXPECT_FALSE(Movimento::riduci());
    {
        RiduciPerIlTest riduci(true);
        EXPECT_TRUE(Movimento::riduci());
    }
    EXPECT_FALSE(Movimento::riduci());
}

TEST(AnimazioneSobria, AnimatesUnlessMotionIsReduced) {
    QWidget widget;
    widget.setWindowOpacity(1.0);
    QVariantAnimation* animazione = animazioneSobria(widget, "windowOpacity", 0.5, Movimento::morbido());
    ASSERT_NE(animazione, nullptr);
    // Making the animation must not jump to the target; the property still has its starting value.
    EXPECT_DOUBLE_EQ(widget.windowOpacity(), 1.0);
    EXPECT_EQ(animazione->duration(), 250);
    // A second change replaces the first instead of fighting it.
    animazione = animazioneSobria(widget, "windowOpacity", 0.25, Movimento::rapido());
    ASSERT_NE(animazione, nullptr);
    // The animation is a child of the widget, and the replaced one is gone as soon as the call
    // returns. A pointer to it must not be used after that.
    EXPECT_EQ(widget.findChildren<QVariantAnimation*>().size(), 1);
    // Moving the clock to the end applies the final value without waiting. Qt keeps the opacity in
    // 255 steps, so 0.25 reads back as 63 / 255 = 0.247, hence the tolerance.
    animazione->setCurrentTime(animazione->duration());
    EXPECT_NEAR(widget.windowOpacity(), 0.25, 0.01);

    RiduciPerIlTest riduci(true);
    // Null means that the value has already been set, so a caller has to check before using the
    // result.
    EXPECT_EQ(animazioneSobria(widget, "windowOpacity", 0.75, Movimento::morbido()), nullptr);
    EXPECT_NEAR(widget.windowOpacity(), 0.75, 0.01);
}

}  // namespace
}  // namespace varnelt
