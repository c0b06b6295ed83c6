#pragma once
// Whether technical crash reports leave this computer: the user's answer, asked once after
// launch, a crash of the previous run turned into a queued report, uploads at launch and when
// the answer becomes yes, and the waiting and sent lists the crash reports window shows.
// Everything runs on the main thread but the queue's send.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QString>
#include <QUrl>

#include "app_services/app_identity.hpp"
#include "app_services/beta_report.hpp"
#include "app_services/beta_reporter.hpp"
#include "app_services/crash_queue.hpp"
#include "app_services/crash_redaction.hpp"
#include "app_services/diagnostic_reports.hpp"
#include "app_services/seams.hpp"
#include "app_services/user_defaults.hpp"

namespace varnelt {

class CrashReports final : public QObject, public CrashReportsSeam {
    Q_OBJECT
public:
    struct Services {
        Clock* clock = nullptr;
        Presenter* presenter = nullptr;
        UserDefaults* defaults = nullptr;
        Environment environment;
        QUrl endpoint;
        // The system's own crash records searched before a send; none searches nothing.
        std::optional<DiagnosticReports> diagnostics;
        std::function<BetaReport::System()> probe = &BetaReport::System::current;
        // The languages to name in a report, best first; the first non-empty one counts.
        std::function<std::vector<std::string>()> languages;
        std::function<CrashRedaction::Context()> redaction = &CrashRedaction::context;
        // Brings the application to the front before the question.
        std::function<void()> activate;
    };

    static constexpr std::chrono::milliseconds consentDelay{2600};
    static constexpr std::chrono::seconds launchUploadDelay{6};
    static constexpr std::size_t payloadLimit = 512000;

    static inline const QString sendKey = QStringLiteral("CrashReports.send");
    static inline const QString installKey = QStringLiteral("CrashReports.install");

    // The system clock, the standard defaults, this process's environment, the build's endpoint,
    // the standard diagnostics and the running language.
    static Services standardServices(Presenter& presenter);

    CrashReports(const AppIdentity& identity, CrashQueue queue, Services services, QObject* parent = nullptr);
    ~CrashReports() override;

    const AppIdentity& identity() const { return identity_; }
    const CrashQueue& queue() const { return queue_; }
    const std::optional<bool>& consent() const { return consent_; }
    // Stores the answer (absent removes it); sends and deletes nothing.
    void setConsent(std::optional<bool> consent);
    const std::vector<CrashQueue::Entry>& pending() const { return pending_; }
    const std::vector<CrashQueue::Sent>& sent() const { return sent_; }
    bool sending() const { return sending_; }
    bool uploadAllowed() const { return uploadAllowed_; }

    // Asks after consentDelay when the user never answered, outside a test host.
    void askForConsent();
    void queueSuddenQuit(const std::string& text, Instant date) override;
    void sendPending() override;

    bool sendsAutomatically() const { return consent_ == true; }
    // Records the answer: yes uploads now, no deletes the waiting reports. Acts every time.
    void setSendsAutomatically(bool send);

    void refresh();
    void upload();
    std::string installID();

    // The question: true for "Send", false for "Don't Send", none when it ended unanswered.
    static std::optional<bool> consentAlert(Presenter& presenter);
    static bool uploadAllowedIn(const Environment& environment);
    // The crash text as it is queued: redacted, paths under the home hidden, trimmed.
    static std::string crashText(const std::string& text, const CrashRedaction::Context& context);

Q_SIGNALS:
    void consentChanged();
    void pendingChanged();
    void sentChanged();
    void sendingChanged();

private:
    void setSending(bool sending);

    AppIdentity identity_;
    CrashQueue queue_;
    Services services_;
    bool uploadAllowed_;
    std::optional<bool> consent_;
    std::vector<CrashQueue::Entry> pending_;
    std::vector<CrashQueue::Sent> sent_;
    bool sending_ = false;
    std::unique_ptr<Timer> question_;
    std::unique_ptr<Timer> launchUpload_;
};

}  // namespace varnelt
