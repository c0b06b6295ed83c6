// The application with its main window (offscreen) over a folder of 10,000 photos: opened and
// read, filtered four ways, 1,000 of them applied and undone. A 1 ms timer on the main thread
// measures the longest stretch the event loop could not answer; the run reports it beside the
// time until every row is read and the times of the apply and the undo.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFuture>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include "app_shell/varnelt_credit_app.hpp"
#include "support/bench_folder.hpp"
#include "support/bench_shell.hpp"

namespace varnelt {
namespace {

namespace fs = std::filesystem;
constexpr int kPhotos = 10'000;
constexpr int kApplied = 1'000;

struct Folder : bench::ScratchFolder {
    fs::path photos = root / "photos";
    Folder() : ScratchFolder("varnelt-app-shell-bench") {
        fs::create_directories(photos);
        const fs::path original = root / "original.jpg";
        bench::shell("convert -size 64x48 xc:gray '" + original.string() +
                     "' && exiftool -q -overwrite_original -DateTimeOriginal='2024:05:01 10:00:00' '" +
                     original.string() + "'");
        bench::copyNumbered(original, photos, kPhotos);
    }
};

// The longest gap between two ticks of a 1 ms timer while it runs.
class BlockProbe {
public:
    BlockProbe() {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] { longest_ = std::max(longest_, clock_.restart()); });
        clock_.start();
        timer_.start(1);
    }
    qint64 longestMs() const { return longest_; }
    // The longest gap so far, starting afresh.
    qint64 take() {
        QCoreApplication::processEvents();
        return std::exchange(longest_, 0);
    }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
};

double runUntil(const std::function<bool()>& done) {
    const auto start = std::chrono::steady_clock::now();
    while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void openFilterApplyUndo(benchmark::State& state) {
    Folder folder;
    for (auto _ : state) {
        VarneltCreditApp app;
        workspace::CreditModel& model = app.model();
        model.updateLibrary([](CreditLibrary& library) {
            library.global.layer.setRule(FieldRule{"Bench Photographer", {}}, IPTCField::creator);
            library.global.layer.setRule(FieldRule{"\u00a9 Bench Studio", {}}, IPTCField::copyright);
        });
        app.openWindow(VarneltCreditApp::mainID);
        BlockProbe probe;

        probe.take();
        const double openCall = runUntil([&] {
            model.open({folder.photos});
            return true;
        });
        const double rowsRead = runUntil([&] { return model.rows().size() == kPhotos && !model.isReading(); });
        const qint64 openBlock = probe.take();

        // What the photo list does at each filter: set it, list the rows it lets through, draw.
        double filtering = 0;
        for (const workspace::PhotoFilter filter : workspace::allPhotoFilters()) {
            const auto start = std::chrono::steady_clock::now();
            model.setFilter(filter);
            benchmark::DoNotOptimize(model.filteredRows(model.activeResolved()).size());
            QCoreApplication::processEvents();
            filtering += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        }
        model.setFilter(workspace::PhotoFilter::all);
        const qint64 filterBlock = probe.take();

        workspace::Selection selection;
        for (int i = 0; i < kApplied; ++i) selection.insert(model.rows()[static_cast<std::size_t>(i)].url);
        model.setSelection(selection);
        QFuture<void> applying = model.apply();
        const double applied = runUntil([&] { return applying.isFinished(); });
        const int written = model.lastOutcome() ? model.lastOutcome()->written : 0;
        const qint64 applyBlock = probe.take();
        QFuture<void> undoing = model.undoLastApply();
        const double undone = runUntil([&] { return undoing.isFinished(); });
        const qint64 undoBlock = probe.take();

        if (written != kApplied) state.SkipWithError("not every selected photo was written");
        state.counters["rows_read_ms"] = openCall + rowsRead;
        state.counters["open_call_ms"] = openCall;
        state.counters["filters_ms"] = filtering;
        state.counters["apply_1000_ms"] = applied;
        state.counters["undo_1000_ms"] = undone;
        state.counters["longest_block_ms"] =
            static_cast<double>(std::max({openBlock, filterBlock, applyBlock, undoBlock}));
        state.counters["block_open_ms"] = static_cast<double>(openBlock);
        state.counters["block_filters_ms"] = static_cast<double>(filterBlock);
        state.counters["block_apply_ms"] = static_cast<double>(applyBlock);
        state.counters["block_undo_ms"] = static_cast<double>(undoBlock);
    }
}
BENCHMARK(openFilterApplyUndo)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace varnelt

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
