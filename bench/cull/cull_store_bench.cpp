// The cull store over a large shoot: loading 20,000 photo files from a 100,000-line diary, and
// one change on the main thread, alone and until its diary line is synced.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "cull/cull_diary.hpp"
#include "cull/cull_store.hpp"
#include "platform/executor.hpp"

namespace {

namespace fs = std::filesystem;
using namespace varnelt;

constexpr int kPhotos = 20000;
// Five times kPhotos, which gives the rounds 0 to 4 below; another ratio would change the mix of
// diary lines.
constexpr int kLines = 100000;

// A folder of empty photos with set modification times and a diary of five lines a photo: two
// marks changes, a view, a sidecar write and a last change. Made once, removed at exit.
struct Shoot {
    // Declared before diary, whose initialiser uses it; members are initialised in declaration
    // order.
    fs::path root = fs::temp_directory_path() / ("varnelt-cull-bench-" + std::to_string(::getpid()));
    fs::path diary = root / "diario.jsonl";
    std::vector<fs::path> photos;

    Shoot() {
        fs::create_directories(root / "photos");
        const auto base = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
        for (int i = 0; i < kPhotos; ++i) {
            fs::path photo = root / "photos" / ("IMG_" + std::to_string(10000 + i) + (i % 2 ? ".CR3" : ".JPG"));
            // The temporary stream creates the empty file and closes at the end of the statement,
            // before the next line sets its time.
            std::ofstream(photo).flush();
            // The file clock may have another epoch than the system clock, so the time is
            // converted. Photo 42 gets 1,700,000,042, the number its diary identity carries below.
            fs::last_write_time(photo, fs::file_time_type::clock::from_sys(base + std::chrono::seconds(i)));
            photos.push_back(photo);
        }
        std::ofstream out(diary, std::ios::binary);
        const Instant when = base + std::chrono::hours(24 * 30);
        for (int line = 0; line < kLines; ++line) {
            const int i = line % kPhotos, round = line / kPhotos;
            const std::string key = CullStore::pathKey(photos[static_cast<std::size_t>(i)]);
            // The default entry, kept by rounds 0, 1 and 4, with the round as the first mark;
            // rounds 2 and 3 replace it whole.
            DiaryEntry e{DiaryEntry::Kind::marks,
                         key,
                         Marks(round, std::nullopt, Flag::none),
                         when,
                         FileIdentity{0, 1'700'000'000 + i},
                         {},
                         {},
                         1'702'600'000.0 + line,
                         {}};
            if (round == 2) e = {DiaryEntry::Kind::viewed, key, {}, when, {}, {}, {}, {}, {}};
            if (round == 3)
                e = {DiaryEntry::Kind::sidecar,     key, {}, when,           {},
                     SidecarStamp{100, "abc", 1.0}, {},  {}, 1'702'700'000.0};
            out << e.line();
        }
    }
    ~Shoot() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

// The folder is made on the first call and shared by all cases. Each case calls this before its
// timed loop, so making it is not measured.
Shoot& shoot() {
    static Shoot instance;
    return instance;
}

void loadAll(CullStore& store) {
    ManualExecutor main, background;
    store.load({}, {}, {}, main, background);
    // Work on one executor may queue more on the other, so both are run until a turn finds nothing
    // in either. The sum runs both every time, where || could skip one.
    while (background.runAll() + main.runAll() > 0) {}
}

void BM_LoadFromDiary(benchmark::State& state) {
    Shoot& s = shoot();
    for (auto _ : state) {
        // A new diary object and a new store each time, so no pass gains from what an earlier one
        // loaded.
        CullStore store(std::make_shared<CullDiary>(s.diary));
        loadAll(store);
        benchmark::DoNotOptimize(store.counts({s.photos.front()}));
    }
    state.counters["lines"] = kLines;
    state.counters["photos"] = kPhotos;
}
BENCHMARK(BM_LoadFromDiary)->Unit(benchmark::kMillisecond)->Iterations(3);

// A diary of its own, so that the appends do not grow the shared one.
struct LoadedStore {
    fs::path file = shoot().root / ("apply-" + std::to_string(::getpid()) + ".jsonl");
    std::shared_ptr<CullDiary> diary;
    std::unique_ptr<CullStore> store;
    LoadedStore() {
        // The name depends only on the process, so later instances reuse it. Overwriting drops the
        // lines appended by the earlier one, and each starts from the same 100,000.
        fs::copy_file(shoot().diary, file, fs::copy_options::overwrite_existing);
        diary = std::make_shared<CullDiary>(file);
        store = std::make_unique<CullStore>(diary);
        loadAll(*store);
    }
};

void BM_ApplyOnTheMainThread(benchmark::State& state) {
    LoadedStore loaded;
    const std::vector<fs::path> one = {shoot().photos[42]};
    std::int64_t stars = 0;
    // The stars go 1, 2, 3, 4, 5, 0 and round again, so each call asks for a different value from
    // the last and is a real change.
    for (auto _ : state) benchmark::DoNotOptimize(loaded.store->apply(CullAction::stars(++stars % 6), one));
    // Pending diary writes are waited for outside the loop, so the figure covers only the call
    // itself.
    loaded.diary->waitUntilIdle();
}
BENCHMARK(BM_ApplyOnTheMainThread)->Unit(benchmark::kMicrosecond);

void BM_ApplyUntilTheLineIsSynced(benchmark::State& state) {
    LoadedStore loaded;
    const std::vector<fs::path> one = {shoot().photos[42]};
    std::int64_t stars = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(loaded.store->apply(CullAction::stars(++stars % 6), one));
        // Inside the loop on purpose: the wait for the diary is what this case adds to the one
        // above.
        if (loaded.diary->flushNow() != 0) state.SkipWithError("the diary did not write");
    }
}
BENCHMARK(BM_ApplyUntilTheLineIsSynced)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
