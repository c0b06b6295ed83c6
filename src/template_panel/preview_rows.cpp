/*
 * Shows what applying a template would do to one photo, as a column of labels. update() has
 * linesOf() turn the plan into lines of text, colour and kind, with ChangeText wording each
 * planned change. It then compares them with the lines shown last and either returns, changes the
 * labels in place or builds them anew. The shown lines and the labels run in parallel, one label
 * for each line in the same order, and must be changed together.
 */
#include "template_panel/preview_rows.hpp"

#include <QCoreApplication>
#include <QLabel>
#include <QLayoutItem>
#include <QVBoxLayout>

#include "platform/text_list.hpp"
#include "ui_kit/kit_parts.hpp"
#include "ui_kit/sizes_motion.hpp"
#include "workspace/field_catalogue.hpp"

namespace varnelt {

namespace {

// The context must equal the one in the QT_TRANSLATE_NOOP marks below, or the lookup falls back to
// English.
QString wording(const char* english) { return QCoreApplication::translate("ChangeText", english); }

QString display(IPTCField field, const std::string& value) {
    return QString::fromStdString(workspace::displayText(field, value));
}

kit::Etichetta* line(const QString& text, const QFont& font, const Colore& colour, QWidget* parent) {
    auto* label = new kit::Etichetta(text, font, colour, parent);
    label->setWordWrap(true);
    // Values come from photos and templates; without this QLabel would guess the format and could
    // render a value such as "<b>Ann</b>" as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

// Each wording takes the side that matters: the old value where something stays or is cleared, the
// new one where something is written, both for a replacement. Amber marks the cases in which the
// template's value is not written.
ChangeText ChangeText::of(const CreditChange& change) {
    const QString old = display(change.field, change.old);
    const QString made = display(change.field, change.newValue);
    switch (change.kind) {
    case CreditChange::Kind::write: return {made, Sistema::primario()};
    case CreditChange::Kind::replace:
        // Both values go into one arg() call, which replaces in a single pass: an old value that
        // itself contains "%2" is not filled with the new one.
        return {wording(QT_TRANSLATE_NOOP("ChangeText", "%1 → %2")).arg(old, made), Sistema::primario()};
    case CreditChange::Kind::same: return {made, Tavolozza::grigio()};
    case CreditChange::Kind::kept:
        return {wording(QT_TRANSLATE_NOOP("ChangeText", "⚠ %1 stays (only if empty)")).arg(old), Tavolozza::ambra()};
    case CreditChange::Kind::clear:
        return {wording(QT_TRANSLATE_NOOP("ChangeText", "%1 → cleared")).arg(old), Tavolozza::rossoScritta()};
    case CreditChange::Kind::needsDate:
        return {wording(QT_TRANSLATE_NOOP(
                    "ChangeText", "Not written: the photo has no shooting date. Type the year by hand, or leave it.")),
                Tavolozza::ambra()};
    case CreditChange::Kind::needsCodes:
        return {wording(QT_TRANSLATE_NOOP("ChangeText", "Not written: no bib numbers from the list in this photo.")),
                Tavolozza::ambra()};
    case CreditChange::Kind::needsValue:
        return {wording(QT_TRANSLATE_NOOP(
                    "ChangeText", "Not written: a code in the text (client, camera…) is empty for this photo.")),
                Tavolozza::ambra()};
    case CreditChange::Kind::unknownCode:
        // For this kind newValue carries the unknown code, not a value to write.
        return {wording(QT_TRANSLATE_NOOP("ChangeText", "Not written: Rivodi doesn't know the code %1."))
                    .arg(QString::fromStdString(change.newValue)),
                Tavolozza::ambra()};
    }
    return {made, Sistema::primario()};
}

PreviewRows::PreviewRows(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PreviewRows"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(2);
}

// A field gives two lines, its title as caption and then its change; the keywords to add share one
// last line without a caption.
std::vector<PreviewRows::Line> PreviewRows::linesOf(const std::optional<PhotoPlan>& plan) {
    std::vector<Line> lines;
    if (!plan) {
        lines.push_back({PreviewRows::tr("Not read yet."), Tavolozza::grigio()});
        return lines;
    }
    for (const auto& change : plan->changes) {
        // Unchanged fields are left out, so a plan made only of them counts as empty below.
        if (change.kind == CreditChange::Kind::same) continue;
        lines.push_back({QString::fromStdString(workspace::localizedTitle(change.field)), Tavolozza::grigio(), true});
        ChangeText wording = ChangeText::of(change);
        lines.push_back({std::move(wording.text), wording.colour});
    }
    // Shown only when there are no keywords to add either; a plan that just adds keywords consists
    // of the "+" line alone.
    if (lines.empty() && plan->addKeywords.empty())
        lines.push_back({PreviewRows::tr("Nothing changes in this photo."), Tavolozza::grigio()});
    if (!plan->addKeywords.empty())
        lines.push_back(
            {QStringLiteral("+ ") + QString::fromStdString(joined(plan->addKeywords, ", ")), Sistema::primario()});
    return lines;
}

void PreviewRows::update(const std::optional<PhotoPlan>& plan) {
    std::vector<Line> lines = linesOf(plan);
    // Refreshes come often and mostly leave the preview alone; equal lines need no work.
    if (lines == shown_) return;
    // A keystroke changes one line's text: the labels stay and take their new texts, so the
    // preview costs no layout of new widgets while typing.
    bool sameShape = lines.size() == shown_.size();
    // The shape is the number of lines and which of them are captions, as these decide fonts and
    // spacing. The size is compared first, so the index stays within both lists.
    for (std::size_t i = 0; sameShape && i < lines.size(); ++i) sameShape = lines[i].caption == shown_[i].caption;
    if (!sameShape) {
        while (QLayoutItem* item = layout_->takeAt(0)) delete item;
        // Deleting the layout items removes the spacings but not the labels, which belong to this
        // widget and are deleted on their own.
        for (kit::Etichetta* label : labels_) delete label;
        labels_.clear();
        const QFont body = font();
        for (const Line& each : lines) {
            // A field's title sits 2 points above its change; entries stand 8 apart.
            if (!labels_.empty() && each.caption) layout_->addSpacing(6);
            // labels_.size() is the index of the current line, so one less is the line before.
            // Only a line without caption that follows another such line gets the extra space:
            // after title and change, the keywords line adds 6 to the layout's spacing of 2 and
            // stands 8 apart.
            if (!labels_.empty() && !each.caption && !lines[labels_.size() - 1].caption) layout_->addSpacing(6);
            auto* label =
                line(each.text, each.caption ? Misure::font(Misure::Stile::didascalia) : body, each.colour, this);
            layout_->addWidget(label);
            labels_.push_back(label);
        }
    } else {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // Shape and count are equal here, so index i means the same line in all three lists.
            if (lines[i].text != shown_[i].text) labels_[i]->setText(lines[i].text);
            if (!(lines[i].colour == shown_[i].colour)) labels_[i]->setColore(lines[i].colour);
        }
    }
    // Stored last, since the comparisons above need the previous lines.
    shown_ = std::move(lines);
}

QStringList PreviewRows::texts() const {
    QStringList all;
    for (const kit::Etichetta* label : labels_) all << label->text();
    return all;
}

}  // namespace varnelt
