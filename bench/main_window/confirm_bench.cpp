// The confirm sheet over 10,000 rows: the time to build and show it, and the longest the event
// loop is held while it is open and the rows change under it (a 1 ms timer measures the gaps; the
// sheet rebuilds once per event-loop turn). ConfirmPlan alone is the model's share of a rebuild.
// The Restore window's list: CreditModel::jobs over 100 journals of 1,000 entries each.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app_services/user_defaults.hpp"
#include "credit/credit_journal.hpp"
#include "platform/family_notifications.hpp"
#include "support/bench_folder.hpp"
#include "main_window/confirm_sheet.hpp"
#include "workspace/credit_model.hpp"

namespace varnelt {
namespace {

namespace fs = std::filesystem;
constexpr int kRows = 10'000;

// The model is declared last and so destroyed first, while the folder, defaults and notifications
// it was built with still exist.
struct World {
    bench::ScratchFolder folder{"varnelt-confirm-bench"};
    MemoryUserDefaults defaults;
    std::shared_ptr<FamilyNotifications> notifications = std::make_shared<InProcessNotifications>();
    std::unique_ptr<workspace::CreditModel> model;

    World() {
        model = std::make_unique<workspace::CreditModel>(
            CreditLibraryFile{folder.root / "Globale e progetti.json", true, notifications}, defaults,
            folder.root / "journals");
        model->updateLibrary([](CreditLibrary& library) {
            library.global.layer.setRule(FieldRule{"Bea Neri", {}}, IPTCField::creator);
            library.global.layer.setRule(FieldRule{"© {anno} Bea Neri", {}}, IPTCField::copyright);
            // Every third row from rows() already has a title, so this ifEmpty rule meets both
            // filled and empty titles.
            library.global.layer.setRule(FieldRule{"Regata", WriteMode::ifEmpty}, IPTCField::title);
        });
    }

    // Rows whose authors differ in groups of 20: some 500 confirm lines.
    workspace::Rows rows(int generation) const {
        workspace::Rows rows;
        rows.reserve(kRows);
        for (int i = 0; i < kRows; ++i) {
            workspace::PhotoRow row;
            // The path is only a label; the bench creates no file there.
            row.url = "/shoot/photo_" + std::to_string(i) + ".jpg";
            row.target = CreditTarget::embedded();
            row.facts.fileName = row.url.filename().string();
            // Rows 500 apart share an author, 10,000 / 500 = 20 rows each. A new generation shifts
            // every row by one, so row 0 goes from "Author 0" to "Author 1" while the set of 500
            // names stays the same.
            IPTCValues values{{IPTCField::creator, "Author " + std::to_string((i + generation) % 500)}};
            if (i % 3 == 0) values.emplace(IPTCField::title, "Another title");
            row.current = IPTCFields(std::move(values));
            // Copied after current is set, so a row starts with the two in agreement.
            row.stored = row.current;
            rows.push_back(std::move(row));
        }
        return rows;
    }
};

void BM_ConfirmSheetShow(benchmark::State& state) {
    World world;
    world.model->setRows(world.rows(0));
    std::size_t lines = 0;
    for (auto _ : state) {
        // A new sheet for each pass, so building it, showing it and destroying it are all in the
        // time.
        ConfirmSheet sheet(*world.model, false, {});
        sheet.show();
        // show() only queues part of the work; this delivers the pending events, so that work is
        // timed too.
        QApplication::processEvents();
        lines = sheet.plan().rows.size();
        benchmark::DoNotOptimize(lines);
    }
    state.counters["lines"] = double(lines);
}
BENCHMARK(BM_ConfirmSheetShow)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ConfirmPlan(benchmark::State& state) {
    World world;
    world.model->setRows(world.rows(0));
    // The same rows and flag as the sheet above but no widgets, so the two times can be set
    // against each other.
    for (auto _ : state) benchmark::DoNotOptimize(ConfirmPlan::of(*world.model, false));
}
BENCHMARK(BM_ConfirmPlan)->Unit(benchmark::kMillisecond);

void BM_ConfirmSheetLongestBlock(benchmark::State& state) {
    World world;
    world.model->setRows(world.rows(0));
    double longest = 0;
    for (auto _ : state) {
        ConfirmSheet sheet(*world.model, false, {});
        sheet.show();
        QApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        qint64 last = clock.elapsed();
        QTimer probe;
        probe.setInterval(1);
        // The timer can only fire when the event loop turns, so the gap between two calls shows
        // how long the loop was held. Calls at 12 ms and 47 ms give 35; a free loop gives about 1.
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            longest = std::max(longest, double(now - last));
            last = now;
        });
        probe.start();
        // The rows change under the open sheet, as a folder being read does.
        // Making the rows and the model's own setRows are not the sheet's: the probe starts after.
        for (int generation = 1; generation <= 5; ++generation) {
            workspace::Rows next = world.rows(generation);
            world.model->setRows(std::move(next));
            // Restarting the gap here leaves out the time spent making and setting the rows. The
            // sheet's rebuild is still caught because it comes in a later turn of the loop, inside
            // the wait below.
            last = clock.elapsed();
            // Each generation gets 100 ms of event handling, enough turns for the rebuild to run
            // and for the timer to fire after it.
            const qint64 until = clock.elapsed() + 100;
            while (clock.elapsed() < until) QApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        probe.stop();
    }
    // The result is this counter, in whole milliseconds. The benchmark's own time is mostly the
    // five fixed waits of 100 ms.
    state.counters["longest_block_ms"] = longest;
}
BENCHMARK(BM_ConfirmSheetLongestBlock)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Jobs(benchmark::State& state) {
    World world;
    // Must be the same path that World gives the model, or jobs() would look in another folder.
    const fs::path journals = world.folder.root / "journals";
    fs::create_directories(journals);
    std::string text;
    for (int i = 0; i < 1'000; ++i) {
        CreditJournalEntry entry;
        entry.photo = "/shoot/photo_" + std::to_string(i) + ".jpg";
        entry.written = IPTCPatch(IPTCValues{{IPTCField::creator, "Bea Neri"}});
        entry.date = std::chrono::system_clock::now();
        // dump() without an indent keeps an entry on one line, so the line break separates
        // entries.
        text += nlohmann::json(entry).dump() + "\n";
    }
    // All 100 files get the same text, built once, for 100,000 entries in total. Each stream
    // closes at the end of its statement, so the files are complete before the timed loop.
    for (int j = 0; j < 100; ++j) std::ofstream(journals / ("job_" + std::to_string(j) + ".jsonl")) << text;
    std::size_t count = 0;
    for (auto _ : state) {
        count = world.model->jobs().size();
        benchmark::DoNotOptimize(count);
    }
    // Shows 100 when every journal is listed, a check that the timed call did the full work.
    state.counters["journals"] = double(count);
}
BENCHMARK(BM_Jobs)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace varnelt

int main(int argc, char** argv) {
    std::vector<char*> arguments(argv, argv + argc);
    // Writable arrays, because QApplication takes char** and a string literal is const.
    char platform[] = "-platform";
    char offscreen[] = "offscreen";
    arguments.push_back(platform);
    arguments.push_back(offscreen);
    // Taken before the null pointer is added, so the count leaves it out while the list still ends
    // in null as argv does.
    int count = int(arguments.size());
    arguments.push_back(nullptr);
    // Qt keeps references to count and the argument list, so both are declared first and outlive
    // it. It must exist before any benchmark creates a widget.
    QApplication application(count, arguments.data());
    // Gets the original arguments, without the platform pair added for Qt.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
