/*
 * Fetches the update feed, looks for a release newer than the running build and offers it to the
 * user. UpdateEngine does the network work: the hourly tick, the launch check and the menu command
 * all end in check(), whose reply is later judged by finished(). Outcomes go to the log through
 * UpdaterEvents and, depending on who asked, to the presenter. AppUpdater wraps the engine,
 * deciding when a check may begin, handling the offline case and passing on whether one can be
 * started.
 */
#include "app_services/app_updater.hpp"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include "app_services/build_info.hpp"
#include "app_services/build_stamp.hpp"
#include "app_services/network_session.hpp"

namespace varnelt {

namespace {

const char* const automaticKey = "automaticallyChecksForUpdates";
const char* const lastCheckKey = "lastUpdateCheck";

}  // namespace

void UpdaterEvents::didFindValidUpdate(const std::string& displayVersion, const std::string& version) {
    log_("Update found: " + displayVersion + " (" + version + ")");
}

void UpdaterEvents::didNotFindUpdate() { log_("No update: this is the latest version"); }

void UpdaterEvents::didAbortWithError(const std::string& description) { log_("Update check failed: " + description); }

UpdateEngine::UpdateEngine(Setup setup, UpdaterEvents* events)
    : setup_(std::move(setup)), events_(events), network_(networkSession::ephemeral()) {}

UpdateEngine::~UpdateEngine() = default;

// Repeated calls do nothing, so the menu path can start the schedule late without making a second
// one. The hourly tick merely asks whether a check is due.
void UpdateEngine::startUpdater() {
    if (started_) return;
    started_ = true;
    schedule_ = setup_.clock->schedule(std::chrono::hours(1), true, [this] { scheduledTick(); });
}

void UpdateEngine::scheduledTick() {
    if (!automaticallyChecksForUpdates() || checking_) return;
    // A missing or unreadable time counts as no earlier check, so one starts now.
    if (auto last = setup_.defaults->stringValue(lastCheckKey)) {
        auto at = dates::parseISO8601(last->toStdString());
        if (at && setup_.clock->now() - *at < checkInterval) return;
    }
    checkForUpdatesInBackground();
}

void UpdateEngine::checkForUpdates() { check(true); }
void UpdateEngine::checkForUpdatesInBackground() { check(false); }

bool UpdateEngine::automaticallyChecksForUpdates() const {
    // A setting that was never stored means automatic checks are on.
    return setup_.defaults->boolValue(automaticKey).value_or(true);
}

void UpdateEngine::setAutomaticallyChecksForUpdates(bool on) { setup_.defaults->setValue(automaticKey, on); }

// Signals only real changes, and sends the opposite of its argument: checking true announces that
// a check cannot be started.
void UpdateEngine::setChecking(bool checking) {
    if (checking_ == checking) return;
    checking_ = checking;
    Q_EMIT canCheckForUpdatesChanged(!checking);
}

// Failures are logged in either case, but shown only when the user asked for the check.
void UpdateEngine::fail(const std::string& description, bool interactive) {
    events_->didAbortWithError(description);
    if (interactive) setup_.presenter->showUpdateError(description);
}

// While a check is running a further call returns at once, whoever made it, so one reply at most
// is in progress.
void UpdateEngine::check(bool interactive) {
    if (checking_) return;
    const QUrl feed = setup_.feedURL;
    // Refused before the checking state is set and without a last-check time being stored, so the
    // next hourly tick tries again.
    if (!networkSession::isAllowed(feed)) {
        fail("the update feed is not an HTTPS address: " + feed.toString().toStdString(), interactive);
        return;
    }
    setChecking(true);
    QNetworkRequest request(feed);
    // Under this policy Qt holds a redirect until redirectAllowed is emitted, which gives the
    // handler below its say over each hop.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    // Qt aborts the request when no bytes move for 30 seconds, so a silent server cannot keep
    // checking_ set for good.
    request.setTransferTimeout(30'000);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    QNetworkReply* reply = network_->get(request);
    const QString scheme = feed.scheme().toLower();
    // Only a redirect that keeps the scheme and the address rule is followed.
    connect(reply, &QNetworkReply::redirected, reply, [reply, scheme](const QUrl& to) {
        if (to.scheme().toLower() == scheme && networkSession::isAllowed(to)) {
            Q_EMIT reply->redirectAllowed();
        } else {
            // The reason must be stored before abort(), because aborting emits finished and
            // finished() reads this property.
            reply->setProperty("refused", QStringLiteral("a redirect to %1 was refused").arg(to.toString()));
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        // Stops an oversized feed while it is still arriving; one of exactly maxFeedBytes is
        // accepted.
        if (received > maxFeedBytes) {
            reply->setProperty("refused", QStringLiteral("the update feed is larger than %1 bytes").arg(maxFeedBytes));
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, interactive] { finished(reply, interactive); });
}

void UpdateEngine::finished(QNetworkReply* reply, bool interactive) {
    // The reply is still emitting its signal here, so it is deleted later from the event loop, not
    // at once.
    reply->deleteLater();
    // Cleared before any outcome is reported, so a new check can be started from then on, even
    // while a message is showing.
    setChecking(false);
    // Stored for failed checks too: after an error the hourly tick also waits out checkInterval.
    setup_.defaults->setValue(lastCheckKey, QString::fromStdString(dates::iso8601(setup_.clock->now())));
    // Tested first, since an aborted reply also carries a general cancellation error that would
    // hide the actual reason.
    if (const QVariant refused = reply->property("refused"); refused.isValid()) {
        fail(refused.toString().toStdString(), interactive);
        return;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Qt reports HTTP failures as errors as well. Only errors with no status, or with a success
    // status and a broken transfer, are described by Qt's text; a 404 falls through to the next
    // test and is reported by its number.
    if (reply->error() != QNetworkReply::NoError &&
        (!status.isValid() || (status.toInt() >= 200 && status.toInt() <= 299))) {
        fail(reply->errorString().toStdString(), interactive);
        return;
    }
    if (!status.isValid() || status.toInt() < 200 || status.toInt() > 299) {
        fail("the update feed answered with status " + std::to_string(status.toInt()), interactive);
        return;
    }
    auto items = Appcast::parse(reply->read(maxFeedBytes + 1));
    if (!items) {
        fail("the update feed could not be read", interactive);
        return;
    }
    auto newest = Appcast::newestAfter(*items, setup_.build);
    if (!newest) {
        events_->didNotFindUpdate();
        if (interactive) setup_.presenter->showNoUpdate();
        return;
    }
    events_->didFindValidUpdate(newest->displayVersion, newest->version);
    UpdateRelease release{newest->displayVersion, newest->version, newest->notes, newest->page};
    // A background check finds a release on its own, while the user may be typing elsewhere.
    const Raised raised = interactive ? Raised::byCommand : Raised::onItsOwn;
    // The page is opened only when the presenter returns true and the release has one.
    if (setup_.presenter->showUpdate(release, raised) && release.page) setup_.urlOpener->open(*release.page);
}

AppUpdater::Services AppUpdater::standardServices(Presenter& presenter) {
    // Static because Services keeps a plain pointer to it, which has to outlive this call.
    static XdgUrlOpener opener(ProcessLauncher::system());
    Services services;
    services.defaults = &UserDefaults::standard();
    services.clock = &Clock::system();
    services.reachability = &Reachability::system();
    services.presenter = &presenter;
    services.urlOpener = &opener;
    services.environment = processEnvironment();
    services.feedURL = QUrl(buildInfo::info().value(QStringLiteral("FeedURL")).toString());
    services.build = BuildStamp::current().build;
    return services;
}

// A test host never gets the hourly schedule, even when startingUpdater is true. The engine holds
// a pointer to events_, so events_ must stay alive as long as the engine is in use.
AppUpdater::AppUpdater(bool startingUpdater, std::function<void(const std::string&)> log, Services services)
    : services_(std::move(services)),
      log_(std::move(log)),
      events_(log_),
      isTestHost_(hasTestHostVariable(services_.environment)),
      avviato_(startingUpdater && !isTestHost_) {
    controller_ =
        std::make_unique<UpdateEngine>(UpdateEngine::Setup{services_.feedURL, services_.build, services_.defaults,
                                                           services_.clock, services_.presenter, services_.urlOpener},
                                       &events_);
    if (avviato_) controller_->startUpdater();
    connect(controller_.get(), &UpdateEngine::canCheckForUpdatesChanged, this, &AppUpdater::setCanCheck);
    // The first value arrives later, as the framework's would.
    QMetaObject::invokeMethod(
        this, [this] { setCanCheck(controller_->canCheckForUpdates()); }, Qt::QueuedConnection);
}

AppUpdater::~AppUpdater() = default;

void AppUpdater::setCanCheck(bool value) {
    if (canCheck_ == value) return;
    canCheck_ = value;
    Q_EMIT canCheckChanged(value);
}

bool AppUpdater::checksAutomatically() const { return controller_->automaticallyChecksForUpdates(); }

void AppUpdater::setChecksAutomatically(bool on) {
    controller_->setAutomaticallyChecksForUpdates(on);
    Q_EMIT checksAutomaticallyChanged(on);
}

// Without a connection, a feed on the loopback address still counts as reachable, since it needs
// no network. A feed with no host counts as offline.
bool AppUpdater::isOffline() const {
    if (services_.reachability->isOnline()) return false;
    const QUrl& feed = controller_->feedURL();
    if (feed.host().isEmpty()) return true;
    return !networkSession::isLoopback(feed);
}

// Does nothing unless the updater has been started. The timer is kept in launchTimer_, so a second
// call replaces the first.
void AppUpdater::checkAtLaunch(std::chrono::milliseconds delay) {
    if (isTestHost_ || !avviato_) return;
    launchTimer_ = services_.clock->schedule(delay, false, [this] { launchCheck(); });
}

// The conditions are tested when the delay has passed, not when it was set, so a setting changed
// meanwhile counts. Each skipped check leaves its reason in the log and shows nothing.
void AppUpdater::launchCheck() {
    if (!controller_->automaticallyChecksForUpdates()) {
        log_("Update check at launch: off in Settings");
        return;
    }
    if (!controller_->canCheckForUpdates()) {
        log_("Update check at launch: one already running");
        return;
    }
    if (isOffline()) {
        log_("Update check at launch: offline, skipped");
        return;
    }
    log_("Update check at launch");
    controller_->checkForUpdatesInBackground();
}

// Unlike the launch check, this one tells the user when offline and ignores the automatic setting,
// because the user asked for it.
void AppUpdater::checkFromMenu() {
    if (isOffline()) {
        log_("Update check from the menu: offline");
        services_.presenter->alert(
            QCoreApplication::translate("AppUpdater", "No internet connection").toStdString(),
            QCoreApplication::translate("AppUpdater",
                                        "Updates can't be checked without the internet. Try again when the computer "
                                        "is back online: everything else works offline.")
                .toStdString());
        return;
    }
    log_("Update check from the menu");
    // The first menu check also starts the hourly schedule if construction did not. A test host
    // still checks, but without the schedule.
    if (!avviato_ && !isTestHost_) {
        avviato_ = true;
        controller_->startUpdater();
    }
    controller_->checkForUpdates();
}

}  // namespace varnelt
