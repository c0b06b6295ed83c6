/*
 * Turns one apply outcome into an icon and a row of short sentences. items() picks the sentences
 * from the outcome's counts in a fixed order, and the constructor gives each its own label, whose
 * tooltip carries the whole line. The icon and the sentences are worked out once, in the
 * constructor, so another outcome needs another widget.
 */
#include "main_window/outcome_text.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStringList>

#include <algorithm>

#include "ui_kit/icons.hpp"
#include "ui_kit/kit_parts.hpp"

namespace varnelt {

namespace {

// Failures or a stop make the line a warning. Unreadable or signed photos and notes do not: with
// nothing but those the green check mark stays.
bool warns(const workspace::ApplyOutcome& outcome) { return !outcome.failed.empty() || outcome.stopped > 0; }

// An item that gives up its width before the window grows: cut at its end, never wider than asked.
class ItemLabel final : public kit::Etichetta {
public:
    using kit::Etichetta::Etichetta;
    // Lets the layout squeeze the label down to about one wide letter and an ellipsis. QLabel's
    // own minimum for unwrapped text is its full width, which would keep the window from
    // narrowing.
    QSize minimumSizeHint() const override {
        return {fontMetrics().horizontalAdvance(QStringLiteral("W\u2026")), QLabel::minimumSizeHint().height()};
    }

protected:
    // Drawn by hand because QLabel clips a text that does not fit instead of ending it with an
    // ellipsis.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(contentsRect(), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                         fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width()));
    }
};

}  // namespace

std::string_view OutcomeText::symbol(const workspace::ApplyOutcome& outcome) {
    return warns(outcome) ? "exclamationmark.triangle.fill" : "checkmark.circle.fill";
}

const Colore& OutcomeText::symbolColour(const workspace::ApplyOutcome& outcome) {
    return warns(outcome) ? Tavolozza::arancio() : Tavolozza::verde();
}

// The first item is there in either case; a count of zero adds none. With written 3 and unreadable
// 1 the line has two items, the written one and an amber one.
std::vector<OutcomeText::Item> OutcomeText::items(const workspace::ApplyOutcome& outcome) {
    // Counts agree with their number ("1 photo", "1 illeggibile"): each text has its singular
    // and plural in the catalogues, English's included.
    std::vector<Item> items;
    if (outcome.written > 0)
        items.push_back({tr("Written to %n photos, all read back.", nullptr, outcome.written), nullptr, {}});
    else items.push_back({tr("Nothing written."), nullptr, {}});
    if (outcome.stopped > 0)
        items.push_back({tr("Stopped: %n not written.", nullptr, outcome.stopped), &Tavolozza::ambra(), {}});
    if (outcome.unreadable > 0)
        items.push_back({tr("%n unreadable, not touched.", nullptr, outcome.unreadable), &Tavolozza::ambra(), {}});
    if (outcome.signed_ > 0)
        items.push_back({tr("%n signed (C2PA), left as they are.", nullptr, outcome.signed_), &Tavolozza::grigio(),
                         tr("Signed with Content Credentials: writing inside would break the signature")});
    if (!outcome.failed.empty()) {
        QStringList first;
        // The item's number counts every failure while the tooltip lists the first failuresShown:
        // with 25 failures the text says 25 and the tooltip holds 20 lines.
        const auto shown = std::min<std::size_t>(outcome.failed.size(), failuresShown);
        for (std::size_t i = 0; i < shown; ++i) first << QString::fromStdString(outcome.failed[i]);
        items.push_back({tr("%n not written.", nullptr, static_cast<int>(outcome.failed.size())), &Tavolozza::ambra(),
                         first.join(QLatin1Char('\n'))});
    }
    if (outcome.notes > 0)
        items.push_back(
            {tr("%n with old EXIF or IIM left as it was.", nullptr, outcome.notes), &Tavolozza::grigio(), {}});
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
    // A cut item is read whole in the tooltip: the line, then what the item adds. Outside text (file
    // names in failure texts) is never taken for markup.
    const std::vector<Item> all = items(outcome);
    QStringList line;
    for (const Item& item : all) line << item.text;
    const QString whole = line.join(QLatin1Char(' '));
    for (const Item& item : all) {
        auto* label = new ItemLabel(item.text, font(), item.colour ? *item.colour : Tavolozza::testo(), this);
        label->setObjectName(QStringLiteral("OutcomeText.item"));
        const QString tip = item.toolTip.isEmpty() ? whole : whole + QStringLiteral("\n\n") + item.toolTip;
        // Escaping has to come before the line breaks are put in; the other way round the <br>
        // tags would be escaped too and show up as text.
        label->setToolTip(tip.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")));
        label->setTextFormat(Qt::PlainText);
        // Equal stretch lets the labels share the width, so a narrow window cuts several of them a
        // little.
        layout->addWidget(label, 1);
    }
}

}  // namespace varnelt
