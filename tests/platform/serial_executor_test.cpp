/*
 * Checks an executor that runs jobs in order on a worker thread, and another that holds them until
 * told to run. Posting queues a job, while a call also waits for its result. The test thread reads
 * the plain vector after the executor is destroyed, so it needs no lock.
 */
#include "platform/serial_executor.hpp"

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace varnelt {
namespace {

TEST(SerialExecutor, runsJobsInOrderOneAtATimeAndSurvivesAFailingJob) {
    std::vector<int> seen;
    {
        SerialExecutor executor("test executor");
        executor.post([] { throw std::runtime_error("boom"); });
        for (int i = 0; i < 100; ++i) executor.post([&seen, i] { seen.push_back(i); });
        // The call queues behind the throwing job and the 100 pushes, so an answer of 100 shows
        // that the exception did not end the worker.
        EXPECT_EQ(executor.call([&] { return seen.size(); }), 100u);
    }
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[static_cast<std::size_t>(i)], i);
}

TEST(SerialExecutor, aCallFromTheWorkerRunsAtOnceInsteadOfWaitingForItself) {
    SerialExecutor executor("test executor");
    std::atomic<bool> inner{false};
    executor.call([&] {
        EXPECT_TRUE(executor.isCurrent());
        executor.call([&] { inner = true; });
        EXPECT_TRUE(inner.load());
    });
    EXPECT_FALSE(executor.isCurrent());
}

TEST(SerialExecutor, jobsPostedBeforeDestructionStillRun) {
    std::atomic<int> ran{0};
    {
        SerialExecutor executor("test executor");
        for (int i = 0; i < 50; ++i)
            executor.post([&] {
                std::this_thread::yield();
                ++ran;
            });
    }
    EXPECT_EQ(ran.load(), 50);
}

TEST(ManualExecutor, runsWhatWasPostedOnlyWhenAsked) {
    ManualExecutor executor;
    std::vector<int> seen;
    executor.post([&] {
        seen.push_back(1);
        executor.post([&] { seen.push_back(3); });
    });
    executor.post([&] { seen.push_back(2); });
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(executor.pending(), 2u);
    // The count is 3, not 2: the first job posts another while it runs, and that one joins the end
    // of the queue.
    EXPECT_EQ(executor.runAll(), 3u);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace varnelt
