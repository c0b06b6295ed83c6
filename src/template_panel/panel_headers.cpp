/*
 * Builds the rows around the panel's fields: a photographer's name and camera bodies, and a
 * project's code list with its buttons. The widgets keep the id of what they edit and no copy of
 * the record; update() brings in the stored values. A photographer's edits run through the
 * PanelEdit they were given into the model's library, and the panel then calls update() again. The
 * code section changes no data itself: it asks the window state to open the list, or the model to
 * read the bib numbers.
 */
#include "template_panel/panel_headers.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "platform/text_list.hpp"
#include "platform/unicode.hpp"
#include "ui_kit/palette.hpp"
#include "ui_kit/sizes_motion.hpp"
#include "ui_kit/kit_text.hpp"
#include "vocabulary/iptc_fields.hpp"
#include "workspace/template_changes.hpp"

namespace varnelt {

using workspace::CreditModel;

namespace {

// The most body buttons that update() puts in the row; further unlisted bodies get no button.
constexpr std::size_t kOfferedBodies = 5;

}  // namespace

// The parent owns the note. With an empty name the object name stays unset, so a search by name
// does not find it.
kit::Etichetta* greyNote(const QString& text, QWidget* parent, const QString& name) {
    auto* note = new kit::Etichetta(text, Misure::font(Misure::Stile::didascalia), Tavolozza::grigio(), parent);
    note->setWordWrap(true);
    if (!name.isEmpty()) note->setObjectName(name);
    return note;
}

// ---- PhotographerHeader

PhotographerHeader::PhotographerHeader(std::string id, CreditModel& model, PanelEdit edit, QWidget* parent)
    : QWidget(parent), id_(std::move(id)), model_(model), edit_(std::move(edit)) {
    setObjectName(QStringLiteral("PhotographerHeader"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    name_ = new DraftTextField(
        tr("Name"), &trimmedName,
        [this](const std::string& text) {
            change([&](CreditPhotographer& p) { workspace::renamePhotographer(p, text); });
        },
        this);
    name_->setObjectName(QStringLiteral("PhotographerHeader.name"));
    name_->line()->setFont(Misure::font(Misure::Stile::intestazione, QFont::DemiBold));
    bodies_ = new DraftTextField(
        tr("Camera bodies"), &KeywordsEditor::normalize,
        [this](const std::string& text) {
            // The typed text is split by the same function as keywords, and the resulting list
            // replaces all the photographer's bodies at once.
            const auto list = IPTCFields::splitKeywords(text);
            change([&](CreditPhotographer& p) { workspace::setBodies(p, list); });
        },
        this);
    bodies_->setObjectName(QStringLiteral("PhotographerHeader.bodies"));
    bodies_->line()->setPlaceholderText(tr("QZ2, serial number or model"));

    row_ = new QWidget(this);
    row_->setObjectName(QStringLiteral("PhotographerHeader.inPhotos"));
    rowLayout_ = new QHBoxLayout(row_);
    rowLayout_->setContentsMargins(0, 0, 0, 0);
    rowLayout_->setSpacing(6);
    rowLayout_->addWidget(greyNote(tr("In these photos:"), row_), 0, Qt::AlignVCenter);
    // The stretch must stay the last item of the row: update() inserts the body buttons just
    // before it, which keeps them at the left after the note.
    rowLayout_->addStretch(1);
    // Hidden until update() finds a body to offer.
    row_->hide();

    layout->addWidget(name_);
    layout->addWidget(bodies_);
    layout->addWidget(row_);
    layout->addWidget(greyNote(tr("Photos from these bodies take this photographer's fields; empty fields come from "
                                  "the global. The tags are those you give in Varnelt Rename."),
                               this));
}

// Keeps the order and the counts of `inPhotos`. Both names are folded before they are compared:
// with "qz2" listed, photos from {QZ2, 12} and {QZ5, 3} leave only {QZ5, 3}.
PhotographerHeader::Bodies PhotographerHeader::unlistedBodies(const CreditPhotographer& photographer,
                                                              const Bodies& inPhotos) {
    Bodies unlisted;
    for (const auto& body : inPhotos) {
        bool listed = false;
        for (const auto& known : photographer.bodies)
            if (unicode::fold(known, true, false) == unicode::fold(body.first, true, false)) listed = true;
        if (!listed) unlisted.push_back(body);
    }
    return unlisted;
}

void PhotographerHeader::update(const CreditPhotographer& photographer, const Bodies& inPhotos) {
    name_->setStored(photographer.name);
    bodies_->setStored(joined(photographer.bodies, ", "));
    // Set before the early return below, because the buttons that stay in place read this list
    // when they are clicked.
    listed_ = photographer.bodies;

    Bodies offered = unlistedBodies(photographer, inPhotos);
    // The bodies come most frequent first, so cutting the tail keeps the ones with the most
    // photos: of eight unlisted bodies the first five remain.
    if (offered.size() > kOfferedBodies) offered.resize(kOfferedBodies);
    row_->setVisible(!offered.empty());
    // The buttons depend on the offered bodies with their counts and, through the tooltip, on the
    // photographer's name. If neither changed they stay, so a refresh does not replace a button
    // under the mouse.
    if (offered == offered_ && photographer.name == shownName_) return;
    offered_ = offered;
    shownName_ = photographer.name;
    // A click can lead through the model back to this method while the button is still sending its
    // signal, so the old buttons are deleted later, not here.
    for (QPushButton* button : buttons_) button->deleteLater();
    buttons_.clear();
    const QString tip = tr("Photos from this body become %1's").arg(QString::fromStdString(photographer.name));
    // A body QZ2 with 12 photos gives the button "QZ2 (12)".
    for (const auto& [name, count] : offered_) {
        auto* button = new QPushButton(QStringLiteral("%1 (%2)").arg(QString::fromStdString(name)).arg(count), row_);
        button->setObjectName(QStringLiteral("PhotographerHeader.body"));
        button->setToolTip(plainTip(tip));
        QFont small = button->font();
        small.setPointSizeF(small.pointSizeF() * Misure::scala(Misure::Stile::didascalia));
        button->setFont(small);
        // The name is copied into the lambda: the loop variable refers into offered_, which the
        // next update() may replace before the click.
        connect(button, &QPushButton::clicked, this, [this, body = name] {
            change([&](CreditPhotographer& p) {
                // setBodies takes the whole list, so the clicked body is added to a copy of the
                // known ones: {QZ2} and a click on QZ5 give {QZ2, QZ5}.
                std::vector<std::string> bodies = listed_;
                bodies.push_back(body);
                workspace::setBodies(p, bodies);
            });
        });
        // The last index is the stretch, so each button goes in front of it and the buttons keep
        // the order of offered_.
        rowLayout_->insertWidget(rowLayout_->count() - 1, button, 0, Qt::AlignVCenter);
        buttons_.push_back(button);
    }
}

// Every edit of this header passes here. The photographer is addressed by id within the library
// being changed, so no reference to the record is held between edits. edit_ wraps the call so that
// the panel can show the stored values again if nothing was announced.
void PhotographerHeader::change(const std::function<void(CreditPhotographer&)>& change) {
    edit_([&] {
        model_.updateLibrary([&](CreditLibrary& library) { CreditModel::updatePhotographer(library, id_, change); });
    });
}

// ---- CodesSection

CodesSection::CodesSection(std::string projectID, CreditModel& model, workspace::WindowState& state, QWidget* parent)
    : QWidget(parent), id_(std::move(projectID)), model_(model) {
    setObjectName(QStringLiteral("CodesSection"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    count_ = new kit::Etichetta({}, font(), Tavolozza::grigio(), this);
    count_->setObjectName(QStringLiteral("CodesSection.count"));
    edit_ = new QPushButton(this);
    edit_->setObjectName(QStringLiteral("CodesSection.edit"));
    // The lambda keeps a reference to the window state, which must therefore outlive this section.
    connect(edit_, &QPushButton::clicked, this, [this, &state] { state.setEditingCodeList(id_); });
    row->addWidget(count_);
    row->addStretch(1);
    row->addWidget(edit_);
    read_ = new QPushButton(tr("Read Bib Numbers in the Photos"), this);
    read_->setObjectName(QStringLiteral("CodesSection.read"));
    read_->setToolTip(
        tr("Rivodi looks for the list's numbers in every photo without bib numbers yet (or in the selected ones), on "
           "this computer"));
    // The model reports progress and outcome in the bottom bar; nothing here waits for it.
    connect(read_, &QPushButton::clicked, this, [this] { static_cast<void>(model_.readBibs()); });
    layout->addLayout(row);
    layout->addWidget(read_, 0, Qt::AlignLeft);
    layout->addWidget(
        greyNote(tr("Write {nomi} in the caption or among the keywords: every photo gets the names of its "
                    "bib numbers. =12= becomes the name of 12 in every photo."),
                 this));
}

// Called on each panel refresh, so texts and buttons follow the project's list, the active
// project, the rows and the running state of the bib reading.
void CodesSection::update(const CreditProject& project) {
    const auto& list = project.codeList();
    const int entries = static_cast<int>(list.entries().size());
    // %n takes the number of entries and lets the translation choose its plural form.
    count_->setText(list.isEmpty() ? tr("No list") : tr("%n codes in the list", nullptr, entries));
    count_->setColore(list.isEmpty() ? Tavolozza::grigio() : Tavolozza::testo());
    edit_->setText(list.isEmpty() ? tr("Add List…") : tr("Edit List…"));
    // Reading is offered only when this project is also the active one, since the panel can edit a
    // project that is not. Without rows, or while a reading runs, the button stays visible but
    // disabled.
    read_->setVisible(!list.isEmpty() && model_.activeProjectID() == project.id);
    read_->setEnabled(!model_.rows().empty() && !model_.isReadingBibs());
}

}  // namespace varnelt
