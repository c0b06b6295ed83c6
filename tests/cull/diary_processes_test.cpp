// Two processes append to one diary while a third compacts it: no line is lost or torn.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cull/diary_builders.hpp"
#include "cull/store_harness.hpp"
#include "platform/executor.hpp"

namespace varnelt {
namespace {

namespace fs = std::filesystem;

// Must be a multiple of both numbers below: each writer passes 5000 / 200 = 25 times over its
// paths, in 5000 / 50 = 100 batches.
constexpr int kEntriesPerWriter = 5000;
constexpr int kPathsPerWriter = 200;
constexpr int kBatch = 50;

std::string pathOf(char writer, int i) {
    return std::string("/") + writer + "/" + std::to_string(i % kPathsPerWriter) + ".jpg";
}
// The stars change with each pass over the paths, so a stale line shows. Entry 4999 has 24 % 6 = 0
// stars, and 4799, the one before it on the same path, has 23 % 6 = 5. Flag and rotation are equal
// for both, since 200 is a multiple of 2 and 8.
Marks writerMarks(int i) {
    return Marks((i / kPathsPerWriter) % 6, std::nullopt, i % 2 ? Flag::pick : Flag::none, i % 8);
}

template <class Body>
pid_t spawn(Body body) {
    // The child leaves through _exit even after an exception, so it never runs the rest of the
    // test or the exit handlers it shares with the parent.
    pid_t pid = ::fork();
    if (pid == 0) {
        int rc = 1;
        try {
            rc = body();
        } catch (...) { rc = 2; }
        ::_exit(rc);
    }
    return pid;
}

int exitCode(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A death by signal becomes 128 plus its number, as in a shell, so SIGKILL gives 137 and
    // cannot pass for success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(CullDiaryProcesses, twoWritersAndACompactorLoseNothing) {
    test::TempDir dir;
    const fs::path file = dir / "diario.jsonl";
    // Old history that compaction can shrink from the start.
    std::vector<DiaryEntry> old;
    for (int i = 0; i < 2000; ++i)
        old.push_back(test::marksEntry("/old/" + std::to_string(i % 10) + ".jpg", writerMarks(i)));
    test::writeDiary(file, old);

    auto writer = [&](char name) {
        return spawn([&, name] {
            // Opened after the fork, so each process has a diary object of its own and they meet
            // only in the file.
            CullDiary diary(file);
            for (int i = 0; i < kEntriesPerWriter; i += kBatch) {
                std::vector<DiaryEntry> batch;
                const Instant now = std::chrono::system_clock::now();
                for (int j = i; j < i + kBatch; ++j)
                    batch.push_back(test::marksEntry(pathOf(name, j), writerMarks(j), {}, {}, {}, now));
                diary.append(std::move(batch));
            }
            // A writer succeeds only if no line is left unsaved at the end.
            return diary.flushNow() == 0 ? 0 : 3;
        });
    };
    const pid_t a = writer('a'), b = writer('b');
    const pid_t compactor = spawn([&] {
        CullDiary diary(file);
        // An attempt may decline, so the loop goes on until two have succeeded or the attempts run
        // out.
        int done = 0;
        // Everything before now is history; each path keeps its last line.
        for (int attempt = 0; attempt < 200000 && done < 2; ++attempt)
            if (diary.compact(0, 0, std::chrono::system_clock::now() + std::chrono::hours(1))) ++done;
        return done == 2 ? 0 : 4;
    });
    EXPECT_EQ(exitCode(a), 0);
    EXPECT_EQ(exitCode(b), 0);
    EXPECT_EQ(exitCode(compactor), 0) << "two compactions took place";

    const auto bytes = test::readBytes(file);
    // Here even one torn line is a failure, as no process was killed.
    for (auto line : diaryLines(bytes)) EXPECT_TRUE(DiaryEntry::decodeLine(line)) << line;
    auto diary = std::make_shared<CullDiary>(file);
    CullStore store(diary);
    ManualExecutor main, background;
    store.load({}, {}, {}, main, background);
    // Loading passes work between the two executors, so both run until neither has anything left.
    while (background.runAll() + main.runAll() > 0) {}
    // Only the last pass is checked, entries 4800 to 4999, because compaction may drop earlier
    // lines of the same paths.
    for (char name : {'a', 'b'})
        for (int i = kEntriesPerWriter - kPathsPerWriter; i < kEntriesPerWriter; ++i)
            EXPECT_EQ(store.currentMarks(pathOf(name, i)), writerMarks(i)) << pathOf(name, i);
    for (int i = 2000 - 10; i < 2000; ++i)
        EXPECT_EQ(store.currentMarks("/old/" + std::to_string(i % 10) + ".jpg"), writerMarks(i));
    std::size_t archives = 0;
    for (const auto& e : fs::directory_iterator(dir.path()))
        if (e.path().filename().string().starts_with("diario-archivio-")) ++archives;
    // One archive for each successful compaction, and too few for any to be discarded.
    EXPECT_EQ(archives, 2u);
}

}  // namespace
}  // namespace varnelt
