// The window state's flags and its decisions between commands and the model: when an apply asks
// first, how a confirmed deletion is done, where the open panel's choice goes.
#include "workspace/window_state.hpp"

#include "workspace_fixture.hpp"

using namespace varnelt;
using namespace varnelt::workspace;

namespace {

using test::readRow;
using test::rule;

// The ids also serve as each other's strangers: kStateProject names no photographer and kBea names
// no project, which is how the deletion cases ask for something unknown.
const std::string kStateProject = "44444444-4444-4444-8444-444444444444";
const std::string kBea = "11111111-1111-4111-8111-111111111111";
// Belongs to the photographer named "Second Shooter" in libraryModel; "Ada" appears in these tests
// only as a creator value, unrelated to this id.
const std::string kAda = "22222222-2222-4222-8222-222222222222";

// Sets only the id and the name, the two things a Deletion of a photographer carries; the rest
// keeps its defaults.
CreditPhotographer photographer(const std::string& id, const std::string& name) {
    CreditPhotographer made;
    made.id = id;
    made.name = name;
    return made;
}

}  // namespace

// Gives the tests a model whose one global rule, creator "Bea", decides the outcome for a row: an
// empty creator is filled, "Ada" would be replaced and "Bea" is already right.
class WindowStateTest : public test::WorkspaceTest {
protected:
    // A saved library: creator "Bea" in the global, two photographers, one project.
    std::unique_ptr<CreditModel> libraryModel() {
        // The model takes its settings from the fixture's memory, so a test that passes other
        // defaults to requestApply sets only what the window state reads.
        auto model = makeModel(memory);
        model->updateLibrary([](CreditLibrary& library) {
            rule(library.global.layer, IPTCField::creator, "Bea");
            // The photographers are replaced but the project below is appended, so a library
            // already holding "Wedding" would end up with two of them.
            library.global.photographers = {photographer(kBea, "Bea Sposi"), photographer(kAda, "Second Shooter")};
            CreditProject project;
            project.id = kStateProject;
            project.name = "Wedding";
            library.projects.push_back(project);
        });
        return model;
    }
};

// One counter listens to five signals, so its total shows both that a new value notifies once and
// that an equal one does not notify: 0 after the starting values are set again, 3 after three new
// values, still 3 after repeating them, 4 after a deletion that differs only in its name.
TEST_F(WindowStateTest, startsClosedWithTheInspectorShownAndStoresEqualValuesSilently) {
    WindowState state;
    EXPECT_FALSE(state.isImporting() || state.importAdds() || state.isImportingProject() || state.showsCameraText() ||
                 state.isConfirming() || state.confirmsOnlyGlobal());
    EXPECT_TRUE(state.showsInspector());
    EXPECT_FALSE(state.focusedField() || state.pendingToken() || state.renamingProject() || state.editingCodeList() ||
                 state.pendingDeletion());

    int notified = 0;
    const auto count = [&] { ++notified; };
    QObject::connect(&state, &WindowState::isImportingChanged, count);
    QObject::connect(&state, &WindowState::showsInspectorChanged, count);
    QObject::connect(&state, &WindowState::focusedFieldChanged, count);
    QObject::connect(&state, &WindowState::pendingTokenChanged, count);
    QObject::connect(&state, &WindowState::pendingDeletionChanged, count);
    const Deletion wedding{Deletion::Case::project, kStateProject, "Wedding"};

    // These three are the values a new window state already has, so none of them may notify.
    state.setIsImporting(false);
    state.setShowsInspector(true);
    state.setFocusedField(std::nullopt);
    EXPECT_EQ(notified, 0);
    state.setFocusedField(IPTCField::creator);
    state.setPendingToken("{anno}");
    state.setPendingDeletion(wedding);
    EXPECT_EQ(notified, 3);
    // The same three values again, equal but passed anew: the setters have to compare contents for
    // the count to stay at 3.
    state.setFocusedField(IPTCField::creator);
    state.setPendingToken("{anno}");
    state.setPendingDeletion(wedding);
    EXPECT_EQ(notified, 3);
    // Same id, another name: another deletion.
    state.setPendingDeletion(Deletion{Deletion::Case::project, kStateProject, "Matrimonio"});
    EXPECT_EQ(notified, 4);
}

// Covers the three ways a request can end: applied at once, held for confirmation, or ignored
// because the model is still reading. No case both confirms and applies.
TEST_F(WindowStateTest, requestApplyAsksFirstOnlyWhenItMust) {
    struct Case {
        const char* name;
        bool reading = false;
        bool readingBibs = false;
        // Without a value the key is left out of the defaults, which is not the same case as a
        // stored false.
        std::optional<bool> alwaysConfirm;
        bool hideOne = false;  // a filter leaves a photo out
        IPTCValues current;    // of the photo to apply
        bool onlyGlobal = false;
        // The expected results: whether the confirmation opens, and whether the model is applying
        // as soon as requestApply returns.
        bool confirms = false;
        bool applies = false;
    };
    const IPTCValues creatorAda = {{IPTCField::creator, "Ada"}};
    const IPTCValues creatorBea = {{IPTCField::creator, "Bea"}};
    // With the setting absent, an empty creator is filled without asking, while "Ada" makes it ask
    // because "Bea" would replace it. A creator that is already "Bea" also asks, though nothing
    // would change. A hidden photo asks even when alwaysConfirm is false. The last two cases have
    // both alwaysConfirm and a replacement as reasons to ask, yet do nothing, so reading takes
    // precedence over both.
    const Case cases[] = {
        {"only fills empty fields", {}, {}, {}, {}, {}, false, false, true},
        {"alwaysConfirm false", {}, {}, false, {}, {}, false, false, true},
        {"alwaysConfirm true", {}, {}, true, {}, {}, false, true, false},
        {"a filter hides a photo", {}, {}, false, true, {}, false, true, false},
        {"would replace a value", {}, {}, {}, {}, creatorAda, false, true, false},
        {"no confirm line at all", {}, {}, {}, {}, creatorBea, false, true, false},
        {"global only, asking", {}, {}, true, {}, {}, true, true, false},
        {"photos being read", true, {}, true, {}, creatorAda, false, false, false},
        {"bib numbers being read", {}, true, true, {}, creatorAda, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryUserDefaults defaults;
        if (c.alwaysConfirm) defaults.setValue("alwaysConfirm", *c.alwaysConfirm);
        auto model = libraryModel();
        int written = 0;
        // Stands in for the real writer, since the rows name files under /shoot that the test
        // never creates. It counts its calls and returns no journal entry.
        model->photoWriter = [&written](auto&&...) -> std::optional<CreditJournalEntry> {
            ++written;
            return std::nullopt;
        };
        Rows rows = {readRow("a.jpg", c.current)};
        // This row already has the creator the rule gives, so the changing filter set below leaves
        // it out while a.jpg stays in.
        if (c.hideOne) rows.push_back(readRow("b.jpg", creatorBea));
        model->setRows(rows);
        if (c.hideOne) model->setFilter(PhotoFilter::changing);
        // The flags are set by hand, with no reading under way, so that requestApply meets a busy
        // model at a known moment.
        model->setIsReading(c.reading);
        model->setIsReadingBibs(c.readingBibs);

        WindowState state;
        state.requestApply(c.onlyGlobal, *model, defaults);
        EXPECT_EQ(state.isConfirming(), c.confirms);
        // The global-only flag may be set only together with an open confirmation; a request that
        // is ignored or applied leaves it false.
        EXPECT_EQ(state.confirmsOnlyGlobal(), c.confirms && c.onlyGlobal);
        EXPECT_EQ(model->isApplying(), c.applies);
        model->setIsReading(false);
        model->setIsReadingBibs(false);
        // Returns at once where nothing was applied. Where something was, the wait has to come
        // before the count is read and before written, which the writer holds by reference, goes
        // out of scope.
        ASSERT_TRUE(waitUntil([&] { return !model->isApplying(); }));
        EXPECT_EQ(written, c.applies ? 1 : 0);
    }
}

// The global-only choice belongs to one request. If it outlived a dismissed confirmation, the
// second request, made for the project, would still be offered as global only.
TEST_F(WindowStateTest, aLaterRequestForTheProjectOffersTheProjectAgain) {
    memory.setValue("alwaysConfirm", true);
    auto model = libraryModel();
    model->setRows({readRow("a.jpg")});
    WindowState state;
    state.requestApply(true, *model, memory);
    EXPECT_TRUE(state.confirmsOnlyGlobal());
    state.setIsConfirming(false);
    state.requestApply(false, *model, memory);
    EXPECT_TRUE(state.isConfirming());
    EXPECT_FALSE(state.confirmsOnlyGlobal());
}

// Each case asks, checks what is pending, then deletes and compares the scope and the saved file.
// Deleting what the panel shows moves the scope to global; deleting another photographer leaves
// the scope alone. An unknown id leaves nothing pending, and deletePending then changes nothing.
TEST_F(WindowStateTest, deletionsTouchOnlyWhatWasAskedAndAlwaysClearThePendingOne) {
    struct Case {
        const char* name;
        std::function<void(WindowState&, CreditModel&)> ask;
        TemplateScope scopeBefore;
        OptionalDeletion asked;
        TemplateScope scopeAfter;
        std::string photographersAfter;  // jq's names of the saved photographers
        std::string projectsAfter;
    };
    // The expected texts end with a newline because jq's output is compared whole.
    const std::string both = "[\"Bea Sposi\",\"Second Shooter\"]\n";
    const std::string onlyBea = "[\"Bea Sposi\"]\n";
    const std::string wedding = "[\"Wedding\"]\n";
    // The id is captured by value because the returned function runs later, in the loop, when the
    // parameter is gone.
    const auto photographerAsk = [](std::string id) {
        return [id](WindowState& s, CreditModel& m) { s.askToDeletePhotographer(id, m); };
    };
    const Case cases[] = {
        {"the photographer the panel shows", photographerAsk(kAda), TemplateScope::photographer(kAda),
         Deletion{Deletion::Case::photographer, kAda, "Second Shooter"}, TemplateScope::global(), onlyBea, wedding},
        {"another photographer", photographerAsk(kAda), TemplateScope::photographer(kBea),
         Deletion{Deletion::Case::photographer, kAda, "Second Shooter"}, TemplateScope::photographer(kBea), onlyBea,
         wedding},
        {"a project", [](WindowState& s, CreditModel& m) { s.askToDeleteProject(kStateProject, m); },
         TemplateScope::project(kStateProject), Deletion{Deletion::Case::project, kStateProject, "Wedding"},
         TemplateScope::global(), both, "[]\n"},
        {"an unknown photographer", photographerAsk(kStateProject), TemplateScope::global(), std::nullopt,
         TemplateScope::global(), both, wedding},
        {"an unknown project", [](WindowState& s, CreditModel& m) { s.askToDeleteProject(kBea, m); },
         TemplateScope::global(), std::nullopt, TemplateScope::global(), both, wedding},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts without a library file, so that what an earlier case saved cannot
        // reach this one's expected names.
        std::filesystem::remove(libraryFile().url);
        auto model = libraryModel();
        model->setScope(c.scopeBefore);
        WindowState state;
        c.ask(state, *model);
        EXPECT_EQ(state.pendingDeletion(), c.asked);
        state.deletePending(*model);
        EXPECT_EQ(state.pendingDeletion(), std::nullopt);
        EXPECT_EQ(model->scope(), c.scopeAfter);
        // Read from the file and not from the model, so a deletion made only in memory would fail
        // here.
        EXPECT_EQ(jq("[.global.photographers[].name]"), c.photographersAfter);
        EXPECT_EQ(jq("[.projects[].name]"), c.projectsAfter);
        EXPECT_EQ(model->errorMessage(), std::nullopt);
    }
}

// The order matters: the deletion is asked for while the file is still readable, the newer file
// replaces it, and only then is the deletion carried out, so the failure falls on the save.
TEST_F(WindowStateTest, aPhotographerDeletionThatCannotBeSavedSaysSoAndIsNoLongerPending) {
    auto model = libraryModel();
    WindowState state;
    state.askToDeletePhotographer(kAda, *model);
    // Another program saved a newer library meanwhile: this one may not change it.
    const std::string future = R"({"version": 3, "future": true})";
    test::writeText(libraryFile().url, future);
    state.deletePending(*model);
    EXPECT_EQ(state.pendingDeletion(), std::nullopt);
    ASSERT_TRUE(model->errorMessage());
    EXPECT_EQ(*model->errorMessage(),
              "The templates could not be saved: " + std::string(CreditLibraryError::newer().what()));
    EXPECT_EQ(test::readText(libraryFile().url), future);
    // A failed save takes the deletion back in memory too: both photographers are still there, in
    // step with what the user was told.
    EXPECT_EQ(model->library().global.photographers.size(), 2u);

    // Nothing pending: nothing changes, and it stays empty.
    model->setErrorMessage(std::nullopt);
    // The newer file is still in place, so any attempt to save would bring the error message back;
    // its absence shows that nothing was tried.
    state.deletePending(*model);
    EXPECT_EQ(state.pendingDeletion(), std::nullopt);
    EXPECT_EQ(model->errorMessage(), std::nullopt);
}

// importAdds holds for one choice only: openChosen puts it back to false whether the panel failed
// or gave paths, so the next choice opens instead of adding.
TEST_F(WindowStateTest, theOpenPanelsChoiceIsOpenedOrAddedAndImportAddsGoesBack) {
    const auto folder = dir / "photos";
    test::writeText(folder / "a.jpg", "not really a photo");
    auto model = makeModel(memory);
    WindowState state;

    state.setImportAdds(true);
    state.openChosen(std::nullopt, *model);  // the panel failed
    EXPECT_FALSE(state.importAdds());
    EXPECT_EQ(model->folder(), std::nullopt);
    EXPECT_TRUE(model->rows().empty());

    // With importAdds false the choice is opened as the model's folder, and its one file gives one
    // row, although it holds no real image.
    ASSERT_TRUE(waitOpened(*model, [&] { state.openChosen(Paths{folder}, *model); }));
    EXPECT_EQ(model->folder(), folder);
    ASSERT_EQ(model->rows().size(), 1u);

    test::writeText(dir / "b.jpg", "not really a photo either");
    state.setImportAdds(true);
    state.openChosen(Paths{dir / "b.jpg"}, *model);
    EXPECT_FALSE(state.importAdds());
    // One row from the folder and one added make two. No events have run since openChosen, so the
    // added row has to be there when the call returns.
    EXPECT_EQ(model->rows().size(), 2u);
    ASSERT_TRUE(waitUntil([&] { return !model->isReading(); }));
}
