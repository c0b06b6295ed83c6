/*
 * Holds crash reports behind two conditions: the user's stored answer and an upload permission
 * worked out once from the environment. A crash text passes through queueSuddenQuit() into the
 * queue unless the answer is no, and is sent only through upload(), which needs a yes. Timers
 * delay the question and the launch upload, and setSendsAutomatically() turns an answer into a
 * send or a deletion. refresh() copies the queue's lists into members and signals what differs.
 */
#include "app_services/crash_reports.hpp"

#include <QCoreApplication>

#include "app_services/app_language.hpp"
#include "app_services/build_info.hpp"
#include "app_services/build_stamp.hpp"
#include "platform/unicode.hpp"
#include "platform/uuid.hpp"

namespace varnelt {

namespace {

// Qt's extraction tool does not see literals passed to this wrapper, so callers mark them with
// QT_TRANSLATE_NOOP under the same context.
QString kit(const char* english) { return QCoreApplication::translate("VarneltKit", english); }

}  // namespace

CrashReports::Services CrashReports::standardServices(Presenter& presenter) {
    Services services;
    services.clock = &Clock::system();
    services.presenter = &presenter;
    services.defaults = &UserDefaults::standard();
    services.environment = processEnvironment();
    services.endpoint = QUrl(QString::fromUtf8(buildInfo::crashEndpoint));
    services.diagnostics = DiagnosticReports::standard();
    services.languages = [] {
        std::vector<std::string> out{AppLanguage::runningLanguage()};
        for (std::string& language : AppLanguage::preferredLanguages()) out.push_back(std::move(language));
        return out;
    };
    return services;
}

// uploadAllowed_ reads the member services_, not the moved-from parameter, and so relies on
// services_ being declared before it. The waiting and sent lists stay empty until refresh() first
// runs.
CrashReports::CrashReports(const AppIdentity& identity, CrashQueue queue, Services services, QObject* parent)
    : QObject(parent),
      identity_(identity),
      queue_(std::move(queue)),
      services_(std::move(services)),
      uploadAllowed_(uploadAllowedIn(services_.environment)) {
    // A value of another type is no answer; storing the reading removes it.
    setConsent(services_.defaults->boolValue(sendKey));
}

CrashReports::~CrashReports() = default;

bool CrashReports::uploadAllowedIn(const Environment& environment) {
    // Presence alone counts: VARNELT_NO_CRASH_UPLOAD set to "0" blocks uploads too.
    return !hasTestHostVariable(environment) && !environment.contains("VARNELT_NO_CRASH_UPLOAD");
}

void CrashReports::setConsent(std::optional<bool> consent) {
    if (consent) services_.defaults->setValue(sendKey, *consent);
    else services_.defaults->remove(sendKey);
    services_.defaults->sync();
    // The store is written even when nothing changed; only the signal is held back. No answer and
    // a no are different values, so going from one to the other does signal.
    if (consent_ == consent) return;
    consent_ = consent;
    Q_EMIT consentChanged();
}

void CrashReports::setSending(bool sending) {
    if (sending_ == sending) return;
    sending_ = sending;
    Q_EMIT sendingChanged();
}

std::optional<bool> CrashReports::consentAlert(Presenter& presenter) {
    const std::string message =
        kit(QT_TRANSLATE_NOOP("VarneltKit", "Send crash reports to Varnelt automatically?")).toStdString();
    const std::string informative =
        kit(QT_TRANSLATE_NOOP(
                "VarneltKit",
                "If the app closes unexpectedly, a short technical report is sent the next time it opens: the app "
                "version, the computer model, Linux and the point in the code where it stopped. No photos, no file or "
                "folder names, no personal data. You can change this in Settings."))
            .toStdString();
    const std::vector<std::string> buttons{kit(QT_TRANSLATE_NOOP("VarneltKit", "Send")).toStdString(),
                                           kit(QT_TRANSLATE_NOOP("VarneltKit", "Don't Send")).toStdString()};
    const std::optional<std::size_t> chosen =
        presenter.ask(message, informative, buttons, 0, std::nullopt, Raised::onItsOwn);
    if (!chosen) return std::nullopt;
    // Index 0 is "Send" in the buttons above; reordering them would reverse the answer.
    return *chosen == 0;
}

void CrashReports::askForConsent() {
    if (consent_) return;
    if (hasTestHostVariable(services_.environment)) return;
    question_ = services_.clock->schedule(consentDelay, false, [this] {
        // An answer may have been recorded during the delay, which makes the question pointless.
        if (consent_) return;
        if (services_.activate) services_.activate();
        // Only the user's own choice is consent: a question ended by a quit stores nothing and is
        // asked again at the next launch.
        if (const std::optional<bool> send = consentAlert(*services_.presenter)) setSendsAutomatically(*send);
    });
}

void CrashReports::setSendsAutomatically(bool send) {
    // upload() checks the recorded answer, so it has to be set before the call below.
    setConsent(send);
    if (send) {
        upload();
    } else {
        queue_.removeAll();
        refresh();
    }
}

std::string CrashReports::crashText(const std::string& text, const CrashRedaction::Context& context) {
    // The order matters, since hideHomePaths looks for the "~/" that redact produces:
    // "/home/ann/Trip/a.CR3" becomes "~/Trip/a.CR3" and then "~/….CR3".
    const std::string redacted = CrashRedaction::hideHomePaths(CrashRedaction::redact(text, context));
    std::string trimmed(unicode::trimWhiteSpaceAndNewlines(redacted));
    return trimmed.empty() ? "Sudden quit" : trimmed;
}

void CrashReports::queueSuddenQuit(const std::string& text, Instant date) {
    // Only a recorded no stops the report here. Without an answer it waits in the queue, to be
    // sent after a yes or removed after a no.
    if (!uploadAllowed_ || consent_ == false) return;
    const BuildStamp& stamp = BuildStamp::current();
    const BetaReport::System system = services_.probe();
    std::string language = "en";
    if (services_.languages) {
        for (const std::string& candidate : services_.languages()) {
            if (candidate.empty()) continue;
            language = candidate;
            break;
        }
    }
    CrashPayload payload;
    payload.app = identity_.wordmark;
    payload.version = CrashPayload::clean(stamp.version);
    payload.build = CrashPayload::clean(stamp.buildLabel());
    payload.os = CrashPayload::clean(system.os);
    payload.model = CrashPayload::clean(system.model);
    payload.arch = CrashPayload::clean(system.architecture);
    payload.lang = CrashPayload::clean(language);
    payload.install = installID();
    payload.crashedAt = dates::iso8601(date);
    payload.crash = crashText(text, services_.redaction());
    try {
        queue_.enqueue(payload.fitted(payloadLimit));
    } catch (const std::exception&) {
        // Lost: nothing on the crash path reports to the user.
    }
    refresh();
}

void CrashReports::sendPending() {
    if (!uploadAllowed_ || consent_ != true) return;
    // upload() tests the answer again when the timer fires, so a no given during the delay still
    // stops the send.
    launchUpload_ = services_.clock->schedule(launchUploadDelay, false, [this] { upload(); });
}

void CrashReports::upload() {
    if (!uploadAllowed_ || consent_ != true || sending_) return;
    setSending(true);
    const CrashRedaction::Context context = services_.redaction();
    CrashQueue::SendOptions options;
    options.endpoint = services_.endpoint;
    options.homes = context.homes;
    options.names = context.names;
    if (services_.diagnostics) {
        // The callbacks hold their own copies, so the queue's background send does not reach into
        // services_, which belongs to the main thread.
        DiagnosticReports diagnostics = *services_.diagnostics;
        options.crashReport = [diagnostics](Instant crashedAt, Instant queuedAt) {
            return diagnostics.crashReport(crashedAt, queuedAt);
        };
        options.jetsamReason = [diagnostics](Instant crashedAt, Instant queuedAt) {
            return diagnostics.jetsamReason(crashedAt, queuedAt);
        };
    }
    queue_.sendInBackground(std::move(options), this, [this] {
        // The lists are renewed first, so a listener to sendingChanged already finds the outcome
        // of the send in them.
        refresh();
        setSending(false);
    });
}

void CrashReports::refresh() {
    std::vector<CrashQueue::Entry> entries = queue_.entries();
    if (entries != pending_) {
        pending_ = std::move(entries);
        Q_EMIT pendingChanged();
    }
    std::vector<CrashQueue::Sent> sent = queue_.sentList();
    if (sent != sent_) {
        sent_ = std::move(sent);
        Q_EMIT sentChanged();
    }
}

std::string CrashReports::installID() {
    // The identifier is made at random on first use and then reused, so reports from one
    // installation share it. Whatever string is stored is returned as it stands.
    if (auto stored = services_.defaults->stringValue(installKey)) return stored->toStdString();
    const std::string made = randomUUID();
    services_.defaults->setValue(installKey, QString::fromStdString(made));
    services_.defaults->sync();
    return made;
}

}  // namespace varnelt
