// Views, sidecar stamps, rewrites, questions, listings and moved files.
#include <gtest/gtest.h>

#include "cull/diary_builders.hpp"
#include "cull/store_harness.hpp"
#include "platform/executor.hpp"
#include "support/test_values.hpp"

namespace varnelt {
namespace {

namespace fs = std::filesystem;
using test::StoreHarness;
using Kind = DiaryEntry::Kind;
using Origin = DiaryEntry::Origin;

using varnelt::test::m;

// Loads the diary already in the harness's file.
void load(StoreHarness& h) {
    ManualExecutor main, background;
    h.store.load({}, {}, {}, main, background);
    // Work on one executor can queue work on the other, so both are drained again until a whole
    // round runs nothing. Which of the two runs first makes no difference, since a round that ran
    // anything is followed by another.
    while (background.runAll() + main.runAll() > 0) {}
}

// A store whose photo "A.CR3" has marks still missing from its sidecar.
void makeUnwritten(StoreHarness& h, const std::string& name) {
    // The order matters: the sidecar entry stands before the marks, so the marks count as newer
    // than the sidecar. With the marks entry alone the load would not report the photo as
    // unwritten.
    test::writeDiary(h.diaryFile, {test::sidecarEntry(h.key(name)), test::marksEntry(h.key(name), m(2))});
    load(h);
    // A failed ASSERT returns from this helper only, not from the test that called it.
    ASSERT_TRUE(h.store.unwritten().count(h.key(name)));
}

TEST(CullStoreBookkeeping, viewsAndSidecarStampsAreJournaledOnlyWhenTheyChangeSomething) {
    StoreHarness h;
    makeUnwritten(h, "A.CR3");
    // Entries written while setting up are counted here and cut off later, so the checks below see
    // just what the calls under test have added.
    const std::size_t before = h.entries().size();
    const SidecarStamp stamp{100, "abc", 1'700'000'000.5};
    const Instant upTo = Instant(std::chrono::seconds(1'700'000'100));

    h.store.markViewed(h.photo("B.JPG"));
    h.store.markViewed(h.photo("B.JPG"));
    // The entry for this call gets an upTo of 0.0, which covers no change, so A.CR3 stays in the
    // unwritten set while its stamp is still recorded.
    h.store.noteSidecar(h.photo("A.CR3"), stamp, std::nullopt, false);  // still lacks the change
    h.store.noteSidecar(h.photo("A.CR3"), stamp, std::nullopt, true);   // same stamp, no upTo: nothing
    EXPECT_TRUE(h.store.unwritten().count(h.key("A.CR3")));
    // The stamp is the same as before, but an upTo is news in itself: it is journaled and takes
    // the photo out of the unwritten set.
    h.store.noteSidecar(h.photo("A.CR3"), stamp, upTo, true);
    EXPECT_FALSE(h.store.unwritten().count(h.key("A.CR3")));
    // A missing sidecar is recorded too, as the absent stamp. This photo has no marks waiting, and
    // its entry carries no upTo at all rather than 0.0.
    h.store.noteSidecar(h.photo("C.NEF"), std::nullopt, std::nullopt, false);

    auto entries = h.entries();
    entries.erase(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(before));
    // Six calls give four entries: the second view of B.JPG and the call with the unchanged stamp
    // add nothing.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].kind, Kind::viewed);
    EXPECT_EQ(entries[1].kind, Kind::sidecar);
    EXPECT_EQ(entries[1].upTo, 0.0);
    EXPECT_EQ(entries[1].stamp, stamp);
    EXPECT_EQ(entries[2].upTo, 1'700'000'100.0);
    EXPECT_EQ(entries[3].stamp, SidecarStamp::absent());
    EXPECT_EQ(entries[3].upTo, std::nullopt);
    EXPECT_EQ(h.store.stampOf(h.photo("C.NEF")), SidecarStamp::absent());

    // A key the store does not know must pass without harm to what it does hold.
    h.store.markWritten({h.key("nothing")});
    EXPECT_TRUE(h.store.isViewed(h.photo("B.JPG")));
}

TEST(CullStoreBookkeeping, theApplicationsOwnRewriteKeepsTheStateAndTheReject) {
    StoreHarness h;
    h.make("A.JPG", 10);
    // The reject records the file's identity at this moment, size 10, and the rewrite below has to
    // replace that identity without losing the flag.
    h.store.apply(CullAction::flag(Flag::reject), {h.photo("A.JPG")});
    // While the application writes the file, its new identity is no replaced file.
    h.store.beginRewriting(h.photo("A.JPG"));
    const auto written = h.make("A.JPG", 14, 1'700'000'010);
    // No change is returned because the photo still counts as rejected. Had the new size of 14
    // been taken for another file, the old state would have been parked and this reject would have
    // been a fresh change.
    EXPECT_FALSE(h.store.apply(CullAction::flag(Flag::reject), {h.photo("A.JPG")}));
    EXPECT_EQ(h.store.currentMarks(h.photo("A.JPG")).flag, Flag::reject);
    // Finishing reads the file as it is now, takes its identity over and journals it, so the
    // reject holds for the 14-byte file.
    h.store.finishRewrite(h.photo("A.JPG"));
    EXPECT_EQ(h.store.rejectStillSame(h.photo("A.JPG")), true);
    EXPECT_EQ(h.store.identityOf(h.photo("A.JPG")), written);
    const auto last = h.entries().back();
    EXPECT_EQ(last.origin, Origin::file);
    EXPECT_EQ(last.identity, written);
    // The entry confirms a file and is no change by the user, so it has no date of its own. A
    // later load then keeps the date of the user's last change.
    EXPECT_EQ(last.at, std::nullopt);

    // A photo the store knows nothing of: only the rewrite mark goes.
    const std::size_t count = h.entries().size();
    h.make("B.JPG", 5);
    h.store.beginRewriting(h.photo("B.JPG"));
    h.store.finishRewrite(h.photo("B.JPG"));
    // This takes the given identity as it stands and adds no diary entry. As the file on disk has
    // another size and time, the state no longer counts as current.
    h.store.acceptRewrite(h.photo("A.JPG"), FileIdentity{99, 1});
    EXPECT_EQ(h.entries().size(), count);
    EXPECT_EQ(h.store.identityOf(h.photo("B.JPG")), std::nullopt);
    EXPECT_EQ(h.store.rejectStillSame(h.photo("A.JPG")), false) << "the accepted identity is not the file's";
    EXPECT_FALSE(h.store.hasCurrentState(h.photo("A.JPG")));
}

TEST(CullStoreBookkeeping, answersCountsRejectsFoldersAndSeeds) {
    StoreHarness h;
    // None of these paths is created by the test, so the marks are held without a file identity.
    // Several checks below depend on that.
    h.store.setMarks({{"/a/1.jpg", m(3, {}, Flag::reject)},
                      {"/a/2.jpg", m(0, {}, Flag::pick)},
                      {"/a/b/c/3.jpg", m(1)},
                      {"/ab/4.jpg", m(0, LabelColor::blue)}});
    h.store.markViewed("/a/1.jpg");
    // The list holds five different paths and names /a/1.jpg twice. A repeated path counts again,
    // which is how the total comes to 6.
    EXPECT_EQ(h.store.counts({"/a/1.jpg", "/a/2.jpg", "/a/b/c/3.jpg", "/ab/4.jpg", "/a/5.jpg", "/a/1.jpg"}),
              (CullCounts{2, 6, 3, 2}));
    EXPECT_EQ(h.store.rejectedPaths(), std::vector<std::string>{"/a/1.jpg"});
    EXPECT_EQ(h.store.counts({}), CullCounts{});
    // The answer has three values: none when the photo is not rejected or no identity was recorded
    // with the reject, otherwise true or false from comparing that identity with the file.
    EXPECT_EQ(h.store.rejectStillSame("/a/2.jpg"), std::nullopt);
    EXPECT_EQ(h.store.rejectStillSame("/a/1.jpg"), std::nullopt) << "rejected without a known file";
    h.make("R.JPG", 8);
    h.store.apply(CullAction::flag(Flag::reject), {h.photo("R.JPG")});
    EXPECT_EQ(h.store.rejectStillSame(h.photo("R.JPG")), true);
    fs::remove(h.photo("R.JPG"));
    EXPECT_EQ(h.store.rejectStillSame(h.photo("R.JPG")), false) << "a file that cannot be read is not the same";
    // The folder takes in deeper levels, so /a/b/c/3.jpg is among the three. It must match whole
    // path parts: comparing the bare text "/a" would also let in /ab/4.jpg.
    const auto inA = h.store.marksInFolder("/a/");
    EXPECT_EQ(inA.size(), 3u);
    EXPECT_FALSE(inA.count("/ab/4.jpg"));

    // Seeds: only for photos whose present file the store does not hold.
    const auto known = h.make("K.JPG", 3);
    h.store.apply(CullAction::stars(2), {h.photo("K.JPG")});
    // Only one of the three seeds is taken. K.JPG has a state for its present file, which wins
    // over the seed, and empty marks are nothing to seed.
    EXPECT_EQ(h.store.seedMarks({{h.photo("K.JPG").string(), m(5)}, {"/a/new.jpg", m(4)}, {"/a/empty.jpg", Marks()}}),
              std::set<std::string>{"/a/new.jpg"});
    // The size goes from 3 to 4, so the two stars belong to the earlier file and no longer block a
    // seed.
    h.make("K.JPG", 4);  // another file now
    EXPECT_EQ(h.store.seedMarks({{h.photo("K.JPG").string(), m(5)}}), std::set<std::string>{h.key("K.JPG")});
    EXPECT_EQ(h.store.seedMarks({{h.photo("K.JPG").string(), m(5)}}), std::set<std::string>{}) << "already so";
    (void)known;

    // Touching journals the marks the photo already has with a date, so it counts as changed
    // although its marks stay the same.
    h.store.touch({"/a/2.jpg"});
    const auto touched = h.entries().back();
    EXPECT_EQ(touched.kind, Kind::marks);
    EXPECT_EQ(touched.marks, m(0, {}, Flag::pick));
    EXPECT_TRUE(touched.at);
    EXPECT_TRUE(h.store.lastChangeOf("/a/2.jpg"));
}

TEST(CullStoreListings, reconcileParksReplacedFilesAndBringsReturningOnesBack) {
    StoreHarness h;
    const std::string a = h.key("A.JPG");
    const auto first = h.make("A.JPG", 10);
    h.store.setMarks({{h.photo("A.JPG"), m(4, LabelColor::red)}});

    EXPECT_TRUE(h.store.reconcile({{a, first}}, {}).empty()) << "nothing changed";
    // The listing claims size 77 while the file on disk has 10. Listings are checked against the
    // disk, as otherwise a late one would park a state that is still valid.
    EXPECT_TRUE(h.store.reconcile({{a, FileIdentity{77, 1}}}, {}).empty()) << "a listing out of date is passed over";

    // Rewritten elsewhere with the same rating (rotation aside): the state stays with the new identity.
    const auto same = h.make("A.JPG", 12);
    // The second argument holds the marks found inside the files. Stars and colour match the
    // stored ones and only the rotation differs, 2 against 0, so this counts as the same photo
    // saved again.
    EXPECT_TRUE(h.store.reconcile({{a, same}}, {{a, m(4, LabelColor::red, Flag::none, 2)}}).empty());
    EXPECT_EQ(h.store.identityOf(h.photo("A.JPG")), same);

    // Replaced by another file: parked; the first version coming back brings its state.
    const auto other = h.make("A.JPG", 13);
    // Without embedded marks to compare, a new identity means another photo. The old state is
    // parked under the identity it had last, size 12, and the path starts with no marks.
    EXPECT_EQ(h.store.reconcile({{a, other}}, {}), std::set<std::string>{a});
    EXPECT_EQ(h.store.currentMarks(h.photo("A.JPG")), Marks());
    h.store.setMarks({{h.photo("A.JPG"), m(1)}});
    // Size 12 brings back the identity called same, which the state was parked under. The first
    // one, size 10, was given up when the rewrite was accepted.
    h.make("A.JPG", 12);
    EXPECT_EQ(h.store.reconcile({{a, same}}, {}), std::set<std::string>{a});
    EXPECT_EQ(h.store.currentMarks(h.photo("A.JPG")), m(4, LabelColor::red));
    // The exchange goes both ways: the star given to the 13-byte file is parked in turn and is not
    // lost.
    EXPECT_EQ(h.store.parkedState(h.photo("A.JPG"), other)->marks, m(1));

    // A listed identity stands in for a file that cannot be read when a change is journaled.
    h.store.reconcile({{h.key("gone.JPG"), FileIdentity{5, 6}}}, {});
    h.store.apply(CullAction::stars(1), {h.photo("gone.JPG")});
    EXPECT_EQ(h.entries().back().identity, (FileIdentity{5, 6}));
}

TEST(CullStoreListings, adoptMovedTakesTheMarksOfOneVanishedFileOfTheSameNameSizeAndSecond) {
    struct Case {
        const char* name;
        std::vector<std::string> marked;  // files marked, then moved away unless listed in `stay`
        std::set<std::string> stay;
        bool adopts;
    };
    // The names differ in letter case, so matching ignores case. With two vanished files nothing
    // tells which one has moved, and with the old file still in place the new one is a copy, so
    // neither case adopts.
    const Case cases[] = {
        {"one vanished file", {"a/img_7.jpg"}, {}, true},
        {"two vanished files", {"a/img_7.jpg", "c/IMG_7.jpg"}, {}, false},
        {"the old file is still there", {"a/img_7.jpg"}, {"a/img_7.jpg"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StoreHarness h;
        for (const auto& name : c.marked) {
            h.make(name, 42, 1'700'000'042);
            h.store.setMarks({{h.photo(name), m(3, LabelColor::green)}});
            h.store.markViewed(h.photo(name));
        }
        // Files go only after all of them are marked, so each set of marks is tied to a file that
        // was there at the time.
        for (const auto& name : c.marked)
            if (!c.stay.count(name)) fs::remove(h.photo(name));
        // Size and second equal those of the marked files. Together with the name they are the
        // whole evidence for a move.
        const auto moved = h.make("b/IMG_7.JPG", 42, 1'700'000'042);
        const auto adopted = h.store.adoptMoved({{h.key("b/IMG_7.JPG"), moved}});
        if (!c.adopts) {
            EXPECT_TRUE(adopted.empty());
            EXPECT_EQ(h.store.currentMarks(h.photo("b/IMG_7.JPG")), Marks());
            continue;
        }
        // The result maps the new path to the old one.
        EXPECT_EQ(adopted, (std::map<std::string, std::string>{{h.key("b/IMG_7.JPG"), h.key("a/img_7.jpg")}}));
        EXPECT_EQ(h.store.currentMarks(h.photo("b/IMG_7.JPG")), m(3, LabelColor::green));
        EXPECT_EQ(h.store.currentMarks(h.photo("a/img_7.jpg")), m(3, LabelColor::green)) << "the old path keeps them";
        EXPECT_TRUE(h.store.isViewed(h.photo("b/IMG_7.JPG")));
        const auto entries = h.entries();
        ASSERT_GE(entries.size(), 2u);
        // The marks are journaled before the view, and their origin says that they were moved and
        // not set by the user.
        EXPECT_EQ(entries[entries.size() - 2].origin, Origin::moved);
        EXPECT_EQ(entries.back().kind, Kind::viewed);
        ASSERT_TRUE(h.store.undo()) << "an adoption is undoable";
        EXPECT_EQ(h.store.currentMarks(h.photo("b/IMG_7.JPG")), Marks());
    }
}

TEST(CullStoreListings, followMovesCarriesStateHistoryAndDiaryToTheNewPaths) {
    StoreHarness h;
    const auto idA = h.make("A.JPG", 1), idB = h.make("B.JPG", 2);
    h.store.apply(CullAction::stars(1), {h.photo("A.JPG")});
    h.store.apply(CullAction::stars(2), {h.photo("B.JPG")});
    h.store.markViewed(h.photo("A.JPG"));
    h.store.noteSidecar(h.photo("B.JPG"), SidecarStamp{5, "b", 1.0}, std::nullopt, true);
    const std::size_t before = h.entries().size();

    // A and B swap names.
    fs::rename(h.photo("A.JPG"), h.photo("tmp"));
    fs::rename(h.photo("B.JPG"), h.photo("A.JPG"));
    fs::rename(h.photo("tmp"), h.photo("B.JPG"));
    // All moves have to be worked out from the state before the first one. Done one after another,
    // A to B and then B to A would carry A's marks back and lose B's. The third pair has no state
    // and is missing from the result.
    const auto done = h.store.followMoves({{h.photo("A.JPG").string(), h.photo("B.JPG").string()},
                                           {h.photo("B.JPG").string(), h.photo("A.JPG").string()},
                                           {h.photo("nothing.JPG").string(), h.photo("else.JPG").string()}});
    EXPECT_EQ(done,
              (std::map<std::string, std::string>{{h.key("A.JPG"), h.key("B.JPG")}, {h.key("B.JPG"), h.key("A.JPG")}}));
    EXPECT_EQ(h.store.currentMarks(h.photo("B.JPG")), m(1));
    EXPECT_EQ(h.store.currentMarks(h.photo("A.JPG")), m(2));
    EXPECT_EQ(h.store.identityOf(h.photo("B.JPG")), idA);
    EXPECT_EQ(h.store.identityOf(h.photo("A.JPG")), idB);
    EXPECT_TRUE(h.store.isViewed(h.photo("B.JPG")));
    EXPECT_FALSE(h.store.isViewed(h.photo("A.JPG")));

    auto entries = h.entries();
    entries.erase(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(before));
    // A -> B: marks and viewed; B -> A: marks and sidecar; no clearing entry for either.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].path, h.key("B.JPG"));
    EXPECT_EQ(entries[0].origin, Origin::moved);
    EXPECT_EQ(entries[1].kind, Kind::viewed);
    EXPECT_EQ(entries[2].path, h.key("A.JPG"));
    EXPECT_EQ(entries[3].kind, Kind::sidecar);
    EXPECT_EQ(entries[3].stamp, (SidecarStamp{5, "b", 1.0}));

    // The history moved along: undoing B's stars now clears the photo at A.
    const auto undone = h.store.undo();
    ASSERT_TRUE(undone);
    EXPECT_EQ(undone->items[0].path, h.key("A.JPG"));
    EXPECT_EQ(h.store.currentMarks(h.photo("A.JPG")), Marks());
    EXPECT_TRUE(h.store.followMoves({{"/no/state.jpg", "/else.jpg"}}).empty());
}

TEST(CullStoreListings, anUnwrittenPhotoMovesWithoutOriginAndWithoutSidecarEntry) {
    StoreHarness h;
    makeUnwritten(h, "A.CR3");
    const std::size_t before = h.entries().size();
    // Marks with the origin moved are not looked at when a load searches for unwritten ones.
    // Leaving the origin out keeps this photo a candidate after a restart.
    h.store.followMoves({{h.photo("A.CR3").string(), h.photo("moved/A.CR3").string()}});
    auto entries = h.entries();
    entries.erase(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(before));
    // The second entry is the clearing of the old path. There is none for a sidecar, since the
    // marks are still waiting to be written at the new path.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].path, h.key("moved/A.CR3"));
    EXPECT_EQ(entries[0].origin, std::nullopt);
    EXPECT_EQ(entries[0].marks, m(2));
    EXPECT_EQ(entries[1].path, h.key("A.CR3"));
    EXPECT_EQ(entries[1].marks, Marks()) << "the old path is cleared";
    EXPECT_EQ(entries[1].origin, Origin::moved);
    EXPECT_TRUE(h.store.unwritten().count(h.key("moved/A.CR3")));
}

}  // namespace
}  // namespace varnelt
