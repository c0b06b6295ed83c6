// The journals offered for restore, restoring one, and undo: photos edited since, many failures,
// journals that point elsewhere, an undo asked for during an apply, and marks written into the
// same sidecars by the sidecar queue.
#include <atomic>
#include <thread>

#include "apply_fixture.hpp"
#include "credit/credit_writer.hpp"
#include "platform/folders.hpp"
#include "sidecar/writer/sidecar_writer_queue.hpp"

using namespace varnelt;
using namespace varnelt::workspace;
namespace fs = std::filesystem;

namespace {

// Exercises the way back from an apply: journals are listed, restored or undone, and the result is
// judged by outcome, message and the files on disk. Some journals are filled by hand, others by
// the real credit writer or a whole apply. Entries are taken back last first. A journal restored
// in full is renamed to .riportato and is no longer offered, while one with entries left over or
// refused keeps its name. Futures must be finished before their results or the files are looked
// at.
CreditJournalEntry sidecarEntry(const std::string& photo, const std::string& sidecar, Instant date) {
    CreditJournalEntry entry;
    entry.photo = photo;
    entry.sidecar = sidecar;
    // These bytes are never expected on disk: the entries built here are only listed, refused, or
    // belong to photos that are gone.
    entry.before = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";
    entry.after = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><!-- credit --></x:xmpmeta>";
    entry.written = IPTCPatch(IPTCValues{{IPTCField::title, "Regata"}});
    entry.date = date;
    return entry;
}

// Midnight UTC on a day in 2024, far enough back that a file made during the run is always newer.
Instant day(int month, int dayOfMonth) { return std::chrono::sys_days(std::chrono::year(2024) / month / dayOfMonth); }

// With -s3 exiftool prints the bare value and a line break, so four stars read "4\n" and a missing
// rating reads as an empty string.
std::string ratingOf(const fs::path& sidecar) {
    return test::run("exiftool -s3 -XMP-xmp:Rating '" + sidecar.string() + "'");
}

}  // namespace

class ModelHistory : public test::ApplyTest {};

// Six files lie in the folder and three are offered. The empty journal, the .riportato file and
// the text file are left out, while the damaged one stays visible with a count of 0.
TEST_F(ModelHistory, listsRestorableJournalsNewestFirst) {
    auto model = makeModel(memory);
    EXPECT_TRUE(model->jobs().empty());  // no journal folder yet
    fs::create_directories(journals);
    {
        CreditJournal january(journals / "january.jsonl");
        // The dates run backwards, 2 January and then 1 January, and the job must show the 1st, so
        // its date is neither that of the first line nor the newest.
        january.append(sidecarEntry("/shoot/a.NEF", "/shoot/a.xmp", day(1, 2)));
        january.append(sidecarEntry("/shoot/b.NEF", "/shoot/b.xmp", day(1, 1)));
        CreditJournal(journals / "march.jsonl").append(sidecarEntry("/shoot/c.NEF", "/shoot/c.xmp", day(3, 1)));
    }
    test::writeText(journals / "empty.jsonl", "");
    // Both lines are valid JSON with a number where a path belongs, so no entry can be read and
    // the date has to come from elsewhere than the entries.
    test::writeText(journals / "damaged.jsonl", "{\"photo\": 1}\n{\"photo\": 2}\n");
    test::writeText(journals / "done.riportato", "");
    test::writeText(journals / "notes.txt", "");

    const auto jobs = model->jobs();
    ASSERT_EQ(jobs.size(), 3u);
    EXPECT_EQ(jobs[0].url, journals / "damaged.jsonl");  // made today, nothing read
    EXPECT_EQ(jobs[0].count, 0);
    EXPECT_GT(jobs[0].date, day(12, 1));
    EXPECT_EQ(jobs[1], (Job{journals / "march.jsonl", day(3, 1), 1}));
    EXPECT_EQ(jobs[2], (Job{journals / "january.jsonl", day(1, 1), 2}));
}

TEST_F(ModelHistory, restoresTheLastEntryFirstAndRefusesJournalsThatPointElsewhere) {
    const auto originals = test::makeOriginals(dir.path());
    fs::create_directories(photos);
    // The raw extension sends the credit to raw.xmp, so the photo itself must keep its bytes.
    fs::copy_file(originals.tiff, photos / "raw.NEF");
    const std::string& old = test::kRatedSidecar;
    test::writeText(photos / "raw.xmp", old);
    fs::create_directories(journals);
    const fs::path three = journals / "three.jsonl";
    {
        CreditJournal journal(three);
        for (const char* title : {"Uno", "Due", "Tre"}) {
            // Read anew in each round, because the writer is given the values it should find and
            // the previous title has just changed them.
            const auto now = CreditPhoto::read(photos / "raw.NEF", std::nullopt, std::nullopt, std::nullopt, {});
            ASSERT_TRUE(CreditWriter::write(IPTCPatch(IPTCValues{{IPTCField::title, title}}), photos / "raw.NEF",
                                            &journal, std::chrono::system_clock::now(), now.stored));
        }
    }
    auto model = makeModel(memory);
    auto restored = model->restore(three);
    ASSERT_TRUE(finishedIn(restored));
    // The 3 counts entries, not photos. The sidecar went from old to Uno, Due and Tre, so only
    // undoing Tre, then Due, then Uno finds at each step what the entry says was written.
    EXPECT_EQ(restored.result(), (UndoOutcome{3, 0, {}}));
    EXPECT_EQ(test::readText(photos / "raw.xmp"), old);
    EXPECT_TRUE(fs::exists(journals / "three.riportato"));

    // A planted journal: a sidecar in another folder, a path through "..", a relative photo.
    const fs::path victim = dir / "elsewhere" / "victim.xmp";
    fs::create_directories(victim.parent_path());
    test::writeText(victim, "keep me");
    const auto photoBytes = test::readBytes(photos / "raw.NEF");
    const fs::path planted = journals / "planted.jsonl";
    {
        CreditJournal journal(planted);
        journal.append(sidecarEntry((photos / "raw.NEF").string(), victim.string(), day(1, 1)));
        // This path leads to the real photo and its own sidecar, so the ".." in it is the only
        // ground for refusal.
        journal.append(sidecarEntry(photos.string() + "/../photos/raw.NEF", (photos / "raw.xmp").string(), day(1, 1)));
        journal.append(sidecarEntry("photos/raw.NEF", "photos/raw.xmp", day(1, 1)));
    }
    auto refused = model->restore(planted);
    ASSERT_TRUE(finishedIn(refused));
    const std::string why = ": it can't be changed without risk to the photo";
    EXPECT_EQ(refused.result(), (UndoOutcome{0, 0, {"raw.NEF" + why, "raw.NEF" + why, "raw.NEF" + why}}));
    EXPECT_EQ(test::readText(victim), "keep me");
    EXPECT_EQ(test::readText(photos / "raw.xmp"), old);
    EXPECT_EQ(test::readBytes(photos / "raw.NEF"), photoBytes);
    // No Trash folder shows that the refusal came before anything was moved aside.
    EXPECT_FALSE(fs::exists(folders::dataHome() / "Trash"));
    EXPECT_TRUE(fs::exists(planted));  // not retired
}

TEST_F(ModelHistory, undoSaysWhatWasLeftAndShowsAtMostTwentyFailures) {
    auto model = appliedToThree();
    const auto journal = *model->lastOutcome()->journal;
    // Edits one of the three photos after the apply. Without -overwrite_original exiftool would
    // leave a backup copy in the photo folder.
    test::run("exiftool -q -overwrite_original -XMP-dc:Title=Altro '" + (photos / "shoot_0002.jpg").string() + "'");
    auto undone = model->undoLastApply();
    ASSERT_TRUE(finishedIn(undone));
    EXPECT_EQ(model->undoMessage(), "2 photos back as they were. 1 changed afterwards, left as it is.");
    // A photo changed afterwards is reported in the message but is not an error.
    EXPECT_FALSE(model->errorMessage());
    EXPECT_FALSE(model->lastOutcome());
    EXPECT_TRUE(fs::exists(journal));  // still offered for restore
    ASSERT_EQ(model->jobs().size(), 1u);

    // 21 photos that are gone since.
    const fs::path lost = journals / "lost.jsonl";
    {
        CreditJournal many(lost);
        // One more than the limit of twenty, and none of these files exists, so each entry fails.
        for (int i = 1; i <= 21; ++i) {
            const std::string name = test::numbered("gone", i, "NEF");
            many.append(
                sidecarEntry((photos / name).string(), (photos / name).replace_extension("xmp").string(), day(1, 1)));
        }
    }
    ApplyOutcome outcome;
    outcome.written = 21;
    outcome.journal = lost;
    // Points the undo at the handmade journal without running an apply.
    model->setLastOutcome(outcome);
    auto failed = model->undoLastApply();
    ASSERT_TRUE(finishedIn(failed));
    EXPECT_EQ(model->undoMessage(), "0 photos back as they were. 21 could not be restored.");
    ASSERT_TRUE(model->errorMessage());
    const std::string& shown = *model->errorMessage();
    // Nineteen line breaks make twenty lines, though the message above still counts all 21.
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 19);
    EXPECT_TRUE(shown.starts_with("gone_0021.NEF: ")) << shown;  // the last entry first
}

// The writer is held at its first photo, so undo, restore and both waits are tried at a moment
// when an apply is surely running and has not yet changed a file.
TEST_F(ModelHistory, undoAndRestoreDuringAnApplyChangeNothing) {
    auto model = appliedToThree();
    const ApplyOutcome firstOutcome = *model->lastOutcome();
    const auto afterFirst = test::bytesIn(photos);

    // A different title gives the second apply something to write; the photos already hold the
    // first one.
    model->updateLibrary([](CreditLibrary& library) {
        library.global.layer.setRule(FieldRule{"Seconda", WriteMode::replace}, IPTCField::title);
    });
    // Both flags are shared with the writer by copy, so they stay alive if a failed ASSERT leaves
    // the test while a worker is still waiting on them.
    auto reached = std::make_shared<std::atomic<bool>>(false);
    auto release = std::make_shared<std::atomic<bool>>(false);
    model->photoWriter = [reached, release, real = creditPhotoWriter()](auto&&... args) {
        reached->store(true);
        while (!release->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return real(args...);
    };
    auto second = model->apply();
    ASSERT_TRUE(waitUntil([&] { return reached->load(); }));
    auto undo = model->undoLastApply();
    EXPECT_TRUE(undo.isFinished());
    auto restore = model->restore(*firstOutcome.journal);
    ASSERT_TRUE(restore.isFinished());
    // A default outcome, 0 restored and no failures, means the restore was turned away, not that
    // it ran and failed.
    EXPECT_EQ(restore.result(), UndoOutcome{});
    // The short wait runs out after 150 ms with the apply still going; the long one must end
    // because the apply ends, which it can only do once release is set.
    auto shortWait = model->waitWhileApplying(std::chrono::milliseconds(150));
    auto longWait = model->waitWhileApplying(std::chrono::seconds(60));
    ASSERT_TRUE(finishedIn(shortWait));
    EXPECT_TRUE(model->isApplying());
    EXPECT_FALSE(longWait.isFinished());
    EXPECT_EQ(model->lastOutcome(), firstOutcome);
    EXPECT_EQ(test::bytesIn(photos), afterFirst);
    EXPECT_TRUE(fs::exists(*firstOutcome.journal));

    release->store(true);
    ASSERT_TRUE(finishedIn(longWait));
    ASSERT_TRUE(finishedIn(second));
    EXPECT_EQ(model->lastOutcome()->written, 3);
    EXPECT_EQ(test::run("exiftool -s3 -XMP-dc:Title '" + (photos / "shoot_0001.jpg").string() + "'"), "Seconda\n");
}

// Call n gives photo n its own number of stars and raises photo n-1 to 5. After four calls the
// ratings are 5, 5, 5 and 4, since no later call follows the fourth.
TEST_F(ModelHistory, marksWrittenByTheSidecarQueueDuringAnApplyOutliveItsUndo) {
    const auto originals = test::makeOriginals(dir.path());
    copies(originals.tiff, photos, 4, "NEF");
    auto model = openWithTemplate(photos);
    auto queue = std::make_shared<SidecarWriter::Queue>(SidecarWriter::Queue::Setup{});
    auto calls = std::make_shared<std::atomic<int>>(0);
    // Before each credit: marks for this photo, and for the one written just before.
    model->photoWriter = [queue, calls, real = creditPhotoWriter()](const IPTCPatch& patch, const fs::path& photo,
                                                                    CreditJournal* journal, Instant date,
                                                                    const std::optional<IPTCFields>& expected) {
        // The count doubles as the photo's number, which holds only while photos are written one
        // at a time in name order.
        const int n = ++*calls;
        const auto stars = [](int i) { return Marks(i, std::nullopt, Flag::none); };
        queue->queueMarks(photo, stars(n), MarkFields::stars, date, std::nullopt, std::nullopt);
        if (n > 1) {
            const fs::path previous = photo.parent_path() / test::numbered("shoot", n - 1, "NEF");
            queue->queueMarks(previous, stars(5), MarkFields::stars, date, std::nullopt, std::nullopt);
        }
        // The marks must be in the sidecars before the credit is written, so that the journal
        // records a sidecar that already has stars.
        queue->waitUntilDrained();
        return real(patch, photo, journal, date, expected);
    };
    auto applied = model->apply();
    ASSERT_TRUE(finishedIn(applied));
    queue->waitUntilDrained();
    EXPECT_EQ(model->lastOutcome()->written, 4);
    EXPECT_TRUE(queue->failures().empty());
    for (int i = 1; i <= 4; ++i) {
        const fs::path sidecar = photos / test::numbered("shoot", i, "xmp");
        EXPECT_EQ(ratingOf(sidecar), i == 4 ? "4\n" : "5\n") << sidecar;
        EXPECT_EQ(test::run("exiftool -s3 -XMP-photoshop:Credit '" + sidecar.string() + "'"), "Agenzia Nord\n");
    }

    auto undone = model->undoLastApply();
    ASSERT_TRUE(finishedIn(undone));
    EXPECT_EQ(model->undoMessage(), "4 photos back as they were.");
    for (int i = 1; i <= 4; ++i) {
        const fs::path sidecar = photos / test::numbered("shoot", i, "xmp");
        // Photo 1 had one star when its credit was journalled and 5 afterwards. Putting the
        // recorded sidecar back whole would bring back the 1, so the undo has to take out the
        // credit alone.
        EXPECT_EQ(ratingOf(sidecar), i == 4 ? "4\n" : "5\n") << sidecar;
        // An empty answer means that neither the credit nor the creator is left in the sidecar.
        EXPECT_EQ(test::run("exiftool -s3 -XMP-photoshop:Credit -XMP-dc:Creator '" + sidecar.string() + "'"), "");
    }
}
