#pragma once
// The marks a user gives to photos while culling (stars, colour label, pick or reject flag,
// rotation), keyed by a normalised path, with undo and redo, a diary entry for every change and
// one callback per committed change. It follows the identity (size and modification second) of
// each photo file, so that marks stay with the photo and not with a path that now holds another
// file: the state of a replaced file is parked and comes back when that file does.
//
// A store lives on one thread (the main thread); only beginRewriting and endRewriting may be
// called from any thread. Loading does its heavy work on a background executor and applies the
// results on the main one.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cull/cull_diary.hpp"
#include "cull/diary_entry.hpp"
#include "platform/dates.hpp"
#include "platform/executor.hpp"
#include "vocabulary/file_identity.hpp"
#include "vocabulary/marks.hpp"

namespace varnelt {

// One undoable step.
struct CullChange {
    struct Item {
        std::string path;  // path key
        Marks before;
        Marks after;
        std::int64_t epoch = 0;  // the path's epoch when the item was made
        friend bool operator==(const Item&, const Item&) = default;
    };

    std::vector<Item> items;  // at most one per path

    // before and after swapped in every item; order and epochs kept.
    CullChange inverted() const;
    // The parts of the marks that differ between before and after in some item.
    MarkFields changedFields() const;
    // Whether some item goes from mirrored to not mirrored or back.
    bool togglesMirror() const;

    friend bool operator==(const CullChange&, const CullChange&) = default;
};

struct CullCounts {
    std::int64_t viewed = 0;
    std::int64_t total = 0;
    std::int64_t kept = 0;
    std::int64_t rejected = 0;
    friend bool operator==(const CullCounts&, const CullCounts&) = default;
};

class CullStore {
public:
    using Path = std::filesystem::path;
    // Path key to the identity the caller read for the file.
    using Listing = std::map<std::string, FileIdentity>;
    // The marks stored inside a photo file; called on the background executor.
    using EmbeddedMarks = std::function<std::optional<Marks>(const Path& photo)>;
    using ChangeHandler = std::function<void(const CullChange&)>;

    // The state of one file version set aside.
    struct Parked {
        std::optional<Marks> marks;
        std::optional<FileIdentity> rejectIdentity;
        std::optional<Instant> lastChange;
        std::optional<SidecarStamp> stamp;
        bool known = false;
        bool touched = false;
        bool viewed = false;
        bool unwritten = false;
        std::int64_t epoch = 0;
        friend bool operator==(const Parked&, const Parked&) = default;
    };

    explicit CullStore(std::shared_ptr<CullDiary> diary = nullptr);
    ~CullStore();
    CullStore(const CullStore&) = delete;
    CullStore& operator=(const CullStore&) = delete;

    const std::shared_ptr<CullDiary>& diary() const { return diary_; }

    // Path keys: "." and ".." resolved lexically, no trailing "/", compared byte for byte (two
    // spellings of a name in Unicode are two files). Remembered process-wide, up to
    // pathKeyCacheLimit paths; a path with ".." is worked out on every call.
    static std::string pathKey(const Path& photo);
    static constexpr std::size_t pathKeyCacheLimit = 100000;
    static std::size_t pathKeyCacheSize();
    // The last component of the key in lower case, "|", the size, "|", the modification second.
    static std::string nameKey(std::string_view pathKey, const FileIdentity& identity);

    // Changing marks. Each answers the change it committed, or nothing when nothing changed.
    std::optional<CullChange> apply(const CullAction& action, const std::vector<Path>& photos);
    std::optional<CullChange> rotate(const std::map<Path, std::int64_t>& quarterTurns);
    std::optional<CullChange> setMarks(const std::map<Path, Marks>& marks,
                                       std::optional<DiaryEntry::Origin> origin = std::nullopt);
    static Marks applyAction(const Marks& marks, const CullAction& action);

    // Undo and redo. A step whose photo was replaced meanwhile applies only to the photos that
    // are still the files it was made for.
    std::optional<CullChange> undo();
    std::optional<CullChange> redo();
    bool canUndo() const { return !undoStack_.empty(); }
    bool canRedo() const { return !redoStack_.empty(); }
    std::size_t undoCount() const { return undoStack_.size(); }
    std::size_t redoCount() const { return redoStack_.size(); }
    std::optional<CullChange> lastUndo() const;
    std::optional<CullChange> lastRedo() const;
    void clearRedo() { redoStack_.clear(); }

    Marks currentMarks(const Path& photo) const;
    const ChangeHandler& onChange() const { return onChange_; }
    void setOnChange(ChangeHandler handler) { onChange_ = std::move(handler); }

    // Fills the store from the diary: entries of the photos under `folders` first (then
    // afterFolders), then the rest; `done` at the end. Reading the diary and the files runs on
    // `background`, every change of the store on `main`, which must be the store's thread. The
    // store must outlive the load, or the load stops at its next step on `main`.
    void load(EmbeddedMarks embeddedMarks, std::vector<std::string> folders, std::function<void()> afterFolders,
              Executor& main, Executor& background, std::function<void()> done = {});

    // Views and bookkeeping.
    void markViewed(const Path& photo);
    bool isViewed(const Path& photo) const;
    void touch(const std::vector<Path>& photos);
    std::set<std::string> seedMarks(const std::map<std::string, Marks>& marks);
    void noteSidecar(const Path& photo, std::optional<SidecarStamp> stamp, std::optional<Instant> upTo, bool written);
    void markWritten(const std::set<std::string>& pathKeys);
    const std::unordered_set<std::string>& unwritten() const { return unwritten_; }
    bool twinsWritten() const { return twinsWritten_; }
    void setTwinsWritten(bool written) { twinsWritten_ = written; }

    // The application's own rewrites of a photo file; begin and end from any thread.
    void beginRewriting(const Path& photo);
    void endRewriting(const Path& photo);
    void finishRewrite(const Path& photo);
    void acceptRewrite(const Path& photo, std::optional<FileIdentity> identity);

    // Questions.
    bool isKnownOrTouched(const Path& photo) const;
    bool hasCurrentState(const Path& photo) const;
    std::optional<FileIdentity> identityOf(const Path& photo) const;
    std::optional<Instant> lastChangeOf(const Path& photo) const;
    std::optional<SidecarStamp> stampOf(const Path& photo) const;
    const std::unordered_map<std::string, FileIdentity>& identities() const { return identities_; }
    const std::unordered_map<std::string, SidecarStamp>& stamps() const { return stamps_; }
    std::map<std::string, Marks> marksInFolder(const Path& folder) const;
    CullCounts counts(const std::vector<Path>& photos) const;
    std::vector<std::string> rejectedPaths() const;
    // Whether a rejected photo is still the file that was rejected; nothing when it is not rejected.
    std::optional<bool> rejectStillSame(const Path& photo) const;
    std::optional<Parked> parkedState(const Path& photo, const FileIdentity& identity) const;
    void waitForDiary() const;

    // Listings and moved files.
    std::set<std::string> reconcile(const Listing& listing, const std::map<std::string, Marks>& embeddedMarks);
    // New path to old path of the photos that took over a vanished file's marks.
    std::map<std::string, std::string> adoptMoved(const Listing& listing);
    // Old path to new path in; new key to old key of the moves carried out.
    std::map<std::string, std::string> followMoves(const std::map<std::string, std::string>& moves);

private:
    struct LoadRun;
    struct ReplayInput;

    std::int64_t epochOf(const std::string& key) const;
    void setIdentity(const std::string& key, std::optional<FileIdentity> identity);
    void refreshIdentities(const std::vector<std::string>& keys);
    void park(const std::string& key, const FileIdentity& identity);
    bool unpark(const std::string& key, const FileIdentity& identity);
    bool isRewriting(const std::string& key) const;
    bool identityMatches(const std::string& key) const;
    bool hasState(const std::string& key) const;
    bool isUntracked(const std::string& key) const;
    std::optional<CullChange> changeFromRule(const std::vector<std::string>& keys,
                                             const std::function<Marks(const std::string&, const Marks&)>& rule);
    std::optional<CullChange> pushAndCommit(std::vector<CullChange::Item> items,
                                            std::optional<DiaryEntry::Origin> origin);
    void commit(const CullChange& change, std::optional<DiaryEntry::Origin> origin);
    std::vector<CullChange::Item> applicableItems(const std::vector<CullChange::Item>& items);
    std::optional<CullChange> moveStep(std::vector<CullChange>& from, std::vector<CullChange>& to, bool invert);
    void appendToDiary(std::vector<DiaryEntry> entries) const;
    void replay(const ReplayInput& input);

    std::shared_ptr<CullDiary> diary_;
    std::unordered_map<std::string, Marks> marks_;
    std::unordered_set<std::string> viewed_;
    std::unordered_set<std::string> touched_;
    std::unordered_set<std::string> known_;
    std::unordered_map<std::string, FileIdentity> rejectIdentities_;
    std::unordered_map<std::string, FileIdentity> identities_;
    std::unordered_map<std::string, std::unordered_set<std::string>> byName_;
    std::unordered_map<std::string, FileIdentity> listed_;
    std::unordered_map<std::string, Instant> lastChanges_;
    std::unordered_map<std::string, SidecarStamp> stamps_;
    std::vector<CullChange> undoStack_;
    std::vector<CullChange> redoStack_;
    std::unordered_map<std::string, std::int64_t> epochs_;
    std::int64_t nextEpoch_ = 1;
    mutable std::mutex rewritingMutex_;
    std::unordered_set<std::string> rewriting_;
    ChangeHandler onChange_;
    std::unordered_set<std::string> unwritten_;
    bool twinsWritten_ = false;
    std::unordered_map<std::string, std::unordered_map<FileIdentity, Parked>> parked_;
    // Shared with the jobs of a load, which stop when the store is gone.
    std::shared_ptr<bool> alive_;
};

}  // namespace varnelt
