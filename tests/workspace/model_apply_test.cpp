// Applying to real files made with exiftool: batches and progress, read-back, the journal, stop,
// a disk that goes away, and undo.
#include <QFuture>

#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "credit/credit_library_file.hpp"
#include "credit/credit_writer.hpp"
#include "platform/folders.hpp"
#include "apply_fixture.hpp"

using namespace varnelt;
using namespace varnelt::workspace;
namespace fs = std::filesystem;

// Runs real applies on photo files copied for the test, then checks them against several
// witnesses: the model's outcome, the journal's entries counted with jq, and the bytes or tags
// left on disk. Except for the last test, which runs the driver as a separate program, a test
// makes its copies, opens them with openWithTemplate, sets hooks such as beforeEachPhoto or
// photoWriter, and then calls apply. The outcome is read once the returned future has finished.
// Tests that loop over roads or cases make a new folder and a new model for each pass, so no pass
// sees photos an earlier one has written.
class ModelApply : public test::ApplyTest {};

TEST_F(ModelApply, writesEveryTargetInBatchesOfSixteenAndUndoesIt) {
    const auto originals = test::makeOriginals(dir.path());
    copies(originals.jpeg, photos, 29);
    fs::copy_file(originals.tiff, photos / "scan.tif");
    fs::copy_file(originals.tiff, photos / "plate.dng");
    test::run("exiftool -q -overwrite_original -DNGVersion=1.4.0.0 '" + (photos / "plate.dng").string() + "'");
    fs::copy_file(originals.tiff, photos / "raw1.NEF");  // RAW stand-ins: one sidecar there, one made
    fs::copy_file(originals.tiff, photos / "raw2.NEF");
    test::writeText(photos / "raw1.xmp", test::kRatedSidecar);
    fs::copy_file(originals.jpeg, photos / "raw2.HEIC");  // the RAW's twin
    fs::copy_file(originals.jpeg, photos / "signed.jpg");
    test::writeText(photos / "signed.c2pa", "manifest");
    // Taken after the last file is in place and before the model opens the folder. It serves
    // twice: to show that the apply left certain files alone, and to show that undo brings the
    // bytes back, the rated sidecar's included.
    const auto before = test::bytesIn(photos);

    auto model = openWithTemplate(photos);
    // 29 JPEGs, scan.tif, plate.dng, two NEFs, the HEIC and signed.jpg make 35 rows; raw1.xmp and
    // signed.c2pa get no row of their own. Of the 35, 33 are written, the HEIC counts as unchanged
    // because its RAW twin carries the credit, and signed.jpg counts as signed.
    ASSERT_EQ(model->rows().size(), 35u);
    std::vector<std::pair<int, int>> progress;
    QObject::connect(model.get(), &CreditModel::progressChanged,
                     [&] { progress.emplace_back(model->progress().done, model->progress().total); });
    // Connected after the library was set up by openWithTemplate, so the count holds only what the
    // apply itself announces.
    int libraryChanges = 0;
    QObject::connect(model.get(), &CreditModel::libraryChanged, [&] { ++libraryChanges; });
    auto applied = model->apply();
    EXPECT_TRUE(model->isApplying());
    ASSERT_TRUE(finishedIn(applied));
    EXPECT_FALSE(model->isApplying());
    // Signals still queued when the future finishes are delivered here. Without this, a second
    // libraryChanged could arrive after the check and go unnoticed.
    drainEvents();
    EXPECT_EQ(libraryChanges, 1) << "the project's last apply, announced once";
    // 33 photos go in batches of 16, 16 and 1, and progress is announced at the start and after
    // each batch, not after each photo: 0, 16, 32, 33.
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{0, 33}, {16, 33}, {32, 33}, {33, 33}}));

    ASSERT_TRUE(model->lastOutcome());
    // A reference into the model, good only until the undo below, which empties lastOutcome. What
    // is needed after that, such as the journal's path, is kept in `written`.
    const ApplyOutcome& outcome = *model->lastOutcome();
    EXPECT_EQ(outcome.written, 33);
    EXPECT_EQ(outcome.unchanged, 1);
    EXPECT_EQ(outcome.signed_, 1);
    EXPECT_EQ(outcome.unreadable, 0);
    EXPECT_EQ(outcome.stopped, 0);
    EXPECT_EQ(outcome.failed, std::vector<std::string>{});
    const auto written = test::journalsIn(journals);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(outcome.journal, written.front());
    EXPECT_TRUE(test::isJournalName(written.front().filename().string())) << written.front();
    EXPECT_EQ(test::run("jq -r .photo '" + written.front().string() + "' | wc -l"), "33\n");
    ASSERT_TRUE(model->library().project(test::kProject)->lastApplied);
    for (const auto& row : model->rows()) EXPECT_FALSE(row.readError) << row.url;  // read again

    // Every field in every file and sidecar, as exiftool reads it.
    std::string files;
    // The first and last JPEG, so that both a full batch and the final one are sampled, then the
    // two other formats written in place, then the sidecars of the two RAWs: one that existed and
    // was merged into, one made by the apply.
    for (const auto& name : {"shoot_0001.jpg", "shoot_0029.jpg", "scan.tif", "plate.dng", "raw1.xmp", "raw2.xmp"})
        files += " '" + (photos / name).string() + "'";
    const auto read = nlohmann::json::parse(test::run("exiftool -j -G1 -n -XMP:all" + files));
    ASSERT_EQ(read.size(), 6u);
    for (const auto& file : read) {
        for (const auto& [field, value, tag] : test::allFields()) {
            SCOPED_TRACE(file.value("SourceFile", "") + " " + tag);
            ASSERT_TRUE(file.contains(tag));
            const auto& got = file.at(tag);
            // exiftool's JSON gives true and false as booleans, while the expected values are
            // text, so they are spelled True and False before comparing.
            std::string text = got.is_boolean() ? (got.get<bool>() ? "True" : "False") : got.get<std::string>();
            // exiftool shows the two release statuses without the vocabulary's prefix
            if (value.starts_with(test::kVocabulary) && !text.starts_with(test::kVocabulary))
                text = test::kVocabulary + text;
            EXPECT_EQ(text, value);
        }
    }
    // The rating was in the sidecar before the apply and is no credit field: finding it shows that
    // the sidecar was updated, not replaced.
    EXPECT_EQ(test::readText(photos / "raw1.xmp").find("xmp:Rating=\"3\"") != std::string::npos, true);
    // A RAW's credit goes to its sidecar, so the NEFs themselves must keep their bytes just like
    // the skipped twin and the signed photo.
    for (const char* untouched : {"raw2.HEIC", "signed.jpg", "raw1.NEF", "raw2.NEF"})
        EXPECT_EQ(test::readBytes(photos / untouched), before.at(untouched)) << untouched;

    auto undone = model->undoLastApply();
    EXPECT_TRUE(model->isApplying());
    ASSERT_TRUE(finishedIn(undone));
    EXPECT_EQ(model->undoMessage(), "33 photos back as they were.");
    EXPECT_FALSE(model->lastOutcome());
    EXPECT_FALSE(model->isApplying());
    for (const auto& [name, bytes] : before) EXPECT_EQ(test::readBytes(photos / name), bytes) << name;
    EXPECT_FALSE(fs::exists(photos / "raw2.xmp"));  // the sidecar the apply made went to the Trash
    EXPECT_EQ(test::readText(folders::dataHome() / "Trash" / "files" / "raw2.xmp").empty(), false);
    EXPECT_TRUE(test::journalsIn(journals).empty());
    // Undo keeps the journal under the same stem with another extension. It then no longer counts
    // among the journals that can be undone, which is why the model's jobs are empty.
    ASSERT_EQ(test::journalsIn(journals, ".riportato").size(), 1u);
    EXPECT_EQ(test::journalsIn(journals, ".riportato").front().stem(), written.front().stem());
    EXPECT_TRUE(model->jobs().empty());
}

// Both roads of an apply: the credit writer's groups, as the application writes, and one photo
// at a time through photoWriter.
const std::pair<const char*, bool> kRoads[] = {{"in groups", false}, {"one at a time", true}};

// With 40 photos the stop falls inside the second batch of 16, after its fourth photo. Both roads
// must therefore stop between two photos of a batch, not at the batch's end: 20 written and 20
// stopped, where waiting for the batch would give 32 and 8.
TEST_F(ModelApply, stopsAfterThePhotoBeingWrittenAndTouchesNoProjectWithTheGlobalAlone) {
    const auto originals = test::makeOriginals(dir.path());
    for (const auto& [road, oneAtATime] : kRoads) {
        SCOPED_TRACE(road);
        const fs::path shoot = photos / road;
        copies(originals.jpeg, shoot, 40);
        const auto before = test::bytesIn(shoot);
        auto model = openWithTemplate(shoot);
        CreditModel* m = model.get();
        auto calls = std::make_shared<std::atomic<int>>(0);
        auto stop = model->sharedStopSignal();
        if (oneAtATime) model->photoWriter = creditPhotoWriter();
        // The hook has to run off the model's thread: it queues stop() to that thread and then
        // waits for the signal to rise. On the model's own thread the queued call could never be
        // delivered and the loop would not end. Waiting here also makes the test exact, since the
        // 21st photo cannot go on before the stop is in force.
        model->beforeEachPhoto = [m, calls, stop] {
            if (++*calls == 21) {
                // Stop Applying pressed while the 20th photo is written.
                QMetaObject::invokeMethod(
                    m, [m] { m->stop(); }, Qt::QueuedConnection);
                while (!stop->value()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        };
        auto applied = model->apply(true);
        ASSERT_TRUE(finishedIn(applied));
        // The hook ran for the 21st photo, which was then not written, and was not called again
        // for the remaining 19.
        EXPECT_EQ(calls->load(), 21);
        EXPECT_EQ(model->progress().done, 20);
        ASSERT_TRUE(model->lastOutcome());
        EXPECT_EQ(model->lastOutcome()->written, 20);
        EXPECT_EQ(model->lastOutcome()->stopped, 20);
        EXPECT_EQ(test::differing(before, shoot), 20);
        EXPECT_EQ(test::run("jq -r .photo '" + model->lastOutcome()->journal->string() + "' | wc -l"), "20\n");
        EXPECT_FALSE(model->isStopping());
        // The signal is shared and outlives one apply, so it must be lowered again at the end, or
        // the next apply would stop at once.
        EXPECT_FALSE(stop->value());
        EXPECT_FALSE(model->library().project(test::kProject)->lastApplied);  // the global alone
    }
}

TEST_F(ModelApply, countsPhotosLostWithTheirDiskInOneLine) {
    const auto originals = test::makeOriginals(dir.path());
    struct Case {
        int renamedBefore;  // the photo before whose write the folder goes away
        std::optional<std::string> lastLine;
        int written;
    };
    // Each case has 70 photos in batches of 16. Lost before photo 17: 16 are written, the 16 of
    // the current batch fail, and the 38 left share one line. Lost before photo 1: none written,
    // 70 - 16 = 54 share the line. Lost before photo 65: 64 are written and the last batch holds
    // just 6, so nothing remains for a shared line.
    const Case cases[] = {
        {17, "38 photos not written: the disk is no longer connected.", 16},
        {1, "54 photos not written: the disk is no longer connected.", 0},
        {65, std::nullopt, 64},
    };
    for (const auto& [road, oneAtATime] : kRoads) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(road) + " " + std::to_string(c.renamedBefore));
            // The folder is renamed during the pass, so both its names must be unique for each
            // case and road, or a later rename would meet a folder already there.
            const std::string name = std::to_string(c.renamedBefore) + (oneAtATime ? "-single" : "-groups");
            const fs::path shoot = dir / ("shoot" + name);
            const fs::path away = dir / ("away" + name);
            copies(originals.jpeg, shoot, 70);
            const auto before = test::bytesIn(shoot);
            auto model = openWithTemplate(shoot);
            auto calls = std::make_shared<std::atomic<int>>(0);
            if (oneAtATime) model->photoWriter = creditPhotoWriter();
            // Renaming the whole folder makes all its photos vanish at once, as a pulled disk
            // does, yet leaves them readable under `away` for the comparison afterwards.
            model->beforeEachPhoto = [=, renamed = c.renamedBefore] {
                if (++*calls == renamed) fs::rename(shoot, away);
            };
            auto applied = model->apply();
            ASSERT_TRUE(finishedIn(applied));
            ASSERT_TRUE(model->lastOutcome());
            const ApplyOutcome& outcome = *model->lastOutcome();
            EXPECT_EQ(outcome.written, c.written);
            EXPECT_EQ(outcome.stopped, 0);
            ASSERT_FALSE(outcome.failed.empty());
            if (c.lastLine) EXPECT_EQ(outcome.failed.back(), *c.lastLine);
            else EXPECT_EQ(outcome.failed.size(), 6u);            // one line per photo of the short last batch
            EXPECT_EQ(test::differing(before, away), c.written);  // complete batches written, the rest untouched
            // The journal is looked at only when something was written; with nothing written there
            // are no entries to count.
            if (c.written > 0) {
                EXPECT_EQ(test::run("jq -r .photo '" + outcome.journal->string() + "' | wc -l"),
                          std::to_string(c.written) + "\n");
            }
        }
    }
}

// A name the journal cannot keep, and photos that went wrong between the reading and the apply:
// each fails alone with its cause, on both roads, and every other photo is written.
TEST_F(ModelApply, failsEachBrokenPhotoAloneWithItsCause) {
    const auto originals = test::makeOriginals(dir.path());
    // Removes the photo first, because a folder or a link cannot be created under a name still in
    // use.
    const auto replaceBy = [](std::function<void(const fs::path&)> make) {
        return [make](const fs::path& photo) {
            fs::remove(photo);
            make(photo);
        };
    };
    // An empty breakIt means the name alone is the trouble: the file stays whole, but its byte
    // 0xE9 is not valid UTF-8. The link's target is relative and names a good photo beside it, so
    // it is refused for being a link, not for leading nowhere.
    struct Broken {
        const char* name;
        std::function<void(const fs::path&)> breakIt;  // after the reading
        const char* reason;
    };
    const Broken broken[] = {
        {"caf\xE9.jpg", {}, "the file name isn't valid text: rename it"},  // Latin-1, as old cards write
        {"caf\xE9.NEF", {}, "the file name isn't valid text: rename it"},
        {"gone.jpg", [](const fs::path& p) { fs::remove(p); }, "not found any more (moved or renamed?)"},
        {"gone.NEF", [](const fs::path& p) { fs::remove(p); }, "not found any more (moved or renamed?)"},
        {"folder.jpg", replaceBy([](const fs::path& p) { fs::create_directory(p); }),
         "it isn't a regular file (alias or several names)"},
        {"link.jpg", replaceBy([](const fs::path& p) { fs::create_symlink("shoot_0001.jpg", p); }),
         "it isn't a regular file (alias or several names)"},
    };
    for (const auto& [road, oneAtATime] : kRoads) {
        SCOPED_TRACE(road);
        const fs::path shoot = photos / road;
        copies(originals.jpeg, shoot, 5);
        fs::copy_file(originals.tiff, shoot / "raw.NEF");
        for (const auto& b : broken)
            fs::copy_file(fs::path(b.name).extension() == ".NEF" ? originals.tiff : originals.jpeg, shoot / b.name);
        auto model = openWithTemplate(shoot);
        // Five JPEGs, raw.NEF and the six to be broken. They are damaged only after this reading
        // has succeeded, so the causes below come from the apply and not from a read error.
        ASSERT_EQ(model->rows().size(), 12u);
        for (const auto& row : model->rows()) EXPECT_FALSE(row.readError) << row.url;
        for (const auto& b : broken)
            if (b.breakIt) b.breakIt(shoot / b.name);
        const auto latin1 = test::readBytes(shoot / "caf\xE9.jpg");
        if (oneAtATime) model->photoWriter = creditPhotoWriter();

        auto applied = model->apply();
        ASSERT_TRUE(finishedIn(applied));
        ASSERT_TRUE(model->lastOutcome());
        const ApplyOutcome& outcome = *model->lastOutcome();
        EXPECT_EQ(outcome.written, 6);
        std::set<std::string> expected;
        for (const auto& b : broken) expected.insert(std::string(b.name) + ": " + b.reason);
        // Compared as sets because the order of the failures is not part of the promise. A set
        // hides repeats, so the size is checked too: one line for each broken photo.
        EXPECT_EQ(std::set<std::string>(outcome.failed.begin(), outcome.failed.end()), expected);
        EXPECT_EQ(outcome.failed.size(), expected.size());
        EXPECT_EQ(test::run("jq -r .photo '" + outcome.journal->string() + "' | wc -l"), "6\n");
        EXPECT_EQ(test::readBytes(shoot / "caf\xE9.jpg"), latin1);
        EXPECT_FALSE(fs::exists(shoot / "caf\xE9.xmp"));
        // A RAW that fails must not leave a sidecar behind, neither for the unreadable name nor
        // for the photo that is gone.
        EXPECT_FALSE(fs::exists(shoot / "gone.xmp"));
        EXPECT_TRUE(fs::exists(shoot / "raw.xmp"));
        EXPECT_TRUE(fs::is_directory(shoot / "folder.jpg"));
        EXPECT_TRUE(fs::is_symlink(shoot / "link.jpg"));
        EXPECT_FALSE(model->errorMessage());
    }
}

TEST_F(ModelApply, nothingToWriteLeavesNoJournalAndNeverBusies) {
    const auto originals = test::makeOriginals(dir.path());
    copies(originals.jpeg, photos, 2);
    auto model = openWithTemplate(photos);
    auto first = model->apply();
    ASSERT_TRUE(finishedIn(first));
    int busy = 0;
    // Connected after the first apply has finished, so that its own busy changes are not counted.
    QObject::connect(model.get(), &CreditModel::isApplyingChanged, [&] { ++busy; });
    // A copy, because the next apply replaces the outcome and its own has no journal.
    const auto journal = model->lastOutcome()->journal;
    auto again = model->apply();
    ASSERT_TRUE(again.isFinished());  // answered at once
    EXPECT_EQ(busy, 0);
    // Everything but `unchanged` keeps its default, so the comparison also shows that nothing was
    // written, failed or stopped and that no journal is named.
    ApplyOutcome expected;
    expected.unchanged = 2;
    EXPECT_EQ(model->lastOutcome(), expected);
    EXPECT_EQ(test::journalsIn(journals), std::vector<fs::path>{*journal});

    model->open({photos});  // while photos are read an apply writes nothing and leaves no outcome
    ASSERT_TRUE(model->isReading());
    auto whileReading = model->apply();
    EXPECT_TRUE(whileReading.isFinished());
    EXPECT_FALSE(model->lastOutcome());
    EXPECT_EQ(busy, 0);
    // Lets the reading end before the model goes out of scope.
    ASSERT_TRUE(waitUntil([&] { return !model->isReading(); }));
}

TEST_F(ModelApply, anApplyRightAfterAChangeTakesThePhotosItsFreshJudgementsPick) {
    const auto originals = test::makeOriginals(dir.path());
    copies(originals.jpeg, photos, 2);
    auto model = openWithTemplate(photos);
    auto first = model->apply();
    ASSERT_TRUE(finishedIn(first));
    ASSERT_TRUE(test::waitJudged(*model));
    model->setFilter(PhotoFilter::changing);
    ASSERT_TRUE(model->rowsToApply().empty());  // everything written, nothing changes

    // The photos already hold the first title, so the rule has to replace: this is what turns both
    // from unchanged to changing. The filter shows changing photos only, so an apply that trusted
    // the old judgements would find no rows and write 0 instead of 2.
    model->updateLibrary([](CreditLibrary& library) {
        library.global.layer.setRule(FieldRule{"Regata bis", WriteMode::replace}, IPTCField::title);
    });
    ASSERT_TRUE(model->isJudging());
    // The judgements in force still say nothing changes; the apply waits for the fresh ones.
    auto second = model->apply();
    ASSERT_TRUE(finishedIn(second));
    ASSERT_TRUE(model->lastOutcome());
    EXPECT_EQ(model->lastOutcome()->written, 2);
    EXPECT_EQ(test::run("exiftool -s3 -XMP-dc:Title '" + (photos / test::numbered("shoot", 1, "jpg")).string() + "'"),
              "Regata bis\n");
}

TEST_F(ModelApply, plansMadeOnTheWorkerFollowEveryChangeOfTheirInputs) {
    // Plans asked for before the change, and plans still being made when it comes: either way
    // the apply writes what the template and the selection say once it starts writing.
    struct Case {
        const char* name;
        bool askedBefore = false;  // the Apply button's question was answered under the old inputs
        bool selectsOne = false;   // else the template's title changes
    };
    const Case cases[] = {
        {"template changed after the question", true, false},
        {"template changed while planning", false, false},
        {"selection changed while planning", false, true},
    };
    const auto originals = test::makeOriginals(dir.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = photos / c.name;
        copies(originals.jpeg, folder, 3);
        auto model = openWithTemplate(folder);
        // With a limit of 0 even three photos have their plans made on the worker, which opens the
        // gap between asking and writing that these cases need.
        model->plansHereUpTo = 0;
        ASSERT_TRUE(test::waitJudged(*model));
        if (c.askedBefore) {
            std::optional<bool> answer;
            // The answer comes through a callback that may run later, so the test waits for it. By
            // then plans for the old title exist, and the apply further down must not use them.
            model->askApply(false, [&](bool withoutAsking) { answer = withoutAsking; });
            ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
            EXPECT_TRUE(*answer);  // empty photos only get fields filled
            EXPECT_EQ(model->destinationCounts(model->activeResolved()), std::make_pair(0, 3));
        }
        // The two orders part here. When the question was asked before, the future is only a
        // placeholder and the apply starts after the change; otherwise the apply starts now and
        // the change below comes while it is planning.
        auto applied = c.askedBefore ? QFuture<void>() : model->apply();
        if (!c.askedBefore) { EXPECT_TRUE(model->isApplying()) << "busy while its plans are made"; }
        if (c.selectsOne) {
            model->setSelection({folder / test::numbered("shoot", 2, "jpg")});
        } else {
            model->updateLibrary([](CreditLibrary& library) {
                library.global.layer.setRule(FieldRule{"Regata bis", WriteMode::replace}, IPTCField::title);
            });
        }
        if (c.askedBefore) applied = model->apply();
        ASSERT_TRUE(finishedIn(applied));
        ASSERT_TRUE(model->lastOutcome());
        EXPECT_EQ(model->lastOutcome()->written, c.selectsOne ? 1 : 3);
        for (int i = 1; i <= 3; ++i) {
            // With only photo 2 selected the template is unchanged, so photo 2 gets "Regata" and
            // photos 1 and 3 stay without a title. In the other cases all three must carry the new
            // title.
            const std::string title = c.selectsOne ? (i == 2 ? "Regata\n" : "") : std::string("Regata bis\n");
            EXPECT_EQ(
                test::run("exiftool -s3 -XMP-dc:Title '" + (folder / test::numbered("shoot", i, "jpg")).string() + "'"),
                title)
                << i;
        }
    }
}

TEST_F(ModelApply, driverAppliesStopsAndUndoesWithoutADisplay) {
    const auto originals = test::makeOriginals(dir.path());
    copies(originals.jpeg, photos, 4);
    const auto before = test::bytesIn(photos);
    // The driver gets no template on its command line, so the library is saved in its standard
    // place before the driver starts.
    auto library = CreditLibraryFile::standard();
    library.notifies = false;
    library.save(test::fullTemplate());
    const auto report = nlohmann::json::parse(test::run(std::string(VARNELT_WORKSPACE_DRIVER) +
                                                        " --apply --stop-after 2 --undo --journals '" +
                                                        journals.string() + "' '" + photos.string() + "'"));
    // The stop after two photos cuts the only batch short, and progress reports the 2 actually
    // written, not 4. The undo then covers just those two, after which the folder matches its
    // first snapshot.
    EXPECT_EQ(report.at("progress"), nlohmann::json::parse("[[0, 4], [2, 4]]"));
    EXPECT_EQ(report.at("outcome").at("written"), 2);
    EXPECT_EQ(report.at("outcome").at("stopped"), 2);
    EXPECT_EQ(report.at("undoMessage"), "2 photos back as they were.");
    EXPECT_EQ(test::bytesIn(photos), before);
}
