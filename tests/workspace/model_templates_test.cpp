// Template editing through the model, checked in the library file with jq.
#include "workspace/template_changes.hpp"
#include "workspace_fixture.hpp"

using namespace varnelt;
using namespace varnelt::workspace;
namespace fs = std::filesystem;

// Edits projects, photographers and fields through the model and checks the result in the stored
// library file, not only in memory. Each edit is followed directly by a jq query on that file, so
// these calls must have saved by the time they return. The tests also follow what hangs on an
// edit: the active project, the scope being shown and the remembered project in the settings.
// Steps build on one another, and a project's index in the file shifts once an earlier one is
// deleted.
class ModelTemplates : public test::WorkspaceTest {
protected:
    // The filter goes between single quotes in a shell command, so it must not contain one itself.
    // With -c the answer is a single line, and its newline is part of each expected text.
    std::string jq(const std::string& filter) {
        return test::run("jq -c '" + filter + "' '" + libraryFile().url.string() + "'");
    }
    // Adds quotes and the newline as jq prints a string, but escapes nothing, so it suits only
    // text without quotes or backslashes.
    static std::string quoted(const std::string& text) { return "\"" + text + "\"\n"; }
};

TEST_F(ModelTemplates, createsRenamesDuplicatesArchivesAndDeletesProjects) {
    auto model = makeModel(memory);
    const std::string first = model->newProject();
    EXPECT_EQ(jq("[.projects[].name]"), "[\"New project\"]\n");
    EXPECT_EQ(model->activeProjectID(), first);
    EXPECT_EQ(model->scope(), TemplateScope::project(first));
    // The active project is also remembered in the settings, under a key that has to go away again
    // when no project is active.
    EXPECT_EQ(memory.value("activeProject").toString().toStdString(), first);

    model->renameProject(first, " \tWedding\n");
    // Names are trimmed, and one that is blank after trimming is ignored, so "Wedding" stays.
    model->renameProject(first, "  \n ");
    EXPECT_EQ(jq(".projects[0].name"), quoted("Wedding"));

    model->updateLibrary([&](CreditLibrary& library) {
        CreditModel::updateProject(library, first, [](CreditProject& project) {
            setCodeList(project, CreditCodeList(std::vector<CreditCodeList::Entry>{{"1", {"Ada"}}}));
            setPhotoCodes(project, {"/shoot/a.jpg"}, {"1"});
            setKind(project, JobKind::general);
        });
    });
    // The general kind is expressed by leaving the key out of the file.
    EXPECT_EQ(jq(".projects[0] | has(\"kind\")"), "false\n");
    EXPECT_EQ(model->codesForPhoto("/shoot/a.jpg"), (std::vector<std::string>{"1"}));
    model->duplicateProject(first);
    // An unknown id adds nothing, which is why the list below holds two projects and not three.
    model->duplicateProject("00000000-0000-4000-8000-000000000000");
    EXPECT_EQ(jq("[.projects[].name]"), "[\"Wedding\",\"Wedding copy\"]\n");
    EXPECT_EQ(jq(".projects[1] | [.archived, has(\"lastApplied\")]"), "[false,false]\n");
    // Compares the copy with its source inside the file, so the photo codes and the code list must
    // both have come along.
    EXPECT_EQ(jq(".projects[1] | [.photoCodes, .codes]"), jq(".projects[0] | [.photoCodes, .codes]"));
    // Duplicating makes the copy active, so its id can be taken from there.
    const std::string copy = *model->activeProjectID();
    EXPECT_NE(copy, first);

    model->setArchived(true, copy);  // the active one: nothing stays active
    EXPECT_FALSE(model->activeProjectID());
    EXPECT_EQ(model->scope(), TemplateScope::global());
    EXPECT_FALSE(memory.contains("activeProject"));
    EXPECT_EQ(jq("[.projects[].archived]"), "[false,true]\n");
    EXPECT_EQ(model->openProjects().size(), 1u);
    EXPECT_EQ(model->archivedProjects().front().id, copy);

    // An archived project can still be made active. Scope and active project are then set apart on
    // purpose, to show that deleting the shown one resets only the scope.
    model->setActiveProject(copy);
    model->setScope(TemplateScope::project(first));
    model->deleteProject(first);  // shown but not active
    EXPECT_EQ(model->scope(), TemplateScope::global());
    EXPECT_EQ(model->activeProjectID(), copy);
    model->updateLibrary([&](CreditLibrary& library) {
        CreditModel::updateProject(library, copy,
                                   [](CreditProject& project) { setPhotoCodes(project, {"/shoot/a.jpg"}, {}); });
    });
    // Setting no codes for the last photo removes the whole key instead of leaving an empty entry.
    // The copy is at index 0 now that the first project is gone.
    EXPECT_EQ(jq(".projects[0] | has(\"photoCodes\")"), "false\n");
    model->deleteProject(copy);
    EXPECT_EQ(jq(".projects"), "[]\n");
    EXPECT_FALSE(model->activeProjectID());
}

TEST_F(ModelTemplates, editsPhotographersFieldsAndTakesAPhotosValues) {
    auto model = makeModel(memory);
    model->updateLibrary([](CreditLibrary& library) {
        setRuleValue(library.global.layer, IPTCField::creator, "  Ada Rossi\t");
        setRuleValue(library.global.layer, IPTCField::copyright, "\u00a9 Ada Rossi, Ada Rossi Studio");
        // Sets a mode without a value, so that taking a photo's city later can show that the mode
        // survives.
        setRuleMode(library.global.layer, IPTCField::city, WriteMode::ifEmpty);
    });
    const std::string photographer = model->newPhotographer(std::nullopt, {"QZ1"});
    EXPECT_EQ(model->scope(), TemplateScope::photographer(photographer));
    EXPECT_EQ(jq(".global.photographers[0].name"), quoted("New photographer"));
    EXPECT_EQ(jq(".global.photographers[0].layer.rules"),
              "[\"copyright\",{\"value\":\"\u00a9 {fotografo}, {fotografo} Studio\"}]\n");

    model->updateLibrary([&](CreditLibrary& library) {
        CreditModel::updatePhotographer(library, photographer, [](CreditPhotographer& p) {
            renamePhotographer(p, "  Bea \n");
            // Bodies are replaced as a whole, trimmed, and blank ones dropped: QZ1 goes and only
            // QZ2 is left.
            setBodies(p, {"  QZ2 ", "", "   "});
        });
    });
    EXPECT_EQ(jq(".global.photographers[0] | [.name, .bodies]"), "[\"Bea\",[\"QZ2\"]]\n");

    // A field back to the global removes the shown layer's own rule; on the global nothing happens.
    model->resetFieldToGlobal(IPTCField::copyright);
    EXPECT_EQ(jq(".global.photographers[0].layer.rules"), "[]\n");
    model->setScope(TemplateScope::global());
    model->resetFieldToGlobal(IPTCField::creator);
    EXPECT_EQ(model->scopeRule(IPTCField::creator).value, "  Ada Rossi\t");

    // Take from this photo: nothing without a read selected photo; then its non-empty values.
    PhotoRow row;
    row.url = "/shoot/a.jpg";
    model->setRows({row});
    model->setSelection({row.url});
    model->takeFromSelectedPhoto();
    row.current = IPTCFields({{IPTCField::city, "Roma"}, {IPTCField::creator, "Carla"}, {IPTCField::title, ""}});
    // The model has its own rows, so the values read into the local row count only once handed
    // over again. The selection goes by path and still holds.
    model->setRows({row});
    model->takeFromSelectedPhoto();
    EXPECT_EQ(jq(".global.layer.rules"),
              "[\"creator\",{\"value\":\"Carla\"},\"copyright\",{\"value\":\"\u00a9 Ada Rossi, Ada Rossi Studio\"},"
              "\"city\",{\"mode\":\"ifEmpty\",\"value\":\"Roma\"}]\n");

    model->updateLibrary([&](CreditLibrary& library) { removePhotographer(library, photographer); });
    EXPECT_EQ(jq(".global.photographers"), "[]\n");
}
