// A store wired to the family's sidecar write queue as a host would wire it: the queue writes a
// reject into a JPEG, the store keeps the photo's state through the rewrite, and later stores
// load the reject from the diary, or adopt it from the file when the diary lacks the rewrite.
#include <mutex>

#include <gtest/gtest.h>

#include "cull/diary_builders.hpp"
#include "cull/store_harness.hpp"
#include "photo_file/embedded_xmp.hpp"
#include "photo_file/safe_replace.hpp"
#include "platform/executor.hpp"
#include "sidecar/sidecar_marks.hpp"
#include "sidecar/writer/sidecar_writer_queue.hpp"
#include "vocabulary/family_env.hpp"

namespace varnelt {
namespace {

namespace fs = std::filesystem;
using SidecarWriter::Queue;

std::optional<Marks> marksInside(const fs::path& photo) {
    const auto bytes = test::readBytes(photo);
    auto packet = embeddedXMP(bytes);
    if (!packet) return std::nullopt;
    return SidecarMarks::read(SidecarMarks::bytesOf(*packet));
}

// Marks into the JPEG's own XMP packet, through the safe replacement.
EmbeddedFileWriter jpegRoute() {
    EmbeddedFileWriter route;
    route.canWrite = [](const fs::path&) { return std::optional<bool>(true); };
    route.write = [](const fs::path& photo, const std::optional<Marks>& marks, MarkFields fields, std::optional<int>,
                     const LabelProfile& profile) {
        const auto bytes = test::readBytes(photo);
        const auto packet = embeddedXMP(bytes);
        if (!marks) return false;
        auto text = SidecarPatch::setMarks(*marks, fields, profile, std::chrono::system_clock::now(), packet, false);
        if (!text) throw std::runtime_error("the packet cannot take marks");
        if (packet && *text == *packet) return false;
        const auto placed = placeXMP(bytes, *text);
        SafeReplace::replace(photo, placed.bytes, [](std::span<const std::uint8_t>) {});
        return true;
    };
    route.read = [](const fs::path& photo) {
        return std::optional<EmbeddedRead>(EmbeddedRead{marksInside(photo), *SidecarStamp::read(photo)});
    };
    return route;
}

void load(CullStore& store, CullStore::EmbeddedMarks embedded) {
    ManualExecutor main, background;
    store.load(std::move(embedded), {}, {}, main, background);
    while (background.runAll() + main.runAll() > 0) {}
}

TEST(CullStoreWithSidecarQueue, aRejectWrittenIntoAJPEGStaysWithThePhotoAndLoadsBack) {
    test::FamilyHome home;
    const fs::path photo = home.dir / "Scatti/IMG_1.JPG";
    fs::create_directories(photo.parent_path());
    fs::copy_file(fs::path(VARNELT_FIXTURES) / "jfif_exif_icc.jpg", photo);
    const fs::path diaryFile = home.dir / "diario.jsonl";
    const std::string key = CullStore::pathKey(photo);
    // The diary says the photo's marks (touched, still empty) never reached the file.
    test::writeDiary(diaryFile, {test::sidecarEntry(key), test::marksEntry(key, Marks())});

    auto diary = std::make_shared<CullDiary>(diaryFile);
    CullStore store(diary);
    const auto embedded = [](const fs::path& p) { return marksInside(p); };
    load(store, embedded);
    ASSERT_TRUE(store.unwritten().count(key));
    const auto before = FileIdentity::read(photo);

    // Callbacks arrive on the queue's executor; what touches the store goes to the main thread.
    ManualExecutor main;
    Queue::Setup setup;
    setup.embedded = jpegRoute();
    setup.onRewriting = [&](const fs::path& p, bool writing) {
        if (writing) store.beginRewriting(p);
        else store.endRewriting(p);
    };
    setup.onFileRewritten = [&](const fs::path& p) { main.post([&store, p] { store.finishRewrite(p); }); };
    setup.onWritten = [&](const SidecarWriter::Written& w) {
        main.post([&store, w] { store.noteSidecar(w.photo, w.stamp, w.upTo, true); });
    };
    Queue queue(setup);
    store.setOnChange([&](const CullChange& change) {
        for (const auto& item : change.items)
            queue.queueMarks(item.path, item.after, MarkFields::rating, std::chrono::system_clock::now(),
                             store.identityOf(item.path), item.before);
    });

    ASSERT_TRUE(store.apply(CullAction::flag(Flag::reject), {photo}));
    queue.waitUntilDrained();
    main.runAll();
    ASSERT_TRUE(queue.failures().empty()) << queue.failures().front().message;
    ASSERT_EQ(marksInside(photo), Marks(0, {}, Flag::reject));
    ASSERT_NE(FileIdentity::read(photo), before);

    EXPECT_EQ(store.currentMarks(photo), Marks(0, {}, Flag::reject));
    EXPECT_FALSE(store.parkedState(photo, *before)) << "the application's own write parks nothing";
    EXPECT_EQ(store.rejectStillSame(photo), true);
    EXPECT_TRUE(store.unwritten().empty());
    EXPECT_TRUE(store.hasCurrentState(photo));
    ASSERT_EQ(diary->flushNow(), 0u);

    // A new store finds the reject in the diary.
    {
        CullStore next(std::make_shared<CullDiary>(diaryFile));
        load(next, embedded);
        EXPECT_EQ(next.currentMarks(photo), Marks(0, {}, Flag::reject));
        EXPECT_EQ(next.rejectStillSame(photo), true);
        EXPECT_TRUE(next.unwritten().empty());
    }

    // Without the line of the rewrite (a crash between the write and the diary), the diary's
    // identity is the old file's: the marks inside the file adopt it, and nothing else does.
    std::string kept;
    const auto written = test::readBytes(diaryFile);
    for (auto line : diaryLines(written))
        if (DiaryEntry::decodeLine(line)->origin != DiaryEntry::Origin::file) kept += std::string(line) + "\n";
    test::writeText(diaryFile, kept);
    {
        CullStore adopting(std::make_shared<CullDiary>(diaryFile));
        load(adopting, embedded);
        EXPECT_EQ(adopting.currentMarks(photo), Marks(0, {}, Flag::reject));
        EXPECT_EQ(adopting.identityOf(photo), FileIdentity::read(photo));
        EXPECT_EQ(adopting.rejectStillSame(photo), true);
    }
    {
        CullStore blind(std::make_shared<CullDiary>(diaryFile));
        load(blind, {});
        EXPECT_EQ(blind.currentMarks(photo), Marks()) << "without the file's marks the entry is another file's";
    }
}

}  // namespace
}  // namespace varnelt
