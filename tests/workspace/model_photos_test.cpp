// Opening folders, reading photos made by exiftool, and the leftover scan.
#include <unistd.h>

#include <atomic>
#include <functional>
#include <optional>
#include <set>

#include "platform/folders.hpp"
#include "platform/temporary_names.hpp"
#include "platform/uuid.hpp"
#include "vocabulary/camera_bodies_file.hpp"
#include "vocabulary/casa_comune.hpp"
#include "workspace_fixture.hpp"

using namespace varnelt;
using namespace varnelt::workspace;
namespace fs = std::filesystem;

namespace {

// A small JPEG shot at 00:30 on New Year's Day 2024 in UTC+1, by body QZ1-007, with an EXIF
// Artist and no credit fields; and a TIFF with the same tags.
struct Originals {
    fs::path jpeg, tiff;
};

Originals makeOriginals(const fs::path& folder) {
    Originals made{folder / "original.jpg", folder / "original.tif"};
    test::run("convert -size 16x16 xc:gray '" + made.jpeg.string() + "' && convert -size 16x16 xc:gray '" +
              made.tiff.string() + "'");
    // Overwriting in place keeps exiftool from leaving backup copies beside the originals.
    test::run(
        "exiftool -q -overwrite_original -DateTimeOriginal='2024:01:01 00:30:00' -OffsetTimeOriginal='+01:00' "
        "-Artist='Ada Lovelace' -SerialNumber='QZ1-007' -Model='Cam X' '" +
        made.jpeg.string() + "' '" + made.tiff.string() + "'");
    return made;
}

}  // namespace

class ModelPhotos : public test::WorkspaceTest {
protected:
    // The base class is built first, so its folder is ready when this path is made from it.
    fs::path photos = dir / "photos";
};

TEST_F(ModelPhotos, readsEveryPhotoInChunksAndKeepsOldValuesOnAFailedRead) {
    const auto originals = makeOriginals(dir.path());
    // These 126 and the four files below make 130 rows: two chunks of 64 and a last one of 2.
    for (int i = 1; i <= 126; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%04d.jpg", i);
        fs::copy_file(originals.jpeg, photos / name);
    }
    fs::copy_file(originals.tiff, photos / "scan.tif");
    fs::copy_file(originals.tiff, photos / "scan.dng");
    // The DNG version tag is what makes this copy of the TIFF a DNG inside, and not just by its
    // extension.
    test::run("exiftool -q -overwrite_original -DNGVersion=1.4.0.0 '" + (photos / "scan.dng").string() + "'");
    fs::copy_file(originals.tiff, photos / "raw.NEF");  // a RAW stand-in with a sidecar
    // The credit "Agency" is written only here, so finding it on the RAW's row proves that the
    // sidecar was read.
    test::writeText(
        photos / "raw.xmp",
        R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">)"
        R"(<rdf:Description rdf:about="" xmlns:photoshop="http://ns.adobe.com/photoshop/1.0/")"
        R"( photoshop:Credit="Agency"/></rdf:RDF></x:xmpmeta>)");
    fs::copy_file(originals.jpeg, photos / "raw.HEIC");  // the RAW's twin: never opened
    test::writeText(photos / "notes.txt", "not a photo");
    // Ties the serial number in the photos to the short name QZ1. It has to be in place before the
    // model reads them.
    CameraBodiesFile{CasaComune::cartella() / "Camera Bodies.json", false}.update(
        [](CameraBodies& bodies) { bodies.tags["QZ1-007"] = "QZ1"; });

    auto model = makeModel(memory);
    std::vector<std::size_t> readAtEachChange;
    QObject::connect(model.get(), &CreditModel::rowsChanged, [&] {
        readAtEachChange.push_back(static_cast<std::size_t>(std::count_if(
            model->rows().begin(), model->rows().end(), [](const PhotoRow& r) { return !r.isUnread(); })));
        // As the bar does: the judgements kept from each chunk must not outlive the next one.
        model->stateCounts(model->activeResolved());
        model->rightsIssueCounts();
    });
    model->open({photos});
    // Reading is reported as soon as the call returns, so waiting for it to end can't finish
    // before it has begun.
    EXPECT_TRUE(model->isReading());
    ASSERT_TRUE(waitUntil([&] { return !model->isReading(); }));
    EXPECT_EQ(model->folder(), photos);
    // The twin is read by its name alone, at once: it counts as read from the first list on.
    EXPECT_EQ(readAtEachChange, (std::vector<std::size_t>{0, 64, 128, 130}));
    ASSERT_EQ(model->rows().size(), 130u);
    test::expectJudgedAfresh(*model);

    // Returns a copy, so a row taken before a second reading can be compared with the one after
    // it. An unknown name fails the test and gives an empty row.
    auto row = [&](const std::string& name) {
        for (const auto& r : model->rows())
            if (r.url.filename() == name) return r;
        ADD_FAILURE() << name;
        return PhotoRow{};
    };
    for (const auto* name : {"IMG_0001.jpg", "scan.tif", "scan.dng"}) {
        SCOPED_TRACE(name);
        const PhotoRow r = row(name);
        ASSERT_FALSE(r.readError) << *r.readError;
        // Half past midnight at +01:00 is still 23:30 on 31 December 2023 in UTC; the year must
        // come from the camera's local time.
        EXPECT_EQ(r.shotYear(), 2024);
        EXPECT_EQ(r.facts.body, "QZ1");
        EXPECT_EQ(r.current->value(IPTCField::creator), "Ada Lovelace");
        // The name comes from the EXIF Artist, so it shows among the current values, while the
        // stored credit field is empty.
        EXPECT_EQ(r.stored->value(IPTCField::creator), "");
        EXPECT_EQ(r.target.caso(), CreditTarget::Case::embedded);
    }
    const PhotoRow raw = row("raw.NEF");
    EXPECT_EQ(raw.target.caso(), CreditTarget::Case::sidecar);
    EXPECT_EQ(raw.stored->value(IPTCField::credit), "Agency");
    const PhotoRow twin = row("raw.HEIC");
    EXPECT_EQ(twin.target.caso(), CreditTarget::Case::twinOfRaw);
    EXPECT_EQ(twin.current, IPTCFields());
    EXPECT_FALSE(twin.facts.date);  // its EXIF was never read
    // The 126 IMG files take indexes 0 to 125, the RAW and its twin 126 and 127, and the two scans
    // 128 and 129.
    EXPECT_EQ(model->rows().front().url.filename(), "IMG_0001.jpg");
    EXPECT_EQ(model->rows().back().url.filename(), "scan.tif");
    EXPECT_EQ(model->rows()[126].url.filename(), "raw.NEF");  // the RAW before its twin
    EXPECT_EQ(model->rows()[127].url.filename(), "raw.HEIC");
    EXPECT_EQ(model->recentFolders(), (Paths{photos}));

    // A photo that no longer reads keeps what it held and says why.
    const fs::path broken = photos / "IMG_0002.jpg";
    const PhotoRow before = row("IMG_0002.jpg");
    // The length is given because the text holds a zero byte. The segment declares 0x0010, 16
    // bytes with its own two, so 14 should follow; only 8 do, and the structure is cut short.
    test::writeText(broken, std::string("\xFF\xD8\xFF\xE1\x00\x10garbage", 14));
    // Reads only the rows named in the set, leaving the rest of the list as it is.
    model->startReading(std::set<Path>{broken});
    ASSERT_TRUE(waitUntil([&] { return !model->isReading(); }));
    const PhotoRow after = row("IMG_0002.jpg");
    ASSERT_TRUE(after.readError);
    EXPECT_EQ(*after.readError, "the structure of the file isn't valid (a copy cut short?)");
    EXPECT_EQ(after.current, before.current);
    EXPECT_EQ(after.stored, before.stored);
    // The error decides the state even though the row still holds its earlier values.
    EXPECT_EQ(model->rowState(after, model->activeResolved()), RowState::unreadable(*after.readError));
}

TEST_F(ModelPhotos, addsOnlyNewPhotosAndClearsAtOnce) {
    const auto originals = makeOriginals(dir.path());
    fs::create_directory(photos / "more");
    for (const char* name : {"b.jpg", "a.jpg"}) fs::copy_file(originals.jpeg, photos / name);
    fs::copy_file(originals.jpeg, photos / "more" / "c.jpg");

    auto model = makeModel(memory);
    // The text file is left out, and the folder is the one that holds the photo.
    ASSERT_TRUE(openAndWait(*model, {photos / "b.jpg", photos / "notes.txt"}));
    EXPECT_EQ(model->folder(), photos);
    // Opening a single photo sets the folder but doesn't put it among the recent ones.
    EXPECT_TRUE(model->recentFolders().empty());
    // The first photo has to be fully read here, or the check that adding keeps it as read would
    // prove nothing.
    ASSERT_TRUE(waitUntil([&] { return !model->isReading(); }));
    model->setSelection({photos / "b.jpg"});
    // The folder already brings a.jpg and b.jpg, so a.jpg arrives twice and b.jpg is in the list
    // from before. Each must appear once, which with c.jpg makes three rows.
    model->addPhotos({photos, photos / "a.jpg", photos / "more" / "c.jpg"});
    ASSERT_EQ(model->rows().size(), 3u);
    EXPECT_EQ(model->rows()[0].url, photos / "a.jpg");
    EXPECT_EQ(model->rows()[1].url, photos / "b.jpg");
    EXPECT_FALSE(model->rows()[1].isUnread());  // kept as read
    // Numbers follow the new order: b.jpg was the first and is now 2 of 3, though it wasn't read
    // again.
    EXPECT_EQ(model->rows()[1].facts.number, 2);
    EXPECT_EQ(model->rows()[2].facts.total, 3);
    EXPECT_EQ(model->selection(), (Selection{photos / "b.jpg"}));

    // Called while the two added photos may still be reading; the list must be empty on return,
    // without waiting for that work to stop.
    model->clear();
    EXPECT_FALSE(model->isReading());
    EXPECT_TRUE(model->rows().empty());
    EXPECT_FALSE(model->folder());
    drainEvents();
    EXPECT_TRUE(model->rows().empty());  // nothing of the cancelled read comes back

    // While changes are being applied, an open or an add is held back and the list stays as it is.
    model->setIsApplying(true);
    model->open({photos});
    model->addPhotos({photos / "a.jpg"});
    EXPECT_TRUE(model->rows().empty());
    model->setIsApplying(false);
    // Only the last request runs: an Add on an empty list opens.
    ASSERT_TRUE(waitOpened(*model, [&] { model->runPendingOpen(); }));
    // One row is a.jpg from the add; had the earlier open run, the folder would have given two.
    EXPECT_EQ(model->rows().size(), 1u);
}

TEST_F(ModelPhotos, opensOnAWorkerAndOnlyTheLatestOpeningSetsRows) {
    const fs::path first = dir / "first", second = dir / "second";
    for (const fs::path& folder : {first, second}) {
        fs::create_directory(folder);
        for (int i = 1; i <= 300; ++i) test::writeText(folder / ("IMG_" + std::to_string(i) + ".jpg"), "not a photo");
    }
    auto model = makeModel(memory);
    int opened = 0;
    std::set<fs::path> parentsSeen;
    QObject::connect(model.get(), &CreditModel::opened, [&] { ++opened; });
    // Notes the folder of each row at each change, so rows that appear only for a moment are
    // caught too.
    QObject::connect(model.get(), &CreditModel::rowsChanged, [&] {
        for (const auto& row : model->rows()) parentsSeen.insert(row.url.parent_path());
    });

    // Opening returns with nothing set yet; one hand-over sets folder, recent folders and rows.
    model->open({first});
    EXPECT_TRUE(model->isListing());
    EXPECT_TRUE(model->isReading());
    EXPECT_TRUE(model->rows().empty());
    EXPECT_FALSE(model->folder());
    ASSERT_TRUE(waitUntil([&] { return opened == 1; }));
    EXPECT_FALSE(model->isListing());
    EXPECT_EQ(model->folder(), first);
    EXPECT_EQ(model->recentFolders(), (Paths{first}));
    ASSERT_EQ(model->rows().size(), 300u);
    // The numbers in the names are compared as numbers: in plain text order IMG_10.jpg would come
    // second.
    EXPECT_EQ(model->rows()[1].url, first / "IMG_2.jpg");
    EXPECT_EQ(model->rows()[299].facts.number, 300);
    ASSERT_TRUE(waitUntil([&] { return !model->isReading(); }));

    struct Case {
        const char* name;
        std::function<void()> after;  // what follows an opening of the first folder at once
        std::optional<fs::path> folder;
        std::size_t rows;
        int opened;
        std::set<fs::path> parentsSeen;
    };
    // In the third case the add waits for the 300 rows of the first folder and joins them, making
    // 301 with rows from both folders; the folder stays the first. In the other two, no row of the
    // first folder may ever show.
    const Case cases[] = {
        {"a second folder cancels the first", [&] { model->open({second}); }, second, 300, 1, {second}},
        {"a clear leaves no late rows", [&] { model->clear(); }, std::nullopt, 0, 0, {}},
        {"an add waits for the list",
         [&] { model->addPhotos({second / "IMG_7.jpg"}); },
         first,
         301,
         1,
         {first, second}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model->clear();
        // Reset after the clear, so that anything it announces isn't counted against the case.
        opened = 0;
        parentsSeen.clear();
        model->open({first});
        c.after();
        drainEvents();
        ASSERT_TRUE(waitUntil([&] { return !model->isReading(); }));
        // A second round of events gives a cancelled listing its last chance to deliver before the
        // results are checked.
        drainEvents();
        EXPECT_EQ(opened, c.opened);
        EXPECT_FALSE(model->isListing());
        EXPECT_EQ(model->folder(), c.folder);
        EXPECT_EQ(model->rows().size(), c.rows);
        EXPECT_EQ(parentsSeen, c.parentsSeen);
    }
}

TEST_F(ModelPhotos, sendsIntactPhotosLeftoversToTheTrashInOneCall) {
    const auto originals = makeOriginals(dir.path());
    const fs::path clean = dir / "clean";
    fs::create_directory(clean);
    // A folder with nothing left over: scanning it must not call the handler, or the count of
    // calls below would be two.
    fs::copy_file(originals.jpeg, clean / "ok.jpg");
    fs::copy_file(originals.jpeg, photos / "IMG_1.jpg");
    const std::string temporary = TemporaryNames::photoTemporary("IMG_1.jpg", "0A1B2C3D");
    // A full copy under a temporary name, while the photo itself is whole; the copy is therefore
    // not needed and may go.
    fs::copy_file(originals.jpeg, photos / temporary);
    const std::string sidecarTemporary = TemporaryNames::smallFileTemporary("IMG_1.xmp", randomUUID());
    test::writeText(photos / sidecarTemporary, "<x:xmpmeta/>");
    // Done after the file is written, since writing would make it new again.
    test::makeOlder(photos / sidecarTemporary, 120);

    auto model = makeModel(memory);
    std::vector<std::vector<LeftoverOutcome>> calls;
    // Set before either scan starts, so no outcome is missed.
    model->onLeftovers = [&](const std::vector<LeftoverOutcome>& outcomes) { calls.push_back(outcomes); };
    model->recoverLeftovers({clean});
    model->open({photos});
    ASSERT_TRUE(waitUntil([&] { return !calls.empty() && !model->isReading(); }));
    drainEvents();
    ASSERT_EQ(calls.size(), 1u);
    // Both leftovers, the photo's and the sidecar's, are reported together in a single call.
    EXPECT_EQ(calls[0].size(), 2u);
    for (const auto& outcome : calls[0]) EXPECT_EQ(outcome.action, LeftoverOutcome::Action::trashedLeftover);
    const auto trashed = test::namesIn(folders::dataHome() / "Trash" / "files");
    EXPECT_EQ(trashed, (std::vector<std::string>{temporary, sidecarTemporary}));
    // Only the photo itself stays in the folder.
    EXPECT_EQ(test::namesIn(photos), (std::vector<std::string>{"IMG_1.jpg"}));
}

TEST_F(ModelPhotos, saysWhichFolderCouldNotBeRead) {
    const fs::path locked = dir / "Card 1";
    fs::create_directory(locked);
    // Others may enter and write but not list the folder. The owner still can, which is why the
    // check below runs as another user.
    fs::permissions(locked, fs::perms::owner_all | fs::perms::others_write | fs::perms::others_exec);
    // The check answers with a number: 0 is right, 1 a wrong message or state, 2 a listing that
    // never ended and 3 a message that came too early.
    const int rc = test::runAsNobody([&] {
        MemoryUserDefaults store;
        CreditModel model(libraryFile(), store, dir / "journals");
        model.open({locked});
        if (model.errorMessage()) return 3;  // it comes with the rows, from the worker
        if (!waitUntil([&] { return !model.isListing(); })) return 2;
        // The folder is set and remembered even though it couldn't be listed; only the rows are
        // empty.
        const bool ok = model.errorMessage() == "The folder Card 1 could not be read: is the disk still connected?" &&
                        model.rows().empty() && model.folder() == locked && model.recentFolders() == Paths{locked};
        return ok ? 0 : 1;
    });
    EXPECT_EQ(rc, 0);
}

TEST_F(ModelPhotos, driverPrintsRowStatesWithoutADisplay) {
    test::run("convert -size 8x8 xc:gray '" + (photos / "a.jpg").string() + "'");
    // The copies hold JPEG data under other extensions. Sharing the name IMG_1 is what makes the
    // HEIC the twin of the CR2.
    fs::copy_file(photos / "a.jpg", photos / "IMG_1.CR2");
    fs::copy_file(photos / "a.jpg", photos / "IMG_1.HEIC");
    // The two display variables are removed from the driver's environment, so it can't lean on the
    // screen of the session running the tests.
    const std::string states = test::run("env -u DISPLAY -u WAYLAND_DISPLAY '" VARNELT_WORKSPACE_DRIVER "' '" +
                                         photos.string() + "' | jq -c '[.[] | [.file, .state]]'");
    EXPECT_EQ(states, "[[\"a.jpg\",\"same\"],[\"IMG_1.CR2\",\"same\"],[\"IMG_1.HEIC\",\"twin\"]]\n");
}

// JSON holds only text: a name that is not UTF-8 (an old card's Latin-1) is printed escaped.
TEST_F(ModelPhotos, driverPrintsNamesThatAreNotTextEscaped) {
    test::run("convert -size 8x8 xc:gray '" + (photos / "a.jpg").string() + "'");
    // The photo is made under a plain name and then copied, which keeps the raw byte E9 out of the
    // shell command; the source is removed so that one name remains.
    fs::copy_file(photos / "a.jpg", photos / "caf\xE9.jpg");
    fs::remove(photos / "a.jpg");
    const std::string states = test::run("env -u DISPLAY -u WAYLAND_DISPLAY '" VARNELT_WORKSPACE_DRIVER "' '" +
                                         photos.string() + "' | jq -c '[.[] | .file]'");
    // The driver's name holds a real backslash, xE9 and the rest. JSON doubles the backslash, and
    // the C++ literal doubles both again, hence the four here.
    EXPECT_EQ(states, "[\"caf\\\\xE9.jpg\"]\n");
}
