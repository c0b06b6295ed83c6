// Opens the folders given without a display, waits for the reading and prints every row with its
// state against the active template as JSON, one array. A test program, not a product command.
#include <QCoreApplication>
#include <QTimer>

#include <iostream>

#include <nlohmann/json.hpp>

#include "app_services/user_defaults.hpp"
#include "vocabulary/casa_comune.hpp"
#include "workspace/credit_model.hpp"

using namespace varnelt;
using namespace varnelt::workspace;

namespace {

std::string stateName(RowState::Case caso) {
    static constexpr const char* names[] = {"unreadable", "changes",     "reading", "twin",
                                            "signed",     "unsupported", "same"};
    return names[static_cast<int>(caso)];
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc < 2) {
        std::cerr << "usage: workspace_driver FOLDER...\n";
        return 2;
    }
    MemoryUserDefaults defaults;
    CreditModel model(CreditLibraryFile::standard(), defaults, CasaComune::cartella() / "registro");
    Paths folders;
    for (int i = 1; i < argc; ++i) folders.emplace_back(argv[i]);
    QObject::connect(&model, &CreditModel::isReadingChanged, &application, [&] {
        if (!model.isReading()) application.quit();
    });
    model.open(folders);
    if (model.isReading()) application.exec();

    const CreditResolved resolved = model.activeResolved();
    nlohmann::json rows = nlohmann::json::array();
    for (const auto& row : model.rows()) {
        const RowState state = model.rowState(row, resolved);
        nlohmann::json item = {{"file", row.url.filename().string()}, {"state", stateName(state.caso)}};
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
