// One-hour clock writes (plan, intent, apply: the dates moved and the mark left, inside a JPEG
// or in a CR3's sidecar) on 500 JPEGs of about 2 MB and 200 CR3s of 3 MB, each beside exiftool
// moving the same two dates by an hour in one process on copies. Prints photos per second and
// the ratios.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "capture_time/clock_write.hpp"
#include "capture_time/photos.hpp"
#include "bench_photos.hpp"

namespace {

namespace fs = std::filesystem;
using namespace varnelt;
using bench::shell;
using bench::timed;

constexpr int kJPEGs = 500;
constexpr int kCR3s = 200;
constexpr std::uintmax_t kCR3Size = 3u << 20;

struct Setup {
    fs::path root = fs::temp_directory_path() / ("varnelt-bench-clock-" + std::to_string(::getpid()));
    fs::path jpegs = root / "jpeg", exiftoolJPEGs = root / "jpeg-exiftool";
    fs::path cr3s = root / "cr3", exiftoolCR3s = root / "cr3-exiftool";
    std::vector<fs::path> jpegFiles, cr3Files;

    Setup() {
        // The locks folder is made here because the call after this loop points VARNELT_LOCK_DIR
        // at it, replacing a value already set in the environment. It lies under root, so it goes
        // with the rest in the destructor.
        for (const auto& folder : {jpegs, exiftoolJPEGs, cr3s, exiftoolCR3s, root / "locks"})
            fs::create_directories(folder);
        ::setenv("VARNELT_LOCK_DIR", (root / "locks").c_str(), 1);
        const auto base = root / "base.jpg";
        bench::makeDatedJPEG(base);
        std::printf("JPEG size: %.2f MB, CR3 size: %.2f MB\n", static_cast<double>(fs::file_size(base)) / 1e6,
                    static_cast<double>(kCR3Size) / 1e6);
        for (int i = 0; i < kJPEGs; ++i) {
            const auto name = "IMG_" + std::to_string(1000 + i) + ".jpg";
            fs::copy_file(base, jpegs / name);
            fs::copy_file(base, exiftoolJPEGs / name);
            jpegFiles.push_back(jpegs / name);
        }
        test::CR3Options options;
        // The first build only gives mdatAt; the second has the size for which mdatAt + mdatSize
        // equals kCR3Size. With a first build of 2,072 bytes, mdatAt is 2,000 and mdatSize
        // 3,145,728 - 2,000 = 3,143,728.
        const std::size_t mdatAt = test::cr3(options).size() - 72;
        options.mdatSize = static_cast<std::uint32_t>(kCR3Size - mdatAt);
        const auto head = test::cr3(options);
        for (int i = 0; i < kCR3s; ++i) {
            const auto name = "IMG_" + std::to_string(2000 + i) + ".CR3";
            for (const auto& folder : {cr3s, exiftoolCR3s}) {
                test::writeBytes(folder / name, head);
                fs::resize_file(folder / name, kCR3Size);
            }
            cr3Files.push_back(cr3s / name);
        }
    }
    ~Setup() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

Setup* setup = nullptr;
// Even slots are ours and odd ones exiftool's: 0 and 1 for JPEGs, 2 and 3 for CR3s. The loop in
// main relies on this pairing and reads zero as not run.
double seconds[4] = {};

// Takes one photo after another through plan, intent and apply, and returns how many had a change
// applied. A photo without a plan is passed over and leaves the count short of the total, which
// the benchmarks report as an error.
int clockWrites(const std::vector<fs::path>& photos) {
    // One instant is taken for the whole run, so every photo is planned with the same now.
    const Instant now = std::chrono::system_clock::now();
    int written = 0;
    for (const auto& photo : photos) {
        const auto plan = ClockWrite::plan(photo, 3600, std::string("EOS R6"), now, TimeZone::utc());
        if (!plan) continue;
        const auto intent = ClockWrite::intent(*plan);  // a caller stores it before the write
        // The intent is used for nothing else here; this keeps the compiler from dropping the work
        // of building it, so its cost stays in the time.
        benchmark::DoNotOptimize(intent);
        written += ClockWrite::apply(*plan).change.changes.empty() ? 0 : 1;
    }
    return written;
}

void BM_ClockJPEG(benchmark::State& state) {
    for (auto _ : state) {
        int written = 0;
        seconds[0] = timed([&] { written = clockWrites(setup->jpegFiles); });
        state.SetIterationTime(seconds[0]);
        if (written != kJPEGs) state.SkipWithError("not every photo was written");
    }
    state.counters["photos_per_second"] = kJPEGs / seconds[0];
}

void BM_ClockCR3(benchmark::State& state) {
    for (auto _ : state) {
        int written = 0;
        seconds[2] = timed([&] { written = clockWrites(setup->cr3Files); });
        state.SetIterationTime(seconds[2]);
        if (written != kCR3s) state.SkipWithError("not every photo was written");
    }
    state.counters["photos_per_second"] = kCR3s / seconds[2];
}

// took refers to the caller's slot in seconds, which is how the result reaches main. The rate
// divides by it after the loop: 200 photos in 4 s give 50 a second.
void exiftoolShift(const fs::path& folder, int count, double& took, benchmark::State& state) {
    for (auto _ : state) {
        took = timed([&] {
            shell("exiftool -q -q -overwrite_original -DateTimeOriginal+=1 -CreateDate+=1 '" + folder.string() + "'");
        });
        state.SetIterationTime(took);
    }
    state.counters["photos_per_second"] = count / took;
}

void BM_ExiftoolJPEG(benchmark::State& state) { exiftoolShift(setup->exiftoolJPEGs, kJPEGs, seconds[1], state); }
void BM_ExiftoolCR3(benchmark::State& state) { exiftoolShift(setup->exiftoolCR3s, kCR3s, seconds[3], state); }

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Made before the benchmarks run, so the copying is outside the measured times, and destroyed
    // when main returns, after its last use through the pointer.
    Setup folder;
    setup = &folder;
    auto add = [](const char* name, void (*f)(benchmark::State&)) {
        // One iteration: a second would move the same dates by another hour, and the slot would
        // keep only the last time.
        benchmark::RegisterBenchmark(name, f)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    };
    add("ClockWrite plan+intent+apply +3600/500 JPEGs of 2 MB", BM_ClockJPEG);
    add("exiftool -DateTimeOriginal+=1 -CreateDate+=1/500 JPEGs", BM_ExiftoolJPEG);
    add("ClockWrite plan+intent+apply +3600/200 CR3s of 3 MB", BM_ClockCR3);
    add("exiftool -DateTimeOriginal+=1 -CreateDate+=1/200 CR3s", BM_ExiftoolCR3);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const char* kinds[] = {"JPEG", "CR3"};
    const int counts[] = {kJPEGs, kCR3s};
    for (int k = 0; k < 2; ++k) {
        // k = 0 takes slots 0 and 1, k = 1 slots 2 and 3. Both sides handle the same number of
        // photos, so the ratio of their rates is theirs / ours: 8 s against 4 s prints 2.00. A
        // pair with a benchmark filtered out is not printed.
        const double ours = seconds[2 * k], theirs = seconds[2 * k + 1];
        if (ours > 0 && theirs > 0)
            std::printf("%s clock writes: %.1f photos/s; exiftool: %.1f photos/s; ratio %.2f\n", kinds[k],
                        counts[k] / ours, counts[k] / theirs, theirs / ours);
    }
    return 0;
}
