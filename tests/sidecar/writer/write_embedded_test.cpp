// Writing marks into photo files through the owner's route.
#include <gtest/gtest.h>

#include "sidecar/writer/writer_harness.hpp"

namespace varnelt::test {
namespace {

// The owner's side: what the photo file holds, and every call the queue made.
struct Route {
    // One call of write as the queue made it. An empty marks value with an orientation set is a
    // change that only turns the photo.
    struct Call {
        std::optional<Marks> marks;
        MarkFields fields;
        std::optional<int> orientation;
    };
    struct Shared {
        // Must hold at least one answer, because canWrite clamps its index to size() - 1.
        std::vector<std::optional<bool>> answers{true};  // canWrite, the last one repeating
        int asked = 0;
        Marks held;
        std::vector<Call> writes;
        // Decides how a write ends: true rewrites the file, false leaves it unchanged, a throw
        // stands for a write error.
        std::function<bool()> outcome = [] { return true; };
        std::optional<Unwritable> refusal;
    };
    // Shared with the lambdas of writer(), so a test can change the answers or the outcome after
    // the queue has taken its copy of the route.
    std::shared_ptr<Shared> s = std::make_shared<Shared>();

    EmbeddedFileWriter writer() const {
        auto state = s;
        EmbeddedFileWriter r;
        r.canWrite = [state](const fs::path&) {
            // With three answers the calls read indexes 0, 1, 2 and then 2 again, while asked goes
            // on counting.
            const std::size_t i = std::min<std::size_t>(state->asked++, state->answers.size() - 1);
            return state->answers[i];
        };
        r.write = [state](const fs::path& photo, const std::optional<Marks>& marks, MarkFields fields,
                          std::optional<int> orientation, const LabelProfile&) {
            // Recorded before outcome runs, so an attempt that throws or returns false is counted
            // in writes too.
            state->writes.push_back({marks, fields, orientation});
            const bool rewritten = state->outcome();
            if (rewritten) {
                // Takes over the marks whole, whatever fields says. A change of orientation alone
                // leaves held as it was.
                if (marks) state->held = *marks;
                // The running count makes the bytes differ from one rewrite to the next, so the
                // file's stamp and identity can change.
                writeText(photo, "rewritten " + std::to_string(state->writes.size()) + " times");
            }
            return rewritten;
        };
        r.refusal = [state](const fs::path&, std::exception_ptr) { return state->refusal; };
        r.read = [state](const fs::path& photo) {
            const std::string bytes = readText(photo);
            // The stamp comes from the bytes now on disk and a fixed date, so it stays equal as
            // long as the content does.
            return std::optional<EmbeddedRead>(
                EmbeddedRead{state->held, SidecarStamp::ofBytes(SidecarMarks_bytes(bytes), at(7))});
        };
        r.skip = [](const fs::path& photo) { return photo.filename() == "skip.jpg"; };
        return r;
    }

    // Gives a view into s, not a copy, so the string has to outlive the span.
    static std::span<const std::uint8_t> SidecarMarks_bytes(const std::string& s) {
        return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
    }
};

Pending marksOfFields(const Marks& marks, MarkFields fields = MarkFields::stars) {
    Pending p;
    p.marks = marks;
    p.fields = fields;
    return p;
}

// The order of members matters: h takes its writer from route, and jpeg and q are made through h.
struct WriteEmbedded : ::testing::Test {
    Route route;
    Harness h{false, route.writer()};
    fs::path jpeg = h.photo("a.jpg", "original");
    Queue& q = h.queue();
};

TEST(WriteEmbeddedWithoutRoute, writesNothingAndRecordsNothing) {
    Harness h;
    const fs::path jpeg = h.photo("a.jpg");
    EXPECT_EQ(h.queue().canEmbed(jpeg), false);
    h.queue().writeOne(marksOfFields(stars(3)), jpeg);
    EXPECT_TRUE(h.queue().failures().empty());
    EXPECT_EQ(h.queue().writes(), 0);
}

TEST_F(WriteEmbedded, writesOnlyWhatTheChangeCarries) {
    // The marks are filled in but no field is named, and there is no orientation, so nothing is
    // left to write.
    q.writeOne(marksOfFields(stars(3), MarkFields()), jpeg);
    q.writeOne(marksOfFields(stars(3), MarkFields()), h.photo("skip.jpg"));
    EXPECT_TRUE(route.s->writes.empty());
    Pending turn;
    turn.orientation = 6;
    q.writeOne(turn, jpeg);
    ASSERT_EQ(route.s->writes.size(), 1u);
    EXPECT_EQ(route.s->writes[0].marks, std::nullopt);
    EXPECT_EQ(route.s->writes[0].orientation, 6);
    EXPECT_EQ(h.told().fileRewritten, std::vector<fs::path>{jpeg});
    // A rewrite that succeeds is announced once with true. The closing false comes only when the
    // file was not rewritten.
    EXPECT_EQ(h.told().rewriting, (std::vector<std::pair<fs::path, bool>>{{jpeg, true}}));
}

TEST_F(WriteEmbedded, givesTheFileBackItsOwnValueWhenTheOwnersMarkReturnsToWhereItWas) {
    // The file holds 4 stars while the owner's own record says 0. The first write remembers both
    // values as a pair; when the owner goes back to 0, the queue writes the file's 4 instead.
    route.s->held = stars(4);
    Pending first = marksOfFields(stars(3));
    first.before = stars(0);
    q.writeOne(first, jpeg);
    EXPECT_EQ(q.snapshot().embeddedFirst.at(jpeg.string()), (Queue::EmbeddedFirst{stars(4), stars(0)}));
    Pending back = marksOfFields(stars(0));
    back.before = stars(3);
    q.writeOne(back, jpeg);
    ASSERT_EQ(route.s->writes.size(), 2u);
    EXPECT_EQ(route.s->writes[0].marks, stars(3));
    EXPECT_EQ(route.s->writes[1].marks, stars(4));
}

TEST_F(WriteEmbedded, restoresTheRememberedMarksWithStarsColourAndFlag) {
    route.s->held = stars(2, LabelColor::red);
    // A change that only remembers reads the file's marks through the route and writes nothing.
    Pending remember;
    remember.remember = true;
    q.writeOne(remember, jpeg);
    EXPECT_TRUE(route.s->writes.empty());
    q.writeOne(marksOfFields(stars(5, LabelColor::blue, Flag::pick), MarkFields::rating), jpeg);
    Pending restore;
    restore.restore = true;
    q.writeOne(restore, jpeg);
    // Names only the stars, so the restore fills in the red label from the remembered marks and
    // keeps the 1 star of the change.
    Pending partly = marksOfFields(stars(1));
    partly.restore = true;
    q.writeOne(partly, jpeg);
    ASSERT_EQ(route.s->writes.size(), 3u);
    EXPECT_EQ(route.s->writes[1].marks, stars(2, LabelColor::red));
    EXPECT_EQ(route.s->writes[1].fields, MarkFields::rating);
    EXPECT_EQ(route.s->writes[2].marks, stars(1, LabelColor::red)) << "the change's stars, the original rest";
}

TEST_F(WriteEmbedded, asksTheRouteAgainUntilItCanTellAndRemembersARefusal) {
    // No answer means the route cannot tell yet: turns one and two each fail and ask again. The
    // false of turn three is kept, so turn four does not ask, which leaves asked at 3.
    route.s->answers = {std::nullopt, std::nullopt, false};
    for (int i = 0; i < 4; ++i) q.writeOne(marksOfFields(stars(i + 1)), jpeg);
    EXPECT_EQ(route.s->asked, 3);
    EXPECT_EQ(q.failures(), (std::vector<Failure>{{jpeg, "file non leggibile"}, {jpeg, "file non leggibile"}}));
    // Two failed turns leave one entry for the photo, and the later refusal does not remove it.
    EXPECT_EQ(q.rewritePaths(), std::vector<std::string>{jpeg.string()});
    EXPECT_EQ(h.told().unwritable, (std::vector<std::pair<fs::path, Unwritable>>{{jpeg, Unwritable::format}}));
    EXPECT_TRUE(route.s->writes.empty());
}

TEST_F(WriteEmbedded, queuesAPassingWriteErrorAndRemembersALastingOne) {
    // With no refusal given, the error counts as passing: the change waits for a retry and the
    // photo stays embeddable.
    route.s->outcome = []() -> bool { throw std::runtime_error("disco pieno"); };
    q.writeOne(marksOfFields(stars(2)), jpeg);
    EXPECT_EQ(q.failures(), (std::vector<Failure>{{jpeg, "disco pieno"}}));
    EXPECT_EQ(q.rewritePaths().size(), 1u);
    EXPECT_EQ(q.snapshot().embeddable.at(jpeg.string()), true);

    // Now the same error comes with a refusal, so the photo is marked as not embeddable and its
    // change is not queued.
    route.s->refusal = Unwritable::file;
    const fs::path other = h.photo("b.jpg");
    q.writeOne(marksOfFields(stars(2)), other);
    q.writeOne(marksOfFields(stars(3)), other);
    EXPECT_EQ(q.snapshot().embeddable.at(other.string()), false);
    EXPECT_EQ(q.failures().size(), 2u) << "the second change is refused before the write";
    EXPECT_EQ(q.rewritePaths().size(), 1u) << "a lasting refusal is not retried";
    const Told told = h.told();
    EXPECT_EQ(told.unwritable, (std::vector<std::pair<fs::path, Unwritable>>{{other, Unwritable::file}}));
    // The second change to the other photo adds no pair, as it never gets as far as the write.
    EXPECT_EQ(told.rewriting,
              (std::vector<std::pair<fs::path, bool>>{{jpeg, true}, {jpeg, false}, {other, true}, {other, false}}));
}

TEST_F(WriteEmbedded, recordsItsOwnRewriteAndReportsTheFilesStamp) {
    const FileIdentity before = *FileIdentity::read(jpeg);
    Pending p = marksOfFields(stars(3));
    p.since = at(1);
    q.writeOne(p, jpeg);
    const FileIdentity after = *FileIdentity::read(jpeg);
    Queue::State s = q.snapshot();
    EXPECT_EQ(s.writes, 1);
    // Maps the identity the file had before the write to the one it has after, which lets the
    // queue's own rewrite be told from someone else's.
    EXPECT_EQ(s.ownRewrites.at(jpeg.string()).at(before), after);
    const SidecarStamp stamp = s.stamps.at(jpeg.string());

    // Nothing is rewritten this time, yet the change is still reported as written, with the
    // unchanged stamp and its own time.
    route.s->outcome = [] { return false; };
    p.since = at(2);
    q.writeOne(p, jpeg);
    q.flushSyncs();
    EXPECT_EQ(h.told().written, (std::vector<Written>{{jpeg, stamp, at(1)}, {jpeg, stamp, at(2)}}));
    EXPECT_EQ(h.told().rewriting.back(), std::pair(jpeg, false));
    EXPECT_EQ(q.fullSyncs(), 0) << "photo files are synced by the route";
}

}  // namespace
}  // namespace varnelt::test
