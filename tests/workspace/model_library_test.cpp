// Start-up, settings, reload and the one road of library changes.
#include <thread>

#include "app_services/user_defaults.hpp"
#include "support/spoken_language.hpp"
#include "workspace/template_changes.hpp"
#include "workspace_fixture.hpp"

using namespace varnelt;
using namespace varnelt::workspace;
namespace fs = std::filesystem;

namespace {

CreditProject project(std::string id, std::string name, bool archived = false) {
    CreditProject p;
    p.id = std::move(id);
    p.name = std::move(name);
    p.archived = archived;
    return p;
}

// Fixed ids in UUID form, so a test can put the same one in the library and in the settings before
// any model exists.
const std::string kA = "11111111-1111-4111-8111-111111111111";
const std::string kB = "22222222-2222-4222-8222-222222222222";

}  // namespace

class ModelLibrary : public test::WorkspaceTest {
protected:
    // Writes the library without going through a model and with announcements off, so a test can
    // prepare the file before start-up.
    void save(const CreditLibrary& library) {
        auto file = libraryFile();
        file.notifies = false;
        file.save(library);
    }
    // Takes the file first and, inside this class, hides any other jq function. The filter goes to
    // the shell in single quotes, so it can't contain one; the result ends with a line end.
    std::string jq(const fs::path& file, const std::string& filter) {
        return test::run("jq -c '" + filter + "' '" + file.string() + "'");
    }
};

TEST_F(ModelLibrary, startsWithTheMessageOfTheFileItFinds) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::optional<std::string> message;
    };
    const std::string newer =
        "The global and the projects were saved by a newer Varnelt Rivodi: update the app to change them. Nothing is "
        "lost.";
    // A folder at the file's path can't be read as a file whoever runs the test. It stands for a
    // library to be left alone, unlike text that opens but doesn't parse, which may be set aside.
    const std::vector<Case> cases = {
        {"none", [](const fs::path&) {}, std::nullopt},
        {"version 3", [](const fs::path& f) { test::writeText(f, R"({"version": 3, "future": true})"); }, newer},
        {"unreadable", [](const fs::path& f) { fs::create_directory(f); },
         "The file with the global and the projects can't be opened right now: Rivodi won't change it until it can "
         "be read again. Check the disk or its permissions and reopen Rivodi."},
        {"not JSON", [](const fs::path& f) { test::writeText(f, "{ not json"); },
         "The file with the global and the projects can't be read: it's kept aside the first time you change "
         "something, and Rivodi starts empty."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = libraryFile().url;
        // Removes a folder as well as a file, since one of the cases leaves a folder here.
        fs::remove_all(file);
        c.make(file);
        auto model = makeModel(memory);
        EXPECT_EQ(model->errorMessage(), c.message);
        // The four starts look the same apart from the message: an empty library with the global
        // in scope.
        EXPECT_EQ(model->library(), CreditLibrary{});
        EXPECT_EQ(model->scope(), TemplateScope::global());
    }
}

// The alert of a save that could not take the library's lock names the lock file, in the
// language the user reads.
TEST_F(ModelLibrary, aLockFileThatCannotBeOpenedIsNamedInTheAlert) {
    fs::create_directories(libraryFile().lockFile());  // a folder cannot be opened for writing
    const std::string name = libraryFile().lockFile().filename().string();
    ASSERT_EQ(name, ".Globale e progetti.lock");
    const struct {
        AppLanguage language;
        std::string message;
    } cases[] = {
        {AppLanguage::english, "The templates could not be saved: the file “" + name +
                                   "” couldn't be opened: it isn't a regular file (alias or several names)"},
        {AppLanguage::italian, "Non è stato possibile salvare i modelli: non è stato possibile aprire il file “" +
                                   name + "”: non è un file normale (collegamento o più nomi)"},
    };
    for (const auto& c : cases) {
        // Made before the model and, as locals go in reverse order, destroyed after it, so the
        // model lives wholly within one language.
        const test::SpokenLanguage spoken(c.language);
        auto model = makeModel(memory);
        // The change itself is valid; false comes from the lock that can't be taken, and the
        // reason is left in the error message.
        EXPECT_FALSE(
            model->updateLibrary([](CreditLibrary& library) { library.global.layer.keywords.push_back("Ada"); }));
        EXPECT_EQ(model->errorMessage(), c.message) << spoken.code();
    }
}

TEST_F(ModelLibrary, refusesChangesToANewerFileAndSetsADamagedFileAside) {
    const fs::path file = libraryFile().url;
    const std::string future = R"({"version": 3, "future": true})";
    test::writeText(file, future);
    auto model = makeModel(memory);
    model->newProject("Wedding");
    // Compared as text: the unknown "future" key would be lost if this app wrote the file again.
    EXPECT_EQ(test::readText(file), future);
    ASSERT_TRUE(model->errorMessage());
    EXPECT_EQ(*model->errorMessage(),
              "The templates could not be saved: " + std::string(CreditLibraryError::newer().what()));
    // The refused project must not stay in memory either, or the model would show something that
    // was never saved.
    EXPECT_TRUE(model->library().projects.empty());
    // Assigning a new model would build it before the old one is destroyed, so the old one goes
    // first and two models never share the file.
    model.reset();

    test::writeText(file, "{ not json");
    model = makeModel(memory);
    model->newProject("Wedding");
    // The damaged text survives unchanged under another name, while the new project starts a fresh
    // library at the usual path.
    EXPECT_EQ(test::readText(dir / "Globale e progetti.damaged.json"), "{ not json");
    ASSERT_EQ(model->library().projects.size(), 1u);
    EXPECT_EQ(jq(file, "[.projects[].name]"), "[\"Wedding\"]\n");
}

TEST_F(ModelLibrary, keepsItsSettingsInTheJSONFile) {
    CreditLibrary library;
    // The settings below name the archived project, which must not become active at start-up.
    library.projects = {project(kA, "Archived", true), project(kB, "Open")};
    save(library);
    const fs::path settingsFile = dir / "config" / "settings.json";
    {
        // This store lives in its own block, so it is gone before the second one opens the same
        // file and has to read the value from disk.
        FileUserDefaults store(settingsFile);
        store.setValue("activeProject", QString::fromStdString(kA));
        store.sync();
    }
    FileUserDefaults store(settingsFile);
    auto model = makeModel(store);
    EXPECT_FALSE(model->activeProjectID());
    EXPECT_EQ(model->scope(), TemplateScope::global());
    model->setIncludesSubfolders(true);
    // The list holds ten. Eleven folders push out folder1, leaving 2 to 11; remembering folder5
    // again gives 2, 3, 4, 6 to 11, 5. So the first is folder2 and the last is folder5.
    for (int i = 1; i <= 11; ++i) model->rememberRecent(dir / ("folder" + std::to_string(i)));
    model->rememberRecent(dir / "folder5");  // moves to the end, once
    store.sync();
    EXPECT_EQ(jq(settingsFile, ".includesSubfolders"), "true\n");
    // Not restoring the archived project doesn't erase the setting: the stored id is still there.
    EXPECT_EQ(jq(settingsFile, ".activeProject"), "\"" + kA + "\"\n");
    EXPECT_EQ(jq(settingsFile, ".recentFolders | length"), "10\n");
    EXPECT_EQ(jq(settingsFile, ".recentFolders[0] | split(\"/\") | last"), "\"folder2\"\n");
    EXPECT_EQ(jq(settingsFile, ".recentFolders[9] | split(\"/\") | last"), "\"folder5\"\n");
    ASSERT_EQ(model->recentFolders().size(), 10u);
    EXPECT_EQ(model->recentFolders().back(), dir / "folder5");
    // "folder4/" is folder4, opened or remembered; a folder whose name is not UTF-8 is not kept.
    fs::create_directories(dir / "folder4");
    ASSERT_TRUE(openAndWait(*model, {(dir / "folder4").string() + "/"}));
    EXPECT_EQ(model->folder(), dir / "folder4");
    // The byte E9 alone isn't UTF-8, so the list stays as opening folder4 left it: 2, 3, 6 to 11,
    // 5, 4, with folder5 at index 8.
    model->rememberRecent(dir / "sc\xE9ne");
    ASSERT_EQ(model->recentFolders().size(), 10u);
    EXPECT_EQ(model->recentFolders().back(), dir / "folder4");
    EXPECT_EQ(model->recentFolders()[8], dir / "folder5");
    model->clear();

    // A restored project that still exists and is open becomes active.
    model->setActiveProject(kB);
    // The first model is gone before the second is built, so the active project and the subfolder
    // switch can reach it only through the store.
    model.reset();
    model = makeModel(store);
    EXPECT_EQ(model->activeProjectID(), kB);
    EXPECT_EQ(model->scope(), TemplateScope::project(kB));
    EXPECT_TRUE(model->includesSubfolders());
}

TEST_F(ModelLibrary, followsChangesMadeElsewhereAndAnnouncesItsOwnOnce) {
    CreditLibrary library;
    library.projects = {project(kA, "Active")};
    save(library);
    auto model = makeModel(memory);
    model->setActiveProject(kA);
    int changes = 0;
    QObject::connect(model.get(), &CreditModel::libraryChanged, [&] { ++changes; });

    // Another thread of the family deletes the active project and announces it.
    std::thread([file = libraryFile()] { file.update([](CreditLibrary& l) { removeProject(l, kA); }); }).join();
    // The thread has been joined, so the deletion is already in the file; the wait is for the
    // model to take it up.
    ASSERT_TRUE(waitUntil([&] { return model->library().projects.empty(); }));
    EXPECT_FALSE(model->activeProjectID());
    EXPECT_EQ(model->scope(), TemplateScope::global());
    EXPECT_EQ(memory.value("activeProject").toString().toStdString(), kA);  // left for the next start

    // Another process, which announces nothing, adds a project; the model's next change keeps it.
    auto quiet = libraryFile();
    quiet.notifies = false;
    quiet.update([](CreditLibrary& l) { appendProject(l, project(kB, "From elsewhere")); });
    // Starts the count again, so that only the signals of the model's own change are counted.
    changes = 0;
    model->newProject("Mine");
    // Lets queued events run before counting: a second signal for the same change would arrive
    // here.
    drainEvents();
    EXPECT_EQ(changes, 1);
    // The model had an empty library in memory. Finding the other project first shows that the
    // change was applied to what the file held, not to the model's older copy.
    ASSERT_EQ(model->library().projects.size(), 2u);
    EXPECT_EQ(model->library().projects[0].name, "From elsewhere");
    EXPECT_EQ(model->library().projects[1].name, "Mine");
}

TEST_F(ModelLibrary, setterAnnouncesOnlyChangesExceptProgress) {
    auto model = makeModel(memory);
    int rows = 0, filter = 0, progress = 0;
    QObject::connect(model.get(), &CreditModel::rowsChanged, [&] { ++rows; });
    QObject::connect(model.get(), &CreditModel::filterChanged, [&] { ++filter; });
    QObject::connect(model.get(), &CreditModel::progressChanged, [&] { ++progress; });
    PhotoRow row;
    row.url = "/p/a.jpg";
    model->setRows({row});
    PhotoRow other = row;
    other.facts.fileName = "changed";  // not part of the row equality
    // Equal to the present row by its own equality, so no signal goes out, yet the new facts are
    // still taken in.
    model->setRows({other});
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(model->rows().front().facts.fileName, "changed");
    // The filter starts at this value, so the first call changes nothing and only the second is
    // announced.
    model->setFilter(PhotoFilter::all);
    model->setFilter(PhotoFilter::toFix);
    EXPECT_EQ(filter, 1);
    // Progress is announced on each call, even with an equal value, hence two signals.
    model->setProgress({});
    model->setProgress({});
    EXPECT_EQ(progress, 2);
}

TEST_F(ModelLibrary, aDifferentOutcomeClearsTheUndoMessage) {
    ApplyOutcome a;
    a.written = 3;
    a.journal = "/j/a.jsonl";
    // Same count and journal as the other outcome but with one failure, which is enough to make
    // them different.
    ApplyOutcome b = a;
    b.failed = {"x.jpg: write error"};
    struct Case {
        OptionalOutcome before, after;
        bool message;
        int outcomeSignals, messageSignals;
    };
    // From a to b with a message, both signals go out once. Without a message only the outcome is
    // announced, as there is nothing to clear. Setting the same outcome again keeps the message.
    const Case cases[] = {
        {std::nullopt, std::nullopt, true, 0, 0},
        {std::nullopt, a, true, 1, 1},
        {a, a, true, 0, 0},
        {a, b, true, 1, 1},
        {a, b, false, 1, 0},
        {a, std::nullopt, true, 1, 1},
    };
    for (const auto& c : cases) {
        auto model = makeModel(memory);
        model->setLastOutcome(c.before);
        if (c.message) model->setUndoMessage("3 photos back as they were.");
        int outcomeSignals = 0, messageSignals = 0;
        // Connected after the starting state is set, so the preparation isn't counted.
        QObject::connect(model.get(), &CreditModel::lastOutcomeChanged, [&] { ++outcomeSignals; });
        QObject::connect(model.get(), &CreditModel::undoMessageChanged, [&] { ++messageSignals; });
        model->setLastOutcome(c.after);
        EXPECT_EQ(model->lastOutcome(), c.after);
        EXPECT_EQ(outcomeSignals, c.outcomeSignals);
        EXPECT_EQ(messageSignals, c.messageSignals);
        // The message survives only where there was one and no signal was expected for it.
        EXPECT_EQ(model->undoMessage().has_value(), c.message && c.messageSignals == 0);
    }
}

TEST_F(ModelLibrary, openAddAndClearForgetTheLastOutcome) {
    const fs::path photos = dir / "photos";
    // Plain text is enough, because the files only need names that list as photos.
    for (const char* name : {"a.jpg", "b.jpg"}) test::writeText(photos / name, "not really a photo");
    const std::function<void(CreditModel&)> operations[] = {
        [&](CreditModel& m) { m.open({photos / "a.jpg"}); },
        [&](CreditModel& m) { m.addPhotos({photos / "b.jpg"}); },
        [&](CreditModel& m) { m.clear(); },
    };
    for (const auto& operation : operations) {
        auto model = makeModel(memory);
        // Each operation starts from a list already open, so the add really adds instead of
        // opening an empty list.
        ASSERT_TRUE(openAndWait(*model, {photos / "a.jpg"}));
        ApplyOutcome outcome;
        outcome.written = 1;
        model->setLastOutcome(outcome);
        model->setUndoMessage("1 photos back as they were.");
        operation(*model);
        // Checked before any wait: the outcome and its message must be gone as soon as the call
        // returns, not when the reading ends.
        EXPECT_FALSE(model->lastOutcome());
        EXPECT_FALSE(model->undoMessage());
        // Lets the reading finish before the model is destroyed at the end of the turn.
        ASSERT_TRUE(waitUntil([&] { return !model->isReading(); }));
    }
}
