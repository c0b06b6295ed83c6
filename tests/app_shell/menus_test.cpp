// The menu bar: the shortcut table, Open Recent, what an apply disables, the Project menu over
// each scope, and the Edit, View, Window and Help items with their keys.
#include <QSet>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "menus_fixture.hpp"
#include "ui_kit/shortcuts.hpp"

namespace fs = std::filesystem;

namespace varnelt {
namespace {

using test::MenusTest;
using workspace::TemplateScope;

// Returns the bytes of the file unchanged, without newline conversion. A file that cannot be
// opened reads as an empty string.
std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(MenusTest, EveryShortcutRowIsBoundOnceToItsAction) {
    // Goes from the table to the menus: a row whose action is missing, or bound to other keys or
    // to the same keys in another order, fails here.
    for (const shortcuts::Row& row : shortcuts::table()) {
        QAction* bound = action(row.action);
        ASSERT_NE(bound, nullptr);
        EXPECT_EQ(bound->shortcuts(), row.keys) << row.action;
        EXPECT_FALSE(shortcuts::text(row.command).isEmpty()) << row.action;
    }
    // The editing items bring the desktop's standard keys: none may clash with the table.
    QSet<QKeySequence> seen;
    // Combinations that desktops or the X server commonly keep for themselves, such as Ctrl+Alt+L
    // to lock the screen; a command bound to one might not receive the key.
    const QSet<QKeySequence> desktopKeys{QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_L),
                                         QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Backspace),
                                         QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Delete)};
    // The search goes down into the submenus, so it also covers actions that have no row in the
    // table.
    for (QAction* item : window->menuBar()->findChildren<QAction*>()) {
        for (const QKeySequence& key : item->shortcuts()) {
            // Qt treats a key shared by two enabled actions as ambiguous and triggers neither, so
            // a double would silence both commands.
            EXPECT_FALSE(seen.contains(key)) << key.toString().toStdString() << " twice";
            EXPECT_FALSE(desktopKeys.contains(key)) << key.toString().toStdString();
            seen.insert(key);
        }
    }
    EXPECT_EQ(shortcuts::text(shortcuts::Command::openFolder), QStringLiteral("Ctrl+O"));
    EXPECT_EQ(shortcuts::text(shortcuts::Command::fieldBackToGlobal), QStringLiteral("Ctrl+Shift+G"));
    EXPECT_EQ(shortcuts::keys(shortcuts::Command::apply).size(), 2);
}

TEST_F(MenusTest, MenusHoldTheirItemsInOrder) {
    // The lists are compared as a whole, so a new, renamed or moved item has to be entered here at
    // its place. Separators do not count, since titles() drops them.
    EXPECT_EQ(titles("fileMenu"),
              (QStringList{"Open Folder…", "Add Photos…", "Open Recent", "Include Subfolders", "Reload Folder",
                           "Clear the List", "Show in File Manager", "Close Window", "&Quit"}));
    EXPECT_EQ(titles("windowMenu"), (QStringList{"Show Main Window", "Varnelt Rivodi", "Restore"}));
    EXPECT_EQ(titles("helpMenu"), (QStringList{"Varnelt Rivodi Guide", "Report a Problem…", "Crash Reports…",
                                               "Check for Updates…", "About Varnelt Rivodi"}));
    EXPECT_EQ(titles("editMenu"),
              (QStringList{"Undo", "Redo", "Cut", "Copy", "Paste", "Delete", "Select All", "Undo the Last Apply",
                           "Restore…", "Insert Token", "Insert Year of the Shot", "Preferences…"}));
    // The top menus carry their ampersands, which give the Alt keys: "&File" opens with Alt+F.
    const QStringList menus = [&] {
        QStringList list;
        for (QAction* menu : window->menuBar()->actions()) list << menu->text();
        return list;
    }();
    EXPECT_EQ(menus, (QStringList{"&File", "&Edit", "&View", "&Project", "&Window", "&Help"}));
    // The ellipsis is one character.
    EXPECT_TRUE(title("action.openFolder").endsWith(QChar(0x2026)));
}

TEST_F(MenusTest, OpenRecentListsNewestFirstAndClears) {
    // With no recent folders the submenu is off and quite empty, without even its Clear Menu item.
    EXPECT_FALSE(enabled("action.openRecent"));
    EXPECT_TRUE(titles("openRecentMenu").isEmpty());
    const auto folder = [&](const std::string& name) {
        fs::create_directories(dir / "photos" / name);
        return dir / "photos" / name;
    };
    for (const char* name : {"A", "B", "C"}) model->rememberRecent(folder(name));
    settle();
    EXPECT_EQ(titles("openRecentMenu"), (QStringList{"C", "B", "A", "Clear Menu"}));
    // A folder that is already listed moves to the front and is not entered twice: C, B, A becomes
    // A, C, B.
    model->rememberRecent(folder("A"));
    settle();
    EXPECT_EQ(titles("openRecentMenu"), (QStringList{"A", "C", "B", "Clear Menu"}));
    // The list holds A, C, B, and eight more make eleven folders, one over the limit of ten. The
    // last one, B, drops out, which leaves F8 down to F1, then A and C.
    for (int i = 1; i <= 8; ++i) model->rememberRecent(folder("F" + std::to_string(i)));
    settle();
    QStringList eleven = titles("openRecentMenu");
    EXPECT_EQ(eleven.size(), 11);  // ten folders and Clear Menu
    EXPECT_EQ(eleven.first(), "F8");
    EXPECT_FALSE(eleven.contains("B"));  // the oldest went
    // A single ampersand in a menu text marks the Alt key and is not shown, so the folder's name
    // has to be doubled to "R&&D". The plain name can still be read from iconText().
    model->rememberRecent(folder("R&D"));
    settle();
    QAction* newest = window->menuBar()->findChild<QMenu*>("openRecentMenu")->actions().first();
    EXPECT_EQ(newest->text(), "R&&D");
    EXPECT_EQ(newest->iconText(), "R&D");
    EXPECT_TRUE(enabled("action.openRecent"));

    // The file is read from outside the settings object next, so pending values have to be on disk
    // first.
    settings->sync();
    const fs::path file = dir / "settings.json";
    EXPECT_EQ(jq("has(\"recentFolders\")", file), "true\n");
    action("action.clearRecent")->trigger();
    settle();
    settings->sync();
    // Clearing removes the key itself and does not leave an empty list behind.
    EXPECT_EQ(jq("has(\"recentFolders\")", file), "false\n");
    EXPECT_FALSE(enabled("action.openRecent"));
    EXPECT_TRUE(titles("openRecentMenu").isEmpty());
}

TEST_F(MenusTest, WhileApplyingTheListCannotChange) {
    fs::create_directories(dir / "photos");
    // A folder, a row and a recent folder are in place, so the items below are not off merely for
    // want of something to work on.
    model->setFolder(dir / "photos");
    model->setRows({test::readRow("a.jpg")});
    model->setRecentFolders({dir / "photos"});
    // The flag is set directly and no apply runs, so the state holds still while the menus are
    // checked.
    model->setIsApplying(true);
    settle();
    // What would change the list or start a second apply is off. Showing the folder, closing the
    // window, stopping and restoring stay on.
    const std::vector<std::pair<const char*, bool>> expected{
        {"action.openFolder", false},      {"action.addPhotos", false},        {"action.openRecent", false},
        {"action.reloadFolder", false},    {"action.clearList", false},        {"action.apply", false},
        {"action.applyGlobalOnly", false}, {"action.showInFileManager", true}, {"action.includeSubfolders", true},
        {"action.closeWindow", true},      {"action.stopApplying", true},      {"action.restore", true},
    };
    for (const auto& [name, on] : expected) EXPECT_EQ(enabled(name), on) << name;
    field->setFocus();
    // The keys are tried as well as the items, since a shortcut must not get round a disabled
    // action. The two flags checked next would show an import or a confirmation that had started
    // anyway.
    for (QKeyCombination key : {Qt::CTRL | Qt::Key_O, Qt::CTRL | Qt::SHIFT | Qt::Key_O, Qt::CTRL | Qt::Key_Return})
        press(key);
    EXPECT_FALSE(state.isImporting());
    EXPECT_FALSE(state.isConfirming());
    // This key does work during an apply, which also shows that key presses arrive and that the
    // silence of the three before it means something.
    press(Qt::CTRL | Qt::ALT | Qt::Key_Z);
    EXPECT_EQ(opened, std::vector<QString>{"history"});

    // Once a stop has been asked for, the item goes off although the apply is still running, so it
    // cannot be asked for twice.
    model->setIsStopping(true);
    settle();
    EXPECT_FALSE(enabled("action.stopApplying"));
    model->setIsStopping(false);
    model->setIsApplying(false);
    // The item stays off after the apply has ended, since it needs a running apply that is not
    // already stopping.
    settle();
    EXPECT_FALSE(enabled("action.stopApplying"));
    EXPECT_TRUE(enabled("action.openFolder"));
    // The same key that did nothing during the apply now starts an import. importAdds() stays
    // false, which tells opening a folder from adding photos.
    press(Qt::CTRL | Qt::Key_O);
    EXPECT_TRUE(state.isImporting());
    EXPECT_FALSE(state.importAdds());
}

TEST_F(MenusTest, ProjectMenuFollowsTheScope) {
    const std::string photographerID = "11111111-2222-3333-4444-555555555555";
    const std::string openID = "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE";
    const std::string archivedID = "BBBBBBBB-BBBB-CCCC-DDDD-EEEEEEEEEEEE";
    // The library gets one entry of each kind that the cases below can select: a photographer, an
    // open project and an archived one.
    model->updateLibrary([&](CreditLibrary& library) {
        CreditPhotographer photographer;
        photographer.id = photographerID;
        photographer.name = "Second Shooter";
        library.global.photographers.push_back(photographer);
        CreditProject open;
        open.id = openID;
        open.name = "Wedding";
        CreditProject archived;
        archived.id = archivedID;
        archived.name = "Old Race";
        archived.archived = true;
        library.projects = {open, archived};
    });
    // A template field has the focus throughout, so the scope is what differs from case to case.
    state.setFocusedField(IPTCField::caption);
    // These act on the project in scope, so they are off for the global and for a photographer. An
    // archived project counts as a project here.
    const std::vector<const char*> needProject{
        "action.duplicateProject",  "action.renameProject", "action.archiveProject", "action.deleteProject",
        "action.fieldBackToGlobal", "action.codeList",      "action.exportProject"};
    const std::vector<const char*> always{
        "action.newProject",      "action.newPhotographer",   "action.editGlobal", "action.importProject",
        "action.importTemplates", "action.exportXMPTemplate", "action.cameraText", "action.watch"};
    // Each row gives a scope, whether the project items and the photographer item are on, and the
    // title of the archive item. That title changes for the archived project alone.
    const struct {
        TemplateScope scope;
        bool project;
        bool photographer;
        const char* archiveTitle;
    } cases[] = {
        {TemplateScope::global(), false, false, "Archive Project"},
        {TemplateScope::photographer(photographerID), false, true, "Archive Project"},
        {TemplateScope::project(openID), true, false, "Archive Project"},
        {TemplateScope::project(archivedID), true, false, "Bring Back from the Archive"},
    };
    for (const auto& row : cases) {
        model->setScope(row.scope);
        settle();
        SCOPED_TRACE(row.scope.id);
        for (const char* name : needProject) EXPECT_EQ(enabled(name), row.project) << name;
        for (const char* name : always) EXPECT_TRUE(enabled(name)) << name;
        EXPECT_EQ(enabled("action.deletePhotographer"), row.photographer);
        EXPECT_EQ(title("action.archiveProject"), row.archiveTitle);
    }
    // The loop ended on the archived project, so the same action that archives now brings it back.
    action("action.archiveProject")->trigger();
    EXPECT_FALSE(model->library().project(archivedID)->archived);

    // The apply item names the active project, whatever the panel shows.
    EXPECT_EQ(title("action.apply"), "Apply the Global");
    // The panel still shows a project here, yet the apply item said Global, because scope and
    // active project are separate. Making a new project makes it the active one, and going back to
    // the global scope does not undo that.
    action("action.newProject")->trigger();
    model->setScope(TemplateScope::global());
    settle();
    EXPECT_EQ(title("action.apply"), "Apply the Project");
    EXPECT_FALSE(enabled("action.apply"));  // no rows
    EXPECT_FALSE(enabled("action.takeFromPhoto"));

    // Deleting asks first: the library file stays as it is until the question is answered.
    model->setScope(TemplateScope::project(openID));
    settle();
    const std::string before = contents(libraryFile().url);
    // The action just records what is to be deleted in the window state. The file is compared byte
    // for byte to show that nothing has been written yet.
    action("action.deleteProject")->trigger();
    ASSERT_TRUE(state.pendingDeletion());
    EXPECT_EQ(state.pendingDeletion()->id, openID);
    EXPECT_EQ(contents(libraryFile().url), before);
    // This stands for the user's yes. Afterwards the lookup by id gives a null pointer.
    state.deletePending(*model);
    EXPECT_EQ(model->library().project(openID), nullptr);

    fs::create_directories(dir / "watched");
    model->watcher().start(dir / "watched", 3);
    settle();
    EXPECT_EQ(title("action.watch"), "Stop Watching");
    // One action serves both ways: its title follows the watcher, and while a folder is watched a
    // trigger stops it and leaves folder() empty.
    action("action.watch")->trigger();
    settle();
    EXPECT_FALSE(model->watcher().folder());
    EXPECT_EQ(title("action.watch"), "Watch a Folder…");
}

TEST_F(MenusTest, InsertTokenAndCtrlKFollowTheFocusedField) {
    const QStringList tokens = titles("insertTokenMenu");
    ASSERT_EQ(tokens.size(), 15);
    EXPECT_EQ(tokens.first(), "Year of the shot  {anno}");
    EXPECT_EQ(tokens.last(), "Total  {totale}");
    EXPECT_FALSE(enabled("action.insertToken"));
    EXPECT_FALSE(enabled("action.insertYear"));

    // Without a template field the line edit keeps Ctrl+K: on X11 it deletes to the end of the line.
    const bool editorsUseCtrlK =
        QKeySequence::keyBindings(QKeySequence::DeleteEndOfLine).contains(QKeySequence(Qt::CTRL | Qt::Key_K));
    field->setFocus();
    field->setText("abcdef");
    field->setCursorPosition(2);
    // With the cursor after the second letter, "abcdef" becomes "ab" where editors use the key.
    // The insert action is off, so its shortcut does not take the key away from the editor.
    press(Qt::CTRL | Qt::Key_K);
    EXPECT_EQ(field->text(), editorsUseCtrlK ? "ab" : "abcdef");
    EXPECT_FALSE(state.pendingToken());

    state.setFocusedField(IPTCField::caption);
    settle();
    EXPECT_TRUE(enabled("action.insertToken"));
    // The text is put back in full: on a leftover "ab" with the cursor at its end, deleting to the
    // end of the line would change nothing and prove nothing.
    field->setText("abcdef");
    field->setCursorPosition(2);
    press(Qt::CTRL | Qt::Key_K);
    EXPECT_EQ(field->text(), "abcdef");
    // The token is left in the window state for a template field to pick up. The plain line edit
    // stays as it was, although it received the key press.
    EXPECT_EQ(state.pendingToken(), "{anno}");

    // Cleared so that the next check cannot pass on the token of the previous one.
    state.setPendingToken(std::nullopt);
    // The index counts from zero and would include separators, unlike titles(), so this is the
    // fourth entry of the menu.
    window->menuBar()->findChild<QMenu*>("insertTokenMenu")->actions().at(3)->trigger();
    EXPECT_EQ(state.pendingToken(), "{progetto}");
}

TEST_F(MenusTest, EditViewAndHelpItems) {
    // Undo the Last Apply wants a journal and no apply running.
    EXPECT_FALSE(enabled("action.undoLastApply"));
    workspace::ApplyOutcome outcome;
    // The test does not create this file; having a journal path in the last outcome is enough to
    // turn the item on.
    outcome.journal = dir / "journals" / "x.jsonl";
    model->setLastOutcome(outcome);
    settle();
    EXPECT_TRUE(enabled("action.undoLastApply"));
    model->setIsApplying(true);
    settle();
    EXPECT_FALSE(enabled("action.undoLastApply"));
    model->setIsApplying(false);

    // The filters are one choice among four.
    press(Qt::CTRL | Qt::Key_3);
    // The second press picks the filter that is already chosen and must not switch it off.
    press(Qt::CTRL | Qt::Key_3);
    EXPECT_EQ(model->filter(), workspace::PhotoFilter::conflicts);
    // Exactly one of the four may be checked, and it has to be the one the model holds.
    for (const char* name :
         {"action.filter.all", "action.filter.changing", "action.filter.conflicts", "action.filter.toFix"})
        EXPECT_EQ(action(name)->isChecked(), QByteArray(name) == "action.filter.conflicts") << name;
    press(Qt::CTRL | Qt::Key_2);
    EXPECT_EQ(model->filter(), workspace::PhotoFilter::changing);

    // The title names what a trigger would do, so it reads Hide while the panel is shown.
    EXPECT_EQ(title("action.toggleProjectPanel"), "Hide Project Panel");
    press(Qt::CTRL | Qt::ALT | Qt::Key_I);
    EXPECT_FALSE(state.showsInspector());
    EXPECT_EQ(title("action.toggleProjectPanel"), "Show Project Panel");

    // A report started under an error alert carries its text; one started otherwise none.
    model->setErrorMessage("The disk is full.");
    // The error text is passed on when the command runs, so the message has to be set on the model
    // before the key is pressed.
    press(Qt::CTRL | Qt::SHIFT | Qt::Key_B);
    EXPECT_EQ(reportContext, std::optional<std::string>("The disk is full."));
    model->setErrorMessage(std::nullopt);
    action("action.reportProblem")->trigger();
    ASSERT_TRUE(reportContext);
    // The text of the first report was still stored, so an empty inner value also shows that the
    // callback ran a second time.
    EXPECT_FALSE(*reportContext);
    press(QKeyCombination(Qt::Key_F1));
    EXPECT_EQ(opened, (std::vector<QString>{"report", "report", "guide"}));

    canCheck = false;
    // The model does not know of this flag and cannot announce its change, so the refresh has to
    // be asked for; it takes effect in settle().
    commands->refreshSoon();
    settle();
    EXPECT_FALSE(enabled("action.checkForUpdates"));
    canCheck = true;
    commands->refreshSoon();
    settle();
    EXPECT_TRUE(enabled("action.checkForUpdates"));

    // Without an address the website item is missing from the menu and not just disabled.
    EXPECT_FALSE(titles("helpMenu").contains("Varnelt Website"));
    // The commands are dropped while the menu bar they were built on still stands. The window then
    // gets an empty bar, because make() adds its menus to the bar it finds and would otherwise
    // fill the old one again.
    commands.reset();
    window->setMenuBar(new QMenuBar);
    make(QUrl("https://varnelt.example/"));
    EXPECT_TRUE(titles("helpMenu").contains("Varnelt Website"));
    action("action.website")->trigger();
    EXPECT_EQ(urlOpener.opened, std::vector<QUrl>{QUrl("https://varnelt.example/")});
}

TEST_F(MenusTest, CloseWindowClosesTheActiveWindow) {
    // The second window is a local that is merely hidden by closing, so it can still be asked for
    // its visibility afterwards.
    QWidget other;
    other.setObjectName("history");
    other.show();
    other.activateWindow();
    // Activation comes from the window system with a delay, and triggering earlier could close the
    // main window instead.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    // The action belongs to the main window's menu bar, yet it has to close whichever window is
    // active.
    action("action.closeWindow")->trigger();
    EXPECT_FALSE(other.isVisible());
    EXPECT_TRUE(window->isVisible());
}

}  // namespace
}  // namespace varnelt
