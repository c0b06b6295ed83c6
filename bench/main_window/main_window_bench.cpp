// The application with its main window (offscreen) over a folder of 10,000 or 50,000 photos with
// EXIF thumbnails: opened and read, scrolled while thumbnails load, filtered four ways, 1,000 of
// them applied and undone, 1,000 applied again and restored from the history. A 1 ms timer on the
// main thread measures the longest stretch the event loop could not answer in each phase; the run
// reports it beside the time to the first rows in the list, the frame times of the scroll, one
// recount of the rows, the apply, the undo, the restore and the peak RSS.
// A second run makes thumbnails of 1,000 photos on the list's pool, beside exiftool extracting
// the same stored thumbnails.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFuture>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include <sys/resource.h>

#include <QScrollBar>

#include <vector>

#include "main_window/bottom_bar.hpp"
#include "main_window/confirm_sheet.hpp"
#include "main_window/photo_list.hpp"
#include "main_window/thumbnails.hpp"
#include "app_shell/varnelt_credit_app.hpp"
#include "support/bench_folder.hpp"
#include "workspace/photo_row.hpp"
#include "support/bench_shell.hpp"
#include "support/block_probe.hpp"

namespace varnelt {
namespace {

namespace fs = std::filesystem;
constexpr int kPhotos = 10'000;
constexpr int kApplied = 1'000;

struct Folder : bench::ScratchFolder {
    fs::path photos = root / "photos";
    explicit Folder(int count = kPhotos) : ScratchFolder("varnelt-app-shell-bench") {
        fs::create_directories(photos);
        const fs::path original = root / "original.jpg";
        const fs::path thumbnail = root / "thumbnail.jpg";
        bench::shell("convert -size 640x480 gradient:steelblue-orange '" + original.string() +
                     "' && convert -size 160x120 gradient:steelblue-orange '" + thumbnail.string() +
                     "' && exiftool -q -overwrite_original -DateTimeOriginal='2024:05:01 10:00:00' "
                     "'-ThumbnailImage<=" +
                     thumbnail.string() + "' '" + original.string() + "'");
        bench::copyNumbered(original, photos, count);
    }
};

double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double peakRssMB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(share * static_cast<double>(values.size())))];
}

double runUntil(const std::function<bool()>& done) {
    const auto start = std::chrono::steady_clock::now();
    while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void openFilterApplyUndo(benchmark::State& state) {
    const int photos = static_cast<int>(state.range(0));
    Folder folder(photos);
    for (auto _ : state) {
        VarneltCreditApp app;
        workspace::CreditModel& model = app.model();
        model.updateLibrary([](CreditLibrary& library) {
            library.global.layer.setRule(FieldRule{"Bench Photographer", {}}, IPTCField::creator);
            library.global.layer.setRule(FieldRule{"\u00a9 Bench Studio", {}}, IPTCField::copyright);
        });
        app.openWindow(VarneltCreditApp::mainID);
        auto* list = app.window(VarneltCreditApp::mainID)->findChild<PhotoList*>(QStringLiteral("PhotoList"));
        ThumbnailCache::shared().clear();
        bench::BlockProbe probe;

        // The steps open takes on the main thread, one by one: listing, sorting, making rows.
        const auto listStart = std::chrono::steady_clock::now();
        auto listed = workspace::photoFiles(folder.photos, false).value_or(std::vector<fs::path>{});
        const double listing = msSince(listStart);
        std::reverse(listed.begin(), listed.end());
        const auto sortStart = std::chrono::steady_clock::now();
        workspace::sortPhotos(listed);
        const double sorting = msSince(sortStart);
        const auto makeStart = std::chrono::steady_clock::now();
        workspace::Rows made;
        made.reserve(listed.size());
        const TimeZone zone = TimeZone::current();
        for (std::size_t i = 0; i < listed.size(); ++i)
            made.push_back(workspace::PhotoRow::make(listed[i], static_cast<std::int64_t>(i + 1), photos, zone));
        const double making = msSince(makeStart);
        benchmark::DoNotOptimize(made.data());

        probe.take();
        const auto opened = std::chrono::steady_clock::now();
        const double openCall = runUntil([&] {
            model.open({folder.photos});
            return true;
        });
        runUntil([&] { return list->tableModel().rowCount() > 0; });
        const double firstRows = msSince(opened);
        const qint64 openBlock = probe.take();
        const auto rows = static_cast<std::size_t>(photos);
        const double rowsRead = runUntil([&] { return model.rows().size() == rows && !model.isReading(); });
        const qint64 readBlock = probe.take();

        // One recount of every row, as the bar and the filters make it.
        const auto recountStart = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(model.stateCounts(model.activeResolved()));
        const double recount = msSince(recountStart);
        // The places the Changing filter keeps, from the judgements, as the list takes them.
        model.setFilter(workspace::PhotoFilter::changing);
        const auto filterStart = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(model.filteredIndices().size());
        const double changingRows = msSince(filterStart);
        model.setFilter(workspace::PhotoFilter::all);
        QCoreApplication::processEvents();
        // One refresh of the list and of the bar after a change of the model, as each runs on
        // the main thread.
        const auto refreshStart = std::chrono::steady_clock::now();
        list->refreshNow();
        const double listRefresh = msSince(refreshStart);
        auto* bottomBar = app.window(VarneltCreditApp::mainID)->findChild<BottomBar*>(QStringLiteral("BottomBar"));
        const auto barStart = std::chrono::steady_clock::now();
        bottomBar->refresh();
        const double barRefresh = msSince(barStart);

        // Scrolling down page by page while thumbnails load: each frame is one repaint of the
        // table and the results that came in meanwhile.
        ThumbnailCache::shared().clear();
        std::vector<double> frames;
        QScrollBar* bar = list->table().verticalScrollBar();
        for (int frame = 0; frame < 300; ++frame) {
            const auto start = std::chrono::steady_clock::now();
            bar->setValue(bar->value() + bar->pageStep() / 4);
            list->table().viewport()->repaint();
            QCoreApplication::processEvents();
            frames.push_back(msSince(start));
        }
        const qint64 scrollBlock = probe.take();

        // What the photo list does at each filter: set it, list the places it lets through, draw.
        double filtering = 0;
        for (const workspace::PhotoFilter filter : workspace::allPhotoFilters()) {
            const auto start = std::chrono::steady_clock::now();
            model.setFilter(filter);
            benchmark::DoNotOptimize(model.filteredIndices().size());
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

        // The same photos applied again, then put back from the history as the Restore window does.
        QFuture<void> again = model.apply();
        runUntil([&] { return again.isFinished(); });
        const auto journals = model.jobs();  // the window reads them off the main thread
        probe.take();
        double restored = 0;
        qint64 restoreBlock = 0;
        if (!journals.empty()) {
            QFuture<workspace::UndoOutcome> restoring = model.restore(journals.front().url);
            restored = runUntil([&] { return restoring.isFinished(); });
            restoreBlock = probe.take();
        }

        // The Apply button's road before any write: whether to ask, then what the confirm sheet
        // shows, for the same 1,000 photos.
        probe.take();
        const auto buttonStart = std::chrono::steady_clock::now();
        std::optional<bool> withoutAsking;
        model.askApply(false, [&](bool answer) { withoutAsking = answer; });
        runUntil([&] { return withoutAsking.has_value(); });
        benchmark::DoNotOptimize(ConfirmPlan::of(model, false).title.size());
        QCoreApplication::processEvents();
        const double button = msSince(buttonStart);
        const qint64 buttonBlock = probe.take();

        if (written != kApplied) state.SkipWithError("not every selected photo was written");
        state.counters["first_rows_ms"] = firstRows;
        state.counters["recount_ms"] = recount;
        state.counters["filter_changing_ms"] = changingRows;
        state.counters["list_refresh_ms"] = listRefresh;
        state.counters["bar_refresh_ms"] = barRefresh;
        state.counters["scroll_frame_p95_ms"] = percentile(frames, 0.95);
        state.counters["scroll_frame_max_ms"] = percentile(frames, 1.0);
        state.counters["block_scroll_ms"] = static_cast<double>(scrollBlock);
        state.counters["peak_rss_mb"] = peakRssMB();
        state.counters["rows_read_ms"] = openCall + rowsRead;
        state.counters["open_call_ms"] = openCall;
        state.counters["open_listing_ms"] = listing;
        state.counters["open_sort_ms"] = sorting;
        state.counters["open_rows_ms"] = making;
        state.counters["filters_ms"] = filtering;
        state.counters["apply_1000_ms"] = applied;
        state.counters["undo_1000_ms"] = undone;
        state.counters["restore_1000_ms"] = restored;
        state.counters["button_1000_ms"] = button;
        state.counters["longest_block_ms"] = static_cast<double>(std::max(
            {openBlock, readBlock, scrollBlock, filterBlock, applyBlock, undoBlock, restoreBlock, buttonBlock}));
        state.counters["block_open_ms"] = static_cast<double>(openBlock);
        state.counters["block_read_ms"] = static_cast<double>(readBlock);
        state.counters["block_restore_ms"] = static_cast<double>(restoreBlock);
        state.counters["block_filters_ms"] = static_cast<double>(filterBlock);
        state.counters["block_apply_ms"] = static_cast<double>(applyBlock);
        state.counters["block_undo_ms"] = static_cast<double>(undoBlock);
        state.counters["block_button_ms"] = static_cast<double>(buttonBlock);
    }
}
BENCHMARK(openFilterApplyUndo)->Arg(kPhotos)->Arg(50'000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Thumbnails of 1,000 photos on the list's own pool, and exiftool extracting the same stored
// thumbnails, in photos a second.
void thumbnailsPerSecond(benchmark::State& state) {
    Folder folder(kApplied);
    const fs::path some = folder.photos;
    std::vector<fs::path> files;
    for (const auto& item : fs::directory_iterator(some)) files.push_back(item.path());
    for (auto _ : state) {
        ThumbnailCache::shared().clear();
        ThumbnailLoader loader;
        const auto start = std::chrono::steady_clock::now();
        for (const auto& file : files) loader.request(file);
        loader.waitForDone();
        const double ours = msSince(start);
        if (ThumbnailCache::shared().count() != kApplied) state.SkipWithError("not every thumbnail was made");
        const fs::path out = folder.root / "out";
        fs::create_directories(out);
        const auto toolStart = std::chrono::steady_clock::now();
        bench::shell("exiftool -q -b -ThumbnailImage -w '" + out.string() + "/%f.thumb.jpg' '" + some.string() + "'");
        const double tool = msSince(toolStart);
        state.counters["thumbnails_per_s"] = kApplied * 1000.0 / ours;
        state.counters["exiftool_thumbnails_per_s"] = kApplied * 1000.0 / tool;
        state.counters["peak_rss_mb"] = peakRssMB();
    }
}
BENCHMARK(thumbnailsPerSecond)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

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
