/*
 * Stands in for the clock, network, process launcher, mail, browser, quitting and dialogs, so that
 * tests run without waiting or touching the desktop. Most fakes work alike: a call is recorded in
 * a public member, then a public result chosen beforehand is returned. FakeClock and FakeQuit also
 * keep callbacks, which run only when the test calls advance() or aboutToQuit(), on the calling
 * thread. No fake takes a lock.
 */
#pragma once
// Fakes of the application services' seams (app_services/seams.hpp), for these tests and for
// the tests of the modules built on them.
#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_services/seams.hpp"

namespace varnelt::test {

// A clock that stands still until advanced; its timers fire as time passes.
class FakeClock final : public Clock {
public:
    explicit FakeClock(Instant start = Instant(std::chrono::seconds(1'740'000'000))) : now_(start) {}

    Instant now() const override { return now_; }
    // Jumps without firing anything; timers that became due meanwhile fire at the next advance().
    void set(Instant at) { now_ = at; }

    // The caller must keep the returned handle, since destroying it cancels the timer. The first
    // firing is one interval from now, for repeating timers too.
    std::unique_ptr<Timer> schedule(std::chrono::milliseconds interval, bool repeating,
                                    std::function<void()> fire) override {
        auto entry = std::make_shared<Entry>(Entry{now_ + interval, interval, repeating, std::move(fire), true});
        entries_.push_back(entry);
        return std::make_unique<Handle>(entry);
    }

    // Moves the clock on, firing every timer that falls due on the way, in time order.
    void advance(std::chrono::milliseconds by) {
        // The end is fixed before any callback runs, so a callback that reads or sets the clock
        // does not shift it.
        const Instant end = now_ + by;
        // Looks for the next timer afresh each round, because a callback may start or cancel
        // timers. A 100 ms repeating timer advanced by 250 ms fires at 100 and 200 and stays due
        // at 300. On equal due times the one scheduled first goes first. A repeating timer needs a
        // positive interval, or its due time would never pass the end.
        for (;;) {
            std::shared_ptr<Entry> next;
            for (auto& e : entries_)
                if (e->alive && e->due <= end && (!next || e->due < next->due)) next = e;
            if (!next) break;
            // Set before the callback, so that now() inside it gives the moment the timer was due.
            now_ = next->due;
            // Done before firing, so a one-shot timer no longer counts as live in its own
            // callback.
            if (next->repeating) next->due += next->interval;
            else next->alive = false;
            auto fire = next->fire;  // the callback may stop its own timer
            fire();
        }
        now_ = end;
        // Cancelled entries are removed only here, after the loop, so no callback changes the list
        // by dropping a handle.
        std::erase_if(entries_, [](const auto& e) { return !e->alive; });
    }

    // Counts by flag, since cancelled entries stay in the list until the next advance().
    std::size_t liveTimers() const {
        return static_cast<std::size_t>(
            std::count_if(entries_.begin(), entries_.end(), [](const auto& e) { return e->alive; }));
    }

private:
    // Shared by the clock and the handle, so either may be destroyed first.
    struct Entry {
        Instant due;
        std::chrono::milliseconds interval;
        bool repeating;
        std::function<void()> fire;
        bool alive;
    };
    struct Handle final : Timer {
        explicit Handle(std::shared_ptr<Entry> e) : entry(std::move(e)) {}
        ~Handle() override { entry->alive = false; }
        std::shared_ptr<Entry> entry;
    };
    Instant now_;
    std::vector<std::shared_ptr<Entry>> entries_;
};

class FakeReachability final : public Reachability {
public:
    bool online = true;
    bool isOnline() const override { return online; }
};

// Records what it is asked to run and answers with a chosen result.
class FakeLauncher final : public ProcessLauncher {
public:
    struct Call {
        std::string program;
        std::vector<std::string> arguments;
        // Tells a startDetached() call from a run() call in the common list.
        bool detached;
    };
    std::vector<Call> calls;
    // Success unless the test chooses otherwise.
    ProcessResult runResult{ProcessResult::State::exited, 0};
    bool detachedResult = true;

    // The time limit is neither recorded nor applied; the answer comes at once.
    ProcessResult run(const std::string& program, const std::vector<std::string>& arguments,
                      std::chrono::milliseconds) override {
        calls.push_back({program, arguments, false});
        return runResult;
    }
    bool startDetached(const std::string& program, const std::vector<std::string>& arguments) override {
        calls.push_back({program, arguments, true});
        return detachedResult;
    }
};

class FakeMailer final : public Mailer {
public:
    std::vector<MailDraft> drafts;
    bool result = true;
    bool compose(const MailDraft& draft) override {
        // Recorded even when the result is set to failure, so tests can see the attempt.
        drafts.push_back(draft);
        return result;
    }
};

class FakeUrlOpener final : public UrlOpener {
public:
    std::vector<QUrl> opened;
    bool result = true;
    bool open(const QUrl& url) override {
        opened.push_back(url);
        return result;
    }
};

// Quits only when told to: requestQuit is recorded, aboutToQuit() plays the quit.
class FakeQuit final : public QuitRequest {
public:
    int requests = 0;
    void requestQuit() override { ++requests; }
    std::uint64_t observeAboutToQuit(std::function<void()> observer) override {
        // Tokens start at 1 and are not reused after removal, so an old token cannot remove a
        // newer observer.
        observers_[++last_] = std::move(observer);
        return last_;
    }
    void removeObserver(std::uint64_t token) override { observers_.erase(token); }
    void aboutToQuit() {
        // Observers may remove themselves or others while being called, so the loop walks a copy
        // and skips those already gone. They run in the order they registered; one added during
        // the quit is not called.
        auto copy = observers_;
        for (auto& [token, observer] : copy)
            if (observers_.contains(token)) observer();
    }
    std::size_t observers() const { return observers_.size(); }

private:
    std::uint64_t last_ = 0;
    std::map<std::uint64_t, std::function<void()>> observers_;
};

class FakePresenter final : public Presenter {
public:
    std::vector<std::pair<std::string, std::string>> alerts;
    std::vector<UpdateRelease> updates;
    // Same index as in updates: both lists grow together in showUpdate().
    std::vector<Raised> updatesRaised;  // beside `updates`
    int noUpdates = 0;
    std::vector<std::string> errors;
    bool wantsPage = false;
    std::vector<std::string> proposedNames;
    std::optional<std::filesystem::path> saveLocation;
    struct Question {
        std::string message;
        std::string informative;
        std::vector<std::string> buttons;
        std::optional<std::size_t> defaultChoice;
        std::optional<std::size_t> destructive;
        Raised raised;
    };
    std::vector<Question> questions;
    std::optional<std::size_t> answer;  // absent: the default button
    bool unanswered = false;            // the question ends without a choice

    void alert(const std::string& message, const std::string& informative) override {
        alerts.emplace_back(message, informative);
    }
    std::optional<std::size_t> ask(const std::string& message, const std::string& informative,
                                   const std::vector<std::string>& buttons, std::optional<std::size_t> defaultChoice,
                                   std::optional<std::size_t> destructive, Raised raised) override {
        questions.push_back({message, informative, buttons, defaultChoice, destructive, raised});
        // An unanswered question takes precedence over a set answer. Otherwise the answer is used,
        // then the default button, then button 0.
        if (unanswered) return std::nullopt;
        return answer.value_or(defaultButton(buttons, defaultChoice, destructive).value_or(0));
    }
    bool showUpdate(const UpdateRelease& release, Raised raised) override {
        updates.push_back(release);
        updatesRaised.push_back(raised);
        return wantsPage;
    }
    void showNoUpdate() override { ++noUpdates; }
    void showUpdateError(const std::string& description) override { errors.push_back(description); }
    std::optional<std::filesystem::path> chooseSaveLocation(const std::string& proposedName) override {
        proposedNames.push_back(proposedName);
        // While saveLocation is unset the caller gets no path, but the proposed name is still
        // recorded.
        return saveLocation;
    }
};

}  // namespace varnelt::test
