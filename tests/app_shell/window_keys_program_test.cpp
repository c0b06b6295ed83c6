// The real program on an X display, driven by xdotool: the application's keys in every window of
// ours, Escape in the small windows, no key bound twice in any window; and the crash-report
// question, which only a click answers.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/driver_session.hpp"
#include "support/test_support.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using varnelt::test::DriverSession;

namespace varnelt {
namespace {

using test::trimmed;

// The window of that identifier takes the keys, as after a click into it.
void keysTo(DriverSession& app, const std::string& window, const std::string& sequence) {
    const auto found = app.find(window);
    ASSERT_TRUE(found.contains("xid")) << window;
    const std::string xid = std::to_string(found.at("xid").get<unsigned long long>());
    test::run("xdotool windowactivate --sync " + xid + " >/dev/null 2>&1; xdotool windowfocus --sync " + xid +
              " key --delay 80 " + sequence);
}

bool shown(DriverSession& app, const std::string& window) { return app.find(window).value("visible", false); }

TEST(WindowKeysProgram, TheApplicationKeysWorkInEveryWindowOfOurs) {
    DriverSession app({});
    ASSERT_TRUE(app.waitUntilVisible("main"));
    const char* windows[] = {"guide", "history", "settings", "report", "crashes"};
    for (const std::string window : windows) {
        SCOPED_TRACE(window);
        ASSERT_TRUE(app.ask({{"op", "openWindow"}, {"name", window}}).value("ok", false));
        ASSERT_TRUE(app.waitUntilVisible(window));

        // Each window holds the application's keys once, and no key twice.
        const auto bound = app.ask({{"op", "shortcuts"}, {"name", window}});
        EXPECT_TRUE(bound.at("twice").empty()) << bound.at("twice").dump();
        for (const char* key : {"Ctrl+W", "Ctrl+Q", "Ctrl+,", "F1", "Ctrl+Shift+B", "Ctrl+Alt+Z"})
            EXPECT_NE(std::find(bound.at("keys").begin(), bound.at("keys").end(), key), bound.at("keys").end()) << key;

        // Ctrl+W closes the window the user is in, not the main window.
        keysTo(app, window, "ctrl+w");
        EXPECT_TRUE(app.waitUntil([&] { return !shown(app, window); }));
        EXPECT_TRUE(shown(app, "main"));

        // Escape closes it too (Report a Problem: its Cancel).
        app.ask({{"op", "openWindow"}, {"name", window}});
        ASSERT_TRUE(app.waitUntilVisible(window));
        keysTo(app, window, "Escape");
        EXPECT_TRUE(app.waitUntil([&] { return !shown(app, window); }));
    }
    EXPECT_TRUE(app.ask({{"op", "shortcuts"}, {"name", "main"}}).at("twice").empty());

    // From the restore window: F1 opens the guide, Ctrl+, the settings, Ctrl+Shift+B the report.
    app.ask({{"op", "openWindow"}, {"name", "history"}});
    ASSERT_TRUE(app.waitUntilVisible("history"));
    const std::pair<const char*, const char*> opens[] = {
        {"F1", "guide"}, {"ctrl+comma", "settings"}, {"ctrl+shift+b", "report"}, {"ctrl+alt+z", "history"}};
    for (const auto& [key, window] : opens) {
        keysTo(app, "history", key);
        EXPECT_TRUE(app.waitUntilVisible(window)) << key;
    }
    app.screenshot("window-keys.png");

    // Ctrl+W in the main window closes it while others are open; the guide's Ctrl+Q then quits.
    keysTo(app, "main", "ctrl+w");
    EXPECT_TRUE(app.waitUntil([&] { return !shown(app, "main"); }));
    keysTo(app, "guide", "ctrl+q");
    EXPECT_EQ(app.exitCode(20s), 0);
}

TEST(WindowKeysProgram, OnlyAClickAnswersTheCrashReportQuestion) {
    const fs::path settings = fs::path(std::getenv("XDG_CONFIG_HOME")) / "Varnelt Rivodi" / "settings.json";
    const auto stored = [&] {
        return trimmed(test::run("jq -c '.\"CrashReports.send\"' '" + settings.string() + "'"));
    };
    const auto question = [](DriverSession& app) {
        return app.waitUntil([&] {
            return app.ask({{"op", "modal"}}).value("text", std::string()) ==
                   "Send crash reports to Varnelt automatically?";
        });
    };
    ::setenv("VARNELT_NO_CRASH_UPLOAD", "1", 1);  // nothing leaves the machine
    test::writeText(settings, R"({"automaticallyChecksForUpdates": false})");

    {
        // SIGTERM while it asks: the question ends unanswered and nothing is stored.
        DriverSession app({});
        ASSERT_TRUE(question(app));
        ASSERT_EQ(::kill(static_cast<pid_t>(app.pid()), SIGTERM), 0);
        EXPECT_EQ(app.exitCode(30s), 0);
        EXPECT_EQ(stored(), "null");
    }
    for (const auto& [button, answer] : {std::pair{"Don't Send", "false"}, std::pair{"Send", "true"}}) {
        // Asked again at the next launch; a click stores its answer.
        test::writeText(settings, R"({"automaticallyChecksForUpdates": false})");
        DriverSession app({});
        ASSERT_TRUE(question(app)) << button;
        ASSERT_TRUE(app.ask({{"op", "clickInModal"}, {"text", button}}).value("ok", false));
        EXPECT_TRUE(app.waitUntil([&, expected = answer] { return stored() == expected; })) << button;
    }
}

}  // namespace
}  // namespace varnelt
