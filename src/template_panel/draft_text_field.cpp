/*
 * Shows text that is stored in a cleaned-up form without disturbing what the user is typing. An
 * edit is kept as a draft and committed at once; when the model answers through setStored, the
 * field compares the normalised draft with the stored text and shows one or the other.
 * KeywordsEditor builds on this with a list in place of a text, splitting and joining at its
 * edges.
 */
#include "template_panel/draft_text_field.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "platform/text_list.hpp"
#include "platform/unicode.hpp"
#include "ui_kit/palette.hpp"
#include "ui_kit/sizes_motion.hpp"
#include "vocabulary/iptc_fields.hpp"

namespace varnelt {

// Makes a copy, so the result does not depend on the lifetime of the argument.
std::string trimmedName(std::string_view text) { return std::string(unicode::trimWhiteSpaceAndNewlines(text)); }

QWidget* titledRow(QLabel* title, QWidget* editor, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    title->setParent(row);
    title->setFixedWidth(kTitleWidth);
    title->setWordWrap(true);
    title->setBuddy(editor);
    layout->addWidget(title, 0, Qt::AlignVCenter);
    editor->setParent(row);
    layout->addWidget(editor, 1);
    return row;
}

DraftTextField::DraftTextField(const QString& title, Normalize normalize, Commit commit, QWidget* parent)
    : QWidget(parent), normalize_(std::move(normalize)), commit_(std::move(commit)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    title_ = new QLabel(title, this);
    title_->setFixedWidth(kTitleWidth);
    title_->setWordWrap(true);
    line_ = new QLineEdit(this);
    line_->setAccessibleName(title);
    title_->setBuddy(line_);
    setFocusProxy(line_);
    layout->addWidget(title_);
    layout->addWidget(line_, 1);
    // Only what the user types is an edit; the text set from the model is not.
    connect(line_, &QLineEdit::textEdited, this, &DraftTextField::edited);
}

void DraftTextField::setStored(const std::string& stored) {
    stored_ = stored;
    show();
}

// With trimmedName as the normaliser and "Alba" stored, the draft "Alba " is shown with its space,
// so a second word can follow. Once the model holds "Bruno", the draft no longer matches and
// "Bruno" is shown.
std::string DraftTextField::displayedText() const {
    const std::string& candidate = draft_ ? *draft_ : stored_;
    return normalize_(candidate) == stored_ ? candidate : stored_;
}

void DraftTextField::edited(const QString& text) {
    // Kept before the commit, because the commit may come back through setStored before it
    // returns, and must then be compared with the new draft.
    draft_ = text.toStdString();
    commit_(*draft_);
}

void DraftTextField::show() {
    const QString shown = QString::fromStdString(displayedText());
    // Setting even the same text would move the cursor to the end, in the middle of typing.
    if (line_->text() == shown) return;
    const QSignalBlocker quiet(line_);
    line_->setText(shown);
}

KeywordsEditor::KeywordsEditor(Commit commit, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    field_ = new DraftTextField(
        tr("Keywords to add"), &KeywordsEditor::normalize,
        [commit = std::move(commit)](const std::string& text) { commit(IPTCFields::splitKeywords(text)); }, this);
    field_->setObjectName(QStringLiteral("KeywordsEditor.field"));
    inherited_ = new kit::Etichetta({}, Misure::font(Misure::Stile::didascalia), Tavolozza::grigio(), this);
    inherited_->setObjectName(QStringLiteral("KeywordsEditor.inherited"));
    inherited_->setWordWrap(true);
    // Title width plus row spacing, 118 + 6 = 124, lines this text up with the left edge of the
    // field above.
    inherited_->setContentsMargins(kTitleWidth + 6, 0, 0, 0);
    layout->addWidget(field_);
    layout->addWidget(inherited_);
}

void KeywordsEditor::update(const std::vector<std::string>& stored, const std::vector<std::string>& inherited) {
    field_->setStored(joined(stored));
    inherited_->setVisible(!inherited.empty());
    const QString line = tr("From the global: %1").arg(QString::fromStdString(joined(inherited)));
    if (inherited_->text() != line) inherited_->setText(line);
}

std::string KeywordsEditor::normalize(const std::string& text) { return joined(IPTCFields::splitKeywords(text)); }

// The qualified name reaches the free function; without it the call would look up this member.
std::string KeywordsEditor::joined(const std::vector<std::string>& keywords) { return varnelt::joined(keywords, ", "); }

}  // namespace varnelt
