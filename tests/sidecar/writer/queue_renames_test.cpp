// Stamps handed over by the owner, counts of waiting work, and state following renamed photos.
#include <gtest/gtest.h>

#include "sidecar/sidecar_marks.hpp"
#include "sidecar/writer/writer_harness.hpp"

namespace varnelt::test {
namespace {

// Gives changes that differ in a single number, so the tests can follow each one through a rename.
Pending orientationChange(int value) {
    Pending p;
    p.orientation = value;
    return p;
}

// All three parts come from n, so one number is enough to recognise a stamp.
SidecarStamp stamp(int n) { return SidecarStamp{n, "h" + std::to_string(n), static_cast<double>(n)}; }

TEST(PendingCount, countsEachPhotoAtOrInsideTheGivenPathsOnce) {
    Harness h(true);
    Queue& q = h.queue();
    for (const char* photo : {"/Photos/Job/a.CR3", "/Photos/Job/sub/b.NEF", "/Photos/Jobs/c.CR3"})
        q.queueOrientation(photo, 6, at(0), std::nullopt);
    // This photo now has both a queued change and a waiting rewrite, but must be counted once.
    q.recordFailure("/Photos/Job/a.CR3", "x", orientationChange(3));
    q.recordFailure("/Photos/Job", "x", orientationChange(3));
    EXPECT_EQ(q.pendingCount({"/Photos/Job"}), 3u) << "a, sub/b and the folder path itself";
    // With a trailing slash the entry for the folder path itself no longer counts, which leaves a
    // and sub/b.
    EXPECT_EQ(q.pendingCount({"/Photos/Job/"}), 2u);
    // The second path adds c. It was not in the count for /Photos/Job, so a folder whose name
    // merely begins the same way does not match.
    EXPECT_EQ(q.pendingCount({"/Photos/Job", "/Photos/Jobs"}), 4u);
    EXPECT_EQ(q.pendingCount({"/Elsewhere"}), 0u);
}

TEST(Stamps, addNeverOverwritesSetAlwaysDoesAndTakesThePhotoOutOfTheLost) {
    Harness h;
    Queue& q = h.queue();
    const fs::path raw = h.photo("a.CR3");
    q.addStamps({{raw.string(), stamp(1)}});
    // The photo already has a stamp and keeps it, while /b.CR3 is new and gets its own.
    q.addStamps({{raw.string(), stamp(2)}, {"/b.CR3", stamp(2)}});
    // A path without a stamp is left out of the answer and is no error.
    EXPECT_EQ(q.stampsFor({raw.string(), "/c.CR3"}), (std::map<std::string, SidecarStamp>{{raw.string(), stamp(1)}}));
    EXPECT_TRUE(q.stampsFor({"/c.CR3"}).empty());

    // A newer edit of the sidecar puts the photo among the lost.
    writeText(h.at("a.xmp"), *SidecarPatch::setMarks(stars(1), MarkFields::rating, LabelProfile::lightroomEnglish(),
                                                     at(0), std::nullopt, false));
    // The sidecar is dated at(5), after the change's at(0), and its one star differs from the
    // unmarked state the change started from.
    setModified(h.at("a.xmp"), at(5));
    Pending p;
    p.marks = stars(4);
    p.fields = MarkFields::stars;
    p.since = at(0);
    p.before = Marks::unmarked;
    // Writes the change directly, without queueing it, so the result can be checked at once.
    q.writeOne(p, raw);
    ASSERT_EQ(q.snapshot().lost, std::set<std::string>{raw.string()});
    q.setStamp(raw, stamp(3));
    EXPECT_EQ(q.stampsFor({raw.string()}).at(raw.string()), stamp(3));
    EXPECT_TRUE(q.snapshot().lost.empty());
}

struct Renames : ::testing::Test {
    Harness h{true};
    // Bound to the queue inside h, so h has to be declared first.
    Queue& q = h.queue();
    fs::path a = h.at("a.CR3"), b = h.at("b.CR3"), c = h.at("c.CR3"), d = h.at("d.CR3");

    // Fills the order a, b, c with a different value for each photo, so a check can tell whose
    // change ended up where.
    void queueAll() {
        q.queueMarks(a, stars(1), MarkFields::stars, at(1), std::nullopt, std::nullopt);
        q.queueOrientation(b, 6, at(2), std::nullopt);
        q.queueMarks(c, stars(3), MarkFields::stars, at(3), std::nullopt, std::nullopt);
    }
};

TEST_F(Renames, thatKeepEveryPathChangeNothingAndTellNothing) {
    queueAll();
    const std::size_t told = h.told().pending.size();
    // The second pair differs as text only: the extra dot names the same path, so it must not
    // count as a move.
    q.followRenames({{a.string(), a.string()}, {b.string(), (h.home.dir.path() / "." / "b.CR3").string()}});
    EXPECT_EQ(h.told().pending.size(), told);
    EXPECT_EQ(q.snapshot().order, (std::deque<fs::path>{a, b, c}));
}

TEST_F(Renames, moveAQueuedChangeToTheNewNameInItsPlace) {
    queueAll();
    q.followRenames({{b.string(), d.string()}});
    Queue::State s = q.snapshot();
    // The renamed photo keeps the middle place instead of going to the end.
    EXPECT_EQ(s.order, (std::deque<fs::path>{a, d, c}));
    EXPECT_EQ(s.queued.at(d).orientation, 6);
    EXPECT_FALSE(s.queued.count(b));
    EXPECT_EQ(h.told().pending.back(), 3u);
}

TEST_F(Renames, ontoAnotherQueuedPhotoLeaveOneMergedChange) {
    queueAll();
    q.followRenames({{a.string(), b.string()}});
    Queue::State s = q.snapshot();
    // The merged change stands once, in front of c. It joins the marks of a with the orientation
    // of b, which do not overlap.
    EXPECT_EQ(s.order, (std::deque<fs::path>{b, c}));
    ASSERT_EQ(s.queued.size(), 2u);
    EXPECT_EQ(s.queued.at(b).marks, stars(1));
    EXPECT_EQ(s.queued.at(b).orientation, 6);
    EXPECT_EQ(h.told().pending.back(), 2u);
}

TEST_F(Renames, carryWaitingRewritesBehindTheListAtTheNewPathAndSaveThem) {
    q.recordFailure(a, "x", orientationChange(3));
    q.recordFailure(b, "x", orientationChange(4));
    const std::size_t saves = h.told().rewrite.size();
    q.followRenames({{c.string(), d.string()}});
    EXPECT_EQ(h.told().rewrite.size(), saves) << "no waiting rewrite moved: no save";
    q.followRenames({{a.string(), b.string()}});
    Queue::State s = q.snapshot();
    EXPECT_EQ(s.rewrite.size(), 1u);
    ASSERT_EQ(s.rewrite.at(b.string()).size(), 2u);
    // The entry already at b stays in front and the one moved there goes behind it. They remain
    // two entries, although recordFailure would have merged them.
    EXPECT_EQ(s.rewrite.at(b.string())[0].orientation, 4);
    EXPECT_EQ(s.rewrite.at(b.string())[1].orientation, 3);
    EXPECT_EQ(h.told().rewrite.size(), saves + 1);
}

TEST(RenamesOfPhotoFiles, swapAllStateButTheRoutesAnswers) {
    auto asked = std::make_shared<std::atomic<int>>(0);
    EmbeddedFileWriter route;
    route.canWrite = [asked](const fs::path&) {
        ++*asked;
        return std::optional<bool>(true);
    };
    Harness h(true, route);
    Queue& q = h.queue();
    const fs::path a = h.photo("a.jpg"), b = h.photo("b.jpg");
    q.suspend({a});  // before any drain runs, so that it need not wait
    q.queueMarks(a, stars(1), MarkFields::stars, at(1), std::nullopt, std::nullopt);
    q.queueMarks(b, stars(2), MarkFields::stars, at(2), std::nullopt, std::nullopt);
    q.setStamp(a, stamp(1));
    q.setStamp(b, stamp(2));
    q.noteOwnRewrite(a, FileIdentity{1, 1}, FileIdentity{2, 2});
    ASSERT_EQ(*asked, 2);

    // Both renames must be applied to the state as it was before the call. Done one after the
    // other, a would first land on b and both would then end up at a.
    q.followRenames({{a.string(), b.string()}, {b.string(), a.string()}});
    Queue::State s = q.snapshot();
    EXPECT_EQ(s.queued.at(a).marks, stars(2));
    EXPECT_EQ(s.queued.at(b).marks, stars(1));
    // The places in the order stay where they were and only the names in them change.
    EXPECT_EQ(s.order, (std::deque<fs::path>{b, a}));
    EXPECT_EQ(s.stamps.at(a.string()), stamp(2));
    EXPECT_EQ(s.stamps.at(b.string()), stamp(1));
    EXPECT_EQ(s.suspended, std::set<std::string>{b.string()});
    EXPECT_TRUE(s.ownRewrites.count(b.string()));
    EXPECT_FALSE(s.ownRewrites.count(a.string()));
    // The remembered answers are dropped and not swapped, which is why the next change costs a
    // third question.
    EXPECT_TRUE(s.embeddable.empty());

    q.queueMarks(a, stars(3), MarkFields::stars, at(3), std::nullopt, std::nullopt);
    EXPECT_EQ(*asked, 3) << "the route is asked again under the new name";
}

}  // namespace
}  // namespace varnelt::test
