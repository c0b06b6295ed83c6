#pragma once
// The sidecar write queue's state and operations as they run on its executor. Only the queue
// (sidecar_writer_queue.cpp) and this folder's sources see it; nothing here is thread-safe on
// its own: every member function runs on the executor, except drainBody, which is the drain's
// worker thread and touches the state only through jobs it posts.
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/serial_executor.hpp"
#include "sidecar/writer/sidecar_writer_queue.hpp"

namespace varnelt::SidecarWriter {

class Core {
public:
    using Path = std::filesystem::path;
    using Edit = Queue::Edit;

    explicit Core(Queue::Setup setup);

    Queue::Setup setup;
    Queue::State s;
    std::function<void(const std::optional<std::string>&)> onSaveError;
    SerialExecutor* executor = nullptr;

    // The standardized path text of a photo, as every path-keyed map holds it.
    static std::string pathOf(const Path& photo);

    // Calls a callback of the owner; an exception leaving it is dropped.
    template <class F, class... Args>
    static void tell(const F& callback, Args&&... args) {
        if (!callback) return;
        try {
            callback(std::forward<Args>(args)...);
        } catch (...) { reportDropped(); }
    }
    static void reportDropped();

    // Taking in changes.
    void queue(const Path& photo, const Edit& edit);
    void queueMarks(const Path& photo, const Marks& marks, MarkFields fields, Instant date,
                    std::optional<FileIdentity> identity, std::optional<Marks> before);
    void queueOrientation(const Path& photo, int orientation, Instant date, std::optional<FileIdentity> identity);
    void queueKeyword(const Path& photo, std::optional<std::string> keyword);
    bool queueIPTC(const Path& photo, const IPTCPatch& patch);
    void queueRemember(const Path& photo);
    void queueRestore(const Path& photo);
    static bool acceptsIPTC(const Path& photo, const IPTCPatch& patch);

    // Waiting rewrites and photos of the same name.
    FileIdentity resolve(const std::string& path, FileIdentity identity) const;
    void foldRewrites(const Path& photo, Pending& change);
    void retryRewrites(const std::optional<std::vector<Path>>& photos);
    void noteOwnRewrite(const std::string& path, std::optional<FileIdentity> before, std::optional<FileIdentity> after);
    void refuseSameName(const Path& photo);
    void wake(const Path& photo);

    // Stamps, counts and renamed photos.
    std::size_t pendingCount(const std::vector<std::string>& paths) const;
    void addStamps(const std::map<std::string, SidecarStamp>& stamps);
    std::map<std::string, SidecarStamp> stampsFor(const std::set<std::string>& paths) const;
    void setStamp(const Path& photo, const SidecarStamp& stamp);
    void followRenames(const std::map<std::string, std::string>& renames);

    // The rewrite queue and its file.
    void recordFailure(const Path& photo, const std::string& message, std::optional<Pending> change);
    void saveRewrites();
    bool reloadRewrites();
    std::size_t rewriteCount() const;

    // Writing.
    void writeOne(Pending change, const Path& photo);
    std::optional<bool> canEmbed(const Path& photo);
    void writeEmbedded(const Pending& change, const Path& photo);
    // Photos written into their files together through the route's writeAll; each as
    // writeEmbedded writes it.
    void writeEmbeddedAll(const std::vector<std::pair<Pending, Path>>& photos);

    // The drain, suspension and syncs.
    void startDrain();
    void drainBody();
    void suspend(const std::vector<Path>& photos, std::function<void()> done);
    void resume(const std::vector<Path>& photos);
    void whenDrained(std::function<void()> done);
    void noteWritten(const Written& record, const std::optional<Path>& folder, bool quiet);
    void flushSyncs();
    // Joins the thread of a finished drain; false while one runs.
    bool joinFinishedDrain();

    // True on the worker thread of this queue's drain.
    bool isDrainThread() const;

private:
    struct Taken {
        Path photo;
        Pending change;
    };
    // One step of the drain: the next change to write, or absent once the pass has ended.
    std::optional<Taken> takeNext();
    void writeTaken(const Taken& taken);
    // The next change and, when it goes into a photo file and the route writes many at once, the
    // changes of the photo files right after it in the queue's order, within a group's bounds.
    std::vector<Taken> takeGroup();
    bool writesInFile(const Path& photo) const;
    void writeGroup(const std::vector<Taken>& group);
    void endDrain();

    // The steps of writeOne for a sidecar (write_one.cpp).
    struct SidecarDraft;
    bool readSidecar(SidecarDraft& draft, const Pending& change);
    void settleNewerEdit(SidecarDraft& draft, Pending& change);
    void restoreOriginal(SidecarDraft& draft);
    bool applyEdits(SidecarDraft& draft, Pending& change);
    bool applyIPTC(SidecarDraft& draft, Pending& change);
    void finishSidecar(SidecarDraft& draft, const Pending& change);

    // The steps of writeEmbedded (write_embedded.cpp).
    struct EmbeddedMarks;
    std::optional<EmbeddedMarks> embeddedMarks(const Pending& change, const Path& photo);
    void embeddedWriteFailed(const Pending& change, const Path& photo, std::exception_ptr error);
    // A photo on its way into its file: what to write, and its identity before.
    struct EmbeddedStep {
        EmbeddedFileWriter::Request request;
        std::optional<FileIdentity> before;
    };
    // Everything before the write (absent when nothing is to be written), and everything after.
    std::optional<EmbeddedStep> startEmbedded(const Pending& change, const Path& photo);
    void finishEmbedded(const Pending& change, const EmbeddedStep& step, bool rewritten, std::exception_ptr error);

    // Set while a damaged rewrite file could not be moved aside: it must not be written until
    // the move works, and its salvaged entries are already in memory.
    bool damagedStuck_ = false;
    std::thread drainThread_;
    int drainCounter_ = 0;
    std::vector<std::function<void()>> drainWaiters_;
};

}  // namespace varnelt::SidecarWriter
