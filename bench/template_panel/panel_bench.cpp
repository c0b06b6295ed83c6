// The template panel typed into: a global of 28 field rules, one selected photo, 200 keystrokes
// in the caption, each handed to the library's save worker (lock, write, fsync, notification)
// and followed by the redraw of the form and the preview. Reported: keystroke to preview p50, p95
// and max against one frame (16.7 ms), the save's own time apart, and, with 10,000 or 50,000 rows
// behind the photo list and the bottom bar of the main window, the same keystroke times and the
// longest stretch the event loop could not answer (a 1 ms timer) while typing. Argument 1 waits for each keystroke's save on the main
// thread, as the panel did when it saved there.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "app_shell/varnelt_credit_app.hpp"
#include "support/bench_folder.hpp"
#include "support/block_probe.hpp"
#include "template_panel/template_panel.hpp"

namespace varnelt {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kKeystrokes = 200;
constexpr double kFrameMs = 1000.0 / 60.0;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
    return values[at];
}

void fillGlobal(workspace::CreditModel& model) {
    model.updateLibrary([](CreditLibrary& library) {
        for (const IPTCField field : allIPTCFields()) {
            std::string value = "Bench " + std::string(toText(field));
            if (field == IPTCField::copyrightStatus) value = "True";
            library.global.layer.setRule(FieldRule{value, {}}, field);
        }
        library.global.layer.keywords = {"bench", "race"};
    });
}

workspace::Rows syntheticRows(int count) {
    workspace::Rows rows;
    rows.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        workspace::PhotoRow row;
        row.url = "/bench/IMG_" + std::to_string(100000 + i) + ".jpg";
        row.target = CreditTarget::embedded();
        row.facts.fileName = row.url.filename().string();
        row.current = IPTCFields(IPTCValues{{IPTCField::title, "Old title"}, {IPTCField::city, "Milano"}});
        row.stored = row.current;
        rows.push_back(std::move(row));
    }
    return rows;
}

void type(QWidget* editor, char c) {
    const QString text(QChar::fromLatin1(c));
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, text);
    QApplication::sendEvent(editor, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, text);
    QApplication::sendEvent(editor, &release);
}

TemplatePanel* panelOf(VarneltCreditApp& app) {
    return app.window(VarneltCreditApp::mainID)->findChild<TemplatePanel*>(QStringLiteral("TemplatePanel"));
}

// Half a second of the event loop: work handed to workers comes back and is shown.
void settle() {
    const auto until = Clock::now() + std::chrono::milliseconds(500);
    while (Clock::now() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// One keystroke, and with `waits` its save on the main thread too.
void keystroke(QWidget* editor, workspace::CreditModel& model, char c, bool waits) {
    type(editor, c);
    if (waits) model.waitForLibrarySaves();
    QCoreApplication::processEvents();
}

// The save the worker runs for a keystroke, timed on its own.
std::vector<double> saveTimes(workspace::CreditModel& model) {
    std::vector<double> times;
    std::string text;
    for (int i = 0; i < kKeystrokes; ++i) {
        text += static_cast<char>('a' + i % 26);
        const auto start = Clock::now();
        model.libraryFile().update([&](CreditLibrary& library) {
            library.global.layer.setRule(FieldRule{text, {}}, IPTCField::caption);
        });
        times.push_back(ms(Clock::now() - start));
    }
    return times;
}

void captionKeystrokes(benchmark::State& state) {
    bench::ScratchFolder folder("varnelt-panel-bench");
    const bool waits = state.range(0) != 0;
    for (auto _ : state) {
        VarneltCreditApp app;
        workspace::CreditModel& model = app.model();
        fillGlobal(model);
        const workspace::Rows rows = syntheticRows(1);
        model.setRows(rows);
        model.setSelection({rows.front().url});
        app.openWindow(VarneltCreditApp::mainID);
        QCoreApplication::processEvents();
        QWidget* caption = panelOf(app)->editor(IPTCField::caption)->textEditor();
        caption->setFocus();

        std::vector<double> total;
        for (int i = 0; i < kKeystrokes; ++i) {
            const auto start = Clock::now();
            keystroke(caption, model, static_cast<char>('a' + i % 26), waits);
            total.push_back(ms(Clock::now() - start));
        }
        model.waitForLibrarySaves();
        QCoreApplication::processEvents();
        if (model.errorMessage()) state.SkipWithError("a save failed");
        const std::vector<double> save = saveTimes(model);
        state.counters["p50_ms"] = percentile(total, 0.5);
        state.counters["p95_ms"] = percentile(total, 0.95);
        state.counters["max_ms"] = *std::max_element(total.begin(), total.end());
        state.counters["save_p50_ms"] = percentile(save, 0.5);
        state.counters["save_p95_ms"] = percentile(save, 0.95);
        state.counters["frame_ms"] = kFrameMs;
    }
}
BENCHMARK(captionKeystrokes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Keystrokes with range(1) rows behind the list and the bar; what follows the last one (the list
// and the bar catching up) is counted in the longest block too.
void keystrokesOverRows(benchmark::State& state) {
    bench::ScratchFolder folder("varnelt-panel-bench");
    const bool waits = state.range(0) != 0;
    const int count = static_cast<int>(state.range(1));
    for (auto _ : state) {
        VarneltCreditApp app;
        workspace::CreditModel& model = app.model();
        fillGlobal(model);
        const workspace::Rows rows = syntheticRows(count);
        model.setRows(rows);
        model.setSelection({rows[rows.size() / 2].url});
        app.openWindow(VarneltCreditApp::mainID);
        settle();
        QWidget* caption = panelOf(app)->editor(IPTCField::caption)->textEditor();
        caption->setFocus();
        bench::BlockProbe probe;
        probe.take();
        qint64 longest = 0;
        std::vector<double> total;
        for (int i = 0; i < 50; ++i) {
            const auto start = Clock::now();
            keystroke(caption, model, static_cast<char>('a' + i % 26), waits);
            total.push_back(ms(Clock::now() - start));
            longest = std::max(longest, probe.take());
        }
        model.waitForLibrarySaves();
        settle();
        longest = std::max(longest, probe.take());
        state.counters["p50_ms"] = percentile(total, 0.5);
        state.counters["p95_ms"] = percentile(total, 0.95);
        state.counters["longest_block_ms"] = static_cast<double>(longest);
        state.counters["limit_ms"] = count > 10'000 ? 50 : kFrameMs;
    }
}
BENCHMARK(keystrokesOverRows)
    ->Args({0, 10'000})
    ->Args({1, 10'000})
    ->Args({0, 50'000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// The same keystrokes with the panel alone in its window: its own share of the block.
void keystrokesPanelAloneOverTenThousandRows(benchmark::State& state) {
    bench::ScratchFolder folder("varnelt-panel-bench");
    const bool waits = state.range(0) != 0;
    for (auto _ : state) {
        VarneltCreditApp app;
        workspace::CreditModel& model = app.model();
        fillGlobal(model);
        const workspace::Rows rows = syntheticRows(10'000);
        model.setRows(rows);
        model.setSelection({rows[5000].url});
        TemplatePanel panel(model, app.state());
        panel.resize(380, 900);
        panel.show();
        settle();
        QWidget* caption = panel.editor(IPTCField::caption)->textEditor();
        caption->setFocus();
        bench::BlockProbe probe;
        probe.take();
        qint64 longest = 0;
        for (int i = 0; i < 50; ++i) {
            keystroke(caption, model, static_cast<char>('a' + i % 26), waits);
            longest = std::max(longest, probe.take());
        }
        model.waitForLibrarySaves();
        state.counters["longest_block_ms"] = static_cast<double>(longest);
    }
}
BENCHMARK(keystrokesPanelAloneOverTenThousandRows)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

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
