// The menus of the real application on an X display, driven by xdotool as a user's keys would:
// the keys reach their commands, and each menu opens (a screenshot of each beside the tests).
#include <gtest/gtest.h>

#include <chrono>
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

TEST(MenusProgram, KeysReachTheirCommandsAndEveryMenuOpens) {
    test::TempDir dir;
    const fs::path shoot = dir / "Shoot";
    fs::create_directories(shoot);
    test::run("convert -size 16x16 xc:gray '" + (shoot / "photo_0001.jpg").string() + "'");
    // A copy gives the second photo without another run of convert; the wait below counts on two
    // rows.
    fs::copy_file(shoot / "photo_0001.jpg", shoot / "photo_0002.jpg");

    DriverSession app({QString::fromStdString(shoot.string())});
    ASSERT_TRUE(app.waitUntil([&] {
        const auto state = app.state();
        return state.at("rows").size() == 2 && !state.at("isReading").get<bool>();
    }));
    // The pattern is anchored at both ends, so it picks the main window with this folder open and
    // no other title. Its id is used for the keys that follow.
    const std::string window =
        trimmed(test::run("timeout 30 xdotool search --sync --name '^Shoot \u2014 Global only$' | head -n 1"));
    ASSERT_FALSE(window.empty());
    // The main window is activated and focused again before each sequence, because the guide and
    // the report open windows of their own that can take the focus. The semicolon lets the focus
    // step run even if activation fails.
    const auto keys = [&](const std::string& sequence) {
        test::run("xdotool windowactivate --sync " + window + " >/dev/null 2>&1; xdotool windowfocus --sync " + window +
                  " key --delay 80 " + sequence);
    };

    keys("ctrl+2");
    // Keys travel through the X server to another process, so their effect is polled for and not
    // read at once.
    EXPECT_TRUE(app.waitUntil([&] { return app.state().at("filter") == "changing"; }));
    keys("F1");
    EXPECT_TRUE(app.waitUntilVisible("guide"));
    keys("ctrl+shift+b");
    EXPECT_TRUE(app.waitUntilVisible("report"));

    const std::pair<const char*, const char*> menus[] = {{"alt+f", "file"},    {"alt+e", "edit"},   {"alt+v", "view"},
                                                         {"alt+p", "project"}, {"alt+w", "window"}, {"alt+h", "help"}};
    for (const auto& [key, name] : menus) {
        const std::string menu = std::string(name) + "Menu";
        keys(key);
        // A menu that is not found counts as hidden, both in this wait and in the one after
        // Escape.
        EXPECT_TRUE(app.waitUntil([&] { return app.find(menu).value("visible", false); })) << name;
        // A menu can report itself visible before it is painted, so the pause gives the screenshot
        // something to show.
        std::this_thread::sleep_for(300ms);
        app.screenshot(std::string("menu-") + name + ".png");
        // An open menu holds the keyboard, so it has to be closed, and seen to be closed, before
        // the next Alt key is sent.
        keys("Escape");
        EXPECT_TRUE(app.waitUntil([&] { return !app.find(menu).value("visible", false); })) << name;
    }

    keys("ctrl+o");
    EXPECT_TRUE(app.waitUntil([&] { return app.ask({{"op", "modal"}}).value("found", true); }));
    std::this_thread::sleep_for(300ms);
    app.screenshot("menu-open-folder.png");
    test::run("xdotool key Escape");  // to the dialog, which has the focus now
    // A reply without the key counts as a dialog still open, so this wait ends on a clear no.
    EXPECT_TRUE(app.waitUntil([&] { return !app.ask({{"op", "modal"}}).value("found", true); }));
}

}  // namespace
}  // namespace varnelt
