/*
 * Shows a library of credit templates as a sectioned tree, with buttons below it and a status row
 * while a folder is watched. A library change throws the rows away and builds them again from the
 * CreditModel. Clicks, keys and menu items call the model or the window state, and their signals
 * then bring the tree up to date. Rows carry their kind, id and detail in item roles, through
 * which a TemplateScope is turned into an index and back. Two fields guard this loop: syncing_
 * mutes the selection handler while code moves the selection, and editing_ names the project whose
 * field is open.
 */
#include "main_window/sidebar.hpp"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QStandardItemModel>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <exception>
#include <system_error>
#include <vector>

#include "platform/file_ops.hpp"
#include "ui_kit/buttons.hpp"
#include "ui_kit/hover.hpp"
#include "ui_kit/icons.hpp"
#include "ui_kit/kit_parts.hpp"
#include "ui_kit/palette.hpp"
#include "ui_kit/shortcuts.hpp"
#include "ui_kit/sizes_motion.hpp"
#include "ui_kit/kit_text.hpp"

namespace varnelt {

using workspace::TemplateScope;

namespace {

// Icon size and gap are shared by the row painting, the geometry of the rename field and the
// margin of the add-photographer button. A name is painted 6 + 16 + 8 = 30 pixels inside its row's
// content.
constexpr int iconSide = 16;
constexpr int iconGap = 8;

QString qt(const std::string& text) { return QString::fromStdString(text); }

QFont caption() { return Misure::font(Misure::Stile::didascalia); }

QString notProject() { return Sidebar::tr("This file is not a Varnelt Rivodi project."); }

// An index without data, such as the invalid one for empty space in the list, reads as 0 and so as
// the kind with that value.
Sidebar::Kind kindOf(const QModelIndex& index) {
    return static_cast<Sidebar::Kind>(index.data(Sidebar::kindRole).toInt());
}

// The caller owns the item until it hands it to a parent or to the model with appendRow.
QStandardItem* item(Sidebar::Kind kind, const QString& text, const std::string& id = {}, const QString& detail = {}) {
    auto* made = new QStandardItem(text);
    made->setData(static_cast<int>(kind), Sidebar::kindRole);
    made->setData(qt(id), Sidebar::idRole);
    made->setData(detail, Sidebar::detailRole);
    made->setEditable(false);
    // These are the three kinds scopeOf can turn into a scope. Headings, hints and the add row
    // stay enabled, so they still receive clicks, but a click on them cannot become a selection.
    const bool selectable =
        kind == Sidebar::Kind::global || kind == Sidebar::Kind::photographer || kind == Sidebar::Kind::project;
    made->setFlags(selectable ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::ItemIsEnabled);
    return made;
}

// The button shows just an icon, so the accessible name is what a screen reader has to go by.
QToolButton* symbolButton(std::string_view symbol, const QString& name, const QString& tip, const QString& accessible,
                          QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(Icons::icon(symbol));
    button->setToolTip(plainTip(tip));
    button->setAccessibleName(accessible);
    button->setAutoRaise(true);
    button->setMinimumSize(24, 24);
    return button;
}

}  // namespace

// ---- ProjectRow

namespace ProjectRow {

// The delegate compares this result with the star to choose the amber tint, so another symbol for
// the active project has to be changed there too.
std::string_view icon(const CreditProject& project, const workspace::CreditModel& model) {
    return model.activeProjectID() == project.id ? "star.fill"_symbol : "folder"_symbol;
}

QString title(const CreditProject& project, const workspace::WindowState& state) {
    return state.renamingProject() == project.id ? Sidebar::tr("Project name") : qt(project.name);
}

QString fillName(const CreditProject& project) { return qt(project.name); }

void commitRename(const std::string& id, const QString& name, workspace::CreditModel& model,
                  workspace::WindowState& state) {
    // The name goes to the model before the flag is cleared, because clearing it runs
    // followRenaming, which closes the field. Should the rename make the library announce a
    // change, rebuild reopens the field for the same project and the clear then closes that one.
    model.renameProject(id, name.toStdString());
    state.setRenamingProject(std::nullopt);
}

void cancelRename(workspace::WindowState& state) { state.setRenamingProject(std::nullopt); }

QMenu* menu(const CreditProject& project, workspace::CreditModel& model, workspace::WindowState& state,
            const std::function<void(const std::string&)>& exportProject, QWidget* parent) {
    auto* menu = new QMenu(parent);
    // The actions keep a copy of the id, not the project: the library may change while the menu is
    // open and the reference would not survive that. The model and the state are held by reference
    // and must outlive the menu.
    const std::string id = project.id;
    QObject::connect(menu->addAction(Sidebar::tr("Rename")), &QAction::triggered, menu,
                     [&state, id] { state.setRenamingProject(id); });
    QObject::connect(menu->addAction(Sidebar::tr("Duplicate")), &QAction::triggered, menu,
                     [&model, id] { model.duplicateProject(id); });
    QAction* exporting = menu->addAction(Sidebar::tr("Export…"));
    // The export panel belongs to the window's panels; until they are wired the item waits.
    exporting->setEnabled(static_cast<bool>(exportProject));
    QObject::connect(exporting, &QAction::triggered, menu, [exportProject, id] {
        if (exportProject) exportProject(id);
    });
    menu->addSeparator();
    // Read once as the menu is built, so the label and the action agree even if the project is
    // archived elsewhere meanwhile: "Archive" stands for setArchived(true), "Bring Back" for
    // setArchived(false).
    const bool archived = project.archived;
    QObject::connect(menu->addAction(archived ? Sidebar::tr("Bring Back from the Archive") : Sidebar::tr("Archive")),
                     &QAction::triggered, menu, [&model, id, archived] { model.setArchived(!archived, id); });
    QObject::connect(menu->addAction(Sidebar::tr("Delete…")), &QAction::triggered, menu,
                     [&model, &state, id] { state.askToDeleteProject(id, model); });
    return menu;
}

}  // namespace ProjectRow

// ---- WatchRow

WatchRow::WatchRow(workspace::FolderWatcher& watcher, QWidget* parent) : QFrame(parent), watcher_(watcher) {
    setObjectName(QStringLiteral("WatchRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(6);
    // Painted in the grey of the palette at hand, so a switch of the appearance reaches it.
    auto* eye = new kit::Simbolo("eye"_symbol, Tavolozza::grigio(), iconSide, this);
    eye->setObjectName(QStringLiteral("WatchRow.eye"));
    row->addWidget(eye, 0, Qt::AlignTop);

    auto* lines = new QVBoxLayout;
    lines->setSpacing(1);
    folder_ = new QLabel(this);
    folder_->setObjectName(QStringLiteral("WatchRow.folder"));
    folder_->setFont(Misure::font(Misure::Stile::richiamo));
    filled_ = new kit::Etichetta({}, caption(), Tavolozza::grigio(), this);
    filled_->setObjectName(QStringLiteral("WatchRow.filled"));
    partial_ = new kit::Etichetta({}, caption(), Tavolozza::ambra(), this);
    partial_->setObjectName(QStringLiteral("WatchRow.partial"));
    partial_->setWordWrap(true);
    filled_->setWordWrap(true);
    failed_ = new kit::Etichetta({}, caption(), Tavolozza::ambra(), this);
    failed_->setObjectName(QStringLiteral("WatchRow.failed"));
    // With the Ignored policy a line may be narrower than its text. A long folder name is then
    // elided and a long warning wrapped, where they would otherwise set a minimum width for the
    // sidebar.
    for (QLabel* line : {folder_, filled_, partial_, failed_}) {
        line->setMinimumWidth(1);
        line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        lines->addWidget(line);
    }
    row->addLayout(lines, 1);

    auto* stop = symbolButton("stop.circle"_symbol, QStringLiteral("WatchRow.stop"),
                              tr("Stop watching (Project › Stop Watching)"), tr("Stop Watching"), this);
    connect(stop, &QToolButton::clicked, this, [this] { watcher_.stop(); });
    row->addWidget(stop, 0, Qt::AlignTop);

    using W = workspace::FolderWatcher;
    // The list compiles because the five signals share one signature. refresh reads everything
    // from the watcher again, so it does not matter which signal fired or in what order they come.
    for (auto signal :
         {&W::folderChanged, &W::filledChanged, &W::failedChanged, &W::isReachableChanged, &W::partialChanged})
        connect(&watcher_, signal, this, &WatchRow::refresh);
    refresh();
}

// Works from its arguments alone, so the wording can be checked without a watcher. An empty string
// in the result means that refresh hides that line.
WatchRow::Lines WatchRow::lines(const std::optional<std::filesystem::path>& folder, bool isReachable, int filled,
                                int partial, const workspace::Texts& failed) {
    Lines lines;
    lines.folder = tr("Watching %1").arg(folder ? qt(folder->filename().string()) : QString());
    // An unreachable folder replaces the count of filled photos with an amber notice. The partial
    // and failed lines below are still given, since they tell of work already done.
    if (!isReachable) {
        lines.filled = tr("Not reachable: waiting for the disk");
        lines.filledWarns = true;
    } else {
        // %Ln: the count in the program's locale ("1,200"), its noun agreeing with it.
        lines.filled =
            filled != 0 ? tr("%Ln photos filled", nullptr, filled) : tr("New photos get the empty fields filled");
    }
    if (partial >= 1) lines.partial = tr("%Ln without date or bib numbers: some fields left empty", nullptr, partial);
    if (!failed.empty()) {
        lines.failed = tr("%Ln not written", nullptr, static_cast<int>(failed.size()));
        QStringList last;
        // The tip lists the last 20 failures at most: with 25 entries the loop runs from 5 to 24,
        // with 7 from 0 to 6. The size is compared before the subtraction because an unsigned 7 -
        // 20 would wrap to a huge start.
        for (std::size_t i = failed.size() > 20 ? failed.size() - 20 : 0; i < failed.size(); ++i) last << qt(failed[i]);
        lines.failedTip = last.join(QLatin1Char('\n'));
    }
    return lines;
}

void WatchRow::refresh() {
    const auto& folder = watcher_.folder();
    setToolTip(folder ? plainTip(qt(folder->string())) : QString());
    const Lines now = lines(folder, watcher_.isReachable(), watcher_.filled(), watcher_.partial(), watcher_.failed());
    // The full text is kept apart from the label, which shows an elided copy.
    folderText_ = now.folder;
    elide();
    // The field is typed as a QLabel, while the constructor put a kit::Etichetta in it; the cast
    // relies on that and is needed for setColore.
    auto* filled = static_cast<kit::Etichetta*>(filled_);
    filled->setColore(now.filledWarns ? Tavolozza::ambra() : Tavolozza::grigio());
    filled->setText(now.filled);
    partial_->setText(now.partial);
    // Hidden rather than left blank, so that an empty line takes no height in the row.
    partial_->setVisible(!now.partial.isEmpty());
    failed_->setText(now.failed);
    failed_->setToolTip(plainTip(now.failedTip));
    failed_->setVisible(!now.failed.isEmpty());
}

// The folder's line stays one line: a long name loses its middle.
void WatchRow::elide() {
    // Before the first layout the label may have no useful width, and 200 pixels stand in for it.
    // Eliding starts from folderText_, not from the label's own text: otherwise a name shortened
    // once would stay short when the sidebar is widened.
    const int room = folder_->width() > 1 ? folder_->width() : 200;
    folder_->setText(folder_->fontMetrics().elidedText(folderText_, Qt::ElideMiddle, room));
}

void WatchRow::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    elide();
}

void WatchRow::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Five per cent of the text colour darkens a light palette slightly and lightens a dark one,
    // so one rule serves both appearances.
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(0.05);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(shape, fill);
    QFrame::paintEvent(event);
}

// ---- Sidebar

Sidebar::Sidebar(workspace::CreditModel& model, workspace::WindowState& state, FileDialogs& dialogs, QWidget* parent)
    : QWidget(parent), model_(model), state_(state), dialogs_(dialogs) {
    setObjectName(QStringLiteral("Sidebar"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    items_ = new QStandardItemModel(this);
    list_ = new QTreeView(this);
    list_->setObjectName(QStringLiteral("Sidebar.list"));
    list_->setHeaderHidden(true);
    // Without decoration and indentation the rows share one left edge. The arrow of the archive
    // section is painted by the delegate, and the clicked handler below does the folding.
    list_->setRootIsDecorated(false);
    list_->setIndentation(0);
    list_->setFrameShape(QFrame::NoFrame);
    // No key or click opens an editor through the view itself. openRename does it with
    // openPersistentEditor, which keeps the open field in step with the project named in the
    // window state.
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setMouseTracking(true);
    // Section titles, hints and rows with one or two lines differ in height, so the view has to
    // ask sizeHint for each row.
    list_->setUniformRowHeights(false);
    list_->setAutoFillBackground(false);
    list_->viewport()->setAutoFillBackground(false);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->setItemDelegate(new SidebarDelegate(model, state, list_));
    list_->setModel(items_);
    column->addWidget(list_, 1);

    footer_ = new QWidget(this);
    auto* footer = new QVBoxLayout(footer_);
    footer->setContentsMargins(8, 8, 8, 8);
    footer->setSpacing(6);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    auto* add = symbolButton("plus"_symbol, QStringLiteral("Sidebar.newProject"),
                             tr("New project (%1)").arg(shortcuts::text(shortcuts::Command::newProject)),
                             tr("New Project"), footer_);
    connect(add, &QToolButton::clicked, this, [this] { model_.newProject(); });
    archive_ = symbolButton("archivebox"_symbol, QStringLiteral("Sidebar.archive"), tr("Archive the project"),
                            tr("Archive Project"), footer_);
    // The scope is read at the moment of the click. It may be the global or a photographer, and
    // then there is no project to archive.
    connect(archive_, &QToolButton::clicked, this, [this] {
        if (model_.scope().caso == TemplateScope::Case::project) model_.setArchived(true, model_.scope().id);
    });
    buttons->addWidget(add);
    buttons->addWidget(archive_);
    buttons->addStretch(1);
    footer->addLayout(buttons);
    column->addWidget(footer_);

    // setModel gives the view a new selection model, so this connection has to come after it. It
    // lasts through a rebuild, which refills the same item model.
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &Sidebar::selectionChanged);
    // showsArchived_ carries the fold over a rebuild, where the new items start collapsed. The
    // heading is known by its text, and the test for a missing parent keeps a project that happens
    // to be named "Archived" from counting.
    connect(list_, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        if (index.data(Qt::DisplayRole) == tr("Archived") && !index.parent().isValid()) showsArchived_ = true;
    });
    connect(list_, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        if (index.data(Qt::DisplayRole) == tr("Archived") && !index.parent().isValid()) showsArchived_ = false;
    });
    // A double click on a project renames it.
    connect(list_, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
        if (kindOf(index) == Kind::project) state_.setRenamingProject(index.data(idRole).toString().toStdString());
    });
    // The "Archived" header folds and unfolds its section.
    connect(list_, &QTreeView::clicked, this, [this](const QModelIndex& index) {
        // Archived project rows carry archivedRole too, so the kind has to be tested as well.
        if (kindOf(index) == Kind::section && index.data(archivedRole).toBool())
            list_->setExpanded(index, !list_->isExpanded(index));
    });
    connect(list_, &QTreeView::customContextMenuRequested, this, [this](const QPoint& at) {
        // popup returns while the menu is still open, so the menu must live on the heap; closing
        // it deletes it. menuFor gives null for rows without a menu.
        if (QMenu* menu = menuFor(list_->indexAt(at))) {
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(list_->viewport()->mapToGlobal(at));
        }
    });

    connect(&model, &workspace::CreditModel::libraryChanged, this, &Sidebar::rebuild);
    connect(&model, &workspace::CreditModel::scopeChanged, this, [this] {
        showScope();
        refreshButtons();
        list_->viewport()->update();
    });
    // The active project shows in the star and its tint, which the delegate reads from the model
    // as it paints. A repaint is therefore enough and the rows can stay.
    connect(&model, &workspace::CreditModel::activeProjectIDChanged, list_->viewport(), qOverload<>(&QWidget::update));
    connect(&state, &workspace::WindowState::renamingProjectChanged, this, &Sidebar::followRenaming);
    // The dialog waits in its own loop: it starts after the flag's observers ran.
    connect(&state, &workspace::WindowState::isImportingProjectChanged, this,
            [this] { QTimer::singleShot(0, this, &Sidebar::presentImport); });
    connect(&model.watcher(), &workspace::FolderWatcher::folderChanged, this, &Sidebar::refreshWatch);
    rebuild();
    refreshWatch();
}

// The order matters: save what is being typed while the old rows exist, clear, fill, select the
// row of the scope, reopen the field, put the typing back. Indexes and items obtained before the
// call are invalid after it.
void Sidebar::rebuild() {
    // A rename under way outlives the rows: what is typed comes back in the new field.
    struct Typing {
        std::string id;
        QString text;
        int cursor = 0;
        // QLineEdit reports -1 as the selection start when nothing is selected.
        int selectionStart = -1;
        int selectionLength = 0;
        bool focused = false;
    };
    std::optional<Typing> typing;
    if (editing_) {
        if (auto* field = qobject_cast<QLineEdit*>(list_->indexWidget(indexOf(TemplateScope::project(*editing_))))) {
            // The window's focus widget, also while another window is active: a library saved
            // elsewhere may arrive at any time.
            typing = Typing{*editing_,
                            field->text(),
                            field->cursorPosition(),
                            field->selectionStart(),
                            static_cast<int>(field->selectedText().size()),
                            field == field->window()->focusWidget()};
        }
    }
    // Clearing and refilling must not pass for a choice by the user: selectionChanged returns at
    // once while this is set.
    syncing_ = true;
    editing_.reset();  // the rows and their editors go with the clear
    items_->clear();
    const CreditLibrary& library = model_.library();

    auto* global = item(Kind::section, tr("Global"));
    const auto& creator = library.global.layer.rule(IPTCField::creator).value;
    // The global needs no id, as there is just one. A creator that is unset or empty leaves the
    // explanatory text as the detail.
    global->appendRow(item(Kind::global, tr("Global"), {},
                           creator && !creator->empty() ? qt(*creator) : tr("Who you are: always valid")));
    items_->appendRow(global);

    auto* photographers = item(Kind::section, tr("Other photographers"));
    for (const CreditPhotographer& photographer : library.global.photographers) {
        QStringList bodies;
        for (const auto& body : photographer.bodies) bodies << qt(body);
        photographers->appendRow(
            item(Kind::photographer, qt(photographer.name), photographer.id,
                 bodies.isEmpty() ? tr("No camera bodies yet") : bodies.join(QStringLiteral(", "))));
    }
    // Keeps the place for the button laid over it further down. The delegate paints nothing for
    // this kind, so the item's text does not show behind the button.
    if (library.global.photographers.empty())
        photographers->appendRow(item(Kind::addPhotographer, tr("Add a Second Photographer…")));
    items_->appendRow(photographers);

    auto* projects = item(Kind::section, tr("Projects"));
    const auto open = model_.openProjects();
    for (const CreditProject& project : open)
        projects->appendRow(item(Kind::project, qt(project.name), project.id, qt(project.client)));
    if (open.empty())
        projects->appendRow(
            item(Kind::hint, tr("A project starts from the global and keeps only what changes for one job.")));
    items_->appendRow(projects);

    const auto archived = model_.archivedProjects();
    QStandardItem* archive = nullptr;
    if (!archived.empty()) {
        archive = item(Kind::section, tr("Archived"));
        // On the heading this role brings the arrow and the folding; on the project rows below it
        // turns the name grey.
        archive->setData(true, archivedRole);
        for (const CreditProject& project : archived) {
            auto* row = item(Kind::project, qt(project.name), project.id, qt(project.client));
            row->setData(true, archivedRole);
            archive->appendRow(row);
        }
        items_->appendRow(archive);
    }

    // An item has a valid index only once it is in the model, so the sections are expanded after
    // they were appended.
    for (QStandardItem* shown : {global, photographers, projects}) list_->setExpanded(shown->index(), true);
    if (archive) list_->setExpanded(archive->index(), showsArchived_);
    if (library.global.photographers.empty()) {
        auto* button = new GraphiteLinkButton(tr("Add a Second Photographer…"));
        button->setObjectName(QStringLiteral("Sidebar.addPhotographer"));
        button->setFont(caption());
        button->setToolTip(tr("A second shooter or a colleague: their photos are recognised from the camera body"));
        connect(button, &QAbstractButton::clicked, this, [this] { model_.newPhotographer(std::nullopt, {}); });
        auto* holder = new QWidget;
        auto* layout = new QHBoxLayout(holder);
        layout->setContentsMargins(iconSide + iconGap + 4, 0, 4, 0);
        layout->addWidget(button);
        layout->addStretch(1);
        // The view takes ownership of the holder and drops it with the row, so a rebuild that
        // still finds no other photographer makes a new one.
        list_->setIndexWidget(photographers->child(0)->index(), holder);
    }
    syncing_ = false;
    showScope();
    // A rebuild may come from a change made elsewhere and must not pull the focus into the field;
    // the code below gives it back if the field had it. As editing_ was reset above, the call does
    // not take the field for already open.
    openRename(false);
    // When the project has gone from the library, or the rename has ended, editing_ differs from
    // the saved id and the typed text is dropped.
    if (typing && editing_ == typing->id) {
        if (auto* field = qobject_cast<QLineEdit*>(list_->indexWidget(indexOf(TemplateScope::project(typing->id))))) {
            // setText moves the cursor to the end and drops the selection, so both are restored
            // after it. The sign of the length decides where the cursor ends up: "Rome" selected
            // from right to left has start 0, length 4 and cursor 0, and setSelection(4, -4)
            // brings back exactly that.
            field->setText(typing->text);
            if (typing->focused) field->setFocus(Qt::OtherFocusReason);
            // A name still selected as the field opened is still replaced by the next key.
            if (typing->selectionStart < 0) field->setCursorPosition(typing->cursor);
            else if (typing->cursor == typing->selectionStart)
                field->setSelection(typing->selectionStart + typing->selectionLength, -typing->selectionLength);
            else field->setSelection(typing->selectionStart, typing->selectionLength);
        }
    }
    refreshButtons();
}

// Walks the rows below each section heading, two levels being all the tree has. Hints and the add
// row give no scope and so match nothing. A scope without a row, such as a project just deleted,
// gives an invalid index.
QModelIndex Sidebar::indexOf(const TemplateScope& scope) const {
    for (int section = 0; section < items_->rowCount(); ++section) {
        const QModelIndex parent = items_->index(section, 0);
        for (int row = 0; row < items_->rowCount(parent); ++row) {
            const QModelIndex index = items_->index(row, 0, parent);
            if (scopeOf(index) == scope) return index;
        }
    }
    return {};
}

std::optional<TemplateScope> Sidebar::scopeOf(const QModelIndex& index) {
    const std::string id = index.data(idRole).toString().toStdString();
    switch (kindOf(index)) {
    case Kind::global: return TemplateScope::global();
    case Kind::photographer: return TemplateScope::photographer(id);
    case Kind::project: return TemplateScope::project(id);
    default: return std::nullopt;
    }
}

// Moves the selection to the row of the model's scope, or clears it when there is no such row.
void Sidebar::showScope() {
    const QModelIndex index = indexOf(model_.scope());
    const QModelIndexList selected = list_->selectionModel()->selectedIndexes();
    if (selected.size() == 1 && selected.front() == index) return;
    // The scope comes from the model here, so the selection change must not be sent back to it as
    // a new choice.
    syncing_ = true;
    if (index.isValid()) list_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    else list_->selectionModel()->clearSelection();
    syncing_ = false;
}

void Sidebar::selectionChanged() {
    if (syncing_) return;
    const QModelIndexList selected = list_->selectionModel()->selectedIndexes();
    // The correction waits for the next turn of the event loop, because the selection model is
    // still reporting this change.
    if (selected.isEmpty()) {
        // Deselecting changes nothing; the list shows the scope again.
        QTimer::singleShot(0, this, &Sidebar::showScope);
        return;
    }
    const auto scope = scopeOf(selected.front());
    if (!scope) return;
    // A project row asks for that project to become active and the global row for none to be
    // active. A photographer's row asks for the scope alone.
    switch (scope->caso) {
    case TemplateScope::Case::project: model_.setActiveProject(scope->id); break;
    case TemplateScope::Case::photographer: model_.setScope(*scope); break;
    case TemplateScope::Case::global: model_.setActiveProject(std::nullopt); break;
    }
}

void Sidebar::followRenaming() { openRename(true); }

// Brings the one open field in line with the project named in the window state: closes the old
// field if there is one, then opens the new one. `takesFocus` is true for a rename the user has
// just begun and false when a rebuild reopens the field.
void Sidebar::openRename(bool takesFocus) {
    const auto& target = state_.renamingProject();
    // Also covers the case where neither names a project. Without this return a repeated call
    // would close the field and open it afresh, losing what was typed.
    if (editing_ == target) return;
    if (editing_) {
        const QModelIndex old = indexOf(TemplateScope::project(*editing_));
        // Typing goes back to the list the field stood in, not to whatever widget is next.
        const QWidget* field = old.isValid() ? list_->indexWidget(old) : nullptr;
        // The focus has to be asked for before the editor is closed, since the field is given up
        // then.
        const bool hadFocus = field && field->hasFocus();
        if (old.isValid()) list_->closePersistentEditor(old);
        editing_.reset();
        if (hadFocus) list_->setFocus(Qt::OtherFocusReason);
    }
    if (!target) return;
    const QModelIndex index = indexOf(TemplateScope::project(*target));
    // editing_ stays empty when the project has no row, so the next rebuild tries again.
    if (!index.isValid()) return;
    // A project in the folded archive would get a field nobody sees. Expanding the section also
    // sets showsArchived_ through the expanded handler, so it stays open after a rebuild.
    if (index.parent().isValid() && !list_->isExpanded(index.parent())) list_->expand(index.parent());
    list_->openPersistentEditor(index);
    editing_ = target;
    // What the user types next is the new name, whether the rename came from a menu, the row's
    // menu or a double click: the list would otherwise take the first key to open the field.
    if (auto* field = qobject_cast<QLineEdit*>(list_->indexWidget(index)); field && takesFocus) {
        list_->scrollTo(index);
        field->setFocus(Qt::OtherFocusReason);
        field->selectAll();
    }
}

void Sidebar::refreshButtons() {
    const auto project = model_.scopeProject();
    // Off when the scope is no project, and for a project that is archived already.
    archive_->setEnabled(project && !project->archived);
}

void Sidebar::refreshWatch() {
    const bool watching = model_.watcher().folder().has_value();
    if (watching && !watchRow_) {
        watchRow_ = new WatchRow(model_.watcher(), footer_);
        // The constructor gave the footer a QVBoxLayout, which the cast relies on. Position 0 puts
        // the row above the buttons.
        static_cast<QVBoxLayout*>(footer_->layout())->insertWidget(0, watchRow_);
    } else if (!watching && watchRow_) {
        delete watchRow_.data();
    }
}

QMenu* Sidebar::menuFor(const QModelIndex& index) {
    const std::string id = index.data(idRole).toString().toStdString();
    // The project is looked up again by id, and one the library no longer has gets no menu.
    if (kindOf(index) == Kind::project) {
        if (const CreditProject* project = model_.library().project(id))
            return ProjectRow::menu(*project, model_, state_, exportProject, this);
    } else if (kindOf(index) == Kind::photographer) {
        auto* menu = new QMenu(this);
        connect(menu->addAction(tr("Delete…")), &QAction::triggered, menu,
                [this, id] { state_.askToDeletePhotographer(id, model_); });
        return menu;
    }
    return nullptr;
}

void Sidebar::presentImport() {
    // The flag's signal comes both when an import is asked for and when it is cleared below, so
    // the second of these calls ends here.
    if (!state_.isImportingProject()) return;
    const auto chosen = dialogs_.chooseFile(tr("Import Project"), tr("Choose a project file to import."),
                                            {tr("Project files (*.json)")}, QDir::homePath().toStdString());
    // Cleared after a cancelled dialog as well as after a choice, before anything can fail.
    state_.setIsImportingProject(false);
    if (!chosen) return;
    const std::filesystem::path& file = *chosen;
    // A project is a few kilobytes; anything this large is refused before it is read.
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    std::vector<std::uint8_t> bytes;
    // The tests run from left to right, so the file is read only if its size is known and within
    // the limit; a file of exactly the limit passes. The three failures share one message.
    if (error || size > projectFileLimit || fileops::readWholeFile(file, bytes) != 0) {
        model_.setErrorMessage(notProject().toStdString());
        return;
    }
    try {
        // The view points into `bytes` and is valid for this call alone. An exception from the
        // import ends in the same message as a file that could not be read.
        model_.importProject(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } catch (const std::exception&) { model_.setErrorMessage(notProject().toStdString()); }
}

// ---- SidebarDelegate

SidebarDelegate::SidebarDelegate(workspace::CreditModel& model, workspace::WindowState& state, QObject* parent)
    : QStyledItemDelegate(parent), model_(model), state_(state) {}

namespace {

// A section's title, with the arrow that folds the archived projects.
void paintSectionTitle(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index) {
    const QPalette& palette = option.palette;
    const QRect area = option.rect.adjusted(8, 0, -8, 0);
    QFont font = caption();
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Tavolozza::grigio().per(palette));
    // Six pixels more above than below set the title nearer to its own rows than to the section
    // before.
    QRect text = area.adjusted(0, 6, 0, 0);
    if (index.data(Sidebar::archivedRole).toBool()) {
        QStyleOption arrow;
        arrow.rect = QRect(area.right() - 12, area.top() + 6, 12, area.height() - 6);
        arrow.palette = palette;
        const auto* view = qobject_cast<const QTreeView*>(option.widget);
        // Without a tree view to ask, the section counts as folded and the arrow points right.
        const bool open = view && view->isExpanded(index);
        QApplication::style()->drawPrimitive(open ? QStyle::PE_IndicatorArrowDown : QStyle::PE_IndicatorArrowRight,
                                             &arrow, &painter, option.widget);
    }
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, index.data().toString());
}

void paintHint(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index) {
    const QRect area = option.rect.adjusted(8, 0, -8, 0);
    painter.setFont(caption());
    painter.setPen(Tavolozza::grigio().per(option.palette));
    // The margins take 8 + 4 pixels on either side, 24 in all, which is what sizeHint subtracts
    // before it wraps the text. Change both together, or the text may need more lines than the row
    // has room for.
    painter.drawText(area.adjusted(4, 2, -4, -2), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                     index.data().toString());
}

// The name, and under it the detail in the caption font when there is one, both elided.
void paintNameAndDetail(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                        const QRect& text, const QColor& ink) {
    const QColor grey = Tavolozza::grigio().per(option.palette);
    const QString detail = index.data(Sidebar::detailRole).toString();
    const QFontMetrics bodyMetrics(option.font);
    const QFontMetrics captionMetrics(caption());
    // The lines are centred as one block. With a body height of 17 and a caption height of 14 the
    // block is 17 + 1 + 14 = 32 high, and in a rectangle of 40 it starts 4 below the top; without
    // a detail it is 17 high.
    const int height = bodyMetrics.height() + (detail.isEmpty() ? 0 : 1 + captionMetrics.height());
    int top = text.top() + (text.height() - height) / 2;
    painter.setFont(option.font);
    painter.setPen(ink);
    painter.drawText(QRect(text.left(), top, text.width(), bodyMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     bodyMetrics.elidedText(index.data().toString(), Qt::ElideRight, text.width()));
    if (!detail.isEmpty()) {
        top += bodyMetrics.height() + 1;
        painter.setFont(caption());
        painter.setPen(grey);
        painter.drawText(QRect(text.left(), top, text.width(), captionMetrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         captionMetrics.elidedText(detail, Qt::ElideRight, text.width()));
    }
}

}  // namespace

void SidebarDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto kind = kindOf(index);
    // The view uses one painter for many rows, so the font, pen and hints set here are put back at
    // the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (kind == Sidebar::Kind::section) paintSectionTitle(*painter, option, index);
    else if (kind == Sidebar::Kind::hint) paintHint(*painter, option, index);
    else if (kind == Sidebar::Kind::global || kind == Sidebar::Kind::photographer || kind == Sidebar::Kind::project)
        paintTemplateRow(*painter, option, index, kind);
    painter->restore();
}

// The global, a photographer or a project: the selection and hover behind, the symbol, then the
// name unless the row is being renamed.
void SidebarDelegate::paintTemplateRow(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                                       Sidebar::Kind kind) const {
    const QPalette& palette = option.palette;
    const QColor grey = Tavolozza::grigio().per(palette);
    const std::string id = index.data(Sidebar::idRole).toString().toStdString();
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const bool renaming = kind == Sidebar::Kind::project && state_.renamingProject() == id;
    // A copy with a narrower rectangle, so the selection and hover share the same shape while
    // `option` stays as the view gave it.
    QStyleOptionViewItem row = option;
    row.rect = HoverRow::content(option.rect.adjusted(8, 0, -8, 0));
    if (selected) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(row.rect), HoverRow::cornerRadius, HoverRow::cornerRadius);
        QColor fill = palette.color(QPalette::Highlight);
        // The selection is fainter while the window is not the active one.
        fill.setAlphaF(option.state.testFlag(QStyle::State_Active) ? 0.25 : 0.15);
        painter.fillPath(shape, fill);
    }
    HoverRow::paint(painter, row, selected || renaming);

    // The symbol of the global, which also stays in place if the library no longer knows the row's
    // project.
    std::string_view symbol = "person.crop.circle"_symbol;
    if (kind == Sidebar::Kind::photographer) symbol = "person.2"_symbol;
    const CreditProject* project = kind == Sidebar::Kind::project ? model_.library().project(id) : nullptr;
    if (project) symbol = ProjectRow::icon(*project, model_);
    const bool archived = index.data(Sidebar::archivedRole).toBool();
    const QColor ink = archived ? grey : palette.color(QPalette::Text);
    // The star is amber even on an archived project, whose name is grey. Other symbols take the
    // colour of the name.
    const QColor tint = project && symbol == "star.fill"_symbol ? Tavolozza::ambra().per(palette) : ink;
    const QRect inner = row.rect.adjusted(6, 3, -6, -3);
    const QRect iconRect(inner.left(), inner.top() + (inner.height() - iconSide) / 2, iconSide, iconSide);
    // The pixmap is made for the device's pixel ratio, so it stays sharp on a dense screen.
    painter.drawPixmap(iconRect, Icons::tinted(symbol, tint, iconSide, painter.device()->devicePixelRatioF()));
    // The field lies over the name's place, and a painted name could show around its edges.
    if (renaming) return;
    paintNameAndDetail(painter, option, index, inner.adjusted(iconSide + iconGap, 0, 0, 0), ink);
}

QSize SidebarDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QFontMetrics body(option.font);
    const QFontMetrics small(caption());
    switch (kindOf(index)) {
    case Sidebar::Kind::section: return {0, small.height() + 12};
    case Sidebar::Kind::addPhotographer: return {0, small.height() + 12};
    case Sidebar::Kind::hint: {
        // The hint wraps to the column's width and keeps its full height.
        const int width = std::max(120, (option.widget ? option.widget->width() : 200) - 24);
        // A widget 260 wide wraps the hint at 236; at 100 the minimum of 120 applies. The height
        // of 1000 is just a generous bound, and the rectangle returned has the height the text
        // needs.
        const QRect wrapped = small.boundingRect(QRect(0, 0, width, 1000), Qt::TextWordWrap, index.data().toString());
        return {0, wrapped.height() + 8};
    }
    default: break;
    }
    // Follows the same sum as paintNameAndDetail plus 14 pixels of padding: heights of 17 and 14
    // give 17 + 15 + 14 = 46 with a detail and 31 without.
    const bool twoLines = !index.data(Sidebar::detailRole).toString().isEmpty();
    return {0, body.height() + (twoLines ? small.height() + 1 : 0) + 14};
}

QWidget* SidebarDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const {
    const std::string id = index.data(Sidebar::idRole).toString().toStdString();
    const CreditProject* project = model_.library().project(id);
    auto* field = new QLineEdit(parent);
    field->setObjectName(QStringLiteral("ProjectRow.name"));
    field->setPlaceholderText(tr("Project name"));
    field->setAccessibleName(tr("Project name"));
    // The event filter receives the widget and no index, so the field itself carries the id of the
    // project to rename.
    field->setProperty("projectID", index.data(Sidebar::idRole));
    // Filled each time the field opens, so an abandoned rename leaves no trace.
    if (project) field->setText(ProjectRow::fillName(*project));
    return field;
}

// Empty because createEditor has filled the field already. The stock version would copy the item's
// text into it whenever the item changes, over what is being typed.
void SidebarDelegate::setEditorData(QWidget*, const QModelIndex&) const {}

// Empty because the new name goes to the library through commitRename, and the rows are built from
// the library. The stock version would write it into the item.
void SidebarDelegate::setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const {}

void SidebarDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                           const QModelIndex&) const {
    const QRect row = HoverRow::content(option.rect.adjusted(8, 0, -8, 0));
    // 6 + 16 + 8 - 2 = 28 pixels from the left of the content, two before the place where the name
    // is painted.
    editor->setGeometry(row.adjusted(6 + iconSide + iconGap - 2, 2, -2, -2));
}

// The view installs the delegate as an event filter on the editors it opens, so the keys of the
// rename field pass here first. True means the event is used up, false lets the field handle it.
bool SidebarDelegate::eventFilter(QObject* object, QEvent* event) {
    auto* field = qobject_cast<QLineEdit*>(object);
    if (!field) return QStyledItemDelegate::eventFilter(object, event);
    // Return and Escape belong to the field, never to a window shortcut such as the drop zone's.
    if (event->type() == QEvent::ShortcutOverride) {
        // Accepting the override makes Qt deliver the key as an ordinary KeyPress, which the next
        // block handles.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
            event->accept();
            return true;
        }
    }
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // The id and the text are copied out before the call. The commit closes the field, so
            // nothing may use `field` after it.
            ProjectRow::commitRename(field->property("projectID").toString().toStdString(), field->text(), model_,
                                     state_);
            return true;
        }
        if (key == Qt::Key_Escape) {
            ProjectRow::cancelRename(state_);
            return true;
        }
        // Tab moves the focus on; it ends nothing.
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab) return false;
    }
    // The stock delegate would save and close on losing the focus; a rename ends only by key.
    if (event->type() == QEvent::FocusOut) return false;
    return QStyledItemDelegate::eventFilter(object, event);
}

}  // namespace varnelt
