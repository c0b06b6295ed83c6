// The application on a real X display: apply and undo end to end, the window title, the deletion
// question and the error alert, what a launch opens, and every way of quitting during an apply.
#include <QProcess>
#include <QStringList>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app_services/app_identity.hpp"
#include "app_services/user_defaults.hpp"
#include "credit/credit_library_file.hpp"
#include "support/driver_session.hpp"
#include "support/test_support.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using varnelt::test::DriverSession;

namespace varnelt {
namespace {

// Fixed ids let a test name these entries in its requests to the running application.
const std::string kPhotographerID = "11111111-2222-3333-4444-555555555555";
const std::string kWeddingID = "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE";

// The global writes a creator and a copyright; a second photographer and a project wait beside it.
CreditLibrary testLibrary() {
    CreditLibrary library;
    library.global.layer.setRule(FieldRule{"Test Photographer", {}}, IPTCField::creator);
    library.global.layer.setRule(FieldRule{"\u00a9 Test Studio", {}}, IPTCField::copyright);
    CreditPhotographer second;
    second.id = kPhotographerID;
    second.name = "Second Shooter";
    library.global.photographers.push_back(second);
    CreditProject wedding;
    wedding.id = kWeddingID;
    wedding.name = "Wedding";
    library.projects.push_back(wedding);
    return library;
}

// Replaces the whole library at its standard place. The tests call it before they start a session,
// so that the application finds it at launch. The returned path lets a test compare the file's
// bytes later.
fs::path saveTestLibrary() {
    const CreditLibraryFile file = CreditLibraryFile::standard();
    file.update([](CreditLibrary& library) { library = testLibrary(); });
    return file.url;
}

// With -s3 exiftool prints the bare value and a newline, which is why the expected texts end in
// one. The photo's path stands in single quotes, so it must not contain any.
std::string exif(const std::string& tag, const fs::path& photo) {
    return test::run("exiftool -s3 -" + tag + " '" + photo.string() + "'");
}

// The creator exiftool reads in each photo of the folder, by file name, in one run.
std::map<std::string, std::string> creatorsIn(const fs::path& folder) {
    std::map<std::string, std::string> creators;
    // -T prints one line for each file with tabs between the columns, and a dash where a tag is
    // missing.
    const std::string table = test::run("exiftool -q -T -FileName -XMP-dc:Creator '" + folder.string() + "'");
    std::size_t start = 0;
    while (start < table.size()) {
        const std::size_t end = table.find('\n', start);
        // If the last line has no newline, end is npos: the count is then larger than what
        // remains, substr takes the rest, and start moves to the table's end below.
        const std::string line = table.substr(start, end - start);
        const std::size_t tab = line.find('\t');
        if (tab != std::string::npos) creators[line.substr(0, tab)] = line.substr(tab + 1);
        start = end == std::string::npos ? table.size() : end + 1;
    }
    return creators;
}

// Each photo is as it was or carries the creator; how many carry it.
int writtenOrUntouched(const std::vector<fs::path>& photos, const std::vector<std::uint8_t>& original) {
    const auto creators = creatorsIn(photos.front().parent_path());
    int written = 0;
    for (const auto& photo : photos) {
        if (test::readBytes(photo) == original) continue;
        ++written;
        // at() throws if exiftool listed no such file, and that fails the test as well.
        EXPECT_EQ(creators.at(photo.filename().string()), "Test Photographer") << photo;
    }
    return written;
}

QStringList arguments(const std::vector<std::string>& items) {
    QStringList list;
    for (const auto& item : items) list << QString::fromStdString(item);
    return list;
}

// A temporary or backup beside a photo: "." + name + ".varnelt-…".
bool hasLeftover(const fs::path& folder) {
    for (const auto& item : fs::directory_iterator(folder))
        if (item.path().filename().string().find(".varnelt-") != std::string::npos) return true;
    return false;
}

// Goes through the whole round: read a folder, write the global credit, check it with exiftool as
// a reader outside the application, undo, and compare bytes. Comparing fields would not be enough,
// as an undo could restore the values and still leave another file.
TEST(AppShell, ApplyWritesEveryPhotoAndUndoPutsEveryByteBack) {
    saveTestLibrary();
    test::TempDir dir;
    const auto photos = test::makePhotos(dir / "Shoot", 5);
    const auto original = test::readBytes(photos.front());
    DriverSession app(arguments({(dir / "Shoot").string()}));
    // Both conditions are needed: the rows may be listed while their photos are still being read.
    ASSERT_TRUE(app.waitUntil([&] {
        const auto state = app.state();
        return state["rows"].size() == 5 && !state["isReading"].get<bool>();
    }));
    EXPECT_EQ(app.find("main")["title"], "Shoot \u2014 Global only");
    app.screenshot("apply-1-read.png");

    app.click("BottomBar.apply");
    // The default stands in while the item has no text yet, so the poll goes on until an outcome
    // shows.
    ASSERT_TRUE(app.waitUntil([&] { return app.find("OutcomeText.item").value("text", "") != ""; }));
    EXPECT_EQ(app.find("OutcomeText.item")["text"], "Written to 5 photos, all read back.");
    // An apply on photos without credits goes straight through, with no confirmation in between.
    EXPECT_FALSE(app.find("ConfirmSheet").value("visible", false));
    EXPECT_FALSE(app.state()["isConfirming"].get<bool>());
    app.screenshot("apply-2-written.png");
    for (const auto& photo : photos) {
        EXPECT_EQ(exif("XMP-dc:Creator", photo), "Test Photographer\n") << photo;
        EXPECT_EQ(exif("XMP-dc:Rights", photo), "\u00a9 Test Studio\n") << photo;
    }

    ASSERT_TRUE(app.waitUntil([&] { return app.find("BottomBar.undo")["enabled"].get<bool>(); }));
    app.click("BottomBar.undo");
    ASSERT_TRUE(app.waitUntil([&] { return app.state()["undoMessage"] != ""; }));
    // The message alone doesn't say that the work has ended, so the bytes are read only after
    // isApplying is false.
    ASSERT_TRUE(app.waitUntil([&] { return !app.state()["isApplying"].get<bool>(); }));
    app.screenshot("apply-3-undone.png");
    for (const auto& photo : photos) EXPECT_EQ(test::readBytes(photo), original) << photo;
}

TEST(AppShell, TitleNamesTheFolderAndTheActiveProject) {
    saveTestLibrary();
    DriverSession app({});
    ASSERT_TRUE(app.waitUntilVisible("FolderDropZone"));
    EXPECT_EQ(app.find("main")["title"], "Global only");
    EXPECT_EQ(app.find("FolderDropZone.prompt")["text"], "Drag a folder of photos here");
    app.screenshot("title-global.png");
    // The project is chosen with no folder open: the title then has no folder part, only the
    // project's.
    app.ask({{"op", "setActiveProject"}, {"id", kWeddingID}});
    EXPECT_TRUE(app.waitUntil([&] { return app.find("main")["title"] == "Project: Wedding"; }));
}

TEST(AppShell, DeletionQuestionCancelledOrEscapedKeepsTheLibrary) {
    const fs::path libraryFile = saveTestLibrary();
    const auto before = test::readBytes(libraryFile);
    DriverSession app({});
    // Both ways run in one session, so the question must also open again after it was dismissed
    // once.
    for (const std::string way : {"cancel", "escape"}) {
        SCOPED_TRACE(way);
        app.ask({{"op", "askToDeletePhotographer"}, {"id", kPhotographerID}});
        ASSERT_TRUE(app.waitUntilVisible("DeletionDialog"));
        const auto dialog = app.find("DeletionDialog");
        EXPECT_EQ(dialog["text"], "Delete the photographer \u201cSecond Shooter\u201d?");
        EXPECT_EQ(dialog["informative"], "This can't be undone. The photos already written stay as they are.");
        if (way == "cancel") {
            app.screenshot("deletion.png");
            app.click("DeletionDialog.cancel");
        } else {
            // Sends the key to the dialog itself, which must treat it like its cancel button.
            app.ask({{"op", "key"}, {"name", "DeletionDialog"}, {"key", "Escape"}});
        }
        EXPECT_TRUE(app.waitUntil([&] { return !app.state()["pendingDeletion"].get<bool>(); }));
        // The model's pending question and the dialog on screen are waited for separately, as one
        // can clear before the other.
        EXPECT_TRUE(app.waitUntil([&] { return !app.find("DeletionDialog").value("visible", false); }));
        // Neither way of dismissing the question may change a byte of the library file.
        EXPECT_EQ(test::readBytes(libraryFile), before);
    }
}

TEST(AppShell, ErrorAlertShowsTheMessageAndOkClearsIt) {
    DriverSession app({});
    app.ask({{"op", "setError"}, {"text", "The templates could not be saved: disk full"}});
    ASSERT_TRUE(app.waitUntilVisible("ErrorAlert"));
    const auto alert = app.find("ErrorAlert");
    // The heading is fixed; the message that was set appears as the informative text below it.
    EXPECT_EQ(alert["text"], "Something went wrong");
    EXPECT_EQ(alert["informative"], "The templates could not be saved: disk full");
    EXPECT_EQ(alert["buttons"], nlohmann::json::array({"OK"}));
    app.screenshot("error-alert.png");
    app.click("ErrorAlert.ok");
    EXPECT_TRUE(app.waitUntil([&] { return !app.state()["hasError"].get<bool>(); }));
    EXPECT_TRUE(app.waitUntil([&] { return !app.find("ErrorAlert").value("visible", false); }));
}

TEST(AppShell, LaunchArgumentsOpenTheirLocalPathsTogether) {
    test::TempDir dir;
    const auto photos = test::makePhotos(dir / "Loose", 3);
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::vector<std::string> rows;
    };
    // The first case names the third and the first photo of a folder of three: the second must not
    // show up, so naming files doesn't open their folder. The last one shows that a missing path
    // doesn't spoil the others.
    const std::vector<Case> cases = {
        {"two photos", {photos[2].string(), photos[0].string()}, {photos[2].string(), photos[0].string()}},
        {"a web address", {"https://example.org"}, {}},
        {"a missing file beside a photo", {(dir / "gone.jpg").string(), photos[1].string()}, {photos[1].string()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DriverSession app(arguments(c.arguments));
        ASSERT_TRUE(app.waitUntilVisible("BottomBar"));
        ASSERT_TRUE(app.waitUntil([&] {
            const auto state = app.state();
            return state["rows"].size() == c.rows.size() && !state["isReading"].get<bool>();
        }));
        std::vector<std::string> rows = app.state()["rows"];
        // Sorting both sides makes this a check of which photos are listed, not of their order.
        std::sort(rows.begin(), rows.end());
        std::vector<std::string> expected = c.rows;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(rows, expected);
        if (c.rows.empty()) { EXPECT_EQ(app.find("main")["title"], "Global only"); }
    }
}

TEST(AppShell, SecondLaunchHandsItsPathsToTheFirstAndEnds) {
    test::TempDir dir;
    const auto photos = test::makePhotos(dir / "Later", 2);
    DriverSession app(arguments({photos[0].string()}));
    ASSERT_TRUE(app.waitUntil([&] { return app.state()["rows"].size() == 1; }));

    // The web address leaves no local path to send, yet this launch too must end with 0 while the
    // first keeps running.
    EXPECT_EQ(DriverSession::runAgain(arguments({"https://example.org"})), 0);
    EXPECT_EQ(DriverSession::runAgain(arguments({photos[1].string()})), 0);
    EXPECT_TRUE(app.waitUntil([&] {
        const auto state = app.state();
        // The rows must equal the new photo alone: paths handed over replace what was open and
        // aren't added to it.
        return state["rows"] == nlohmann::json::array({photos[1].string()}) && !state["isReading"].get<bool>();
    }));
    EXPECT_TRUE(app.find("main")["visible"].get<bool>());
}

TEST(AppShell, ClosingTheLastWindowQuitsAtOnceWithoutAnApply) {
    DriverSession app({});
    ASSERT_TRUE(app.waitUntilVisible("BottomBar"));
    ASSERT_TRUE(app.ask({{"op", "openWindow"}, {"name", "history"}})["ok"].get<bool>());
    ASSERT_TRUE(app.waitUntilVisible("HistoryView"));
    // The Restore window still shows: closing the main window only closes it.
    app.ask({{"op", "close"}, {"name", "main"}});
    EXPECT_TRUE(app.waitUntil([&] { return !app.find("main")["visible"].get<bool>(); }));
    // Here -1 means that the program hadn't ended within the 500 ms.
    EXPECT_EQ(app.exitCode(500ms), -1);
    app.ask({{"op", "close"}, {"name", "history"}});
    EXPECT_EQ(app.exitCode(10s), 0);
}

TEST(AppShell, QuitDuringAnApplyAsksKeepLeavesItStopEndsIt) {
    saveTestLibrary();
    test::TempDir dir;
    const auto photos = test::makePhotos(dir / "Long", 30);
    const auto original = test::readBytes(photos.front());
    // 30 photos with 150 ms before each take at least 4.5 s, which leaves time to answer the
    // question twice while the apply runs.
    DriverSession app(arguments({"--write-delay-ms", "150", (dir / "Long").string()}));
    ASSERT_TRUE(app.waitUntil([&] {
        const auto state = app.state();
        return state["rows"].size() == 30 && !state["isReading"].get<bool>();
    }));
    app.click("BottomBar.apply");
    ASSERT_TRUE(app.waitUntil([&] { return app.state()["isApplying"].get<bool>(); }));

    // Asks anew at each call, so a poll sees the dialog come and go. Its fields default to false
    // while no dialog is there.
    const auto question = [&] { return app.ask({{"op", "modal"}}); };
    app.ask({{"op", "close"}, {"name", "main"}});
    ASSERT_TRUE(app.waitUntil([&] { return question().value("visible", false); }));
    const auto alert = question();
    EXPECT_EQ(alert["text"], "Rivodi is still applying. Quit anyway?");
    EXPECT_EQ(alert["informative"],
              "Rivodi finishes the photo it's writing and stops: the others stay as they are, and the photos "
              "already written can be undone.");
    EXPECT_EQ(alert["buttons"], nlohmann::json::array({"Keep Applying", "Stop and Quit"}));
    EXPECT_EQ(alert["default"], "Keep Applying");
    app.screenshot("quit-while-applying.png");
    ASSERT_TRUE(app.ask({{"op", "clickInModal"}, {"text", "Keep Applying"}})["ok"].get<bool>());
    ASSERT_TRUE(app.waitUntil([&] { return !question().value("found", false); }));
    // The count at the moment of the answer is the mark: it has to rise above it, which shows that
    // the apply goes on and wasn't merely left unfinished.
    const int doneAtKeep = app.state()["done"];
    EXPECT_TRUE(app.waitUntil([&] { return app.state()["done"].get<int>() > doneAtKeep; }));
    EXPECT_TRUE(app.state()["isApplying"].get<bool>());

    // The second attempt comes from the quit action and not from closing the window, and must lead
    // to the same question.
    app.click("action.quit");
    ASSERT_TRUE(app.waitUntil([&] { return question().value("visible", false); }));
    ASSERT_TRUE(app.ask({{"op", "clickInModal"}, {"text", "Stop and Quit"}})["ok"].get<bool>());
    EXPECT_EQ(app.exitCode(20s), 0);
    const int written = writtenOrUntouched(photos, original);
    // At least one photo was done before the stop, and fewer than 30 show that the quit didn't
    // wait for the whole apply.
    EXPECT_GT(written, 0);
    EXPECT_LT(written, 30);
    EXPECT_FALSE(hasLeftover(dir / "Long"));
}

TEST(AppShell, SigtermDuringAnApplyFinishesThePhotoAndExitsZero) {
    saveTestLibrary();
    test::TempDir dir;
    const auto photos = test::makePhotos(dir / "Big", 200);
    const auto original = test::readBytes(photos.front());
    // 200 photos at 10 ms or more each take over 2 s. After the first 20, about 180 remain, so the
    // signal arrives in the middle of the apply.
    DriverSession app(arguments({"--write-delay-ms", "10", (dir / "Big").string()}));
    ASSERT_TRUE(app.waitUntil([&] {
        const auto state = app.state();
        return state["rows"].size() == 200 && !state["isReading"].get<bool>();
    }));
    app.click("BottomBar.apply");
    ASSERT_TRUE(app.waitUntil([&] { return app.state()["done"].get<int>() >= 20; }));
    // No question is answered here: a signal has to stop the apply and end the program by itself.
    ASSERT_EQ(::kill(static_cast<pid_t>(app.pid()), SIGTERM), 0);
    EXPECT_EQ(app.exitCode(60s), 0);
    const int written = writtenOrUntouched(photos, original);
    // The photos counted as done before the signal must really be on disk, so 20 is the lower
    // bound.
    EXPECT_GE(written, 20);
    EXPECT_LT(written, 200);
    EXPECT_FALSE(hasLeftover(dir / "Big"));
}

TEST(AppShell, SigtermWaitsForThePhotoBeingWrittenEvenPastTheWait) {
    saveTestLibrary();
    test::TempDir dir;
    const auto photos = test::makePhotos(dir / "Slow", 4);
    const auto original = test::readBytes(photos.front());
    // One photo takes at least 2.5 s and the quit waits 0.2 s, so the wait runs out long before
    // the photo is finished.
    DriverSession app(arguments({"--write-delay-ms", "2500", "--quit-wait-ms", "200", (dir / "Slow").string()}));
    ASSERT_TRUE(app.waitUntil([&] {
        const auto state = app.state();
        return state["rows"].size() == 4 && !state["isReading"].get<bool>();
    }));
    // Makes sure that the option reached the application; with a longer wait the test would prove
    // nothing.
    EXPECT_EQ(app.state()["quitWaitMs"].get<int>(), 200);
    app.click("BottomBar.apply");
    ASSERT_TRUE(app.waitUntil([&] { return app.state()["isApplying"].get<bool>(); }));
    // Well into the first photo's 2.5 s.
    std::this_thread::sleep_for(1s);
    const auto signalled = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(static_cast<pid_t>(app.pid()), SIGTERM), 0);
    EXPECT_EQ(app.exitCode(30s), 0);
    // About 1.5 s of the first photo's delay is left at the signal. An exit after 0.2 s would mean
    // that the photo was abandoned, so more than 1 s shows that it was waited for.
    EXPECT_GT(std::chrono::steady_clock::now() - signalled, 1s);
    // Exactly one: the photo in progress was completed and the second never written.
    EXPECT_EQ(writtenOrUntouched(photos, original), 1);
    EXPECT_FALSE(hasLeftover(dir / "Slow"));
}

TEST(AppShell, TheSessionsSaveRequestStopsAnApplyAndTheProgramStays) {
    saveTestLibrary();
    test::TempDir dir;
    const auto photos = test::makePhotos(dir / "Slow", 4);
    const auto original = test::readBytes(photos.front());
    // Four photos at 1.5 s each give 6 s, so the request comes while the first is normally still
    // in its delay.
    DriverSession app(arguments({"--write-delay-ms", "1500", (dir / "Slow").string()}));
    ASSERT_TRUE(app.waitUntil([&] {
        const auto state = app.state();
        return state["rows"].size() == 4 && !state["isReading"].get<bool>();
    }));
    app.click("BottomBar.apply");
    ASSERT_TRUE(app.waitUntil([&] { return app.state()["isApplying"].get<bool>(); }));
    ASSERT_TRUE(app.ask({{"op", "sessionSave"}}).value("ok", false));
    ASSERT_TRUE(app.waitUntil([&] { return !app.state()["isApplying"].get<bool>(); }));
    const auto state = app.state();
    // The stopped count speaks for photos left out; on disk at most the one in progress may have
    // changed.
    EXPECT_GE(state["stopped"].get<int>(), 1);
    EXPECT_LE(writtenOrUntouched(photos, original), 1);
    // Still running and answering; SIGTERM (the logout's end) quits.
    std::this_thread::sleep_for(500ms);
    // The stopped apply must not start again by itself after the request.
    EXPECT_FALSE(app.state()["isApplying"].get<bool>());
    ASSERT_EQ(::kill(static_cast<pid_t>(app.pid()), SIGTERM), 0);
    EXPECT_EQ(app.exitCode(30s), 0);
    EXPECT_FALSE(hasLeftover(dir / "Slow"));
}

TEST(AppShell, StoredWatchedFolderIsScannedForLeftoversAtShow) {
    test::TempDir dir;
    const auto photos = test::makePhotos(dir / "Watched", 1);
    // The name follows the pattern of a temporary: a dot, the photo's name, the marker and an
    // ending. The photo itself lies beside it, so the scan has to tell the two apart.
    const fs::path leftover = dir / "Watched" / ".photo_0001.jpg.varnelt-0A1B2C3D";
    fs::copy_file(photos.front(), leftover);
    {
        FileUserDefaults settings(FileUserDefaults::standardFile());
        settings.setValue(QStringLiteral("watchedFolder"), QString::fromStdString((dir / "Watched").string()));
        // The folder has to be on disk before the session below starts, as the application is
        // another process.
        settings.sync();
    }
    const fs::path diary = AppIdentity::credit().betaFolder() / "Diary.log";
    DriverSession app({});
    EXPECT_TRUE(app.waitUntil([&] {
        // The diary may not exist at the first polls, so this is asked before reading it. The text
        // sought holds the file's name and the outcome together, so an entry about another file or
        // with another outcome doesn't count.
        return fs::exists(diary) &&
               test::readText(diary).find(" temporaneo rimasto: .photo_0001.jpg.varnelt-0A1B2C3D, trashedLeftover, ") !=
                   std::string::npos;
    }));
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_TRUE(fs::exists(photos.front()));
}

// Runs the product itself and not the test driver, so no probe is there to ask: xdotool finds the
// window by its title and sends it the keys.
TEST(AppShell, RealProgramShowsItsFolderAndQuitsWithCtrlQ) {
    test::TempDir dir;
    test::makePhotos(dir / "Shoot", 2);
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(VARNELT_PROGRAM), {QString::fromStdString((dir / "Shoot").string())});
    ASSERT_TRUE(program.waitForStarted(10000));
    // --sync waits for the window to appear and timeout ends that wait after 30 s with no output.
    // The anchors demand the whole title, so a match also proves that the folder was opened. The
    // id's newline is cut off below because the id goes into a command line.
    std::string window = test::run("timeout 30 xdotool search --sync --name '^Shoot \u2014 Global only$' | head -n 1");
    while (!window.empty() && window.back() == '\n') window.pop_back();
    ASSERT_FALSE(window.empty());
    // The launch card lets the window on screen after 2.2 s; keys go to it from then on.
    std::this_thread::sleep_for(3s);
    // The focus is awaited before the key is sent, so that Ctrl+Q reaches this window.
    test::run("xdotool windowfocus --sync " + window + " key ctrl+q");
    ASSERT_TRUE(program.waitForFinished(10000));
    // A crash would also end the program, so the normal end is checked apart from the exit code.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

}  // namespace
}  // namespace varnelt
