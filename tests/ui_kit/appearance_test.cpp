/*
 * Turns a stored preference text into an Aspetto, applies it to the whole application and checks
 * the result in palettes and grabbed pixels. Preferences come from an object in memory or from a
 * JSON file; the contrast tests leave them out and apply a value, or read a palette, directly. The
 * application palette and the flag for a dark desktop are shared by the whole process, so each
 * test runs in a fixture whose guard resets both. Tests that switch the look under a shown window
 * process events before grabbing, except the picker test, which expects the change at once.
 */
#include "ui_kit/appearance.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QProxyStyle>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "ui_kit/appearance_guard.hpp"
#include "ui_kit/palette.hpp"

namespace varnelt {
namespace {

class AppearanceTest : public ::testing::Test {
protected:
    // Built before the test body and destroyed after it, so the palette is saved before anything
    // is applied and comes back even when an ASSERT leaves the body early.
    test::AppearanceGuard guard_;
};

bool applicationDark() { return QApplication::palette().color(QPalette::Window).lightnessF() < 0.5; }

// Measures what is painted rather than what the palette says, so a window left in its old colours
// is noticed. One pixel near the top-left corner stands for the background; a child that paints
// there would be measured instead.
bool backgroundDark(QWidget& window) {
    const QImage image = window.grab().toImage();
    return QColor(image.pixel(2, 2)).lightnessF() < 0.5;
}

TEST_F(AppearanceTest, TheStoredTextDecidesOnlyWhenItIsOneOfTheThree) {
    struct Case {
        QVariant stored;
        Aspetto expected;
    };
    // The match is exact: a capital letter, an empty text or a value of another type gives the
    // default. The default passed is light, so only the dark and system rows prove that the stored
    // text was used.
    const Case cases[] = {
        {QVariant(), Aspetto::light},
        {QStringLiteral("dark"), Aspetto::dark},
        {QStringLiteral("light"), Aspetto::light},
        {QStringLiteral("system"), Aspetto::system},
        {QStringLiteral("Dark"), Aspetto::light},
        {QStringLiteral("sepia"), Aspetto::light},
        {QStringLiteral(""), Aspetto::light},
        {true, Aspetto::light},
        {2, Aspetto::light},
    };
    for (const auto& c : cases) {
        MemoryUserDefaults defaults;
        // An invalid QVariant stands for "nothing stored": the key stays absent instead of holding
        // an invalid value.
        if (c.stored.isValid()) defaults.setValue(QStringLiteral("appearance"), c.stored);
        EXPECT_EQ(Aspetto::memorizzato(defaults, Aspetto::light), c.expected) << c.stored.toString().toStdString();
    }
    // With another default the answer changes too, so the fallback is the caller's argument and
    // not a fixed light.
    EXPECT_EQ(Aspetto::memorizzato(MemoryUserDefaults(), Aspetto::system), Aspetto::system);
    EXPECT_EQ(Aspetto::chiave(), QStringLiteral("appearance"));
}

TEST_F(AppearanceTest, ApplyingSwapsThePaletteAndSystemFollowsTheDesktop) {
    MemoryUserDefaults defaults({{QStringLiteral("appearance"), QStringLiteral("dark")}});
    // The default is system on a light desktop, so a dark palette here can only come from the
    // stored text.
    Aspetto::memorizzato(defaults, Aspetto::system).applica();
    EXPECT_TRUE(applicationDark());
    QWidget shown;
    shown.show();
    EXPECT_EQ(Tavolozza::grafite().per(shown), QColor(0xd1, 0xd1, 0xd6));
    EXPECT_EQ(Tavolozza::grigio().per(shown), QColor(0xa8, 0xa8, 0xad));
    // The application style is expected to be a proxy over Fusion. The cast gives null for any
    // other style, and the ASSERT stops the test before the pointer is used.
    auto* proxy = qobject_cast<QProxyStyle*>(QApplication::style());
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(proxy->baseStyle()->name().toLower(), QStringLiteral("fusion"));

    Aspetto(Aspetto::system).applica();
    EXPECT_FALSE(applicationDark());
    // No second applica() here: while system is the applied choice, changing the desktop flag must
    // itself swap the palette.
    Aspetto::impostaSistemaScuro(true);
    EXPECT_TRUE(applicationDark());

    // A fixed choice does not follow the desktop.
    Aspetto(Aspetto::light).applica();
    EXPECT_FALSE(applicationDark());
    // The flag is true at this point, so it goes to false and back to give two real changes;
    // setting true again might be no change at all. The flag is still remembered while light is
    // applied, as the last check shows.
    Aspetto::impostaSistemaScuro(false);
    Aspetto::impostaSistemaScuro(true);
    EXPECT_FALSE(applicationDark());
    EXPECT_TRUE(Aspetto::sistemaScuro());
}

// An unchecked box, grabbed as drawn: its edge stands out from the window by 3:1 in both palettes.
TEST_F(AppearanceTest, AnUncheckedBoxIsVisibleInBothAppearances) {
    QWidget window;
    auto* box = new QCheckBox(&window);
    box->move(8, 8);
    window.resize(60, 40);
    window.show();
    // The look is applied after the window is shown, so the box has to follow a live switch and
    // not just start in the right colours.
    for (const auto caso : {Aspetto::dark, Aspetto::light}) {
        Aspetto(caso).applica();
        QApplication::processEvents();
        const QImage image = window.grab().toImage();
        // The mask drops the alpha byte, leaving the 0xRRGGBB value that the ratio is computed
        // from.
        const QRgb background = window.palette().color(QPalette::Window).rgb() & 0xffffff;
        // 1 is the contrast of a colour with itself, the lowest ratio there is. The box has no
        // text and is the only child, so whatever raises this value is the drawing of the box.
        double best = 1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                best = std::max(best, Contrasto::rapporto(image.pixel(x, y) & 0xffffff, background));
        EXPECT_GE(best, 3.0) << caso;
    }
}

// The fields' placeholders ("Empty: left as it is") are read, not decoration: 4.5:1 on a field
// in both palettes.
TEST_F(AppearanceTest, PlaceholdersAreLegibleInBothAppearances) {
    for (const QPalette& palette : {Aspetto::paletteChiara(), Aspetto::paletteScura()}) {
        // Both roles are checked because a placeholder that passes on one background can still
        // fail on the other.
        for (const auto role : {QPalette::Base, QPalette::AlternateBase}) {
            const QColor background = palette.color(role);
            EXPECT_GE(Contrasto::rapporto(palette.color(QPalette::PlaceholderText).rgb() & 0xffffff,
                                          background.rgb() & 0xffffff),
                      4.5)
                << "role " << role << (Tavolozza::scuro(palette) ? " dark" : " light");
        }
    }
}

// The chosen segment of a choice (the photo filter, a report's kind) stands out from the others
// by 3:1 in both appearances, and its label stays legible on it; also after a live switch.
TEST_F(AppearanceTest, TheChosenSegmentStandsOutInBothAppearances) {
    QWidget window;
    auto* chosen = new QPushButton(QStringLiteral("All"), &window);
    auto* other = new QPushButton(QStringLiteral("Changing"), &window);
    for (QPushButton* button : {chosen, other}) button->setCheckable(true);
    chosen->setChecked(true);
    chosen->setGeometry(8, 8, 90, 28);
    other->setGeometry(98, 8, 90, 28);
    window.resize(200, 44);
    window.show();
    // Light comes twice: the last round finds colours that stay behind from the dark look.
    for (const auto caso : {Aspetto::light, Aspetto::dark, Aspetto::light}) {
        Aspetto(caso).applica();
        QApplication::processEvents();
        const QImage image = window.grab().toImage();
        const auto fillOf = [&](const QPushButton* button) {
            // Five pixels in from the left edge at mid height lies past the border and before the
            // centred label, so it is plain fill: x is 13 for the first button and 103 for the
            // second.
            return image.pixel(button->geometry().left() + 5, button->geometry().center().y()) & 0xffffff;
        };
        const std::uint32_t chosenFill = fillOf(chosen);
        EXPECT_GE(Contrasto::rapporto(chosenFill, fillOf(other)), 3.0) << caso;
        // The best ratio in the label area counts, since smoothed edges of letters are paler than
        // their strokes. The area is inset to keep the border out: for the button at 8, 8 sized 90
        // by 28 it spans x 16 to 88 and y 12 to 30.
        double label = 1;
        for (int y = chosen->geometry().top() + 4; y < chosen->geometry().bottom() - 4; ++y)
            for (int x = chosen->geometry().left() + 8; x < chosen->geometry().right() - 8; ++x)
                label = std::max(label, Contrasto::rapporto(image.pixel(x, y) & 0xffffff, chosenFill));
        EXPECT_GE(label, 4.5) << caso;
    }
}

TEST_F(AppearanceTest, ThePickerOffersTheThreeAndShowsTheDefaultForAnUnknownText) {
    // The capital letter makes this text unknown, so the picker has to fall back to the default
    // given to it.
    MemoryUserDefaults defaults({{QStringLiteral("appearance"), QStringLiteral("Dark")}});
    AspettoPicker picker(Aspetto::system, defaults);
    EXPECT_EQ(picker.findChild<QLabel*>()->text(), QStringLiteral("Appearance"));
    QStringList labels;
    for (int i = 0; i < picker.scelta()->count(); ++i) labels << picker.scelta()->itemText(i);
    EXPECT_EQ(labels, (QStringList{"Same as the system", "Light (day)", "Dark (night)"}));
    EXPECT_EQ(picker.scelto(), Aspetto::system);
    // Showing the picker stores and applies nothing.
    EXPECT_EQ(defaults.value(QStringLiteral("appearance")), QVariant(QStringLiteral("Dark")));
}

TEST_F(AppearanceTest, ChoosingDarkStoresItAndTurnsAShownWindowDarkAtOnce) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("settings.json"));
    FileUserDefaults defaults(file.toStdString());
    QWidget window;
    auto* picker = new AspettoPicker(Aspetto::system, defaults, &window);
    window.resize(300, 80);
    window.show();
    // Confirms the light start; without it the dark check below could pass with no change.
    ASSERT_FALSE(backgroundDark(window));

    // No events are processed between the choice and the grab, so the palette must already have
    // changed when setCurrentIndex returns. findText gives -1 for a missing label, which would
    // select nothing and fail the next check.
    picker->scelta()->setCurrentIndex(picker->scelta()->findText(QStringLiteral("Dark (night)")));
    EXPECT_TRUE(backgroundDark(window));
    QProcess jq;
    // A separate process reads the file, so the value must have reached the disk and not just the
    // object in memory. With -r the text is printed without its JSON quotes.
    jq.start(QStringLiteral("jq"), {QStringLiteral("-r"), QStringLiteral(".appearance"), file});
    ASSERT_TRUE(jq.waitForFinished(10000));
    EXPECT_EQ(jq.readAllStandardOutput(), QByteArray("dark\n"));

    picker->scelta()->setCurrentIndex(picker->scelta()->findText(QStringLiteral("Same as the system")));
    EXPECT_FALSE(backgroundDark(window));
    EXPECT_EQ(defaults.stringValue(QStringLiteral("appearance")), QStringLiteral("system"));
}

}  // namespace
}  // namespace varnelt
