/*
 * Lays out the terms it is given in a fixed-width column and holds acceptance back until the
 * checkbox is ticked. The checkbox drives the enabled state of the accept button; accepting
 * records the terms and the time in the defaults, then calls the owner's callback. Quitting is
 * handed to the quit service. Return and Escape go through the same buttons as the mouse. The
 * services are borrowed pointers, so they must be set and outlive the view.
 */
#include "crash_windows/beta_agreement_view.hpp"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui_kit/icons.hpp"
#include "ui_kit/kit_parts.hpp"
#include "ui_kit/palette.hpp"
#include "ui_kit/sizes_motion.hpp"

namespace varnelt {

namespace {

using Misure::Stile;

kit::Etichetta* wrapping(const std::string& text, const QFont& font, const Colore& colore, QWidget* parent) {
    auto* label = new kit::Etichetta(QString::fromStdString(text), font, colore, parent);
    label->setWordWrap(true);
    // Without this Qt guesses the format, and a term containing markup such as "<b>" would be
    // rendered instead of shown as written.
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

BetaAgreementView::Services BetaAgreementView::standardServices() {
    return {&UserDefaults::standard(), &Clock::system(), &QuitRequest::application(), {}};
}

BetaAgreementView::BetaAgreementView(const AppIdentity& identity, BetaTerms terms, std::function<void()> onAccept,
                                     Services services, QWidget* parent)
    : QWidget(parent),
      identity_(identity),
      terms_(std::move(terms)),
      onAccept_(std::move(onAccept)),
      services_(services) {
    setObjectName(QStringLiteral("BetaAgreementView"));
    setFixedWidth(560);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->setSpacing(16);

    auto* heading = new QHBoxLayout;
    heading->setSpacing(10);
    heading->addWidget(new kit::Simbolo("exclamationmark.shield"_symbol, Tavolozza::arancio(),
                                        kit::latoSimbolo(Misure::fontPunti(28)), this),
                       0, Qt::AlignVCenter);
    auto* title = wrapping(terms_.title, Misure::font(Stile::titolo2, QFont::DemiBold), Sistema::primario(), this);
    title->setObjectName(QStringLiteral("title"));
    heading->addWidget(title, 1, Qt::AlignVCenter);
    layout->addLayout(heading);

    auto* intro = wrapping(terms_.intro, Misure::font(Stile::corpo), Sistema::primario(), this);
    intro->setObjectName(QStringLiteral("intro"));
    layout->addWidget(intro);

    auto* points = new QVBoxLayout;
    points->setSpacing(8);
    const QFont callout = Misure::font(Stile::richiamo);
    for (const std::string& point : terms_.points) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(new kit::Etichetta(QStringLiteral("\u2022"), callout, Tavolozza::grigio(), this), 0,
                       Qt::AlignTop);
        // The stretch of 1 gives the text the width left beside the bullet, and top alignment
        // keeps the bullet at the first line when the text wraps.
        auto* text = wrapping(point, callout, Sistema::primario(), this);
        text->setObjectName(QStringLiteral("point"));
        row->addWidget(text, 1, Qt::AlignTop);
        points->addLayout(row);
    }
    layout->addLayout(points);

    checkbox_ = new QCheckBox(QString::fromStdString(terms_.checkbox), this);
    checkbox_->setObjectName(QStringLiteral("confirm"));
    checkbox_->setCursor(Qt::PointingHandCursor);
    layout->addWidget(checkbox_);

    layout->addSpacing(4);
    auto* buttons = new QHBoxLayout;
    quit_ = new QPushButton(QString::fromStdString(terms_.quit), this);
    quit_->setObjectName(QStringLiteral("quit"));
    accept_ = new QPushButton(QString::fromStdString(terms_.accept), this);
    accept_->setObjectName(QStringLiteral("accept"));
    // Matches the unticked checkbox at the start: toggled fires on a change, so nothing else would
    // disable the button before the first click.
    accept_->setEnabled(false);
    for (QPushButton* button : {quit_, accept_}) {
        button->setCursor(Qt::PointingHandCursor);
        // Lets a focused button answer Return itself. Otherwise the key would travel up to
        // keyPressEvent, and Return on the focused quit button would try to accept.
        button->setAutoDefault(true);
    }
    buttons->addWidget(quit_);
    buttons->addStretch(1);
    buttons->addWidget(accept_);
    layout->addLayout(buttons);

    connect(checkbox_, &QCheckBox::toggled, accept_, &QPushButton::setEnabled);
    connect(accept_, &QPushButton::clicked, this, &BetaAgreementView::accept);
    connect(quit_, &QPushButton::clicked, this, &BetaAgreementView::quit);
    new StrayKeyGuard(*this, services_.guardClock);
}

void BetaAgreementView::accept() {
    // The method is public and can be called without the button, so the tick is checked again
    // here.
    if (!checkbox_->isChecked()) return;
    // Recorded before the callback runs, so the acceptance is already stored whatever the callback
    // does, such as closing this view.
    BetaAgreement::recordAcceptance(terms_, *services_.defaults, services_.clock->now());
    if (onAccept_) onAccept_();
}

void BetaAgreementView::quit() { services_.quit->requestQuit(); }

void BetaAgreementView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Return is consumed even while the accept button is disabled; it then does nothing and
        // does not reach the parent widget.
        if (accept_->isEnabled()) accept_->click();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        quit_->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace varnelt
