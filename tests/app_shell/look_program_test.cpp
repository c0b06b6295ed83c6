// The real program's look on the wrapper's display and session bus: it follows the desktop's
// settings from launch on, and the title bars name the application once.
#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "support/driver_session.hpp"
#include "support/test_support.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using varnelt::test::DriverSession;

namespace varnelt {
namespace {

// The desktop portal's settings on the session bus, changed by a line each.
class FakePortal {
public:
    // Starts the helper with the first settings and waits up to ten seconds for its "ready" line.
    // A constructor cannot use ASSERT, so the result is kept for the test to check through
    // ready().
    explicit FakePortal(const QStringList& settings) {
        process_.start(QStringLiteral(VARNELT_FAKE_PORTAL), settings);
        ready_ = process_.waitForReadyRead(10000) && process_.readLine() == QByteArray("ready\n");
    }
    ~FakePortal() {
        // Closing the pipe gives the helper end of input, its cue to finish; one that is still
        // running after five seconds is killed.
        process_.closeWriteChannel();
        if (!process_.waitForFinished(5000)) process_.kill();
    }
    FakePortal(const FakePortal&) = delete;
    FakePortal& operator=(const FakePortal&) = delete;
    bool ready() const { return ready_; }
    void change(const QByteArray& line) {
        // QProcess buffers what is written, and the wait pushes the line out without an event
        // loop. It does not wait for the program under test to notice the change, so callers poll
        // for that.
        process_.write(line + '\n');
        process_.waitForBytesWritten(5000);
    }

private:
    QProcess process_;
    bool ready_ = false;
};

using test::trimmed;

// How often `needle` occurs in `text`.
int occurrences(const std::string& text, const std::string& needle) {
    // The search goes on after the whole match, so overlaps are not counted: "aa" occurs once in
    // "aaa". The step forward is the length of needle, which therefore must not be empty.
    int count = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++count;
    return count;
}

// The title the window manager reads (_NET_WM_NAME) of the first window whose name matches.
std::string titleBar(const std::string& pattern) {
    // With --sync xdotool waits for a match, and timeout ends that wait after 30 seconds with
    // empty output. The pattern is a regular expression placed between single quotes, so it must
    // not contain one.
    const std::string window =
        trimmed(test::run("timeout 30 xdotool search --sync --name '" + pattern + "' | head -n 1"));
    // An empty title holds the application's name zero times, so a window that was not found fails
    // the caller's count of one.
    if (window.empty()) return {};
    return trimmed(test::run("xprop -id " + window + " _NET_WM_NAME"));
}

TEST(LookProgram, SameAsTheSystemFollowsThePortalFromLaunchAndLive) {
    // Dark and without animations before the program starts; nothing stored under "appearance".
    FakePortal portal({"org.freedesktop.appearance", "color-scheme", "u", "1", "org.gnome.desktop.interface",
                       "enable-animations", "b", "false"});
    // The portal has to answer before the program starts, or the first look would not come from
    // these settings.
    ASSERT_TRUE(portal.ready());
    DriverSession app({});
    ASSERT_TRUE(app.waitUntilVisible("main"));
    // The fallback is the opposite of the awaited value, here and in the checks below, so a reply
    // without the key cannot pass for a success.
    EXPECT_TRUE(app.waitUntil([&] { return app.ask({{"op", "look"}}).value("dark", false); }, 10s));
    const auto dark = app.ask({{"op", "look"}});
    EXPECT_TRUE(dark.value("reducedMotion", false));
    // The two lightness checks leave a gap, below 100 for dark and above 150 for light, so neither
    // hangs on an exact theme colour.
    EXPECT_LT(dark.value("windowLightness", 255), 100) << dark.dump();

    // The program keeps running while the portal changes, so the light look below has to come from
    // following the settings live.
    portal.change("org.freedesktop.appearance color-scheme u 0");
    portal.change("org.gnome.desktop.interface enable-animations b true");
    EXPECT_TRUE(app.waitUntil([&] { return !app.ask({{"op", "look"}}).value("dark", true); }, 10s));
    const auto light = app.ask({{"op", "look"}});
    EXPECT_FALSE(light.value("reducedMotion", true));
    EXPECT_GT(light.value("windowLightness", 0), 150) << light.dump();
}

TEST(LookProgram, EveryTitleBarNamesTheApplicationOnce) {
    test::TempDir dir;
    const fs::path shoot = dir / "Shoot";
    test::makePhotos(shoot, 1);
    DriverSession app({});
    ASSERT_TRUE(app.waitUntilVisible("main"));
    // The title is read from the X server and not from the program, because Qt can add the
    // application's display name to a window title on its way there. A title that already held the
    // name would then show it twice.
    const std::string empty = titleBar("Global only");
    EXPECT_EQ(occurrences(empty, "Varnelt Rivodi"), 1) << empty;

    ASSERT_TRUE(app.ask({{"op", "receive"}, {"paths", {shoot.string()}}}).value("ok", false));
    // The title takes the folder's name once the folder is open, so the row has to arrive before
    // the title bar is looked up.
    ASSERT_TRUE(app.waitUntil([&] { return app.state().at("rows").size() == 1; }));
    const std::string withFolder = titleBar("^Shoot");
    EXPECT_EQ(occurrences(withFolder, "Varnelt Rivodi"), 1) << withFolder;

    for (const std::string id : {"guide", "history", "settings", "report", "crashes"}) {
        ASSERT_TRUE(app.ask({{"op", "openWindow"}, {"name", id}}).value("ok", false)) << id;
        ASSERT_TRUE(app.waitUntilVisible(id)) << id;
        // The program's own title, anchored at its start, finds the matching window on the
        // display; what was added behind it is still part of the bar that is counted.
        const std::string title = app.find(id).value("title", std::string());
        const std::string bar = titleBar("^" + title);
        EXPECT_EQ(occurrences(bar, "Varnelt Rivodi"), 1) << id << ": " << bar;
    }
}

TEST(LookProgram, TheMainWindowOpensWhereItWasLeft) {
    // The file is looked up through this process's XDG_CONFIG_HOME, so the driven program has to
    // store its settings under the same folder.
    const fs::path settings =
        fs::path(qEnvironmentVariable("XDG_CONFIG_HOME").toStdString()) / "Varnelt Rivodi" / "settings.json";
    // Left, top, width and height, in the order the program reports its frame.
    const nlohmann::json placed = {200, 150, 1000, 700};
    {
        // The first session lives in a block of its own, so it is over before the file is read and
        // the second program starts.
        DriverSession app({});
        ASSERT_TRUE(app.waitUntilVisible("main"));
        const std::string window =
            trimmed(test::run("timeout 30 xdotool search --sync --name 'Global only' | head -n 1"));
        ASSERT_FALSE(window.empty());
        // The window is resized first and then moved, and --sync makes xdotool wait for each step
        // to take effect before the next.
        test::run("xdotool windowsize --sync " + window + " 1000 700 windowmove --sync " + window + " 200 150");
        // The window server's change reaches the program a little later, so the frame is polled
        // until it matches. Quitting earlier could store the old place.
        EXPECT_TRUE(app.waitUntil(
            [&] {
                return app.ask({{"op", "look"}}).at("frame") == placed;
            },
            10s))
            << app.ask({{"op", "look"}}).dump();
        // Quitting through the action gives the program its normal way out, and waiting for the
        // exit code makes sure that the settings file is final when it is read.
        app.click("action.quit");
        ASSERT_EQ(app.exitCode(20s), 0);
    }
    const auto stored = nlohmann::json::parse(test::readText(settings));
    ASSERT_TRUE(stored.contains("NSWindow Frame main")) << stored.dump();
    // rfind() with position 0 looks at the start of the string alone, so this is a test for a
    // prefix; more text may follow the four numbers.
    EXPECT_EQ(stored.at("NSWindow Frame main").get<std::string>().rfind("200 150 1000 700", 0), 0u) << stored.dump();

    DriverSession again({});
    ASSERT_TRUE(again.waitUntilVisible("main"));
    // There is no polling here: the frame has to be right as soon as the window is visible.
    EXPECT_EQ(again.ask({{"op", "look"}}).at("frame"), placed);
}

}  // namespace
}  // namespace varnelt
