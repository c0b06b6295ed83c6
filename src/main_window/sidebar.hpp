#pragma once
// The main window's first column: the global, the other photographers, the open and the archived
// projects of the library, with the folder-watch row and the new and archive buttons under it.
// Its selection is the model's scope; choosing a project also makes it the active project.
#include <QFrame>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "credit/credit_project.hpp"
#include "ui_kit/desktop.hpp"
#include "workspace/credit_model.hpp"
#include "workspace/folder_watcher.hpp"
#include "workspace/template_scope.hpp"
#include "workspace/window_state.hpp"

class QLabel;
class QMenu;
class QStandardItem;
class QStandardItemModel;
class QToolButton;
class QTreeView;

namespace varnelt {

// A project file larger than this is no project: it is refused before it is read.
inline constexpr std::uintmax_t projectFileLimit = 16u * 1024u * 1024u;

// What a project's row shows and does; the sidebar's delegate draws it and its editor renames.
namespace ProjectRow {
// "star.fill" for the active project, otherwise "folder".
std::string_view icon(const CreditProject& project, const workspace::CreditModel& model);
// The name, or the rename field's title while this project is being renamed.
QString title(const CreditProject& project, const workspace::WindowState& state);
QString fillName(const CreditProject& project);
void commitRename(const std::string& id, const QString& name, workspace::CreditModel& model,
                  workspace::WindowState& state);
void cancelRename(workspace::WindowState& state);
// The context menu; "Export…" is enabled only when `exportProject` is given.
QMenu* menu(const CreditProject& project, workspace::CreditModel& model, workspace::WindowState& state,
            const std::function<void(const std::string&)>& exportProject, QWidget* parent);
}  // namespace ProjectRow

// The row shown while a folder is watched: what the watcher did, and a button to stop it.
class WatchRow final : public QFrame {
    Q_OBJECT
public:
    WatchRow(workspace::FolderWatcher& watcher, QWidget* parent = nullptr);

    // The row's lines for the watcher's state; an empty line is hidden.
    struct Lines {
        QString folder;
        QString filled;
        bool filledWarns = false;  // drawn in the warning colour
        QString partial;
        QString failed;
        QString failedTip;
    };
    static Lines lines(const std::optional<std::filesystem::path>& folder, bool isReachable, int filled, int partial,
                       const workspace::Texts& failed);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void elide();
    QString folderText_;
    workspace::FolderWatcher& watcher_;
    QLabel* folder_;
    QLabel* filled_;
    QLabel* partial_;
    QLabel* failed_;
};

class Sidebar final : public QWidget {
    Q_OBJECT
public:
    // Item data of the sidebar's rows.
    enum Role { kindRole = Qt::UserRole + 1, idRole, detailRole, archivedRole };
    enum class Kind : std::uint8_t { section, global, photographer, project, addPhotographer, hint };

    Sidebar(workspace::CreditModel& model, workspace::WindowState& state, FileDialogs& dialogs,
            QWidget* parent = nullptr);

    QTreeView& list() const { return *list_; }
    QStandardItemModel& items() const { return *items_; }
    // The row of a scope, or an invalid index.
    QModelIndex indexOf(const workspace::TemplateScope& scope) const;
    static std::optional<workspace::TemplateScope> scopeOf(const QModelIndex& index);
    bool showsArchived() const { return showsArchived_; }

    // The import of a project file while the window state asks for it.
    void presentImport();
    // The context menu of a row, or none.
    QMenu* menuFor(const QModelIndex& index);

    // Exports a project; until set, "Export…" stays disabled.
    std::function<void(const std::string& id)> exportProject;

private:
    void rebuild();
    void showScope();
    void selectionChanged();
    void followRenaming();
    // Opens or closes the rename field as the window state asks; an opened field takes the focus
    // with its text selected when `takesFocus`.
    void openRename(bool takesFocus);
    void refreshButtons();
    void refreshWatch();

    workspace::CreditModel& model_;
    workspace::WindowState& state_;
    FileDialogs& dialogs_;
    QTreeView* list_;
    QStandardItemModel* items_;
    QWidget* footer_;
    QPointer<WatchRow> watchRow_;
    QToolButton* archive_;
    std::optional<std::string> editing_;  // the project whose rename field is open
    bool showsArchived_ = false;
    bool syncing_ = false;
};

// Draws the sidebar's rows with the kit's hover treatment and gives a project its rename field.
class SidebarDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    SidebarDelegate(workspace::CreditModel& model, workspace::WindowState& state, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* items, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

protected:
    // Return renames, Escape leaves the name; losing the focus ends nothing.
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    void paintTemplateRow(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                          Sidebar::Kind kind) const;

    workspace::CreditModel& model_;
    workspace::WindowState& state_;
};

}  // namespace varnelt
