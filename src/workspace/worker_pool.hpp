#pragma once
// The thread pools of the workspace. Each task first gives its thread an alternate signal stack
// (once per thread; later tasks pay a thread-local check), so that a stack overflow on a pool
// thread still reaches the crash log.
#include <cstddef>
#include <thread>
#include <utility>
#include <vector>

#include <QThreadPool>

#include "app_services/crash_watch.hpp"

namespace varnelt::workspace {

class WorkerPool : public QThreadPool {
public:
    template <typename Task>
    void start(Task&& task, int priority = 0) {
        QThreadPool::start(
            [task = std::forward<Task>(task)]() mutable {
                CrashWatch::prepareThread();
                task();
            },
            priority);
    }
};

// Runs run(from, to) over [0, count) in `slices` parts at once, the first on the calling thread,
// and returns when all are done; one part below `minimum`.
template <typename Run>
void inSlices(std::size_t count, std::size_t slices, std::size_t minimum, Run&& run) {
    if (count < minimum) slices = 1;
    std::vector<std::thread> others;
    for (std::size_t slice = 1; slice < slices; ++slice)
        others.emplace_back([&run, count, slices, slice] {
            CrashWatch::prepareThread();
            run(count * slice / slices, count * (slice + 1) / slices);
        });
    run(std::size_t{0}, count / slices);
    for (auto& other : others) other.join();
}

}  // namespace varnelt::workspace
