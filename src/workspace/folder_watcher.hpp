#pragma once
// Watches one folder while the application runs and fills the empty credit fields of every new
// photo once it has stopped changing and is completely written, with an undo journal per fill.
// Photos already there when watching starts are never touched. Main thread only, except fill and
// isComplete, which touch no watcher state.
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app_services/user_defaults.hpp"
#include "credit/credit_resolved.hpp"
#include "platform/dates.hpp"
#include "vocabulary/camera_bodies_file.hpp"
#include "workspace/worker_pool.hpp"

namespace varnelt::workspace {

using Texts = std::vector<std::string>;

class FolderWatcher final : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<std::filesystem::path> folder READ folder NOTIFY folderChanged)
    Q_PROPERTY(int filled READ filled NOTIFY filledChanged)
    Q_PROPERTY(std::optional<std::string> lastFilled READ lastFilled NOTIFY lastFilledChanged)
    Q_PROPERTY(varnelt::workspace::Texts failed READ failed NOTIFY failedChanged)
    Q_PROPERTY(bool isReachable READ isReachable NOTIFY isReachableChanged)
    Q_PROPERTY(int partial READ partial NOTIFY partialChanged)

public:
    // What was seen of a new file on a tick; a date that cannot be read is absent.
    struct Stamp {
        std::int64_t size = -1;
        std::optional<Instant> modified;
        bool operator==(const Stamp&) const = default;
    };
    struct FillResult {
        int filled = 0;
        int partial = 0;
        Texts failures;
        std::optional<std::string> lastFile;
    };

    // The settings key holding the watched folder's path while it is watched.
    static const QString settingsKey;

    FolderWatcher(std::filesystem::path journalFolder, UserDefaults& defaults, QObject* parent = nullptr);
    ~FolderWatcher() override;  // waits for a fill in flight

    const std::optional<std::filesystem::path>& folder() const { return folder_; }
    int filled() const { return filled_; }
    const std::optional<std::string>& lastFilled() const { return lastFilled_; }
    const Texts& failed() const { return failed_; }
    bool isReachable() const { return isReachable_; }
    int partial() const { return partial_; }

    // The template to fill with; an empty global until the model sets its own.
    std::function<CreditResolved()> resolved;
    // How long ago, in seconds, a file must have last changed before it is filled.
    double minimumAge = 10;
    // Now, for the age of a file.
    std::function<Instant()> clock = [] { return std::chrono::system_clock::now(); };
    // Read once per fill; "Camera Bodies.json" of the family folder unless a test puts another.
    CameraBodiesFile cameraBodiesFile;

    // Watches the folder with a tick every `interval` seconds, remembered in the settings.
    void start(const std::filesystem::path& folder, double interval);
    // Watches again the folder remembered in the settings, every 3 seconds; nothing when one is watched.
    void resume();
    // Stops watching; the counters stay until the next start.
    void stop();
    // One pass over the folder; the timer drives it.
    void tick();
    // Whether the folder is there, and the files already present when that is still to be taken.
    void baseline();

    // Whether the photo is completely written: its container whole (else an image the metadata
    // reader takes), and a JPEG's end-of-image marker within its last 64 bytes.
    static bool isComplete(const std::filesystem::path& file);
    // Fills the photos' empty fields by the template, in list order, one journal for the fill
    // made at the first write. Any thread; touches no watcher state.
    static FillResult fill(const std::vector<std::filesystem::path>& photos, const CreditResolved& resolved,
                           const std::filesystem::path& journalFolder, const CameraBodiesFile& bodiesFile);

Q_SIGNALS:
    void folderChanged();
    void filledChanged();
    void lastFilledChanged();
    void failedChanged();
    void isReachableChanged();
    void partialChanged();

private:
    void setFolder(std::optional<std::filesystem::path> value);
    void setFilled(int value, bool announce = false);
    void setLastFilled(std::optional<std::string> value);
    void setFailed(Texts value, bool announce = false);
    void setIsReachable(bool value);
    void setPartial(int value, bool announce = false);
    void fillDone(const FillResult& result);

    std::optional<std::filesystem::path> folder_;
    int filled_ = 0;
    std::optional<std::string> lastFilled_;
    Texts failed_;
    std::set<std::filesystem::path> known_;
    std::map<std::filesystem::path, Stamp> pending_;
    std::unique_ptr<QTimer> timer_;
    bool working_ = false;
    std::filesystem::path journalFolder_;
    UserDefaults& defaults_;
    bool isReachable_ = true;
    int partial_ = 0;
    bool needsBaseline_ = true;
    std::map<std::filesystem::path, int> unreadableTicks_;
    // Fills run here, below the user's own work.
    WorkerPool fillPool_;
};

}  // namespace varnelt::workspace
