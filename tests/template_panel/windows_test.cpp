// The confirm sheet, the Restore window, the settings and the guide in the running application,
// each opened the way a user opens it, on the wrapper's display. Screenshots go to artefacts/.
#include <QProcess>
#include <QStringList>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "app_services/app_identity.hpp"
#include "app_services/single_instance.hpp"
#include "support/driver_session.hpp"
#include "credit/credit_library_file.hpp"
#include "support/test_support.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using varnelt::test::DriverSession;

namespace varnelt {
namespace {

bool onDisplay() { return std::getenv("DISPLAY") != nullptr; }

void saveLibrary() {
    CreditLibraryFile::standard().update([](CreditLibrary& library) {
        library = CreditLibrary();
        library.global.layer.setRule(FieldRule{"Test Photographer", {}}, IPTCField::creator);
    });
}

std::string settingsFile() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    return std::string(config ? config : "") + "/Varnelt Rivodi/settings.json";
}

TEST(TemplatePanelWindows, SettingsConfirmRestoreAndGuide) {
    if (!onDisplay()) GTEST_SKIP() << "needs the window-test wrapper";
    saveLibrary();
    test::TempDir dir;
    const auto photos = test::makePhotos(dir / "Shoot", 12);
    DriverSession app(QStringList{QString::fromStdString((dir / "Shoot").string())});
    ASSERT_TRUE(app.waitUntil([&] {
        const auto state = app.state();
        return state["rows"].size() == 12 && !state["isReading"].get<bool>();
    }));

    // Settings: from the Edit menu; the toggle writes a JSON true.
    app.click("action.preferences");
    ASSERT_TRUE(app.waitUntilVisible("SettingsView"));
    EXPECT_FALSE(app.find("SettingsView.relaunchRow")["visible"].get<bool>());
    app.screenshot("settings.png");
    app.click("SettingsView.alwaysConfirm");
    EXPECT_TRUE(app.waitUntil([] { return test::run("jq -c .alwaysConfirm '" + settingsFile() + "'") == "true\n"; }));
    app.ask({{"op", "close"}, {"name", "settings"}});

    // The confirm sheet: only writes, but the setting asks first.
    app.click("BottomBar.apply");
    ASSERT_TRUE(app.waitUntilVisible("ConfirmSheet"));
    EXPECT_EQ(app.find("ConfirmSheet.title")["text"], "Apply the global to 12 photos?");
    EXPECT_TRUE(app.find("ConfirmSheet.apply")["enabled"].get<bool>());
    app.screenshot("confirm.png");
    app.ask({{"op", "key"}, {"name", "ConfirmSheet"}, {"key", "Return"}});
    // The outcome exists only once the apply has ended.
    ASSERT_TRUE(app.waitUntil([&] { return app.find("OutcomeText.item").value("text", "") != ""; }));
    EXPECT_EQ(app.find("OutcomeText.item")["text"], "Written to 12 photos, all read back.");
    EXPECT_FALSE(app.find("ConfirmSheet").value("visible", false));
    EXPECT_EQ(test::run("exiftool -s3 -XMP-dc:Creator '" + photos.back().string() + "'"), "Test Photographer\n");

    // The Restore window: from the Edit menu; a clean restore of all 12.
    app.click("action.restore");
    ASSERT_TRUE(app.waitUntilVisible("HistoryView"));
    ASSERT_TRUE(app.waitUntilVisible("HistoryView.restore"));
    app.screenshot("restore-1.png");
    app.click("HistoryView.restore");
    ASSERT_TRUE(app.waitUntil([&] { return app.find("HistoryView.result")["text"] == "12 photos restored."; }));
    // The list is read again after the restore; the empty state follows it.
    EXPECT_TRUE(app.waitUntilVisible("HistoryView.empty"));
    app.screenshot("restore-2.png");
    EXPECT_EQ(test::run("exiftool -s3 -XMP-dc:Creator '" + photos.back().string() + "'"), "");
    app.ask({{"op", "close"}, {"name", "history"}});

    // The guide: from the Help menu; "Next: " goes to the second topic.
    app.click("action.guide");
    ASSERT_TRUE(app.waitUntilVisible("GuideView"));
    EXPECT_EQ(app.find("GuidePage.title")["text"], "First steps");
    app.screenshot("guide-1.png");
    app.click("GuidePage.next");
    ASSERT_TRUE(app.waitUntil([&] { return app.find("GuidePage.title")["text"] == "Are the photos in order?"; }));
    app.screenshot("guide-2.png");
}

TEST(TemplatePanelWindows, ReopenNowLeavesOneItalianInstanceHoldingTheSocket) {
    if (!onDisplay()) GTEST_SKIP() << "needs the window-test wrapper";
    DriverSession app({});
    ASSERT_TRUE(app.waitUntilVisible("BottomBar"));
    EXPECT_EQ(app.ask({{"op", "process"}})["language"], "en");
    app.click("action.preferences");
    ASSERT_TRUE(app.waitUntilVisible("SettingsView"));
    ASSERT_TRUE(app.ask({{"op", "choose"}, {"name", "SettingsView.languagePicker"}, {"text", "Italiano"}})["ok"]);
    ASSERT_TRUE(app.waitUntilVisible("SettingsView.relaunchRow"));
    EXPECT_EQ(app.find("SettingsView.relaunchNotice")["text"],
              "Varnelt Rivodi reopens to change language. The global and the projects stay as they are.");
    app.screenshot("settings-relaunch.png");
    const auto oldPid = app.ask({{"op", "process"}})["pid"].get<qint64>();
    app.click("SettingsView.reopenNow");
    EXPECT_EQ(app.exitCode(15s), 0);

    ASSERT_TRUE(app.reconnect(15s));
    const auto next = app.ask({{"op", "process"}});
    const auto newPid = next["pid"].get<qint64>();
    EXPECT_NE(newPid, oldPid);
    EXPECT_EQ(next["language"], "it");
    // The new instance holds the guard: a third launch finds it taken.
    SingleInstance third;
    EXPECT_EQ(third.claim(), SingleInstance::Claim::another);
    ::kill(pid_t(newPid), SIGTERM);
    const auto end = std::chrono::steady_clock::now() + 15s;
    while (::kill(pid_t(newPid), 0) == 0 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(50ms);
}

}  // namespace
}  // namespace varnelt
