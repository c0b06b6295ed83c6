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

QString wording(const char* english) { return QCoreApplication::translate("ChangeText", english); }

QString display(IPTCField field, const std::string& value) {
    return QString::fromStdString(workspace::displayText(field, value));
}

kit::Etichetta* line(const QString& text, const QFont& font, const Colore& colour, QWidget* parent) {
    auto* label = new kit::Etichetta(text, font, colour, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

ChangeText ChangeText::of(const CreditChange& change) {
    const QString old = display(change.field, change.old);
    const QString made = display(change.field, change.newValue);
    switch (change.kind) {
    case CreditChange::Kind::write: return {made, Sistema::primario()};
    case CreditChange::Kind::replace: return {wording("%1 → %2").arg(old, made), Sistema::primario()};
    case CreditChange::Kind::same: return {made, Tavolozza::grigio()};
    case CreditChange::Kind::kept: return {wording("⚠ %1 stays (only if empty)").arg(old), Tavolozza::ambra()};
    case CreditChange::Kind::clear: return {wording("%1 → cleared").arg(old), Tavolozza::rossoScritta()};
    case CreditChange::Kind::needsDate:
        return {wording("Not written: the photo has no shooting date. Type the year by hand, or leave it."),
                Tavolozza::ambra()};
    case CreditChange::Kind::needsCodes:
        return {wording("Not written: no bib numbers from the list in this photo."), Tavolozza::ambra()};
    case CreditChange::Kind::needsValue:
        return {wording("Not written: a code in the text (client, camera…) is empty for this photo."),
                Tavolozza::ambra()};
    case CreditChange::Kind::unknownCode:
        return {wording("Not written: Rivodi doesn't know the code %1.").arg(QString::fromStdString(change.newValue)),
                Tavolozza::ambra()};
    }
    return {made, Sistema::primario()};
}

PreviewRows::PreviewRows(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PreviewRows"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(8);
}

void PreviewRows::update(const std::optional<PhotoPlan>& plan) {
    if (shown_ && *shown_ == plan) return;
    shown_ = plan;
    while (QLayoutItem* item = layout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QFont body = font();
    if (!plan) {
        layout_->addWidget(line(tr("Not read yet."), body, Tavolozza::grigio(), this));
        return;
    }
    bool any = false;
    for (const auto& change : plan->changes) {
        if (change.kind == CreditChange::Kind::same) continue;
        any = true;
        auto* entry = new QWidget(this);
        entry->setObjectName(QStringLiteral("PreviewRows.") + QString::fromUtf8(toText(change.field)));
        auto* stack = new QVBoxLayout(entry);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(2);
        stack->addWidget(line(QString::fromStdString(workspace::localizedTitle(change.field)),
                              Misure::font(Misure::Stile::didascalia), Tavolozza::grigio(), entry));
        const ChangeText wording = ChangeText::of(change);
        stack->addWidget(line(wording.text, body, wording.colour, entry));
        layout_->addWidget(entry);
    }
    if (!any && plan->addKeywords.empty())
        layout_->addWidget(line(tr("Nothing changes in this photo."), body, Tavolozza::grigio(), this));
    if (!plan->addKeywords.empty())
        layout_->addWidget(line(QStringLiteral("+ ") + QString::fromStdString(joined(plan->addKeywords, ", ")), body,
                                Sistema::primario(), this));
}

QStringList PreviewRows::texts() const {
    QStringList all;
    for (auto* label : findChildren<QLabel*>()) all << label->text();
    return all;
}

}  // namespace varnelt
