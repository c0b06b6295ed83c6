#pragma once
// The main window's menu bar as one command set: File, Edit, View, Project, Window and Help.
// It keeps no state of its own: titles, check marks and enabled states are computed from the
// model, the window state, the watcher and the updater, once per turn of the event loop after
// any of them changed, and every action checks its condition again before it acts, so that a
// key of a disabled item does nothing. Windows are opened by identifier. Main thread only.
#include <QMenuBar>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app_shell/window_panels.hpp"
#include "app_services/user_defaults.hpp"
#include "ui_kit/desktop.hpp"
#include "workspace/credit_model.hpp"
#include "workspace/window_state.hpp"

class QAction;
class QActionGroup;
class QMenu;

namespace varnelt {

class AppCommands final : public QObject {
    Q_OBJECT
public:
    struct Services {
        workspace::CreditModel* model = nullptr;
        workspace::WindowState* state = nullptr;
        FileDialogs* dialogs = nullptr;
        FileManager* fileManager = nullptr;
        UserDefaults* defaults = nullptr;  // "alwaysConfirm" for the apply items
        // Opens the window with that identifier ("main", "history", "guide", …).
        std::function<bool(const QString&)> openWindow;
        std::function<void()> quit;
        std::function<void()> about;
        // The updater: whether a check can start now, and the check; refresh() when it changes.
        std::function<bool()> canCheckForUpdates;
        std::function<void()> checkForUpdates;
        // The text on screen that a problem report carries; none clears it.
        std::function<void(const std::optional<std::string>&)> setReportContext;
        std::optional<QUrl> website;
        UrlOpener* urlOpener = nullptr;
    };

    // Fills `bar` (which must outlive nothing of this object's) and follows the services.
    AppCommands(Services services, QMenuBar* bar, QObject* parent = nullptr);
    ~AppCommands() override;

    QMenuBar* menuBar() const { return bar_; }
    WindowPanels& panels() { return panels_; }
    // The action with that object name ("action.openFolder"), or none.
    QAction* action(const QString& name) const;
    // The commands that belong to the application rather than to the main window (Close Window,
    // Quit, Preferences…, Restore…, the guide, the reports, Show Main Window): every window of
    // ours adds them, so that their keys work wherever the user is.
    QList<QAction*> applicationActions() const;
    // Computes every title, check and enabled state now.
    void refresh();

public Q_SLOTS:
    // Computes them at the next turn of the event loop; many calls in one turn compute once.
    void refreshSoon();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Item {
        QAction* action;
        std::function<bool()> enabled;
        std::function<QString()> title;
        std::function<bool()> checked;
    };

    QAction* add(QMenu* menu, const char* name, const QString& title, std::function<void()> run,
                 std::function<bool()> enabled = {}, std::function<QString()> title_ = {},
                 std::function<bool()> checked = {});
    void buildFile();
    void buildEdit();
    void buildView();
    void buildProject();
    void buildWindow();
    void buildHelp();
    void fillRecent();
    void follow();
    void closeWindow();
    void showMainWindow();

    workspace::CreditModel& model() const { return *services_.model; }
    workspace::WindowState& state() const { return *services_.state; }
    bool applying() const;
    bool canApply() const;
    bool hasTextFocus() const;

    Services services_;
    WindowPanels panels_;
    QPointer<QMenuBar> bar_;
    std::vector<Item> items_;
    QMenu* recent_ = nullptr;
    QMenu* tokens_ = nullptr;
    QActionGroup* filters_ = nullptr;
    QTimer refreshTimer_;
};

}  // namespace varnelt
