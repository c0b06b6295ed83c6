#include "app_shell/run_application.hpp"

#include <QApplication>
#include <QDir>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include "app_services/crash_watch.hpp"
#include "app_shell/varnelt_credit_app.hpp"

namespace varnelt {
namespace {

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

    VarneltCreditApp app;
    AppDelegate& delegate = app.delegate();
    QuitPipe quitPipe([&delegate] { delegate.terminateUnasked(); });
    delegate.willFinishLaunching();

    // The session is ending: no one to ask, so the apply stops after the photo being written.
    QObject::connect(&application, &QGuiApplication::commitDataRequest, &app,
                     [&delegate](QSessionManager&) { delegate.terminateUnasked(); });
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &app, [&app, &delegate] {
        if (app.model().isApplying()) app.model().stop();
        delegate.reporter().quit();
    });

    const QStringList arguments = QApplication::arguments().mid(1);
    delegate.receiveArguments(arguments, QDir::currentPath());
    app.openWindow(VarneltCreditApp::mainID);
    if (started) started(app);
    QTimer::singleShot(0, &app, [&delegate] { delegate.didFinishLaunching(); });
    return QApplication::exec();
}

}  // namespace varnelt
