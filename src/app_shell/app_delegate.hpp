#pragma once
// The application's side of the desktop: the launch steps, the files and folders handed over on
// the command line or by a second launch, bringing the main window back, and every quit, which
// asks first while an apply writes photos.
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "app_services/app_updater.hpp"
#include "app_services/beta_reporter.hpp"
#include "app_services/crash_reports.hpp"
#include "app_services/seams.hpp"
#include "app_services/user_defaults.hpp"
#include "ui_kit/appearance.hpp"
#include "ui_kit/desktop.hpp"
#include "workspace/credit_model.hpp"

namespace varnelt {

class AppDelegate final : public QObject {
    Q_OBJECT
public:
    using Paths = workspace::Paths;
    enum class TerminateReply { cancel, now, later };

    explicit AppDelegate(QObject* parent = nullptr);
    ~AppDelegate() override;

    // Passes files and folders to the model; set when the main window shows.
    std::function<void(const Paths&)> open;
    // Open requests not yet handed to the model, oldest first.
    Paths pending;
    // Opens the window "main"; set when the main window shows.
    std::function<void()> openMainWindow;
    // The workspace model; the delegate never keeps it alive.
    QPointer<workspace::CreditModel> model;
    // True means: stop the apply and quit. The question by default.
    std::function<bool()> confirmQuitWhileApplying;
    // Answers a deferred quit; true quits the event loop with 0.
    std::function<void(bool)> replyToTerminate;
    // Told once, when a quit has been decided (before any wait for the apply).
    std::function<void()> quittingStarted;
    // How long a quit waits for a stopped apply to end.
    std::chrono::milliseconds quitWait = std::chrono::seconds(60);

    BetaReporter& reporter() { return *reporter_; }
    CrashReports& crashReports() { return *crashReports_; }
    Presenter& presenter() { return *presenter_; }
    FileDialogs& fileDialogs() { return fileDialogs_; }
    // Made on its first use.
    AppUpdater& updater();

    // Launch steps: part 1 before the event loop, part 2 at its first turn.
    void willFinishLaunching();
    void didFinishLaunching();

    void receive(const Paths& urls);
    void flushPending();
    // The command line: its existing local files and folders; none activates nothing.
    void receiveArguments(const QStringList& arguments, const std::filesystem::path& workingFolder);
    // The program was started again without arguments.
    void reopen();

    TerminateReply shouldTerminate();
    // A quit the user asked for: Quit, or closing the last window. True when the quit goes on.
    bool requestQuit();
    // A quit nobody is asked about (SIGTERM, the session's end): the apply stops after the photo
    // being written and the quit waits for it, at most quitWait.
    void terminateUnasked();
    // The session manager asks for our data before a logout or at a checkpoint: an apply stops
    // after the photo being written, and the program stays (the logout itself ends it).
    void sessionSaveRequested();
    bool isQuitting() const { return quitting_; }

    static bool isRunningTests();
    // "light", "dark", else the system's.
    static Aspetto storedAppearance(const UserDefaults& defaults);
    // "Rivodi is still applying. Quit anyway?" with Keep Applying (the default) and Stop and Quit.
    static bool askToQuitWhileApplying(Presenter& presenter);

private:
    void startQuitting();
    void stopAndWait();

    WidgetFileDialogs fileDialogs_;
    std::unique_ptr<WidgetPresenter> presenter_;
    std::unique_ptr<BetaReporter> reporter_;
    std::unique_ptr<CrashReports> crashReports_;
    std::unique_ptr<AppUpdater> updater_;
    // The desktop's colour scheme and motion, followed from launch on.
    std::unique_ptr<DesktopSettings> desktop_;
    bool quitting_ = false;
};

}  // namespace varnelt
