// The template panel of the real program on an X display, typed into key by key with xdotool:
// the global, a project's job type and caption token, a photographer and a code list, each
// checked in the library file with jq. Screenshots go beside the tests.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "support/driver_session.hpp"
#include "support/test_support.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using varnelt::test::DriverSession;

namespace varnelt {
namespace {

using test::trimmed;

// A home of its own: the in-process tests of this binary move the home and XDG folders about.
struct PrivateHome {
    PrivateHome() {
        for (const auto& [name, folder] : {std::pair{"HOME", ""},
                                           {"CFFIXED_USER_HOME", ""},
                                           {"XDG_DATA_HOME", ".local/share"},
                                           {"XDG_CONFIG_HOME", ".config"},
                                           {"XDG_CACHE_HOME", ".cache"},
                                           {"XDG_STATE_HOME", ".local/state"}})
            ::setenv(name, (home / folder).c_str(), 1);
        fs::create_directories(home / ".config/Varnelt Rivodi");
        test::writeText(home / ".config/Varnelt Rivodi/settings.json",
                        R"({"CrashReports.send": false, "automaticallyChecksForUpdates": false})");
    }
    std::string jq(const std::string& filter) const {
        return trimmed(test::run("jq -c '" + filter + "' '" + library.string() + "' 2>/dev/null || true"));
    }
    test::TempDir home;
    const fs::path library = home / ".local/share/Varnelt/Metadati/Globale e progetti.json";
};

std::string mainWindow() {
    return trimmed(test::run("timeout 30 xdotool search --sync --name '^Global only' | head -n 1"));
}

TEST(PanelWindow, TheRealProgramSavesWhatIsTypedKeyByKey) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the window-test wrapper's display";
    const PrivateHome home;
    const auto jq = [&](const std::string& filter) { return home.jq(filter); };

    DriverSession app({});
    const std::string window = mainWindow();
    ASSERT_FALSE(window.empty());
    // Keys go to the widget the probe focused, one at a time as a user types them.
    const auto typeInto = [&](const std::string& widget, const std::string& xdotool) {
        ASSERT_TRUE(app.ask({{"op", "focus"}, {"name", widget}}).value("ok", false)) << widget;
        std::this_thread::sleep_for(200ms);
        test::run("xdotool windowfocus --sync " + window + " >/dev/null 2>&1; xdotool " + xdotool);
    };

    // The global.
    ASSERT_TRUE(app.waitUntilVisible("FieldEditor.creator.editor"));
    typeInto("FieldEditor.creator.editor", "type --delay 40 'Bea Rossi'");
    EXPECT_TRUE(app.waitUntil([&] { return jq(".global.layer.rules[1].value") == R"("Bea Rossi")"; }, 10s))
        << jq(".global.layer.rules");
    typeInto("KeywordsEditor.field", "type --delay 40 'run;race '");
    EXPECT_TRUE(app.waitUntil([&] { return jq(".global.layer.keywords") == R"(["run","race"])"; }, 10s));
    typeInto("FieldEditor.caption.editor", "type --delay 40 'At the finish'");
    EXPECT_TRUE(app.waitUntil([&] { return jq(".global.layer.rules | index(\"caption\")") != "null"; }, 10s));
    app.screenshot("panel-global.png");

    // A new project: its job type by keyboard, and a token into its caption with Ctrl+K.
    app.click("action.newProject");
    ASSERT_TRUE(app.waitUntilVisible("TemplatePanel.jobType"));
    typeInto("TemplatePanel.jobType", "key --delay 80 Down");
    EXPECT_TRUE(app.waitUntil([&] { return jq(".projects[0].kind") == R"("editorial")"; }, 10s));
    typeInto("TemplatePanel.client", "type --delay 40 ' ACME'");
    EXPECT_TRUE(app.waitUntil([&] { return jq(".projects[0].client") == R"(" ACME")"; }, 10s));
    typeInto("FieldEditor.caption.editor", "key --delay 80 ctrl+k");
    EXPECT_TRUE(
        app.waitUntil([&] { return jq(".projects[0].overrides.rules[1].value") == R"("At the finish{anno}")"; }, 10s))
        << jq(".projects[0].overrides.rules");
    std::this_thread::sleep_for(300ms);
    app.screenshot("panel-project.png");

    // Its code list, typed into the sheet and saved with Ctrl+Return.
    app.click("CodesSection.edit");
    ASSERT_TRUE(app.waitUntilVisible("CodeListSheet.editor"));
    const std::string sheet =
        trimmed(test::run("timeout 30 xdotool search --sync --name '^Bibs and codes$' | head -n 1"));
    ASSERT_FALSE(sheet.empty());
    const auto sheetKeys = [&](const std::string& xdotool) {
        test::run("xdotool windowfocus --sync " + sheet + " >/dev/null 2>&1; xdotool " + xdotool);
    };
    sheetKeys("type --delay 40 '12;Red Team'");
    sheetKeys("key Return type --delay 40 '34;Blue Team'");
    std::this_thread::sleep_for(300ms);
    app.screenshot("panel-code-list.png");
    sheetKeys("key ctrl+Return");
    EXPECT_TRUE(app.waitUntil([&] { return jq(".projects[0].codes.entries | length") == "2"; }, 10s));
    EXPECT_TRUE(app.waitUntil([&] { return !app.find("CodeListSheet.editor").value("visible", false); }, 10s));
    EXPECT_TRUE(
        app.waitUntil([&] { return app.find("CodesSection.count").value("text", "") == "2 codes in the list"; }));

    // A photographer.
    app.click("action.newPhotographer");
    ASSERT_TRUE(app.waitUntilVisible("PhotographerHeader.bodies"));
    typeInto("PhotographerHeader.bodies", "type --delay 40 'QZ1;QZ2'");
    EXPECT_TRUE(app.waitUntil([&] { return jq(".global.photographers[0].bodies") == R"(["QZ1","QZ2"])"; }, 10s));
    std::this_thread::sleep_for(300ms);
    app.screenshot("panel-photographer.png");
    EXPECT_EQ(app.state().value("errorMessage", "?"), "");
}

// Typing saves behind the keys; a SIGTERM right after the last one still finds every key in
// the file once the program has ended.
TEST(PanelWindow, SigtermRightAfterTheLastKeyLosesNothingTyped) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the window-test wrapper's display";
    const PrivateHome home;
    std::string text;
    for (int i = 0; i < 200; ++i) text += static_cast<char>('a' + (i * 7) % 26);

    DriverSession app({});
    const std::string window = mainWindow();
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(app.waitUntilVisible("FieldEditor.caption.editor"));
    ASSERT_TRUE(app.ask({{"op", "focus"}, {"name", "FieldEditor.caption.editor"}}).value("ok", false));
    std::this_thread::sleep_for(200ms);
    test::run("xdotool windowfocus --sync " + window + " >/dev/null 2>&1; xdotool type --delay 1 '" + text + "'");
    ASSERT_EQ(::kill(static_cast<pid_t>(app.pid()), SIGTERM), 0);
    EXPECT_EQ(app.exitCode(30s), 0);
    EXPECT_EQ(home.jq(".global.layer.rules as $r | $r[($r | index(\"caption\")) + 1].value"), "\"" + text + "\"");
}

}  // namespace
}  // namespace varnelt
