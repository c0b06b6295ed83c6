#pragma once
// The middle column of the main window: the filter and subfolder switch over a table of the
// open photos. One table model holds one refresh's places in the model's rows, never copies of
// them; delegates paint every cell, and the bib cell's line edit is the only editor. The
// workspace model's selection is the truth and the table mirrors it, so photos the filter hides
// stay selected.
#include <QAbstractTableModel>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "main_window/photo_cells.hpp"
#include "main_window/thumbnails.hpp"
#include "credit/credit_code_list.hpp"
#include "credit/credit_resolved.hpp"
#include "workspace/credit_model.hpp"
#include "workspace/window_state.hpp"

class QAction;
class QButtonGroup;
class QCheckBox;
class QMenu;
class QProgressBar;

namespace varnelt {

class PhotoTableModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column : int { name, rights, photographer, bibs, after, where, columnCount_ };

    PhotoTableModel(workspace::CreditModel& model, ThumbnailLoader& loader, QObject* parent = nullptr);

    // Takes the places of the rows the model's filter lets through afresh. The same photos in the
    // same order only change the cells (scroll, selection and editor stay); anything else resets.
    // True for a reset.
    bool refresh(const std::function<void()>& beforeReset = {});
    // Whether the model's rows were placed anew since the last refresh.
    bool isBehind() const { return rowsRevision_ != model_.rowsRevision(); }

    // The model's row shown at a table row; the table keeps places, never copies of the rows.
    const workspace::PhotoRow& row(int row) const;
    std::optional<int> rowOf(const std::filesystem::path& url) const;
    bool showsPhotographer() const { return showsPhotographer_; }
    bool showsBibs() const { return showsBibs_; }

    // A row's cells, made at its first use and kept until the next refresh.
    const CellPieces& pieces(int row, int column) const;
    BibCell bibCell(int row) const;
    QString photographerName(int row, bool* global) const;
    // The cached picture, or none while it is asked for.
    const QImage* thumbnail(int row) const;
    static QString columnTitle(int column);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Derived {
        CellPieces rights;
        CellPieces state;
        QString photographer;
        bool global = true;
        std::vector<std::string> codes;
        std::vector<std::string> names;
    };
    const Derived& derived(int row) const;
    void pictureArrived(const std::filesystem::path& url);

    workspace::CreditModel& model_;
    ThumbnailLoader& loader_;
    std::vector<std::size_t> places_;  // in the model's rows
    std::uint64_t rowsRevision_ = 0;
    CreditResolved resolved_;
    std::vector<std::string> authors_;
    JobKind kind_;
    CreditCodeList codeList_;
    bool showsPhotographer_ = false;
    bool showsBibs_ = false;
    // Only rows that were drawn or asked about: a large list is never walked for its cells.
    mutable std::unordered_map<int, Derived> derived_;
};

// Paints every column; the bib column's editor is a BibEditor.
class PhotoDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    using Commit = std::function<std::vector<std::string>(const std::filesystem::path& url, const QString& typed)>;
    PhotoDelegate(PhotoTableModel& table, Commit commit, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // The open bib editor, if any.
    BibEditor* editor() const { return editor_; }

protected:
    // Return commits and leaves the editor open with the typed text.
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    PhotoTableModel& table_;
    Commit commit_;
    mutable QPointer<BibEditor> editor_;
};

// The table: a right press never changes the selection; a left press on a bib cell edits it.
class PhotoTable final : public QTableView {
    Q_OBJECT
public:
    using QTableView::QTableView;

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

class PhotoList final : public QWidget {
    Q_OBJECT
public:
    PhotoList(workspace::CreditModel& model, workspace::WindowState& state, QWidget* parent = nullptr);
    ~PhotoList() override;

    PhotoTable& table() { return *table_; }
    PhotoTableModel& tableModel() { return *tableModel_; }
    PhotoDelegate& delegate() { return *delegate_; }
    ThumbnailLoader& loader() { return *loader_; }

    // Stores the typed codes under the row's photo in the active project; answers what is stored.
    std::vector<std::string> commitBibs(const std::filesystem::path& url, const QString& typed);
    // Removes the selected photos' bib numbers in one library update.
    void removeBibs();
    // The context menu, built afresh; the menu bar's actions where the window has them.
    QMenu* rowMenu();
    // Reveals the selected photos (or the folder) when the window has no menu bar to do it.
    std::function<void()> showInFileManager;

    // Runs the coalesced refresh now (tests).
    void refreshNow();

protected:
    // The table takes the keyboard focus each time the list comes on screen.
    void showEvent(QShowEvent* event) override;
    // More or fewer rows on screen: pictures asked for and dropped as for a scroll.
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildFilterSegments(QWidget* header);
    void buildTable();
    void followModel();
    void refreshSoon();
    void mirrorSelection();
    void viewSelectionChanged();
    void followHeader();
    void updateShown();
    void keepMinimumWidth(int column, int size);
    QAction* menuAction(const char* name, const QString& title, std::function<void()> run, bool enabled, QMenu* menu);

    workspace::CreditModel& model_;
    ThumbnailLoader* loader_;
    PhotoTableModel* tableModel_;
    PhotoDelegate* delegate_;
    PhotoTable* table_;
    QButtonGroup* filter_;
    QProgressBar* reading_;
    QCheckBox* subfolders_;
    QTimer refreshTimer_;
    bool mirroring_ = false;
    std::set<std::filesystem::path> shown_;
};

}  // namespace varnelt
