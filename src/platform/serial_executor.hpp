#pragma once
// One worker thread running posted jobs one at a time, in the order they were posted. A job
// that has to wait for something posts its continuation instead of blocking the worker. The
// sidecar write queue and the cull diary each own one.
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>

#include "platform/executor.hpp"

namespace varnelt {

class SerialExecutor : public Executor {
public:
    // The label names the executor in the report of a failed job.
    explicit SerialExecutor(std::string label);
    // Runs the jobs already posted, then stops the worker.
    ~SerialExecutor() override;
    SerialExecutor(const SerialExecutor&) = delete;
    SerialExecutor& operator=(const SerialExecutor&) = delete;

    // Jobs posted after the executor began to stop are dropped. An exception leaving a job is
    // reported on standard error and goes no further.
    bool post(std::function<void()> job) override;

    // True on the worker thread of this executor.
    bool isCurrent() const;

    const std::string& label() const { return label_; }

    // Runs f on the worker and waits for its result (or rethrows its exception). On the worker
    // itself it runs f at once, since waiting there could never end.
    template <class F>
    auto call(F&& f) -> std::invoke_result_t<F> {
        using R = std::invoke_result_t<F>;
        if (isCurrent()) return std::forward<F>(f)();
        auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(f));
        std::future<R> result = task->get_future();
        if (!enqueue([task] { (*task)(); })) throw std::runtime_error(label_ + " has stopped");
        return result.get();
    }

private:
    bool enqueue(std::function<void()> job);
    void loop();

    std::string label_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace varnelt
