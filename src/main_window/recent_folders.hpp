#pragma once
// "Pick up where you left off": up to three recent folders as cards side by side, the newest
// first. Each card names the folder and its parent, shows a count the caller computes, says when
// the folder is gone or its disk unplugged, and opens the folder when clicked. The panel knows
// nothing of photos or of where the recents live: the caller passes the folders, the counting,
// the label of a count, the check for an unplugged disk and the actions.
//
// A card's checks and its count run on a thread pool; their results come back to the card by a
// queued call and are dropped when the card is gone or has started a newer run meanwhile.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include <QPointer>
#include <QStringList>
#include <QWidget>

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QThreadPool;
class QTimer;

namespace varnelt {

class CardButton;

namespace kit {
class Etichetta;
class Simbolo;
}  // namespace kit

struct RecentFolders {
    // Called on a pool thread: what to show as the folder's count; none when it cannot be counted.
    using Counting = std::function<std::optional<std::int64_t>(const std::filesystem::path&)>;
    // The status line for a count; main thread.
    using CountLabel = std::function<QString(std::int64_t)>;
    // Called on a pool thread: the name of the disk the folder lives on when that disk is not
    // connected; none otherwise.
    using DetachedDisk = std::function<std::optional<QString>(const std::filesystem::path&)>;
    using Action = std::function<void(const std::filesystem::path&)>;

    // Whether the kernel marks the block device `name` ("sdb1", "mmcblk0p1") removable, under
    // the sysfs mounted at `sys`; a partition answers for its disk.
    static bool isRemovableBlockDevice(const QString& name, const QString& sys = QStringLiteral("/sys"));
};

// The action that removes a folder from the recents, for the panels inside `container`; an
// empty action takes the remove away from them. Panels read the nearest ancestor's.
void setRemoveRecentFolder(QWidget& container, RecentFolders::Action remove);
RecentFolders::Action removeRecentFolder(const QWidget& widget);

class RecentFolderCard : public QWidget {
    Q_OBJECT
public:
    // Why the folder cannot be used.
    struct Note {
        enum class Kind { unplugged, missing };
        Kind kind = Kind::missing;
        QString disk;  // the unplugged disk's name

        static Note missing() { return {Kind::missing, {}}; }
        static Note unplugged(const QString& disk) { return {Kind::unplugged, disk}; }
        QString text() const;
        bool operator==(const Note&) const = default;
    };

    // One run of the background work; a new key starts a new run.
    struct TaskKey {
        std::filesystem::path url;
        int volumesChanged = 0;
        bool operator==(const TaskKey&) const = default;
    };

    // Built by the panel. `onMissing` is told after every check whether the folder is missing.
    RecentFolderCard(std::filesystem::path url, RecentFolders::Counting counting, RecentFolders::CountLabel countLabel,
                     RecentFolders::DetachedDisk detachedDisk, bool checksMissing, std::function<void(bool)> onMissing,
                     QThreadPool& pool, QWidget* parent = nullptr);

    const std::filesystem::path& url() const { return url_; }
    bool checksMissing() const { return checksMissing_; }
    TaskKey taskKey() const { return {url_, volumesChanged_}; }
    int volumesChanged() const { return volumesChanged_; }
    const std::optional<std::int64_t>& count() const { return count_; }
    const std::optional<Note>& note() const { return note_; }
    bool isOnExternalDrive() const { return external_; }

    // What the card shows.
    QString statusText() const;
    double contentOpacity() const;
    // The symbol at the top-trailing corner; empty for none (a missing folder keeps the space).
    std::string_view badge() const;

    // A volume was mounted or unmounted: the work runs again.
    void volumesDidChange();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void run();
    void takeNote(const TaskKey& key, const std::optional<Note>& note, bool external);
    void takeCount(const TaskKey& key, const std::optional<std::int64_t>& count);
    void refresh();

    std::filesystem::path url_;
    RecentFolders::Counting counting_;
    RecentFolders::CountLabel countLabel_;
    RecentFolders::DetachedDisk detachedDisk_;
    bool checksMissing_;
    std::function<void(bool)> onMissing_;
    QThreadPool& pool_;
    bool started_ = false;
    int volumesChanged_ = 0;
    std::optional<std::int64_t> count_;
    std::optional<Note> note_;
    bool external_ = false;

    kit::Simbolo* folder_;
    kit::Simbolo* badge_;
    kit::Etichetta* name_;
    kit::Etichetta* parent_;
    kit::Etichetta* status_;
};

class RecentFoldersView : public QWidget {
    Q_OBJECT
public:
    static constexpr int maximumWidth = 640;
    static constexpr int slotCount = 3;
    static constexpr int volumeCheckMs = 2000;

    // `pool` runs the cards' work; the application's global pool when not given.
    RecentFoldersView(std::vector<std::filesystem::path> folders, RecentFolders::Counting counting,
                      RecentFolders::CountLabel countLabel, RecentFolders::DetachedDisk detachedDisk,
                      RecentFolders::Action open, QWidget* parent = nullptr, QThreadPool* pool = nullptr);

    void setFolders(std::vector<std::filesystem::path> folders);
    // As wide as it may be: the cards share the row in thirds.
    QSize sizeHint() const override;

    // The cards shown, newest first, and the empty slots after them.
    std::vector<RecentFolderCard*> cards() const;
    int fillers() const;
    // The card's button, and its remove button while one shows.
    QAbstractButton* cardButton(const std::filesystem::path& folder) const;
    QAbstractButton* removeButton(const std::filesystem::path& folder) const;
    const std::set<std::filesystem::path>& missing() const { return missing_; }

    // Compares the mounted volumes with the last look; every change runs the cards' work again.
    void checkVolumes();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend void setRemoveRecentFolder(QWidget&, RecentFolders::Action);
    struct Slot {
        CardButton* button = nullptr;
        RecentFolderCard* card = nullptr;
        QAbstractButton* remove = nullptr;
    };
    void rebuild();
    void followRemove();
    void placeRemove(const Slot& slot) const;
    void volumesSeen(const QStringList& volumes);

    std::vector<std::filesystem::path> folders_;
    RecentFolders::Counting counting_;
    RecentFolders::CountLabel countLabel_;
    RecentFolders::DetachedDisk detachedDisk_;
    RecentFolders::Action open_;
    RecentFolders::Action remove_;
    QThreadPool& pool_;
    std::set<std::filesystem::path> missing_;
    std::vector<Slot> slots_;
    std::vector<QWidget*> fillers_;
    QHBoxLayout* row_;
    QTimer* volumeTimer_;
    std::optional<QStringList> volumes_;
    bool lookingAtVolumes_ = false;
};

}  // namespace varnelt
