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
#include "app_services/seams.hpp"
#include "workspace/credit_model.hpp"

namespace varnelt {

class AppDelegate final : public QObject {
    Q_OBJECT
public:
    using Paths = workspace::Paths;
    enum class TerminateReply { cancel, now, later };

    // How long a quit waits for a stopped apply to end.
    static constexpr std::chrono::seconds quitWait{60};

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
    // True means: stop the apply and quit. The alert by default.
    std::function<bool()> confirmQuitWhileApplying;
    // Answers a deferred quit; true quits the event loop with 0.
    std::function<void(bool)> replyToTerminate;

    BetaReporter& reporter() { return *reporter_; }
    // Made on its first use.
    AppUpdater& updater();

    // Launch steps: part 1 before the event loop, part 2 at its first turn.
    void willFinishLaunching();
    void didFinishLaunching();

    void receive(const Paths& urls);
    void flushPending();
    // What a launch hands over: the arguments that name an existing local file or folder, made
    // absolute against `workingFolder`; URLs of other schemes and options are dropped.
    static Paths localPaths(const QStringList& arguments, const QString& workingFolder);
    // The command line and a second launch: local paths only; none activates nothing.
    void receiveArguments(const QStringList& arguments, const QString& workingFolder);
    // The user clicked the launcher or started the program again without arguments.
    void reopen();

    TerminateReply shouldTerminate();
    // A quit the user asked for: Quit, or closing the last window. True when the quit goes on.
    bool requestQuit();
    // A quit nobody is asked about (SIGTERM, the session's end): the apply stops after the photo
    // being written and the quit waits for it, at most quitWait.
    void terminateUnasked();
    bool isQuitting() const { return quitting_; }

    static bool isRunningTests();
    static bool defaultConfirmQuitWhileApplying();

private:
    void stopAndWait();

    std::unique_ptr<SilentPresenter> presenter_;
    std::unique_ptr<BetaReporter> reporter_;
    std::unique_ptr<AppUpdater> updater_;
    bool quitting_ = false;
};

}  // namespace varnelt
