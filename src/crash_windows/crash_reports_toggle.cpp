/*
 * Shows a checkbox for automatic sending, with a grey text below that names the receiving host. A
 * click writes the answer to the CrashReports model, and the model's consentChanged signal leads
 * back to follow, which rereads it. The widget keeps no answer of its own, and the model must
 * outlive it.
 */
#include "crash_windows/crash_reports_toggle.hpp"

#include <QSignalBlocker>
#include <QUrl>
#include <QVBoxLayout>

#include "app_services/build_info.hpp"
#include "ui_kit/kit_parts.hpp"
#include "ui_kit/kit_text.hpp"
#include "ui_kit/palette.hpp"
#include "ui_kit/sizes_motion.hpp"

namespace varnelt {

// The host is filled in after translation, so a translated sentence can place %1 where its grammar
// needs it.
QString CrashReportsToggle::explanationText(const QString& host) {
    return kitText(
               QT_TRANSLATE_NOOP(
                   "VarneltKit",
                   "If the app closes unexpectedly, the version, the computer model, Linux and the point in the code "
                   "are sent to %1 at the next launch. No photos, file or folder names, or personal data. Without a "
                   "network they wait and nothing slows down."))
        .arg(host);
}

CrashReportsToggle::CrashReportsToggle(CrashReports& reports, QWidget* parent) : QWidget(parent), reports_(reports) {
    setObjectName(QStringLiteral("crashReportsToggle"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(static_cast<int>(Misure::spazioXS));
    toggle_ = new QCheckBox(kitText(QT_TRANSLATE_NOOP("VarneltKit", "Send crash reports")), this);
    toggle_->setObjectName(QStringLiteral("sendCrashReports"));
    toggle_->setCursor(Qt::PointingHandCursor);
    // Just the host part of the endpoint is shown, without scheme or path.
    const QString host = QUrl(QString::fromUtf8(buildInfo::crashEndpoint)).host();
    explanation_ =
        new kit::Etichetta(explanationText(host), Misure::font(Misure::Stile::didascalia), Tavolozza::grigio(), this);
    explanation_->setObjectName(QStringLiteral("crashReportsExplanation"));
    explanation_->setWordWrap(true);
    layout->addWidget(toggle_);
    layout->addWidget(explanation_);
    // Only the user's click records an answer; the model's changes just move the switch.
    connect(toggle_, &QCheckBox::clicked, this, [this](bool on) {
        reports_.setSendsAutomatically(on);
        // Rereads the model at once, so the box shows what the model holds even if it emitted no
        // change.
        follow();
    });
    connect(&reports_, &CrashReports::consentChanged, this, &CrashReportsToggle::follow);
    follow();
}

void CrashReportsToggle::follow() {
    // setChecked would emit toggled; blocking it keeps a model update from looking like a user's
    // change to listeners on the checkbox.
    const QSignalBlocker blocker(toggle_);
    toggle_->setChecked(reports_.sendsAutomatically());
}

}  // namespace varnelt
