#pragma once
// The sheet in which a project's code list is written, pasted or imported as plain text, and
// saved into the project with Save.
#include <QDialog>
#include <QPlainTextEdit>
#include <QPushButton>

#include <cstdint>
#include <filesystem>
#include <string>

#include "ui_kit/desktop.hpp"
#include "ui_kit/kit_parts.hpp"
#include "workspace/credit_model.hpp"
#include "workspace/window_state.hpp"

namespace varnelt {

class CodeListSheet final : public QDialog {
    Q_OBJECT
public:
    // Larger files are refused unread.
    static constexpr std::uint64_t importLimit = 10u << 20;

    CodeListSheet(std::string projectID, workspace::CreditModel& model, FileDialogs& dialogs,
                  QWidget* parent = nullptr);

    // Presents the sheet, window-modal to `window`, while the state names a project's list.
    static void follow(workspace::WindowState& state, workspace::CreditModel& model, FileDialogs& dialogs,
                       QWidget& window);

    // Stores the parsed list; the sheet closes only when the save succeeded, so nothing typed is lost.
    void save();
    // Fills the editor from a chosen file; nothing reaches the library before Save.
    void importFile();
    void importFrom(const std::filesystem::path& file);

    QPlainTextEdit* editor() const { return editor_; }
    QString summary() const;
    QLabel* importError() const { return importError_; }
    QPushButton* saveButton() const { return save_; }

private:
    void summarize();

    std::string projectID_;
    workspace::CreditModel& model_;
    FileDialogs& dialogs_;
    QPlainTextEdit* editor_;
    kit::Etichetta* importError_;
    kit::Etichetta* summary_;
    QPushButton* save_;
};

}  // namespace varnelt
