/*
 * Exercises named notifications delivered inside one process: post runs the handlers observing
 * that name before it returns, until their observation is stopped or destroyed. The tests cover
 * handlers that stop themselves or throw, an observation that outlives its centre, and posts
 * racing with a stop. One test swaps the shared standard centre and has to put the previous one
 * back for the tests after it.
 */
#include "platform/family_notifications.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace varnelt {
namespace {

TEST(FamilyNotifications, namesCarryTheFamilyPrefix) {
    EXPECT_EQ(familyNotificationName("cameraBodiesChanged"), "com.varnelt.cameraBodiesChanged");
    EXPECT_EQ(familyNotificationName("rinominati"), "com.varnelt.rinominati");
}

TEST(FamilyNotifications, deliversANameToItsObserversUntilTheyStop) {
    InProcessNotifications centre;
    int a = 0, b = 0, other = 0;
    auto first = centre.observe("x", [&] { ++a; });
    auto second = centre.observe("x", [&] { ++b; });
    auto third = centre.observe("y", [&] { ++other; });
    centre.post("x");
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(other, 0);

    first.stop();
    EXPECT_FALSE(first.active());
    { auto gone = std::move(second); }  // a destroyed observation stops too
    centre.post("x");
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 1);
    centre.post("nobody listens");
}

TEST(FamilyNotifications, letsAHandlerStopItselfAndSurvivesAFailingHandler) {
    InProcessNotifications centre;
    int calls = 0, after = 0;
    // Declared before observe is called so that the handler can capture it by reference; it is
    // filled before the first post.
    FamilyNotifications::Observation self;
    self = centre.observe("x", [&] {
        ++calls;
        // The handler is still running here, so a stop that waited for it to finish would never
        // return.
        self.stop();
    });
    auto failing = centre.observe("x", [] { throw std::runtime_error("receiver failed"); });
    auto later = centre.observe("x", [&] { ++after; });
    testing::internal::CaptureStderr();
    centre.post("x");
    centre.post("x");
    testing::internal::GetCapturedStderr();
    // The first post ended the self-stopping handler, while the last one ran on both posts
    // although the handler registered before it threw each time.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(after, 2);
}

TEST(FamilyNotifications, outlivingTheCentreIsHarmless) {
    FamilyNotifications::Observation observation;
    {
        InProcessNotifications centre;
        observation = centre.observe("x", [] {});
    }
    // The centre is already destroyed, so stop must not reach into it.
    observation.stop();
    SUCCEED();
}

TEST(FamilyNotifications, replacesTheStandardCentre) {
    auto mine = std::make_shared<InProcessNotifications>();
    auto previous = FamilyNotifications::replaceStandard(mine);
    EXPECT_EQ(FamilyNotifications::standard(), mine);
    int seen = 0;
    auto observation = FamilyNotifications::standard()->observe("x", [&] { ++seen; });
    mine->post("x");
    EXPECT_EQ(seen, 1);
    FamilyNotifications::replaceStandard(previous);
    EXPECT_EQ(FamilyNotifications::standard(), previous);
    // Passing null still leaves a centre in place, as the next line checks.
    EXPECT_NE(FamilyNotifications::replaceStandard(nullptr), nullptr);
    EXPECT_NE(FamilyNotifications::standard(), nullptr);
    FamilyNotifications::replaceStandard(previous);
}

// Once stop() returns, the handler never runs again, however posts and stops interleave.
TEST(FamilyNotifications, neverCallsAStoppedObserverFromOtherThreads) {
    InProcessNotifications centre;
    std::atomic<bool> stopped{false}, lateCall{false}, done{false};
    auto observation = centre.observe("x", [&] {
        if (stopped.load()) lateCall = true;
    });
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t)
        posters.emplace_back([&] {
            while (!done.load()) centre.post("x");
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    observation.stop();
    // Set only after stop has returned, so a handler that reads true has run too late. The posters
    // go on for another 20 ms to give such a call time to show.
    stopped = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The posting loops end only on this flag, so it must be set before the joins.
    done = true;
    for (auto& t : posters) t.join();
    EXPECT_FALSE(lateCall.load());
}

}  // namespace
}  // namespace varnelt
