// The real program on an X display with a window manager: Escape over an open popup of a small
// window closes the popup, and only the next Escape the window.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/driver_session.hpp"
#include "support/managed_display.hpp"
#include "support/test_support.hpp"

using namespace std::chrono_literals;
using varnelt::test::DriverSession;

namespace varnelt {
namespace {

TEST(PopupsProgram, EscapeClosesTheLanguageListBeforeTheSettingsWindow) {
    const test::ManagedDisplay display(QSize(1440, 900));
    DriverSession app({});
    ASSERT_TRUE(app.waitUntilVisible("main"));
    ASSERT_TRUE(app.ask({{"op", "openWindow"}, {"name", "settings"}}).value("ok", false));
    ASSERT_TRUE(app.waitUntilVisible("SettingsView.languagePicker"));
    const auto shown = [&] { return app.find("settings").value("visible", false); };
    const auto popupOpen = [&] { return app.ask({{"op", "popup"}}).value("open", false); };

    // The list opened from the keyboard, as a user does it.
    const std::string xid = std::to_string(app.find("settings").at("xid").get<unsigned long long>());
    test::run("xdotool windowactivate --sync " + xid + " >/dev/null 2>&1 || true");
    ASSERT_TRUE(app.ask({{"op", "focus"}, {"name", "SettingsView.languagePicker"}}).value("ok", false));
    std::this_thread::sleep_for(300ms);
    test::run("xdotool key alt+Down");
    ASSERT_TRUE(app.waitUntil(popupOpen, 10s));
    app.screenshot("settings-language-list.png");

    test::run("xdotool key Escape");
    EXPECT_TRUE(app.waitUntil([&] { return !popupOpen(); }, 10s));
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(shown());
    // Nothing was chosen on the way.
    const std::string settings = std::string(std::getenv("XDG_CONFIG_HOME")) + "/Varnelt Rivodi/settings.json";
    EXPECT_EQ(test::trimmed(test::run("jq -c '.appLanguage' '" + settings + "'")), "null");

    test::run("xdotool key Escape");
    EXPECT_TRUE(app.waitUntil([&] { return !shown(); }, 10s));
    EXPECT_TRUE(app.find("main").value("visible", false));
}

}  // namespace
}  // namespace varnelt
