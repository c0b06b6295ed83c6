/*
 * Shows and edits the template of the model's current scope: the global, a photographer or a
 * project. Signals of the model lead to changed(), which builds a new form only when the scope's
 * shape differs and then always refreshes the values in place. Edits go the other way: the widgets
 * call edit(), which runs the change through the model and refreshes by itself if no refresh came
 * of it. build() must run before refresh(), since it sets shape_ and the widget pointers that
 * refresh() reads. The panel also reports the focused field to the window state and puts the
 * pending token into it.
 */
#include "template_panel/template_panel.hpp"

#include <QApplication>
#include <QComboBox>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

#include "template_panel/job_kind_text.hpp"
#include "ui_kit/palette.hpp"
#include "ui_kit/sizes_motion.hpp"
#include "workspace/field_catalogue.hpp"
#include "workspace/template_changes.hpp"

namespace varnelt {

using workspace::CreditModel;
using workspace::TemplateScope;

namespace {

QFont headline() { return Misure::font(Misure::Stile::intestazione, QFont::DemiBold); }

}  // namespace

TemplatePanel::TemplatePanel(CreditModel& model, workspace::WindowState& state, QWidget* parent)
    : QScrollArea(parent), model_(model), state_(state) {
    setObjectName(QStringLiteral("TemplatePanel"));
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    // All six signals share one slot: changed() finds out itself whether the form must be rebuilt,
    // so a signal needs no handling of its own.
    for (const auto signal :
         {&CreditModel::libraryChanged, &CreditModel::scopeChanged, &CreditModel::activeProjectIDChanged,
          &CreditModel::rowsChanged, &CreditModel::selectionChanged, &CreditModel::isReadingBibsChanged})
        connect(&model_, signal, this, &TemplatePanel::changed);
    connect(&state_, &workspace::WindowState::pendingTokenChanged, this,
            [this] { insertToken(state_.pendingToken()); });
    // The connection is kept so that the destructor can cut it before the child widgets go.
    focusWatch_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { focusMoved(now); });
    // The first build; from here on shape_ is set and the form exists.
    changed();
}

// The focus leaves the form's widgets while they are destroyed; that is no move of the user's.
TemplatePanel::~TemplatePanel() { disconnect(focusWatch_); }

// Null for a field that has no row in the present form, such as the creator under a photographer.
FieldEditor* TemplatePanel::editor(IPTCField field) const {
    const auto found = editors_.find(field);
    return found == editors_.end() ? nullptr : found->second;
}

// Titles of the sections not hidden explicitly; isHidden() gives the same answer while the panel
// itself is not on screen. The preview's heading is missing here because buildPreviewSection()
// renames it.
QStringList TemplatePanel::sectionTitles() const {
    QStringList titles;
    if (!form_) return titles;
    for (auto* label : form_->findChildren<QLabel*>(QStringLiteral("TemplatePanel.sectionTitle")))
        if (!label->parentWidget()->isHidden()) titles << label->text();
    return titles;
}

// Collects what decides which widgets the form has: the scope, and whether its photographer or
// project is in the library. A flag stays false when the id is not found, and the form is then
// built without that header.
TemplatePanel::Shape TemplatePanel::shape() const {
    Shape made;
    made.scope = model_.scope();
    if (made.scope.caso == TemplateScope::Case::photographer)
        made.photographer = model_.library().global.photographer(made.scope.id) != nullptr;
    if (made.scope.caso == TemplateScope::Case::project)
        made.project = model_.library().project(made.scope.id) != nullptr;
    return made;
}

// Typing in a field leaves the scope and both flags as they are, so only refresh() runs and the
// editors keep cursor and focus. A project that leaves the library turns its flag from true to
// false and causes a rebuild.
void TemplatePanel::changed() {
    const Shape now = shape();
    if (!shape_ || *shape_ != now) build(now);
    refresh();
}

// Returns the inner card, not the outer widget that is added to `into`. Callers rely on two
// things: the card's layout is a QVBoxLayout, to which they cast it, and its parent is the whole
// section with the heading, which is what must be hidden to hide the section.
QWidget* TemplatePanel::section(const QString& title, QVBoxLayout* into, const QString& name) {
    auto* outer = new QWidget(form_);
    outer->setObjectName(name);
    auto* outerLayout = new QVBoxLayout(outer);
    outerLayout->setContentsMargins(0, 0, 0, 0);
    outerLayout->setSpacing(4);
    if (!title.isEmpty()) {
        auto* heading = new kit::Etichetta(title, Misure::etichetta(), Tavolozza::secondario(), outer);
        heading->setObjectName(QStringLiteral("TemplatePanel.sectionTitle"));
        heading->setContentsMargins(4, 0, 0, 0);
        outerLayout->addWidget(heading);
    }
    auto* card = new QWidget(outer);
    card->setObjectName(name + QStringLiteral(".card"));
    // The grouped form: each section on a rounded card.
    new kit::Sfondo(*card, [](QPainter& painter, QWidget& widget) {
        // The outline is half a point wide; the rectangle is drawn half a point inside the widget
        // so that its edge is not clipped.
        painter.setPen(QPen(Tavolozza::separatore().per(widget), 0.5));
        painter.setBrush(Tavolozza::fondoScheda().per(widget));
        painter.drawRoundedRect(QRectF(widget.rect()).adjusted(0.5, 0.5, -0.5, -0.5), Misure::raggioM, Misure::raggioM);
    });
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(10, 10, 10, 10);
    cardLayout->setSpacing(8);
    outerLayout->addWidget(card);
    into->addWidget(outer);
    return card;
}

// The old form is dropped first, because that resets the pointers which the steps after it fill.
// form_ must exist before any section, since section() makes it the parent.
void TemplatePanel::build(const Shape& shape) {
    ++builds_;
    dropForm(shape);

    form_ = new QWidget;
    form_->setObjectName(QStringLiteral("TemplatePanel.form"));
    auto* layout = new QVBoxLayout(form_);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(14);
    // Handed to the rows so that they reach edit() without knowing the panel. Within the lambda
    // the plain name would mean this local, hence this->.
    const PanelEdit edit = [this](const std::function<void()>& action) { this->edit(action); };
    buildHeader(shape, edit, layout);
    buildFieldSections(shape, edit, layout);
    if (shape.project) buildCodesSection(shape, layout);
    buildPreviewSection(layout);

    layout->addStretch(1);
    // QScrollArea takes ownership of the form here; it wants the layout in place before the widget
    // is set.
    setWidget(form_);
}

// The old form and every pointer into it; the focus too when the scope changes.
void TemplatePanel::dropForm(const Shape& shape) {
    // The old form goes after the event that caused the change has left its widgets.
    if (QWidget* old = takeWidget()) {
        // Deletion waits for the event loop, so the old form is hidden at once.
        old->hide();
        old->deleteLater();
    }
    // Compared while shape_ still holds the old shape. A rebuild within the same scope keeps the
    // focused field, so a token still finds its target; in another scope it would land in a
    // template the user had not chosen.
    if (focus_ && shape_ && !(shape_->scope == shape.scope)) {
        focus_.reset();
        state_.setFocusedField(std::nullopt);
    }
    shape_ = shape;
    // Both maps and the pointers below refer into the old form. Null marks a part that the new
    // form may lack; the preview's pointers are not reset because every build sets them again.
    editors_.clear();
    textEditors_.clear();
    keywords_ = nullptr;
    photographer_ = nullptr;
    codes_ = nullptr;
    projectName_ = nullptr;
    client_ = nullptr;
    jobType_ = nullptr;
    jobHint_ = nullptr;
}

// The photographer, the project's name, client and job, or the global's title.
void TemplatePanel::buildHeader(const Shape& shape, const PanelEdit& edit, QVBoxLayout* layout) {
    QWidget* header = section({}, layout, QStringLiteral("TemplatePanel.header"));
    // The cast holds because section() gives each card a QVBoxLayout.
    auto* headerLayout = static_cast<QVBoxLayout*>(header->layout());
    if (shape.photographer) {
        photographer_ = new PhotographerHeader(shape.scope.id, model_, edit, header);
        headerLayout->addWidget(photographer_);
    } else if (shape.project) {
        buildProjectHeader(shape, header, headerLayout);
    } else {
        buildGlobalHeader(header, headerLayout);
    }
}

void TemplatePanel::buildProjectHeader(const Shape& shape, QWidget* header, QVBoxLayout* headerLayout) {
    // The id is copied into the callback, so a name committed after the scope has moved on still
    // goes to the project it was typed for.
    const std::string id = shape.scope.id;
    projectName_ = new DraftTextField(
        tr("Project"), &trimmedName,
        [this, id](const std::string& text) { this->edit([&] { model_.renameProject(id, text); }); }, header);
    projectName_->setObjectName(QStringLiteral("TemplatePanel.projectName"));
    projectName_->line()->setFont(headline());
    client_ = new QLineEdit;
    client_->setObjectName(QStringLiteral("TemplatePanel.client"));
    client_->setAccessibleName(tr("Client"));
    // As typed, spaces included: the client is a token's value.
    connect(client_, &QLineEdit::textEdited, this, [this](const QString& text) {
        const std::string edited = model_.scope().id;
        edit([&] {
            // The change carries its own copies of the id and the text and needs nothing of this
            // handler when it runs.
            model_.updateLibraryLater([edited, client = text.toStdString()](CreditLibrary& library) {
                CreditModel::updateProject(library, edited, [&](CreditProject& project) { project.client = client; });
            });
        });
    });
    jobType_ = new QComboBox;
    jobType_->setObjectName(QStringLiteral("TemplatePanel.jobType"));
    jobType_->setAccessibleName(tr("Job type"));
    jobType_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    jobType_->setMinimumContentsLength(8);
    // The items follow the order of allCases(), so an item's index is also the kind's index; the
    // handler below and refresh() both convert that way. Sorting or inserting items here would
    // select the wrong kind.
    for (const JobKind kind : JobKind::allCases()) jobType_->addItem(jobKindTitle(kind));
    // activated is sent for a choice by the user, not for setCurrentIndex().
    connect(jobType_, &QComboBox::activated, this, [this](int index) {
        const JobKind kind = JobKind::allCases().at(static_cast<std::size_t>(index));
        updateProject([&](CreditProject& project) { workspace::setKind(project, kind); });
    });
    // Left empty here; refresh() fills it, and hides it for a kind without a hint.
    jobHint_ = greyNote({}, header, QStringLiteral("TemplatePanel.jobHint"));
    headerLayout->addWidget(projectName_);
    headerLayout->addWidget(titledRow(new QLabel(tr("Client")), client_, header));
    headerLayout->addWidget(titledRow(new QLabel(tr("Job type")), jobType_, header));
    headerLayout->addWidget(jobHint_);
    headerLayout->addWidget(
        greyNote(tr("Starts from the global: grey fields come from it, black ones belong to the project."), header));
}

void TemplatePanel::buildGlobalHeader(QWidget* header, QVBoxLayout* headerLayout) {
    auto* title = new kit::Etichetta(tr("Global"), headline(), Sistema::primario(), header);
    title->setObjectName(QStringLiteral("TemplatePanel.globalTitle"));
    headerLayout->addWidget(title);
    headerLayout->addWidget(greyNote(tr("Who you are. Always valid, and every project starts from here."), header,
                                     QStringLiteral("TemplatePanel.globalNote")));
}

// One section per field group; a photographer's name is its author, and it has no job.
void TemplatePanel::buildFieldSections(const Shape& shape, const PanelEdit& edit, QVBoxLayout* layout) {
    // True for a photographer too: both start from the global and can show its values, while the
    // global has nothing to inherit from.
    const bool isProject = shape.scope.caso != TemplateScope::Case::global;
    for (const auto group : workspace::allFieldGroups()) {
        if (shape.photographer && group == workspace::FieldGroup::work) continue;
        QWidget* card = section(QString::fromStdString(workspace::sectionTitle(group)), layout,
                                QStringLiteral("TemplatePanel.") + QString::fromUtf8(workspace::rawValue(group)));
        auto* cardLayout = static_cast<QVBoxLayout*>(card->layout());
        for (const IPTCField field : workspace::fields(group)) {
            if (shape.photographer && field == IPTCField::creator) continue;
            auto* row = new FieldEditor(field, isProject, model_, edit, card);
            editors_[field] = row;
            // Pickers have no text editor and stay out of the map, so focusing one counts as no
            // field and it takes no token.
            if (QWidget* text = row->textEditor()) textEditors_[text] = field;
            cardLayout->addWidget(row);
        }
        if (group == workspace::FieldGroup::work) {
            // The keywords live in the work section, so a photographer's form has none and
            // keywords_ stays null there.
            keywords_ = new KeywordsEditor(
                [this](const std::vector<std::string>& list) {
                    // The scope is read when the list is edited and then copied into the change,
                    // so a later change of scope does not redirect it.
                    const TemplateScope scope = model_.scope();
                    this->edit([&] {
                        model_.updateLibraryLater([scope, list](CreditLibrary& library) {
                            CreditModel::changeScopeLayer(library, scope,
                                                          [&](CreditLayer& layer) { layer.keywords = list; });
                        });
                    });
                },
                card);
            cardLayout->addWidget(keywords_);
        }
    }
}

void TemplatePanel::buildCodesSection(const Shape& shape, QVBoxLayout* layout) {
    QWidget* card = section(tr("Bibs and codes"), layout, QStringLiteral("TemplatePanel.codes"));
    codes_ = new CodesSection(shape.scope.id, model_, state_, card);
    card->layout()->addWidget(codes_);
}

// The preview of the selected photo, hidden until it has something to show.
void TemplatePanel::buildPreviewSection(QVBoxLayout* layout) {
    // The blank title is not empty, so section() creates a heading; refreshPreview() gives it its
    // text.
    QWidget* preview = section(QStringLiteral(" "), layout, QStringLiteral("TemplatePanel.preview"));
    previewSection_ = preview->parentWidget();
    // Found by the common heading name first and renamed after that. The new name keeps the
    // preview out of sectionTitles().
    previewTitle_ = previewSection_->findChild<QLabel*>(QStringLiteral("TemplatePanel.sectionTitle"));
    previewTitle_->setObjectName(QStringLiteral("TemplatePanel.previewTitle"));
    // A file name is shown as it is, even if it looks like markup.
    previewTitle_->setTextFormat(Qt::PlainText);
    preview_ = new PreviewRows(preview);
    preview->layout()->addWidget(preview_);
    previewSection_->hide();
}

// Writes the model's present values into the existing widgets. It needs shape_ and the form, so
// build() must have run.
void TemplatePanel::refresh() {
    // edit() compares this counter to learn whether its action already caused a refresh.
    ++refreshes_;
    // Resolved once for all rows and kept, because insertToken() later reads the inherited texts
    // from it.
    resolved_ = model_.scopeResolved();
    const auto project = shape_->project ? model_.scopeProject() : std::nullopt;
    // Null outside a project: only a project has a job kind, so elsewhere no field is marked as
    // required.
    const std::vector<IPTCField>* required = project ? &JobKind::requiredFields(project->effectiveKind()) : nullptr;
    for (const auto& [field, row] : editors_) {
        const auto entry = resolved_.rules.find(field);
        const bool isRequired = required && std::find(required->begin(), required->end(), field) != required->end();
        // A field without a resolved rule passes null, and the row must cope with that.
        row->update(model_.scopeRule(field), entry == resolved_.rules.end() ? nullptr : &entry->second, isRequired);
    }
    if (keywords_) {
        const bool isProject = shape_->scope.caso != TemplateScope::Case::global;
        // The second list is the inherited one. It is empty for the global, which would otherwise
        // inherit from itself.
        keywords_->update(model_.scopeKeywords(),
                          isProject ? model_.library().global.layer.keywords : std::vector<std::string>{});
    }
    if (photographer_)
        if (const auto photographer = model_.scopePhotographer())
            photographer_->update(*photographer, model_.bodiesInPhotos());
    // The widgets used in this block exist only in a form built for a project, and `project` is
    // set only when the shape says so.
    if (project) {
        projectName_->setStored(project->name);
        const QString client = QString::fromStdString(project->client);
        // While the user types, the stored text usually equals the field's, and skipping setText()
        // leaves the cursor where it is; setText() would move it to the end.
        if (client_->text() != client) {
            const QSignalBlocker quiet(client_);
            client_->setText(client);
        }
        const auto kinds = JobKind::allCases();
        const int index =
            static_cast<int>(std::find(kinds.begin(), kinds.end(), project->effectiveKind()) - kinds.begin());
        if (jobType_->currentIndex() != index) {
            // The index is set to follow the model, so the box stays quiet and no listener takes
            // it for a choice.
            const QSignalBlocker quiet(jobType_);
            jobType_->setCurrentIndex(index);
        }
        const QString hint = jobKindHint(project->effectiveKind());
        jobHint_->setText(hint);
        jobHint_->setVisible(!hint.isEmpty());
        codes_->update(*project);
    }
    refreshPreview();
}

void TemplatePanel::refreshPreview() {
    // The first selected photo in the list's order, found by place rather than by walking the rows.
    const auto places = model_.selectedPlaces();
    // Points into the model's rows and is used only within this call; a change of the rows could
    // leave it dangling.
    const workspace::PhotoRow* first = places.empty() ? nullptr : &model_.rows()[places.front()];
    previewSection_->setVisible(first != nullptr);
    if (!first) return;
    previewTitle_->setText(tr("Preview: %1").arg(QString::fromStdString(first->url.filename().string())));
    // Planned with the active template, not with the one being edited: the two can differ, and the
    // preview shows what an apply would write.
    preview_->update(model_.planRow(*first, model_.activeResolved()));
}

// A successful save announces the change, which leads through changed() to refresh(): the counter
// goes from 7 to 8 and nothing more is done. If it is still 7 after the action, the widgets may
// show text that was not stored.
void TemplatePanel::edit(const std::function<void()>& action) {
    const int before = refreshes_;
    action();
    // A failed save announces nothing: show what is stored again.
    if (refreshes_ == before) refresh();
}

// Reads the scope's id at the moment of the edit. The text fields for name and client go their own
// ways; the job type comes through here.
void TemplatePanel::updateProject(const std::function<void(CreditProject&)>& change) {
    const std::string id = model_.scope().id;
    edit([&] {
        model_.updateLibrary([&](CreditLibrary& library) { CreditModel::updateProject(library, id, change); });
    });
}

void TemplatePanel::focusMoved(QWidget* now) {
    // A window going inactive or a menu popping up leaves the focus where it was.
    if (!now || now->window() != window()) return;
    // A widget of this window that is no text editor of a field gives none, which clears the
    // focused field, even if it lies outside the panel.
    const auto found = textEditors_.find(now);
    const std::optional<IPTCField> field = found == textEditors_.end() ? std::nullopt : std::optional(found->second);
    // Moving within the same field announces nothing.
    if (field == focus_) return;
    focus_ = field;
    state_.setFocusedField(focus_);
}

void TemplatePanel::insertToken(const std::optional<std::string>& token) {
    // Clearing the token at the end can bring an empty one back here; it must not start another
    // edit.
    if (!token) return;
    std::optional<IPTCField> field = state_.focusedField();
    // The window state's field comes first, the panel's own memory second.
    if (!field) field = focus_;
    // Nobody to take it: it waits.
    if (!field) return;
    std::string text;
    // The token is appended to the text that applies now. If a project has no value of its own and
    // inherits "Race ", the token "{nomi}" gives "Race {nomi}", which becomes the project's own
    // value; the global keeps "Race ".
    if (const auto& own = model_.scopeRule(*field).value) text = *own;
    else if (const auto entry = resolved_.rules.find(*field); entry != resolved_.rules.end())
        text = entry->second.value;
    text += *token;
    const TemplateScope scope = model_.scope();
    const IPTCField target = *field;
    edit([&] {
        // Scope, field and text are captured by value, so the change does not depend on this
        // call's locals or on a later change of scope.
        model_.updateLibraryLater([scope, target, text](CreditLibrary& library) {
            CreditModel::changeScopeLayer(library, scope,
                                          [&](CreditLayer& layer) { workspace::setRuleValue(layer, target, text); });
        });
    });
    // Cleared only after a field took it. The returns above for a missing field leave the token
    // pending.
    state_.setPendingToken(std::nullopt);
}

}  // namespace varnelt
