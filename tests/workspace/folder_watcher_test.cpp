// The folder watcher: new photos filled once they stopped changing and are whole, each writing
// fill with an undoable journal; photos already there never touched.
#include "workspace/template_changes.hpp"
#include "workspace_fixture.hpp"

using namespace varnelt;
using namespace varnelt::workspace;
namespace fs = std::filesystem;

// Fills write real photos: on a loaded machine they take their time.
constexpr std::chrono::seconds kPatience(120);

class Watcher : public test::WorkspaceTest {
protected:
    Watcher() {
        test::run("convert -size 16x16 xc:gray '" + original.string() + "'");
        fs::create_directories(watched);
    }
    // A copy of the plain JPEG, last changed a minute ago.
    fs::path copyIn(const std::string& name, const fs::path& folder) const {
        fs::copy_file(original, folder / name);
        test::makeOlder(folder / name, 60);
        return folder / name;
    }
    fs::path copyIn(const std::string& name) const { return copyIn(name, watched); }
    static std::string exif(const fs::path& photo, const char* tag) {
        return test::run("exiftool -s3 -" + std::string(tag) + " '" + photo.string() + "'");
    }

    fs::path original = dir / "original.jpg";
    fs::path watched = dir / "photos" / "watched";
};

TEST_F(Watcher, fillsNewWholePhotosOnceAndGivesUpOnEmptyFiles) {
    const fs::path present = copyIn("present.jpg");
    auto model = makeModel(memory);
    model->updateLibrary([](CreditLibrary& library) {
        setRuleValue(library.global.layer, IPTCField::creator, "Ada Rossi");
        setRuleValue(library.global.layer, IPTCField::caption, "Race {pettorali}");
    });
    FolderWatcher& watcher = model->watcher();
    int fills = 0;
    QObject::connect(&watcher, &FolderWatcher::filledChanged, [&] { ++fills; });
    auto tickAndWait = [&] {
        const int before = fills;
        watcher.tick();
        // A tick that hands files to a fill ends when the fill's counts arrive.
        EXPECT_TRUE(waitUntil([&] { return fills != before; }, kPatience));
    };

    watcher.start(watched, 3600);
    EXPECT_EQ(watcher.folder(), watched);
    EXPECT_TRUE(watcher.isReachable());
    EXPECT_EQ(memory.stringValue(FolderWatcher::settingsKey), QString::fromStdString(watched.string()));
    const auto presentBytes = test::readBytes(present);
    test::makeOlder(present, 30);  // changed after the start: still never written

    const fs::path old = copyIn("old.jpg");
    const auto oldBytes = test::readBytes(old);
    test::writeText(watched / "empty.jpg", "");
    const auto whole = test::readBytes(original);
    const std::size_t chunk = whole.size() / 12;
    std::vector<std::uint8_t> grown(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(chunk));
    auto grow = [&] {
        test::writeBytes(watched / "growing.jpg", grown);
        test::makeOlder(watched / "growing.jpg", 60);
        grown.insert(grown.end(), whole.begin() + static_cast<std::ptrdiff_t>(grown.size()),
                     whole.begin() + static_cast<std::ptrdiff_t>(grown.size() + chunk));
    };

    grow();
    watcher.tick();  // first sight of each
    EXPECT_EQ(watcher.filled(), 0);
    grow();
    tickAndWait();  // old.jpg is seen the same a second time
    EXPECT_EQ(watcher.filled(), 1);
    EXPECT_EQ(watcher.partial(), 1) << "no bib numbers for the caption";
    EXPECT_EQ(watcher.lastFilled(), "old.jpg");
    EXPECT_EQ(exif(old, "Creator"), "Ada Rossi\n");
    EXPECT_EQ(exif(old, "Caption-Abstract"), "") << "a field the template cannot fill stays empty";

    for (int tick = 3; tick <= 10; ++tick) {
        EXPECT_TRUE(watcher.failed().empty()) << "tick " << tick;
        grow();
        watcher.tick();
    }
    EXPECT_EQ(watcher.failed(), (Texts{"empty.jpg: empty or unreadable file"}));
    EXPECT_EQ(watcher.filled(), 1) << "a file still growing stays pending";
    EXPECT_EQ(test::readBytes(present), presentBytes);

    // A fill of photos that already hold every value writes no journal.
    fs::copy_file(old, watched / "full.jpg");
    test::makeOlder(watched / "full.jpg", 60);
    watcher.tick();
    tickAndWait();
    EXPECT_EQ(model->jobs().size(), 1u);
    copyIn("second.jpg");
    watcher.tick();
    tickAndWait();
    EXPECT_EQ(watcher.filled(), 2);
    EXPECT_EQ(watcher.lastFilled(), "second.jpg");

    // One journal per writing fill, each a job of the model's history that can be undone.
    const auto jobs = model->jobs();
    ASSERT_EQ(jobs.size(), 2u);
    for (const auto& job : jobs) {
        EXPECT_EQ(job.count, 1) << job.url;
        const auto restored = model->restore(job.url);
        ASSERT_TRUE(waitUntil([&] { return restored.isFinished(); }, kPatience));
        EXPECT_EQ(restored.result(), (UndoOutcome{1, 0, {}})) << job.url;
    }
    EXPECT_EQ(test::readBytes(old), oldBytes);
    EXPECT_EQ(test::readBytes(watched / "second.jpg"), test::readBytes(original));

    watcher.stop();
    EXPECT_FALSE(watcher.folder());
    EXPECT_FALSE(memory.contains(FolderWatcher::settingsKey));
    EXPECT_EQ(watcher.filled(), 2) << "stopping keeps the counters";
}

TEST_F(Watcher, waitsForAFolderThatGoesAndComesBackAndFillsWhatArrivedMeanwhile) {
    FolderWatcher watcher(dir / "journals", memory);
    watcher.resolved = [] {
        CreditGlobal global;
        setRuleValue(global.layer, IPTCField::creator, "Ada Rossi");
        return CreditResolved::resolve(global, std::nullopt);
    };
    watcher.minimumAge = 0;
    copyIn("present.jpg");
    memory.setValue(FolderWatcher::settingsKey, QString::fromStdString(watched.string()));
    watcher.resume();  // at launch, every 3 seconds
    ASSERT_EQ(watcher.folder(), watched);
    watcher.start(watched, 0.02);

    const fs::path away = dir / "photos" / "away";
    fs::rename(watched, away);
    ASSERT_TRUE(waitUntil([&] { return !watcher.isReachable(); }, kPatience));
    fs::create_directories(watched);
    copyIn("new.jpg");
    fs::rename(away / "present.jpg", watched / "present.jpg");
    ASSERT_TRUE(waitUntil([&] { return watcher.isReachable(); }, kPatience));
    ASSERT_TRUE(waitUntil([&] { return watcher.filled() == 1; }, kPatience));
    EXPECT_EQ(watcher.lastFilled(), "new.jpg");
    EXPECT_EQ(exif(watched / "present.jpg", "Creator"), "") << "known from the first baseline";

    // A missing folder at start: unreachable, and its baseline waits until it appears.
    watcher.start(dir / "photos" / "later", 0.02);
    EXPECT_FALSE(watcher.isReachable());
    EXPECT_EQ(watcher.filled(), 0) << "a new start resets the counters";
    watcher.stop();
    EXPECT_TRUE(watcher.isReachable());
}

TEST_F(Watcher, knowsAWholePhotoFromOneStillBeingWritten) {
    test::run("convert -size 16x16 xc:gray '" + (dir / "t.tif").string() + "'");
    const auto jpeg = test::readBytes(original);
    const auto tiff = test::readBytes(dir / "t.tif");
    auto cut = [](std::vector<std::uint8_t> bytes, std::size_t less) {
        bytes.resize(bytes.size() - less);
        return bytes;
    };
    auto padded = jpeg;
    padded.insert(padded.end(), 80, 0);
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool complete;
    } cases[] = {
        {"whole.jpg", jpeg, true},
        {"WHOLE.JPEG", jpeg, true},
        {"cut.jpg", cut(jpeg, 2), false},
        {"tail.jpg", padded, false},  // the end marker is not within the last 64 bytes
        {"one.jpg", {0xFF}, false},
        {"marker.jpg", {0xFF, 0xD9}, false},  // not an image at all
        {"whole.tif", tiff, true},
        {"cut.tif", cut(tiff, tiff.size() / 2), false},
        {"text.jpg", {'h', 'i'}, false},
    };
    for (const auto& [name, bytes, complete] : cases) {
        test::writeBytes(dir / name, bytes);
        EXPECT_EQ(FolderWatcher::isComplete(dir / name), complete) << name;
    }
    EXPECT_FALSE(FolderWatcher::isComplete(dir / "missing.jpg"));
}
