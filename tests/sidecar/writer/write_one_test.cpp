// Writing one queued change into a photo's XMP sidecar.
#include <functional>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "sidecar/sidecar_iptc.hpp"
#include "sidecar/sidecar_marks.hpp"
#include "sidecar/writer/writer_harness.hpp"
#include "sidecar/xmp_text.hpp"

namespace varnelt::test {
namespace {

// Builds a sidecar from no earlier text, with a fixed date, so equal marks give equal text. The
// result is dereferenced unchecked, as a new sidecar is expected to succeed.
std::string sidecarWith(const Marks& marks) {
    return *SidecarPatch::setMarks(marks, MarkFields::rating, LabelProfile::lightroomEnglish(), at(0), std::nullopt,
                                   false);
}

// Reads the marks from the file on disk, not from the queue's state, so the tests judge what was
// really written.
std::optional<Marks> marksIn(const fs::path& sidecar) {
    const std::string text = readText(sidecar);
    return SidecarMarks::read(SidecarMarks::bytesOf(text));
}

// The time in since is when the change was made. The queue compares it with the sidecar's date to
// notice a newer edit, and hands it back in Written.
Pending marksSince(const Marks& marks, std::optional<Instant> since = std::nullopt) {
    Pending p;
    p.marks = marks;
    p.fields = MarkFields::rating;
    p.since = since;
    return p;
}

// Only the photo is created here. The sidecar is just a path, so each test starts without one
// unless it writes it first.
struct WriteOne : ::testing::Test {
    Harness h;
    fs::path raw = h.photo("a.CR3");
    fs::path sidecar = h.at("a.xmp");
    Queue& q = h.queue();
};

TEST_F(WriteOne, createsASidecarFromTheTemplateOnlyForMarksThatSaySomething) {
    // Unmarked says nothing, and with no sidecar present there is nothing to clear, so no file may
    // appear.
    q.writeOne(marksSince(Marks::unmarked), raw);
    EXPECT_FALSE(fs::exists(sidecar));
    EXPECT_EQ(q.writes(), 0);

    q.writeOne(marksSince(stars(3, LabelColor::red), at(5)), raw);
    ASSERT_TRUE(fs::exists(sidecar));
    EXPECT_EQ(marksIn(sidecar), stars(3, LabelColor::red));
    // Exiftool reads the file as an outside judge, so a mistake shared by our own writer and
    // reader would still show. The command has to be installed where the tests run.
    EXPECT_EQ(run("exiftool -s3 -XMP:Rating -XMP:Label '" + sidecar.string() + "'"), "3\nRed\n");
    EXPECT_EQ(q.writes(), 1);
    EXPECT_TRUE(h.told().written.empty()) << "reported only after the flush";

    q.flushSyncs();
    // The expected stamp is taken from the file itself; the report and the queue's snapshot must
    // both agree with it.
    const Written expected{raw, *SidecarStamp::read(sidecar), at(5)};
    EXPECT_EQ(h.told().written, std::vector<Written>{expected});
    EXPECT_EQ(q.snapshot().stamps.at(raw.string()), expected.stamp);
    EXPECT_EQ(q.fullSyncs(), 1);
}

TEST_F(WriteOne, leavesASidecarThatHoldsTheMarksAloneAndStillReportsItsStamp) {
    writeText(sidecar, sidecarWith(stars(4)));
    setModified(sidecar, at(100));
    const std::string before = readText(sidecar);
    // The marks differ from the sidecar by a reject flag, but fields names only the stars.
    // Comparing 4 with 4 finds no difference, so the file is not touched.
    Pending p = marksSince(stars(4, std::nullopt, Flag::reject), at(99));
    p.fields = MarkFields::stars;
    q.writeOne(p, raw);
    q.flushSyncs();
    EXPECT_EQ(readText(sidecar), before);
    EXPECT_EQ(q.writes(), 0);
    EXPECT_EQ(q.fullSyncs(), 0) << "nothing to sync";
    const std::string text = before;
    // The stamp carries the file's own date, 100, while the report keeps the time of the change,
    // 99. The two must not be mixed up.
    EXPECT_EQ(h.told().written,
              (std::vector<Written>{{raw, SidecarStamp::ofBytes(SidecarMarks::bytesOf(text), at(100)), at(99)}}));
}

TEST_F(WriteOne, sendsEachPhotoItsOwnWay) {
    int routed = 0;
    EmbeddedFileWriter route;
    route.canWrite = [](const fs::path&) { return std::optional<bool>(true); };
    route.write = [&routed](const fs::path&, const std::optional<Marks>&, MarkFields, std::optional<int>,
                            const LabelProfile&) {
        ++routed;
        // False means the route had nothing to rewrite. It is not a failure, which the empty
        // failure list below confirms.
        return false;
    };
    Harness other(false, route);
    // Both files share the sidecar name b.xmp. The HEIC must not write it, or its marks would land
    // on the RAW photo's sidecar.
    const fs::path twin = other.photo("b.HEIC"), twinRaw = other.photo("b.NEF");
    const fs::path heif = other.photo("c.heif"), jpeg = other.photo("d.jpg");
    Queue& rq = other.queue();
    for (const auto& photo : {twin, heif, jpeg}) rq.writeOne(marksSince(stars(2)), photo);
    EXPECT_FALSE(fs::exists(other.at("b.xmp"))) << "the RAW twin's sidecar is written by its own changes";
    EXPECT_EQ(marksIn(other.at("c.xmp")), stars(2));
    // Of the three changes only the JPEG's goes through the route; the lone HEIF gets a sidecar of
    // its own.
    EXPECT_EQ(routed, 1);
    EXPECT_TRUE(rq.failures().empty());
    (void)twinRaw;
}

TEST_F(WriteOne, recordsAMissingPhotoUnlessItMovedAwayWhileSuspended) {
    const fs::path gone = h.at("gone.CR3");
    // A photo that is simply gone gives a failure, and its change is kept for a later try.
    q.writeOne(marksSince(stars(1)), gone);
    EXPECT_EQ(q.failures(), (std::vector<Failure>{{gone, "foto non trovata"}}));
    EXPECT_EQ(q.rewritePaths(), std::vector<std::string>{gone.string()});

    const fs::path left = h.photo("left.CR3");
    // The photo disappears between suspend and resume, so the queue takes it as moved and drops
    // the change quietly: the failure count stays at 1.
    q.suspend({left});
    fs::remove(left);
    q.resume({left});
    q.writeOne(marksSince(stars(1)), left);
    EXPECT_EQ(q.failures().size(), 1u);
}

// The sidecar was saved by another program after the change was made.
struct NewerEdit : WriteOne, ::testing::WithParamInterface<std::pair<double, bool>> {};

// The IPTC part is written in both cases. Only the marks depend on which side is newer, and a
// photo whose marks lost is told through newer instead of written.
TEST_P(NewerEdit, winsOverTheQueuedMarksButNotOverItsIPTC) {
    const auto [secondsLater, newerWins] = GetParam();
    writeText(sidecar, sidecarWith(stars(1)));
    // Goes through milliseconds so that the half second survives: 2.5 becomes 2500 ms, where a
    // cast to whole seconds would give 2.
    setModified(sidecar, at(0) + std::chrono::milliseconds(static_cast<int>(secondsLater * 1000)));
    Pending p = marksSince(stars(4), at(0));
    // Differs from the 1 star in the sidecar, so the file no longer shows the state from which the
    // change was made.
    p.before = Marks::unmarked;
    p.iptc = IPTCPatch({{IPTCField::city, "Milano"}});
    q.writeOne(p, raw);
    q.flushSyncs();

    EXPECT_EQ(SidecarIPTC::read(readText(sidecar)).values.at(IPTCField::city), "Milano");
    EXPECT_EQ(marksIn(sidecar), newerWins ? stars(1) : stars(4));
    EXPECT_EQ(h.told().newer, newerWins ? std::vector<fs::path>{raw} : std::vector<fs::path>{});
    EXPECT_EQ(h.told().written.size(), newerWins ? 0u : 1u) << "a lost photo's write is synced, not reported";
    EXPECT_EQ(q.fullSyncs(), 1);
}

// A sidecar dated exactly two seconds after the change does not count as newer, one dated two and
// a half seconds after does.
INSTANTIATE_TEST_SUITE_P(SecondsAfterTheChange, NewerEdit,
                         ::testing::Values(std::pair{2.0, false}, std::pair{2.5, true}));

TEST_F(WriteOne, doesNotTakeItsOwnLastWriteForANewerEdit) {
    // The first write gives the sidecar today's date, an hour later than the second change claims
    // to be. By dates alone, the queue's own file would look like a newer edit.
    const Instant hourAgo = std::chrono::system_clock::now() - std::chrono::hours(1);
    q.writeOne(marksSince(stars(2), hourAgo), raw);
    ASSERT_EQ(marksIn(sidecar), stars(2));
    // A change made long before the sidecar's date, without `before`: only the stamp saves it.
    q.writeOne(marksSince(stars(5), hourAgo), raw);
    EXPECT_EQ(marksIn(sidecar), stars(5));
    EXPECT_TRUE(h.told().newer.empty());
}

TEST_F(WriteOne, putsTheOriginalSidecarBackByteForByte) {
    // The trailing comment lies outside the marks. It shows that the whole text comes back, not
    // just the rating properties.
    const std::string original = sidecarWith(stars(1, LabelColor::green)) + "\n<!-- kept -->\n";
    writeText(sidecar, original);
    Pending first = marksSince(stars(4));
    // Only the first change remembers. The second must not replace the remembered text with the 4
    // stars that the queue itself wrote.
    first.remember = true;
    q.writeOne(first, raw);
    q.writeOne(marksSince(stars(5)), raw);
    ASSERT_EQ(marksIn(sidecar), stars(5));
    Pending restore;
    restore.restore = true;
    q.writeOne(restore, raw);
    EXPECT_EQ(readText(sidecar), original);
    // Two changes of marks and the restore each count as one write.
    EXPECT_EQ(q.writes(), 3);
}

// What is remembered here is that there was no sidecar, so restoring means deleting the file. The
// deletion is reported like a write, with the absent stamp and the time of the restore.
TEST_F(WriteOne, removesTheSidecarItMadeWhenRestoringAPhotoThatHadNone) {
    Pending first = marksSince(stars(4), at(0));
    first.remember = true;
    q.writeOne(first, raw);
    ASSERT_TRUE(fs::exists(sidecar));
    Pending restore;
    restore.restore = true;
    restore.since = at(1);
    q.writeOne(restore, raw);
    EXPECT_FALSE(fs::exists(sidecar));
    q.flushSyncs();
    ASSERT_EQ(h.told().written.size(), 2u);
    EXPECT_EQ(h.told().written[1], (Written{raw, SidecarStamp::absent(), at(1)}));

    // A restore that also writes marks keeps a sidecar.
    Pending again = marksSince(stars(2));
    again.remember = true;
    q.writeOne(again, raw);
    // Carries marks of its own, so deleting the file would lose them: the sidecar stays and holds
    // the 3 stars.
    Pending both = marksSince(stars(3));
    both.restore = true;
    q.writeOne(both, raw);
    EXPECT_EQ(marksIn(sidecar), stars(3));
}

// The remembered text can go back whole only while the sidecar is still as the queue left it.
// After a foreign edit that would erase the new title, so only the mark properties are copied into
// the current text.
TEST_F(WriteOne, copiesBackOnlyTheMarkPropertiesWhenTheSidecarChangedSince) {
    writeText(sidecar, sidecarWith(stars(1, LabelColor::blue)));
    Pending first = marksSince(stars(4, LabelColor::red, Flag::pick));
    first.remember = true;
    q.writeOne(first, raw);
    // Someone else edits the sidecar: a title, and other stars.
    std::string edited = *SidecarIPTC::apply(IPTCPatch({{IPTCField::title, "Alba"}}), at(0), readText(sidecar));
    // Works on the text that already has the title, so the file ends up with both foreign edits.
    edited =
        *SidecarPatch::setMarks(stars(5), MarkFields::stars, LabelProfile::lightroomEnglish(), at(0), edited, false);
    writeText(sidecar, edited);
    Pending restore;
    restore.restore = true;
    q.writeOne(restore, raw);

    const std::string text = readText(sidecar);
    EXPECT_EQ(marksIn(sidecar), stars(1, LabelColor::blue));
    EXPECT_EQ(SidecarIPTC::read(text).values.at(IPTCField::title), "Alba");
    EXPECT_EQ(SidecarMarks::readProperty("xmp:MetadataDate", text).has_value(), true);
    // Copying properties back is an edit in its own right, so the metadata date must move on from
    // the one in the edited text.
    EXPECT_NE(SidecarMarks::readProperty("xmp:MetadataDate", text),
              SidecarMarks::readProperty("xmp:MetadataDate", edited));
}

TEST_F(WriteOne, restoresPropertyByPropertyOnceMoreThanMarksChanged) {
    writeText(sidecar, sidecarWith(stars(2)));
    Pending first = marksSince(stars(4));
    first.remember = true;
    q.writeOne(first, raw);
    // An orientation goes beyond marks, so the photo is noted in extra. Putting the old text back
    // whole would undo the turn, hence the restore by property.
    Pending turn;
    turn.orientation = 6;
    q.writeOne(turn, raw);
    EXPECT_EQ(q.snapshot().extra, std::set<std::string>{raw.string()});
    Pending restore;
    restore.restore = true;
    q.writeOne(restore, raw);
    const std::string text = readText(sidecar);
    EXPECT_EQ(marksIn(sidecar), stars(2));
    EXPECT_EQ(SidecarMarks::orientation(SidecarMarks::bytesOf(text)), 6) << "the orientation stays";
}

TEST_F(WriteOne, queuesTheChangeOfASidecarThatIsNotXMPOrCannotBeRead) {
    writeText(sidecar, "just some text");
    q.writeOne(marksSince(stars(2)), raw);
    // The bytes 0xff and 0xfe never occur in valid UTF-8, so this file fails as unreadable, before
    // its content can be judged.
    writeBytes(sidecar, {'<', 0xff, 0xfe, '>'});
    q.writeOne(marksSince(stars(3)), raw);
    EXPECT_EQ(q.failures(),
              (std::vector<Failure>{{raw, "not an XMP sidecar: a.xmp"}, {raw, "sidecar not readable: a.xmp"}}));
    // Both changes name the same fields, so the later one takes the earlier one's place: a single
    // change with 3 stars waits, though there were two failures.
    ASSERT_EQ(q.snapshot().rewrite.at(raw.string()).size(), 1u);
    EXPECT_EQ(q.snapshot().rewrite.at(raw.string())[0].marks, stars(3));
    EXPECT_EQ(q.writes(), 0);
}

TEST_F(WriteOne, refusesAnUneditableKeywordListOnceWritesTheRestAndStartsAnEmptySidecarAnew) {
    // Keywords kept as a language alternative: the keyword editor does not change that form.
    const std::string text =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
        " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "  <rdf:Description rdf:about=\"\"\n"
        "    xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
        "   <dc:subject><rdf:Alt><rdf:li>Varnelt|Sposi|Anna</rdf:li></rdf:Alt></dc:subject>\n"
        "  </rdf:Description>\n"
        " </rdf:RDF>\n"
        "</x:xmpmeta>\n";
    writeText(sidecar, text);
    // Marks and keyword travel in one change. The refused keyword is reported, but it must not
    // hold back the marks.
    Pending p = marksSince(stars(3));
    p.keyword = std::optional<std::string>("Varnelt|Sposi|Bruno");
    q.writeOne(p, raw);
    EXPECT_EQ(marksIn(sidecar), stars(3));
    EXPECT_EQ(q.failures(), (std::vector<Failure>{{raw, "campo XMP non modificabile"}}));
    EXPECT_TRUE(q.rewritePaths().empty()) << "waiting would not change the form";

    // An empty sidecar holds nothing to keep: it is written from the template.
    writeText(sidecar, "");
    q.writeOne(marksSince(stars(2)), raw);
    EXPECT_EQ(marksIn(sidecar), stars(2));
    EXPECT_EQ(q.failures().size(), 1u);
}

// A sidecar name that holds a link, a second name, a pipe or a text no real sidecar reaches: the
// change waits with a failure that says why, at once, and the file is left as it is.
TEST_F(WriteOne, leavesALinkASecondNameAPipeOrAHugeSidecarAloneAndSaysWhy) {
    // The target of both links. It has to keep its 1 star to the end, which shows that no write
    // went through a link.
    writeText(h.at("elsewhere.xmp"), sidecarWith(stars(1)));
    // 17 MiB, enough to pass the queue's limit on the size of a sidecar.
    const std::string huge(17 * 1024 * 1024, '<');
    struct Case {
        std::string name;
        std::function<void()> make;
        std::string failure;
    };
    // A hard link is a regular file in its own right, so its type alone does not give it away.
    // Writing through it would change the file under its other name as well.
    const std::vector<Case> cases = {
        {"link", [&] { fs::create_symlink(h.at("elsewhere.xmp"), sidecar); },
         "sidecar che non è un file normale: a.xmp"},
        {"second name", [&] { fs::create_hard_link(h.at("elsewhere.xmp"), sidecar); },
         "sidecar che non è un file normale: a.xmp"},
        {"pipe", [&] { ASSERT_EQ(::mkfifo(sidecar.c_str(), 0644), 0); }, "sidecar che non è un file normale: a.xmp"},
        {"huge", [&] { writeText(sidecar, huge); }, "sidecar troppo grande: a.xmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the link and not its target, so elsewhere.xmp survives from case to case. On the
        // first round there is nothing to remove, which is no error.
        fs::remove(sidecar);
        c.make();
        // Looks at the name itself without following a link, so a link replaced by a regular file
        // would be noticed.
        const auto before = fs::symlink_status(sidecar).type();
        // Opening a pipe with nobody at the other end can block for good, so the queue has to
        // recognise it without a plain open.
        q.writeOne(marksSince(stars(4)), raw);
        EXPECT_EQ(q.failures().back(), (Failure{raw, c.failure}));
        // Four failed changes to the same photo still leave one path waiting.
        EXPECT_EQ(q.rewritePaths(), std::vector<std::string>{raw.string()});
        EXPECT_EQ(fs::symlink_status(sidecar).type(), before);
    }
    EXPECT_EQ(q.failures().size(), cases.size());
    EXPECT_EQ(q.writes(), 0);
    EXPECT_EQ(marksIn(h.at("elsewhere.xmp")), stars(1));
}

TEST_F(WriteOne, dropsOnlyTheIPTCPartWhenAnIPTCPropertyCannotBeEdited) {
    // A city written as a language alternative: a form the IPTC editor does not know.
    const std::string text =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
        " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "  <rdf:Description rdf:about=\"\"\n"
        "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
        "    xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\">\n"
        "   <photoshop:City><rdf:Alt><rdf:li xml:lang=\"x-default\">Roma</rdf:li></rdf:Alt></photoshop:City>\n"
        "  </rdf:Description>\n"
        " </rdf:RDF>\n"
        "</x:xmpmeta>\n";
    writeText(sidecar, text);
    // Makes sure that the editor really refuses this form. If it learned to change it, the test
    // below would no longer check anything.
    ASSERT_FALSE(SidecarIPTC::apply(IPTCPatch({{IPTCField::city, "Milano"}}), at(0), text))
        << "the fixture must be refused";
    // The marks are written and only the city is dropped. As waiting would not help, the change is
    // not queued, and the photo is reported as unwritable for IPTC.
    Pending p = marksSince(stars(3));
    p.iptc = IPTCPatch({{IPTCField::city, "Milano"}});
    q.writeOne(p, raw);
    EXPECT_EQ(marksIn(sidecar), stars(3));
    EXPECT_EQ(q.failures(), (std::vector<Failure>{{raw, "campo IPTC non modificabile: a.xmp"}}));
    EXPECT_TRUE(q.rewritePaths().empty());
    EXPECT_EQ(h.told().unwritable, (std::vector<std::pair<fs::path, Unwritable>>{{raw, Unwritable::iptc}}));
}

TEST_F(WriteOne, queuesTheChangeOfAReadOnlySidecarAndLeavesTheFileAlone) {
    const std::string original = sidecarWith(stars(1));
    writeText(sidecar, original);
    ::chmod(sidecar.c_str(), 0444);
    const fs::path photo = raw;
    h.stop();  // no thread of ours runs while the child is forked
    // Mode bits do not stop root, so the write runs as an ordinary user in a child. The result
    // comes back as a number: 1 for a wrong failure, 2 for a wrong waiting list, 0 when both are
    // right.
    const int rc = runAsNobody([&] {
        Harness child;
        child.queue().writeOne(marksSince(stars(4)), photo);
        if (child.queue().failures() != std::vector<Failure>{{photo, "sidecar in sola lettura"}}) return 1;
        if (child.queue().rewritePaths() != std::vector<std::string>{photo.string()}) return 2;
        return 0;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(readText(sidecar), original);
}

// Another user's sidecar keeps its owner: root writes it as theirs, a plain writer leaves it
// alone and queues the change, as for a read-only one, with a word that says whose it is.
TEST_F(WriteOne, keepsAnotherUsersSidecarTheirsOrLeavesItAlone) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
    writeText(sidecar, sidecarWith(stars(1)));
    // Only root may give a file away, hence the skip above. The write that follows must keep both
    // the user and the group.
    ASSERT_EQ(::chown(sidecar.c_str(), 1234, 5678), 0);
    q.writeOne(marksSince(stars(2)), raw);
    EXPECT_EQ(marksIn(sidecar), stars(2));
    struct stat st {};
    ASSERT_EQ(::lstat(sidecar.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 5678u);

    // Taken after root's write, so it holds 2 stars. The modes are then opened for everyone, which
    // leaves the foreign owner as the only reason to refuse.
    const std::string original = readText(sidecar);
    ::chmod(sidecar.c_str(), 0666);
    ::chmod(sidecar.parent_path().c_str(), 0777);  // a shared folder
    const fs::path photo = raw;
    h.stop();  // no thread of ours runs while the child is forked
    const int rc = runAsNobody([&] {
        Harness child;
        child.queue().writeOne(marksSince(stars(4)), photo);
        if (child.queue().failures() != std::vector<Failure>{{photo, "sidecar di un altro utente: a.xmp"}}) return 1;
        if (child.queue().rewritePaths() != std::vector<std::string>{photo.string()}) return 2;
        return 0;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(readText(sidecar), original);
    ASSERT_EQ(::lstat(sidecar.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 1234u);
}

TEST_F(WriteOne, queuesTheChangeWhenTheSafeWriteFailsAndLeavesTheSidecarAlone) {
    h.stop();
    // The folder and files are made inside the child, so they belong to the user the queue runs
    // as, and the locked folder is the only obstacle.
    const int rc = runAsNobody([] {
        const TempDir dir;
        const fs::path folder = dir / "locked";
        fs::create_directory(folder);
        const fs::path photo = folder / "a.CR3", sidecar = folder / "a.xmp";
        writeText(photo, "photo");
        const std::string original = sidecarWith(stars(1));
        writeText(sidecar, original);
        ::chmod(folder.c_str(), 0555);  // the sidecar is writable, its folder takes no new file
        Harness child;
        child.queue().writeOne(marksSince(stars(4)), photo);
        // The system's own error text is passed on as the failure. The change waits, and the old
        // sidecar must still be whole, which code 3 checks.
        if (child.queue().failures() != std::vector<Failure>{{photo, "Permission denied"}}) return 1;
        if (child.queue().rewritePaths() != std::vector<std::string>{photo.string()}) return 2;
        if (readText(sidecar) != original) return 3;
        ::chmod(folder.c_str(), 0755);
        return 0;
    });
    EXPECT_EQ(rc, 0);
}

}  // namespace
}  // namespace varnelt::test
