#pragma once
// The one object through which the application reports on its own health: at launch it arms
// the crash watch and learns whether the previous run ended abnormally, keeps a life sign while
// the application runs, hands that end to the crash reports model and writes the beta diary;
// on request it assembles a problem or idea report and mails or saves it.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QObject>

#include "app_services/app_identity.hpp"
#include "app_services/beta_diary.hpp"
#include "app_services/beta_report.hpp"
#include "app_services/crash_queue.hpp"
#include "app_services/crash_watch.hpp"
#include "app_services/seams.hpp"

namespace varnelt {

// What the reporter asks of the crash reports model.
class CrashReportsSeam {
public:
    virtual ~CrashReportsSeam() = default;
    virtual void queueSuddenQuit(const std::string& text, Instant date) = 0;
    // Sends the queued reports when upload is allowed and the user consented; returns at once.
    virtual void sendPending() = 0;
};

class BetaReporter final : public QObject {
    Q_OBJECT
public:
    struct Services {
        Clock* clock = nullptr;
        Environment environment;
        Mailer* mailer = nullptr;
        UrlOpener* urlOpener = nullptr;
        Presenter* presenter = nullptr;
        std::filesystem::path executable;  // where the application runs from
        std::function<BetaReport::System()> probe = &BetaReport::System::current;
        std::function<void(const CrashWatch&)> installHandlers = [](const CrashWatch& w) { w.installHandlers(); };
    };

    static constexpr std::chrono::seconds lifeSignInterval{60};
    static constexpr std::size_t mailtoCharacters = 6000;

    // The application's own clock, environment, mail program, URL opener and executable.
    static Services standardServices(Presenter& presenter);

    // Without a folder the reporter uses the identity's Beta folder and its crash queue beside it.
    BetaReporter(const AppIdentity& identity, std::optional<std::filesystem::path> folder, Services services);
    ~BetaReporter() override;

    // The model that queues and sends crash reports; none calls nothing.
    void setCrashReports(CrashReportsSeam* crashReports) { crashReports_ = crashReports; }

    void start();
    void quit();

    BetaReport report(const std::string& comment, const std::optional<std::string>& details) const;
    // Hands the report to the mail program with its text attached; otherwise opens a mailto:
    // address. True when one of them took it.
    bool mail(const BetaReport& report);
    // Lets the user save the report's text.
    void save(const BetaReport& report);
    void forget();

    const std::optional<std::string>& crash() const { return crash_; }
    const std::optional<std::string>& context() const { return context_; }
    void setContext(const std::optional<std::string>& context);

    const AppIdentity& identity() const { return identity_; }
    BetaDiary& diary() { return diary_; }
    const CrashWatch& watch() const { return watch_; }
    const CrashQueue& crashQueue() const { return queue_; }
    bool usesDefaultDirectory() const { return usesDefaultDirectory_; }
    bool hasLifeSigns() const { return lifeSigns_ != nullptr; }
    // <cacheHome>/<support folder>/Reports: the mail attachments, removed after a day.
    std::filesystem::path attachmentFolder() const;

    static bool isTestHost(bool usesDefaultDirectory, const Environment& environment);
    // Empty when the executable lies under /usr/, /opt/, /app/ or <home>/.local/ (installed);
    // ", outside Applications" otherwise.
    static std::string outsideApplicationsSuffix(const std::filesystem::path& executable,
                                                 const std::filesystem::path& home);
    // "0x" and the address of the main executable's ELF header, or "?".
    static std::string loadAddress();

Q_SIGNALS:
    void crashChanged();
    void contextChanged();

private:
    void setCrash(const std::optional<std::string>& crash);

    AppIdentity identity_;
    Services services_;
    bool usesDefaultDirectory_;
    std::filesystem::path folder_;
    BetaDiary diary_;
    CrashWatch watch_;
    CrashQueue queue_;
    CrashReportsSeam* crashReports_ = nullptr;
    std::unique_ptr<Timer> lifeSigns_;
    std::optional<std::string> crash_;
    std::optional<std::string> context_;
};

}  // namespace varnelt
