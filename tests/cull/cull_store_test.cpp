// Marks, undo and redo, epochs and path keys of the cull store.
#include "cull/cull_store.hpp"

#include <gtest/gtest.h>

#include "cull/store_harness.hpp"
#include "support/test_values.hpp"

namespace varnelt {
namespace {

namespace fs = std::filesystem;
using test::StoreHarness;

using varnelt::test::m;

TEST(CullStore, appliesActionsToTheSelectionAndGivesOneItemPerChangedPhoto) {
    struct Case {
        const char* name;
        std::map<std::string, Marks> before;  // photo name to marks
        CullAction action;
        std::vector<std::string> photos;
        std::vector<std::pair<std::string, Marks>> items;  // photo name, marks after; none: no change
    };
    const auto red = LabelColor::red;
    // Stars stay within 0 and 5, so 7 becomes 5 and minus two on nothing is no change. Red is
    // removed only when all selected photos have it; otherwise it is set, and a photo that is red
    // already gives no item. A turn back from 0 wraps round to 3. The horizontal mirror takes
    // rotation 1 to 7 and 7 back to 1, so doing it twice restores the photo.
    const Case cases[] = {
        {"seven stars twice over", {}, CullAction::stars(7), {"A", "A"}, {{"A", m(5)}}},
        {"minus two stars on nothing", {}, CullAction::stars(-2), {"A"}, {}},
        {"red where one is red", {{"A", m(0, red)}}, CullAction::color(red), {"A", "B"}, {{"B", m(0, red)}}},
        {"red where all are red",
         {{"A", m(1, red)}, {"B", m(0, red)}},
         CullAction::color(red),
         {"A", "B"},
         {{"A", m(1)}, {"B", m(0)}}},
        {"a quarter turn back", {}, CullAction::rotate(-1), {"A"}, {{"A", m(0, {}, Flag::none, 3)}}},
        {"mirror",
         {{"A", m(2, {}, Flag::none, 1)}},
         CullAction::mirror(MirrorAxis::horizontal),
         {"A"},
         {{"A", m(2, {}, Flag::none, 7)}}},
        {"mirror back",
         {{"A", m(2, {}, Flag::none, 7)}},
         CullAction::mirror(MirrorAxis::horizontal),
         {"A"},
         {{"A", m(2, {}, Flag::none, 1)}}},
        {"vertical mirror", {}, CullAction::mirror(MirrorAxis::vertical), {"A"}, {{"A", m(0, {}, Flag::none, 6)}}},
        {"reject keeps stars",
         {{"A", m(3)}},
         CullAction::flag(Flag::reject),
         {"A", "B"},
         {{"A", m(3, {}, Flag::reject)}, {"B", m(0, {}, Flag::reject)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StoreHarness h;
        std::map<fs::path, Marks> seed;
        for (const auto& [name, marks] : c.before) seed.emplace(h.photo(name), marks);
        if (!seed.empty()) h.store.setMarks(seed);
        // Setting up marks can itself add an undo step, so the count is compared with this one and
        // not with zero.
        const std::size_t undoBefore = h.store.undoCount();
        std::vector<fs::path> photos;
        for (const auto& name : c.photos) photos.push_back(h.photo(name));
        auto change = h.store.apply(c.action, photos);
        // An action that changes nothing must leave no trace, or the user would have to undo a
        // step with no visible effect.
        if (c.items.empty()) {
            EXPECT_FALSE(change);
            EXPECT_EQ(h.store.undoCount(), undoBefore);
            continue;
        }
        ASSERT_TRUE(change);
        ASSERT_EQ(change->items.size(), c.items.size());
        for (std::size_t i = 0; i < c.items.size(); ++i) {
            EXPECT_EQ(change->items[i].path, h.key(c.items[i].first));
            EXPECT_EQ(change->items[i].after, c.items[i].second);
            EXPECT_EQ(h.store.currentMarks(h.photo(c.items[i].first)), c.items[i].second);
        }
        // The listener receives the same change that the caller gets back.
        EXPECT_EQ(h.changes.back(), *change);
    }
}

TEST(CullStore, clearedMarksLeaveTheMapButAreJournaledWholeAndEveryCommitIsReportedOnce) {
    StoreHarness h;
    const auto identity = h.make("A.CR3", 10);
    h.store.apply(CullAction::stars(3), {h.photo("A.CR3")});
    ASSERT_TRUE(h.store.undo());
    EXPECT_TRUE(h.store.canRedo());
    // The undone three stars are waiting for a redo at this point. A new change on top makes that
    // step meaningless.
    h.store.apply(CullAction::rotate(1), {h.photo("A.CR3")});
    EXPECT_FALSE(h.store.canRedo()) << "a new change empties the redo stack";
    auto cleared = h.store.setMarks({{h.photo("A.CR3"), Marks()}});
    ASSERT_TRUE(cleared);
    EXPECT_EQ(h.store.currentMarks(h.photo("A.CR3")), Marks());
    // Empty marks are not kept as an entry in the map, so the folder shows none although the photo
    // has a history.
    EXPECT_TRUE(h.store.marksInFolder(h.dir.path()).empty());
    EXPECT_EQ(h.changes.size(), 4u) << "apply, undo, apply, setMarks";

    const auto entries = h.entries();
    ASSERT_EQ(entries.size(), 4u);
    for (const auto& e : entries) {
        EXPECT_EQ(e.kind, DiaryEntry::Kind::marks);
        EXPECT_EQ(e.path, h.key("A.CR3"));
        EXPECT_EQ(e.identity, identity);
        ASSERT_TRUE(e.at);
        // The date is a number of seconds and the entry's time may be finer, so both are cut to
        // whole seconds before they are compared.
        EXPECT_EQ(static_cast<std::int64_t>(*e.at),
                  std::chrono::floor<std::chrono::seconds>(e.time.time_since_epoch()).count());
    }
    EXPECT_EQ(entries[1].marks, Marks()) << "undo journals the marks it put back";
    const auto lines = h.lines();
    // Flag and stars are written out even when they are zero, so that a replay overwrites the
    // earlier marks and does not leave them standing.
    EXPECT_NE(lines.back().find(R"("marks":{"flag":0,"stars":0})"), std::string::npos) << lines.back();
}

TEST(CullStore, undoSkipsAPhotoReplacedSinceAndComesBackWithTheFile) {
    StoreHarness h;
    const auto oldA = h.make("A.JPG", 10);
    h.make("B.JPG", 20);
    auto change = h.store.apply(CullAction::stars(3), {h.photo("A.JPG"), h.photo("B.JPG")});
    ASSERT_TRUE(change);

    // Another program puts a different file at A's path.
    const auto newA = h.make("A.JPG", 11);
    // Undo compares each photo's file with the one the step was made for. A has changed from size
    // 10 to 11, so only B is undone, and A's three stars are parked under the old identity.
    auto undone = h.store.undo();
    ASSERT_TRUE(undone);
    ASSERT_EQ(undone->items.size(), 1u);
    EXPECT_EQ(undone->items[0].path, h.key("B.JPG"));
    EXPECT_EQ(h.store.currentMarks(h.photo("A.JPG")), Marks()) << "the new file has no marks of its own";
    auto parked = h.store.parkedState(h.photo("A.JPG"), oldA);
    ASSERT_TRUE(parked);
    EXPECT_EQ(parked->marks, m(3));
    EXPECT_TRUE(parked->touched);

    auto redone = h.store.redo();
    ASSERT_TRUE(redone);
    // The step itself still names both photos, though only B is reported here. The last undo below
    // depends on that.
    EXPECT_EQ(redone->items.size(), 1u) << "redo repeats only what still applies";
    EXPECT_EQ(h.store.currentMarks(h.photo("A.JPG")), Marks());

    // The old file comes back and a listing shows it: its state and epoch return, so the history
    // applies to it again.
    h.make("A.JPG", 10);
    EXPECT_EQ(h.store.reconcile({{h.key("A.JPG"), oldA}}, {}), std::set<std::string>{h.key("A.JPG")});
    EXPECT_EQ(h.store.currentMarks(h.photo("A.JPG")), m(3));
    // A state is either current or parked, so bringing it back removes it from the parked ones.
    EXPECT_FALSE(h.store.parkedState(h.photo("A.JPG"), oldA));
    auto again = h.store.undo();
    ASSERT_TRUE(again);
    // B has its stars again from the redo and A from the returning file, so the same step now
    // changes both.
    EXPECT_EQ(again->items.size(), 2u);
    EXPECT_EQ(h.store.currentMarks(h.photo("A.JPG")), Marks());
    (void)newA;
}

TEST(CullStore, aReplacedPhotoAloneUndoesNothingButTheStepMovesToRedo) {
    StoreHarness h;
    h.make("A.JPG", 10);
    h.store.apply(CullAction::flag(Flag::reject), {h.photo("A.JPG")});
    EXPECT_EQ(h.store.rejectStillSame(h.photo("A.JPG")), true);
    // The size stays at 10 and only the time moves by one second, which already makes it another
    // file.
    h.make("A.JPG", 10, 1'700'000'001);
    const std::size_t reported = h.changes.size();
    // Nothing is left to change, so no change is returned or reported. The step still moves to the
    // redo side, as otherwise it would block the older steps beneath it.
    EXPECT_FALSE(h.store.undo());
    EXPECT_EQ(h.store.redoCount(), 1u);
    EXPECT_EQ(h.store.undoCount(), 0u);
    EXPECT_EQ(h.changes.size(), reported);
    EXPECT_EQ(h.store.parkedState(h.photo("A.JPG"), FileIdentity{10, 1'700'000'000})->marks, m(0, {}, Flag::reject));
}

TEST(CullStore, rotateAndSetMarksTakeKeysInByteOrderAndTheFirstOfTwoSpellings) {
    StoreHarness h;
    // Four paths make three keys, since two of them are spellings of a.jpg. The keys are handled
    // in order, so a.jpg comes before b.jpg although it is listed later.
    auto change =
        h.store.rotate({{h.photo("b.jpg"), 1}, {h.photo("a.jpg"), -1}, {h.photo("./a.jpg"), 2}, {h.photo("c.jpg"), 4}});
    ASSERT_TRUE(change);
    ASSERT_EQ(change->items.size(), 2u) << "four turns change nothing";
    EXPECT_EQ(change->items[0].path, h.key("a.jpg"));
    // "photos/./a.jpg" sorts before "photos/a.jpg", so its two turns are the ones kept.
    EXPECT_EQ(change->items[0].after.rotation, 2);
    EXPECT_EQ(change->items[1].after.rotation, 1);
    EXPECT_EQ(change->changedFields(), MarkFields::rotation);
    EXPECT_FALSE(change->togglesMirror());

    auto marked =
        h.store.setMarks({{h.photo("a.jpg"), m(1, LabelColor::blue, Flag::none, 6)}}, DiaryEntry::Origin::xmp);
    ASSERT_TRUE(marked);
    EXPECT_EQ(marked->changedFields(), (MarkFields{MarkFields::stars, MarkFields::color, MarkFields::rotation}));
    // The rotation goes from 2 to 6, which keeps the turn and adds the mirror. It shows both as a
    // changed rotation and as a toggled mirror.
    EXPECT_TRUE(marked->togglesMirror());
    EXPECT_EQ(marked->inverted().items[0].before, marked->items[0].after);
    // An inverted change swaps before and after but keeps the epoch, which ties the step to one
    // version of the file.
    EXPECT_EQ(marked->inverted().items[0].epoch, marked->items[0].epoch);
    EXPECT_EQ(h.entries().back().origin, DiaryEntry::Origin::xmp);
    // The same marks again are no change, even though the origin differs this time.
    EXPECT_FALSE(h.store.setMarks({{h.photo("a.jpg"), m(1, LabelColor::blue, Flag::none, 6)}}));
}

TEST(CullStore, withoutADiaryEveryChangeStillCountsAndIsReported) {
    CullStore store;
    int reported = 0;
    store.setOnChange([&](const CullChange&) { ++reported; });
    ASSERT_TRUE(store.apply(CullAction::stars(2), {"/nowhere/a.jpg"}));
    ASSERT_TRUE(store.undo());
    EXPECT_EQ(reported, 2);
    // The redo step describes what it would do, so its marks are the two stars, not the empty ones
    // the photo has now.
    EXPECT_EQ(store.lastRedo()->items[0].after, m(2));
    store.clearRedo();
    EXPECT_FALSE(store.canRedo());
    // With no diary this has to return and must not wait for a write that never comes.
    store.waitForDiary();
}

TEST(CullStore, pathKeysResolveDotsLexicallyAndCompareBytes) {
    struct Case {
        const char* path;
        const char* key;
    };
    // Dots, doubled slashes and a trailing slash are resolved in the text alone, without asking
    // the disk, so the paths need not exist. Accented letters are left as they are: two encodings
    // of the same visible name are two keys.
    const Case cases[] = {
        {"/a/b/../c.jpg", "/a/c.jpg"},
        {"/a/./b/", "/a/b"},
        {"/a//b.jpg", "/a/b.jpg"},
        {"/", "/"},
        {"/a/Caf\u00e9.jpg", "/a/Caf\u00e9.jpg"},
        {"/a/Cafe\u0301.jpg", "/a/Cafe\u0301.jpg"},  // not the same name as the one above
    };
    for (const auto& c : cases) EXPECT_EQ(CullStore::pathKey(c.path), c.key) << c.path;
    // The folder is dropped and the name put in lower case, followed by size and time. A time
    // before 1970 keeps its minus sign.
    EXPECT_EQ(CullStore::nameKey("/a/IMG_7.JPG", {12, -3}), "img_7.jpg|12|-3");

    // ".." is never remembered; the cache empties itself when full.
    const std::size_t before = CullStore::pathKeyCacheSize();
    (void)CullStore::pathKey("/never/../remembered.jpg");
    EXPECT_EQ(CullStore::pathKeyCacheSize(), before);
    // The cache is shared by all stores and may already hold paths from earlier tests, so the loop
    // goes by its size and not by a fixed number of paths.
    for (std::size_t i = 0; CullStore::pathKeyCacheSize() < CullStore::pathKeyCacheLimit; ++i)
        (void)CullStore::pathKey("/fill/" + std::to_string(i));
    EXPECT_EQ(CullStore::pathKeyCacheSize(), CullStore::pathKeyCacheLimit) << "100000 entries, not 99999";
    (void)CullStore::pathKey("/one/more.jpg");
    // The path that no longer fits empties the cache first and is then stored, which leaves
    // exactly one entry.
    EXPECT_EQ(CullStore::pathKeyCacheSize(), 1u);
    EXPECT_EQ(CullStore::pathKey("/one/more.jpg"), "/one/more.jpg");
}

}  // namespace
}  // namespace varnelt
