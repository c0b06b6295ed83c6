/*
 * Runs a real write queue on files in a temporary home and records what it reports, so tests can
 * compare whole lists of callbacks. Harness builds the queue on first use and wires its callbacks
 * to one Told, guarded by a mutex because they may come from another thread. A held harness
 * replaces the queue's pause with a Gate: the drain stops there until release() opens it and waits
 * for the work to finish. The helpers at the end supply fixed times, file dates and short marks.
 */
#pragma once
// A sidecar write queue in a temporary family home, with every callback recorded, and a gate
// that holds the drain in its opening pause until the test lets it go.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include "sidecar/writer/sidecar_writer_queue.hpp"
#include "support/test_support.hpp"
#include "vocabulary/family_env.hpp"

namespace varnelt::test {

namespace fs = std::filesystem;
using SidecarWriter::Failure;
using SidecarWriter::Pending;
using SidecarWriter::Queue;
using SidecarWriter::Written;

// Opens once and never closes again. One condition variable serves both those waiting to pass and
// those waiting for a visitor, so each change wakes all of them.
class Gate {
public:
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    // Makes itself known through waiting_ before it blocks, which is what awaitVisitor() looks
    // for. Once the gate is open it returns at once.
    void pass() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
        --waiting_;
    }
    // Waits until someone stands at the closed gate.
    void awaitVisitor() {
        // Call it while the gate is closed. After open() the visitor leaves, waiting_ falls back
        // to 0, and this could wait forever.
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return waiting_ > 0; });
    }
    int visits() const {
        std::lock_guard lock(mutex_);
        return visits_;
    }
    void countVisit() {
        std::lock_guard lock(mutex_);
        ++visits_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    int waiting_ = 0;
    int visits_ = 0;
};

// Everything the queue told its owner, in order.
struct Told {
    // Order is kept within each list only; nothing here tells how a failure and a write followed
    // each other.
    std::vector<std::size_t> pending;
    std::vector<Failure> failures;
    std::vector<Written> written;
    std::vector<fs::path> newer;
    std::vector<std::size_t> rewrite;
    std::vector<std::size_t> setAside;
    std::vector<fs::path> fileRewritten;
    std::vector<std::pair<fs::path, bool>> rewriting;
    std::vector<std::pair<fs::path, Unwritable>> unwritable;
    std::vector<std::optional<std::string>> saveErrors;
};

class Harness {
public:
    // A held harness keeps the drain at its gate until release().
    explicit Harness(bool held = false, std::optional<EmbeddedFileWriter> route = std::nullopt,
                     std::optional<fs::path> rewriteFile = std::nullopt)
        : held_(held), route_(std::move(route)), rewriteFile_(std::move(rewriteFile)) {}
    ~Harness() {
        // Opened first, so that a drain standing at the gate can move on while the queue is taken
        // down.
        gate.open();
        queue_.reset();
    }

    // Separate from start(), so a test can change single settings and hand the result to
    // start(Setup).
    Queue::Setup setup() {
        Queue::Setup s;
        s.rewriteFile = rewriteFile_;
        s.embedded = route_;
        s.onPending = [this](std::size_t n) { record([&] { told_.pending.push_back(n); }); };
        s.onFailure = [this](const Failure& f) { record([&] { told_.failures.push_back(f); }); };
        s.onWritten = [this](const Written& w) {
            record([&] { told_.written.push_back(w); });
            // Runs after record() has let go of the mutex, so the extra hook may call told()
            // without a deadlock.
            if (onWrittenExtra) onWrittenExtra(w);
        };
        s.onNewer = [this](const fs::path& p) { record([&] { told_.newer.push_back(p); }); };
        s.onRewrite = [this](std::size_t n) { record([&] { told_.rewrite.push_back(n); }); };
        s.onSetAside = [this](std::size_t n) { record([&] { told_.setAside.push_back(n); }); };
        s.onFileRewritten = [this](const fs::path& p) { record([&] { told_.fileRewritten.push_back(p); }); };
        s.onRewriting = [this](const fs::path& p, bool w) { record([&] { told_.rewriting.emplace_back(p, w); }); };
        s.onUnwritable = [this](const fs::path& p, Unwritable u) {
            record([&] { told_.unwritable.emplace_back(p, u); });
        };
        if (held_) {
            s.delay = std::chrono::nanoseconds(1);
            // The pause lasts as long as the gate is shut, whatever the delay says. The visit is
            // counted before passing, so visits() includes a drain that is still waiting.
            s.sleep = [this](std::chrono::nanoseconds) {
                gate.countVisit();
                gate.pass();
            };
        }
        return s;
    }

    Queue& queue() {
        // Also starts a fresh queue after stop(). The gate is open by then, so that one is no
        // longer held.
        if (!queue_) start();
        return *queue_;
    }
    void start() { start(setup()); }
    void start(Queue::Setup s) {
        // Call stop() before starting a second time: the new queue is built before the assignment
        // destroys the old one.
        queue_ = std::make_unique<Queue>(std::move(s));
        queue_->setOnSaveError(
            [this](const std::optional<std::string>& e) { record([&] { told_.saveErrors.push_back(e); }); });
    }
    // What was recorded stays readable through told() after the queue is gone.
    void stop() {
        gate.open();
        queue_.reset();
    }
    void release() {
        gate.open();
        queue().waitUntilDrained();
    }

    Told told() const {
        // Hands out a copy made under the lock, so a test can compare it while the queue goes on
        // reporting.
        std::lock_guard lock(mutex_);
        return told_;
    }

    fs::path photo(const std::string& name, const std::string& content = "photo bytes") const {
        fs::path p = home.dir.path() / name;
        writeText(p, content);
        return p;
    }
    fs::path at(const std::string& name) const { return home.dir.path() / name; }

    std::function<void(const Written&)> onWrittenExtra;
    FamilyHome home;
    Gate gate;

private:
    // Runs f with the mutex held, so f must not call told() or record() again.
    template <class F>
    void record(F f) {
        std::lock_guard lock(mutex_);
        f();
    }

    bool held_;
    std::optional<EmbeddedFileWriter> route_;
    std::optional<fs::path> rewriteFile_;
    mutable std::mutex mutex_;
    Told told_;
    std::unique_ptr<Queue> queue_;
};

// Counts from a fixed moment, so at(7) is second 1,770,000,007 of the Unix clock on each run.
inline Instant at(int seconds) { return Instant(std::chrono::seconds(1'770'000'000 + seconds)); }

inline void setModified(const fs::path& p, Instant when) {
    // Splits the time into whole seconds and a rest: at(0) plus 2500 ms gives 1,770,000,002 s and
    // 500,000,000 ns. Access and modification time are both set.
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    times[0].tv_nsec = times[1].tv_nsec = static_cast<long>(ns % 1'000'000'000);
    if (::utimensat(AT_FDCWD, p.c_str(), times, 0) != 0) throw std::runtime_error("utimensat " + p.string());
}

inline Marks stars(int n, std::optional<LabelColor> color = std::nullopt, Flag flag = Flag::none) {
    return Marks(n, color, flag);
}

}  // namespace varnelt::test
