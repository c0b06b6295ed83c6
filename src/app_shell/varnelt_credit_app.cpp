/*
 * Builds the application's windows on demand, keeps them by identifier and ties the menus and the
 * delegate to the one model. openWindow is the way in: it looks the identifier up, has makeWindow
 * build what is missing, and brings the window to the front. Making the main window also makes the
 * menu commands, and its shown hook connects the delegate, so that files waiting there reach the
 * model. A close request from any window made here ends in mayClose, which agrees while another
 * window is visible and otherwise asks the delegate to quit.
 */
#include "app_shell/varnelt_credit_app.hpp"

#include <QEvent>
#include <QMenuBar>
#include <QMessageBox>
#include <QVBoxLayout>

#include <chrono>
#include <nlohmann/json.hpp>

#include "app_services/app_identity.hpp"
#include "app_services/build_stamp.hpp"
#include "app_shell/app_commands.hpp"
#include "main_window/main_window.hpp"
#include "main_window/sidebar.hpp"
#include "credit/credit_journal.hpp"
#include "credit/credit_library_file.hpp"
#include "guide/guide_topics.hpp"
#include "restore/history_view.hpp"
#include "ui_kit/window_frame_placer.hpp"
#include "ui_kit/window_keys.hpp"
#include "settings_window/settings_view.hpp"
#include "crash_windows/crash_reports_toggle.hpp"
#include "crash_windows/crash_reports_view.hpp"
#include "crash_windows/report_problem_view.hpp"
#include "workspace/project_exchange.hpp"

namespace varnelt {

// These are the keys of windows_ and also the object names of the windows that windowAround makes.
const QString VarneltCreditApp::mainID = QStringLiteral("main");
const QString VarneltCreditApp::historyID = QStringLiteral("history");
const QString VarneltCreditApp::guideID = QStringLiteral("guide");
const QString VarneltCreditApp::reportID = QStringLiteral("report");
const QString VarneltCreditApp::crashesID = QStringLiteral("crashes");
const QString VarneltCreditApp::settingsID = QStringLiteral("settings");

namespace {

// A window of its own around one view.
QWidget* windowAround(QWidget* content, const QString& id, const QString& title, QSize size) {
    // It has no parent, so no other widget deletes it; the application's destructor does. The
    // content becomes its child and goes with it.
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(id);
    window->setWindowTitle(title);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    content->setParent(window);
    layout->addWidget(content);
    window->resize(size);
    return window;
}

// Asks before the last window of ours closes: closing it is quitting, and a quit may be refused.
class LastWindowGuard final : public QObject {
public:
    LastWindowGuard(QObject* parent, std::function<bool(QWidget*)> mayClose)
        : QObject(parent), mayClose_(std::move(mayClose)) {}

protected:
    // Both steps of a refusal are needed. Returning true keeps the event from the widget's own
    // close handling, and ignoring it tells QWidget::close that the window stays, since a close
    // event starts out accepted.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close && watched->isWidgetType() && !mayClose_(static_cast<QWidget*>(watched))) {
            event->ignore();
            return true;
        }
        return false;
    }

private:
    std::function<bool(QWidget*)> mayClose_;
};

}  // namespace

// No window is made here; the first openWindow call does that.
VarneltCreditApp::VarneltCreditApp(QObject* parent) : QObject(parent), model_(makeModel()), state_(makeWindowState()) {}

// A window that is already gone has left a null QPointer, and deleting null does nothing. The
// members then go in reverse order of declaration, so the file manager goes before the URL opener
// it was built on.
VarneltCreditApp::~VarneltCreditApp() {
    // The windows read the model and the state: they go first.
    for (auto& [id, window] : windows_) delete window.data();
}

std::unique_ptr<workspace::CreditModel> VarneltCreditApp::makeModel() {
    return std::make_unique<workspace::CreditModel>(CreditLibraryFile::standard(), UserDefaults::standard(),
                                                    CreditJournal::folder());
}

std::unique_ptr<workspace::WindowState> VarneltCreditApp::makeWindowState() {
    return std::make_unique<workspace::WindowState>();
}

bool VarneltCreditApp::openWindow(const QString& id) {
    QWidget* window = this->window(id);
    if (!window) window = makeWindow(id);
    if (!window) return false;
    // show() alone would leave a minimized window minimized.
    if (window->isMinimized()) window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
    return true;
}

QWidget* VarneltCreditApp::window(const QString& id) const {
    const auto found = windows_.find(id);
    // An entry whose window was deleted reads as null here, so openWindow makes that window again
    // under the same identifier.
    return found == windows_.end() ? nullptr : found->second.data();
}

bool VarneltCreditApp::showsOtherWindow(const QWidget* except) const {
    // A closed window can stay in the map hidden, so visibility decides and not the entry. Qt
    // counts a minimized window as visible, so one of those is enough to let another close.
    for (const auto& [id, window] : windows_)
        if (window && window != except && window->isVisible()) return true;
    return false;
}

QWidget* VarneltCreditApp::makeWindow(const QString& id) {
    QWidget* made = nullptr;
    if (id == mainID) {
        MainScene::Hooks hooks;
        hooks.shown = [this] {
            delegate_.openMainWindow = [this] { openWindow(mainID); };
            connectDelegate();
        };
        // The window is looked up when the close is asked for: while the scene is being built, the
        // map has no live entry for it yet.
        hooks.mayClose = [this] { return mayClose(window(mainID)); };
        hooks.quit = [this] { delegate_.requestQuit(); };
        auto* scene = new MainScene(*model_, *state_, delegate_.fileDialogs(), std::move(hooks));
        addMenus(*scene);
        // Opens where the user left it, and remembers each move and resize.
        WindowFramePlacer::keep(scene, UserDefaults::standard());
        made = scene;
    } else if (id == historyID) {
        made = windowAround(new HistoryView(*model_), id, tr("Restore"), {480, 520});
    } else if (id == guideID) {
        // The guide and the menus share one opener, made by whichever comes first. It must not be
        // replaced afterwards, because the others were given a reference to it.
        if (!urlOpener_) urlOpener_ = std::make_unique<DesktopUrlOpener>();
        made = windowAround(new GuideView(guideBook(), UserDefaults::standard(), *urlOpener_), id, tr("Guide"),
                            {1000, 720});
    } else if (id == reportID) {
        // The callback holds the model's address and asks for the library when it runs, so the
        // text shows the library as it is then, not as it was when the window opened.
        workspace::CreditModel* model = model_.get();
        made = windowAround(new ReportProblemView(
                                delegate_.reporter(), AppIdentity::credit(),
                                [model] { return libraryText(model->library()); }, &delegate_.crashReports()),
                            id, tr("Report a Problem"), {520, 680});
    } else if (id == crashesID) {
        made = windowAround(new CrashReportsView(delegate_.crashReports()), id, tr("Crash Reports"), {540, 560});
    } else if (id == settingsID) {
        CrashReports* reports = &delegate_.crashReports();
        made = windowAround(new SettingsView(delegate_.updater(), UserDefaults::standard(),
                                             [reports](QWidget* parent) -> QWidget* {
                                                 return new CrashReportsToggle(*reports, parent);
                                             }),
                            id, tr("Settings"), {540, 520});
    }
    // An unknown identifier leaves the map as it was, and openWindow answers false.
    if (!made) return nullptr;
    if (id != mainID) {
        // The main window asks through its own mayClose hook; the others get this filter. The
        // guard is a child of the window it watches, so it lives exactly as long as needed.
        made->installEventFilter(new LastWindowGuard(made, [this](QWidget* w) { return mayClose(w); }));
        shareCommands(*made);
    }
    // Escape closes the small windows, once no popup of theirs is open; Report a Problem's own
    // Escape is its Cancel.
    if (id == historyID || id == guideID || id == crashesID || id == settingsID) closeOnEscape(*made);
    windows_[id] = made;
    return made;
}

// Before the main window has been made there are no commands, and this adds nothing; addMenus
// catches up with the windows that are already open.
void VarneltCreditApp::shareCommands(QWidget& window) const {
    // The menu bar's actions carry the window context: added here, the same actions (one key
    // each, no second binding) answer in this window too, also while the main window is closed.
    if (commands_) window.addActions(commands_->applicationActions());
}

void VarneltCreditApp::addMenus(MainScene& scene) {
    // Both services outlive the main window: if it is made a second time, the new commands use the
    // same objects.
    if (!urlOpener_) urlOpener_ = std::make_unique<DesktopUrlOpener>();
    if (!fileManager_) fileManager_ = std::make_unique<DBusFileManager>(*urlOpener_);
    AppUpdater& updater = delegate_.updater();
    AppCommands::Services services;
    services.model = model_.get();
    services.state = state_.get();
    services.dialogs = &delegate_.fileDialogs();
    services.fileManager = fileManager_.get();
    services.defaults = &UserDefaults::standard();
    services.openWindow = [this](const QString& id) { return openWindow(id); };
    services.quit = [this] { delegate_.requestQuit(); };
    services.about = [this] {
        // The dialog's parent is looked up at the moment of the command, not stored.
        QMessageBox::about(window(mainID), tr("About Varnelt Rivodi"),
                           tr("Varnelt Rivodi %1").arg(QString::fromStdString(BuildStamp::current().buildLabel())));
    };
    services.canCheckForUpdates = [&updater] { return updater.canCheck(); };
    services.checkForUpdates = [&updater] { updater.checkFromMenu(); };
    BetaReporter* reporter = &delegate_.reporter();
    services.setReportContext = [reporter](const std::optional<std::string>& context) {
        reporter->setContext(context);
    };
    services.website = websiteURL();
    services.urlOpener = urlOpener_.get();
    auto* commands = new AppCommands(std::move(services), scene.menuBar(), &scene);
    // commands_ is a QPointer: once the commands are deleted it reads null, and shareCommands
    // skips them instead of using a dead pointer.
    commands_ = commands;
    // If the guide was opened first, for example, it has no commands until this loop gives it
    // some. The main window is left out because it has the menu bar itself.
    for (const auto& [id, window] : windows_)
        if (window && id != mainID) shareCommands(*window);
    // The commands object is the receiver, so Qt drops the connection when it is deleted, though
    // the updater lives on.
    connect(&updater, &AppUpdater::canCheckChanged, commands, &AppCommands::refreshSoon);
    // A project row's "Export…" uses the same panel as the Project menu.
    if (auto* sidebar = scene.findChild<Sidebar*>())
        sidebar->exportProject = [commands](const std::string& id) { commands->panels().exportProject(id); };
}

bool VarneltCreditApp::mayClose(QWidget* window) {
    if (showsOtherWindow(window)) return true;
    // No window of ours would be left: that is a quit, which goes through the delegate.
    delegate_.requestQuit();
    // The close itself is refused whatever the delegate decides; only the quit can end the
    // program.
    return false;
}

void VarneltCreditApp::connectDelegate() {
    workspace::CreditModel* model = model_.get();
    // Set before the waiting files are taken, so a file arriving from now on goes straight to the
    // model.
    delegate_.open = [model](const workspace::Paths& urls) { model->open(urls); };
    if (!delegate_.pending.empty()) {
        // The list is emptied before the model opens anything. Otherwise the next showing of the
        // main window would open the same files again, and a path added during the opening would
        // be lost by a later clear.
        workspace::Paths taken = std::move(delegate_.pending);
        delegate_.pending.clear();
        model->open(taken);
    }
    delegate_.model = model;
    BetaDiary* diary = &delegate_.reporter().diary();
    model->onLeftovers = [diary](const std::vector<LeftoverOutcome>& outcomes) { recordLeftovers(outcomes, *diary); };
}

void VarneltCreditApp::recordLeftovers(const std::vector<LeftoverOutcome>& outcomes, BetaDiary& diary) {
    for (const LeftoverOutcome& outcome : outcomes) {
        // One entry for each outcome, with the file's name but not its folder.
        diary.record("temporaneo rimasto: " + outcome.leftover.filename().string() + ", " +
                         std::string(toText(outcome.action)) + ", " + outcome.detail,
                     std::chrono::system_clock::now());
    }
}

std::optional<std::string> VarneltCreditApp::libraryText(const CreditLibrary& library) {
    try {
        const std::string bytes = workspace::makeJSONEncoder()(nlohmann::json(library));
        // The detour through QString turns byte sequences that are not valid UTF-8 into
        // replacement characters, so the result is always valid UTF-8. The explicit size keeps a
        // NUL byte from cutting the text short.
        return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toStdString();
    } catch (const std::exception&) { return std::nullopt; }
}

}  // namespace varnelt
