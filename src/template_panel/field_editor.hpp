#pragma once
// One row of the template panel: the editor of one credit field in the edited template, its
// required mark, and the "How to Write" menu with the write mode and "Back to the Global".
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

#include "credit/credit_layer.hpp"
#include "credit/credit_resolved.hpp"
#include "ui_kit/kit_parts.hpp"
#include "workspace/credit_model.hpp"

class QActionGroup;
class QMenu;

namespace varnelt {

// The write mode's name in the menu, the badge and the tooltip.
QString writeModeName(WriteMode mode);

// Runs one edit through the model; the panel shows the stored values again when the edit
// announced no library change (a failed save, or a save that changed nothing).
using PanelEdit = std::function<void(const std::function<void()>& action)>;

// The borderless menu button: the ellipsis at the field's default mode, else a badge with the
// mode's name.
class ModeButton final : public QToolButton {
    Q_OBJECT
public:
    explicit ModeButton(QWidget* parent = nullptr);
    // `inherited`: the mode comes from the global, not the template's own rule.
    void show(WriteMode mode, bool isDefault, bool inherited);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    bool showsBadge() const { return !isDefault_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont badgeFont() const;
    WriteMode mode_;
    bool isDefault_ = true;
    bool inherited_ = false;
};

class FieldEditor final : public QWidget {
    Q_OBJECT
public:
    FieldEditor(IPTCField field, bool isProject, workspace::CreditModel& model, PanelEdit edit,
                QWidget* parent = nullptr);

    // Shows the rule in place: texts are set only when they differ from what shows.
    void update(const FieldRule& rule, const ResolvedRule* resolved, bool isRequired);

    IPTCField field() const { return field_; }
    // The text editor that takes part in the panel's focus; none for the pickers.
    QWidget* textEditor() const;
    QComboBox* picker() const { return picker_; }
    ModeButton* modeButton() const { return mode_; }
    QMenu* modeMenu() const { return menu_; }
    kit::Simbolo* requiredMark() const { return required_; }
    QAction* backToGlobal() const { return back_; }
    // The text shown: the own value, else for a project the inherited one.
    const std::string& shownText() const { return shown_; }

    // The placeholder, first matching: the inherited text, "Emptied in the photos", "Empty: left as it is".
    QString placeholder() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    QWidget* makeValueEditor();
    void buildModeMenu();
    void buildPicker();
    void colourPicker();
    void setValue(const std::string& text);
    void setMode(WriteMode mode);
    void fitLines();

    IPTCField field_;
    bool isProject_;
    workspace::CreditModel& model_;
    PanelEdit edit_;
    QLabel* title_ = nullptr;
    QLineEdit* line_ = nullptr;
    QPlainTextEdit* long_ = nullptr;
    QComboBox* picker_ = nullptr;
    kit::Simbolo* required_ = nullptr;
    ModeButton* mode_ = nullptr;
    QMenu* menu_ = nullptr;
    QActionGroup* modes_ = nullptr;
    QAction* back_ = nullptr;

    FieldRule rule_;
    std::string shown_;
    WriteMode current_;
    bool ownValue_ = false;
};

}  // namespace varnelt
