// The real program on laptop screens under a window manager: the main window's frame fits the
// screen it opens on, with Apply on screen, whether the home is fresh or holds a frame saved on a
// larger screen; and a main window closed and brought back opens where it was.
#include <gtest/gtest.h>

#include <QRect>
#include <QSize>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "credit/credit_library_file.hpp"
#include "support/driver_session.hpp"
#include "support/managed_display.hpp"
#include "support/test_support.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using varnelt::test::DriverSession;
using varnelt::test::ManagedDisplay;

namespace varnelt {
namespace {

fs::path settingsFile() { return fs::path(std::getenv("XDG_CONFIG_HOME")) / "Varnelt Rivodi" / "settings.json"; }

// The settings of a home that has never shown the main window, or one that kept its frame.
void seedSettings(const std::optional<std::string>& savedFrame, const std::string& language = "en") {
    std::string text =
        R"({"CrashReports.send": false, "automaticallyChecksForUpdates": false, "appLanguage": ")" + language + "\"";
    if (savedFrame) text += R"(, "NSWindow Frame main": ")" + *savedFrame + "\"";
    test::writeText(settingsFile(), text + "}\n");
}

QRect rectOf(const nlohmann::json& found) {
    const auto& r = found.at("global");
    return {r.at(0).get<int>(), r.at(1).get<int>(), r.at(2).get<int>(), r.at(3).get<int>()};
}

std::optional<QRect> mainFrame(DriverSession& app) {
    const auto found = app.find("main");
    if (!found.value("visible", false) || !found.contains("xid")) return std::nullopt;
    return ManagedDisplay::frameOf(found.at("xid").get<unsigned long long>());
}

// Keys typed into the window of that identifier, as after a click into it.
void typeInto(DriverSession& app, const std::string& window, const std::string& keys) {
    const auto found = app.find(window);
    ASSERT_TRUE(found.contains("xid")) << window;
    const std::string xid = std::to_string(found.at("xid").get<unsigned long long>());
    test::run("xdotool windowactivate --sync " + xid + " >/dev/null 2>&1; xdotool key --delay 80 " + keys);
}

// Opens the program with photos on a screen of that size and checks that the main window's
// frame and Apply lie on the screen; keeps a screenshot named after the case.
void checkFits(QSize screen, const std::optional<std::string>& savedFrame, const std::string& shot) {
    SCOPED_TRACE(shot);
    test::TempDir folder;
    test::makePhotos(folder.path(), 2);
    ManagedDisplay display(screen);
    seedSettings(savedFrame);
    DriverSession app({QString::fromStdString(folder.path().string())});
    ASSERT_TRUE(app.waitUntilVisible("main"));
    ASSERT_TRUE(app.waitUntil([&] { return app.state().at("rows").size() == 2; }));
    const QRect whole(QPoint(0, 0), screen);
    std::optional<QRect> frame;
    // The frame settles once the window manager has put it around the window.
    const bool inside = app.waitUntil(
        [&] {
            frame = mainFrame(app);
            return frame && whole.contains(*frame);
        },
        15s);
    ASSERT_TRUE(frame.has_value());
    EXPECT_TRUE(inside) << frame->x() << "," << frame->y() << " " << frame->width() << "x" << frame->height();
    // Not a postage stamp either: it takes most of a small screen.
    EXPECT_GE(frame->width(), screen.width() * 9 / 10);
    EXPECT_GE(frame->height(), screen.height() * 8 / 10);

    const auto apply = app.find("BottomBar.apply");
    EXPECT_TRUE(apply.value("visible", false));
    EXPECT_TRUE(whole.contains(rectOf(apply))) << apply.dump();
    EXPECT_TRUE(frame->contains(rectOf(apply))) << apply.dump();
    app.waitUntil([&] { return !app.find("splash").value("visible", false); });
    app.screenshot(shot);
}

const std::string largerScreenFrame = "300 200 1600 900 0 0 1920 1080";

TEST(WindowFrameProgram, TheMainWindowFitsA1280x720Screen) {
    checkFits({1280, 720}, std::nullopt, "main-frame-1280x720-fresh.png");
    checkFits({1280, 720}, largerScreenFrame, "main-frame-1280x720-saved-1920.png");
}

TEST(WindowFrameProgram, TheMainWindowFitsA1280x800Screen) {
    checkFits({1280, 800}, std::nullopt, "main-frame-1280x800-fresh.png");
    checkFits({1280, 800}, largerScreenFrame, "main-frame-1280x800-saved-1920.png");
}

TEST(WindowFrameProgram, TheMainWindowFitsA1366x768Screen) {
    checkFits({1366, 768}, std::nullopt, "main-frame-1366x768-fresh.png");
    checkFits({1366, 768}, largerScreenFrame, "main-frame-1366x768-saved-1920.png");
}

// Everything the bottom bar and the sidebar can show at once, in the longer language: a project
// active (two apply buttons), an outcome line and Undo.
TEST(WindowFrameProgram, AtItsSmallestTheMainWindowFits1280x720WithEveryControlOnScreen) {
    const std::string projectID = "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE";
    CreditLibraryFile::standard().update([&](CreditLibrary& library) {
        library.global.layer.setRule(FieldRule{"Test Photographer", {}}, IPTCField::creator);
        CreditProject project;
        project.id = projectID;
        project.name = "Matrimonio Rossi";
        project.overrides.setRule(FieldRule{"Milano", {}}, IPTCField::city);
        library.projects.push_back(project);
    });
    test::TempDir folder;
    test::makePhotos(folder.path(), 2);
    const QSize screen(1280, 720);
    ManagedDisplay display(screen);
    seedSettings(std::nullopt, "it");
    DriverSession app({QString::fromStdString(folder.path().string())});
    ASSERT_TRUE(app.waitUntilVisible("main"));
    ASSERT_TRUE(app.ask({{"op", "setActiveProject"}, {"id", projectID}}).value("ok", false));
    ASSERT_TRUE(app.waitUntil([&] {
        const auto state = app.state();
        return state.at("rows").size() == 2 && !state.at("isReading").get<bool>() &&
               app.find("BottomBar.apply").value("enabled", false);
    }));
    app.click("BottomBar.apply");
    ASSERT_TRUE(app.waitUntil([&] { return app.find("BottomBar.undo").value("visible", false); }));

    // As small as the window manager lets it be: the program's smallest size.
    const std::string xid = std::to_string(app.find("main").at("xid").get<unsigned long long>());
    test::run("xdotool windowsize " + xid + " 200 150");
    const auto smallest = app.find("main").at("minimumSize");
    EXPECT_TRUE(app.waitUntil([&] {
        const auto main = app.find("main");
        return main.at("width") == smallest.at(0) && main.at("height") == smallest.at(1);
    })) << smallest.dump();
    std::optional<QRect> frame;
    ASSERT_TRUE(app.waitUntil([&] { return (frame = mainFrame(app)).has_value(); }));
    EXPECT_LE(frame->width(), screen.width());
    EXPECT_LE(frame->height(), screen.height());
    for (const char* control : {"BottomBar.apply", "BottomBar.applyGlobalOnly", "BottomBar.undo", "OutcomeText.item",
                                "Sidebar.newProject", "Sidebar.archive", "PhotoList"}) {
        const auto found = app.find(control);
        EXPECT_TRUE(found.value("visible", false)) << control;
        EXPECT_TRUE(frame->contains(rectOf(found))) << control << " " << found.dump();
        EXPECT_TRUE(QRect(QPoint(0, 0), screen).contains(rectOf(found))) << control << " " << found.dump();
    }
    app.screenshot("main-frame-smallest-it.png");
}

TEST(WindowFrameProgram, AClosedMainWindowComesBackWhereItWas) {
    ManagedDisplay display({1366, 768});
    seedSettings(std::nullopt);
    DriverSession app({});
    ASSERT_TRUE(app.waitUntilVisible("main"));
    // Somewhere the window manager would not choose by itself.
    const std::string xid = std::to_string(app.find("main").at("xid").get<unsigned long long>());
    test::run("xdotool windowsize --sync " + xid + " 1000 600 windowmove --sync " + xid + " 150 60");
    std::optional<QRect> before;
    ASSERT_TRUE(app.waitUntil([&] {
        before = mainFrame(app);
        return before && before->width() < 1100 && before->x() > 100;
    }));

    // Closed with Ctrl+W while the guide stays open, and brought back by a second launch.
    ASSERT_TRUE(app.ask({{"op", "openWindow"}, {"name", "guide"}}).value("ok", false));
    ASSERT_TRUE(app.waitUntilVisible("guide"));
    typeInto(app, "main", "ctrl+w");
    ASSERT_TRUE(app.waitUntil([&] { return !app.find("main").value("visible", false); }));
    EXPECT_EQ(DriverSession::runAgain({}), 0);
    ASSERT_TRUE(app.waitUntilVisible("main"));
    std::optional<QRect> again;
    EXPECT_TRUE(app.waitUntil([&] { return (again = mainFrame(app)) == before; }, 10s))
        << (again ? again->x() : -1) << "," << (again ? again->y() : -1);

    // Closed as the last window, the program ends; the next launch opens it there too.
    app.ask({{"op", "close"}, {"name", "guide"}});
    ASSERT_TRUE(app.waitUntil([&] { return !app.find("guide").value("visible", false); }));
    typeInto(app, "main", "ctrl+w");
    ASSERT_EQ(app.exitCode(30s), 0);
    DriverSession next({});
    ASSERT_TRUE(next.waitUntilVisible("main"));
    EXPECT_TRUE(next.waitUntil([&] { return (again = mainFrame(next)) == before; }, 10s))
        << (again ? again->x() : -1) << "," << (again ? again->y() : -1);
}

}  // namespace
}  // namespace varnelt
