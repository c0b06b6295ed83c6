// Opening a folder of 10,000 photos and reading every row, as the workspace model does after
// Open Folder, against `exiftool -fast -json` reading the same tags of the same files. Reports
// the time until every row is read, photos per second and peak memory, and the time of one
// stateCounts over all rows.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app_services/user_defaults.hpp"
#include "platform/family_notifications.hpp"
#include "workspace/credit_model.hpp"
#include "support/bench_folder.hpp"
#include "support/bench_shell.hpp"
#include "support/qt_benchmarks.hpp"

namespace varnelt {
namespace {

namespace fs = std::filesystem;
constexpr int kPhotos = 10'000;

using bench::shell;

// 10,000 copies of one small JPEG with EXIF capture date, zone, body and author, made once.
struct Folder : bench::ScratchFolder {
    fs::path photos = root / "photos";
    Folder() : ScratchFolder("varnelt-workspace-bench") {
        fs::create_directories(photos);
        const fs::path original = root / "original.jpg";
        shell(
            "convert -size 64x48 xc:gray '" + original.string() +
            "' && exiftool -q -overwrite_original -DateTimeOriginal='2024:05:01 10:00:00' -OffsetTimeOriginal='+02:00' "
            "-Artist='Ada Lovelace' -Copyright='(c) Ada' -SerialNumber='QZ1-007' -Model='Cam X' '" +
            original.string() + "'");
        bench::copyNumbered(original, photos, kPhotos);
    }
};

Folder& folder() {
    static Folder made;
    return made;
}

double peakMB(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void exiftoolFastJSON(benchmark::State& state) {
    auto& f = folder();
    for (auto _ : state)
        shell(
            "exiftool -fast -json -q -DateTimeOriginal -OffsetTimeOriginal -Model -SerialNumber -Artist -Copyright "
            "-XMP:All -IPTC:All '" +
            f.photos.string() + "' > /dev/null");
    state.SetItemsProcessed(state.iterations() * kPhotos);
    state.counters["photos/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kPhotos), benchmark::Counter::kIsRate);
    // A child's peak counts what it shared with this process when forked, so this runs first,
    // while the process is still small.
    state.counters["peak_MB"] = peakMB(RUSAGE_CHILDREN);
}
BENCHMARK(exiftoolFastJSON)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void openAndReadFolder(benchmark::State& state) {
    auto& f = folder();
    FamilyNotifications::replaceStandard(std::make_shared<InProcessNotifications>());
    MemoryUserDefaults defaults;
    double stateCountsMs = 0;
    for (auto _ : state) {
        workspace::CreditModel model(CreditLibraryFile{f.root / "library.json", false, nullptr}, defaults,
                                     f.root / "journals");
        model.open({f.photos});
        while (model.isReading()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        state.PauseTiming();
        const auto start = std::chrono::steady_clock::now();
        const auto counts = model.stateCounts(model.activeResolved());
        stateCountsMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (counts.total != kPhotos) state.SkipWithError("not every photo was listed");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kPhotos);
    state.counters["photos/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kPhotos), benchmark::Counter::kIsRate);
    state.counters["peak_MB"] = peakMB(RUSAGE_SELF);
    state.counters["stateCounts_ms"] = stateCountsMs;
}
BENCHMARK(openAndReadFolder)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace varnelt

int main(int argc, char** argv) {
    varnelt::bench::runWithCoreApplication(argc, argv);
    return 0;
}
