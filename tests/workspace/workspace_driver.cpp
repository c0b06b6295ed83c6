// Runs the workspace model without a display. A test program, not a product command.
//
//   workspace_driver FOLDER...            prints every row with its state as one JSON array (file
//                                         names that are not UTF-8 escaped, \xE9)
//   workspace_driver --apply [--global-only] [--stop-after N] [--undo] [--kill-before-call N]
//                    [--count-calls] [--journals FOLDER] FOLDER...
//                                         applies the active template and prints the progress
//                                         steps, the outcome and, with --undo, the undo message
//
//   workspace_driver --save-caption TEXT [--kill-before-call N]
//                                         hands the global's caption to the model's library
//                                         saves, waits for them and prints the system calls the
//                                         save made, by name
//
// --stop-after N presses Stop while the Nth photo is written; --kill-before-call N kills the
// process with SIGKILL before the Nth system call the photo writes (or the save) make;
// --count-calls prints how many they made.
#include <QCoreApplication>
#include <QFuture>

#include <atomic>
#include <csignal>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>
#include <thread>

#include <nlohmann/json.hpp>
#include <unistd.h>

#include "app_services/user_defaults.hpp"
#include "platform/path_text.hpp"
#include "platform/sys_seam.hpp"
#include "workspace/credit_model.hpp"

using namespace varnelt;
using namespace varnelt::workspace;

namespace {

std::string stateName(RowState::Case caso) {
    static constexpr const char* names[] = {"unreadable", "changes",     "reading", "twin",
                                            "signed",     "unsupported", "same"};
    return names[static_cast<int>(caso)];
}

// Counts the system calls of every photo write, on whichever worker runs it.
struct CallCounter : sys::Hook {
    std::atomic<std::size_t>* calls;
    std::size_t killBefore;
    CallCounter(std::atomic<std::size_t>* counted, std::size_t kill) : calls(counted), killBefore(kill) {}
    sys::Fault before(sys::Call) override {
        if (++*calls == killBefore) ::kill(::getpid(), SIGKILL);
        return {};
    }
};

// Names the save worker's system calls, and kills the process before the nth.
struct SaveCalls : sys::Hook {
    std::vector<std::string> names;
    std::size_t killBefore = 0;
    sys::Fault before(sys::Call call) override {
        names.emplace_back(sys::toText(call));
        if (names.size() == killBefore) ::kill(::getpid(), SIGKILL);
        return {};
    }
};

void waitFor(QFuture<void> future) {
    while (!future.isFinished()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

nlohmann::json outcomeJSON(const ApplyOutcome& outcome) {
    return {{"written", outcome.written},
            {"unchanged", outcome.unchanged},
            {"failed", outcome.failed},
            {"notes", outcome.notes},
            {"journal", outcome.journal ? nlohmann::json(escapedPathText(*outcome.journal)) : nlohmann::json()},
            {"unreadable", outcome.unreadable},
            {"signed", outcome.signed_},
            {"stopped", outcome.stopped}};
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    bool applying = false, globalOnly = false, undo = false, countCalls = false;
    std::size_t stopAfter = 0, killBefore = 0;
    Path journals = CreditJournal::folder();
    Paths folders;
    std::optional<std::string> saveCaption;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--apply") applying = true;
        else if (argument == "--global-only") globalOnly = true;
        else if (argument == "--undo") undo = true;
        else if (argument == "--count-calls") countCalls = true;
        else if (argument == "--stop-after" && hasValue) stopAfter = std::stoul(argv[++i]);
        else if (argument == "--kill-before-call" && hasValue) killBefore = std::stoul(argv[++i]);
        else if (argument == "--journals" && hasValue) journals = argv[++i];
        else if (argument == "--save-caption" && hasValue) saveCaption = argv[++i];
        else folders.emplace_back(argument);
    }
    if (saveCaption) {
        MemoryUserDefaults defaults;
        CreditModel model(CreditLibraryFile::standard(), defaults, journals);
        SaveCalls calls;
        calls.killBefore = killBefore;
        model.saveHook = &calls;
        model.updateLibraryLater([text = *saveCaption](CreditLibrary& library) {
            library.global.layer.setRule(FieldRule{text, {}}, IPTCField::caption);
        });
        model.waitForLibrarySaves();
        nlohmann::json report = {{"calls", calls.names}};
        QCoreApplication::processEvents();
        if (model.errorMessage()) report["errorMessage"] = *model.errorMessage();
        std::cout << report.dump(2) << "\n";
        return 0;
    }
    if (folders.empty()) {
        std::cerr << "usage: workspace_driver [--apply [--global-only] [--stop-after N] [--undo] "
                     "[--kill-before-call N] [--count-calls] [--journals FOLDER]] FOLDER...\n";
        return 2;
    }
    MemoryUserDefaults defaults;
    CreditModel model(CreditLibraryFile::standard(), defaults, journals);
    model.open(folders);
    while (model.isReading()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

    if (!applying) {
        const CreditResolved resolved = model.activeResolved();
        nlohmann::json rows = nlohmann::json::array();
        for (const auto& row : model.rows()) {
            const RowState state = model.rowState(row, resolved);
            // A name that is not text is printed escaped: JSON holds only text.
            nlohmann::json item = {{"file", escapedPathText(row.url.filename())}, {"state", stateName(state.caso)}};
            if (state.caso == RowState::Case::changes) {
                item["changes"] = state.changes;
                item["conflicts"] = state.conflicts;
            }
            if (state.caso == RowState::Case::unreadable) item["error"] = state.error;
            rows.push_back(std::move(item));
        }
        std::cout << rows.dump(2) << "\n";
        if (model.errorMessage()) std::cerr << *model.errorMessage() << "\n";
        return 0;
    }

    if (!model.library().projects.empty()) model.setActiveProject(model.library().projects.front().id);
    auto calls = std::make_shared<std::atomic<std::size_t>>(0);
    auto written = std::make_shared<std::atomic<std::size_t>>(0);
    CreditModel* m = &model;
    model.photoWriter = [=, stop = model.sharedStopSignal(), real = creditPhotoWriter()](auto&&... args) {
        if (++*written == stopAfter) {
            QMetaObject::invokeMethod(
                m, [m] { m->stop(); }, Qt::QueuedConnection);
            while (!stop->value()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        CallCounter counter(calls.get(), killBefore);
        sys::ScopedHook hook(counter);
        return real(args...);
    };
    nlohmann::json progress = nlohmann::json::array();
    QObject::connect(&model, &CreditModel::progressChanged, [&] {
        progress.push_back({model.progress().done, model.progress().total});
    });
    waitFor(model.apply(globalOnly));
    nlohmann::json report = {{"progress", progress}};
    if (model.lastOutcome()) report["outcome"] = outcomeJSON(*model.lastOutcome());
    if (countCalls) report["calls"] = calls->load();
    if (undo) {
        waitFor(model.undoLastApply());
        report["undoMessage"] = model.undoMessage().value_or("");
    }
    if (model.errorMessage()) report["errorMessage"] = *model.errorMessage();
    std::cout << report.dump(2) << "\n";
    return 0;
}
