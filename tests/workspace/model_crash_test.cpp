// An apply killed with SIGKILL at seeded moments, in a spawned driver (never a fork of this
// process, whose Qt threads a child could not run). A new model then opens the folder: every
// leftover is reported, each photo is its original or its complete new file, and restoring the
// journal brings every written photo back byte for byte.
//
// VARNELT_KILL_POINTS (default 1, to keep the run short) sets how many kills to try,
// VARNELT_KILL_SEED the seed.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <random>

#include <nlohmann/json.hpp>

#include "apply_fixture.hpp"
#include "credit/credit_library_file.hpp"
#include "platform/temporary_names.hpp"
#include "support/child_environment.hpp"

using namespace varnelt;
using namespace varnelt::workspace;
namespace fs = std::filesystem;

namespace {

struct DriverRun {
    bool killed = false;
    std::string out;
};

// The driver, its output through a file.
DriverRun spawnDriver(const std::vector<std::string>& arguments, const fs::path& out) {
    std::vector<std::string> all = {VARNELT_WORKSPACE_DRIVER};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Leak checking stays with the in-process tests: at the driver's exit LeakSanitizer now and
    // then reports OpenSSL's per-thread error state of a pool thread, which would fail a run
    // whose files are all in order.
    test::ChildEnvironment env({"ASAN_OPTIONS=detect_leaks=0"});
    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.get());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(error, 0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    DriverRun run;
    run.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    EXPECT_TRUE(run.killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << "driver status " << status;
    run.out = test::readText(out);
    return run;
}

std::size_t setting(const char* name, std::size_t fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::stoul(value) : fallback;
}

}  // namespace

class ModelCrash : public test::ApplyTest {
protected:
    // Half JPEGs, half TIFFs, all copies of the two originals.
    void shoot(const fs::path& folder, const test::Originals& originals, int pairs) {
        copies(originals.jpeg, folder, pairs, "jpg");
        copies(originals.tiff, folder, pairs, "tif");
    }
};

TEST_F(ModelCrash, aKilledApplyLeavesEveryPhotoWholeAndRestorable) {
    const auto originals = test::makeOriginals(dir.path());
    const auto jpegBytes = test::readBytes(originals.jpeg), tiffBytes = test::readBytes(originals.tiff);
    auto library = CreditLibraryFile::standard();
    library.notifies = false;
    library.save(test::fullTemplate());

    // Runs of one and of three JPEG and TIFF pairs tell what the run costs in system calls, once
    // and per pair.
    auto callsFor = [&](int count) {
        const fs::path sample = dir / ("sample" + std::to_string(count));
        shoot(sample, originals, count);
        const auto report = nlohmann::json::parse(
            spawnDriver({"--apply", "--count-calls", "--journals",
                         (dir / ("sample-journals" + std::to_string(count))).string(), sample.string()},
                        dir / "sample.out")
                .out);
        EXPECT_EQ(report.at("outcome").at("written"), 2 * count);
        return report.at("calls").get<std::size_t>();
    };
    const std::size_t once = callsFor(1), three = callsFor(3);
    ASSERT_GT(three, once);
    const std::size_t pairs = 100, total = once + (three - once) / 2 * (pairs - 1);

    std::mt19937 random(static_cast<std::mt19937::result_type>(setting("VARNELT_KILL_SEED", 20261216)));
    const std::size_t points = setting("VARNELT_KILL_POINTS", 1);
    for (std::size_t point = 0; point < points; ++point) {
        // One kill in each equal stretch of the run, so that a few points still reach its end.
        const std::size_t stretch = total / points;
        const std::size_t killBefore = point * stretch + std::uniform_int_distribution<std::size_t>(1, stretch)(random);
        SCOPED_TRACE("killed before system call " + std::to_string(killBefore));
        const fs::path folder = dir / ("shoot" + std::to_string(point));
        const fs::path journalFolder = dir / ("journals" + std::to_string(point));
        shoot(folder, originals, static_cast<int>(pairs));
        const DriverRun run = spawnDriver({"--apply", "--kill-before-call", std::to_string(killBefore), "--journals",
                                           journalFolder.string(), folder.string()},
                                          dir / "driver.out");
        EXPECT_TRUE(run.killed) << run.out;
        std::set<fs::path> leftovers;
        for (const auto& item : fs::directory_iterator(folder))
            if (item.path().filename().string().find(TemporaryNames::marker) != std::string::npos)
                leftovers.insert(item.path());

        auto model = makeModel(memory);
        std::set<fs::path> reported;
        model->onLeftovers = [&](const std::vector<LeftoverOutcome>& outcomes) {
            for (const auto& outcome : outcomes) reported.insert(outcome.leftover);
        };
        model->open({folder});
        ASSERT_TRUE(waitUntil([&] { return !model->isReading() && reported.size() >= leftovers.size(); },
                              std::chrono::seconds(300)));
        drainEvents();
        EXPECT_EQ(reported, leftovers);

        // Each photo is the original or the complete new file.
        std::set<fs::path> changed;
        for (const auto& row : model->rows()) {
            ASSERT_FALSE(row.readError) << row.url << ": " << *row.readError;
            const auto& original = row.url.extension() == ".jpg" ? jpegBytes : tiffBytes;
            if (test::readBytes(row.url) == original) continue;
            changed.insert(row.url);
            for (const auto& [field, value, tag] : test::allFields())
                EXPECT_EQ(row.current->value(field), value) << row.url << " " << tag;
        }
        ASSERT_EQ(model->rows().size(), 2 * pairs);

        const auto journals = test::journalsIn(journalFolder);
        ASSERT_LE(journals.size(), 1u);
        if (journals.empty()) {
            EXPECT_TRUE(changed.empty());
            continue;
        }
        const auto entries = CreditJournal(journals.front()).entries();
        auto restored = model->restore(journals.front());
        ASSERT_TRUE(finishedIn(restored));
        const UndoOutcome outcome = restored.result();
        EXPECT_EQ(outcome.failed, std::vector<std::string>{});
        EXPECT_EQ(outcome.restored, static_cast<int>(changed.size()));
        // A photo journalled but never replaced is left as it is, counted as changed since.
        EXPECT_EQ(outcome.changedSince, static_cast<int>(entries.size() - changed.size()));
        for (const auto& row : model->rows())
            EXPECT_EQ(test::readBytes(row.url), row.url.extension() == ".jpg" ? jpegBytes : tiffBytes) << row.url;
    }
}
