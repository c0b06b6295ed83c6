#include "main_window/outcome_text.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QStringList>

#include <algorithm>

#include "ui_kit/icons.hpp"
#include "ui_kit/kit_parts.hpp"
#include "ui_kit/kit_text.hpp"

namespace varnelt {

namespace {

bool warns(const workspace::ApplyOutcome& outcome) { return !outcome.failed.empty() || outcome.stopped > 0; }

}  // namespace

std::string_view OutcomeText::symbol(const workspace::ApplyOutcome& outcome) {
    return warns(outcome) ? "exclamationmark.triangle.fill" : "checkmark.circle.fill";
}

const Colore& OutcomeText::symbolColour(const workspace::ApplyOutcome& outcome) {
    return warns(outcome) ? Tavolozza::arancio() : Tavolozza::verde();
}

std::vector<OutcomeText::Item> OutcomeText::items(const workspace::ApplyOutcome& outcome) {
    std::vector<Item> items;
    if (outcome.written > 0)
        items.push_back({tr("Written to %1 photos, all read back.").arg(outcome.written), nullptr, {}});
    else items.push_back({tr("Nothing written."), nullptr, {}});
    if (outcome.stopped > 0)
        items.push_back({tr("Stopped: %1 not written.").arg(outcome.stopped), &Tavolozza::ambra(), {}});
    if (outcome.unreadable > 0)
        items.push_back({tr("%1 unreadable, not touched.").arg(outcome.unreadable), &Tavolozza::ambra(), {}});
    if (outcome.signed_ > 0)
        items.push_back({tr("%1 signed (C2PA), left as they are.").arg(outcome.signed_), &Tavolozza::grigio(),
                         tr("Signed with Content Credentials: writing inside would break the signature")});
    if (!outcome.failed.empty()) {
        QStringList first;
        const auto shown = std::min<std::size_t>(outcome.failed.size(), failuresShown);
        for (std::size_t i = 0; i < shown; ++i) first << QString::fromStdString(outcome.failed[i]);
        items.push_back(
            {tr("%1 not written.").arg(outcome.failed.size()), &Tavolozza::ambra(), first.join(QLatin1Char('\n'))});
    }
    if (outcome.notes > 0)
        items.push_back({tr("%1 with old EXIF or IIM left as it was.").arg(outcome.notes), &Tavolozza::grigio(), {}});
    return items;
}

OutcomeText::OutcomeText(const workspace::ApplyOutcome& outcome, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("OutcomeText"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("OutcomeText.icon"));
    const int side = fontMetrics().height();
    icon->setPixmap(Icons::tinted(symbol(outcome), symbolColour(outcome).per(*this), side));
    icon->setAccessibleName({});
    layout->addWidget(icon);
    for (const Item& item : items(outcome)) {
        auto* label = new kit::Etichetta(item.text, font(), item.colour ? *item.colour : Tavolozza::testo(), this);
        label->setObjectName(QStringLiteral("OutcomeText.item"));
        label->setToolTip(plainTip(item.toolTip));
        label->setTextFormat(Qt::PlainText);
        layout->addWidget(label);
    }
}

}  // namespace varnelt
