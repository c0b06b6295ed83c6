/*
 * Lets the user edit one project's code list as plain text and stores it only on Save. The
 * constructor fills the editor from the library; from then on the editor's text is the working
 * copy, and both the summary line and Save parse it afresh. An import replaces that text, so it
 * goes through the same summary and the same Save. The static follow ties the dialog to the window
 * state: a project ID set there opens a sheet, clearing it rejects the sheet, and a finished sheet
 * clears it again. The model and the dialogs are held by reference and have to outlive the sheet.
 */
#include "template_panel/code_list_sheet.hpp"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <cerrno>
#include <memory>
#include <system_error>
#include <vector>

#include "credit/credit_code_list.hpp"
#include "platform/file_ops.hpp"
#include "ui_kit/palette.hpp"
#include "ui_kit/sizes_motion.hpp"
#include "workspace/project_exchange.hpp"
#include "workspace/template_changes.hpp"

namespace varnelt {

using workspace::CreditModel;

namespace {

// The list's editor: Return adds a line, Ctrl+Return saves.
class ListEditor final : public QPlainTextEdit {
public:
    ListEditor(std::function<void()> save, QWidget* parent) : QPlainTextEdit(parent), save_(std::move(save)) {}

protected:
    // Both the main Return key and the keypad's Enter count. Ctrl+Return is consumed here and does
    // not reach the base class, while a plain Return goes on to it as an ordinary line break, so
    // it does not press the default Save button.
    void keyPressEvent(QKeyEvent* event) override {
        const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        if (enter && event->modifiers().testFlag(Qt::ControlModifier)) {
            save_();
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
    }
    void paintEvent(QPaintEvent* event) override {
        QPlainTextEdit::paintEvent(event);
        // The base class has finished painting the viewport by now, so a second painter may open
        // on it and the outline lies above the text. The half-pixel inset puts the 1-pixel pen in
        // the middle of the edge pixels, where it is drawn sharp and not cut off.
        QPainter painter(viewport());
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Sistema::primario().conOpacita(0.2).per(*this), 1));
        painter.drawRoundedRect(QRectF(viewport()->rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }

private:
    std::function<void()> save_;
};

// Turns an errno value into words. EFBIG gets its own text because it is how a file above
// importLimit (10 << 20 = 10,485,760 bytes) is reported; keep the number in the text in step with
// that constant.
QString reasonOf(int error) {
    if (error == EFBIG) return CodeListSheet::tr("the file is larger than 10 MB");
    return QString::fromStdString(std::generic_category().message(error));
}

}  // namespace

CodeListSheet::CodeListSheet(std::string projectID, CreditModel& model, FileDialogs& dialogs, QWidget* parent)
    : QDialog(parent), projectID_(std::move(projectID)), model_(model), dialogs_(dialogs) {
    setObjectName(QStringLiteral("CodeListSheet"));
    setWindowTitle(tr("Bibs and codes"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(520);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(10);
    auto* headline =
        new kit::Etichetta(tr("Bibs and codes"), Misure::font(Misure::Stile::intestazione), Sistema::primario(), this);
    auto* help = new kit::Etichetta(tr("One line per code: the number, then the name and, if you like, other columns "
                                       "(team, country). Separated by tab, semicolon or comma, as in a spreadsheet "
                                       "saved as CSV."),
                                    Misure::font(Misure::Stile::richiamo), Tavolozza::grigio(), this);
    help->setWordWrap(true);
    editor_ = new ListEditor([this] { save(); }, this);
    editor_->setObjectName(QStringLiteral("CodeListSheet.editor"));
    editor_->setAccessibleName(tr("Codes"));
    editor_->setFont(Tavolozza::monospaziato());
    editor_->setMinimumHeight(220);
    editor_->setFrameShape(QFrame::NoFrame);
    // Tab has to type a tab here, since it is one of the separators between columns.
    editor_->setTabChangesFocus(false);
    importError_ = new kit::Etichetta({}, Misure::font(Misure::Stile::richiamo), Tavolozza::ambra(), this);
    importError_->setObjectName(QStringLiteral("CodeListSheet.importError"));
    importError_->setWordWrap(true);
    importError_->hide();

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* import = new QPushButton(tr("Import from File…"), this);
    import->setObjectName(QStringLiteral("CodeListSheet.import"));
    import->setAutoDefault(false);
    connect(import, &QPushButton::clicked, this, &CodeListSheet::importFile);
    summary_ = new kit::Etichetta({}, font(), Tavolozza::grigio(), this);
    summary_->setObjectName(QStringLiteral("CodeListSheet.summary"));
    // The summary quotes text from the list, so markup in a name must be shown as typed and not
    // rendered.
    summary_->setTextFormat(Qt::PlainText);
    // Lets the label become narrower than its text; otherwise a long name would claim more room
    // than the fixed 520-pixel width leaves beside the buttons.
    summary_->setMinimumWidth(1);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName(QStringLiteral("CodeListSheet.cancel"));
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    save_ = new QPushButton(tr("Save"), this);
    save_->setObjectName(QStringLiteral("CodeListSheet.save"));
    save_->setDefault(true);
    connect(save_, &QPushButton::clicked, this, &CodeListSheet::save);
    row->addWidget(import);
    row->addWidget(summary_, 1);
    row->addWidget(cancel);
    row->addWidget(save_);

    layout->addWidget(headline);
    layout->addWidget(help);
    layout->addWidget(editor_, 1);
    layout->addWidget(importError_);
    layout->addLayout(row);

    // Loaded once; later library changes do not reach the text being edited.
    if (const CreditProject* project = model_.library().project(projectID_))
        editor_->setPlainText(QString::fromStdString(project->codeList().exportText()));
    // Connected only after the first text is set, so the explicit call below makes the first
    // summary, also when the project was not found and the editor stays empty.
    connect(editor_, &QPlainTextEdit::textChanged, this, &CodeListSheet::summarize);
    summarize();
    editor_->setFocus();
}

QString CodeListSheet::summary() const { return summary_->text(); }

// Runs at every change of the text and parses all of it, so the count and the sample show what
// Save would store at that moment.
void CodeListSheet::summarize() {
    const CreditCodeList list = CreditCodeList::parse(editor_->toPlainText().toStdString());
    if (list.isEmpty()) {
        summary_->setText(tr("No codes yet"));
        return;
    }
    const auto& first = list.entries().front();
    // Both strings go into one arg call: with two chained calls, a "%2" inside the first code
    // would be taken for a placeholder. With 7 as the first code and Alba as its name, the line
    // ends in "=7= → Alba".
    summary_->setText(tr("%n codes · =%1= → %2", nullptr, static_cast<int>(list.entries().size()))
                          .arg(QString::fromStdString(first.code), QString::fromStdString(first.name())));
}

void CodeListSheet::save() {
    // Parsed from the editor again, not taken from the summary. A list without entries is saved
    // like any other, which is how a project's codes are emptied.
    const CreditCodeList list = CreditCodeList::parse(editor_->toPlainText().toStdString());
    const bool saved = model_.updateLibrary([&](CreditLibrary& library) {
        CreditModel::updateProject(library, projectID_,
                                   [&](CreditProject& project) { workspace::setCodeList(project, list); });
    });
    // A failed save keeps the sheet and its text; the model's error says why.
    if (saved) accept();
}

void CodeListSheet::importFile() {
    const auto files = dialogs_.chooseFiles(tr("Import"), tr("Choose a code list: CSV, tab-separated or plain text."),
                                            {tr("Code lists (*.csv *.tsv *.txt *.text)"), tr("All files (*)")}, {});
    // No file chosen means the user cancelled; the text and any earlier import error stay as they
    // are.
    if (files.empty()) return;
    importFrom(files.front());
}

// Replaces the whole text of the editor on success. On failure the text is left alone and the
// reason appears below it, staying there until an import succeeds.
void CodeListSheet::importFrom(const std::filesystem::path& file) {
    std::vector<std::uint8_t> bytes;
    const int error = fileops::readWholeFile(file, bytes, nullptr, importLimit);
    QString failure;
    if (error != 0) {
        failure = reasonOf(error);
    } else {
        try {
            const std::string text = workspace::decodeCodeListText(
                std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
            // Setting the text emits textChanged, which refreshes the summary. It also drops the
            // editor's undo history, so the earlier text cannot be brought back with Undo.
            editor_->setPlainText(QString::fromStdString(text));
            importError_->clear();
            importError_->hide();
            return;
        } catch (const std::system_error& decoding) {
            // A decoder that cannot make out the encoding throws illegal_byte_sequence, which gets
            // a plainer text than the system's own message.
            failure = decoding.code() == std::errc::illegal_byte_sequence ? tr("the text encoding is not known")
                                                                          : reasonOf(decoding.code().value());
        }
    }
    importError_->setText(tr("This file could not be read: %1").arg(failure));
    importError_->show();
}

// Call once per window. The window is the context of the connection and of the timer, so neither
// runs after it is gone, but the model and the dialogs must live as long as it does.
void CodeListSheet::follow(workspace::WindowState& state, CreditModel& model, FileDialogs& dialogs, QWidget& window) {
    // Shared by both lambdas so that they see the same sheet. The QPointer turns null when the
    // sheet is deleted, which lets the next request build a new one.
    auto sheet = std::make_shared<QPointer<CodeListSheet>>();
    QObject::connect(&state, &workspace::WindowState::editingCodeListChanged, &window,
                     [&state, &model, &dialogs, &window, sheet] {
                         if (!state.editingCodeList()) {
                             if (*sheet) (*sheet)->reject();
                             return;
                         }
                         // An open sheet stays with the project it was made for, even if the state
                         // now names another.
                         if (*sheet) return;
                         // Built after the flag's observers ran, from the library of that moment.
                         QTimer::singleShot(0, &window, [&state, &model, &dialogs, &window, sheet] {
                             // Checked again because the state may have changed before the timer
                             // fired. If it was set twice in a row, two timers are waiting: the
                             // first builds the sheet, the second finds it and stops.
                             if (!state.editingCodeList() || *sheet) return;
                             auto* made = new CodeListSheet(*state.editingCodeList(), model, dialogs, window.window());
                             *sheet = made;
                             made->setAttribute(Qt::WA_DeleteOnClose);
                             // Emitted after Save and Cancel alike, so the state never goes on
                             // naming a list whose sheet has closed.
                             QObject::connect(made, &QDialog::finished, &state,
                                              [&state] { state.setEditingCodeList(std::nullopt); });
                             made->open();
                         });
                     });
}

}  // namespace varnelt
