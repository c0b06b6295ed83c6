// The sidebar and the camera sheet in the real program on its X display: a project renamed by
// typing into its row, and screenshots of the window and the sheet.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "credit/credit_library_file.hpp"
#include "support/driver_session.hpp"
#include "support/test_support.hpp"

namespace varnelt {
namespace {

using test::DriverSession;

const std::string kWedding = "CCCCCCCC-0000-0000-0000-000000000001";

// Two photographers, three open and two archived projects.
std::string saveBusyLibrary() {
    const CreditLibraryFile file = CreditLibraryFile::standard();
    file.update([](CreditLibrary& library) {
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
            project.id = i == 0 ? kWedding : "CCCCCCCC-0000-0000-0000-00000000000" + std::to_string(i + 1);
            project.name = projects[i].first;
            project.archived = projects[i].second;
            project.created = std::chrono::system_clock::now() - std::chrono::hours(static_cast<int>(i));
            library.projects.push_back(project);
        }
    });
    return file.url.string();
}

TEST(SidebarWindow, ProjectRenamedByTypingAndTheCameraSheetShown) {
    const std::string library = saveBusyLibrary();
    DriverSession app({});
    ASSERT_TRUE(app.waitUntilVisible("Sidebar.list"));
    app.screenshot("window-sidebar.png");

    app.ask({{"op", "windowState"}, {"renamingProject", kWedding}});
    ASSERT_TRUE(app.waitUntilVisible("ProjectRow.name"));
    // The field opens with the name selected, so typing replaces it.
    ASSERT_TRUE(app.ask({{"op", "type"}, {"name", "ProjectRow.name"}, {"text", "  Wedding 2025 "}}).value("ok", false));
    app.screenshot("window-rename.png");
    app.ask({{"op", "key"}, {"name", "ProjectRow.name"}, {"key", "Return"}});
    const std::string filter = "[.projects[] | select(.id == \"" + kWedding + "\") | .name][0]";
    const auto stored = [&] { return test::run("jq -r '" + filter + "' '" + library + "'"); };
    EXPECT_TRUE(app.waitUntil([&] { return stored() == "Wedding 2025\n"; }, std::chrono::seconds(5))) << stored();
    app.screenshot("window-renamed.png");

    app.ask({{"op", "windowState"}, {"showsCameraText", true}});
    ASSERT_TRUE(app.waitUntilVisible("CameraTextSheet"));
    app.screenshot("window-camera-sheet.png");
    ASSERT_TRUE(app.ask({{"op", "clickInModal"}, {"text", "Done"}}).value("ok", false));
    EXPECT_TRUE(app.waitUntil([&] { return !app.find("CameraTextSheet").value("visible", false); }));
}

}  // namespace
}  // namespace varnelt
