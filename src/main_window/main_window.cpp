/*
 * Lays out the main window's three columns and turns requests held in the model and the window
 * state into dialogs. Their signals drive everything: one group refreshes the title, the middle
 * column and the inspector, the other calls the present methods, which do nothing while the window
 * is hidden. MainScene wraps the columns in a top-level window, and its show event calls shown(),
 * which presents a waiting error, deletion or confirmation. Folders and photos reach the model
 * from the drop zone, from a drop elsewhere on the window or from the import dialogs.
 */
#include "main_window/main_window.hpp"

#include <algorithm>

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QResizeEvent>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "main_window/bottom_bar.hpp"
#include "main_window/photo_list.hpp"
#include "main_window/camera_text_sheet.hpp"
#include "main_window/sidebar.hpp"
#include "template_panel/code_list_sheet.hpp"
#include "main_window/confirm_sheet.hpp"
#include "template_panel/template_panel.hpp"
#include "main_window/folder_drop_zone.hpp"
#include "ui_kit/shortcuts.hpp"
#include "ui_kit/sizes_motion.hpp"
#include "workspace/photo_row.hpp"

namespace varnelt {
namespace {

// Holds the drop zone in the middle of the column, 24 points in from every edge: the zone stops
// growing at its maximum width and would otherwise sit against the sidebar.
class CentredZone final : public QWidget {
public:
    // Takes the zone as its child and places it by hand in resizeEvent(); there is no layout, so
    // the size hints add the padding themselves.
    CentredZone(QWidget* zone, QWidget* parent) : QWidget(parent), zone_(zone) { zone->setParent(this); }
    QSize sizeHint() const override { return zone_->sizeHint() + QSize(2 * padding, 2 * padding); }
    QSize minimumSizeHint() const override { return zone_->minimumSizeHint() + QSize(2 * padding, 2 * padding); }

protected:
    void resizeEvent(QResizeEvent*) override {
        // In a column 948 wide, 900 remain after the padding; the zone takes its maximum of 640
        // and starts at 24 + 130 = 154. Only the width is capped, the height fills the column.
        const QRect area = rect().adjusted(padding, padding, -padding, -padding);
        const int width = std::min(area.width(), zone_->maximumWidth());
        zone_->setGeometry(area.x() + (area.width() - width) / 2, area.y(), width, area.height());
    }

private:
    static constexpr int padding = static_cast<int>(Misure::spazioXL);
    QWidget* zone_;
};

// The middle column before anything is open: where to drop a folder, and what happens next. A
// drop hands every file to the model, which opens folders and photos alike.
QWidget* makeDropZone(workspace::CreditModel& model, FileDialogs& dialogs, QWidget* parent) {
    auto* zone = new FolderDropZone(
        MainWindow::tr("Drag a folder of photos here"),
        MainWindow::tr("or choose File › Open Folder… (%1). Nothing is written until you click Apply.")
            .arg(shortcuts::text(shortcuts::Command::openFolder)),
        dialogs,
        [&model](const workspace::Paths& files) {
            model.open(files);
            return true;
        },
        [&model](const std::filesystem::path& folder) { model.open({folder}); }, parent);
    zone->setObjectName(QStringLiteral("FolderDropZone"));
    // FolderDropZone gives its label the name "prompt" when it is built. The lookup relies on that
    // name, so the two have to change together.
    zone->findChild<QWidget*>(QStringLiteral("prompt"))->setObjectName(QStringLiteral("FolderDropZone.prompt"));
    return new CentredZone(zone, parent);
}

// "*.jpg *.JPG …" for every extension the photo list opens.
QString photoPatterns() {
    QStringList patterns;
    // Each extension is listed in lower and upper case, since file name filters can be
    // case-sensitive.
    for (const std::string& extension : workspace::photoExtensions()) {
        const QString lower = QString::fromStdString(extension).toLower();
        patterns << QStringLiteral("*.") + lower << QStringLiteral("*.") + lower.toUpper();
    }
    return patterns.join(QLatin1Char(' '));
}

}  // namespace

MainWindow::MainWindow(workspace::CreditModel& model, workspace::WindowState& state, FileDialogs& dialogs,
                       QWidget* parent)
    : QSplitter(Qt::Horizontal, parent), model_(model), state_(state), dialogs_(dialogs) {
    setObjectName(QStringLiteral("MainWindow"));
    setChildrenCollapsible(false);

    auto* sidebar = new Sidebar(model, state, dialogs, this);
    sidebar->setMinimumWidth(200);
    sidebar->setMaximumWidth(320);

    auto* column = new QWidget(this);
    column->setObjectName(QStringLiteral("DetailColumn"));
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    middle_ = new QStackedWidget(column);
    // The order matters: showMiddle() picks the drop zone as page 0 and the photo list as page 1.
    middle_->addWidget(makeDropZone(model, dialogs, middle_));
    middle_->addWidget(new PhotoList(model, state, middle_));
    auto* divider = new QFrame(column);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    columnLayout->addWidget(middle_, 1);
    columnLayout->addWidget(divider);
    columnLayout->addWidget(new BottomBar(model, state, column));

    inspector_ = new TemplatePanel(model, state, this);
    inspector_->setMinimumWidth(300);
    inspector_->setMaximumWidth(480);

    // The order fixes the column numbers used below and in showInspector(): 0 is the sidebar, 1
    // the middle, 2 the inspector. The calls by index need the widgets to be in place first.
    addWidget(sidebar);
    addWidget(column);
    addWidget(inspector_);
    // Extra width goes to the middle column when the window grows.
    setStretchFactor(1, 1);
    // The three widths add up to 1280, the width MainScene gives the window.
    setSizes({230, 690, 360});
    // The inspector can be dragged shut; that hides it as View › Hide Project Panel would.
    setCollapsible(2, true);
    connect(this, &QSplitter::splitterMoved, this, [this] {
        // splitterMoved comes from dragging a handle. Storing the result in the window state keeps
        // the flag in step with what the user sees, and showInspector() then hides the panel.
        if (sizes().value(2) == 0) state_.setShowsInspector(false);
    });

    // The title is made from the folder, the active project and that project's name in the
    // library, so a change in any of the three builds it again.
    const auto retitle = [this] { Q_EMIT titleChanged(title(model_)); };
    connect(&model, &workspace::CreditModel::folderChanged, this, retitle);
    connect(&model, &workspace::CreditModel::activeProjectIDChanged, this, retitle);
    connect(&model, &workspace::CreditModel::libraryChanged, this, retitle);
    connect(&model, &workspace::CreditModel::rowsChanged, this, &MainWindow::showMiddle);
    connect(&model, &workspace::CreditModel::folderChanged, this, &MainWindow::showMiddle);
    connect(&model, &workspace::CreditModel::errorMessageChanged, this, &MainWindow::presentError);
    connect(&state, &workspace::WindowState::showsInspectorChanged, this, &MainWindow::showInspector);
    connect(&state, &workspace::WindowState::isImportingChanged, this, &MainWindow::presentImport);
    connect(&state, &workspace::WindowState::isConfirmingChanged, this, &MainWindow::presentConfirm);
    connect(&state, &workspace::WindowState::pendingDeletionChanged, this, &MainWindow::presentDeletion);
    CameraTextSheet::follow(state, model, *this);
    CodeListSheet::follow(state, model, dialogs, *this);
    // The signals report changes only, so the starting state is applied once by hand.
    showMiddle();
    showInspector();
}

QString MainWindow::title(const workspace::CreditModel& model) {
    // The title bar adds the application's name after every title, so it is not said here.
    QString subtitle = tr("Global only");
    // The project is null when the library finds none for the active ID, and the title then stays
    // at "Global only". For a folder Trip and a project Gala the result is "Trip — Project: Gala";
    // without a folder it is "Project: Gala".
    if (const CreditProject* project = model.library().project(model.activeProjectID()))
        subtitle = tr("Project: %1").arg(QString::fromStdString(project->name));
    if (!model.folder()) return subtitle;
    return QString::fromStdString(model.folder()->filename().string()) + QStringLiteral(" — ") + subtitle;
}

// Called by MainScene each time the window is opened, after the widgets have become visible; the
// present methods below would return at once before that.
void MainWindow::shown() {
    model_.watcher().resume();
    if (const auto& folder = model_.watcher().folder()) model_.recoverLeftovers({*folder});
    // What was asked for while the window was closed shows now.
    presentError();
    presentDeletion();
    presentConfirm();
}

void MainWindow::showMiddle() {
    // An open folder without photos still shows the list, and so do photos opened without a
    // folder. The drop zone needs both to be absent.
    const bool empty = model_.rows().empty() && !model_.folder();
    middle_->setCurrentIndex(empty ? 0 : 1);
}

void MainWindow::showInspector() {
    const bool shows = state_.showsInspector();
    inspector_->setVisible(shows);
    // A panel that was dragged shut keeps a width of 0 even when made visible, so it is given its
    // starting 360 again. A panel with a width keeps the one the user chose.
    if (shows && sizes().value(2) == 0) {
        QList<int> now = sizes();
        now[2] = 360;
        setSizes(now);
    }
}

void MainWindow::presentImport() {
    if (!state_.isImporting() || !isVisible()) return;
    // The dialog waits for the user in its own loop: it starts after the flag's observers ran.
    QTimer::singleShot(0, this, [this] {
        // The request may have been withdrawn between the signal and this call, so the flag is
        // read again.
        if (!state_.isImporting()) return;
        // The dialog starts in the open folder; without one it gets an empty path.
        const std::filesystem::path start = model_.folder().value_or(std::filesystem::path());
        // Stays empty when the user chooses nothing in either dialog, and is handed on in that
        // form too.
        std::optional<workspace::Paths> chosen;
        if (state_.importAdds()) {
            workspace::Paths files =
                dialogs_.chooseFiles(tr("Add"), tr("Choose the photos to add to the list."),
                                     {tr("Photos (%1)").arg(photoPatterns()), tr("All files (*)")}, start);
            if (!files.empty()) chosen = std::move(files);
        } else if (auto folder = dialogs_.chooseFolder(tr("Open"), tr("Choose a folder of photos."), start)) {
            chosen = workspace::Paths{*folder};
        }
        // The request ends before the chosen files are opened. The change signal leads back to
        // presentImport(), which returns because the flag is now false.
        state_.setIsImporting(false);
        state_.openChosen(chosen, model_);
    });
}

void MainWindow::presentConfirm() {
    // isConfirming can be signalled again while a sheet is up; confirm_ keeps a second one from
    // opening on top.
    if (!state_.isConfirming() || !isVisible() || confirm_) return;
    // The choice between everything and the global only is read once, here, and stays fixed for
    // this sheet. The callback clears the flag however the sheet is closed, so that the next
    // request counts as a change.
    auto* sheet = new ConfirmSheet(
        model_, state_.confirmsOnlyGlobal(), [this] { state_.setIsConfirming(false); }, window());
    confirm_ = sheet;
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once and the sheet lives on by itself, deleting itself when closed.
    sheet->open();
}

void MainWindow::presentDeletion() {
    const auto& pending = state_.pendingDeletion();
    if (!pending || !isVisible() || deletion_) return;
    // The name is copied into the dialog's text now, so the question does not depend on the
    // pending entry staying alive.
    const QString name = QString::fromStdString(pending->name);
    auto* box = new QMessageBox(window());
    deletion_ = box;
    box->setObjectName(QStringLiteral("DeletionDialog"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    box->setText(pending->caso == workspace::Deletion::Case::photographer
                     ? tr("Delete the photographer “%1”?").arg(name)
                     : tr("Delete the project “%1”?").arg(name));
    box->setInformativeText(tr("This can't be undone. The photos already written stay as they are."));
    QPushButton* remove = box->addButton(tr("Delete"), QMessageBox::DestructiveRole);
    remove->setObjectName(QStringLiteral("DeletionDialog.delete"));
    QPushButton* cancel = box->addButton(tr("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("DeletionDialog.cancel"));
    // Cancel answers both Return and Escape, so deleting takes a deliberate choice of the other
    // button.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // finished arrives however the box is closed. Only the Delete button carries out the deletion;
    // every other way out drops the request, which would otherwise be presented again the next
    // time the window is shown.
    connect(box, &QMessageBox::finished, this, [this, box, remove] {
        if (box->clickedButton() == remove) state_.deletePending(model_);
        else state_.setPendingDeletion(std::nullopt);
    });
    box->open();
}

void MainWindow::presentError() {
    const auto& message = model_.errorMessage();
    if (!message || !isVisible()) return;
    // A new error while the alert is open replaces its text instead of stacking a second alert, so
    // the latest message is the one shown.
    if (error_) {
        error_->setInformativeText(QString::fromStdString(*message));
        return;
    }
    auto* box = new QMessageBox(window());
    error_ = box;
    box->setObjectName(QStringLiteral("ErrorAlert"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    box->setText(tr("Something went wrong"));
    box->setInformativeText(QString::fromStdString(*message));
    QPushButton* ok = box->addButton(tr("OK"), QMessageBox::AcceptRole);
    ok->setObjectName(QStringLiteral("ErrorAlert.ok"));
    box->setDefaultButton(ok);
    box->setEscapeButton(ok);
    // Closing the alert clears the message in the model. The signal this sends comes back to
    // presentError(), which stops at the empty message.
    connect(box, &QMessageBox::finished, this, [this] { model_.setErrorMessage(std::nullopt); });
    box->open();
}

MainScene::MainScene(workspace::CreditModel& model, workspace::WindowState& state, FileDialogs& dialogs, Hooks hooks)
    : model_(model), content_(new MainWindow(model, state, dialogs, this)), hooks_(std::move(hooks)) {
    setObjectName(QStringLiteral("main"));
    setCentralWidget(content_);
    setAcceptDrops(true);
    resize(1280, 800);
    // Set by hand once, because titleChanged is emitted only when something changes later.
    setWindowTitle(MainWindow::title(model));
    connect(content_, &MainWindow::titleChanged, this, &QWidget::setWindowTitle);
}

void MainScene::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // A spontaneous show comes from the window system, for instance when a minimised window is
    // restored. That is not a new opening, so neither the hook nor shown() runs again.
    if (event->spontaneous()) return;
    if (hooks_.shown) hooks_.shown();
    content_->shown();
}

void MainScene::closeEvent(QCloseEvent* event) {
    // Without a hook the window may always close. A hook that answers false keeps it open, because
    // an ignored close event cancels the closing.
    if (hooks_.mayClose && !hooks_.mayClose()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

// Covers the parts of the window outside the drop zone, which answers its own drags. A drag
// without local files is not accepted.
void MainScene::dragEnterEvent(QDragEnterEvent* event) {
    if (!localFiles(event->mimeData()).empty()) event->acceptProposedAction();
}

void MainScene::dragMoveEvent(QDragMoveEvent* event) {
    // Qt also asks while the drag moves, so the same test is made here as on entering.
    if (!localFiles(event->mimeData()).empty()) event->acceptProposedAction();
}

void MainScene::dropEvent(QDropEvent* event) {
    const workspace::Paths paths = localFiles(event->mimeData());
    event->acceptProposedAction();
    // All paths go to the model in one call, folders and photos together, just as from the drop
    // zone.
    if (!paths.empty()) model_.open(paths);
}

}  // namespace varnelt
