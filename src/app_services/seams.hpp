#pragma once
// What the application services ask of the world, each behind a small interface that tests
// replace with a fake (tests/app_services/fakes.hpp): the clock and its timers, the process
// environment, whether the machine is online, the mail program, opening a URL, starting a
// program, quitting, and what is shown to the user.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QUrl>

#include "platform/dates.hpp"

namespace varnelt {

// A scheduled timer; destroying it stops it.
class Timer {
public:
    virtual ~Timer() = default;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual Instant now() const = 0;
    // Calls `fire` after `interval`, and again every `interval` when repeating, on the thread
    // that scheduled it (which needs an event loop), until the timer is destroyed.
    virtual std::unique_ptr<Timer> schedule(std::chrono::milliseconds interval, bool repeating,
                                            std::function<void()> fire) = 0;

    static Clock& system();
};

using Environment = std::map<std::string, std::string>;
// The variables of this process.
Environment processEnvironment();
// Whether one of the test runner's two variables is present, whatever its value.
bool hasTestHostVariable(const Environment& environment);

class Reachability {
public:
    virtual ~Reachability() = default;
    virtual bool isOnline() const = 0;

    // QNetworkInformation's reachability where a backend exists; online without one.
    static Reachability& system();
};

struct ProcessResult {
    enum class State { notStarted, exited, killedBySignal, stillRunning };
    State state = State::notStarted;
    int exitCode = -1;  // when exited
    bool operator==(const ProcessResult&) const = default;
};

// A program started with an argument list, never through a shell; found on PATH when the name
// has no slash.
class ProcessLauncher {
public:
    virtual ~ProcessLauncher() = default;
    // Runs the program and waits for it up to `timeout`. A program still running then is left
    // to run (a mail program may stay open for as long as the user writes) and reaped later.
    virtual ProcessResult run(const std::string& program, const std::vector<std::string>& arguments,
                              std::chrono::milliseconds timeout) = 0;
    // Starts the program without waiting; false when it could not be started.
    virtual bool startDetached(const std::string& program, const std::vector<std::string>& arguments) = 0;

    static ProcessLauncher& system();
};

struct MailDraft {
    std::string to;
    std::string subject;
    std::string body;
    std::filesystem::path attachment;
};

class Mailer {
public:
    virtual ~Mailer() = default;
    // Hands the draft to the user's mail program; false when there is none or it refused.
    virtual bool compose(const MailDraft& draft) = 0;
};

// The desktop's "xdg-email --utf8 --subject … --body … --attach … <address>".
class XdgEmailMailer final : public Mailer {
public:
    explicit XdgEmailMailer(ProcessLauncher& launcher) : launcher_(launcher) {}
    bool compose(const MailDraft& draft) override;

private:
    ProcessLauncher& launcher_;
};

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual bool open(const QUrl& url) = 0;
};

// "xdg-open <url>", started detached.
class XdgUrlOpener final : public UrlOpener {
public:
    explicit XdgUrlOpener(ProcessLauncher& launcher) : launcher_(launcher) {}
    bool open(const QUrl& url) override;

private:
    ProcessLauncher& launcher_;
};

// Asking the application to quit, and hearing that it is about to.
class QuitRequest {
public:
    virtual ~QuitRequest() = default;
    // Asks the application to quit; it quits when its event loop comes back.
    virtual void requestQuit() = 0;
    // Calls `observer` when the application is about to quit, until removed.
    virtual std::uint64_t observeAboutToQuit(std::function<void()> observer) = 0;
    virtual void removeObserver(std::uint64_t token) = 0;

    // QCoreApplication::quit and aboutToQuit.
    static QuitRequest& application();
};

// A release of the update feed that is newer than this build.
struct UpdateRelease {
    std::string displayVersion;  // "1.5"
    std::string version;         // the build number, "215"
    std::string notes;           // plain text
    std::optional<QUrl> page;    // the release's web page
    bool operator==(const UpdateRelease&) const = default;
};

// The buttons of a question. Escape and closing choose the cancel button: the one titled
// "Cancel", or the only button. The default button (Return) is the one asked for; without one,
// the first button that is not the destructive one, so that a destructive button is never the
// default unless the caller names it. An index past the end counts as none.
std::optional<std::size_t> cancelButton(const std::vector<std::string>& buttons);
std::optional<std::size_t> defaultButton(const std::vector<std::string>& buttons, std::optional<std::size_t> asked,
                                         std::optional<std::size_t> destructive);

// Who raised a question: the user, through a command, or the program on its own (at launch, on a
// timer). A question that comes up on its own may meet keys typed for another window, which must
// not answer it.
enum class Raised { byCommand, onItsOwn };

// What the user sees: alerts, questions, the result of an update check they asked for, the save
// chooser.
class Presenter {
public:
    virtual ~Presenter() = default;
    virtual void alert(const std::string& message, const std::string& informative) = 0;
    // Asks with the buttons in order and waits for the answer: the index of the button chosen
    // (see defaultButton and cancelButton). An empty list shows one "OK" and answers 0. None when
    // the question ended without a choice (its loop quit at SIGTERM or logout): a caller must not
    // read that as any button, least of all the default.
    virtual std::optional<std::size_t> ask(const std::string& message, const std::string& informative,
                                           const std::vector<std::string>& buttons,
                                           std::optional<std::size_t> defaultChoice,
                                           std::optional<std::size_t> destructive, Raised raised) = 0;
    // Shows a release; true when the user asks for its page.
    virtual bool showUpdate(const UpdateRelease& release, Raised raised) = 0;
    // The answers of an interactive check that found nothing, or failed.
    virtual void showNoUpdate() = 0;
    virtual void showUpdateError(const std::string& description) = 0;
    // Asks where to save a file; absent when the user cancels.
    virtual std::optional<std::filesystem::path> chooseSaveLocation(const std::string& proposedName) = 0;
};

// A presenter that shows nothing and cancels every choice, for code run without windows: a
// question answers its cancel button, or its default without one.
class SilentPresenter final : public Presenter {
public:
    void alert(const std::string&, const std::string&) override {}
    std::optional<std::size_t> ask(const std::string&, const std::string&, const std::vector<std::string>& buttons,
                                   std::optional<std::size_t> defaultChoice, std::optional<std::size_t> destructive,
                                   Raised) override;
    bool showUpdate(const UpdateRelease&, Raised) override { return false; }
    void showNoUpdate() override {}
    void showUpdateError(const std::string&) override {}
    std::optional<std::filesystem::path> chooseSaveLocation(const std::string&) override { return std::nullopt; }
};

}  // namespace varnelt
