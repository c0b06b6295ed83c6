// The diary killed with SIGKILL before each system call of its writes and of a compaction in
// turn, and on further runs after a write that came back short. Whatever the moment, every batch
// the child was told is on disk is there for a fresh store, a torn line is never read as data,
// the next append starts a line of its own, and a compaction leaves the old file or the new one.
#include <csignal>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cull/diary_builders.hpp"
#include "cull/store_harness.hpp"
#include "platform/executor.hpp"
#include "platform/sys_seam.hpp"

namespace varnelt {
namespace {

namespace fs = std::filesystem;

// Kills the process before the nth call; can cap the first write to make it come back short.
struct KillHook : sys::Hook {
    std::size_t killBefore = 0;
    bool cutFirstWrite = false;
    std::size_t calls = 0;
    bool cut = false;
    sys::Fault before(sys::Call call) override {
        if (++calls == killBefore) ::kill(::getpid(), SIGKILL);
        if (call == sys::Call::write && cutFirstWrite && !cut) {
            cut = true;
            return {0, 17};
        }
        return {};
    }
};

constexpr int kBatches = 3;

fs::path photoOf(const fs::path& folder, int batch, int i) {
    return folder / ("b" + std::to_string(batch) + "-" + std::to_string(i) + ".jpg");
}

Marks marksOf(int batch) { return Marks(batch + 1, LabelColor::green, Flag::pick); }

struct ChildResult {
    bool killed = false;
    std::vector<int> saved;  // the batches flushNow reported as written
};

// Forks a child that marks kBatches batches through a store, reporting each saved batch on a pipe.
ChildResult appendInChild(const fs::path& diaryFile, const fs::path& photos, std::size_t killBefore, bool cut) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) throw std::runtime_error("pipe");
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        KillHook hook;
        hook.killBefore = killBefore;
        hook.cutFirstWrite = cut;
        auto diary = std::make_shared<CullDiary>(diaryFile, CullDiary::Setup{{}, {}, &hook});
        CullStore store(diary);
        for (int batch = 0; batch < kBatches; ++batch) {
            std::vector<fs::path> selection;
            for (int i = 0; i < 3; ++i) selection.push_back(photoOf(photos, batch, i));
            store.setMarks(
                {{selection[0], marksOf(batch)}, {selection[1], marksOf(batch)}, {selection[2], marksOf(batch)}});
            if (diary->flushNow() == 0) {
                char b = static_cast<char>(batch);
                if (::write(pipeFds[1], &b, 1) != 1) ::_exit(3);
            }
        }
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    ChildResult result;
    char b;
    while (::read(pipeFds[0], &b, 1) == 1) result.saved.push_back(b);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.killed = WIFSIGNALED(status);
    if (!result.killed) { EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0); }
    return result;
}

void loadInto(CullStore& store) {
    ManualExecutor main, background;
    store.load({}, {}, {}, main, background);
    while (background.runAll() + main.runAll() > 0) {}
}

TEST(CullDiaryCrash, appendsKilledAtAnyCallKeepEveryReportedBatchAndNoTornLine) {
    for (bool cut : {false, true}) {
        std::size_t kills = 0, torn = 0;
        for (std::size_t n = 1;; ++n) {
            SCOPED_TRACE(std::string(cut ? "short write, " : "") + "killed before call " + std::to_string(n));
            test::TempDir dir;
            const fs::path file = dir / "Varnelt Selects/diario.jsonl";
            // An entry already there, so that a torn line follows a complete one.
            test::writeDiary(file, {test::viewedEntry("/before.jpg")});
            const ChildResult child = appendInChild(file, dir / "photos", n, cut);
            if (!child.killed) {
                EXPECT_EQ(child.saved.size(), static_cast<std::size_t>(kBatches));
                break;
            }
            ++kills;
            ASSERT_LT(n, 200u) << "the child never finished";

            // A fresh process appends, then a fresh store loads.
            {
                CullDiary after(file);
                after.append({test::viewedEntry("/after.jpg")});
                ASSERT_EQ(after.flushNow(), 0u);
            }
            const std::string text = test::readText(file);
            const auto bytes = test::readBytes(file);
            std::size_t lines = 0, decoded = 0;
            for (auto line : diaryLines(bytes)) {
                ++lines;
                if (DiaryEntry::decodeLine(line)) ++decoded;
            }
            EXPECT_LE(lines - decoded, 1u) << "at most the one torn line";
            torn += lines - decoded;
            auto diary = std::make_shared<CullDiary>(file);
            CullStore store(diary);
            loadInto(store);
            EXPECT_TRUE(store.isViewed("/before.jpg"));
            EXPECT_TRUE(store.isViewed("/after.jpg")) << "the next append starts a line of its own:\n" << text;
            for (int batch : child.saved)
                for (int i = 0; i < 3; ++i)
                    EXPECT_EQ(store.currentMarks(photoOf(dir / "photos", batch, i)), marksOf(batch))
                        << "batch " << batch;
            // Whatever was read is whole: marks of a batch are all there or none.
            for (int batch = 0; batch < kBatches; ++batch) {
                const Marks first = store.currentMarks(photoOf(dir / "photos", batch, 0));
                EXPECT_TRUE(first == Marks() || first == marksOf(batch));
            }
        }
        EXPECT_GE(kills, static_cast<std::size_t>(3 * kBatches)) << "every batch writes and syncs";
        if (cut) { EXPECT_GT(torn, 0u) << "a write cut short left a torn line at some kill point"; }
        ::testing::Test::RecordProperty(cut ? "kill_points_short_write" : "kill_points", static_cast<int>(kills));
    }
}

// The marks and views a fresh store loads from the file, by photo.
std::map<std::string, std::pair<Marks, bool>> loadedState(const fs::path& file,
                                                          const std::vector<std::string>& photos) {
    CullStore store(std::make_shared<CullDiary>(file));
    loadInto(store);
    std::map<std::string, std::pair<Marks, bool>> state;
    for (const auto& photo : photos) state[photo] = {store.currentMarks(photo), store.isViewed(photo)};
    return state;
}

TEST(CullDiaryCrash, aCompactionKilledAtAnyCallLeavesTheOldFileOrTheNewOneWithTheSameState) {
    const Instant now = *dates::parseISO8601("2024-06-01T12:00:00Z");
    const Instant old = now - std::chrono::hours(72);
    std::vector<DiaryEntry> entries;
    std::vector<std::string> photos;
    for (int i = 0; i < 10; ++i) photos.push_back("/shoot/" + std::to_string(i) + ".jpg");
    for (int round = 0; round < 30; ++round)
        for (int i = 0; i < 10; ++i) {
            const std::string& photo = photos[static_cast<std::size_t>(i)];
            entries.push_back(test::marksEntry(photo, Marks(round % 6, std::nullopt, Flag::none),
                                               FileIdentity{i, round % 2}, {}, {}, old));
            if (round == 3) entries.push_back(test::viewedEntry(photo, old));
        }
    entries.push_back(test::marksEntry(photos[0], Marks(0, LabelColor::red, Flag::pick), {}, {}, {}, now));
    const std::string original = test::diaryText(entries);

    test::TempDir reference;
    test::writeText(reference / "diario.jsonl", original);
    const auto state = loadedState(reference / "diario.jsonl", photos);
    ASSERT_TRUE(CullDiary(reference / "diario.jsonl").compact(0, 86400, now));
    const std::string compacted = test::readText(reference / "diario.jsonl");
    ASSERT_LT(compacted.size(), original.size() / 2);
    ASSERT_EQ(loadedState(reference / "diario.jsonl", photos), state);

    std::size_t kills = 0;
    for (std::size_t n = 1;; ++n) {
        SCOPED_TRACE("killed before call " + std::to_string(n));
        test::TempDir dir;
        const fs::path file = dir / "diario.jsonl";
        test::writeText(file, original);
        pid_t pid = ::fork();
        if (pid == 0) {
            KillHook hook;
            hook.killBefore = n;
            CullDiary diary(file, CullDiary::Setup{{}, {}, &hook});
            ::_exit(diary.compact(0, 86400, now) ? 0 : 3);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        const std::string after = test::readText(file);
        EXPECT_TRUE(after == original || after == compacted);
        EXPECT_EQ(loadedState(file, photos), state);
        if (!WIFSIGNALED(status)) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            EXPECT_EQ(after, compacted);
            break;
        }
        ++kills;
        ASSERT_LT(n, 200u);
        // The next compaction clears what the killed one left and gets to the same file.
        CullDiary next(file);
        (void)next.compact(0, 86400, now);
        EXPECT_EQ(test::readText(file), compacted);
        for (const auto& e : fs::directory_iterator(dir.path()))
            EXPECT_FALSE(e.path().extension() == ".tmp") << e.path();
    }
    EXPECT_GE(kills, 10u) << "reads, the archive, the temporary, the rename and the syncs";
    ::testing::Test::RecordProperty("compaction_kill_points", static_cast<int>(kills));
}

}  // namespace
}  // namespace varnelt
