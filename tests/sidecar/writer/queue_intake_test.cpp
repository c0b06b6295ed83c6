// Taking changes in, folding waiting rewrites, and photos of the same name.
#include <gtest/gtest.h>

#include "sidecar/writer/writer_harness.hpp"

namespace varnelt::test {
namespace {

// The test further down compares whole Failure values, so the queue's message and this text have
// to stay equal character for character.
constexpr const char* sameName = "un'altra foto con lo stesso nome: i segni rimasti restano da parte";

// A route that answers canWrite as told and counts the questions.
struct FakeRoute {
    // Three answers are possible: true lets a change in, false refuses the photo, and an empty
    // value means the route cannot tell yet.
    std::optional<bool> answer = true;
    // The counter sits behind a shared pointer so that the test and the copy inside the route
    // count on the same number.
    std::shared_ptr<std::atomic<int>> asked = std::make_shared<std::atomic<int>>(0);
    EmbeddedFileWriter route() const {
        EmbeddedFileWriter r;
        // Both values are captured as copies and not through this, because `FakeRoute{}.route()`
        // below outlives the object it came from. It follows that answer must be set before
        // route() is called; a later change does not reach the route.
        auto a = answer;
        auto n = asked;
        r.canWrite = [a, n](const fs::path&) {
            ++*n;
            return a;
        };
        // The other calls are stubs: write reports success without touching a file, read finds
        // nothing and skip passes over no photo.
        r.write = [](const fs::path&, const std::optional<Marks>&, MarkFields, std::optional<int>,
                     const LabelProfile&) { return true; };
        r.read = [](const fs::path&) { return std::optional<EmbeddedRead>(); };
        r.skip = [](const fs::path&) { return false; };
        return r;
    }
};

TEST(QueueIntake, layTwoMarksChangesOfOnePhotoIntoOneQueuedChange) {
    Harness h(/*held=*/true);
    const fs::path raw = h.photo("a.CR3");
    Queue& q = h.queue();
    q.queueKeyword(raw, "Varnelt|Sposi");
    // The two marks changes disagree on purpose. The second has the earlier date at(5), no
    // identity and another value for before, so a merge that simply took the last call would lose
    // at(10), the identity {1, 1} and stars(0).
    q.queueMarks(raw, stars(2), MarkFields::stars | MarkFields::rotation, at(10), FileIdentity{1, 1}, stars(0));
    q.queueMarks(raw, stars(4, LabelColor::red), MarkFields::color, at(5), std::nullopt, stars(1));

    Queue::State s = q.snapshot();
    ASSERT_EQ(s.queued.size(), 1u);
    EXPECT_EQ(s.order, std::deque<fs::path>{raw});
    const Pending& p = s.queued.at(raw);
    EXPECT_EQ(p.marks, stars(4, LabelColor::red));
    EXPECT_EQ(p.fields, MarkFields::stars | MarkFields::color) << "the rotation bit is dropped";
    EXPECT_EQ(p.since, at(10));
    EXPECT_EQ(p.identity, (FileIdentity{1, 1}));
    EXPECT_EQ(p.before, stars(0));
    EXPECT_EQ(p.keyword, Pending::KeywordChange(std::in_place, "Varnelt|Sposi"));
    // One report for each of the three calls, and each says 1, since the later changes join the
    // first instead of adding an entry.
    EXPECT_EQ(h.told().pending, (std::vector<std::size_t>{1, 1, 1}));
    EXPECT_EQ(q.queuedCount(), 1u);
}

TEST(QueueIntake, tellsAKeywordRemovalFromNoKeywordChange) {
    Harness h(true);
    const fs::path a = h.photo("a.NEF"), b = h.photo("b.NEF");
    h.queue().queueKeyword(a, std::nullopt);
    h.queue().queueRemember(b);
    Queue::State s = h.queue().snapshot();
    // KeywordChange is an optional inside an optional. The outer one says whether the keyword
    // changes at all, the inner one holds the new keyword or, when empty, asks for removal.
    // Without in_place, a bare nullopt would empty the outer one and mean no change.
    EXPECT_EQ(s.queued.at(a).keyword, Pending::KeywordChange(std::in_place, std::nullopt));
    EXPECT_FALSE(s.queued.at(b).keyword.has_value());
    EXPECT_TRUE(s.queued.at(b).remember);
}

TEST(QueueIntake, takesIPTCPatchesOnlyForRawPhotosAndOnlyWhenTheyChangeSomething) {
    Harness h(true);
    const IPTCPatch patch({{IPTCField::city, "Milano"}});
    EXPECT_FALSE(h.queue().queueIPTC(h.photo("a.HEIC"), patch));
    EXPECT_FALSE(h.queue().queueIPTC(h.photo("a.jpg"), patch));
    // Here the photo is a raw one and the patch is empty, so the refusal comes from the patch
    // alone.
    EXPECT_FALSE(h.queue().queueIPTC(h.photo("a.CR3"), IPTCPatch()));
    EXPECT_EQ(h.queue().queuedCount(), 0u);
    // The refused call above already made a.CR3, so its path is enough here.
    EXPECT_TRUE(h.queue().queueIPTC(h.at("a.CR3"), patch));
    EXPECT_TRUE(h.queue().queueIPTC(h.at("a.CR3"), IPTCPatch({{IPTCField::title, "Alba"}}, {"lago"})));
    const Pending p = h.queue().snapshot().queued.at(h.at("a.CR3"));
    ASSERT_TRUE(p.iptc);
    // The second patch is merged into the first: city comes from one and title from the other,
    // which makes two values.
    EXPECT_EQ(p.iptc->values.size(), 2u);
    EXPECT_EQ(p.iptc->addKeywords, std::vector<std::string>{"lago"});
}

TEST(QueueIntake, clearsTheFieldsOfARestoreOnlyForPhotosWithoutSidecar) {
    // The route is needed for the JPEG. Without one its change would be dropped on arrival and the
    // lookups below would throw.
    Harness h(true, FakeRoute{}.route());
    Queue& q = h.queue();
    for (const char* name : {"a.jpg", "a.CR3", "a.HEIC"}) {
        const fs::path photo = h.photo(name);
        q.queueMarks(photo, stars(3), MarkFields::stars, at(0), std::nullopt, std::nullopt);
        q.queueRestore(photo);
    }
    Queue::State s = q.snapshot();
    // A restore empties the fields of the JPEG's waiting marks change, while the CR3 and the HEIC
    // keep theirs. HEIC sides with the raw photos here, although queueIPTC refuses it.
    EXPECT_EQ(s.queued.at(h.at("a.jpg")).fields, MarkFields());
    EXPECT_EQ(s.queued.at(h.at("a.CR3")).fields, MarkFields::stars);
    EXPECT_EQ(s.queued.at(h.at("a.HEIC")).fields, MarkFields::stars);
    EXPECT_TRUE(s.queued.at(h.at("a.jpg")).restore);
}

TEST(QueueIntake, dropsChangesOfPhotosWithoutSidecarWhenThereIsNoRoute) {
    // No route is passed, so a JPEG has nowhere to be written. The change vanishes without a
    // pending report, an unwritable report or a drain.
    Harness h(true);
    h.queue().queueMarks(h.photo("a.jpg"), stars(3), MarkFields::stars, at(0), std::nullopt, std::nullopt);
    EXPECT_EQ(h.queue().queuedCount(), 0u);
    const Told told = h.told();
    EXPECT_TRUE(told.pending.empty());
    EXPECT_TRUE(told.unwritable.empty());
    EXPECT_EQ(h.gate.visits(), 0) << "no drain was started";
}

TEST(QueueIntake, reportsAPhotoTheRouteCannotWriteOnceAndOnlyForMarksOrOrientation) {
    FakeRoute refusing;
    // This has to come before route(), which copies the answer.
    refusing.answer = false;
    Harness h(true, refusing.route());
    const fs::path jpeg = h.photo("a.jpg");
    Queue& q = h.queue();
    q.queueKeyword(jpeg, "Varnelt|X");
    EXPECT_TRUE(h.told().unwritable.empty());
    q.queueMarks(jpeg, stars(3), MarkFields::stars, at(0), std::nullopt, std::nullopt);
    q.queueOrientation(jpeg, 6, at(1), std::nullopt);
    q.queueMarks(jpeg, stars(1), MarkFields::stars, at(2), std::nullopt, std::nullopt);
    // Three calls carried marks or an orientation, yet there is a single report. The keyword
    // change before them was dropped in silence.
    EXPECT_EQ(h.told().unwritable, (std::vector<std::pair<fs::path, Unwritable>>{{jpeg, Unwritable::format}}));
    EXPECT_EQ(q.queuedCount(), 0u);
    // Four changes were offered for this photo and the route was asked about it once.
    EXPECT_EQ(*refusing.asked, 1) << "a refusal is remembered";
    EXPECT_TRUE(q.failures().empty());
}

TEST(QueueIntake, queuesAPhotoWhoseRouteCannotTellYetAndAsksAgainNextTime) {
    FakeRoute unsure;
    unsure.answer = std::nullopt;
    Harness h(true, unsure.route());
    const fs::path jpeg = h.photo("a.jpg");
    h.queue().queueMarks(jpeg, stars(3), MarkFields::stars, at(0), std::nullopt, std::nullopt);
    h.queue().queueMarks(jpeg, stars(2), MarkFields::stars, at(0), std::nullopt, std::nullopt);
    EXPECT_EQ(h.queue().queuedCount(), 1u);
    // An undecided answer is not kept, so each of the two changes asks again. Both are taken in
    // and fold into one queued change, hence the count of 1 above.
    EXPECT_EQ(*unsure.asked, 2);
}

TEST(QueueIntake, startsOneDrainForChangesThatArriveWhileItRuns) {
    Harness h(true);
    const fs::path a = h.photo("a.CR3"), b = h.photo("b.CR3");
    h.queue().queueMarks(a, stars(3), MarkFields::stars, at(0), std::nullopt, std::nullopt);
    // Waits until the drain started by the first change stands at the gate. Otherwise b could
    // arrive before the drain runs, and the test would not show what it is meant to.
    h.gate.awaitVisitor();
    h.queue().queueMarks(b, stars(4), MarkFields::stars, at(0), std::nullopt, std::nullopt);
    h.release();
    // The running drain also picks up b: one visit at the gate, two writes. These checks come
    // straight after release() and rely on it returning only when the queue is empty.
    EXPECT_EQ(h.gate.visits(), 1);
    EXPECT_EQ(h.queue().writes(), 2);
    EXPECT_EQ(h.queue().queuedCount(), 0u);
}

// A photo whose marks change failed earlier, with the identity its file had then.
struct Waiting : ::testing::Test {
    Harness h{true};
    fs::path raw = h.photo("a.CR3", "first file");
    // Members are initialised in the order they are declared, so h must come before raw and raw
    // before this line: the identity can only be read once the file exists.
    FileIdentity first = *FileIdentity::read(raw);

    // Records a change as if writing it had failed. An empty identity leaves it to the queue to
    // read the one the file has now.
    void fail(std::optional<FileIdentity> identity, int n = 2, MarkFields fields = MarkFields::stars) {
        Pending p;
        // Green is set even when fields names only the stars. Later checks can then see whether
        // the old marks shone through under the new ones.
        p.marks = stars(n, LabelColor::green);
        p.fields = fields;
        p.identity = identity;
        h.queue().recordFailure(raw, "foto non trovata", p);
    }
    // Size and modification date make up the identity, so the two arguments decide whether the
    // file passes for the old one. The date is set last, because writing the content changes it.
    void replaceFile(const std::string& content, Instant modified) {
        writeText(raw, content);
        setModified(raw, modified);
    }
};

TEST_F(Waiting, foldsIntoTheNextChangeOfTheSamePhoto) {
    fail(first);
    ASSERT_EQ(h.queue().rewritePaths(), std::vector<std::string>{raw.string()});
    h.queue().queueMarks(raw, stars(4), MarkFields::flag, at(0), std::nullopt, std::nullopt);
    Queue::State s = h.queue().snapshot();
    EXPECT_TRUE(s.rewrite.empty());
    EXPECT_EQ(s.queued.at(raw).marks, stars(4)) << "the new marks lie on top";
    // The waiting change had stars and the new one has flag. The fields are united, while the
    // marks come whole from the new change, so green is gone.
    EXPECT_EQ(s.queued.at(raw).fields, MarkFields::stars | MarkFields::flag);
    const Told told = h.told();
    EXPECT_EQ(told.rewrite, (std::vector<std::size_t>{1, 0})) << "saved when it entered and when it left";
    EXPECT_TRUE(told.setAside.empty());
}

TEST_F(Waiting, staysAsideWhenAnotherPhotoOfTheSameNameTookThePathAndComesBackWithTheFirst) {
    fail(first);
    const Instant firstModified = Instant(std::chrono::seconds(first.modified));
    // The date stays the same and only the size differs, 24 bytes against 10. That alone must be
    // enough to tell the files apart.
    replaceFile("a different, longer file", firstModified);
    Queue& q = h.queue();
    q.queueMarks(raw, stars(5), MarkFields::stars, at(0), std::nullopt, std::nullopt);
    // A second change of the same stranger must neither free the waiting entry nor report it
    // again.
    q.queueMarks(raw, stars(1), MarkFields::stars, at(1), std::nullopt, std::nullopt);

    Queue::State s = q.snapshot();
    EXPECT_EQ(s.rewrite.at(raw.string()).size(), 1u);
    EXPECT_EQ(q.foreignPaths(), std::vector<std::string>{raw.string()});
    EXPECT_EQ(s.queued.at(raw).marks, stars(1)) << "new changes of the new photo are taken in";
    Told told = h.told();
    EXPECT_EQ(told.setAside, std::vector<std::size_t>{1});
    // The first failure is the one fail() recorded, the second is the notice about the stranger.
    ASSERT_EQ(told.failures.size(), 2u);
    EXPECT_EQ(told.failures[1], (Failure{raw, sameName}));

    // The same ten bytes with the same date give the file its first identity back, so the next
    // change may fold the waiting entry in.
    replaceFile("first file", firstModified);
    q.queueMarks(raw, stars(3), MarkFields::stars, at(2), std::nullopt, std::nullopt);
    EXPECT_TRUE(q.foreignPaths().empty());
    EXPECT_TRUE(q.rewritePaths().empty());
    EXPECT_EQ(h.told().setAside, (std::vector<std::size_t>{1, 0}));
    EXPECT_EQ(q.snapshot().queued.at(raw).marks, stars(3));
    EXPECT_EQ(q.snapshot().queued.at(raw).marks->color, std::nullopt) << "the new marks win where both set them";
}

TEST_F(Waiting, stillMatchesAfterTheQueuesOwnRewriteOfThePhoto) {
    fail(first);
    const FileIdentity after{first.size + 10, first.modified + 60};
    // Tells the queue that its own write turned the first identity into the second. Waiting
    // entries follow that step; without it the photo would look like a stranger.
    h.queue().noteOwnRewrite(raw, first, after);
    // Builds a file that fits the announced identity exactly: 10 + 10 = 20 bytes, dated 60 seconds
    // later.
    replaceFile(std::string(static_cast<std::size_t>(after.size), 'x'), Instant(std::chrono::seconds(after.modified)));
    h.queue().queueMarks(raw, stars(4), MarkFields::flag, at(0), std::nullopt, std::nullopt);
    EXPECT_TRUE(h.queue().rewritePaths().empty());
    EXPECT_TRUE(h.queue().foreignPaths().empty());
}

TEST_F(Waiting, withoutIdentityFoldsWhateverTheFileIsNow) {
    Pending p;
    p.orientation = 6;
    h.queue().recordFailure(h.at("gone.CR3"), "foto non trovata", p);  // no file: no identity either
    // The file appears only after the failure was recorded. Had it been there earlier,
    // recordFailure would have taken its identity and there would be something to compare.
    h.photo("gone.CR3", "some other file");
    h.queue().queueMarks(h.at("gone.CR3"), stars(1), MarkFields::stars, at(0), std::nullopt, std::nullopt);
    EXPECT_TRUE(h.queue().rewritePaths().empty());
    EXPECT_EQ(h.queue().snapshot().queued.at(h.at("gone.CR3")).orientation, 6);
}

TEST_F(Waiting, foldsTwoMatchingEntriesSecondUnderFirstUnderTheNewChange) {
    Pending one, two;
    one.marks = stars(1, LabelColor::red);
    one.fields = MarkFields::stars;
    one.identity = first;
    one.keyword = std::optional<std::string>("Varnelt|Uno");
    two.marks = stars(2, LabelColor::blue);
    two.fields = MarkFields::color;
    // This identity must differ from the first entry's, or recordFailure would merge the two and
    // leave one entry.
    two.identity = FileIdentity{5, 5};
    two.keyword = std::optional<std::string>("Varnelt|Due");
    two.orientation = 8;
    h.queue().recordFailure(raw, "x", one);
    h.queue().recordFailure(raw, "x", two);
    ASSERT_EQ(h.queue().snapshot().rewrite.at(raw.string()).size(), 2u);
    // Only now does the queue learn that the second identity became the file as it is.
    h.queue().noteOwnRewrite(raw, FileIdentity{5, 5}, first);
    // Both entries now lead to the identity the file has, so this one change folds both. The new
    // orientation 3 lies over the 8 of the second entry.
    h.queue().queueOrientation(raw, 3, at(0), std::nullopt);
    const Pending p = h.queue().snapshot().queued.at(raw);
    EXPECT_EQ(p.orientation, 3) << "the new change wins";
    EXPECT_EQ(p.keyword, Pending::KeywordChange(std::in_place, "Varnelt|Uno"))
        << "the first entry wins over the second";
    // Marks are taken whole from the first entry, so the blue of the second does not survive,
    // while the fields of both are united.
    EXPECT_EQ(p.marks, stars(1, LabelColor::red));
    EXPECT_EQ(p.fields, MarkFields::stars | MarkFields::color);
}

TEST_F(Waiting, stopsFollowingOwnRewritesAfterSixtyFourMoves) {
    auto id = [](int i) { return FileIdentity{1000 + i, 1000 + i}; };
    // Builds a chain of seventy steps, from id(0) to id(70).
    for (int i = 0; i < 70; ++i) h.queue().noteOwnRewrite(raw, id(i), id(i + 1));
    fail(id(0));
    // Recording a failure follows the chain from id(0), one step for each noted rewrite, and stops
    // after 64 of them, short of id(70).
    EXPECT_EQ(h.queue().snapshot().rewrite.at(raw.string())[0].identity, id(64));

    // A circle ends as well.
    h.queue().noteOwnRewrite(h.at("c.CR3"), id(1), id(2));
    // The steps now lead from 1 to 2 and back to 1, which would never end without a limit.
    h.queue().noteOwnRewrite(h.at("c.CR3"), id(2), id(1));
    Pending p;
    p.orientation = 2;
    p.identity = id(1);
    h.queue().recordFailure(h.at("c.CR3"), "x", p);
    h.queue().recordFailure(h.at("c.CR3"), "x", p);
    // Both recordings must come to rest on the same identity; if they did not, the list would hold
    // two entries.
    EXPECT_EQ(h.queue().snapshot().rewrite.at(h.at("c.CR3").string()).size(), 1u);
}

TEST_F(Waiting, ignoresOwnRewritesThatChangeNothing) {
    // A step needs two identities that differ. Equal ones, a missing start and a missing end are
    // each left out.
    h.queue().noteOwnRewrite(raw, first, first);
    h.queue().noteOwnRewrite(raw, std::nullopt, first);
    h.queue().noteOwnRewrite(raw, first, std::nullopt);
    EXPECT_TRUE(h.queue().snapshot().ownRewrites.empty());
}

TEST(QueueRetry, wakesOnlyTheListedPhotosThatAreBackAndRefusesStrangers) {
    Harness h(true);
    const fs::path a = h.photo("a.CR3"), b = h.photo("b.CR3"), c = h.photo("c.CR3");
    const fs::path missing = h.at("m.CR3");
    Pending p;
    p.orientation = 6;
    for (const auto& photo : {a, b, c, missing}) h.queue().recordFailure(photo, "x", p);
    // This must follow the recording, which takes each file's identity because the change carries
    // none. Now c no longer matches its own entry.
    writeText(c, "another photo under the same name");

    h.queue().retryRewrites(std::vector<fs::path>{c, a, missing});
    Queue::State s = h.queue().snapshot();
    EXPECT_EQ(s.order, (std::deque<fs::path>{a})) << "b was not listed, c is a stranger, m is missing";
    EXPECT_EQ(s.foreign, std::set<std::string>{c.string()});
    EXPECT_EQ(h.queue().rewritePaths(), (std::vector<std::string>{b.string(), c.string(), missing.string()}));

    // Without a list, all waiting photos are tried. Only b is new to the queue: a is already
    // there, c is refused again without a second report, and m still has no file.
    h.queue().retryRewrites();
    s = h.queue().snapshot();
    EXPECT_EQ(s.order, (std::deque<fs::path>{a, b}));
    EXPECT_EQ(h.told().failures.size(), 5u) << "four failures and one stranger, reported once";
}

}  // namespace
}  // namespace varnelt::test
