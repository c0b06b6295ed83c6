/*
 * Connects the service interfaces to the real system: Qt timers, network state, child processes,
 * the environment and the application's quit signal. The concrete classes are hidden here and
 * reached through static accessors that build one shared object on first use, while the mailer and
 * the URL opener work through whichever launcher they were given. The button rules near the end
 * are plain functions, which the silent presenter combines to answer a question without showing
 * it.
 */
#include "app_services/seams.hpp"

#include <cerrno>
#include <mutex>
#include <thread>

#include <QCoreApplication>
#include <QNetworkInformation>
#include <QProcess>
#include <QTimer>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/file_descriptor.hpp"

// POSIX leaves this declaration to the program; both the launcher and processEnvironment() read
// it.
extern char** environ;

namespace varnelt {

namespace {

class QtTimer final : public Timer {
public:
    QtTimer(std::chrono::milliseconds interval, bool repeating, std::function<void()> fire) {
        timer_.setInterval(interval);
        timer_.setSingleShot(!repeating);
        // The life sign and the daily check need no precision; a coarse timer lets the system
        // group wake-ups.
        timer_.setTimerType(Qt::CoarseTimer);
        // The connection ends with timer_, so destroying the QtTimer is enough to stop further
        // calls.
        QObject::connect(&timer_, &QTimer::timeout, std::move(fire));
        timer_.start();
    }

private:
    QTimer timer_;
};

class SystemClock final : public Clock {
public:
    Instant now() const override { return std::chrono::system_clock::now(); }
    std::unique_ptr<Timer> schedule(std::chrono::milliseconds interval, bool repeating,
                                    std::function<void()> fire) override {
        return std::make_unique<QtTimer>(interval, repeating, std::move(fire));
    }
};

class SystemReachability final : public Reachability {
public:
    bool isOnline() const override {
        // The backend must be loaded before instance() can return one. call_once makes
        // simultaneous first callers wait for that single load.
        std::call_once(loaded_, [] { QNetworkInformation::loadDefaultBackend(); });
        const QNetworkInformation* info = QNetworkInformation::instance();
        if (!info || !info->supports(QNetworkInformation::Feature::Reachability)) return true;
        auto r = info->reachability();
        // Disconnected, Local and Site count as offline. Unknown counts as online, in line with
        // the answer given when there is no backend.
        return r == QNetworkInformation::Reachability::Online || r == QNetworkInformation::Reachability::Unknown;
    }

private:
    mutable std::once_flag loaded_;
};

class SystemLauncher final : public ProcessLauncher {
public:
    ProcessResult run(const std::string& program, const std::vector<std::string>& arguments,
                      std::chrono::milliseconds timeout) override {
        std::vector<char*> argv;
        // By convention the first argument is the program's own name. The casts only satisfy the
        // signature, and the strings outlive the spawn call that reads these pointers.
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_t pid = -1;
        if (::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
            return {ProcessResult::State::notStarted, -1};
        // A steady clock keeps the limit right when the wall clock is changed during the wait.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            int status = 0;
            // With WNOHANG the call gives 0 while the child runs, its pid once it has ended and a
            // negative value on failure, so the loop can watch the deadline as well.
            const pid_t done = fileops::retryOnEINTR([&] { return ::waitpid(pid, &status, WNOHANG); });
            if (done == pid) {
                // posix_spawnp reports a missing program as exit code 127 of the child.
                if (WIFEXITED(status)) {
                    // A program that itself exits with 127 cannot be told apart from a missing one
                    // and gets the same answer.
                    if (WEXITSTATUS(status) == 127) return {ProcessResult::State::notStarted, 127};
                    return {ProcessResult::State::exited, WEXITSTATUS(status)};
                }
                return {ProcessResult::State::killedBySignal, -1};
            }
            // No exit status can be had, for example because the child was already reaped
            // elsewhere. This state keeps compose() from taking it for success.
            if (done < 0) return {ProcessResult::State::killedBySignal, -1};
            // Tested after the poll, so even a timeout of 0 looks at the child once. The sleep
            // below can carry the wait about 20 ms past the deadline.
            if (std::chrono::steady_clock::now() >= deadline) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Someone must still wait for the child, or it would remain a zombie after it ends. The
        // pid is captured by value because run() returns while this thread is still blocked.
        std::thread([pid] {
            int status = 0;
            (void)fileops::retryOnEINTR([&] { return ::waitpid(pid, &status, 0); });
        }).detach();
        return {ProcessResult::State::stillRunning, -1};
    }

    bool startDetached(const std::string& program, const std::vector<std::string>& arguments) override {
        QStringList args;
        for (const auto& a : arguments) args.append(QString::fromStdString(a));
        return QProcess::startDetached(QString::fromStdString(program), args);
    }
};

class ApplicationQuit final : public QuitRequest {
public:
    void requestQuit() override { QCoreApplication::quit(); }
    std::uint64_t observeAboutToQuit(std::function<void()> observer) override {
        // Incremented before use, so tokens start at 1 and 0 is not handed out.
        std::uint64_t token = ++last_;
        // Without an application object the caller still gets a token, but nothing is stored for
        // it; removeObserver() then finds no entry and returns.
        if (auto* app = QCoreApplication::instance())
            connections_[token] = QObject::connect(app, &QCoreApplication::aboutToQuit, std::move(observer));
        return token;
    }
    void removeObserver(std::uint64_t token) override {
        auto it = connections_.find(token);
        if (it == connections_.end()) return;
        QObject::disconnect(it->second);
        connections_.erase(it);
    }

private:
    std::uint64_t last_ = 0;
    std::map<std::uint64_t, QMetaObject::Connection> connections_;
};

}  // namespace

Clock& Clock::system() {
    static SystemClock clock;
    return clock;
}

Environment processEnvironment() {
    Environment environment;
    // The pointer itself can be null, for instance after clearenv(), hence the test before reading
    // an entry.
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        // Splits at the first equals sign, so "A=b=c" becomes the name "A" with the value "b=c".
        auto eq = entry.find('=');
        if (eq == std::string_view::npos) continue;
        environment.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
    }
    return environment;
}

bool hasTestHostVariable(const Environment& environment) {
    return environment.contains("XCTestConfigurationFilePath") || environment.contains("XCTestBundlePath");
}

Reachability& Reachability::system() {
    static SystemReachability reachability;
    return reachability;
}

ProcessLauncher& ProcessLauncher::system() {
    static SystemLauncher launcher;
    return launcher;
}

bool XdgEmailMailer::compose(const MailDraft& draft) {
    // Each value is an argument of its own, so spaces or quotes in the subject and body need no
    // escaping for a shell.
    ProcessResult result = launcher_.run(
        "xdg-email",
        {"--utf8", "--subject", draft.subject, "--body", draft.body, "--attach", draft.attachment.string(), draft.to},
        std::chrono::seconds(10));
    // A mail program still open after the ten seconds counts as having taken the draft; a signal,
    // a failed start or a non-zero exit code does not.
    return (result.state == ProcessResult::State::exited && result.exitCode == 0) ||
           result.state == ProcessResult::State::stillRunning;
}

bool XdgUrlOpener::open(const QUrl& url) {
    return launcher_.startDetached("xdg-open", {url.toString(QUrl::FullyEncoded).toStdString()});
}

QuitRequest& QuitRequest::application() {
    static ApplicationQuit quit;
    return quit;
}

// The title must match exactly. {"Save", "Cancel"} gives 1 and {"OK"} gives 0, while {"Yes", "No"}
// and an empty list give none.
std::optional<std::size_t> cancelButton(const std::vector<std::string>& buttons) {
    for (std::size_t i = 0; i < buttons.size(); ++i)
        if (buttons[i] == "Cancel") return i;
    if (buttons.size() == 1) return 0;
    return std::nullopt;
}

std::optional<std::size_t> defaultButton(const std::vector<std::string>& buttons, std::optional<std::size_t> asked,
                                         std::optional<std::size_t> destructive) {
    // An index in range wins even when it is the destructive button, since the caller named it.
    if (asked && *asked < buttons.size()) return asked;
    for (std::size_t i = 0; i < buttons.size(); ++i)
        if (i != destructive) return i;
    return std::nullopt;
}

std::optional<std::size_t> SilentPresenter::ask(const std::string&, const std::string&,
                                                const std::vector<std::string>& buttons,
                                                std::optional<std::size_t> defaultChoice,
                                                std::optional<std::size_t> destructive, Raised) {
    if (auto cancel = cancelButton(buttons)) return *cancel;
    // Without a cancel button the list is empty or has at least two entries. Two or more always
    // yield a default, so the fallback of 0 serves the empty list.
    return defaultButton(buttons, defaultChoice, destructive).value_or(0);
}

}  // namespace varnelt
