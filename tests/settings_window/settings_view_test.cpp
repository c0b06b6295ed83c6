/*
 * Drives a real SettingsView over in-memory and fake services and checks what a user would see and
 * what gets stored. Each test builds a Rig first and then the view on the rig's updater and
 * defaults, so the view is destroyed before the things it refers to. Changes go in through the
 * view's own controls, and results are read from the widgets, the defaults or the updater. The
 * last test walks the labels of a shown window and measures the contrast of their text.
 */
#include "settings_window/settings_view.hpp"

#include <QApplication>

#include <cmath>
#include <cstdint>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include "app_services/fakes.hpp"
#include "ui_kit/appearance.hpp"
#include "ui_kit/appearance_guard.hpp"
#include "ui_kit/palette.hpp"

namespace varnelt {
namespace {

// AppUpdater::Services takes plain pointers to the fakes. The updater is declared last, so it is
// destroyed first, while the fakes it was given still exist. Keep that order when adding a member.
struct Rig {
    MemoryUserDefaults defaults;
    test::FakeClock clock;
    test::FakeReachability network;
    test::FakePresenter presenter;
    test::FakeUrlOpener opener;
    std::unique_ptr<AppUpdater> updater;

    Rig() {
        AppUpdater::Services services;
        services.defaults = &defaults;
        services.clock = &clock;
        services.reachability = &network;
        services.presenter = &presenter;
        services.urlOpener = &opener;
        // The feed address is on the loopback interface, so a request to it would stay on this
        // machine.
        services.feedURL = QUrl(QStringLiteral("http://127.0.0.1:9/appcast.xml"));
        services.build = "1";
        updater = std::make_unique<AppUpdater>(
            false, [](const std::string&) {}, services);
    }
};

// Picks by position: the picker's rows must follow the order of AppLanguage::all(). A language
// missing from that list would give an index one past its last entry.
void choose(SettingsView& view, AppLanguage language) {
    const auto& all = AppLanguage::all();
    view.languagePicker()->setCurrentIndex(int(std::find(all.begin(), all.end(), language) - all.begin()));
}

TEST(SettingsView, LanguageNoticeAndStoredChoice) {
    // The notice depends on the language the process runs in. English hides it and Italian shows
    // it only because the test starts in English.
    ASSERT_EQ(AppLanguage::runningLanguage(), "en");
    Rig rig;
    SettingsView view(*rig.updater, rig.defaults);
    QStringList options;
    for (int i = 0; i < view.languagePicker()->count(); ++i) options << view.languagePicker()->itemText(i);
    EXPECT_EQ(options, (QStringList{"Same as the system", "English", "Italiano"}));

    choose(view, AppLanguage::english);
    EXPECT_TRUE(view.relaunchRow()->isHidden());
    EXPECT_EQ(rig.defaults.stringValue(QStringLiteral("appLanguage")), QStringLiteral("en"));

    choose(view, AppLanguage::italian);
    EXPECT_FALSE(view.relaunchRow()->isHidden());
    auto* notice = view.findChild<QLabel*>(QStringLiteral("SettingsView.relaunchNotice"));
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text(), QStringLiteral("Varnelt Rivodi reopens to change language. The global and the projects "
                                             "stay as they are."));
    int relaunched = 0;
    // The callback is replaced by a counter, so the click can be checked without restarting the
    // test process.
    view.relaunch = [&] { ++relaunched; };
    view.findChild<QPushButton*>(QStringLiteral("SettingsView.reopenNow"))->click();
    EXPECT_EQ(relaunched, 1);

    // Going back to the system's language must remove the stored key, not store a value for it.
    choose(view, AppLanguage::system);
    EXPECT_FALSE(rig.defaults.contains(QStringLiteral("appLanguage")));
    EXPECT_FALSE(rig.defaults.contains(QStringLiteral("AppleLanguages")));

    // A new window starts from the stored choice.
    AppLanguage::apply(AppLanguage::italian, rig.defaults);
    SettingsView again(*rig.updater, rig.defaults);
    EXPECT_EQ(again.language(), AppLanguage::italian);
    EXPECT_EQ(again.languagePicker()->currentText(), QStringLiteral("Italiano"));
    EXPECT_FALSE(again.relaunchRow()->isHidden());
}

TEST(SettingsView, AlwaysConfirmAppearanceAndUpdates) {
    Rig rig;
    int rows = 0;
    // The extra row comes from a factory that gets its parent from the view. Qt's parent then owns
    // the label, so the test does not delete it.
    SettingsView view(*rig.updater, rig.defaults, [&](QWidget* parent) {
        ++rows;
        return new QLabel(QStringLiteral("Send crash reports"), parent);
    });
    EXPECT_EQ(rows, 1);
    EXPECT_FALSE(view.alwaysConfirm()->isChecked());
    view.alwaysConfirm()->setChecked(true);
    EXPECT_EQ(rig.defaults.value(QStringLiteral("alwaysConfirm")), QVariant(true));
    EXPECT_EQ(rig.defaults.boolValue(QStringLiteral("alwaysConfirm")), true);

    auto* appearance = view.findChild<AspettoPicker*>();
    ASSERT_NE(appearance, nullptr);
    EXPECT_EQ(appearance->scelta()->itemText(0), QStringLiteral("Same as the system"));

    // canCheck arrives after a turn of the event loop: until then Check Now waits.
    EXPECT_FALSE(rig.updater->canCheck());
    EXPECT_FALSE(view.checkNow()->isEnabled());
    QApplication::processEvents();
    EXPECT_TRUE(rig.updater->canCheck());
    EXPECT_TRUE(view.checkNow()->isEnabled());

    // The starting value is read and then flipped, so the check holds whichever default the
    // updater has.
    const bool automatic = rig.updater->checksAutomatically();
    EXPECT_EQ(view.checksAutomatically()->isChecked(), automatic);
    view.checksAutomatically()->setChecked(!automatic);
    EXPECT_EQ(rig.updater->checksAutomatically(), !automatic);
}

// A label's text colour as it shows over its window: its alpha blended in.
std::uint32_t shown(const QLabel& label) {
    // For example, black text at alpha 0.6 over white gives 0.4 * 255 = 102 in each channel, shown
    // as 0x666666. Contrast taken from the unblended black would be too high.
    const QColor text = label.palette().color(QPalette::WindowText);
    const QColor window = label.palette().color(QPalette::Window);
    const double a = text.alphaF();
    const auto mix = [a](int front, int back) { return std::uint32_t(std::lround(a * front + (1 - a) * back)); };
    // Packs the channels as 0xRRGGBB, the same form as the masked window colour it is compared
    // with.
    return mix(text.red(), window.red()) << 16 | mix(text.green(), window.green()) << 8 |
           mix(text.blue(), window.blue());
}

// Every text of the window, the grey explanations under the choices too, reads at 4.5:1 in both
// appearances, also after a live switch of the appearance.
TEST(SettingsView, EveryTextIsLegibleInBothAppearances) {
    test::AppearanceGuard guard;
    Rig rig;
    SettingsView view(*rig.updater, rig.defaults, {});
    // Without show() isVisible() would be false for every label, and the loop would pass with
    // nothing measured.
    view.show();
    // Light comes twice so that the switch back from dark is measured too.
    for (const auto caso : {Aspetto::light, Aspetto::dark, Aspetto::light}) {
        Aspetto(caso).applica();
        QApplication::processEvents();
        // The controls' graphite accent is the one of the appearance shown.
        EXPECT_EQ(view.palette().color(QPalette::Highlight), Tavolozza::grafite().per(QApplication::palette())) << caso;
        for (const QLabel* label : view.findChildren<QLabel*>()) {
            if (!label->isVisible() || label->text().isEmpty()) continue;
            // rgb() carries the alpha in its top byte; the mask leaves 0xRRGGBB.
            const std::uint32_t window = label->palette().color(QPalette::Window).rgb() & 0xffffff;
            EXPECT_GE(Contrasto::rapporto(shown(*label), window), 4.5) << caso << " " << label->text().toStdString();
        }
    }
}

}  // namespace
}  // namespace varnelt
