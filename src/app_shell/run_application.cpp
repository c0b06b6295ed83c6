#include "app_shell/run_application.hpp"

#include <QApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "app_services/app_language.hpp"
#include "app_services/crash_watch.hpp"
#include "app_services/dbus_family_notifications.hpp"
#include "app_services/single_instance.hpp"
#include "app_shell/varnelt_credit_app.hpp"
#include "splash/splash_screen.hpp"
#include "ui_kit/window_frame_placer.hpp"

namespace varnelt {
namespace {

// How long a relaunched instance waits for the quitting one to let the guard go.
constexpr std::chrono::seconds relaunchWait{5};

// The read end of the pipe a SIGTERM writes to, turned into an orderly quit on the main thread.
class QuitPipe {
public:
    explicit QuitPipe(std::function<void()> onTerm) {
        if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) return;
        notifier_ = std::make_unique<QSocketNotifier>(fds_[0], QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                         [this, onTerm = std::move(onTerm)] {
                             char bytes[16];
                             while (::read(fds_[0], bytes, sizeof bytes) > 0) {}
                             onTerm();
                         });
        CrashWatch::setQuitPipe(fds_[1]);
    }
    ~QuitPipe() {
        CrashWatch::setQuitPipe(-1);
        notifier_.reset();
        for (int fd : fds_)
            if (fd >= 0) ::close(fd);
    }
    QuitPipe(const QuitPipe&) = delete;
    QuitPipe& operator=(const QuitPipe&) = delete;

private:
    int fds_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace

int runApplication(int argc, char** argv, const std::function<void(VarneltCreditApp&)>& started) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Varnelt Rivodi"));
    QApplication::setApplicationDisplayName(QStringLiteral("Varnelt Rivodi"));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.varnelt.Rivodi"));
    // Closing the last window is a quit that passes the delegate, not Qt's own.
    QApplication::setQuitOnLastWindowClosed(false);

    int code = 0;
    {
        QStringList arguments = QApplication::arguments().mid(1);
        const std::filesystem::path workingFolder = std::filesystem::current_path();
        // A relaunch for a new language: the quitting instance lets the guard go before it starts
        // us, or soon after; we wait for it up to 5 s.
        const bool relaunched =
            arguments.removeAll(QString::fromLatin1(AppLanguage::relaunchArgument.data(),
                                                    qsizetype(AppLanguage::relaunchArgument.size()))) > 0;

        // A second launch hands its photos and folders (or, without arguments, a wish to see the
        // main window) to the first and ends; arguments of which none is a local path ask nothing.
        SingleInstance instance;
        SingleInstance::Claim claim = instance.claim();
        if (relaunched) {
            const auto deadline = std::chrono::steady_clock::now() + relaunchWait;
            while (claim == SingleInstance::Claim::another && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                claim = instance.claim();
            }
        }
        switch (claim) {
        case SingleInstance::Claim::another: {
            const InstancePaths paths = SingleInstance::localPaths(arguments, workingFolder);
            if (!arguments.isEmpty() && paths.empty()) return 0;
            if (instance.forward(paths)) return 0;
            std::fprintf(stderr, "varnelt-rivodi: the running Varnelt Rivodi did not answer\n");
            return 1;
        }
        case SingleInstance::Claim::unavailable:
            std::fprintf(stderr, "varnelt-rivodi: running without the single-instance guard: %s\n",
                         instance.error().c_str());
            break;
        case SingleInstance::Claim::first: break;
        }

        // The language is chosen once per run; a change in the settings waits for a relaunch.
        AppLanguage::start(application, UserDefaults::standard());
        DBusFamilyNotifications::installStandard();
        WindowFramePlacer::install(UserDefaults::standard());
        VarneltCreditApp app;
        AppDelegate& delegate = app.delegate();
        // The lock goes as soon as quitting is decided, so that a relaunch can take over.
        delegate.quittingStarted = [&instance] { instance.release(); };
        QObject::connect(&instance, &SingleInstance::openAsked, &app,
                         [&delegate](const InstancePaths& paths) { delegate.receive(paths); });
        QObject::connect(&instance, &SingleInstance::bringBackAsked, &app, [&delegate] { delegate.reopen(); });
        QuitPipe quitPipe([&delegate] {
            // Keys that arrived before the signal are still the user's: they go in, and are saved, first.
            QCoreApplication::processEvents();
            delegate.terminateUnasked();
        });
        delegate.willFinishLaunching();

        // A save request comes at checkpoints too: it stops an apply, and only the logout quits.
        QObject::connect(&application, &QGuiApplication::commitDataRequest, &app,
                         [&delegate](QSessionManager&) { delegate.sessionSaveRequested(); });
        QObject::connect(&application, &QCoreApplication::aboutToQuit, &app, [&app, &delegate, &instance] {
            // Whatever was typed last reaches the file before the process ends.
            app.model().waitForLibrarySaves();
            if (app.model().isApplying()) app.model().stop();
            delegate.reporter().quit();
            instance.release();
        });

        delegate.receiveArguments(arguments, workingFolder);
        app.openWindow(VarneltCreditApp::mainID);
        if (started) started(app);
        QTimer::singleShot(0, &app, [&delegate] { delegate.didFinishLaunching(); });
        code = QApplication::exec();
    }
    // A launch card still fading, or a window nobody owns, goes before the application object.
    SplashScreen::dismiss();
    qDeleteAll(QApplication::topLevelWidgets());
    return code;
}

}  // namespace varnelt
