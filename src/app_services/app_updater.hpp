#pragma once
// The update check. UpdateEngine stands where an appcast update framework would: it fetches the
// feed (HTTPS; same-scheme redirects only), compares the newest release with this build and
// tells the user about it, and never downloads, installs or runs anything. AppUpdater decides
// when a check may run, keeps the application from checking a remote feed while offline,
// mirrors the engine's state for the interface and logs every decision and answer.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QObject>
#include <QPointer>
#include <QUrl>

#include "app_services/appcast.hpp"
#include "app_services/seams.hpp"
#include "app_services/user_defaults.hpp"

class QNetworkAccessManager;
class QNetworkReply;

namespace varnelt {

// The engine's calls back: one log line each.
class UpdaterEvents {
public:
    explicit UpdaterEvents(std::function<void(const std::string&)> log) : log_(std::move(log)) {}
    void didFindValidUpdate(const std::string& displayVersion, const std::string& version);
    void didNotFindUpdate();
    void didAbortWithError(const std::string& description);

private:
    std::function<void(const std::string&)> log_;
};

class UpdateEngine final : public QObject {
    Q_OBJECT
public:
    struct Setup {
        QUrl feedURL;
        std::string build;  // this build's number
        UserDefaults* defaults = nullptr;
        Clock* clock = nullptr;
        Presenter* presenter = nullptr;
        UrlOpener* urlOpener = nullptr;
    };

    static constexpr std::chrono::hours checkInterval{24};
    static constexpr qint64 maxFeedBytes = 4 << 20;

    UpdateEngine(Setup setup, UpdaterEvents* events);
    ~UpdateEngine() override;

    // Starts the daily automatic checks. At most once.
    void startUpdater();
    bool started() const { return started_; }
    // A check whose every answer is shown to the user.
    void checkForUpdates();
    // A check that shows only a release it finds.
    void checkForUpdatesInBackground();
    // False while a check runs.
    bool canCheckForUpdates() const { return !checking_; }
    // "automaticallyChecksForUpdates" in the user defaults; on when never set.
    bool automaticallyChecksForUpdates() const;
    void setAutomaticallyChecksForUpdates(bool on);
    const QUrl& feedURL() const { return setup_.feedURL; }

Q_SIGNALS:
    void canCheckForUpdatesChanged(bool canCheck);

private:
    void check(bool interactive);
    void finished(QNetworkReply* reply, bool interactive);
    void fail(const std::string& description, bool interactive);
    void setChecking(bool checking);
    void scheduledTick();

    Setup setup_;
    UpdaterEvents* events_;
    std::unique_ptr<QNetworkAccessManager> network_;
    std::unique_ptr<Timer> schedule_;
    bool started_ = false;
    bool checking_ = false;
};

class AppUpdater final : public QObject {
    Q_OBJECT
public:
    struct Services {
        UserDefaults* defaults = nullptr;
        Clock* clock = nullptr;
        Reachability* reachability = nullptr;
        Presenter* presenter = nullptr;
        UrlOpener* urlOpener = nullptr;
        Environment environment;
        QUrl feedURL;       // the build's "FeedURL"
        std::string build;  // the build stamp's build number
    };

    // The application's own services and feed.
    static Services standardServices(Presenter& presenter);

    AppUpdater(bool startingUpdater, std::function<void(const std::string&)> log, Services services);
    ~AppUpdater() override;

    // A background check after `delay`, unless under a test host or not started.
    void checkAtLaunch(std::chrono::milliseconds delay);
    // An interactive check, or the offline alert.
    void checkFromMenu();

    bool canCheck() const { return canCheck_; }
    bool checksAutomatically() const;
    void setChecksAutomatically(bool on);
    // Offline, unless the feed is served from this machine.
    bool isOffline() const;

    bool isTestHost() const { return isTestHost_; }
    bool avviato() const { return avviato_; }
    UpdateEngine& controller() { return *controller_; }

Q_SIGNALS:
    void canCheckChanged(bool canCheck);
    void checksAutomaticallyChanged(bool on);

private:
    void launchCheck();
    void setCanCheck(bool value);

    Services services_;
    std::function<void(const std::string&)> log_;
    UpdaterEvents events_;
    bool isTestHost_;
    bool avviato_;
    bool canCheck_ = false;
    std::unique_ptr<UpdateEngine> controller_;
    std::unique_ptr<Timer> launchTimer_;
};

}  // namespace varnelt
