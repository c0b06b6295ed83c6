// The sidecar write queue writing marks into photo files (1,000 JPEGs of about 0.5 MB, 100 of
// about 8 MB): one photo at a time (the route without its group form) and in groups, beside the
// floor of any durable rewrite (bench/support/durable_floor.hpp). Three rounds, each set written
// by each in turn with other stars (every change queued within the queue's 100 ms pause before
// its pass, which the time includes); the median round of each is printed as photos per second
// with the ratios and the mean number of photos per group write.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench_photos.hpp"
#include "capture_time/embedded_marks.hpp"
#include "sidecar/writer/sidecar_writer_queue.hpp"
#include "support/durable_floor.hpp"

namespace {

namespace fs = std::filesystem;
using namespace varnelt;
using bench::quoted;
using bench::shell;
using bench::timed;

constexpr int kRounds = 3;

struct PhotoSet {
    std::string label;
    int count;
    std::string size;  // of the generated image
    fs::path one, grouped, floor;
    std::vector<fs::path> onePhotos, groupedPhotos, floorPhotos;
    std::vector<double> oneSeconds, groupedSeconds, floorSeconds;
    int groups = 0;  // group writes over all rounds
};

void make(PhotoSet& set, const fs::path& root) {
    const fs::path base = root / (set.label + ".jpg");
    shell("convert -seed 3 -size " + set.size + " plasma:fractal -attenuate 0.4 +noise Gaussian -quality 90 " +
          quoted(base));
    shell("exiftool -q -overwrite_original -XMP-xmp:Rating=1 -Orientation#=1 " + quoted(base));
    set.one = root / (set.label + "-one");
    set.grouped = root / (set.label + "-grouped");
    set.floor = root / (set.label + "-floor");
    for (const auto& folder : {set.one, set.grouped, set.floor}) fs::create_directories(folder);
    for (int i = 0; i < set.count; ++i) {
        const auto name = "IMG_" + std::to_string(1000 + i) + ".jpg";
        for (const auto& folder : {set.one, set.grouped, set.floor}) fs::copy_file(base, folder / name);
        set.onePhotos.push_back(set.one / name);
        set.groupedPhotos.push_back(set.grouped / name);
        set.floorPhotos.push_back(set.floor / name);
    }
    std::printf("%s: %d photos of %.2f MB\n", set.label.c_str(), set.count,
                static_cast<double>(fs::file_size(base)) / 1e6);
}

// Every photo's stars queued at once, then the wait until the queue has written them all.
double queueWrite(const std::vector<fs::path>& photos, EmbeddedFileWriter route, int stars) {
    std::size_t failures = 0;
    SidecarWriter::Queue::Setup setup;
    setup.embedded = std::move(route);
    setup.onFailure = [&failures](const SidecarWriter::Failure&) { ++failures; };
    // A selection marked at once: every change is queued before the pass starts (both forms).
    setup.delay = std::chrono::milliseconds(100);
    SidecarWriter::Queue queue(std::move(setup));
    shell("sync");
    const double seconds = timed([&] {
        for (const auto& photo : photos)
            queue.queueMarks(photo, Marks(stars, std::nullopt, Flag::none), MarkFields::stars, Instant{}, std::nullopt,
                             std::nullopt);
        queue.waitUntilDrained();
    });
    if (failures != 0) throw std::runtime_error(std::to_string(failures) + " photos not written");
    return seconds;
}

void round(PhotoSet& set, int r) {
    EmbeddedFileWriter alone = EmbeddedMarks::writer();
    alone.writeAll = nullptr;
    set.oneSeconds.push_back(queueWrite(set.onePhotos, alone, 2 + r));
    EmbeddedFileWriter grouped = EmbeddedMarks::writer();
    grouped.writeAll = [&set](const std::vector<EmbeddedFileWriter::Request>& photos, const LabelProfile& profile) {
        ++set.groups;
        return EmbeddedMarks::writeSelectedAll(photos, profile);
    };
    set.groupedSeconds.push_back(queueWrite(set.groupedPhotos, grouped, 2 + r));
    shell("sync");
    set.floorSeconds.push_back(timed([&] {
        const std::string folder = set.floor.string();
        for (const auto& photo : set.floorPhotos) {
            const std::string temporary = photo.string() + ".tmp";
            if (bench::durableRewrite(photo.c_str(), temporary.c_str(), folder.c_str()) != 0)
                throw std::runtime_error("floor failed: " + photo.string());
        }
    }));
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_Nothing(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(0);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("queue marks write, see the figures printed", BM_Nothing)->Iterations(1);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const fs::path root = fs::temp_directory_path() / ("varnelt-bench-marks-" + std::to_string(::getpid()));
    fs::create_directories(root / "locks");
    ::setenv("VARNELT_LOCK_DIR", (root / "locks").c_str(), 1);
    std::vector<PhotoSet> sets(2);
    sets[0].label = "0.5MB", sets[0].count = 1000, sets[0].size = "1100x800";
    sets[1].label = "8MB", sets[1].count = 100, sets[1].size = "4440x3330";
    try {
        for (auto& set : sets) make(set, root);
        for (int r = 0; r < kRounds; ++r)
            for (auto& set : sets) round(set, r);
        std::printf("\nphotos per second, median of %d rounds\n", kRounds);
        std::printf("%-6s %9s %9s %9s %10s %12s\n", "set", "one", "grouped", "floor", "one/floor", "grouped/floor");
        for (const auto& set : sets) {
            const double one = set.count / median(set.oneSeconds), grouped = set.count / median(set.groupedSeconds),
                         floor = set.count / median(set.floorSeconds);
            std::printf("%-6s %9.1f %9.1f %9.1f %10.2f %12.2f   %.1f photos per group\n", set.label.c_str(), one,
                        grouped, floor, one / floor, grouped / floor,
                        static_cast<double>(set.count) * kRounds / std::max(set.groups, 1));
        }
    } catch (const std::exception& e) { std::fprintf(stderr, "%s\n", e.what()); }
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
