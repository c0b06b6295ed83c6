/*
 * Shows the photos that pass the credit model's filter as table rows, under a header with the
 * filter, a reading indicator and the subfolder switch. Most model changes start a zero timer,
 * after which refreshNow() brings the table model, the header, an open bib editor, the selection
 * and the set of rows on screen up to date, in that order. The table model holds places in the
 * model's row list, not rows, so a new placing makes it unusable until it is refreshed. Cell
 * contents are worked out on first use and kept until the next refresh. Typed bib numbers go from
 * the editor through the delegate's commit function into the library.
 */
#include "main_window/photo_list.hpp"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

#include "credit/credit_photographer.hpp"
#include "ui_kit/palette.hpp"
#include "ui_kit/kit_text.hpp"
#include "workspace/template_changes.hpp"

namespace varnelt {

namespace {

namespace fs = std::filesystem;

constexpr int rowHeight = 30;
// Both width tables are indexed by column number, so their order and length must follow the table
// model's columns; buildTable() reads idealWidths up to columnCount_.
constexpr int minimumWidths[] = {170, 140, 70, 70, 90, 60};
constexpr int idealWidths[] = {230, 230, 110, 120, 130, 80};

QString fileName(const fs::path& url) { return QString::fromStdString(url.filename().string()); }

}  // namespace

// ---- the table model -------------------------------------------------------------------------

PhotoTableModel::PhotoTableModel(workspace::CreditModel& model, ThumbnailLoader& loader, QObject* parent)
    : QAbstractTableModel(parent), model_(model), loader_(loader) {
    // When no picture was made there is nothing new to paint, and the cell keeps its placeholder.
    connect(&loader, &ThumbnailLoader::finished, this, [this](const fs::path& url, bool made) {
        if (made) pictureArrived(url);
    });
}

// Takes over from the model what the cells depend on, then either repaints the rows or resets the
// table. True means a reset, after which the view has lost its selection and its editors.
bool PhotoTableModel::refresh(const std::function<void()>& beforeReset) {
    resolved_ = model_.activeResolved();
    authors_ = model_.knownAuthors();
    kind_ = model_.activeJobKind();
    const auto entries = model_.activeCodeEntries();
    codeList_ = CreditCodeList(entries);
    showsPhotographer_ = !model_.library().global.photographers.empty();
    showsBibs_ = !entries.empty();
    std::vector<std::size_t> fresh = model_.filteredIndices();
    // The kept cells were worked out from the old templates, authors and codes, so they go even
    // when the rows stay the same.
    derived_.clear();

    // The same places in the same placing need only a repaint, which spares selection, scroll
    // position and an open editor. Places 0, 2, 5 followed by 0, 2, 5 repaint; followed by 0, 2
    // they reset. Equal places are not enough when the model has placed its rows anew, since a
    // number may then stand for another photo.
    if (!isBehind() && fresh == places_) {
        if (!places_.empty())
            Q_EMIT dataChanged(index(0, 0), index(static_cast<int>(places_.size()) - 1, columnCount_ - 1));
        return false;
    }
    // Runs while the old rows and their editor still exist: the reset makes the view discard its
    // editors, and typed text would go with them.
    if (beforeReset) beforeReset();
    beginResetModel();
    places_ = std::move(fresh);
    // Remembered together with the places, because they mean something only for this placing of
    // the model's rows.
    rowsRevision_ = model_.rowsRevision();
    endResetModel();
    return true;
}

// Answers a shared empty row when the number leads nowhere, so callers need no check of their own;
// thumbnail() recognises that row by its empty path. The reference otherwise points into the
// model's rows and should not be kept across a change of them.
const workspace::PhotoRow& PhotoTableModel::row(int row) const {
    static const workspace::PhotoRow none;
    const auto& rows = model_.rows();
    // Between a new placing of the model's rows and the refresh that follows it, nothing is shown.
    if (isBehind() || row < 0 || static_cast<std::size_t>(row) >= places_.size() ||
        places_[static_cast<std::size_t>(row)] >= rows.size())
        return none;
    return rows[places_[static_cast<std::size_t>(row)]];
}

std::optional<int> PhotoTableModel::rowOf(const fs::path& url) const {
    if (isBehind()) return std::nullopt;
    // A photo's place in the model is turned into a table row by binary search. With places 0, 2,
    // 5 the photo at place 5 is row 2, while place 3 finds 5 instead, which means that the filter
    // hides it.
    const auto place = model_.placeOf(url);
    if (!place) return std::nullopt;
    // The places are in the model's order.
    const auto found = std::lower_bound(places_.begin(), places_.end(), *place);
    if (found == places_.end() || *found != *place) return std::nullopt;
    return static_cast<int>(found - places_.begin());
}

// Works a row out the first time one of its cells is asked for, so a long list costs nothing for
// rows that nobody looks at. refresh() empties the store.
const PhotoTableModel::Derived& PhotoTableModel::derived(int row) const {
    if (const auto found = derived_.find(row); found != derived_.end()) return found->second;
    const workspace::PhotoRow& photo = this->row(row);
    Derived made;

    RightsCell rights;
    if (photo.current) rights.copyright = QString::fromStdString(photo.current->value(IPTCField::copyright));
    const auto target = photo.target.caso();
    if (photo.current && !photo.readError && target != CreditTarget::Case::twinOfRaw &&
        target != CreditTarget::Case::unsupported)
        rights.issues = RightsCheck::check(*photo.current, photo.shotYear(), authors_, kind_);
    made.rights = rights.pieces();
    made.state = StateCell{model_.rowState(photo, resolved_)}.pieces();

    if (const CreditPhotographer* match =
            CreditPhotographer::matching(photo.facts, model_.library().global.photographers)) {
        // Without a match the name reads "Global" and the flag keeps its default, by which the
        // delegate chooses the paler colour.
        made.photographer = QString::fromStdString(match->name);
        made.global = false;
    } else {
        made.photographer = tr("Global");
    }
    // With no code entries the bib column is hidden, so the lookup for each photo is spared.
    if (showsBibs_) {
        made.codes = model_.codesForPhoto(photo.url);
        made.names = codeList_.names(made.codes);
    }
    return derived_.emplace(row, std::move(made)).first->second;
}

const CellPieces& PhotoTableModel::pieces(int row, int column) const {
    static const CellPieces none;
    if (column == rights) return derived(row).rights;
    if (column == after) return derived(row).state;
    return none;
}

// The cell comes without a commit function and without text: createEditor() adds the first,
// fillText() the second.
BibCell PhotoTableModel::bibCell(int row) const {
    const Derived& made = derived(row);
    BibCell cell;
    cell.codes = made.codes;
    cell.names = made.names;
    return cell;
}

QString PhotoTableModel::photographerName(int row, bool* global) const {
    const Derived& made = derived(row);
    if (global) *global = made.global;
    return made.photographer;
}

// A miss asks the loader for the picture and answers null, so painting does not wait for it. When
// the picture is there, finished leads to pictureArrived(), the name cell is painted again and
// this lookup is repeated.
const QImage* PhotoTableModel::thumbnail(int row) const {
    const fs::path& url = this->row(row).url;
    if (url.empty()) return nullptr;
    if (const QImage* image = ThumbnailCache::shared().find(url)) return image;
    loader_.request(url);
    return nullptr;
}

// The photo may have been filtered out or replaced while its picture was made; it then has no row
// and nothing is announced.
void PhotoTableModel::pictureArrived(const fs::path& url) {
    if (const auto row = rowOf(url)) Q_EMIT dataChanged(index(*row, name), index(*row, name), {Qt::DecorationRole});
}

QString PhotoTableModel::columnTitle(int column) {
    switch (column) {
    case name: return tr("Name");
    case rights: return tr("Rights");
    case photographer: return tr("Photographer");
    case bibs: return tr("Bibs");
    case after: return tr("After");
    case where: return tr("Where");
    default: return {};
    }
}

int PhotoTableModel::rowCount(const QModelIndex& parent) const {
    // A table has no children below its cells, so Qt expects zero for a valid parent, here and in
    // columnCount().
    return parent.isValid() ? 0 : static_cast<int>(places_.size());
}

int PhotoTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columnCount_; }

QVariant PhotoTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const int row = index.row();
    const workspace::PhotoRow& photo = this->row(row);
    // Joins the texts of all pieces, not just the first: a field count and a conflict mark become
    // one string with a blank between. Symbols are left out, so a cell that is a symbol alone
    // reads as empty.
    const auto firstText = [](const CellPieces& pieces) {
        QStringList texts;
        for (const auto& piece : pieces)
            if (!piece.text.isEmpty()) texts << piece.text;
        return texts.join(QLatin1Char(' '));
    };
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        switch (index.column()) {
        case name: return fileName(photo.url);
        case rights: return firstText(derived(row).rights);
        case photographer: return derived(row).photographer;
        case bibs: {
            // Built from the stored codes, so text still being typed in an open editor does not
            // show up here.
            BibCell cell = bibCell(row);
            cell.fillText();
            return cell.text;
        }
        case after: return firstText(derived(row).state);
        case where: return whereText(photo.target);
        default: return {};
        }
    case Qt::ToolTipRole:
        switch (index.column()) {
        case rights:
        case after:
            // Gives the first tip of the cell, since a role query knows no pointer position. For
            // the pointer, PhotoDelegate::helpEvent() finds the piece underneath instead.
            for (const auto& piece : pieces(row, index.column()))
                if (!piece.toolTip.isEmpty()) return plainTip(piece.toolTip);
            return {};
        case bibs: return plainTip(bibCell(row).toolTip());
        default: return {};
        }
    default: return {};
    }
}

QVariant PhotoTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) return columnTitle(section);
    return {};
}

Qt::ItemFlags PhotoTableModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    // Without this flag the view would refuse to open an editor in the column.
    if (index.column() == bibs) flags |= Qt::ItemIsEditable;
    return flags;
}

// ---- painting -----------------------------------------------------------------------------------

PhotoDelegate::PhotoDelegate(PhotoTableModel& table, Commit commit, QObject* parent)
    : QStyledItemDelegate(parent), table_(table), commit_(std::move(commit)) {}

// The style first draws the background and selection of the cell, then the switch puts the
// column's own content on top. The order matters, because the background would cover the content.
void PhotoDelegate::paint(QPainter* painter, const QStyleOptionViewItem& given, const QModelIndex& index) const {
    QStyleOptionViewItem option = given;
    initStyleOption(&option, index);
    // The row's background and selection, without the default text.
    option.text.clear();
    option.icon = {};
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : nullptr;
    if (style) style->drawControl(QStyle::CE_ItemViewItem, &option, painter, widget);

    // helpEvent() insets its rectangle by the same 6, or tips would belong to the wrong piece;
    // change both together.
    const QRect content = option.rect.adjusted(6, 0, -6, 0);
    const int row = index.row();
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const QColor primary = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    const QColor secondary = selected ? primary : Tavolozza::secondario().per(option.palette);
    painter->save();
    switch (index.column()) {
    case PhotoTableModel::name: {
        // Centred in the row: with a height of 30 the frame of 24 leaves 3 above and 3 below.
        const QRect frame(content.left(), content.top() + (content.height() - 24) / 2, 32, 24);
        if (const QImage* image = table_.thumbnail(row)) {
            // The picture keeps its proportions inside the frame and is centred there. One of 300
            // by 200 becomes 32 by about 21.3 and starts about 1.3 below the frame's top.
            QSizeF fitted = QSizeF(image->size()).scaled(QSizeF(frame.size()), Qt::KeepAspectRatio);
            const QRectF target(frame.left() + (frame.width() - fitted.width()) / 2,
                                frame.top() + (frame.height() - fitted.height()) / 2, fitted.width(), fitted.height());
            painter->setRenderHint(QPainter::SmoothPixmapTransform);
            painter->drawImage(target, *image);
        } else {
            // Until the picture arrives, a faint box of the same size holds its place, so the name
            // beside it does not move.
            painter->setRenderHint(QPainter::Antialiasing);
            QColor fill = option.palette.color(QPalette::Text);
            fill.setAlphaF(0.1f);
            painter->setPen(Qt::NoPen);
            painter->setBrush(fill);
            painter->drawRoundedRect(frame, 3, 3);
        }
        painter->setFont(Tavolozza::monospaziato());
        painter->setPen(primary);
        // The text starts behind the 32 of the frame and a gap of 8, whether or not there is a
        // picture.
        const QRect text = content.adjusted(32 + 8, 0, 0, 0);
        const QString name = index.data(Qt::DisplayRole).toString();
        // Cut in the middle, so that the start of the name and its extension both stay readable.
        painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                          QFontMetrics(Tavolozza::monospaziato()).elidedText(name, Qt::ElideMiddle, text.width()));
        break;
    }
    case PhotoTableModel::rights:
    case PhotoTableModel::after: paintPieces(*painter, content, table_.pieces(row, index.column()), option); break;
    case PhotoTableModel::photographer: {
        bool global = true;
        const QString name = table_.photographerName(row, &global);
        painter->setPen(global ? secondary : primary);
        painter->drawText(content, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                          option.fontMetrics.elidedText(name, Qt::ElideRight, content.width()));
        break;
    }
    case PhotoTableModel::bibs: {
        // The editor fills no background of its own, so the stored codes painted beneath it would
        // show through the typed ones.
        if (editor_ && editor_->property("row").toInt() == row) break;
        const QString text = index.data(Qt::DisplayRole).toString();
        painter->setPen(text.isEmpty() ? secondary : primary);
        painter->drawText(
            content, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
            option.fontMetrics.elidedText(text.isEmpty() ? BibCell::prompt() : text, Qt::ElideRight, content.width()));
        break;
    }
    case PhotoTableModel::where:
        painter->setPen(secondary);
        painter->drawText(
            content, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
            option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, content.width()));
        break;
    default: break;
    }
    painter->restore();
}

QSize PhotoDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    return {QStyledItemDelegate::sizeHint(option, index).width(), rowHeight};
}

QWidget* PhotoDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const {
    if (index.column() != PhotoTableModel::bibs) return nullptr;
    // The commit function keeps the photo's path rather than its row number: rows can move while
    // the editor is open, and the typed codes must still reach the photo they were typed for.
    const fs::path url = table_.row(index.row()).url;
    BibCell cell = table_.bibCell(index.row());
    cell.commit = [commit = commit_, url](const QString& typed) { return commit(url, typed); };
    auto* editor = new BibEditor(std::move(cell), parent);
    // paint() reads this number to leave the cell blank, and refreshNow() to find the cell whose
    // codes the editor follows.
    editor->setProperty("row", index.row());
    editor_ = editor;
    return editor;
}

void PhotoDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    // New codes reach the field only while it is not being typed in.
    if (auto* bib = qobject_cast<BibEditor*>(editor)) {
        const BibCell cell = table_.bibCell(index.row());
        bib->codesChanged(cell.codes, cell.names);
    }
}

// Goes past the table model's setData(): the editor hands its text to the commit function, which
// writes to the library. When the typed codes equal the stored ones nothing is written, so an
// extra call by the view does no harm.
void PhotoDelegate::setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex&) const {
    if (auto* bib = qobject_cast<BibEditor*>(editor)) bib->commitIfChanged();
}

void PhotoDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                         const QModelIndex&) const {
    // The margin of 2 leaves the row's background and selection visible around the field.
    editor->setGeometry(option.rect.adjusted(2, 2, -2, -2));
}

bool PhotoDelegate::eventFilter(QObject* object, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Return saves but leaves the editor open. Answering true keeps the key from the base
        // class, which would commit and close the editor.
        if (auto* bib = qobject_cast<BibEditor*>(object); bib && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            bib->commitIfChanged();
            return true;
        }
        if (auto* bib = qobject_cast<BibEditor*>(object); bib && key == Qt::Key_Escape) {
            // Escape drops the typing before the editor closes, so its focus-out commits nothing.
            bib->abandon();
            // Closing is asked for only after the text has been put back, since the focus-out that
            // follows compares it with the stored codes.
            Q_EMIT closeEditor(bib, QAbstractItemDelegate::RevertModelCache);
            return true;
        }
    }
    return QStyledItemDelegate::eventFilter(object, event);
}

bool PhotoDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                              const QModelIndex& index) {
    // Only these two columns hold pieces with tips of their own; the others get their tip through
    // data().
    if (event->type() == QEvent::ToolTip &&
        (index.column() == PhotoTableModel::rights || index.column() == PhotoTableModel::after)) {
        const QString tip = pieceToolTip(table_.pieces(index.row(), index.column()), option.rect.adjusted(6, 0, -6, 0),
                                         event->x(), option);
        // An empty tip also hides one still on screen from the neighbouring cell.
        if (tip.isEmpty()) QToolTip::hideText();
        else QToolTip::showText(event->globalPos(), plainTip(tip), view);
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// ---- the table ----------------------------------------------------------------------------------

void PhotoTable::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        // The menu acts on the selection as it is.
        event->accept();
        return;
    }
    // The base class comes first, so the row under the pointer is already selected when the editor
    // opens. A click with Ctrl or Shift only changes the selection and opens no editor.
    QTableView::mousePressEvent(event);
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index.isValid() && index.column() == PhotoTableModel::bibs &&
        event->modifiers() == Qt::NoModifier)
        edit(index);
}

// ---- the list -------------------------------------------------------------------------------------

PhotoList::PhotoList(workspace::CreditModel& model, workspace::WindowState&, QWidget* parent)
    : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("PhotoList"));
    loader_ = new ThumbnailLoader(this);
    // The order of the next steps counts: the table model needs the loader, buildTable() needs the
    // table model, and refreshNow() at the end touches the header, the table and the delegate.
    tableModel_ = new PhotoTableModel(model, *loader_, this);

    QWidget* header = buildHeader();
    buildTable();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header);
    layout->addWidget(table_, 1);
    // Whoever gives the list the focus means the table, so the arrow keys work at once.
    setFocusProxy(table_);

    followModel();
    refreshNow();
}

// The filter's segments, the reading indicator and "Include subfolders" above the table.
QWidget* PhotoList::buildHeader() {
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("PhotoList.header"));
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(12, 6, 12, 6);
    QWidget* segments = buildFilterSegments(header);
    reading_ = new QProgressBar(header);
    reading_->setObjectName(QStringLiteral("PhotoList.reading"));
    // A range from 0 to 0 makes Qt show a busy bar without a percentage.
    reading_->setRange(0, 0);
    reading_->setTextVisible(false);
    reading_->setFixedSize(60, 8);
    subfolders_ = new QCheckBox(QCoreApplication::translate("varnelt::PhotoList", "Include subfolders"), header);
    subfolders_->setObjectName(QStringLiteral("PhotoList.includeSubfolders"));
    // clicked comes from the user alone, while toggled would also answer the setChecked() in
    // followHeader() and write the model's own value back to it.
    connect(subfolders_, &QCheckBox::clicked, this, [this](bool on) { model_.setIncludesSubfolders(on); });
    headerLayout->addWidget(segments);
    headerLayout->addStretch(1);
    headerLayout->addWidget(reading_);
    headerLayout->addWidget(subfolders_);
    return header;
}

// One checkable segment per filter; a click sets the model's filter.
QWidget* PhotoList::buildFilterSegments(QWidget* header) {
    auto* segments = new QWidget(header);
    segments->setObjectName(QStringLiteral("PhotoList.filter"));
    segments->setAccessibleName(QCoreApplication::translate("varnelt::PhotoList", "Show"));
    auto* segmentsLayout = new QHBoxLayout(segments);
    segmentsLayout->setContentsMargins(0, 0, 0, 0);
    segmentsLayout->setSpacing(0);
    filter_ = new QButtonGroup(this);
    filter_->setExclusive(true);
    const std::pair<workspace::PhotoFilter, QString> choices[] = {
        {workspace::PhotoFilter::all, QCoreApplication::translate("varnelt::PhotoList", "All")},
        {workspace::PhotoFilter::changing, QCoreApplication::translate("varnelt::PhotoList", "Changing")},
        {workspace::PhotoFilter::conflicts, QCoreApplication::translate("varnelt::PhotoList", "Conflicts")},
        {workspace::PhotoFilter::toFix, QCoreApplication::translate("varnelt::PhotoList", "To Fix")},
    };
    for (const auto& [value, title] : choices) {
        auto* button = new QPushButton(title, segments);
        button->setCheckable(true);
        button->setObjectName(QStringLiteral("PhotoList.filter.") + QString::fromUtf8(workspace::rawValue(value)));
        // The filter's number serves as the button's id: the click handler casts it back to the
        // filter, and followHeader() finds the button to check by the same number.
        filter_->addButton(button, static_cast<int>(value));
        segmentsLayout->addWidget(button);
    }
    connect(filter_, &QButtonGroup::idClicked, this,
            [this](int id) { model_.setFilter(static_cast<workspace::PhotoFilter>(id)); });
    return segments;
}

void PhotoList::buildTable() {
    table_ = new PhotoTable(this);
    table_->setObjectName(QStringLiteral("PhotoList.table"));
    table_->setModel(tableModel_);
    // The list passes commitBibs() to the delegate, so neither the delegate nor the editor has to
    // know the library.
    delegate_ = new PhotoDelegate(
        *tableModel_, [this](const fs::path& url, const QString& typed) { return commitBibs(url, typed); }, this);
    table_->setItemDelegate(delegate_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // A key press on the current cell opens the editor. Opening by a mouse click is left to
    // PhotoTable::mousePressEvent(), which looks at the column and the modifiers.
    table_->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    table_->setSortingEnabled(false);
    table_->setShowGrid(false);
    table_->setAlternatingRowColors(true);
    table_->setWordWrap(false);
    table_->verticalHeader()->hide();
    // One fixed height for every row means that the view need not measure rows, which matters in a
    // long list.
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(rowHeight);
    table_->horizontalHeader()->setHighlightSections(false);
    table_->horizontalHeader()->setSectionsClickable(false);
    table_->horizontalHeader()->setStretchLastSection(true);
    for (int column = 0; column < PhotoTableModel::columnCount_; ++column)
        table_->setColumnWidth(column, idealWidths[column]);
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu* menu = rowMenu();
        // Each request builds a new menu, so the old one has to delete itself or they would pile
        // up under the list.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // For a scroll area Qt gives this position relative to the viewport, not to the table with
        // its header.
        menu->popup(table_->viewport()->mapToGlobal(at));
    });
    connect(table_->horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int column, int, int size) { keepMinimumWidth(column, size); });
    // The selection model belongs to the model set above; connecting before setModel() would have
    // missed it.
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &PhotoList::viewSelectionChanged);
    connect(table_->verticalScrollBar(), &QScrollBar::valueChanged, this, &PhotoList::updateShown);
    // Connected after setModel(), so the view has handled the reset itself by the time the visible
    // rows are asked for.
    connect(tableModel_, &QAbstractItemModel::modelReset, this, &PhotoList::updateShown);
}

// One refresh per event-loop turn after any change of what the list shows; the model's selection
// mirrored in the table.
void PhotoList::followModel() {
    refreshTimer_.setSingleShot(true);
    // With an interval of 0 the timer fires once the pending events are done. Starting it again
    // while it runs only restarts it, so a burst of signals ends in one refresh.
    refreshTimer_.setInterval(0);
    connect(&refreshTimer_, &QTimer::timeout, this, &PhotoList::refreshNow);
    // Rows placed anew are taken at once, so that the table never shows places of the old list.
    connect(&model_, &workspace::CreditModel::rowsChanged, this, [this] {
        if (tableModel_->isBehind()) refreshNow();
        else refreshSoon();
    });
    for (auto signal : {&workspace::CreditModel::judged, &workspace::CreditModel::libraryChanged,
                        &workspace::CreditModel::activeProjectIDChanged, &workspace::CreditModel::filterChanged,
                        &workspace::CreditModel::isReadingChanged, &workspace::CreditModel::includesSubfoldersChanged,
                        &workspace::CreditModel::isReadingBibsChanged})
        connect(&model_, signal, this, &PhotoList::refreshSoon);
    // A changed selection alters no row, so it is mirrored directly without a refresh.
    connect(&model_, &workspace::CreditModel::selectionChanged, this, &PhotoList::mirrorSelection);
}

PhotoList::~PhotoList() {
    // The editor's typed text is saved before the table goes.
    if (BibEditor* editor = delegate_->editor()) editor->commitIfChanged();
}

void PhotoList::refreshSoon() { refreshTimer_.start(); }

void PhotoList::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateShown();
}

void PhotoList::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Put off by one turn of the event loop, until the showing is done. The table is the context
    // object, so the call is dropped if the table goes first.
    QTimer::singleShot(0, table_, [table = table_] { table->setFocus(Qt::OtherFocusReason); });
    updateShown();
}

void PhotoList::refreshNow() {
    // This refresh covers whatever the waiting one was meant for, so that one is cancelled.
    refreshTimer_.stop();
    tableModel_->refresh([this] {
        // Typed text is saved only when a reset is coming; a mere repaint leaves the editor open
        // with its typing.
        if (BibEditor* editor = delegate_->editor()) editor->commitIfChanged();
    });
    followHeader();
    // An open bib editor follows codes stored meanwhile, unless it is being typed in.
    if (BibEditor* editor = delegate_->editor()) {
        const int row = editor->property("row").toInt();
        if (row < tableModel_->rowCount())
            delegate_->setEditorData(editor, tableModel_->index(row, PhotoTableModel::bibs));
    }
    // Needed after a reset, which clears the table's selection, and possible only now, since
    // rowOf() relies on the new places.
    mirrorSelection();
    updateShown();
}

void PhotoList::followHeader() {
    if (auto* button = filter_->button(static_cast<int>(model_.filter()))) button->setChecked(true);
    reading_->setVisible(model_.isReading());
    subfolders_->setChecked(model_.includesSubfolders());
    // The typed text is saved before its column is hidden, while the editor is still there.
    if (!tableModel_->showsBibs() && delegate_->editor()) delegate_->editor()->commitIfChanged();
    table_->setColumnHidden(PhotoTableModel::photographer, !tableModel_->showsPhotographer());
    table_->setColumnHidden(PhotoTableModel::bibs, !tableModel_->showsBibs());
}

void PhotoList::keepMinimumWidth(int column, int size) {
    // Size 0 is what hiding a column reports, and it must pass. Setting the minimum sends the
    // signal again, but with a size that is no longer too small, so it ends there: column 0
    // dragged to 100 goes back to 170.
    if (column >= 0 && column < PhotoTableModel::columnCount_ && size > 0 && size < minimumWidths[column] &&
        !table_->isColumnHidden(column))
        table_->horizontalHeader()->resizeSection(column, minimumWidths[column]);
}

void PhotoList::mirrorSelection() {
    // By the chosen photos, not by every row: the list may hold 50,000 of them.
    std::vector<int> rows;
    for (const auto& url : model_.selection())
        if (const auto row = tableModel_->rowOf(url)) rows.push_back(*row);
    // The selection comes in its own order, but the ranges below can only be found among ascending
    // rows.
    std::sort(rows.begin(), rows.end());
    QItemSelection selection;
    const int last = PhotoTableModel::columnCount_ - 1;
    // Neighbouring rows are gathered into one range: rows 2, 3, 4 and 7 become 2 to 4 and 7 to 7.
    // Choosing everything thus costs the selection model one range instead of one per photo.
    for (std::size_t i = 0; i < rows.size();) {
        std::size_t end = i + 1;
        while (end < rows.size() && rows[end] == rows[end - 1] + 1) ++end;
        selection.select(tableModel_->index(rows[i], 0), tableModel_->index(rows[end - 1], last));
        i = end;
    }
    // Marks the change as the list's own, so that viewSelectionChanged() does not write it back to
    // the model. Photos without a row are left out of the table's selection but remain in the
    // model's.
    mirroring_ = true;
    table_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    mirroring_ = false;
}

// Carries a choice made in the table over to the model. With A and B chosen, B hidden by the
// filter, a click on C gives B and C: A is visible and no longer selected, B could not be
// deselected here.
void PhotoList::viewSelectionChanged() {
    if (mirroring_) return;
    workspace::Selection selection;
    // Photos the filter hides keep their place in the selection.
    for (const auto& url : model_.selection())
        if (!tableModel_->rowOf(url)) selection.insert(url);
    for (const QModelIndex& index : table_->selectionModel()->selectedRows())
        selection.insert(tableModel_->row(index.row()).url);
    mirroring_ = true;
    model_.setSelection(std::move(selection));
    mirroring_ = false;
}

// Compares the rows now on screen with those of the last call and tells the loader the difference:
// after a, b, c a scroll to b, c, d reports d as shown again and drops a. Runs after scrolling,
// resizing, showing, a reset and each refresh.
void PhotoList::updateShown() {
    std::set<fs::path> now;
    const int count = tableModel_->rowCount();
    // With no rows or a hidden table the new set stays empty, so everything shown before is
    // dropped.
    if (count > 0 && table_->isVisible()) {
        int first = table_->rowAt(0);
        int last = table_->rowAt(table_->viewport()->height() - 1);
        // rowAt() answers -1 where there is no row. Below a short list that is the blank space,
        // and the last row is then the end of the range.
        if (first < 0) first = 0;
        if (last < 0) last = count - 1;
        for (int row = first; row <= last; ++row) now.insert(tableModel_->row(row).url);
    }
    for (const auto& url : now)
        if (!shown_.contains(url)) loader_->shownAgain(url);
    for (const auto& url : shown_)
        if (!now.contains(url)) loader_->drop(url);
    // Replaced last, since both loops above still need the former set.
    shown_ = std::move(now);
}

// Stores the typed codes for one photo and answers what the model holds afterwards, which BibCell
// takes as its new base for comparison. Without an active project nothing is written and the
// present codes come back.
std::vector<std::string> PhotoList::commitBibs(const fs::path& url, const QString& typed) {
    const auto& id = model_.activeProjectID();
    if (!id) return model_.codesForPhoto(url);
    const auto codes = CreditCodeList::splitCodes(typed.toStdString());
    // Copied, so that the update does not lean on a reference taken from the model that it is
    // changing.
    const std::string project = *id;
    model_.updateLibrary([&](CreditLibrary& library) {
        workspace::CreditModel::updateProject(
            library, project, [&](CreditProject& changed) { workspace::setPhotoCodes(changed, {url}, codes); });
    });
    return model_.codesForPhoto(url);
}

void PhotoList::removeBibs() {
    const auto& id = model_.activeProjectID();
    if (!id) return;
    std::vector<fs::path> urls;
    // The paths are gathered before the update, and all photos change in one updateLibrary() call
    // rather than one call each.
    for (const auto& row : model_.selectedRows()) urls.push_back(row.url);
    if (urls.empty()) return;
    const std::string project = *id;
    model_.updateLibrary([&](CreditLibrary& library) {
        workspace::CreditModel::updateProject(
            library, project, [&](CreditProject& changed) { workspace::setPhotoCodes(changed, urls, {}); });
    });
}

QAction* PhotoList::menuAction(const char* name, const QString& title, std::function<void()> run, bool enabled,
                               QMenu* menu) {
    // The menu bar's own action when the window has one: one title, one key, one rule.
    if (QWidget* top = window(); top && top != this)
        if (auto* shared = top->findChild<QAction*>(QString::fromLatin1(name))) {
            // A shared action brings its own title, state and handler; the title, run and enabled
            // given to this method then go unused.
            menu->addAction(shared);
            return shared;
        }
    // Reached when the list is its own window or the window has no action of that name. The new
    // action belongs to the menu and goes with it.
    QAction* action = menu->addAction(title);
    action->setObjectName(QString::fromLatin1(name));
    action->setEnabled(enabled);
    connect(action, &QAction::triggered, this, std::move(run));
    return action;
}

// Built anew for each request, so the enabled states and the bib entries fit the selection and the
// project of that moment.
QMenu* PhotoList::rowMenu() {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("PhotoList.rowMenu"));
    menuAction(
        "action.takeFromPhoto", QCoreApplication::translate("varnelt::PhotoList", "Take from This Photo"),
        [this] {
            // Asked again on the click, because the selection may have changed since the menu was
            // built.
            if (model_.selectedRows().size() == 1) model_.takeFromSelectedPhoto();
        },
        model_.selectedRows().size() == 1, menu);
    menuAction(
        "action.showInFileManager", QCoreApplication::translate("varnelt::PhotoList", "Show in File Manager"),
        [this] {
            // The function is set from outside and may be empty; calling an empty one would throw.
            if (showInFileManager) showInFileManager();
        },
        true, menu);
    // The bib commands appear under the same condition as the bib column: the active project must
    // have code entries.
    if (!model_.activeCodeEntries().empty()) {
        menu->addSeparator();
        menuAction(
            "action.readBibs", QCoreApplication::translate("varnelt::PhotoList", "Read Bib Numbers"),
            [this] { model_.readBibs(); }, !model_.isReadingBibs(), menu);
        QAction* remove = menu->addAction(QCoreApplication::translate("varnelt::PhotoList", "Remove Bib Numbers"));
        remove->setObjectName(QStringLiteral("action.removeBibs"));
        connect(remove, &QAction::triggered, this, &PhotoList::removeBibs);
    }
    return menu;
}

}  // namespace varnelt
