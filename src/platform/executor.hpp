#pragma once
// Somewhere to run a piece of work later: a worker thread, a pool, the main thread's event loop,
// or, in tests, a list that the test runs by hand.
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace varnelt {

class Executor {
public:
    virtual ~Executor() = default;
    // False when the job was not taken (the executor is stopping); it will never run.
    virtual bool post(std::function<void()> job) = 0;
};

// Keeps posted jobs until someone runs them, in the order they came. Any thread may post; the
// thread that runs them is the one that calls runOne or runAll.
class ManualExecutor : public Executor {
public:
    bool post(std::function<void()> job) override {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        return true;
    }

    // Runs the oldest job; false when there was none.
    bool runOne() {
        std::function<void()> job;
        {
            std::lock_guard lock(mutex_);
            if (jobs_.empty()) return false;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
        return true;
    }

    // Runs jobs, including those they post, until none is left; answers how many ran.
    std::size_t runAll() {
        std::size_t ran = 0;
        while (runOne()) ++ran;
        return ran;
    }

    std::size_t pending() const {
        std::lock_guard lock(mutex_);
        return jobs_.size();
    }

private:
    mutable std::mutex mutex_;
    std::deque<std::function<void()>> jobs_;
};

}  // namespace varnelt
