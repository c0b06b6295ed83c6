// Capture-time work on whole folders, each beside exiftool doing the same in one process on a
// copy: a one-hour shift of 300 JPEGs of about 2 MB, and reading the heads of 500 CR3 files
// with a sparse 30 MB raw data box. Prints files per second for both and their ratios.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "capture_time/capture_time.hpp"
#include "capture_time/cr3_header.hpp"
#include "capture_time/photos.hpp"
#include "bench_photos.hpp"

namespace {

namespace fs = std::filesystem;
using namespace varnelt;
using bench::shell;
using bench::timed;

constexpr int kJPEGs = 300;
constexpr int kCR3s = 500;
constexpr std::uintmax_t kCR3Size = 30u << 20;

// Members are initialized in the order they are declared, so root must stay above the paths built
// from it. The process id in its name keeps two runs at once in separate folders.
struct Setup {
    fs::path root = fs::temp_directory_path() / ("varnelt-bench-capture-" + std::to_string(::getpid()));
    fs::path jpegs = root / "ours", exiftoolJPEGs = root / "exiftool", cr3s = root / "cr3";
    std::vector<fs::path> jpegFiles, cr3Files;

    Setup() {
        for (const auto& folder : {jpegs, exiftoolJPEGs, cr3s}) fs::create_directories(folder);
        const auto base = root / "base.jpg";
        bench::makeDatedJPEG(base);
        std::printf("JPEG size: %.2f MB\n", static_cast<double>(fs::file_size(base)) / 1e6);
        for (int i = 0; i < kJPEGs; ++i) {
            const auto name = "IMG_" + std::to_string(1000 + i) + ".jpg";
            fs::copy_file(base, jpegs / name);
            // Both sides get their own copies under the same names, since each shift rewrites its
            // files; on shared ones the second would start from dates already moved.
            fs::copy_file(base, exiftoolJPEGs / name);
            jpegFiles.push_back(jpegs / name);
        }

        test::CR3Options options;
        options.exifInXMP = false;
        // The first build serves only to get mdatAt, and the second carries the size for which
        // mdatAt + mdatSize is kCR3Size. Were the first 1,072 bytes long, mdatAt would be 1,000
        // and mdatSize 31,457,280 - 1,000 = 31,456,280.
        const std::size_t mdatAt = test::cr3(options).size() - 72;
        options.mdatSize = static_cast<std::uint32_t>(kCR3Size - mdatAt);
        const auto head = test::cr3(options);
        for (int i = 0; i < kCR3s; ++i) {
            const auto file = cr3s / ("IMG_" + std::to_string(2000 + i) + ".CR3");
            test::writeBytes(file, head);
            fs::resize_file(file, kCR3Size);  // a hole: the raw data are never read
            cr3Files.push_back(file);
        }
    }
    ~Setup() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

// The benchmarks are registered as plain functions, which can capture nothing, so they reach the
// folder through this pointer; main sets it before running them.
Setup* setup = nullptr;
// Slots 0 and 1 hold the JPEG shift, ours and exiftool's, 2 and 3 the CR3 heads in the same order.
// Zero means that the benchmark did not run.
double seconds[4] = {};

void BM_Shift(benchmark::State& state) {
    for (auto _ : state) {
        int changed = 0;
        seconds[0] = timed([&] {
            // Planning is timed with the write, and a photo counts only if its applied plan lists
            // a change.
            for (const auto& photo : setup->jpegFiles)
                changed += !CaptureTime::applyPlan(CaptureTime::planFile(photo, 3600)).changes.empty();
        });
        state.SetIterationTime(seconds[0]);
        if (changed != kJPEGs) state.SkipWithError("not every photo was shifted");
    }
    state.counters["files_per_second"] = kJPEGs / seconds[0];
}

void BM_ExiftoolShift(benchmark::State& state) {
    for (auto _ : state) {
        seconds[1] = timed([] {
            // A bare 1 shifts by one hour, the same as the 3600 seconds given to planFile. The
            // time includes starting the process.
            shell("exiftool -q -q -overwrite_original -DateTimeOriginal+=1 -CreateDate+=1 '" +
                  setup->exiftoolJPEGs.string() + "'");
        });
        state.SetIterationTime(seconds[1]);
    }
    state.counters["files_per_second"] = kJPEGs / seconds[1];
}

void BM_CR3Header(benchmark::State& state) {
    for (auto _ : state) {
        int read = 0;
        seconds[2] = timed([&] {
            for (const auto& file : setup->cr3Files) read += CR3Header::read(file).has_value();
        });
        state.SetIterationTime(seconds[2]);
        if (read != kCR3s) state.SkipWithError("not every head was read");
    }
    state.counters["files_per_second"] = kCR3s / seconds[2];
}

void BM_ExiftoolCR3(benchmark::State& state) {
    for (auto _ : state) {
        seconds[3] = timed([] { shell("exiftool -fast2 -j '" + setup->cr3s.string() + "' > /dev/null"); });
        state.SetIterationTime(seconds[3]);
    }
    state.counters["files_per_second"] = kCR3s / seconds[3];
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Setup folder;
    setup = &folder;
    auto add = [](const char* name, void (*f)(benchmark::State&)) {
        // One iteration, because another would shift the same photos by a further hour. Manual
        // time makes the library report what SetIterationTime was given.
        benchmark::RegisterBenchmark(name, f)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    };
    add("CaptureTime.applyPlan +3600/300 JPEGs of 2 MB", BM_Shift);
    add("exiftool -DateTimeOriginal+=1 -CreateDate+=1/300 JPEGs", BM_ExiftoolShift);
    add("CR3Header.read/500 CR3s of 30 MB", BM_CR3Header);
    add("exiftool -fast2 -j/500 CR3s", BM_ExiftoolCR3);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // A benchmark filter can leave either slot at zero, and then no ratio is printed. The file
    // counts cancel out, so the ratio is their seconds over ours: 6 s against 3 s prints 2.00, and
    // above 1 we are faster.
    if (seconds[0] > 0 && seconds[1] > 0) {
        std::printf("CaptureTime shift: %.1f files/s; exiftool: %.1f files/s; ratio %.2f\n", kJPEGs / seconds[0],
                    kJPEGs / seconds[1], seconds[1] / seconds[0]);
    }
    if (seconds[2] > 0 && seconds[3] > 0) {
        std::printf("CR3Header.read: %.1f files/s; exiftool -fast2: %.1f files/s; ratio %.2f\n", kCR3s / seconds[2],
                    kCR3s / seconds[3], seconds[3] / seconds[2]);
    }
    return 0;
}
