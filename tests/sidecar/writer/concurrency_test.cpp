// Several owner threads drive one queue at once: changes, renames, suspensions and waits. Run
// under ThreadSanitizer as well; here it shows that no change is lost on the way.
#include <thread>

#include <gtest/gtest.h>

#include "sidecar/sidecar.hpp"
#include "sidecar/sidecar_marks.hpp"
#include "sidecar/writer/writer_harness.hpp"

namespace varnelt::test {
namespace {

struct Owned {
    fs::path photo;
    int last = 0;
};

TEST(QueueConcurrency, loseNoChangeWhileThreadsQueueRenameSuspendAndWaitAtOnce) {
    Harness h;
    // A short pause per pass lets changes gather, as the queue is meant to be used.
    Queue::Setup setup = h.setup();
    setup.delay = std::chrono::milliseconds(10);
    h.start(setup);
    Queue& q = h.queue();
    constexpr int threads = 4, photosEach = 3, rounds = 16;
    std::vector<std::vector<Owned>> owned(threads);
    for (int t = 0; t < threads; ++t)
        for (int p = 0; p < photosEach; ++p)
            owned[t].push_back({h.photo("t" + std::to_string(t) + "p" + std::to_string(p) + ".CR3")});

    auto work = [&](int t) {
        auto& mine = owned[t];
        for (int r = 0; r < rounds; ++r) {
            Owned& o = mine[r % photosEach];
            o.last = 1 + (r + t) % 5;
            q.queueMarks(o.photo, stars(o.last), MarkFields::stars, std::chrono::system_clock::now(), std::nullopt,
                         std::nullopt);
            if (r % 7 == 3) {
                q.suspend({o.photo});
                o.last = 1 + (o.last % 5);
                q.queueMarks(o.photo, stars(o.last), MarkFields::stars, std::chrono::system_clock::now(), std::nullopt,
                             std::nullopt);
                q.resume({o.photo});
            }
            if (r % 11 == 5) {
                // The owner renames a photo: writing stops, the files move, the state follows.
                q.suspend({o.photo});
                const fs::path renamed =
                    o.photo.parent_path() / (o.photo.stem().string() + "r" + std::to_string(r) + ".CR3");
                const fs::path sidecar = Sidecar::url(o.photo);
                if (fs::exists(sidecar)) fs::rename(sidecar, Sidecar::url(renamed));
                fs::rename(o.photo, renamed);
                q.followRenames({{o.photo.string(), renamed.string()}});
                q.resume({renamed});
                o.photo = renamed;
            }
            if (r % 13 == 8) q.waitUntilDrained();
            if (r % 5 == 0) (void)q.pendingCount({h.home.dir.path().string()});
        }
    };
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t) running.emplace_back(work, t);
    for (auto& thread : running) thread.join();
    q.waitUntilDrained();

    const Queue::State s = q.snapshot();
    EXPECT_TRUE(s.failures.empty());
    EXPECT_TRUE(s.queued.empty());
    EXPECT_TRUE(s.aside.empty());
    EXPECT_TRUE(s.suspended.empty());
    EXPECT_TRUE(s.rewrite.empty());
    for (const auto& mine : owned) {
        for (const auto& o : mine) {
            const fs::path sidecar = Sidecar::url(o.photo);
            ASSERT_TRUE(fs::exists(sidecar)) << sidecar;
            const std::string text = readText(sidecar);
            EXPECT_EQ(SidecarMarks::read(SidecarMarks::bytesOf(text)), stars(o.last)) << o.photo;
        }
    }
}

}  // namespace
}  // namespace varnelt::test
