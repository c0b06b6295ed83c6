/*
 * Paths handed over from outside join one queue, which empties only while an open callback is set.
 * A quit either goes through at once or, while an apply runs, stops the apply and waits before it
 * answers through replyToTerminate. Both routes pass startQuitting first, and its flag makes a
 * repeated quit request return early. The model is held weakly and may be gone, so the quit paths
 * test it before they use it.
 */
#include "app_shell/app_delegate.hpp"

#include <QApplication>

#include "app_services/app_identity.hpp"
#include "app_services/single_instance.hpp"
#include "ui_kit/main_window_keeper.hpp"
#include "splash/splash_screen.hpp"

namespace varnelt {

AppDelegate::AppDelegate(QObject* parent)
    : QObject(parent), presenter_(std::make_unique<WidgetPresenter>(fileDialogs_)) {
    reporter_ = std::make_unique<BetaReporter>(AppIdentity::credit(), std::nullopt,
                                               BetaReporter::standardServices(*presenter_));
    // The reporter hands the previous run's crash to it at start().
    crashReports_ = std::make_unique<CrashReports>(AppIdentity::credit(), reporter_->crashQueue(),
                                                   CrashReports::standardServices(*presenter_));
    reporter_->setCrashReports(crashReports_.get());
    confirmQuitWhileApplying = [this] { return askToQuitWhileApplying(*presenter_); };
    // Answering false does nothing, so the program simply keeps running.
    replyToTerminate = [](bool quit) {
        if (quit) QCoreApplication::exit(0);
    };
}

AppDelegate::~AppDelegate() = default;

AppUpdater& AppDelegate::updater() {
    // The callback given to the updater writes to the reporter's diary; reporter_ is declared
    // before updater_ and therefore outlives it.
    if (!updater_) {
        updater_ = std::make_unique<AppUpdater>(
            true, [this](const std::string& message) { reporter_->diary().record(message, Clock::system().now()); },
            AppUpdater::standardServices(*presenter_));
    }
    return *updater_;
}

void AppDelegate::willFinishLaunching() {
    reporter_->start();
    SplashScreen::show(AppIdentity::credit(), true, std::chrono::milliseconds(2200));
    // "Same as the system" needs the desktop's answer; the windows stay behind the splash while
    // the first reads come back.
    if (!desktop_) {
        desktop_ = std::make_unique<DesktopSettings>();
        seguiDesktop(*desktop_);
    }
    storedAppearance(UserDefaults::standard()).applica();
}

void AppDelegate::didFinishLaunching() {
    updater().checkAtLaunch(std::chrono::seconds(3));
    crashReports_->askForConsent();
}

// Paths are queued before the window is brought back, so they wait in order if open isn't set yet.
// Two files on the command line at launch, for example, stay in pending until a flush finds open
// set.
void AppDelegate::receive(const Paths& urls) {
    pending.insert(pending.end(), urls.begin(), urls.end());
    if (open && !isRunningTests())
        MainWindowKeeper::bringBack(QStringLiteral("main"), QString::fromStdString(AppIdentity::credit().name),
                                    openMainWindow);
    flushPending();
}

void AppDelegate::flushPending() {
    if (!open || pending.empty()) return;
    // The queue is emptied before open runs, so a receive() made from inside it starts a fresh
    // queue and no path is handed over twice.
    Paths taken = std::move(pending);
    pending.clear();
    open(taken);
}

void AppDelegate::receiveArguments(const QStringList& arguments, const std::filesystem::path& workingFolder) {
    const Paths paths = SingleInstance::localPaths(arguments, workingFolder);
    if (paths.empty()) return;
    receive(paths);
}

void AppDelegate::reopen() {
    if (isRunningTests()) return;
    if (MainWindowKeeper::isShowing(QStringLiteral("main"))) return;
    MainWindowKeeper::bringBack(QStringLiteral("main"), QString::fromStdString(AppIdentity::credit().name),
                                openMainWindow);
}

// This is more than a query: when it returns later, the stop has already begun and stopAndWait
// gives the answer, so the caller must not reply itself. On cancel the apply goes on untouched.
AppDelegate::TerminateReply AppDelegate::shouldTerminate() {
    if (!model) return TerminateReply::now;
    if (!model->isApplying()) return TerminateReply::now;
    if (!confirmQuitWhileApplying()) return TerminateReply::cancel;
    stopAndWait();
    return TerminateReply::later;
}

bool AppDelegate::requestQuit() {
    // A second Quit during the wait is accepted without asking again.
    if (quitting_) return true;
    switch (shouldTerminate()) {
    case TerminateReply::cancel: return false;
    case TerminateReply::now:
        startQuitting();
        replyToTerminate(true);
        return true;
    case TerminateReply::later: return true;
    }
    return true;
}

void AppDelegate::terminateUnasked() {
    if (quitting_) return;
    if (model && model->isApplying()) {
        stopAndWait();
        return;
    }
    startQuitting();
    replyToTerminate(true);
}

void AppDelegate::sessionSaveRequested() {
    // quitting_ stays false here, so a later quit still takes its full path.
    if (model && model->isApplying()) model->stop();
}

void AppDelegate::startQuitting() {
    if (quitting_) return;
    // The flag is set before the callback, so a quit requested from inside it finds quitting_ true
    // and can't run it twice.
    quitting_ = true;
    if (quittingStarted) quittingStarted();
}

void AppDelegate::stopAndWait() {
    startQuitting();
    if (!model) {
        replyToTerminate(true);
        return;
    }
    model->stop();
    // At the end of the wait the event loop ends; a photo still being written then finishes
    // before the model goes, since its pool waits for its task.
    model->waitWhileApplying(quitWait).then(this, [this] { replyToTerminate(true); });
}

bool AppDelegate::isRunningTests() { return hasTestHostVariable(processEnvironment()); }

Aspetto AppDelegate::storedAppearance(const UserDefaults& defaults) {
    return Aspetto::memorizzato(defaults, Aspetto::system);
}

bool AppDelegate::askToQuitWhileApplying(Presenter& presenter) {
    const std::vector<std::string> buttons{tr("Keep Applying").toStdString(), tr("Stop and Quit").toStdString()};
    // The answer is a button's index: 1 is Stop and Quit. Index 0 or no answer at all gives false,
    // which keeps the apply running.
    return presenter.ask(tr("Rivodi is still applying. Quit anyway?").toStdString(),
                         tr("Rivodi finishes the photo it's writing and stops: the others stay as they are, and "
                            "the photos already written can be undone.")
                             .toStdString(),
                         buttons, 0, 1, Raised::byCommand) == std::optional<std::size_t>(1);
}

}  // namespace varnelt
