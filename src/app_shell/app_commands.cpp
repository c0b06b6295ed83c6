/*
 * Fills the menu bar and keeps its entries in step with the model, the window state and the focus.
 * The build methods make commands through add(), which gives them their shortcuts and puts their
 * state functions into items_. follow() connects change signals to refreshSoon(), whose zero timer
 * lets refresh() ask those functions again for enabled state, title and check mark. Object names
 * tie the parts together: they find the keys in the shortcut table and the action in the bar. The
 * single recent folders and tokens are not in items_, so their handlers test the state themselves.
 */
#include "app_shell/app_commands.hpp"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "ui_kit/main_window_keeper.hpp"
#include "ui_kit/shortcuts.hpp"
#include "workspace/field_catalogue.hpp"

namespace varnelt {
namespace {

using workspace::PhotoFilter;

// The first row with this action name wins. A name without a row gives an empty list, which leaves
// the command without a shortcut.
QList<QKeySequence> tableKeys(const char* name) {
    for (const shortcuts::Row& row : shortcuts::table())
        if (QLatin1String(row.action) == QLatin1String(name)) return row.keys;
    return {};
}

// qobject_cast of a null pointer gives null, so the answer is false when no widget has the focus.
bool isTextEditor(const QObject* object) {
    return qobject_cast<const QLineEdit*>(object) || qobject_cast<const QTextEdit*>(object) ||
           qobject_cast<const QPlainTextEdit*>(object);
}

// The standard editing commands, sent to the focused text field.
void edit(const char* command) {
    // The commands are called by name because undo, cut, selectAll and the like are slots in these
    // three classes, while "del" is not and needs a branch of its own. With nothing selected,
    // "del" removes the character after the cursor in a QLineEdit but changes nothing in the other
    // two. Another kind of focus widget, or none, is ignored.
    QWidget* focus = QApplication::focusWidget();
    const QByteArray name(command);
    if (auto* line = qobject_cast<QLineEdit*>(focus)) {
        if (name == "del") line->del();
        else QMetaObject::invokeMethod(line, command);
    } else if (auto* text = qobject_cast<QTextEdit*>(focus)) {
        if (name == "del") text->textCursor().removeSelectedText();
        else QMetaObject::invokeMethod(text, command);
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(focus)) {
        if (name == "del") plain->textCursor().removeSelectedText();
        else QMetaObject::invokeMethod(plain, command);
    }
}

// A folder name as a menu shows it: "&" would otherwise mark a mnemonic.
QString verbatim(const std::filesystem::path& folder) {
    // "Tom & Ann" becomes "Tom && Ann", which the menu draws with a single "&". The filename is
    // empty for "/" or a path that ends in a slash, and the whole path is shown then.
    QString name = QString::fromStdString(folder.filename().string());
    if (name.isEmpty()) name = QString::fromStdString(folder.string());
    return name.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

}  // namespace

// The model, the dialogs and the file manager are dereferenced right here and must not be null. Of
// the callbacks, quit, about, setReportContext and the two for updates may be empty, as they are
// tested before use; openWindow is called without a test and has to be set.
AppCommands::AppCommands(Services services, QMenuBar* bar, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      panels_(*services_.model, *services_.dialogs, *services_.fileManager),
      bar_(bar) {
    refreshTimer_.setSingleShot(true);
    // With an interval of zero the timer fires once control is back in the event loop, so a burst
    // of changes leads to one refresh after the last of them.
    refreshTimer_.setInterval(0);
    connect(&refreshTimer_, &QTimer::timeout, this, &AppCommands::refresh);
    buildFile();
    buildEdit();
    buildView();
    buildProject();
    buildWindow();
    buildHelp();
    // Needs recent_, which buildFile() creates. Later calls come from the model's
    // recentFoldersChanged signal.
    fillRecent();
    follow();
    // The filter sits on the application, so eventFilter() sees the events of its objects in other
    // windows too.
    qApp->installEventFilter(this);
    // Called directly, so that titles and enabled states are right before the event loop runs.
    refresh();
}

AppCommands::~AppCommands() {
    // qApp is null once the application object is gone, and there is then no filter left to
    // remove.
    if (qApp) qApp->removeEventFilter(this);
}

// The search goes through the submenus as well. The result is null for an unknown name, so callers
// test it.
QAction* AppCommands::action(const QString& name) const { return bar_ ? bar_->findChild<QAction*>(name) : nullptr; }

QList<QAction*> AppCommands::applicationActions() const {
    QList<QAction*> actions;
    for (const char* name : {"action.closeWindow", "action.quit", "action.preferences", "action.restore",
                             "action.guide", "action.reportProblem", "action.crashReports", "action.showMainWindow"})
        if (QAction* found = action(QString::fromLatin1(name))) actions.push_back(found);
    return actions;
}

// Creates a command and registers its state functions. An empty function means that refresh()
// leaves that aspect alone: without enabled the command stays enabled, without titleNow it keeps
// its first title. Passing checked is what makes it checkable.
QAction* AppCommands::add(QMenu* menu, const char* name, const QString& title, std::function<void()> run,
                          std::function<bool()> enabled, std::function<QString()> titleNow,
                          std::function<bool()> checked) {
    QAction* action = menu->addAction(title);
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcuts(tableKeys(name));
    if (checked) action->setCheckable(true);
    // enabled is copied into the handler, not moved, because items_ takes the original further
    // down. Moving it here would leave refresh() with an empty function.
    connect(action, &QAction::triggered, this, [this, run = std::move(run), enabled] {
        // The state may have changed since the last refresh: a key must obey it all the same.
        if (enabled && !enabled()) return;
        run();
        // Some changes have no signal in follow(), the visibility of the sidebar for one. This
        // refresh is what updates the title after such a command.
        refreshSoon();
    });
    items_.push_back({action, std::move(enabled), std::move(titleNow), std::move(checked)});
    return action;
}

bool AppCommands::applying() const { return model().isApplying(); }

// Applying needs rows and waits for the three kinds of running work: another apply, reading the
// photos and reading bib numbers.
bool AppCommands::canApply() const {
    return !model().rows().empty() && !model().isApplying() && !model().isReading() && !model().isReadingBibs();
}

bool AppCommands::hasTextFocus() const { return isTextEditor(QApplication::focusWidget()); }

void AppCommands::buildFile() {
    QMenu* file = bar_->addMenu(tr("&File"));
    file->setObjectName(QStringLiteral("fileMenu"));
    const auto notApplying = [this] { return !applying(); };
    add(
        file, "action.openFolder", tr("Open Folder…"),
        [this] {
            // Both commands raise the same importing flag and differ in importAdds alone. It is
            // set first, so that it is already right when isImporting changes.
            state().setImportAdds(false);
            state().setIsImporting(true);
        },
        notApplying);
    add(
        file, "action.addPhotos", tr("Add Photos…"),
        [this] {
            state().setImportAdds(true);
            state().setIsImporting(true);
        },
        notApplying);
    // The submenu does not come from add(), so its action is named and put into items_ by hand.
    // That lets action() find it and lets refresh() disable it when there are no recent folders or
    // an apply is running.
    recent_ = file->addMenu(tr("Open Recent"));
    recent_->setObjectName(QStringLiteral("openRecentMenu"));
    recent_->menuAction()->setObjectName(QStringLiteral("action.openRecent"));
    items_.push_back(
        {recent_->menuAction(), [this] { return !model().recentFolders().empty() && !applying(); }, {}, {}});
    add(
        file, "action.includeSubfolders", tr("Include Subfolders"),
        [this] { model().setIncludesSubfolders(!model().includesSubfolders()); }, {}, {},
        [this] { return model().includesSubfolders(); });
    // Dereferencing folder() relies on the enabled function below, which add() asks again just
    // before the command runs. Loosening that condition would allow an empty optional here.
    add(
        file, "action.reloadFolder", tr("Reload Folder"), [this] { model().open({*model().folder()}); },
        [this] { return model().folder() && !applying(); });
    add(
        file, "action.clearList", tr("Clear the List"), [this] { model().clear(); },
        [this] { return !model().rows().empty() && !applying(); });
    file->addSeparator();
    add(
        file, "action.showInFileManager", tr("Show in File Manager"), [this] { panels_.showInFinder(); },
        [this] { return model().folder().has_value(); });
    add(file, "action.closeWindow", tr("Close Window"), [this] { closeWindow(); });
    file->addSeparator();
    QAction* quit = add(file, "action.quit", tr("&Quit"), [this] {
        if (services_.quit) services_.quit();
    });
    // An explicit role keeps Qt from deriving one from the translated title where the platform has
    // an application menu.
    quit->setMenuRole(QAction::QuitRole);
}

void AppCommands::fillRecent() {
    // Clearing deletes the entries the menu owns, so pointers to them must not be kept from one
    // call to the next.
    recent_->clear();
    const workspace::Paths& folders = model().recentFolders();
    // Walked backwards: a list of A, B, C appears as C, B, A.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        // The handler keeps its own copy of the path, because it runs long after this loop, when
        // the model's list may have changed.
        const std::filesystem::path folder = *it;
        QAction* entry = recent_->addAction(verbatim(folder));
        entry->setObjectName(QStringLiteral("action.recentFolder"));
        connect(entry, &QAction::triggered, this, [this, folder] {
            // refresh() does not reach the single entries, and the submenu may not have been
            // disabled yet, hence the test at the moment of the click.
            if (!applying()) model().open({folder});
        });
    }
    if (folders.empty()) return;
    recent_->addSeparator();
    QAction* clear = recent_->addAction(tr("Clear Menu"));
    clear->setObjectName(QStringLiteral("action.clearRecent"));
    connect(clear, &QAction::triggered, this, [this] {
        // The list is emptied first and the stored key removed after it, so that a value stored by
        // the first step would go as well.
        model().setRecentFolders({});
        model().defaults().remove(QStringLiteral("recentFolders"));
    });
}

void AppCommands::buildEdit() {
    QMenu* edit = bar_->addMenu(tr("&Edit"));
    edit->setObjectName(QStringLiteral("editMenu"));
    const auto textFocus = [this] { return hasTextFocus(); };
    // The row of null pointers stands for a separator; the loop tests the name before it uses
    // anything else of a row.
    const struct {
        const char* name;
        const char* title;
        QKeySequence::StandardKey key;
        const char* command;
    } standard[] = {
        {"action.edit.undo", QT_TR_NOOP("Undo"), QKeySequence::Undo, "undo"},
        {"action.edit.redo", QT_TR_NOOP("Redo"), QKeySequence::Redo, "redo"},
        {nullptr, nullptr, QKeySequence::UnknownKey, nullptr},
        {"action.edit.cut", QT_TR_NOOP("Cut"), QKeySequence::Cut, "cut"},
        {"action.edit.copy", QT_TR_NOOP("Copy"), QKeySequence::Copy, "copy"},
        {"action.edit.paste", QT_TR_NOOP("Paste"), QKeySequence::Paste, "paste"},
        {"action.edit.delete", QT_TR_NOOP("Delete"), QKeySequence::Delete, "del"},
        {"action.edit.selectAll", QT_TR_NOOP("Select All"), QKeySequence::SelectAll, "selectAll"},
    };
    for (const auto& item : standard) {
        if (!item.name) {
            edit->addSeparator();
            continue;
        }
        // The handler outlives this table, so it holds the pointer itself, which leads to a string
        // literal, and not a reference to the row.
        const char* command = item.command;
        QAction* action = add(
            edit, item.name, tr(item.title), [command] { varnelt::edit(command); }, textFocus);
        // X11 binds Ctrl+D to Delete too: the table's keys keep their own commands.
        QList<QKeySequence> keys = QKeySequence::keyBindings(item.key);
        // A key found in any row of the table is dropped, whatever command the row belongs to. Two
        // actions with the same key would make it ambiguous, and Qt would then trigger neither.
        keys.removeIf([](const QKeySequence& key) {
            for (const shortcuts::Row& row : shortcuts::table())
                if (row.keys.contains(key)) return true;
            return false;
        });
        // This replaces the keys that add() took from the table, so a table row for one of these
        // names would have no effect.
        action->setShortcuts(keys);
    }
    edit->addSeparator();
    // An outcome alone is not enough: without a journal the command stays disabled.
    add(
        edit, "action.undoLastApply", tr("Undo the Last Apply"), [this] { model().undoLastApply(); },
        [this] {
            const auto& outcome = model().lastOutcome();
            return outcome && outcome->journal && !applying();
        });
    add(edit, "action.restore", tr("Restore…"), [this] { services_.openWindow(QStringLiteral("history")); });
    const auto focusedField = [this] { return state().focusedField().has_value(); };
    tokens_ = edit->addMenu(tr("Insert Token"));
    tokens_->setObjectName(QStringLiteral("insertTokenMenu"));
    tokens_->menuAction()->setObjectName(QStringLiteral("action.insertToken"));
    items_.push_back({tokens_->menuAction(), focusedField, {}, {}});
    for (const workspace::TokenCatalog::Token& token : workspace::TokenCatalog::tokens()) {
        // The code is passed with its length, so it need not end in a NUL.
        const QString code = QString::fromUtf8(token.code.data(), static_cast<qsizetype>(token.code.size()));
        QAction* entry =
            tokens_->addAction(QCoreApplication::translate("TokenCatalog", token.title) + QStringLiteral("  ") + code);
        entry->setObjectName(QStringLiteral("action.token"));
        entry->setData(code);
        const std::string text(token.code);
        // The token is not inserted here but left in the window state as pending. The entries are
        // not in items_, so the focused field is tested again when one is chosen.
        connect(entry, &QAction::triggered, this, [this, text, focusedField] {
            if (focusedField()) state().setPendingToken(text);
        });
    }
    // Takes the same route as the token entries. Its key also has a meaning inside text fields,
    // which eventFilter() settles.
    add(
        edit, "action.insertYear", tr("Insert Year of the Shot"), [this] { state().setPendingToken("{anno}"); },
        focusedField);
    edit->addSeparator();
    add(edit, "action.preferences", tr("Preferences…"), [this] {
        services_.openWindow(QStringLiteral("settings"));
    })->setMenuRole(QAction::PreferencesRole);
}

void AppCommands::buildView() {
    QMenu* view = bar_->addMenu(tr("&View"));
    view->setObjectName(QStringLiteral("viewMenu"));
    // The exclusive group unchecks the previous filter when another is chosen. The model still
    // decides: refresh() sets the marks from its filter, including after a change made elsewhere.
    filters_ = new QActionGroup(this);
    filters_->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    const struct {
        const char* name;
        const char* title;
        PhotoFilter filter;
    } filters[] = {
        {"action.filter.all", QT_TR_NOOP("All Photos"), PhotoFilter::all},
        {"action.filter.changing", QT_TR_NOOP("Only Those That Change"), PhotoFilter::changing},
        {"action.filter.conflicts", QT_TR_NOOP("Only Conflicts"), PhotoFilter::conflicts},
        {"action.filter.toFix", QT_TR_NOOP("Only Photos to Fix"), PhotoFilter::toFix},
    };
    for (const auto& item : filters) {
        const PhotoFilter filter = item.filter;
        QAction* action = add(
            view, item.name, tr(item.title), [this, filter] { model().setFilter(filter); }, {}, {},
            [this, filter] { return model().filter() == filter; });
        filters_->addAction(action);
    }
    view->addSeparator();
    // The sidebar is looked up by name on each use, so it may be created after the menus. While it
    // is missing, the command does nothing and keeps the title "Hide Sidebar".
    const auto sidebar = [this]() -> QWidget* {
        return bar_ ? bar_->window()->findChild<QWidget*>(QStringLiteral("Sidebar")) : nullptr;
    };
    add(
        view, "action.toggleSidebar", tr("Hide Sidebar"),
        [sidebar] {
            // isHidden() tells whether the sidebar itself was hidden. isVisible() would also be
            // false while its window is not shown, and the toggle would then go the wrong way.
            if (QWidget* shown = sidebar()) shown->setVisible(shown->isHidden());
        },
        {},
        [sidebar] {
            const QWidget* shown = sidebar();
            return shown && shown->isHidden() ? tr("Show Sidebar") : tr("Hide Sidebar");
        });
    add(
        view, "action.toggleProjectPanel", tr("Hide Project Panel"),
        [this] { state().setShowsInspector(!state().showsInspector()); }, {},
        [this] { return state().showsInspector() ? tr("Hide Project Panel") : tr("Show Project Panel"); });
}

void AppCommands::buildProject() {
    QMenu* project = bar_->addMenu(tr("&Project"));
    project->setObjectName(QStringLiteral("projectMenu"));
    const auto hasProject = [this] { return model().scopeProject().has_value(); };
    // Wraps a command so that the project is fetched when it runs, not when the menu is built. The
    // local copy lives until run returns, so scoped.id stays valid even if the command changes or
    // deletes the project in the model.
    const auto withProject = [this](const std::function<void(const CreditProject&)>& run) {
        return [this, run] {
            if (const auto scoped = model().scopeProject()) run(*scoped);
        };
    };
    add(project, "action.newProject", tr("New Project"), [this] { model().newProject(); });
    add(project, "action.newPhotographer", tr("New Photographer"),
        [this] { model().newPhotographer(std::nullopt, {}); });
    add(project, "action.duplicateProject", tr("Duplicate Project"),
        withProject([this](const CreditProject& scoped) { model().duplicateProject(scoped.id); }), hasProject);
    add(project, "action.renameProject", tr("Rename Project"),
        withProject([this](const CreditProject& scoped) { state().setRenamingProject(scoped.id); }), hasProject);
    // One command for both directions: it stores the opposite of the current flag, and the title
    // function names what the next click will do.
    add(project, "action.archiveProject", tr("Archive Project"),
        withProject([this](const CreditProject& scoped) { model().setArchived(!scoped.archived, scoped.id); }),
        hasProject, [this] {
            const auto scoped = model().scopeProject();
            return scoped && scoped->archived ? tr("Bring Back from the Archive") : tr("Archive Project");
        });
    add(project, "action.deleteProject", tr("Delete Project…"),
        withProject([this](const CreditProject& scoped) { state().askToDeleteProject(scoped.id, model()); }),
        hasProject);
    add(
        project, "action.deletePhotographer", tr("Delete Photographer…"),
        [this] {
            if (const auto scoped = model().scopePhotographer()) state().askToDeletePhotographer(scoped->id, model());
        },
        [this] { return model().scopePhotographer().has_value(); });
    project->addSeparator();
    add(project, "action.editGlobal", tr("Edit the Global"),
        [this] { model().setScope(workspace::TemplateScope::global()); });
    // The enabled function guarantees the focused field that is dereferenced here, as well as a
    // project in scope.
    add(
        project, "action.fieldBackToGlobal", tr("Field Back to the Global"),
        [this] { model().resetFieldToGlobal(*state().focusedField()); },
        [this] { return model().scopeProject().has_value() && state().focusedField().has_value(); });
    // Needs exactly one selected row; with none or several, "this photo" would have no clear
    // meaning.
    add(
        project, "action.takeFromPhoto", tr("Take from This Photo"), [this] { model().takeFromSelectedPhoto(); },
        [this] { return model().selectedRows().size() == 1; });
    project->addSeparator();
    add(project, "action.codeList", tr("Bib and Code List…"),
        withProject([this](const CreditProject& scoped) { state().setEditingCodeList(scoped.id); }), hasProject);
    // Needs photos and at least one active code entry. While the numbers are being read,
    // canApply() is false, so the apply commands wait for the end.
    add(
        project, "action.readBibs", tr("Read Bib Numbers"), [this] { model().readBibs(); },
        [this] { return !model().rows().empty() && !model().activeCodeEntries().empty() && !model().isReadingBibs(); });
    project->addSeparator();
    add(project, "action.importProject", tr("Import Project…"), [this] { state().setIsImportingProject(true); });
    add(project, "action.importTemplates", tr("Import Template from Photo Mechanic or Bridge…"),
        [this] { panels_.importTemplates(); });
    add(project, "action.exportProject", tr("Export Project…"),
        withProject([this](const CreditProject& scoped) { panels_.exportProject(scoped.id); }), hasProject);
    add(project, "action.exportXMPTemplate", tr("Export as XMP Template…"), [this] { panels_.saveTemplateAsXMP(); });
    add(project, "action.cameraText", tr("Copyright for the Camera…"), [this] { state().setShowsCameraText(true); });
    project->addSeparator();
    // The watcher's folder decides the direction: with a folder set the command stops watching,
    // otherwise it lets the user choose one. The title function asks the same question, so both
    // stay in agreement.
    add(
        project, "action.watch", tr("Watch a Folder…"),
        [this] {
            if (model().watcher().folder()) model().watcher().stop();
            else panels_.chooseWatchFolder();
        },
        {}, [this] { return model().watcher().folder() ? tr("Stop Watching") : tr("Watch a Folder…"); });
    project->addSeparator();
    const auto canApplyNow = [this] { return canApply(); };
    // The title depends on the active project, while the commands further up go by the project in
    // scope. The first argument of requestApply is what separates this command (false) from Apply
    // the Global Only (true).
    add(
        project, "action.apply", tr("Apply the Global"),
        [this] { state().requestApply(false, model(), *services_.defaults); }, canApplyNow,
        [this] {
            return model().library().project(model().activeProjectID()) ? tr("Apply the Project")
                                                                        : tr("Apply the Global");
        });
    add(
        project, "action.applyGlobalOnly", tr("Apply the Global Only"),
        [this] { state().requestApply(true, model(), *services_.defaults); }, canApplyNow);
    // Disabled as soon as a stop is under way, so a second request cannot be made while the run
    // winds down.
    add(
        project, "action.stopApplying", tr("Stop Applying"), [this] { model().stop(); },
        [this] { return model().isApplying() && !model().isStopping(); });
}

void AppCommands::buildWindow() {
    QMenu* window = bar_->addMenu(tr("&Window"));
    window->setObjectName(QStringLiteral("windowMenu"));
    add(window, "action.showMainWindow", tr("Show Main Window"), [this] { showMainWindow(); });
    window->addSeparator();
    add(window, "action.window.main", tr("Varnelt Rivodi"), [this] { services_.openWindow(QStringLiteral("main")); });
    add(window, "action.window.history", tr("Restore"), [this] { services_.openWindow(QStringLiteral("history")); });
}

void AppCommands::buildHelp() {
    QMenu* help = bar_->addMenu(tr("&Help"));
    help->setObjectName(QStringLiteral("helpMenu"));
    add(help, "action.guide", tr("Varnelt Rivodi Guide"), [this] { services_.openWindow(QStringLiteral("guide")); });
    help->addSeparator();
    add(help, "action.reportProblem", tr("Report a Problem…"), [this] {
        // The current error message is handed over before the window opens, so that it is in place
        // when the report appears.
        if (services_.setReportContext) services_.setReportContext(model().errorMessage());
        services_.openWindow(QStringLiteral("report"));
    });
    add(help, "action.crashReports", tr("Crash Reports…"), [this] { services_.openWindow(QStringLiteral("crashes")); });
    // Decided once, while the menu is built: without an address or an opener there is no entry at
    // all, rather than a disabled one.
    if (services_.website && services_.urlOpener) {
        const QUrl website = *services_.website;
        add(help, "action.website", tr("Varnelt Website"), [this, website] { services_.urlOpener->open(website); });
    }
    help->addSeparator();
    add(
        help, "action.checkForUpdates", tr("Check for Updates…"),
        [this] {
            // A missing callback leaves the entry disabled, since the enabled function below tests
            // canCheckForUpdates before it calls it.
            if (services_.checkForUpdates) services_.checkForUpdates();
        },
        [this] { return services_.canCheckForUpdates && services_.canCheckForUpdates(); });
    add(help, "action.about", tr("About Varnelt Rivodi"), [this] {
        if (services_.about) services_.about();
    })->setMenuRole(QAction::AboutRole);
}

void AppCommands::follow() {
    using workspace::CreditModel;
    using workspace::WindowState;
    // The list compiles because its signals share one type. A signal with other parameters needs a
    // connect of its own, as focusChanged has below.
    for (const auto signal :
         {&CreditModel::libraryChanged, &CreditModel::scopeChanged, &CreditModel::activeProjectIDChanged,
          &CreditModel::folderChanged, &CreditModel::includesSubfoldersChanged, &CreditModel::rowsChanged,
          &CreditModel::selectionChanged, &CreditModel::filterChanged, &CreditModel::isReadingChanged,
          &CreditModel::isApplyingChanged, &CreditModel::lastOutcomeChanged, &CreditModel::recentFoldersChanged,
          &CreditModel::isStoppingChanged, &CreditModel::isReadingBibsChanged})
        connect(services_.model, signal, this, &AppCommands::refreshSoon);
    for (const auto signal : {&WindowState::showsInspectorChanged, &WindowState::focusedFieldChanged})
        connect(services_.state, signal, this, &AppCommands::refreshSoon);
    connect(&model().watcher(), &workspace::FolderWatcher::folderChanged, this, &AppCommands::refreshSoon);
    // This signal is also in the list above: there it updates whether the submenu is enabled, here
    // it rebuilds the entries.
    connect(services_.model, &CreditModel::recentFoldersChanged, this, &AppCommands::fillRecent);
    // The editing commands depend on which widget has the focus, and neither the model nor the
    // window state reports that.
    connect(qApp, &QApplication::focusChanged, this, &AppCommands::refreshSoon);
}

void AppCommands::refreshSoon() {
    if (!refreshTimer_.isActive()) refreshTimer_.start();
}

// Asks the state functions of items_ again and sets the results. setChecked() emits toggled but
// not triggered, so a new check mark does not run the command again.
void AppCommands::refresh() {
    for (const Item& item : items_) {
        if (item.enabled) item.action->setEnabled(item.enabled());
        if (item.title) item.action->setText(item.title());
        if (item.checked) item.action->setChecked(item.checked());
    }
}

bool AppCommands::eventFilter(QObject* watched, QEvent* event) {
    // Ctrl+K deletes to the end of the line in a text field; while a template field has the focus
    // the key is Insert Year of the Shot.
    if (event->type() == QEvent::ShortcutOverride && isTextEditor(watched)) {
        // Qt sends ShortcutOverride to the focused widget before it looks for a shortcut. If an
        // editor accepts it, the key is treated as ordinary input and the menu command does not
        // run.
        const auto* key = static_cast<QKeyEvent*>(event);
        const QList<QKeySequence> year = tableKeys("action.insertYear");
        const QKeySequence pressed(key->keyCombination());
        QAction* insert = action(QStringLiteral("action.insertYear"));
        // The key is taken from the editor only in the menu bar's own window and while a template
        // field has the focus. In a dialog, or in another text field, it keeps its editing
        // meaning.
        if (year.contains(pressed) && insert && bar_ && static_cast<QWidget*>(watched)->window() == bar_->window() &&
            state().focusedField()) {
            // A refresh may still be waiting on the timer, and the shortcut of a disabled action
            // does not fire. The handler in add() tests the focused field once more, so enabling
            // it early does not bypass that condition.
            insert->setEnabled(true);
            // Ignoring the event leaves the key to the shortcuts, and returning true keeps it from
            // the editor, which would accept it. Both are needed.
            event->ignore();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void AppCommands::closeWindow() {
    // There is no active window while another application has the focus, and the main window is
    // closed in that case. close() is a request, which the window may refuse in its close event.
    QWidget* window = QApplication::activeWindow();
    if (!window) window = MainWindowKeeper::window(QStringLiteral("main"));
    if (window) window->close();
}

void AppCommands::showMainWindow() {
    // The last argument is the way to open the window, handed over as a callback and not called
    // here.
    MainWindowKeeper::bringBack(QStringLiteral("main"), tr("Varnelt Rivodi"),
                                [this] { services_.openWindow(QStringLiteral("main")); });
}

}  // namespace varnelt
