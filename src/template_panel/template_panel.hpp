#pragma once
// The inspector on the right of the main window: the template the sidebar chose (the global, a
// photographer or a project) as a grouped form. Every edit goes to the model at once; typing is
// saved on the library's worker, so a keystroke never waits for the disk. The form is built once
// per shape and afterwards updated in place, so that what is being typed keeps its text, cursor
// and focus while each keystroke is published again.
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "credit/credit_resolved.hpp"
#include "template_panel/draft_text_field.hpp"
#include "template_panel/field_editor.hpp"
#include "template_panel/panel_headers.hpp"
#include "template_panel/preview_rows.hpp"
#include "ui_kit/kit_parts.hpp"
#include "workspace/credit_model.hpp"
#include "workspace/window_state.hpp"

class QComboBox;
class QVBoxLayout;

namespace varnelt {

class TemplatePanel final : public QScrollArea {
    Q_OBJECT
public:
    TemplatePanel(workspace::CreditModel& model, workspace::WindowState& state, QWidget* parent = nullptr);
    ~TemplatePanel() override;

    // Inserts the token into the focused field: its own value, else the inherited one, followed
    // by the token. With no field focused the token keeps waiting.
    void insertToken(const std::optional<std::string>& token);

    // What the form shows, for the window's tests.
    std::optional<IPTCField> focus() const { return focus_; }
    FieldEditor* editor(IPTCField field) const;
    QStringList sectionTitles() const;
    KeywordsEditor* keywords() const { return keywords_; }
    PhotographerHeader* photographerHeader() const { return photographer_; }
    CodesSection* codesSection() const { return codes_; }
    PreviewRows* preview() const { return preview_; }
    DraftTextField* projectName() const { return projectName_; }
    QLineEdit* client() const { return client_; }
    QComboBox* jobType() const { return jobType_; }
    QLabel* jobHint() const { return jobHint_; }
    // How many times the form was built, and the shown values refreshed.
    int builds() const { return builds_; }

private:
    // The scope and which of its parts exist: the form is built again only when this changes.
    struct Shape {
        workspace::TemplateScope scope;
        bool photographer = false;  // the scope's photographer exists
        bool project = false;       // the scope's project exists
        bool operator==(const Shape&) const = default;
    };

    Shape shape() const;
    void changed();
    void build(const Shape& shape);
    void dropForm(const Shape& shape);
    void buildHeader(const Shape& shape, const PanelEdit& edit, QVBoxLayout* layout);
    void buildProjectHeader(const Shape& shape, QWidget* header, QVBoxLayout* headerLayout);
    void buildGlobalHeader(QWidget* header, QVBoxLayout* headerLayout);
    void buildFieldSections(const Shape& shape, const PanelEdit& edit, QVBoxLayout* layout);
    void buildCodesSection(const Shape& shape, QVBoxLayout* layout);
    void buildPreviewSection(QVBoxLayout* layout);
    void refresh();
    void refreshPreview();
    void edit(const std::function<void()>& action);
    void focusMoved(QWidget* now);
    QWidget* section(const QString& title, QVBoxLayout* into, const QString& name);
    void updateProject(const std::function<void(CreditProject&)>& change);

    workspace::CreditModel& model_;
    workspace::WindowState& state_;
    std::optional<IPTCField> focus_;
    std::optional<Shape> shape_;
    CreditResolved resolved_;
    int builds_ = 0;
    int refreshes_ = 0;
    QMetaObject::Connection focusWatch_;

    QPointer<QWidget> form_;
    std::map<IPTCField, FieldEditor*> editors_;
    std::map<QWidget*, IPTCField> textEditors_;
    KeywordsEditor* keywords_ = nullptr;
    PhotographerHeader* photographer_ = nullptr;
    CodesSection* codes_ = nullptr;
    DraftTextField* projectName_ = nullptr;
    QLineEdit* client_ = nullptr;
    QComboBox* jobType_ = nullptr;
    kit::Etichetta* jobHint_ = nullptr;
    QWidget* previewSection_ = nullptr;
    QLabel* previewTitle_ = nullptr;
    PreviewRows* preview_ = nullptr;
};

}  // namespace varnelt
