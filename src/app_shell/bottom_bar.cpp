/*
 * Clicks only pass requests to the window state or the model; what the bar shows comes back
 * through the model's signals. Each connected signal runs the same refresh, which recomputes both
 * buttons and the text from the model, so the order of the signals doesn't matter. The model and
 * the state are held by reference and must outlive the bar.
 */
#include "app_shell/bottom_bar.hpp"

#include <QHBoxLayout>

#include "app_services/user_defaults.hpp"

namespace varnelt {

BottomBar::BottomBar(workspace::CreditModel& model, workspace::WindowState& state, QWidget* parent)
    : QWidget(parent),
      model_(model),
      apply_(new QPushButton(tr("Apply"), this)),
      outcome_(new QLabel(this)),
      undo_(new QPushButton(tr("Undo"), this)) {
    setObjectName(QStringLiteral("BottomBar"));
    apply_->setObjectName(QStringLiteral("BottomBar.apply"));
    apply_->setDefault(true);
    outcome_->setObjectName(QStringLiteral("BottomBar.outcome"));
    outcome_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    undo_->setObjectName(QStringLiteral("BottomBar.undo"));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->addWidget(outcome_, 1);
    layout->addWidget(undo_);
    layout->addWidget(apply_);

    connect(apply_, &QPushButton::clicked, this,
            [&model, &state] { state.requestApply(false, model, UserDefaults::standard()); });
    connect(undo_, &QPushButton::clicked, this, [&model] { model.undoLastApply(); });
    for (auto signal : {&workspace::CreditModel::isApplyingChanged, &workspace::CreditModel::isReadingChanged,
                        &workspace::CreditModel::lastOutcomeChanged, &workspace::CreditModel::undoMessageChanged,
                        &workspace::CreditModel::rowsChanged})
        connect(&model, signal, this, &BottomBar::refresh);
    refresh();
}

// With 12 written and nothing failed, unreadable or stopped, the text names 12 photos; the same 12
// with 1 stopped gives an empty string.
QString BottomBar::outcomeText(const workspace::OptionalOutcome& outcome) {
    if (!outcome || outcome->written == 0 || !outcome->failed.empty() || outcome->unreadable > 0 ||
        outcome->stopped > 0)
        return {};
    return tr("Written to %1 photos, all read back.").arg(outcome->written);
}

void BottomBar::refresh() {
    const bool busy = model_.isApplying() || model_.isReading();
    apply_->setEnabled(!busy && !model_.rows().empty());
    const auto& outcome = model_.lastOutcome();
    // Undo needs a journal from the last apply. Once there is an undo message the button goes off,
    // and that message takes the place of the outcome text.
    undo_->setEnabled(!busy && outcome && outcome->journal.has_value() && !model_.undoMessage());
    if (model_.undoMessage()) outcome_->setText(QString::fromStdString(*model_.undoMessage()));
    else outcome_->setText(outcomeText(outcome));
}

}  // namespace varnelt
