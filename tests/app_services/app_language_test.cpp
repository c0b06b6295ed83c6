/*
 * Checks how the language choice is stored, when it calls for a relaunch, how that relaunch hangs
 * on the quit, and what start sets up. Choices live in a MemoryUserDefaults, and quit, launcher
 * and clock are fakes, so the relaunch tests start no process and wait for no real time. The last
 * test does touch the shared QCoreApplication: start installs translators there, and they are
 * taken out before the second start, in English.
 */
#include "app_services/app_language.hpp"

#include <QCoreApplication>
#include <QTranslator>

#include <gtest/gtest.h>

#include "app_services/fakes.hpp"

using namespace varnelt;

TEST(AppLanguage, readsTheStoredChoiceAndWritesBothKeys) {
    struct Case {
        QVariant stored;
        AppLanguage expected;
    };
    // Only the exact codes en and it pick a language; another code, other letter case or a value
    // of the wrong type falls back to system, as no value does.
    const Case cases[] = {
        {QVariant(), AppLanguage::system},
        {QStringLiteral("en"), AppLanguage::english},
        {QStringLiteral("it"), AppLanguage::italian},
        {QStringLiteral("system"), AppLanguage::system},
        {QStringLiteral("de"), AppLanguage::system},
        {QStringLiteral("IT"), AppLanguage::system},
        {QVariant(true), AppLanguage::system},
        {QVariant(QStringList{"it"}), AppLanguage::system},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString());
        MemoryUserDefaults defaults;
        if (c.stored.isValid()) defaults.setValue("appLanguage", c.stored);
        EXPECT_EQ(AppLanguage::stored(defaults), c.expected);
    }

    MemoryUserDefaults defaults;
    AppLanguage::apply(AppLanguage::italian, defaults);
    EXPECT_EQ(defaults.stringValue("appLanguage"), QStringLiteral("it"));
    EXPECT_EQ(defaults.stringListValue("AppleLanguages"), QStringList{"it"});
    EXPECT_EQ(AppLanguage::stored(defaults), AppLanguage::italian);
    // Choosing system removes both keys instead of storing the word, so nothing of the earlier
    // Italian choice stays behind.
    AppLanguage::apply(AppLanguage::system, defaults);
    EXPECT_FALSE(defaults.contains("appLanguage"));
    EXPECT_FALSE(defaults.contains("AppleLanguages"));
}

TEST(AppLanguage, needsARelaunchOnlyWhenTheChoiceChangesTheRunningLanguage) {
    struct Case {
        AppLanguage choice;
        const char* running;
        std::vector<std::string> preferences;
        bool relaunch;
    };
    // For system, the first preference whose language part is en or it decides, and English stands
    // in when none does. With en running, de-DE is passed over and it_CH gives Italian, so a
    // relaunch is due; with it running and no preferences the outcome is English, so one is due
    // too. A fixed choice ignores the preferences.
    const Case cases[] = {
        {AppLanguage::system, "en", {"it-IT", "en-GB"}, true},
        {AppLanguage::system, "en", {"de-DE"}, false},          // nothing matches: English
        {AppLanguage::system, "en", {"de-DE", "it_CH"}, true},  // the first that matches counts
        {AppLanguage::system, "it", {"it"}, false},
        {AppLanguage::system, "it", {}, true},
        {AppLanguage::english, "en", {"it-IT"}, false},
        {AppLanguage::italian, "en", {"en-US"}, true},
        {AppLanguage::italian, "it", {"en-US"}, false},
        {AppLanguage::system, "en", {"iw", "i-klingon"}, false},  // prefixes are whole language parts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.choice.text()) + " running " + c.running);
        EXPECT_EQ(c.choice.needsRelaunch(c.running, c.preferences), c.relaunch);
    }
}

TEST(AppLanguage, relaunchingTwiceLaunchesOneInstanceAtQuit) {
    test::FakeQuit quit;
    test::FakeLauncher launcher;
    test::FakeClock clock;
    AppLanguage::relaunch(quit, launcher, clock);
    AppLanguage::relaunch(quit, launcher, clock);
    // Both calls ask to quit, but the second adds no observer, so the quit launches one instance.
    EXPECT_EQ(quit.requests, 2);
    EXPECT_EQ(quit.observers(), 1u);
    quit.aboutToQuit();
    ASSERT_EQ(launcher.calls.size(), 1u);
    EXPECT_TRUE(launcher.calls[0].detached);
    EXPECT_EQ(launcher.calls[0].program, QCoreApplication::applicationFilePath().toStdString());
    EXPECT_EQ(launcher.calls[0].arguments, std::vector<std::string>{"--relaunched"});
    EXPECT_EQ(quit.observers(), 0u);
}

TEST(AppLanguage, aQuitTheUserCancelsLeavesNoRelaunchBehind) {
    test::FakeQuit quit;
    test::FakeLauncher launcher;
    test::FakeClock clock;
    AppLanguage::relaunch(quit, launcher, clock);
    // The relaunch waits 500 ms for the quit: at 499 its observer is still there, and one more
    // millisecond drops it.
    clock.advance(std::chrono::milliseconds(499));
    EXPECT_EQ(quit.observers(), 1u);
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(quit.observers(), 0u);
    quit.aboutToQuit();  // an ordinary quit later on
    EXPECT_TRUE(launcher.calls.empty());
}

TEST(AppLanguage, theStoredChoicePicksTheRunningLanguageAtStart) {
    MemoryUserDefaults defaults;
    AppLanguage::apply(AppLanguage::italian, defaults);
    EXPECT_EQ(AppLanguage::start(*QCoreApplication::instance(), defaults), "it");
    EXPECT_EQ(AppLanguage::runningLanguage(), "it");
    // Dates too, whatever the system's language.
    EXPECT_EQ(AppLanguage::locale().language(), QLocale::Italian);
    EXPECT_FALSE(AppLanguage(AppLanguage::italian).needsRelaunch(AppLanguage::runningLanguage(), {}));
    // Qt's own texts follow too: a field's context menu is Italian.
    EXPECT_EQ(QCoreApplication::translate("QLineEdit", "&Copy"), QStringLiteral("&Copia"));
    // start leaves its translators as children of the application. Left in place, the Italian ones
    // would still be installed during the English start below.
    for (QTranslator* translator : QCoreApplication::instance()->findChildren<QTranslator*>()) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    AppLanguage::apply(AppLanguage::english, defaults);
    EXPECT_EQ(AppLanguage::start(*QCoreApplication::instance(), defaults), "en");
    EXPECT_EQ(AppLanguage::runningLanguage(), "en");
    EXPECT_EQ(AppLanguage::locale().language(), QLocale::English);
}
