// The sidebar, its project rows, the watch row, the project import and the camera sheet in this
// process, over a model whose library and settings files live in a temporary folder.
#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app_services/user_defaults.hpp"
#include "main_window/camera_text_sheet.hpp"
#include "main_window/main_window.hpp"
#include "main_window/sidebar.hpp"
#include "credit/credit_library_file.hpp"
#include "platform/family_notifications.hpp"
#include "support/test_support.hpp"
#include "ui_kit/appearance.hpp"
#include "ui_kit/appearance_guard.hpp"
#include "ui_kit/fakes.hpp"
#include "ui_kit/palette.hpp"

namespace fs = std::filesystem;

namespace varnelt {
namespace {

using workspace::TemplateScope;

// Lets queued work finish, including work that its own handlers queue, hence the five rounds.
// Deferred deletions are sent by hand because processEvents does not deliver those requested
// outside a running event loop; without this, findChild would still find widgets already given up
// with deleteLater.
void drain() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Reads in binary so that two readings compare byte for byte. A file that cannot be opened gives
// an empty string.
std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The age is in hours before now, so a larger number makes an older project. The sidebar's order
// depends on it.
CreditProject project(const std::string& id, const std::string& name, int age, bool archived = false) {
    CreditProject made;
    made.id = id;
    made.name = name;
    made.created = std::chrono::system_clock::now() - std::chrono::hours(age);
    made.archived = archived;
    return made;
}

// Holds a model over temporary files, the window state, fake file dialogs and the sidebar built
// over them. A test fills the library through show, acts through the helpers, and then compares
// the widgets, the model and the saved files.
class SidebarTest : public ::testing::Test {
protected:
    // Built in the body, after the members it needs: the folder, the notifications and the
    // settings are ready by then.
    SidebarTest() {
        model = std::make_unique<workspace::CreditModel>(CreditLibraryFile{dir / "library.json", true, notifications},
                                                         settings, dir / "journals");
    }
    // The sidebar holds on to the model, so it must go first. The settings and the folder are
    // members declared earlier and outlive both.
    ~SidebarTest() override {
        sidebar.reset();
        model.reset();
    }

    // Saves the library and builds a fresh sidebar over it.
    Sidebar& show(const std::function<void(CreditLibrary&)>& fill = {}) {
        // The library is filled before the sidebar exists, so its first build already shows the
        // rows. Without a fill the library stays as it was.
        if (fill) model->updateLibrary(fill);
        sidebar = std::make_unique<Sidebar>(*model, state, dialogs);
        sidebar->resize(240, 560);
        // The sidebar must be shown and laid out for the tests that click on row positions or move
        // the focus.
        sidebar->show();
        drain();
        return *sidebar;
    }
    // Asks the external jq about the file on disk, so it sees what was really saved and not what
    // the model holds in memory. The filter stands in single quotes in the shell command and must
    // not contain one. Strings come back as JSON, with their double quotes.
    std::string jq(const std::string& filter, const fs::path& file) const {
        std::string answer = test::run("jq -c '" + filter + "' '" + file.string() + "'");
        while (!answer.empty() && answer.back() == '\n') answer.pop_back();
        return answer;
    }
    // A key that is absent and a key stored as null both come back as null.
    std::string setting(const std::string& key) const { return jq(".\"" + key + "\"", dir / "settings.json"); }
    // Searches the top-level rows by title. A section that is not there gives an invalid index,
    // which the tests use to show that it is hidden.
    QModelIndex section(const QString& title) const {
        for (int row = 0; row < sidebar->items().rowCount(); ++row)
            if (sidebar->items().index(row, 0).data() == title) return sidebar->items().index(row, 0);
        return {};
    }
    // Gives each row as "text / detail", or the text alone without a detail: "Bea / Z8, X-T5" but
    // "Newer". An invalid parent stands for the root of the model, so a missing section would list
    // the section titles; check section first when it may be absent.
    QStringList rows(const QString& title) const {
        QStringList texts;
        const QModelIndex parent = section(title);
        for (int row = 0; row < sidebar->items().rowCount(parent); ++row) {
            const QModelIndex index = sidebar->items().index(row, 0, parent);
            QString text = index.data().toString();
            if (const QString detail = index.data(Sidebar::detailRole).toString(); !detail.isEmpty())
                text += " / " + detail;
            texts << text;
        }
        return texts;
    }
    // Goes through the selection model, so the sidebar reacts as it does to a user's selection;
    // the drain lets the model follow.
    void select(const TemplateScope& scope) {
        sidebar->list().selectionModel()->setCurrentIndex(sidebar->indexOf(scope), QItemSelectionModel::ClearAndSelect);
        drain();
    }
    // Runs the named item of a row's context menu.
    void choose(const TemplateScope& scope, const QString& item) {
        // The menu belongs to the caller. It is built anew for each choice, so its items reflect
        // the state at that moment.
        std::unique_ptr<QMenu> menu(sidebar->menuFor(sidebar->indexOf(scope)));
        ASSERT_TRUE(menu);
        for (QAction* action : menu->actions())
            if (action->text() == item) {
                // A failed ASSERT leaves only this helper, not the calling test, which goes on
                // with its next line.
                ASSERT_TRUE(action->isEnabled()) << item.toStdString();
                action->trigger();
                drain();
                return;
            }
        FAIL() << "no menu item " << item.toStdString();
    }
    // Null while no project is being renamed. Look the field up again after each drain, since a
    // rebuild of the rows replaces it.
    QLineEdit* field() const { return sidebar->findChild<QLineEdit*>(QStringLiteral("ProjectRow.name")); }
    // Press, release, and the second press that the system reports as a double click.
    void doubleClick(const TemplateScope& scope) {
        // Item views take their mouse events on the viewport, and visualRect gives positions in
        // its coordinates.
        QWidget* port = sidebar->list().viewport();
        const QPoint at = sidebar->list().visualRect(sidebar->indexOf(scope)).center();
        QTest::mouseClick(port, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(port, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, at);
        drain();
    }
    // The id must exist in the library: the result is dereferenced unchecked.
    std::string name(const std::string& id) const { return model->library().project(id)->name; }

    // Declared first so that it is destroyed last, after the settings and the model that keep
    // files in it.
    test::TempDir dir;
    std::shared_ptr<FamilyNotifications> notifications = std::make_shared<InProcessNotifications>();
    FileUserDefaults settings{dir / "settings.json"};
    std::unique_ptr<workspace::CreditModel> model;
    workspace::WindowState state;
    test::FakeFileDialogs dialogs;
    std::unique_ptr<Sidebar> sidebar;
};

// Fixed ids let a test name a row's scope and find the same project in the saved JSON. They differ
// in the last digit or the first group, so a mix-up shows in a failure message.
const std::string kA = "AAAAAAAA-0000-0000-0000-000000000001";
const std::string kB = "AAAAAAAA-0000-0000-0000-000000000002";
const std::string kOld = "AAAAAAAA-0000-0000-0000-000000000003";
const std::string kP1 = "BBBBBBBB-0000-0000-0000-000000000001";
const std::string kP2 = "BBBBBBBB-0000-0000-0000-000000000002";

TEST_F(SidebarTest, EmptyLibraryInvitesAndTheSecondPhotographerButtonAddsOneSelected) {
    show();
    EXPECT_EQ(rows("Global"), QStringList{"Global / Who you are: always valid"});
    // The hint is itself a row of the section, so an empty section still has one.
    EXPECT_EQ(rows("Projects"),
              QStringList{"A project starts from the global and keeps only what changes for one job."});
    EXPECT_FALSE(section("Archived").isValid());
    auto* add = sidebar->findChild<QAbstractButton*>(QStringLiteral("Sidebar.addPhotographer"));
    ASSERT_TRUE(add);
    EXPECT_EQ(add->text(), "Add a Second Photographer…");
    EXPECT_EQ(add->toolTip(), "A second shooter or a colleague: their photos are recognised from the camera body");
    EXPECT_EQ(sidebar->findChild<QToolButton*>(QStringLiteral("Sidebar.newProject"))->toolTip(),
              "New project (Ctrl+N)");

    add->click();
    drain();
    ASSERT_EQ(model->library().global.photographers.size(), 1u);
    // Checked in the file as well, since the button must save the new photographer and not just
    // show it.
    EXPECT_EQ(jq(".global.photographers | length", dir / "library.json"), "1");
    const TemplateScope added = TemplateScope::photographer(model->library().global.photographers[0].id);
    EXPECT_EQ(model->scope(), added);
    // With nothing selected, value(0) gives an invalid index, which cannot equal the index of an
    // existing row.
    EXPECT_EQ(sidebar->list().selectionModel()->selectedIndexes().value(0), sidebar->indexOf(added));
    EXPECT_FALSE(sidebar->findChild<QAbstractButton*>(QStringLiteral("Sidebar.addPhotographer")));
    // Takes the part after the first separator, so the check does not depend on the name given to
    // the new photographer.
    EXPECT_EQ(rows("Other photographers").value(0).section(" / ", 1), "No camera bodies yet");
}

TEST_F(SidebarTest, RowsShowCreatorBodiesAndACollapsedArchive) {
    show([](CreditLibrary& library) {
        library.global.layer.setRule(FieldRule{"Ada Rossi", {}}, IPTCField::creator);
        CreditPhotographer second;
        second.id = kP1;
        second.name = "Bea";
        second.bodies = {"Z8", "X-T5"};
        library.global.photographers.push_back(second);
        // The older project is put first on purpose: the rows must follow the creation time,
        // newest first, and not the library's order.
        library.projects = {project(kA, "Older", 5), project(kB, "Newer", 1), project(kOld, "Gone", 3, true)};
    });
    EXPECT_EQ(rows("Global"), QStringList{"Global / Ada Rossi"});
    EXPECT_EQ(rows("Other photographers"), QStringList{"Bea / Z8, X-T5"});
    EXPECT_EQ(rows("Projects"), (QStringList{"Newer", "Older"}));
    EXPECT_EQ(rows("Archived"), QStringList{"Gone"});
    EXPECT_FALSE(sidebar->list().isExpanded(section("Archived")));
}

TEST_F(SidebarTest, SelectionIsTheScopeAndTheActiveProject) {
    show([](CreditLibrary& library) {
        CreditPhotographer second;
        second.id = kP1;
        second.name = "Bea";
        library.global.photographers.push_back(second);
        library.projects = {project(kA, "Wedding", 1), project(kOld, "Gone", 3, true)};
    });
    auto* archive = sidebar->findChild<QToolButton*>(QStringLiteral("Sidebar.archive"));
    // Nothing but an open project can be archived, so the button is off for the global scope, and
    // further down for a photographer and for an archived project.
    EXPECT_FALSE(archive->isEnabled());

    select(TemplateScope::project(kA));
    // The expected text carries quotes because jq prints the stored id as a JSON string.
    EXPECT_EQ(setting("activeProject"), "\"" + kA + "\"");
    EXPECT_TRUE(archive->isEnabled());

    // Deselecting changes nothing, and the list shows the scope again.
    sidebar->list().selectionModel()->clearSelection();
    drain();
    EXPECT_EQ(model->scope(), TemplateScope::project(kA));
    EXPECT_EQ(model->activeProjectID(), kA);
    EXPECT_EQ(sidebar->list().selectionModel()->selectedIndexes().value(0), sidebar->indexOf(model->scope()));

    // Editing a photographer is not a change of job: the scope moves but the active project stays.
    select(TemplateScope::photographer(kP1));
    EXPECT_EQ(model->activeProjectID(), kA);
    EXPECT_FALSE(archive->isEnabled());

    select(TemplateScope::global());
    // Choosing the global, unlike choosing a photographer, does end the active project, and the
    // setting is cleared with it.
    EXPECT_EQ(setting("activeProject"), "null");
    EXPECT_FALSE(model->activeProjectID());

    // An archived project can still be active; it just cannot be archived a second time.
    select(TemplateScope::project(kOld));
    EXPECT_EQ(model->activeProjectID(), kOld);
    EXPECT_EQ(setting("activeProject"), "\"" + kOld + "\"");
    EXPECT_FALSE(archive->isEnabled());

    // The model's scope moves the selection too.
    model->setActiveProject(kA);
    drain();
    EXPECT_EQ(sidebar->list().selectionModel()->selectedIndexes().value(0),
              sidebar->indexOf(TemplateScope::project(kA)));
    archive->click();
    drain();
    // Archiving the active project also ends its activity, so no archived job stays in use by
    // accident.
    EXPECT_TRUE(model->library().project(kA)->archived);
    EXPECT_FALSE(model->activeProjectID());
}

TEST(WatchRow, LinesFollowTheWatchersCounts) {
    const fs::path folder = "/media/ada/Card/Shoot";
    workspace::Texts many;
    for (int i = 1; i <= 25; ++i) many.push_back("photo_" + std::to_string(i) + ".jpg");
    struct Case {
        bool reachable;
        int filled, partial;
        workspace::Texts failed;
        QString second;
        bool warns;
        QString partialText, failedText;
    };
    // An unreachable folder takes over the second line and turns it into a warning, even with 3
    // photos filled, while the partial count keeps its own line. Zero filled photos give the
    // explanation instead of a count, and 1200 is written with a thousands separator.
    const Case cases[] = {
        {true, 3, 0, {}, "3 photos filled", false, {}, {}},
        {true, 0, 0, {}, "New photos get the empty fields filled", false, {}, {}},
        {false,
         3,
         2,
         {},
         "Not reachable: waiting for the disk",
         true,
         "2 without date or bib numbers: some fields left empty",
         {}},
        {true, 1200, 0, many, "1,200 photos filled", false, {}, "25 not written"},
    };
    for (const Case& c : cases) {
        const auto lines = WatchRow::lines(folder, c.reachable, c.filled, c.partial, c.failed);
        EXPECT_EQ(lines.folder, "Watching Shoot");
        EXPECT_EQ(lines.filled, c.second);
        EXPECT_EQ(lines.filledWarns, c.warns);
        EXPECT_EQ(lines.partial, c.partialText);
        EXPECT_EQ(lines.failed, c.failedText);
    }
    // The tip keeps the last 20 of the 25 names, so it starts at photo_6 and the oldest five drop
    // out.
    const auto lines = WatchRow::lines(folder, true, 0, 0, many);
    EXPECT_EQ(lines.failedTip.split('\n').size(), 20);
    EXPECT_EQ(lines.failedTip.split('\n').front(), "photo_6.jpg");
    EXPECT_EQ(lines.failedTip.split('\n').back(), "photo_25.jpg");
}

TEST_F(SidebarTest, WatchRowComesWithTheWatchAndItsStopButtonEndsIt) {
    show();
    EXPECT_FALSE(sidebar->findChild<WatchRow*>());
    fs::create_directories(dir / "Arrivals");
    // The row must follow the watcher by itself: nothing here tells the sidebar that a watch
    // began.
    model->watcher().start(dir / "Arrivals", 3600);
    drain();
    auto* row = sidebar->findChild<WatchRow*>();
    ASSERT_TRUE(row);
    EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("WatchRow.folder"))->text(), "Watching Arrivals");
    EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("WatchRow.filled"))->text(),
              "New photos get the empty fields filled");
    // The label shows just the last part of the path, so the tooltip is where the whole of it can
    // be read.
    EXPECT_EQ(row->toolTip().toStdString(), (dir / "Arrivals").string());
    EXPECT_NE(setting("watchedFolder"), "null");
    {
        // The eye stays visible (3:1) when the appearance is switched while the row is shown.
        test::AppearanceGuard guard;
        auto* eye = row->findChild<QWidget*>(QStringLiteral("WatchRow.eye"));
        ASSERT_TRUE(eye);
        for (const auto caso : {Aspetto::dark, Aspetto::light}) {
            Aspetto(caso).applica();
            QApplication::processEvents();
            const QImage image = eye->grab().toImage();
            // The mask drops the alpha byte, since the contrast is computed from red, green and
            // blue alone.
            const QRgb window = row->palette().color(QPalette::Window).rgb() & 0xffffff;
            // A ratio of 1 means two equal colours, the lowest possible. The best pixel counts
            // because the grab also holds background and blended edge pixels, which fall below 3
            // even for a clearly visible icon.
            double best = 1;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    best = std::max(best, Contrasto::rapporto(image.pixel(x, y) & 0xffffff, window));
            EXPECT_GE(best, 3.0) << caso;
        }
    }

    row->findChild<QToolButton*>(QStringLiteral("WatchRow.stop"))->click();
    drain();
    // Stopping also clears the saved folder, so the ended watch is not remembered.
    EXPECT_EQ(setting("watchedFolder"), "null");
    EXPECT_FALSE(sidebar->findChild<WatchRow*>());
}

TEST_F(SidebarTest, ImportTakesAProjectFileAndRefusesOthersUntouched) {
    show([](CreditLibrary& library) { library.projects = {project(kA, "Wedding", 1)}; });
    const std::string exported = model->exportProject(kA);
    // The bytes from before are kept to prove that a refused or cancelled import does not write to
    // the library at all.
    const std::string before = readAll(dir / "library.json");

    const fs::path notProject = dir / "settings-copy.json";
    std::ofstream(notProject) << R"({"appearance": "dark"})";
    const fs::path huge = dir / "huge.json";
    std::ofstream(huge) << "{";
    // Grows the file to 17 MiB, filled with zero bytes after the brace, without writing that much
    // by hand. It gets the same message as a small file that is no project.
    fs::resize_file(huge, 17u * 1024 * 1024);
    for (const fs::path& file : {notProject, huge}) {
        // Clears the message of the previous round, so the one checked below must come from this
        // file.
        model->setErrorMessage(std::nullopt);
        dialogs.files = {file};
        // The flag is the request: the sidebar sees it, asks the dialogs for a file, imports the
        // answer and clears the flag again.
        state.setIsImportingProject(true);
        drain();
        EXPECT_FALSE(state.isImportingProject());
        EXPECT_EQ(model->errorMessage(), "This file is not a Varnelt Rivodi project.") << file;
        EXPECT_EQ(readAll(dir / "library.json"), before) << file;
    }

    model->setErrorMessage(std::nullopt);
    // No files stands for a cancelled dialog, which must neither show an error nor change the
    // library.
    dialogs.files = {};
    state.setIsImportingProject(true);
    drain();
    EXPECT_FALSE(model->errorMessage());
    EXPECT_EQ(readAll(dir / "library.json"), before);
    EXPECT_EQ(dialogs.requests.back().nameFilters, QStringList{"Project files (*.json)"});
    EXPECT_EQ(dialogs.requests.back().kind, test::FakeFileDialogs::Request::Kind::file);  // one file, never several

    const fs::path good = dir / "wedding.json";
    std::ofstream(good) << exported;
    dialogs.files = {good};
    state.setIsImportingProject(true);
    drain();
    EXPECT_FALSE(model->errorMessage());
    ASSERT_EQ(model->openProjects().size(), 2u);
    // The file carries the project that is already in the library. It arrives as a second project
    // with a new id and becomes the active one, and the original is not overwritten.
    EXPECT_NE(model->activeProjectID(), kA);
    EXPECT_EQ(model->scope(), TemplateScope::project(*model->activeProjectID()));
}

TEST_F(SidebarTest, RenameEndsOnlyWithReturnOrEscapeAndKeepsBlankNames) {
    show([](CreditLibrary& library) { library.projects = {project(kA, "Wedding", 2), project(kB, "Race", 1)}; });
    // A separate window, so that the focus can leave the sidebar altogether.
    QLineEdit outside;
    outside.show();

    struct Case {
        QString typed;
        int key;
        std::string stored;
    };
    // The cases run in order on the same project, so each starts from the name left by the one
    // before. "  New  " is trimmed to "New", a blank name keeps "New", and Escape throws "Other"
    // away.
    const Case cases[] = {
        {"  New  ", Qt::Key_Return, "New"},
        {"   ", Qt::Key_Return, "New"},
        {"Other", Qt::Key_Escape, "New"},
    };
    for (const Case& c : cases) {
        choose(TemplateScope::project(kA), "Rename");
        ASSERT_TRUE(field());
        EXPECT_EQ(field()->text().toStdString(), name(kA));  // filled afresh each time
        field()->setText(c.typed);
        // Another widget taking the focus leaves the field open.
        field()->setFocus();
        outside.activateWindow();
        outside.setFocus();
        drain();
        ASSERT_TRUE(field());
        EXPECT_EQ(state.renamingProject(), kA);
        // The key goes to the field directly, since the focus was just sent elsewhere.
        QTest::keyClick(field(), static_cast<Qt::Key>(c.key));
        drain();
        EXPECT_FALSE(state.renamingProject());
        EXPECT_FALSE(field());
        EXPECT_EQ(name(kA), c.stored) << c.typed.toStdString();
        // Picks the project by its id and compares the name in the file, so a name changed only in
        // memory would fail.
        EXPECT_EQ(jq("[.projects[] | select(.id == \"" + kA + "\") | .name][0]", dir / "library.json"),
                  "\"" + c.stored + "\"");
    }

    // Rename on a second project closes the first without saving.
    choose(TemplateScope::project(kA), "Rename");
    field()->setText("Unsaved");
    choose(TemplateScope::project(kB), "Rename");
    // Exactly one field may be open. With two, the lookup by name could return the wrong one.
    ASSERT_EQ(sidebar->findChildren<QLineEdit*>(QStringLiteral("ProjectRow.name")).size(), 1);
    EXPECT_EQ(field()->text(), "Race");
    // The typed "Unsaved" is gone: moving on to another project discards the text like Escape, not
    // like Return.
    EXPECT_EQ(name(kA), "New");
}

TEST_F(SidebarTest, TheRenameFieldOpensWithTheFocusAndItsNameSelectedHoweverItStarts) {
    show([](CreditLibrary& library) { library.projects = {project(kA, "Wedding", 2), project(kB, "Race", 1)}; });
    sidebar->activateWindow();
    // The three ways into a rename are the window state, the row's menu and a double click. They
    // must end in the same field, ready for typing.
    const std::function<void()> starts[] = {
        // Project › Rename Project sets the window state.
        [&] { state.setRenamingProject(kA); },
        [&] { choose(TemplateScope::project(kA), "Rename"); },
        [&] { doubleClick(TemplateScope::project(kA)); },
    };
    const char* names[] = {"Matrimonio", "Boda", "Hochzeit"};
    for (std::size_t i = 0; i < std::size(starts); ++i) {
        // The list had the focus, as after a click into it.
        sidebar->list().setFocus();
        drain();
        starts[i]();
        drain();
        ASSERT_TRUE(field()) << i;
        EXPECT_EQ(sidebar->window()->focusWidget(), field()) << i;
        // The whole name is selected, so typing replaces it. The names build on one another: the
        // second round starts from "Matrimonio", the third from "Boda".
        EXPECT_EQ(field()->selectedText().toStdString(), name(kA)) << i;
        // The library saved again meanwhile (our own save's echo, another program's) rebuilds the
        // rows: the new field is as the old one was.
        model->updateLibrary([i](CreditLibrary& library) {
            for (CreditProject& each : library.projects)
                if (each.id == kB) each.name = "Race " + std::to_string(i);
        });
        drain();
        ASSERT_TRUE(field()) << i;
        EXPECT_EQ(sidebar->window()->focusWidget(), field()) << i;
        EXPECT_EQ(field()->selectedText().toStdString(), name(kA)) << i;
        // Every key typed lands in the field and replaces the old name.
        QWidget* typing = sidebar->window()->focusWidget();
        ASSERT_TRUE(typing) << i;
        QTest::keyClicks(typing, QString::fromLatin1(names[i]));
        QTest::keyClick(typing, Qt::Key_Return);
        drain();
        EXPECT_FALSE(field()) << i;
        EXPECT_EQ(name(kA), names[i]) << i;
        // Typing goes on in the list, not in a widget the field happened to stand before.
        EXPECT_EQ(sidebar->window()->focusWidget(), &sidebar->list()) << i;
    }
    // A double click elsewhere than on a project renames nothing.
    doubleClick(TemplateScope::global());
    EXPECT_FALSE(state.renamingProject());
}

TEST_F(SidebarTest, ARenameKeepsItsTypingWhenTheLibraryChangesMeanwhile) {
    show([](CreditLibrary& library) { library.projects = {project(kA, "Wedding", 2), project(kB, "Race", 1)}; });
    sidebar->activateWindow();
    choose(TemplateScope::project(kA), "Rename");
    ASSERT_TRUE(field());
    field()->setFocus();
    field()->setText("Wedding in Como");
    // Position 7 is just after "Wedding", in the middle of the text. A rebuilt field that merely
    // got its text back would put the cursor elsewhere.
    field()->setCursorPosition(7);
    drain();

    // An apply ending saves the library; another process renames the other project.
    model->newPhotographer("Ada", {});
    model->updateLibrary([](CreditLibrary& library) {
        for (CreditProject& each : library.projects)
            if (each.id == kB) each.name = "Race 2026";
    });
    drain();
    ASSERT_TRUE(field());
    EXPECT_EQ(state.renamingProject(), kA);
    EXPECT_EQ(field()->text(), "Wedding in Como");
    EXPECT_EQ(field()->cursorPosition(), 7);
    EXPECT_EQ(sidebar->findChildren<QLineEdit*>(QStringLiteral("ProjectRow.name")).size(), 1);

    QTest::keyClick(field(), Qt::Key_Return);
    drain();
    // Both changes survive: saving the typed name must not bring back the other project's old
    // name.
    EXPECT_EQ(name(kA), "Wedding in Como");
    EXPECT_EQ(name(kB), "Race 2026");
}

TEST_F(SidebarTest, RowMenuArchivesBringsBackDuplicatesAndAsksToDelete) {
    show([](CreditLibrary& library) { library.projects = {project(kA, "Wedding", 1)}; });
    select(TemplateScope::project(kA));
    // Used at once and then not again: the menu actions below change the library, so each later
    // check looks the project up anew.
    const CreditProject* wedding = model->library().project(kA);
    EXPECT_EQ(ProjectRow::icon(*wedding, *model), "star.fill");

    choose(TemplateScope::project(kA), "Archive");
    EXPECT_TRUE(model->library().project(kA)->archived);
    EXPECT_FALSE(model->activeProjectID());
    // The star marks the active project. Archiving ends its activity, so the icon falls back to
    // the folder.
    EXPECT_EQ(ProjectRow::icon(*model->library().project(kA), *model), "folder");
    EXPECT_EQ(rows("Archived"), QStringList{"Wedding"});

    choose(TemplateScope::project(kA), "Bring Back from the Archive");
    EXPECT_FALSE(model->library().project(kA)->archived);
    // Coming back from the archive does not make the project active again; the user has to select
    // it.
    EXPECT_FALSE(model->activeProjectID());
    EXPECT_FALSE(section("Archived").isValid());

    choose(TemplateScope::project(kA), "Duplicate");
    ASSERT_EQ(model->openProjects().size(), 2u);
    // The duplicate becomes the active project, which is how the test finds it without knowing its
    // new id.
    const auto copy = model->library().project(model->activeProjectID());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->name, "Wedding copy");
    EXPECT_EQ(sidebar->list().selectionModel()->selectedIndexes().value(0), sidebar->indexOf(model->scope()));

    // Export waits for the window's panels; until then it is offered but disabled.
    std::unique_ptr<QMenu> menu(sidebar->menuFor(sidebar->indexOf(TemplateScope::project(kA))));
    // Marks disabled items with "(off)", so that one comparison covers the items, their order and
    // their state.
    QStringList items;
    for (QAction* action : menu->actions())
        if (!action->isSeparator()) items << action->text() + (action->isEnabled() ? "" : " (off)");
    EXPECT_EQ(items, (QStringList{"Rename", "Duplicate", "Export… (off)", "Archive", "Delete…"}));
    std::string exported;
    // Setting this function is what enables the Export item. The next menu is built after it and
    // shows the item enabled.
    sidebar->exportProject = [&](const std::string& id) { exported = id; };
    choose(TemplateScope::project(kA), "Export…");
    EXPECT_EQ(exported, kA);

    choose(TemplateScope::project(kA), "Delete…");
    // Delete only asks: the project is noted as pending and stays in the library until something
    // confirms. Clearing the note is the cancel, and the project is still there afterwards.
    ASSERT_TRUE(state.pendingDeletion());
    EXPECT_EQ(state.pendingDeletion()->id, kA);
    state.setPendingDeletion(std::nullopt);  // Cancel
    EXPECT_TRUE(model->library().project(kA));
}

// ---- The camera sheet

CreditResolved withRules(const std::string& creator, const std::string& copyright) {
    // An empty text leaves the rule unset instead of setting it to an empty value, so the tests
    // can build a library without a creator.
    CreditLibrary library;
    if (!creator.empty()) library.global.layer.setRule(FieldRule{creator, {}}, IPTCField::creator);
    if (!copyright.empty()) library.global.layer.setRule(FieldRule{copyright, {}}, IPTCField::copyright);
    return CreditResolved::resolve(library.global);
}

TEST(CameraTextSheet, TextsAreFoldedCutAndCopiedAsShown) {
    const std::string forty = "Alessandra Bianchi Fotografa di Matrim";  // 38 + 2 below
    struct Case {
        std::string creator, copyright;
        QString artist, shownCopyright;
    };
    const Case cases[] = {
        {forty + "on", "© 2025 Studio Forêt – Été", QString::fromStdString(forty.substr(0, 36)),
         "(C) 2025 Studio Foret - Ete"},
        // The cut at 46 ends in a space, which goes.
        {"Ada", "Copyright 2025 Ada Rossi all rights reserved. more", "Ada",
         "Copyright 2025 Ada Rossi all rights reserved."},
    };
    for (const Case& c : cases) {
        test::FakeClipboard clipboard;
        bool done = false;
        CameraTextSheet sheet(withRules(c.creator, c.copyright), clipboard, [&] { done = true; });
        EXPECT_EQ(sheet.artist().shown().text(), c.artist);
        EXPECT_EQ(sheet.copyright().shown().text(), c.shownCopyright);
        sheet.copyright().copy().click();
        EXPECT_EQ(clipboard.value, c.shownCopyright);
        sheet.artist().copy().click();
        EXPECT_EQ(clipboard.value, c.artist);
        EXPECT_FALSE(done);
        sheet.show();
        // Return reaches Done as the default button of the sheet, which has to be visible for
        // that.
        QTest::keyClick(&sheet, Qt::Key_Return);
        EXPECT_TRUE(done);
    }
}

TEST(CameraTextSheet, WithoutCreatorShowsADashThatCannotBeCopied) {
    test::FakeClipboard clipboard;
    clipboard.value = "before";
    CameraTextSheet sheet(withRules("", "© Ada"), clipboard, {});
    EXPECT_EQ(sheet.artist().shown().text(), "—");
    // The dash is a placeholder and not a value, so its copy button is off and it can't land on
    // the clipboard.
    EXPECT_FALSE(sheet.artist().copy().isEnabled());
    EXPECT_EQ(sheet.width(), CameraTextSheet::sheetWidth);
    EXPECT_EQ(sheet.windowModality(), Qt::WindowModal);
    QStringList texts;
    for (auto* label : sheet.findChildren<QLabel*>()) texts << label->text();
    for (const char* text : {"Copyright for the camera", "Photographer (Artist)", "Copyright"})
        EXPECT_TRUE(texts.contains(text)) << text;
    auto* close = sheet.findChild<QPushButton*>(QStringLiteral("CameraTextSheet.done"));
    EXPECT_EQ(close->text(), "Done");
    EXPECT_TRUE(close->isDefault());
    // Building the sheet must leave the clipboard alone; only a click on a copy button may write
    // to it.
    EXPECT_EQ(clipboard.value, "before");
}

TEST_F(SidebarTest, MainWindowShowsTheSheetWhileAskedAndDoneClearsTheFlag) {
    model->updateLibrary([](CreditLibrary& library) {
        library.global.layer.setRule(FieldRule{"Ada Rossi", {}}, IPTCField::creator);
    });
    // The window builds a sidebar of its own over the same model and state; the fixture's one
    // stays empty in this test.
    MainWindow window(*model, state, dialogs);
    window.show();
    EXPECT_TRUE(window.findChild<Sidebar*>());
    // The flag in the window state opens the sheet, in the same way as a menu command that sets it
    // would.
    state.setShowsCameraText(true);
    drain();
    auto* sheet = window.findChild<CameraTextSheet*>();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    // The real clipboard of the display gets exactly the shown text.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    sheet->artist().copy().click();
    drain();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Ada Rossi");
    sheet->findChild<QPushButton*>(QStringLiteral("CameraTextSheet.done"))->click();
    drain();
    // Done clears the flag, and the sheet goes away with it. The drain delivers its deferred
    // deletion, so the lookup below finds none.
    EXPECT_FALSE(state.showsCameraText());
    EXPECT_FALSE(window.findChild<CameraTextSheet*>());
}

// ---- Screenshots

TEST_F(SidebarTest, Screenshots) {
    // Fills each section with rows of different shapes: photographers with and without camera
    // bodies, a project with a client, long and accented names, and two archived projects.
    show([](CreditLibrary& library) {
        library.global.layer.setRule(FieldRule{"Ada Rossi", {}}, IPTCField::creator);
        library.global.layer.setRule(FieldRule{"© 2025 Studio Forêt – Été", {}}, IPTCField::copyright);
        for (const auto& [id, who, bodies] : {std::tuple{kP1, "Bea Conti", std::vector<std::string>{"Z8", "Z6 III"}},
                                              std::tuple{kP2, "Carlo Neri", std::vector<std::string>{}}}) {
            CreditPhotographer photographer;
            photographer.id = id;
            photographer.name = who;
            photographer.bodies = bodies;
            library.global.photographers.push_back(photographer);
        }
        library.projects = {project(kA, "Rossi–Bianchi Wedding", 1), project(kB, "City Marathon 2025", 2),
                            project("AAAAAAAA-0000-0000-0000-000000000009", "Portraits", 4),
                            project(kOld, "Autumn Fair", 30, true),
                            project("AAAAAAAA-0000-0000-0000-000000000008", "Old Catalogue", 60, true)};
        // Index 1 is the marathon, the project selected below, so the picture shows an active row
        // with its client.
        library.projects[1].client = "Runners Club";
    });
    select(TemplateScope::project(kB));
    // The archive starts collapsed and would otherwise hide its rows from the picture.
    sidebar->list().expand(section("Archived"));
    fs::create_directories(dir / "Arrivals");
    model->watcher().start(dir / "Arrivals", 3600);
    sidebar->resize(240, 640);
    drain();
    // The folder comes from the build as a macro and lies outside the temporary folder, so the
    // pictures remain after the test.
    const fs::path artefacts = VARNELT_ARTEFACTS;
    fs::create_directories(artefacts);
    // Saving returns false when the file cannot be written, which fails the test instead of
    // silently leaving no picture.
    ASSERT_TRUE(sidebar->grab().save(QString::fromStdString((artefacts / "sidebar.png").string())));

    test::FakeClipboard clipboard;
    CameraTextSheet sheet(model->exportResolved(), clipboard, {});
    sheet.show();
    drain();
    ASSERT_TRUE(sheet.grab().save(QString::fromStdString((artefacts / "camera_sheet.png").string())));
    // Ends the watch while the watched folder still exists, before the fixture is taken down.
    model->watcher().stop();
}

}  // namespace
}  // namespace varnelt
