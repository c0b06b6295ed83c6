// The drain, suspension of photos, and the syncs that come before writes are reported.
#include <future>

#include <gtest/gtest.h>

#include "sidecar/sidecar_marks.hpp"
#include "sidecar/writer/writer_harness.hpp"

namespace varnelt::test {
namespace {

// A missing sidecar gives nullopt, so a photo that was not written fails the comparison with its
// marks instead of failing inside the read.
std::optional<Marks> marksIn(const fs::path& sidecar) {
    if (!fs::exists(sidecar)) return std::nullopt;
    const std::string text = readText(sidecar);
    return SidecarMarks::read(SidecarMarks::bytesOf(text));
}

// The gate stays closed until all 70 changes are queued, so one pass takes them together: 32
// writes and a flush, 32 more and a flush, then the last 6 and the flush of the emptied queue. The
// count taken inside the callback shows that each report comes after the flush covering it.
TEST(Drain, flushesAfterEvery32WritesAndOnceTheQueueRunsEmpty) {
    Harness h(true);
    std::vector<std::int64_t> syncsSeen;  // written on the executor, read after the drain
    Queue* queue = nullptr;
    h.onWrittenExtra = [&](const Written&) { syncsSeen.push_back(queue->fullSyncs()); };
    queue = &h.queue();
    std::vector<fs::path> photos;
    for (int i = 0; i < 70; ++i) {
        // Names p100 to p169 sort alike as text and as numbers, and the dates rise with them, so
        // the expected order is the same by either.
        photos.push_back(h.photo("p" + std::to_string(100 + i) + ".CR3"));
        queue->queueMarks(photos.back(), stars(1 + i % 5), MarkFields::stars, at(i), std::nullopt, std::nullopt);
    }
    h.release();

    const Told told = h.told();
    ASSERT_EQ(told.written.size(), 70u);
    for (int i = 0; i < 70; ++i) {
        EXPECT_EQ(told.written[i].photo, photos[i]);
        // Record 31 is the last to see one flush, record 32 the first to see two, and records 64
        // to 69 see three.
        EXPECT_EQ(syncsSeen[i], i < 32 ? 1 : i < 64 ? 2 : 3) << "record " << i << " came before its flush";
    }
    EXPECT_EQ(queue->fullSyncs(), 3);
    EXPECT_EQ(queue->writes(), 70);
    EXPECT_EQ(told.pending.back(), 0u);
    EXPECT_EQ(h.gate.visits(), 1);
}

TEST(Drain, syncsOneFolderPerDeviceAndSkipsFoldersThatAreGone) {
    Harness h;
    Queue& q = h.queue();
    fs::create_directories(h.at("one"));
    fs::create_directories(h.at("two"));
    fs::create_directories(h.at("gone"));
    const Written record{h.at("x.CR3"), SidecarStamp::absent(), std::nullopt};
    q.noteWritten(record, h.at("one"), false);
    q.noteWritten(record, h.at("two"), true);
    q.flushSyncs();
    EXPECT_EQ(q.fullSyncs(), 1);
    EXPECT_EQ(h.told().written.size(), 1u) << "a quiet record is synced, never reported";

    q.noteWritten(record, h.at("one"), false);
    q.noteWritten(record, "/proc", false);  // another file system, read-only: syncing it changes nothing
    q.flushSyncs();
    // The first flush had two folders on one device and made one sync; this one has two devices
    // and adds two.
    EXPECT_EQ(q.fullSyncs(), 3);

    q.noteWritten(record, h.at("gone"), false);
    fs::remove(h.at("gone"));
    q.flushSyncs();
    EXPECT_EQ(q.fullSyncs(), 3);
    // One record from the first flush, where the other was quiet, two from the second and one from
    // the third: a folder that is gone costs the sync but not the report.
    EXPECT_EQ(h.told().written.size(), 4u);
}

TEST(Drain, holdsTheChangesOfSuspendedPhotosUntilTheyAreResumed) {
    Harness h(true);
    Queue& q = h.queue();
    const fs::path a = h.photo("a.CR3"), b = h.photo("b.CR3"), c = h.photo("c.CR3");
    q.suspend({a, c});
    q.queueMarks(a, stars(2), MarkFields::stars, at(1), std::nullopt, std::nullopt);
    q.queueMarks(b, stars(3), MarkFields::stars, at(1), std::nullopt, std::nullopt);
    q.queueMarks(c, stars(4), MarkFields::stars, at(1), std::nullopt, std::nullopt);
    h.release();
    q.queueOrientation(a, 6, at(2), std::nullopt);
    // This returns although a and c still hold changes: what is set aside does not keep the drain
    // waiting, yet pendingCount goes on counting it.
    q.waitUntilDrained();

    Queue::State s = q.snapshot();
    EXPECT_EQ(marksIn(h.at("b.xmp")), stars(3));
    EXPECT_FALSE(fs::exists(h.at("a.xmp")));
    ASSERT_EQ(s.aside.size(), 2u);
    EXPECT_EQ(s.aside.at(a).marks, stars(2));
    EXPECT_EQ(s.aside.at(a).orientation, 6) << "a second change while suspended is merged into the first";
    EXPECT_EQ(q.pendingCount({h.home.dir.path().string()}), 2u);

    // The photo vanishes while its change is held, so resuming has nothing to write beside: the
    // path lands in movedAway and not in failures.
    fs::remove(c);
    q.resume({a, c});
    q.waitUntilDrained();
    s = q.snapshot();
    EXPECT_EQ(marksIn(h.at("a.xmp")), stars(2));
    const std::string text = readText(h.at("a.xmp"));
    EXPECT_EQ(SidecarMarks::orientation(SidecarMarks::bytesOf(text)), 6);
    EXPECT_TRUE(s.aside.empty());
    EXPECT_EQ(s.movedAway, std::set<std::string>{c.string()});
    EXPECT_TRUE(s.failures.empty()) << "a photo gone while suspended is dropped quietly";
}

// The gate stays closed to the end, so the new change can still be seen in queued, where it must
// have taken up orientation 3 from the failed one.
TEST(Drain, acceptsAChangeOfTheFileMadeWhileItWasSuspended) {
    Harness h(true);
    Queue& q = h.queue();
    const fs::path a = h.photo("a.CR3", "before");
    Pending failed;
    failed.orientation = 3;
    q.recordFailure(a, "x", failed);
    q.suspend({a});
    writeText(a, "the owner rewrote it");
    q.resume({a});
    q.queueMarks(a, stars(1), MarkFields::stars, at(0), std::nullopt, std::nullopt);
    EXPECT_TRUE(q.rewritePaths().empty());
    EXPECT_EQ(q.snapshot().queued.at(a).orientation, 3);
}

TEST(Drain, suspendWaitsForTheRunningDrainToEnd) {
    Harness h(true);
    Queue& q = h.queue();
    const fs::path a = h.photo("a.CR3"), b = h.photo("b.CR3");
    q.queueMarks(a, stars(2), MarkFields::stars, at(1), std::nullopt, std::nullopt);
    // Without this wait the suspension could begin before the drain is under way and return at
    // once.
    h.gate.awaitVisitor();
    auto suspended = std::async(std::launch::async, [&] {
        // Nothing is queued for b: a suspension waits for the whole running pass, not just for
        // writes of the photos it names.
        q.suspend({b});
        return fs::exists(h.at("a.xmp"));
    });
    // A slow machine cannot make this fail, since a suspension that waits for the closed gate
    // times out however late it starts.
    EXPECT_EQ(suspended.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    h.gate.open();
    EXPECT_TRUE(suspended.get()) << "the drain wrote a before the suspension began";
    EXPECT_EQ(q.snapshot().suspended, std::set<std::string>{b.string()});
}

TEST(Drain, startsAtOnceWithoutDelayAndWaitingWithoutDrainReturns) {
    Harness h;
    std::atomic<int> slept{0};
    Queue::Setup setup = h.setup();
    setup.sleep = [&slept](std::chrono::nanoseconds) { ++slept; };
    h.start(setup);
    h.queue().waitUntilDrained();
    h.queue().queueMarks(h.photo("a.CR3"), stars(2), MarkFields::stars, at(1), std::nullopt, std::nullopt);
    h.queue().waitUntilDrained();
    EXPECT_EQ(marksIn(h.at("a.xmp")), stars(2));
    EXPECT_EQ(slept, 0);
}

// Callbacks run on the executor; whatever they call of the queue must neither deadlock nor run
// in the middle of the operation that called them.
TEST(Drain, callbacksMayCallBackIntoTheQueue) {
    Harness h(true);
    Queue* q = nullptr;
    const fs::path a = h.photo("a.CR3"), b = h.photo("b.CR3"), x = h.photo("x.CR3");
    std::atomic<bool> followUp{false};
    Queue::Setup setup = h.setup();
    auto pending = setup.onPending;
    setup.onPending = [&, pending](std::size_t n) {
        pending(n);
        (void)q->queuedCount();
        (void)q->snapshot();
        (void)q->pendingCount({"/"});
        (void)q->canEmbed(x);
        // This runs inside the pass it would wait for, so blocking here would never end; the call
        // has to return.
        q->waitUntilDrained();
        q->setProfile(LabelProfile::lightroomItalian());
    };
    auto written = setup.onWritten;
    setup.onWritten = [&, written](const Written& w) {
        written(w);
        // Only the first report queues b; otherwise the report of b would queue it again and the
        // queue would never run empty.
        if (!followUp.exchange(true)) q->queueMarks(b, stars(5), MarkFields::stars, at(3), std::nullopt, std::nullopt);
        q->suspend({x});
        q->resume({x});
        q->followRenames({{x.string(), x.string()}});
        q->retryRewrites();
        q->flushSyncs();
    };
    setup.onFailure = [&](const Failure&) { (void)q->failures(); };
    h.start(setup);
    q = &h.queue();
    q->queueMarks(a, stars(1), MarkFields::stars, at(1), std::nullopt, std::nullopt);
    q->recordFailure(h.at("gone.CR3"), "x", std::nullopt);
    h.release();
    EXPECT_EQ(marksIn(h.at("a.xmp")), stars(1));
    EXPECT_EQ(marksIn(h.at("b.xmp")), stars(5)) << "the change queued by a callback was written";
    EXPECT_EQ(q->snapshot().profile, LabelProfile::lightroomItalian());
}

}  // namespace
}  // namespace varnelt::test
