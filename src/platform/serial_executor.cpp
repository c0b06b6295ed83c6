/*
 * Passes jobs from posting threads to one worker through a queue; one mutex guards the queue and
 * the stop flag. The worker takes a job under the lock but runs it unlocked, so a job can itself
 * post.
 */
#include "platform/serial_executor.hpp"

#include <exception>
#include <iostream>

namespace varnelt {

namespace {

// Which executor, if any, the calling thread works for.
thread_local const SerialExecutor* currentExecutor = nullptr;

}  // namespace

// worker_ is declared last, so the mutex, queue and flag exist before loop() touches them.
SerialExecutor::SerialExecutor(std::string label) : label_(std::move(label)), worker_([this] { loop(); }) {}

SerialExecutor::~SerialExecutor() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (worker_.joinable()) worker_.join();
}

bool SerialExecutor::isCurrent() const { return currentExecutor == this; }

bool SerialExecutor::post(std::function<void()> job) { return enqueue(std::move(job)); }

bool SerialExecutor::enqueue(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        // A job running during the stop may still post its continuation, which runs before the
        // destructor's join returns.
        if (stopping_ && !isCurrent()) return false;
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
    return true;
}

void SerialExecutor::loop() {
    currentExecutor = this;
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // Empty here implies stopping_: with two jobs queued at the stop, both run first.
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        try {
            job();
        } catch (const std::exception& e) {
            std::cerr << "varnelt: " << label_ << ": a job failed: " << e.what() << '\n';
        } catch (...) { std::cerr << "varnelt: " << label_ << ": a job failed\n"; }
    }
}

}  // namespace varnelt
