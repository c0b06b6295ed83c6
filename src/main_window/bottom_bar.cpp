/*
 * Shows one line of status at the foot of the window, with the buttons that start, stop and undo
 * an apply. Signals of the model and a change of palette meet in a zero-delay timer, which runs
 * the refresh. The refresh gathers the model's state into an Input, lets the status function pick
 * the one thing to show, hides the rest and then fills that in. Clicks go the other way, to the
 * model or the window state, and the bar follows through the signals that come back.
 */
#include "main_window/bottom_bar.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QStringList>

#include <algorithm>

#include "app_services/user_defaults.hpp"
#include "main_window/outcome_text.hpp"
#include "main_window/photo_cells.hpp"
#include "ui_kit/buttons.hpp"
#include "ui_kit/icons.hpp"
#include "ui_kit/palette.hpp"
#include "ui_kit/shortcuts.hpp"
#include "ui_kit/kit_text.hpp"

namespace varnelt {

namespace {

// Joins the parts of both summaries; the spaces on each side belong to it.
const QString dot = QStringLiteral(" \u00B7 ");

// One line, cut at its end when the bar is narrow.
class LineLabel final : public QLabel {
public:
    using QLabel::QLabel;
    // QLabel asks for room for its whole unwrapped text, which would keep the bar from getting
    // narrower than its message. With 40 pixels as the floor the layout may squeeze the label, and
    // the painting cuts the text to fit.
    QSize minimumSizeHint() const override { return {40, QLabel::minimumSizeHint().height()}; }

protected:
    // Replaces QLabel's own drawing, so the text comes out raw, without markup, in the palette's
    // WindowText colour. The refresh sets its grey through that role.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                         fontMetrics().elidedText(text(), Qt::ElideRight, width()));
    }
};

}  // namespace

BottomBar::BottomBar(workspace::CreditModel& model, workspace::WindowState& state, QWidget* parent)
    : QWidget(parent),
      model_(model),
      state_(state),
      progress_(new QProgressBar(this)),
      symbol_(new QLabel(this)),
      text_(new LineLabel(this)),
      stop_(new QPushButton(tr("Stop"), this)),
      undo_(new QPushButton(tr("Undo"), this)),
      applyGlobal_(new QPushButton(tr("Apply Global Only"), this)),
      apply_(new GraphiteProminentButton(tr("Apply Global"), this)) {
    setObjectName(QStringLiteral("BottomBar"));
    progress_->setObjectName(QStringLiteral("BottomBar.progress"));
    progress_->setFixedWidth(160);
    progress_->setTextVisible(false);
    // A fixed scale of thousandths, whatever the number of photos; the refresh multiplies the
    // fraction by the same 1000, so the two must change together.
    progress_->setRange(0, 1000);
    symbol_->setObjectName(QStringLiteral("BottomBar.symbol"));
    text_->setObjectName(QStringLiteral("BottomBar.text"));
    // Keeps QLabel from taking a message for rich text when it works out its size; the painting
    // draws the raw text in either case.
    text_->setTextFormat(Qt::PlainText);
    stop_->setObjectName(QStringLiteral("BottomBar.stop"));
    stop_->setToolTip(tr("Finishes the photo being written and stops. The photos already written can be undone "
                         "(also in Project › Stop Applying, %1)")
                          .arg(shortcuts::text(shortcuts::Command::stopApplying)));
    undo_->setObjectName(QStringLiteral("BottomBar.undo"));
    undo_->setToolTip(tr("Puts these photos back as they were (also in Edit › Restore…)"));
    applyGlobal_->setObjectName(QStringLiteral("BottomBar.applyGlobalOnly"));
    apply_->setObjectName(QStringLiteral("BottomBar.apply"));
    // Return in a text field must never start an apply.
    apply_->setAutoDefault(false);
    apply_->setDefault(false);
    applyGlobal_->setAutoDefault(false);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(12);
    layout->addWidget(progress_);
    layout->addWidget(symbol_);
    layout->addWidget(text_);
    layout->addWidget(stop_);
    layout->addWidget(undo_);
    // Takes up the spare width, which keeps the two apply buttons at the right end.
    layout->addStretch(1);
    layout->addWidget(applyGlobal_);
    layout->addWidget(apply_);

    connect(stop_, &QPushButton::clicked, this, [this] { model_.stop(); });
    connect(undo_, &QPushButton::clicked, this, [this] { model_.undoLastApply(); });
    connect(applyGlobal_, &QPushButton::clicked, this, [this] { requestApply(true); });
    connect(apply_, &QPushButton::clicked, this, [this] { requestApply(false); });

    // Single shot with no delay: several signals sent in one go end in one refresh, once control
    // is back in the event loop.
    refreshTimer_.setSingleShot(true);
    refreshTimer_.setInterval(0);
    connect(&refreshTimer_, &QTimer::timeout, this, &BottomBar::refresh);
    using M = workspace::CreditModel;
    // The braced list needs one common type, so a signal with other parameters can't join it and
    // needs a connect of its own.
    for (auto signal : {&M::isApplyingChanged, &M::isStoppingChanged, &M::progressChanged, &M::isReadingBibsChanged,
                        &M::bibProgressChanged, &M::bibMessageChanged, &M::lastOutcomeChanged, &M::undoMessageChanged,
                        &M::isReadingChanged, &M::rowsChanged, &M::libraryChanged, &M::activeProjectIDChanged,
                        &M::filterChanged, &M::selectionChanged, &M::judged})
        connect(&model, signal, this, &BottomBar::refreshSoon);
    refresh();
}

// The order of the tests is the priority. Work in progress hides any message, and an outcome wins
// over a bib message or an undo message still present. The start hint must come before the
// summary, since its photos would pass the summary's test too.
BottomBar::Status BottomBar::status(const Input& input) {
    if (input.isApplying) return Status::applying;
    if (input.isReadingBibs) return Status::readingBibs;
    if (input.hasBibMessage && !input.hasOutcome) return Status::bibMessage;
    if (input.hasOutcome) return Status::outcome;
    if (input.hasUndoMessage) return Status::undoMessage;
    if (input.counts && input.counts->total > 0 && input.counts->changing == 0 && !input.hasAuthorOrCopyrightRule)
        return Status::startHint;
    if (input.counts && input.counts->total >= 1) return Status::summary;
    return Status::none;
}

// The total and the changing count are there even at zero, the others only above it. With 12
// photos, 3 changing, 1 skipped and nothing else, the English line is "12 photos · 3 changing · 1
// skipped".
QString BottomBar::summary(const workspace::StateCounts& counts, int toFix) {
    // Each count agrees with its number: "1 photo", and in Italian "1 saltata", "2 saltate".
    QStringList items;
    items << tr("%n photos", nullptr, counts.total) << tr("%n changing", nullptr, counts.changing);
    if (counts.unchanged > 0) items << tr("%n unchanged", nullptr, counts.unchanged);
    if (counts.conflicts > 0) items << tr("\u26A0 %n with another value", nullptr, counts.conflicts);
    if (counts.skipped > 0) items << tr("%n skipped", nullptr, counts.skipped);
    if (counts.signed_ > 0) items << tr("%n signed, not written", nullptr, counts.signed_);
    if (toFix > 0) items << tr("%n to fix", nullptr, toFix);
    return items.join(dot);
}

// Follows the order of allRightsIssues(), not that of the map. An issue that is missing or counted
// zero is left out, so the result can be empty.
QString BottomBar::rightsSummary(const std::map<RightsIssue, int>& counts) {
    QStringList items;
    for (const RightsIssue issue : allRightsIssues()) {
        const auto found = counts.find(issue);
        if (found != counts.end() && found->second > 0) items << countText(issue, found->second);
    }
    return items.join(dot);
}

QString BottomBar::writingText(workspace::Progress progress, bool stopping) {
    if (stopping) return tr("Stopping after this photo…");
    return tr("Writing %1 of %2…").arg(progress.done).arg(progress.total);
}

QString BottomBar::bibText(workspace::Progress progress) {
    return tr("Reading bib numbers: %1 of %2…").arg(progress.done).arg(progress.total);
}

// The divisor is at least 1, so a total of 0 gives 0 for nothing done instead of a division by
// zero. 3 of 8 gives 0.375, which the bar shows as 375 of 1000.
double BottomBar::fraction(workspace::Progress progress) {
    return static_cast<double>(progress.done) / std::max(static_cast<double>(progress.total), 1.0);
}

int BottomBar::toFixCount(const workspace::CreditModel& model) { return model.toFixCount(); }

void BottomBar::refreshSoon() { refreshTimer_.start(); }

// The grey of the line and its symbol is resolved when it is shown: a switch of the appearance
// shows it again in the new palette's grey.
void BottomBar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The refresh sets a palette on the text label, not on the bar, so it doesn't bring this event
    // back here.
    if (event->type() == QEvent::PaletteChange) refreshSoon();
}

void BottomBar::requestApply(bool onlyGlobal) { state_.requestApply(onlyGlobal, model_, UserDefaults::standard()); }

void BottomBar::refresh() {
    // A direct call does the work of a pending one, which is dropped.
    refreshTimer_.stop();
    const CreditProject* project = model_.library().project(model_.activeProjectID());
    const CreditResolved resolved = model_.activeResolved();
    Input input;
    input.isApplying = model_.isApplying();
    input.isReadingBibs = model_.isReadingBibs();
    input.hasBibMessage = model_.bibMessage().has_value();
    input.hasOutcome = model_.lastOutcome().has_value();
    input.hasUndoMessage = model_.undoMessage().has_value();
    // Left empty while photos are written or bibs are read: the status is decided before it looks
    // at the counts, and the main button stays disabled without them.
    if (!input.isApplying && !input.isReadingBibs) input.counts = model_.stateCounts(resolved);
    input.hasAuthorOrCopyrightRule =
        resolved.rules.contains(IPTCField::creator) || resolved.rules.contains(IPTCField::copyright);
    const Status shown = status(input);

    const auto showLabel = [this](std::string_view symbol, const QString& text, const QString& tip) {
        // The symbol is as tall as a line of the text beside it.
        const int side = text_->fontMetrics().height();
        symbol_->setPixmap(symbol.empty() ? QPixmap() : Icons::tinted(symbol, Tavolozza::grigio().per(*this), side));
        symbol_->setVisible(!symbol.empty());
        text_->setText(text);
        text_->setToolTip(plainTip(tip));
        QPalette palette = text_->palette();
        palette.setColor(QPalette::WindowText, Tavolozza::grigio().per(*this));
        text_->setPalette(palette);
        text_->setVisible(true);
    };
    progress_->setVisible(shown == Status::applying || shown == Status::readingBibs);
    // The outcome and the empty status never call showLabel, so an old line would stay in view if
    // it were not hidden first.
    symbol_->setVisible(false);
    text_->setVisible(false);
    text_->setToolTip({});
    stop_->setVisible(shown == Status::applying);
    undo_->setVisible(false);
    if (outcome_ && shown != Status::outcome) delete outcome_;

    switch (shown) {
    case Status::applying:
        progress_->setValue(static_cast<int>(fraction(model_.progress()) * 1000));
        showLabel({}, writingText(model_.progress(), model_.isStopping()), {});
        // Disabled once a stop is under way, while the photo in hand is finished.
        stop_->setEnabled(!model_.isStopping());
        break;
    case Status::readingBibs:
        progress_->setValue(static_cast<int>(fraction(model_.bibProgress()) * 1000));
        showLabel({}, bibText(model_.bibProgress()), {});
        break;
    // The optional has a value here, because the status is chosen only when it does; the outcome
    // and undo cases rest on the same rule.
    case Status::bibMessage: showLabel("number", QString::fromStdString(*model_.bibMessage()), {}); break;
    case Status::outcome: {
        const auto& outcome = *model_.lastOutcome();
        delete outcome_;
        outcome_ = new OutcomeText(outcome, this);
        // Index 3 comes after the progress bar, the symbol and the text, in front of Stop. It must
        // move if a widget is added before them.
        static_cast<QHBoxLayout*>(layout())->insertWidget(3, outcome_);
        // Undo is offered only for an outcome that carries a journal.
        undo_->setVisible(outcome.journal.has_value());
        break;
    }
    case Status::undoMessage:
        showLabel("arrow.uturn.backward.circle", QString::fromStdString(*model_.undoMessage()), {});
        break;
    case Status::startHint:
        // The hint takes the place of the counts, which move to the tooltip.
        showLabel("arrow.right.circle", tr("Write Author and Copyright on the right to start"),
                  summary(*input.counts, toFixCount(model_)));
        break;
    case Status::summary:
        showLabel({}, summary(*input.counts, toFixCount(model_)), rightsSummary(model_.rightsIssueCounts()));
        break;
    case Status::none: break;
    }

    const bool busy = model_.rows().empty() || model_.isApplying() || model_.isReading() || model_.isReadingBibs();
    applyGlobal_->setVisible(project != nullptr);
    // Unlike the main button, this one doesn't depend on the number of changing photos.
    applyGlobal_->setEnabled(!busy);
    apply_->setText(project ? tr("Apply Project") : tr("Apply Global"));
    apply_->setEnabled(!busy && input.counts && input.counts->changing > 0);
}

}  // namespace varnelt
