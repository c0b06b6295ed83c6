#pragma once
// The family's sidecar write queue. It takes in marks, orientation, keyword and IPTC changes one
// photo at a time, merges them with whatever still waits for the same photo, and writes them
// from a background drain into the photo's XMP sidecar (RAW and HEIF photos) or, through the
// owner's route, into the photo file. Changes that cannot be written wait in a rewrite queue
// kept in a file across restarts, and are written only to the photo they were made for.
//
// Every operation runs on the queue's own serial executor, one at a time, so the state needs no
// lock. Called from any other thread, an operation waits until it has run. Called from the
// executor itself (from a callback), an operation that changes something is posted to run right
// after the current one, and one that only reads answers at once (so do canEmbed and
// reloadRewrites, whose answer is needed there); the waiting operations (suspend,
// waitUntilDrained) never wait there. The queue must not be destroyed from a callback. The drain's pause and its waits for the
// cross-application photo lock happen on a worker thread of their own, never on the executor.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "sidecar/iptc_patch.hpp"
#include "sidecar/label_profile.hpp"
#include "sidecar/writer/pending.hpp"
#include "sidecar/writer/records.hpp"
#include "sidecar/writer/rewrite_file.hpp"
#include "vocabulary/errore_file_comune.hpp"
#include "vocabulary/file_identity.hpp"
#include "vocabulary/marks.hpp"

namespace varnelt {
class SerialExecutor;
}

namespace varnelt::SidecarWriter {

class Core;

class Queue {
public:
    using Path = std::filesystem::path;
    using Edit = std::function<void(Pending&)>;

    // What the owner gives at creation. Every callback is called on the executor, in the middle
    // of the operation that calls it; an empty one is not called. An exception leaving a
    // callback is dropped, so that a faulty owner cannot leave the queue half changed.
    struct Setup {
        LabelProfile profile = LabelProfile::lightroomEnglish();
        // Pause at the start of each drain pass, so that changes arriving close together gather.
        std::chrono::nanoseconds delay{0};
        // Where the rewrite queue is kept; absent keeps it in memory only.
        std::optional<Path> rewriteFile;
        std::function<void(std::size_t photos)> onPending;
        std::function<void(const Failure&)> onFailure;
        std::function<void(const Written&)> onWritten;
        std::function<void(const Path& photo)> onNewer;
        std::function<void(std::size_t changes)> onRewrite;
        std::function<void(std::size_t paths)> onSetAside;
        std::optional<EmbeddedFileWriter> embedded;
        std::function<void(const Path& photo)> onFileRewritten;
        std::function<void(const Path& photo, bool writing)> onRewriting;
        std::function<void(const Path& photo, Unwritable why)> onUnwritable;
        // The wait used for `delay`, called on the drain's worker thread; empty sleeps the thread.
        std::function<void(std::chrono::nanoseconds)> sleep;
    };

    // The marks a photo file held and the owner's `before` when the queue first wrote its marks.
    struct EmbeddedFirst {
        Marks file;
        Marks selects;
        bool operator==(const EmbeddedFirst&) const = default;
    };

    // The stored state, as the owner (and a test) may read it. Paths are standardized path
    // texts; `queued`, `order` and `aside` hold the photo paths as they were given.
    struct State {
        std::vector<Failure> failures;
        std::int64_t writes = 0;
        std::int64_t fullSyncs = 0;
        std::vector<Written> deferred;
        std::map<std::uint64_t, std::string> unsynced;  // device number to folder
        bool saveFailing = false;
        std::map<Path, Pending> queued;
        std::deque<Path> order;
        bool draining = false;
        std::set<std::string> suspended;
        std::map<Path, Pending> aside;
        std::set<std::string> movedAway;
        RewriteMap rewrite;
        std::set<std::string> foreign;
        std::map<std::string, std::unordered_map<FileIdentity, FileIdentity>> ownRewrites;
        std::map<std::string, FileIdentity> suspendedIdentity;
        std::optional<Path> rewriteFile;
        LabelProfile profile;
        std::map<std::string, std::optional<std::vector<std::uint8_t>>> originals;
        std::map<std::string, std::optional<std::vector<std::uint8_t>>> lastWritten;
        std::set<std::string> extra;
        std::map<std::string, SidecarStamp> stamps;
        std::map<std::string, bool> embeddable;
        std::set<std::string> refused;
        std::optional<ErroreFileComune> unreadableRewrite;
        std::optional<Path> damagedRewrite;
        std::set<std::string> lost;
        std::map<std::string, EmbeddedFirst> embeddedFirst;
        std::map<std::string, Marks> embeddedOriginals;
    };

    // Reads the rewrite file at once when there is one; starts no drain, saves nothing and
    // calls no callback.
    explicit Queue(Setup setup);
    // Waits until every queued change has been written (or recorded as failed), then stops.
    ~Queue();
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;

    // Reading.
    State snapshot() const;
    std::vector<Failure> failures() const;
    std::int64_t writes() const;
    std::int64_t fullSyncs() const;
    std::size_t queuedCount() const;
    std::vector<std::string> rewritePaths() const;
    std::vector<std::string> foreignPaths() const;
    std::optional<ErroreFileComune> unreadableRewrite() const;
    std::optional<Path> damagedRewrite() const;

    // Setting. A save failure that is being reported is not reported again to a new callback.
    void setProfile(LabelProfile profile);
    void setOnSaveError(std::function<void(const std::optional<std::string>&)> onSaveError);

    // Stamps, counts and renamed photos.
    std::size_t pendingCount(const std::vector<std::string>& paths) const;
    void addStamps(const std::map<std::string, SidecarStamp>& stamps);
    std::map<std::string, SidecarStamp> stampsFor(const std::set<std::string>& paths) const;
    void setStamp(const Path& photo, const SidecarStamp& stamp);
    // Old photo path to new photo path.
    void followRenames(const std::map<std::string, std::string>& renames);

    // Taking in changes.
    void queue(const Path& photo, Edit edit);
    void queueMarks(const Path& photo, const Marks& marks, MarkFields fields, Instant date,
                    std::optional<FileIdentity> identity, std::optional<Marks> before);
    void queueOrientation(const Path& photo, int orientation, Instant date, std::optional<FileIdentity> identity);
    void queueKeyword(const Path& photo, std::optional<std::string> keyword);
    // False, and nothing queued, for a photo that is not RAW or an empty patch.
    bool queueIPTC(const Path& photo, const IPTCPatch& patch);
    void queueRemember(const Path& photo);
    void queueRestore(const Path& photo);

    // Waiting rewrites and photos of the same name. Absent photos: every waiting one.
    void retryRewrites(std::optional<std::vector<Path>> photos = std::nullopt);
    void noteOwnRewrite(const Path& photo, std::optional<FileIdentity> before, std::optional<FileIdentity> after);
    void refuseSameName(const Path& photo);

    // Suspension and the drain. suspend waits for a running drain to end first.
    void suspend(const std::vector<Path>& photos);
    void resume(const std::vector<Path>& photos);
    void waitUntilDrained();
    // The same two without waiting: `done` is called on the executor once they have happened.
    void suspendThen(const std::vector<Path>& photos, std::function<void()> done);
    void whenDrained(std::function<void()> done);

    // The steps the drain is made of, for owners that drive a write themselves.
    std::optional<bool> canEmbed(const Path& photo);
    void writeOne(const Pending& change, const Path& photo);
    void writeEmbedded(const Pending& change, const Path& photo);
    void noteWritten(const Written& record, std::optional<Path> folder, bool quiet);
    void flushSyncs();
    void recordFailure(const Path& photo, const std::string& message, std::optional<Pending> change);
    void saveRewrites();
    bool reloadRewrites();

private:
    template <class F>
    void change(F&& f);
    template <class F>
    auto inspect(F&& f) const;

    std::unique_ptr<Core> core_;
    std::unique_ptr<SerialExecutor> executor_;
};

}  // namespace varnelt::SidecarWriter
