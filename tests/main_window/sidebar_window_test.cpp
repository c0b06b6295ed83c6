// The sidebar and the camera sheet in the real program on its X display: a project renamed by
// typing into its row, and screenshots of the window and the sheet; and, under a window manager
// with keys and clicks from xdotool, every way of starting a rename leaves the typing to the field.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "credit/credit_library_file.hpp"
#include "support/driver_session.hpp"
#include "support/managed_display.hpp"
#include "support/test_support.hpp"

namespace varnelt {
namespace {

using test::DriverSession;

// The tests find projects by these ids. saveBusyLibrary builds every id but the first from the
// project's index plus one, so index 1 must give kMarathon's ending 2 and index 2 kPortraits'
// ending 3; reordering its list breaks that match.
const std::string kWedding = "CCCCCCCC-0000-0000-0000-000000000001";
const std::string kMarathon = "CCCCCCCC-0000-0000-0000-000000000002";
const std::string kPortraits = "CCCCCCCC-0000-0000-0000-000000000003";

// Two photographers, three open and two archived projects.
std::string saveBusyLibrary() {
    const CreditLibraryFile file = CreditLibraryFile::standard();
    file.update([](CreditLibrary& library) {
        // Starting from an empty library makes the entries below the whole content, whatever the
        // file held before.
        library = {};
        library.global.layer.setRule(FieldRule{"Ada Rossi", {}}, IPTCField::creator);
        library.global.layer.setRule(FieldRule{"\u00a9 2025 Studio For\u00eat \u2013 \u00c9t\u00e9", {}},
                                     IPTCField::copyright);
        const std::vector<std::pair<std::string, std::vector<std::string>>> photographers = {
            {"Bea Conti", {"Z8", "Z6 III"}}, {"Carlo Neri", {}}};
        int serial = 1;
        for (const auto& [name, bodies] : photographers) {
            CreditPhotographer photographer;
            photographer.id = "DDDDDDDD-0000-0000-0000-00000000000" + std::to_string(serial++);
            photographer.name = name;
            photographer.bodies = bodies;
            library.global.photographers.push_back(photographer);
        }
        const std::vector<std::pair<std::string, bool>> projects = {{"Wedding", false},
                                                                    {"City Marathon", false},
                                                                    {"Portraits", false},
                                                                    {"Autumn Fair", true},
                                                                    {"Old Catalogue", true}};
        for (std::size_t i = 0; i < projects.size(); ++i) {
            CreditProject project;
            // The index adds a single digit to eleven zeros, so a tenth project would get an id
            // one digit too long.
            project.id = i == 0 ? kWedding : "CCCCCCCC-0000-0000-0000-00000000000" + std::to_string(i + 1);
            project.name = projects[i].first;
            project.archived = projects[i].second;
            // Each project is an hour older than the one before it: Wedding is created now, Old
            // Catalogue four hours ago.
            project.created = std::chrono::system_clock::now() - std::chrono::hours(static_cast<int>(i));
            library.projects.push_back(project);
        }
    });
    // The tests read the file at this path with jq, so they check what was saved and not what the
    // window shows.
    return file.url.string();
}

TEST(SidebarWindow, ProjectRenamedByTypingAndTheCameraSheetShown) {
    const std::string library = saveBusyLibrary();
    DriverSession app({});
    ASSERT_TRUE(app.waitUntilVisible("Sidebar.list"));
    app.screenshot("window-sidebar.png");

    // The rename is started through the window state, with no click or menu; the field becoming
    // visible shows that the row has taken it up.
    app.ask({{"op", "windowState"}, {"renamingProject", kWedding}});
    ASSERT_TRUE(app.waitUntilVisible("ProjectRow.name"));
    // The field opens with the name selected, so typing replaces it.
    ASSERT_TRUE(app.ask({{"op", "type"}, {"name", "ProjectRow.name"}, {"text", "  Wedding 2025 "}}).value("ok", false));
    app.screenshot("window-rename.png");
    app.ask({{"op", "key"}, {"name", "ProjectRow.name"}, {"key", "Return"}});
    // Collecting the matches in an array and taking element 0 makes jq print null for an unknown
    // id, where a bare select would print nothing.
    const std::string filter = "[.projects[] | select(.id == \"" + kWedding + "\") | .name][0]";
    const auto stored = [&] { return test::run("jq -r '" + filter + "' '" + library + "'"); };
    // The spaces typed around the name must not be saved. The file is read again on each try
    // because it is written some time after Return; the newline is jq's own.
    EXPECT_TRUE(app.waitUntil([&] { return stored() == "Wedding 2025\n"; }, std::chrono::seconds(5))) << stored();
    app.screenshot("window-renamed.png");

    app.ask({{"op", "windowState"}, {"showsCameraText", true}});
    ASSERT_TRUE(app.waitUntilVisible("CameraTextSheet"));
    app.screenshot("window-camera-sheet.png");
    ASSERT_TRUE(app.ask({{"op", "clickInModal"}, {"text", "Done"}}).value("ok", false));
    // A sheet that reports no visible value counts as gone.
    EXPECT_TRUE(app.waitUntil([&] { return !app.find("CameraTextSheet").value("visible", false); }));
}

// A real user's road: the X server's keys and pointer, delivered to whatever has the focus.
TEST(SidebarWindow, TypingAfterEveryWayOfStartingARenameNamesTheProject) {
    const std::string library = saveBusyLibrary();
    // Declared before the session, so the display is up when the session starts and, as locals are
    // destroyed in reverse order, is still there when it ends.
    test::ManagedDisplay display({1440, 900});
    DriverSession app({});
    ASSERT_TRUE(app.waitUntilVisible("Sidebar.list"));
    // xdotool's keys and clicks go to whatever has the focus or lies under the pointer, so the
    // splash must be gone before any are sent.
    ASSERT_TRUE(app.waitUntil([&] { return !app.find("splash").value("visible", false); }));
    const std::string xid = std::to_string(app.find("main").at("xid").get<unsigned long long>());
    const auto stored = [&](const std::string& id) {
        return test::trimmed(
            test::run("jq -r '[.projects[] | select(.id == \"" + id + "\") | .name][0]' '" + library + "'"));
    };
    // Gives the centre of a row as the "x y" text that xdotool mousemove takes. The rectangle is
    // x, y, width, height: 10, 200, 240, 30 gives "130 215".
    const auto pointAt = [&](const std::string& id) {
        const auto row = app.ask({{"op", "sidebarRow"}, {"id", id}});
        EXPECT_TRUE(row.value("found", false)) << id;
        const auto& r = row.at("global");
        return std::to_string(r.at(0).get<int>() + r.at(2).get<int>() / 2) + " " +
               std::to_string(r.at(1).get<int>() + r.at(3).get<int>() / 2);
    };
    // Expects a rename to have just been started. All three ways type the same name, so the check
    // goes by id and an earlier rename cannot satisfy it. A failed ASSERT leaves only this lambda,
    // and the test goes on to the next way.
    const auto typeName = [&](const std::string& id) {
        ASSERT_TRUE(app.waitUntilVisible("ProjectRow.name")) << id;
        // No window is named, so the keys reach the field only if starting the rename gave it the
        // focus.
        test::run("xdotool type --delay 60 Matrimonio; xdotool key --delay 60 Return");
        EXPECT_TRUE(app.waitUntil([&] { return stored(id) == "Matrimonio"; }, std::chrono::seconds(5)))
            << id << ": " << stored(id);
        // The field must close before the next way begins, or the next wait for it would be met by
        // this one.
        ASSERT_TRUE(app.waitUntil([&] { return !app.find("ProjectRow.name").value("visible", false); }));
    };
    test::run("xdotool windowactivate --sync " + xid);

    // Project › Rename Project, from the keyboard: the menu's fourth item.
    ASSERT_TRUE(app.ask({{"op", "setActiveProject"}, {"id", kWedding}}).value("ok", false));
    // Three Downs reach the fourth item because the menu opened from the keyboard starts on its
    // first.
    test::run("xdotool key --delay 150 alt+p Down Down Down Return");
    typeName(kWedding);

    // The row's context menu, its first item.
    test::run("xdotool mousemove --sync " + pointAt(kMarathon) + " click 3");
    // The pause gives the menu time to open before the keys arrive. Opened by the pointer it has
    // no item selected yet, so one Down reaches the first.
    test::run("sleep 0.5; xdotool key --delay 150 Down Return");
    typeName(kMarathon);

    // A double click on the row.
    test::run("xdotool mousemove --sync " + pointAt(kPortraits) + " click --repeat 2 --delay 80 1");
    typeName(kPortraits);
    app.screenshot("window-renamed-by-typing.png");
}

}  // namespace
}  // namespace varnelt
