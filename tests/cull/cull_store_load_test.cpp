// Loading a store from its diary, with the background and main executors run by hand.
#include <gtest/gtest.h>

#include "cull/diary_builders.hpp"
#include "cull/store_harness.hpp"
#include "platform/executor.hpp"
#include "support/test_values.hpp"

namespace varnelt {
namespace {

namespace fs = std::filesystem;
using test::marksEntry;
using test::sidecarEntry;
using test::StoreHarness;
using test::viewedEntry;
using Origin = DiaryEntry::Origin;

using varnelt::test::m;

// Runs both executors until the load is done.
struct Loader {
    // The test holds the executors itself, so it can stop between the background read and the work
    // on the main thread.
    ManualExecutor main, background;
    bool done = false;

    void start(CullStore& store, CullStore::EmbeddedMarks embedded, std::vector<std::string> folders = {},
               std::function<void()> afterFolders = {}) {
        // The callback keeps a pointer to this Loader, so the Loader has to live until the queued
        // tasks have run or been dropped.
        store.load(std::move(embedded), std::move(folders), std::move(afterFolders), main, background,
                   [this] { done = true; });
    }
    void finish() {
        while (background.runAll() + main.runAll() > 0) {}
        // An empty queue alone does not prove that the load reached its end, so the callback is
        // checked as well.
        ASSERT_TRUE(done);
    }
};

TEST(CullStoreLoad, replaysTheDiaryForThePresentVersionOfEachFile) {
    // The two versions share their modification time and differ by one byte in size, which is
    // enough to tell them apart.
    const FileIdentity A{10, 1'700'000'000}, B{11, 1'700'000'000};
    struct Case {
        const char* name;
        std::vector<DiaryEntry> entries;       // paths are photo names
        std::optional<FileIdentity> onDisk;    // the file "P.JPG" now
        std::optional<Marks> embedded;         // marks inside it
        // None stands for empty marks. Whether the photo is known is a separate question: cleared
        // marks leave a known photo without marks.
        std::optional<Marks> expected;         // its marks after the load
        std::optional<FileIdentity> identity;  // its recorded identity after the load
        bool known;
    };
    // In the first two rows the diary has three stars for A while B is on disk. Two stars inside
    // the file do not match, so nothing is taken over. Three stars do match, so the state is kept
    // and gets B as its identity. With both versions in the diary, the entry for the one on disk
    // wins, whichever comes last.
    const Case cases[] = {
        {"a stale entry gives nothing", {marksEntry("P.JPG", m(3), A)}, B, m(2), std::nullopt, std::nullopt, false},
        {"a file rewritten with the same marks is adopted",
         {marksEntry("P.JPG", m(3), A)},
         B,
         m(3, {}, Flag::none),
         m(3),
         B,
         true},
        {"the version on disk, then another",
         {marksEntry("P.JPG", m(2), A), marksEntry("P.JPG", m(4), B)},
         A,
         {},
         m(2),
         A,
         true},
        {"another version, then the one on disk",
         {marksEntry("P.JPG", m(4), B), marksEntry("P.JPG", m(2), A)},
         A,
         {},
         m(2),
         A,
         true},
        {"a missing file is never stale", {marksEntry("P.JPG", m(5), A)}, std::nullopt, {}, m(5), A, true},
        {"cleared marks leave no marks but a known photo",
         {marksEntry("P.JPG", m(2), A), marksEntry("P.JPG", Marks(), A)},
         A,
         {},
         std::nullopt,
         A,
         true},
        {"a rejected photo keeps its reject identity",
         {marksEntry("P.JPG", m(1, {}, Flag::reject), A)},
         A,
         {},
         m(1, {}, Flag::reject),
         A,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StoreHarness h;
        std::vector<DiaryEntry> entries = c.entries;
        for (auto& e : entries) e.path = h.key(e.path);
        test::writeDiary(h.diaryFile, entries);
        // The file gets exactly the size and time of the chosen version. Without a file there is
        // nothing to contradict the diary, and its entry stands.
        if (c.onDisk) h.make("P.JPG", c.onDisk->size, c.onDisk->modified);
        h.store.seedMarks({{h.photo("P.JPG").string(), m(1, LabelColor::purple)}});  // replaced or removed by the load
        int asked = 0;
        Loader loader;
        // Looking into a photo means reading the file, so it is done at most once per photo,
        // however many entries the diary has for it.
        loader.start(h.store, [&](const fs::path& photo) -> std::optional<Marks> {
            ++asked;
            EXPECT_EQ(photo, h.photo("P.JPG"));
            return c.embedded;
        });
        loader.finish();
        const Marks expected = c.expected.value_or(Marks());
        // The purple seed must be gone in every row, also where the diary gives nothing in its
        // place.
        EXPECT_EQ(h.store.currentMarks(h.photo("P.JPG")), expected);
        EXPECT_EQ(h.store.identityOf(h.photo("P.JPG")), c.identity);
        EXPECT_EQ(h.store.isKnownOrTouched(h.photo("P.JPG")), c.known);
        EXPECT_LE(asked, 1);
        if (expected.flag == Flag::reject) { EXPECT_EQ(h.store.rejectStillSame(h.photo("P.JPG")), true); }
        EXPECT_TRUE(h.changes.empty()) << "loading is not a change";
    }
}

TEST(CullStoreLoad, aVersionThatComesBackAfterACompactionKeepsItsMarks) {
    const FileIdentity A{10, 1'700'000'000}, B{11, 1'700'000'000};
    StoreHarness h;
    std::vector<DiaryEntry> entries = {marksEntry(h.key("P.JPG"), m(2), A), marksEntry(h.key("P.JPG"), m(4), B)};
    // The repeated views give the compaction something to drop. The two marks entries belong to
    // different versions and both have to survive.
    for (int i = 0; i < 30; ++i) entries.push_back(viewedEntry(h.key("P.JPG")));  // only the first is needed
    test::writeDiary(h.diaryFile, entries);
    // If the compaction did nothing, the check at the end would pass on the untouched diary and
    // prove little.
    ASSERT_TRUE(h.diary->compact(0, 0, test::kDiaryTime + std::chrono::hours(1)));
    // The version on disk is the older one, so a compaction that kept just the latest marks of
    // each path would lose the two stars.
    h.make("P.JPG", A.size, A.modified);
    Loader loader;
    loader.start(h.store, [](const fs::path&) -> std::optional<Marks> { return std::nullopt; });
    loader.finish();
    EXPECT_EQ(h.store.currentMarks(h.photo("P.JPG")), m(2));
}

TEST(CullStoreLoad, aConfirmationFromTheFileKeepsTheUsersDateAndTakesTheFilesIdentity) {
    StoreHarness h;
    const FileIdentity before{10, 1'700'000'000}, after{12, 1'700'000'050};
    h.make("P.JPG", after.size, after.modified);
    const std::string key = h.key("P.JPG");
    // The second entry has no marks, only an identity and the origin file. The replay must lay it
    // over the first entry and not take it as cleared marks.
    test::writeDiary(h.diaryFile,
                     {marksEntry(key, m(1), before, std::nullopt, 1'600'000'000.5),
                      marksEntry(key, std::nullopt, after, Origin::file), viewedEntry(key), sidecarEntry(key)});
    Loader loader;
    loader.start(h.store, {});
    loader.finish();
    EXPECT_EQ(h.store.currentMarks(h.photo("P.JPG")), m(1));
    EXPECT_EQ(h.store.identityOf(h.photo("P.JPG")), after);
    // The date comes from the first entry: 1,600,000,000.5 seconds are 1,600,000,000,500
    // milliseconds, so the half second survives too.
    EXPECT_EQ(h.store.lastChangeOf(h.photo("P.JPG")), Instant(std::chrono::milliseconds(1'600'000'000'500)));
    EXPECT_TRUE(h.store.isViewed(h.photo("P.JPG")));
    EXPECT_EQ(h.store.stampOf(h.photo("P.JPG")), SidecarStamp::absent());
}

TEST(CullStoreLoad, findsTheMarksNotYetInTheirSidecars) {
    struct Case {
        const char* name;
        std::vector<DiaryEntry> entries;
        // Decides whether a JPEG beside a raw file has a sidecar of its own or leaves that to the
        // raw file.
        bool twinsWritten;
        std::set<std::string> unwritten;
    };
    // A diary without any sidecar entry reports nothing as unwritten. That is why several rows
    // carry an entry for the unrelated b/x.CR3: it switches the search on, and an empty result
    // then comes from the rule under test. A change is unwritten only when its date is later than
    // upTo: 100 against 100 is written, 100 against 99 is not.
    const Case cases[] = {
        {"no sidecar entry at all", {marksEntry("a/IMG_1.CR3", m(1))}, false, {}},
        {"sidecar written before the change",
         {sidecarEntry("a/IMG_1.CR3"), marksEntry("a/IMG_1.CR3", m(1))},
         false,
         {"a/IMG_1.CR3"}},
        {"sidecar written after the change", {marksEntry("a/IMG_1.CR3", m(1)), sidecarEntry("a/IMG_1.CR3")}, false, {}},
        {"a raw twin takes the JPEG's marks",
         {marksEntry("a/IMG_1.CR3", m(1)), marksEntry("a/IMG_1.JPG", m(2)), sidecarEntry("a/IMG_1.CR3")},
         false,
         {}},
        {"twins written: the JPEG has its own",
         {marksEntry("a/IMG_1.CR3", m(1)), marksEntry("a/IMG_1.JPG", m(2)), sidecarEntry("a/IMG_1.CR3")},
         true,
         {"a/IMG_1.JPG"}},
        {"a HEIC defers to the raw twin either way",
         {marksEntry("a/IMG_1.CR3", m(1)), marksEntry("a/IMG_1.HEIC", m(2)), sidecarEntry("a/IMG_1.CR3")},
         true,
         {}},
        {"a TIFF defers to its DNG twin",
         {marksEntry("a/IMG_2.DNG", m(1)), marksEntry("a/IMG_2.tif", m(2)), sidecarEntry("b/x.CR3")},
         false,
         {"a/IMG_2.DNG"}},
        {"at equal to upTo",
         {marksEntry("a/IMG_1.NEF", m(1), {}, {}, 100.0), sidecarEntry("a/IMG_1.NEF", {}, 100.0)},
         false,
         {}},
        {"at after upTo",
         {marksEntry("a/IMG_1.NEF", m(1), {}, {}, 100.0), sidecarEntry("a/IMG_1.NEF", {}, 99.0)},
         false,
         {"a/IMG_1.NEF"}},
        {"marks from the sidecar or moved are not candidates",
         {sidecarEntry("b/x.CR3"), marksEntry("a/IMG_1.CR3", m(1), {}, Origin::xmp),
          marksEntry("a/IMG_2.CR3", m(1), {}, Origin::moved)},
         false,
         {}},
        {"other files have no sidecar", {sidecarEntry("b/x.CR3"), marksEntry("a/clip.MP4", m(1))}, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StoreHarness h;
        std::vector<DiaryEntry> entries = c.entries;
        for (auto& e : entries) e.path = (h.dir.path() / e.path).string();
        test::writeDiary(h.diaryFile, entries);
        // Set before the load, because the load works out the unwritten set.
        h.store.setTwinsWritten(c.twinsWritten);
        Loader loader;
        loader.start(h.store, {});
        loader.finish();
        std::set<std::string> expected;
        for (const auto& name : c.unwritten) expected.insert((h.dir.path() / name).string());
        EXPECT_EQ(std::set<std::string>(h.store.unwritten().begin(), h.store.unwritten().end()), expected);
    }
}

TEST(CullStoreLoad, theFoldersInViewComeFirstAndTheUsersChangesWin) {
    StoreHarness h;
    const std::string inView = h.key("view/A.JPG"), elsewhere = h.key("other/B.JPG"), late = h.key("other/C.JPG");
    // The photo in view stands second in the diary, so its coming first can be due only to the
    // folder list and not to the order of entries.
    test::writeDiary(h.diaryFile, {marksEntry(elsewhere, m(2)), marksEntry(inView, m(4)), marksEntry(late, m(1))});
    Loader loader;
    int afterFolders = 0;
    loader.start(h.store, {}, {h.photo("view").string()}, [&] {
        ++afterFolders;
        EXPECT_EQ(h.store.currentMarks(h.photo("view/A.JPG")), m(4));
        // The callback must run between the two passes. If it came after both, B would already
        // have its two stars here.
        EXPECT_EQ(h.store.currentMarks(h.photo("other/B.JPG")), Marks()) << "the rest is not replayed yet";
    });
    // The diary is read in the background; meanwhile the user marks C on the main thread.
    ASSERT_EQ(loader.background.runAll(), 1u);
    h.store.apply(CullAction::flag(Flag::reject), {h.photo("other/C.JPG")});
    loader.finish();
    EXPECT_EQ(afterFolders, 1);
    EXPECT_EQ(h.store.currentMarks(h.photo("other/B.JPG")), m(2));
    // The diary's single star for C is not merged in: a photo changed during the load keeps its
    // state as a whole, here no stars and a reject.
    EXPECT_EQ(h.store.currentMarks(h.photo("other/C.JPG")), m(0, {}, Flag::reject));
    EXPECT_TRUE(h.store.isKnownOrTouched(h.photo("other/C.JPG")));

    // With no folders, or with folders that hold none of the diary's photos, there is nothing to
    // show early and the callback is left out.
    for (std::vector<std::string> folders : {std::vector<std::string>{}, std::vector<std::string>{"/elsewhere/"}}) {
        StoreHarness other;
        test::writeDiary(other.diaryFile, {marksEntry(other.key("A.JPG"), m(3))});
        Loader single;
        bool called = false;
        single.start(other.store, {}, folders, [&] { called = true; });
        single.finish();
        EXPECT_FALSE(called) << "no folder matched, so there was one pass only";
        EXPECT_EQ(other.store.currentMarks(other.photo("A.JPG")), m(3));
    }
}

TEST(CullStoreLoad, aStoreWithoutADiaryOrGoneStopsQuietly) {
    // With no diary there is nothing to replay, but the done callback still has to come, or a
    // caller would wait forever.
    CullStore bare;
    Loader loader;
    loader.start(bare, {});
    loader.finish();

    // Held by pointer so that the store can be destroyed in the middle of its load.
    auto h = std::make_unique<StoreHarness>();
    test::writeDiary(h->diaryFile, {marksEntry(h->key("A.JPG"), m(3))});
    Loader stopped;
    stopped.start(h->store, {});
    ASSERT_EQ(stopped.background.runAll(), 1u);
    // The diary has been read and the rest of the load is still to run. Those tasks now have to
    // notice that their store is gone and leave it alone.
    h.reset();
    while (stopped.background.runAll() + stopped.main.runAll() > 0) {}
    // A load that was cut off must not report that it is done.
    EXPECT_FALSE(stopped.done);
}

}  // namespace
}  // namespace varnelt
