#pragma once
// The thread pools of the workspace. Each task first gives its thread an alternate signal stack
// (once per thread; later tasks pay a thread-local check), so that a stack overflow on a pool
// thread still reaches the crash log.
#include <utility>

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

}  // namespace varnelt::workspace
