#pragma once
// The application for the whole run: the one workspace model, the one window state and the
// delegate, and its windows by identifier, each made when first opened and raised after that.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_services/beta_diary.hpp"
#include "app_shell/app_delegate.hpp"
#include "photo_file/leftover_outcome.hpp"
#include "workspace/credit_model.hpp"
#include "workspace/window_state.hpp"

namespace varnelt {

class AppCommands;
class DBusFileManager;
class DesktopUrlOpener;
class MainScene;

class VarneltCreditApp final : public QObject {
    Q_OBJECT
public:
    // The window identifiers the menus open.
    static const QString mainID;
    static const QString historyID;
    static const QString guideID;
    static const QString reportID;
    static const QString crashesID;
    static const QString settingsID;

    explicit VarneltCreditApp(QObject* parent = nullptr);
    ~VarneltCreditApp() override;

    // The standard library file, settings and journal folder.
    static std::unique_ptr<workspace::CreditModel> makeModel();
    static std::unique_ptr<workspace::WindowState> makeWindowState();

    workspace::CreditModel& model() { return *model_; }
    workspace::WindowState& state() { return *state_; }
    AppDelegate& delegate() { return delegate_; }

    // Shows the window with that identifier, made on its first opening; false for an unknown one.
    bool openWindow(const QString& id);
    // The window with that identifier when it was made.
    QWidget* window(const QString& id) const;
    // Whether a window of ours other than `except` is on screen.
    bool showsOtherWindow(const QWidget* except) const;
    // Closing a window while another of ours shows just closes it; closing the last one asks the
    // delegate to quit instead (no process is left without a window) and keeps it.
    bool mayClose(QWidget* window);

    // Run each time the main window comes on screen.
    void connectDelegate();
    static void recordLeftovers(const std::vector<LeftoverOutcome>& outcomes, BetaDiary& diary);
    // The library as pretty JSON for problem reports; none when it cannot be encoded.
    static std::optional<std::string> libraryText(const CreditLibrary& library);

private:
    QWidget* makeWindow(const QString& id);
    void addMenus(MainScene& scene);
    // The application's commands and their keys in a window other than the main one.
    void shareCommands(QWidget& window) const;

    AppDelegate delegate_;
    std::unique_ptr<workspace::CreditModel> model_;
    std::unique_ptr<workspace::WindowState> state_;
    std::map<QString, QPointer<QWidget>> windows_;
    std::unique_ptr<DesktopUrlOpener> urlOpener_;
    std::unique_ptr<DBusFileManager> fileManager_;
    QPointer<AppCommands> commands_;
};

}  // namespace varnelt
