#pragma once
// The rows the template panel puts around its fields: a photographer's name and camera bodies,
// and a project's "Bibs and codes".
#include <QPushButton>
#include <QWidget>

#include <string>
#include <utility>
#include <vector>

#include "credit/credit_photographer.hpp"
#include "credit/credit_project.hpp"
#include "template_panel/draft_text_field.hpp"
#include "template_panel/field_editor.hpp"
#include "ui_kit/kit_parts.hpp"
#include "workspace/credit_model.hpp"
#include "workspace/window_state.hpp"

class QHBoxLayout;

namespace varnelt {

// A wrapping note in the caption's grey, named `name` when one is given.
kit::Etichetta* greyNote(const QString& text, QWidget* parent, const QString& name = {});

class PhotographerHeader final : public QWidget {
    Q_OBJECT
public:
    using Bodies = std::vector<std::pair<std::string, int>>;

    PhotographerHeader(std::string id, workspace::CreditModel& model, PanelEdit edit, QWidget* parent = nullptr);
    // `inPhotos`: the bodies of the open photos, most frequent first.
    void update(const CreditPhotographer& photographer, const Bodies& inPhotos);

    // The bodies of the photos whose name is none of the listed ones, compared without case.
    static Bodies unlistedBodies(const CreditPhotographer& photographer, const Bodies& inPhotos);

    DraftTextField* name() const { return name_; }
    DraftTextField* bodies() const { return bodies_; }
    QWidget* bodiesRow() const { return row_; }
    std::vector<QPushButton*> bodyButtons() const { return buttons_; }

private:
    void change(const std::function<void(CreditPhotographer&)>& change);

    std::string id_;
    workspace::CreditModel& model_;
    PanelEdit edit_;
    DraftTextField* name_;
    DraftTextField* bodies_;
    QWidget* row_;
    QHBoxLayout* rowLayout_;
    std::vector<QPushButton*> buttons_;
    Bodies offered_;
    std::vector<std::string> listed_;
    std::string shownName_;
};

class CodesSection final : public QWidget {
    Q_OBJECT
public:
    CodesSection(std::string projectID, workspace::CreditModel& model, workspace::WindowState& state,
                 QWidget* parent = nullptr);
    void update(const CreditProject& project);

    QLabel* count() const { return count_; }
    QPushButton* editButton() const { return edit_; }
    QPushButton* readButton() const { return read_; }

private:
    std::string id_;
    workspace::CreditModel& model_;
    kit::Etichetta* count_;
    QPushButton* edit_;
    QPushButton* read_;
};

}  // namespace varnelt
