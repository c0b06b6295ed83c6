// The panels behind the menus: reveal in the file manager, export a project and the template as
// XMP, choose a folder to watch.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "app_shell/window_panels.hpp"
#include "ui_kit/fakes.hpp"
#include "workspace/project_exchange.hpp"
#include "workspace/workspace_fixture.hpp"

namespace fs = std::filesystem;

namespace varnelt {
namespace {

// Each test gets a fresh fixture, so a fake's recorded requests start empty. The fakes stand in
// for the file dialogs and the file manager: a test sets the answer first, calls the panel, then
// reads what was asked.
class PanelsTest : public test::WorkspaceTest {
protected:
    PanelsTest() : model(makeModel(memory)), panels(*model, dialogs, fileManager) {}

    std::string addProject(const std::string& name) {
        const std::string id = model->newProject(name);
        return id;
    }

    // The declaration order matters: members are built from top to bottom, and panels is built
    // from the model and both fakes, so it has to come after them. It is also destroyed before
    // them.
    std::unique_ptr<workspace::CreditModel> model;
    test::FakeFileDialogs dialogs;
    test::FakeFileManager fileManager;
    WindowPanels panels;
};

TEST_F(PanelsTest, ShowInFileManagerRevealsTheSelectionElseTheFolder) {
    // With neither folder nor selection the request still reaches the file manager, with an empty
    // list.
    panels.showInFinder();
    EXPECT_EQ(fileManager.reveals.back(), std::vector<fs::path>{});
    model->setFolder(fs::path("/shoot"));
    model->setRows({test::readRow("a.jpg"), test::readRow("b.jpg"), test::readRow("c.jpg")});
    panels.showInFinder();
    EXPECT_EQ(fileManager.reveals.back(), std::vector<fs::path>{"/shoot"});
    // The selection is given as c, a and expected back as a, c, without the unselected b. The
    // order of selecting must not show in the reveal.
    model->setSelection({"/shoot/c.jpg", "/shoot/a.jpg"});
    panels.showInFinder();
    EXPECT_EQ(fileManager.reveals.back(), (std::vector<fs::path>{"/shoot/a.jpg", "/shoot/c.jpg"}));
}

TEST_F(PanelsTest, TheTemplateExportsAsAnXMPFileExiftoolReads) {
    model->updateLibrary([](CreditLibrary& library) {
        test::rule(library.global.layer, IPTCField::creator, "Jane Doe");
        test::rule(library.global.layer, IPTCField::copyright, "\u00a9 {anno} Jane Doe");
        test::rule(library.global.layer, IPTCField::credit, "Studio Doe");
    });
    // The answer carries no extension, yet the file is read back as Global.xmp, so the panel has
    // to add it.
    dialogs.saveLocation = dir / "out" / "Global";
    fs::create_directories(dir / "out");
    panels.saveTemplateAsXMP();
    // An assertion rather than an expectation, because the next lines index the first request.
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].promptOrName, "Global.xmp");
    EXPECT_EQ(dialogs.requests[0].nameFilters, QStringList{"XMP templates (*.xmp)"});
    // The streamed message is evaluated only when the assertion fails, so the optional is
    // dereferenced only when it holds an error.
    ASSERT_FALSE(model->errorMessage()) << *model->errorMessage();
    const std::string year = test::run("date +%Y");
    // With -s3 exiftool prints bare values, one to a line, in the order the tags are asked for.
    // That gives the three-line text compared below.
    const std::string read = test::run("exiftool -s3 -XMP-dc:Creator -XMP-dc:Rights -XMP-photoshop:Credit '" +
                                       (dir / "out" / "Global.xmp").string() + "'");
    EXPECT_EQ(read, "Jane Doe\n\u00a9 " + year.substr(0, 4) + " Jane Doe\nStudio Doe\n");

    // A photographer in the panel names the file.
    const std::string id = model->newPhotographer("Second Shooter", {});
    // Creating a photographer also makes it the current scope, which is why the next export
    // proposes its name without a further selection.
    ASSERT_EQ(model->scope(), workspace::TemplateScope::photographer(id));
    // An empty location leaves the dialog without an answer. The request is still recorded, and
    // the proposed name is all this part needs.
    dialogs.saveLocation.reset();
    panels.saveTemplateAsXMP();
    EXPECT_EQ(dialogs.requests.back().promptOrName, "Second Shooter.xmp");
}

TEST_F(PanelsTest, AProjectExportsAndReadsBackEqual) {
    const std::string id = addProject("Wedding");
    // The override gives the project content of its own, so the comparison after decoding covers
    // more than its name.
    model->updateLibrary(
        [&](CreditLibrary& library) { test::rule(library.projects.back().overrides, IPTCField::city, "Lucca"); });
    // The name typed without its extension gets it; the dialog names the file type.
    dialogs.saveLocation = dir / "Wedding";
    panels.exportProject(id);
    EXPECT_EQ(dialogs.requests.back().promptOrName, "Wedding.json");
    EXPECT_EQ(dialogs.requests.back().nameFilters, QStringList{"Varnelt projects (*.json)"});
    EXPECT_FALSE(fs::exists(dir / "Wedding"));
    // Read in binary mode so that the decoder gets the exact bytes of the file.
    std::ifstream in(dir / "Wedding.json", std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(workspace::decodeProject(bytes.str()), *model->library().project(id));

    // An unknown project: no dialog at all.
    const auto asked = dialogs.requests.size();
    panels.exportProject("00000000-0000-0000-0000-000000000000");
    EXPECT_EQ(dialogs.requests.size(), asked);
}

TEST_F(PanelsTest, ProposedNamesStayInsideTheChosenFolder) {
    // Slashes become dashes and leading dots go: "../x/y" turns into "..-x-y" and then "-x-y". A
    // colon is kept.
    const struct {
        const char* name;
        const char* proposed;
    } cases[] = {
        {"../x/y", "-x-y.json"},
        {"a/b: c", "a-b: c.json"},
        {".hidden", "hidden.json"},
    };
    for (const auto& row : cases) {
        const std::string id = addProject(row.name);
        panels.exportProject(id);
        EXPECT_EQ(dialogs.requests.back().promptOrName, row.proposed) << row.name;
        EXPECT_EQ(model->library().project(id)->name, row.name);  // the project keeps its name
    }
    // The null character is appended as a QChar, since a plain C string would end there. It is
    // replaced by a dash like a slash.
    EXPECT_EQ(WindowPanels::safeFileName(QStringLiteral("a") + QChar(u'\0') + "b"), "a-b");
}

TEST_F(PanelsTest, AFailedExportSaysSoAndLeavesNoFile) {
    const std::string id = addProject("Wedding");
    const fs::path locked = dir / "locked";
    fs::create_directories(locked);
    // root writes anywhere a mode allows nothing: the immutable flag stops it too.
    const bool root = ::geteuid() == 0;
    if (root) test::run("chattr +i '" + locked.string() + "'");
    else ::chmod(locked.c_str(), 0555);
    dialogs.saveLocation = locked / "Wedding.json";
    panels.exportProject(id);
    // The folder is unlocked before the first assertion, because a failed ASSERT leaves the test
    // at once and would leave a folder that cannot be cleaned up.
    if (root) test::run("chattr -i '" + locked.string() + "'");
    else ::chmod(locked.c_str(), 0755);
    ASSERT_TRUE(model->errorMessage());
    const std::string prefix = "The project could not be exported: ";
    EXPECT_EQ(model->errorMessage()->substr(0, prefix.size()), prefix);
    // Text has to follow the prefix, so the message also gives a reason.
    EXPECT_GT(model->errorMessage()->size(), prefix.size());
    EXPECT_TRUE(fs::is_empty(locked));
}

TEST_F(PanelsTest, TheWatchDialogStartsTheWatcherAndCancelKeepsIt) {
    fs::create_directories(dir / "first");
    dialogs.folder = dir / "first";
    panels.chooseWatchFolder();
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].kind, test::FakeFileDialogs::Request::Kind::folder);
    EXPECT_EQ(dialogs.requests[0].promptOrName, "Watch");
    EXPECT_EQ(dialogs.requests[0].message,
              "New photos arriving in this folder get the global and the active project, only in empty fields.");
    EXPECT_EQ(model->watcher().folder(), dir / "first");
    EXPECT_EQ(memory.stringValue("watchedFolder"), QString::fromStdString((dir / "first").string()));

    // An empty folder answer plays the cancelled dialog. The watcher must stay on the folder
    // chosen before.
    dialogs.folder.reset();
    panels.chooseWatchFolder();
    EXPECT_EQ(model->watcher().folder(), dir / "first");
    // The watcher started above is still running here and is stopped before the fixture goes.
    model->watcher().stop();
}

TEST_F(PanelsTest, TemplateImportHandsEveryChosenFileToTheModel) {
    const fs::path xmp = dir / "Agency.xmp";
    // The -o option lets exiftool create the XMP file from the given tag alone, with no source
    // photo.
    test::run("exiftool -q -o '" + xmp.string() + "' -XMP-dc:Creator='Agency Photographer'");
    dialogs.files = {xmp};
    panels.importTemplates();
    EXPECT_EQ(dialogs.requests.back().kind, test::FakeFileDialogs::Request::Kind::files);
    const auto projects = model->openProjects();
    ASSERT_EQ(projects.size(), 1u);
    // The name comes from the file name without its extension, not from the creator "Agency
    // Photographer" stored inside.
    EXPECT_EQ(projects[0].name, "Agency");
}

}  // namespace
}  // namespace varnelt
