/*
 * Puts the real menu commands over a real model and settings file, with fakes for what would leave
 * the process. The commands get pointers to the fixture's members and callbacks that write into
 * them, so a test triggers an action or presses a key and then reads those members. Menus catch up
 * with the model and the state on the next turn of the event loop, so settle() belongs between a
 * change and a check. The commands point at the window's menu bar and the model, so they have to
 * go before either.
 */
#pragma once
// The menu bar on a window of its own over a model in a private world, with fake dialogs, file
// manager and windows.
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <memory>
#include <vector>

#include "app_shell/app_commands.hpp"
#include "ui_kit/fakes.hpp"
#include "workspace/window_state.hpp"
#include "workspace/workspace_fixture.hpp"

namespace varnelt::test {

class MenusTest : public WorkspaceTest {
protected:
    MenusTest() {
        // The model is built on these settings, so they come first and have to outlive it.
        settings = std::make_unique<FileUserDefaults>(dir / "settings.json");
        model = makeModel(*settings);
        window = std::make_unique<QMainWindow>();
        window->setObjectName(QStringLiteral("main"));
        field = new QLineEdit(window.get());
        window->setCentralWidget(field);
        make();
        window->show();
        window->activateWindow();
        // Shortcuts reach an active window, so key presses would be lost before this. A
        // constructor cannot use ASSERT, hence EXPECT.
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        settle();
    }
    ~MenusTest() override {
        commands.reset();
        window.reset();
        model.reset();
    }

    void make(std::optional<QUrl> website = std::nullopt) {
        // The old commands go before new ones are built on the menu bar, so two sets are not alive
        // at once.
        commands.reset();
        AppCommands::Services services;
        services.model = model.get();
        services.state = &state;
        services.dialogs = &dialogs;
        services.fileManager = &fileManager;
        services.defaults = settings.get();
        services.openWindow = [this](const QString& id) {
            opened.push_back(id);
            return true;
        };
        // The flag is read at the time of the call, so a test can flip canCheck and ask for a
        // refresh.
        services.canCheckForUpdates = [this] { return canCheck; };
        services.setReportContext = [this](const std::optional<std::string>& text) { reportContext = text; };
        services.website = website;
        services.urlOpener = &urlOpener;
        commands = std::make_unique<AppCommands>(std::move(services), window->menuBar());
    }

    QAction* action(const char* name) const {
        QAction* found = commands->action(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    bool enabled(const char* name) const { return action(name)->isEnabled(); }
    QString title(const char* name) const { return action(name)->text(); }
    QStringList titles(const char* menuName) const {
        QStringList list;
        // Separators are left out, and texts keep their ampersands, as in "&Quit".
        for (QAction* item : window->menuBar()->findChild<QMenu*>(QString::fromLatin1(menuName))->actions())
            if (!item->isSeparator()) list << item->text();
        return list;
    }
    // The changes of this turn reach the menus at the next one.
    static void settle() { drainEvents(); }
    void press(QKeyCombination key) {
        // The key goes to the focused widget, as a user's would, so an editor can compete with the
        // menus for it.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window.get(), key.key(),
                        key.keyboardModifiers());
        settle();
    }

    std::unique_ptr<FileUserDefaults> settings;
    std::unique_ptr<workspace::CreditModel> model;
    workspace::WindowState state;
    FakeFileDialogs dialogs;
    FakeFileManager fileManager;
    FakeUrlOpener urlOpener;
    std::vector<QString> opened;
    bool canCheck = true;
    // The outer optional tells whether the callback ran, the inner one whether it was given a
    // text.
    std::optional<std::optional<std::string>> reportContext;
    std::unique_ptr<QMainWindow> window;
    QLineEdit* field = nullptr;
    std::unique_ptr<AppCommands> commands;
};

}  // namespace varnelt::test
