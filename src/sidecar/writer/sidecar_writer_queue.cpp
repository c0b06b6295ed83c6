/*
 * Passes the public calls on to a Core through a serial executor, so that its operations run one
 * at a time. Changes go through change and plain reads through inspect; on the executor itself the
 * first is put off and the second answered at once. Calls that wait for the drain post a request
 * holding a promise and block on its future, which must not happen on the executor or the drain
 * thread, because the promise depends on both. Posted work holds a raw Core pointer, so the core
 * has to outlive the executor.
 */
#include "sidecar/writer/sidecar_writer_queue.hpp"

#include <future>

#include "sidecar/writer/queue_core.hpp"
#include "platform/serial_executor.hpp"

namespace varnelt::SidecarWriter {

// The core has read its rewrite file before the executor exists, so no operation can run ahead of
// the loaded state. The core's executor pointer is set last and is not available in its
// constructor.
Queue::Queue(Setup setup)
    : core_(std::make_unique<Core>(std::move(setup))),
      executor_(std::make_unique<SerialExecutor>("the sidecar writer")) {
    core_->executor = executor_.get();
}

Queue::~Queue() {
    // On either of these threads the wait would block the very thread the drain needs, so it is
    // left out there.
    if (!executor_->isCurrent() && !core_->isDrainThread()) {
        // Changes posted by callbacks may start another pass after the first has ended.
        for (;;) {
            waitUntilDrained();
            // An answer of false sends the loop round to wait again.
            if (executor_->call([this] { return core_->joinFinishedDrain(); })) break;
        }
    }
    // The executor goes first, since its tasks point to the core without owning it.
    executor_.reset();
    core_.reset();
}

// A change posted from the executor runs right after the operation in progress; waiting for it
// there would never end.
template <class F>
void Queue::change(F&& f) {
    // The posted task takes the function over, because the caller's frame is gone when it runs;
    // the direct call can borrow it, as it returns only after the run. Functions given to change
    // must therefore capture their arguments by value.
    Core* core = core_.get();
    if (executor_->isCurrent()) executor_->post([core, f = std::forward<F>(f)]() mutable { f(*core); });
    else executor_->call([core, &f] { f(*core); });
}

// The return type is deduced, so this definition must stay above the functions that use it. In a
// callback, a read that follows a change still sees the state from before it: queue and then
// queuedCount gives the old count.
template <class F>
auto Queue::inspect(F&& f) const {
    const Core* core = core_.get();
    return executor_->call([core, &f] { return f(*core); });
}

// The lambda returns by value, so the caller gets a copy taken between operations or, from a
// callback, in the middle of one.
Queue::State Queue::snapshot() const {
    return inspect([](const Core& c) { return c.s; });
}
std::vector<Failure> Queue::failures() const {
    return inspect([](const Core& c) { return c.s.failures; });
}
std::int64_t Queue::writes() const {
    return inspect([](const Core& c) { return c.s.writes; });
}
std::int64_t Queue::fullSyncs() const {
    return inspect([](const Core& c) { return c.s.fullSyncs; });
}
std::size_t Queue::queuedCount() const {
    return inspect([](const Core& c) { return c.s.queued.size(); });
}
std::vector<std::string> Queue::rewritePaths() const {
    return inspect([](const Core& c) {
        std::vector<std::string> paths;
        for (const auto& [path, list] : c.s.rewrite) paths.push_back(path);
        return paths;
    });
}
std::vector<std::string> Queue::foreignPaths() const {
    return inspect([](const Core& c) { return std::vector<std::string>(c.s.foreign.begin(), c.s.foreign.end()); });
}
std::optional<ErroreFileComune> Queue::unreadableRewrite() const {
    return inspect([](const Core& c) { return c.s.unreadableRewrite; });
}
std::optional<Queue::Path> Queue::damagedRewrite() const {
    return inspect([](const Core& c) { return c.s.damagedRewrite; });
}

void Queue::setProfile(LabelProfile profile) {
    change([profile = std::move(profile)](Core& c) { c.s.profile = profile; });
}
void Queue::setOnSaveError(std::function<void(const std::optional<std::string>&)> onSaveError) {
    change([onSaveError = std::move(onSaveError)](Core& c) { c.onSaveError = onSaveError; });
}

// Capturing by reference is enough here, because inspect does not return before the answer is
// there.
std::size_t Queue::pendingCount(const std::vector<std::string>& paths) const {
    return inspect([&paths](const Core& c) { return c.pendingCount(paths); });
}
void Queue::addStamps(const std::map<std::string, SidecarStamp>& stamps) {
    change([stamps](Core& c) { c.addStamps(stamps); });
}
std::map<std::string, SidecarStamp> Queue::stampsFor(const std::set<std::string>& paths) const {
    return inspect([&paths](const Core& c) { return c.stampsFor(paths); });
}
void Queue::setStamp(const Path& photo, const SidecarStamp& stamp) {
    change([photo, stamp](Core& c) { c.setStamp(photo, stamp); });
}
void Queue::followRenames(const std::map<std::string, std::string>& renames) {
    change([renames](Core& c) { c.followRenames(renames); });
}

void Queue::queue(const Path& photo, Edit edit) {
    change([photo, edit = std::move(edit)](Core& c) { c.queue(photo, edit); });
}
void Queue::queueMarks(const Path& photo, const Marks& marks, MarkFields fields, Instant date,
                       std::optional<FileIdentity> identity, std::optional<Marks> before) {
    change([=](Core& c) { c.queueMarks(photo, marks, fields, date, identity, before); });
}
void Queue::queueOrientation(const Path& photo, int orientation, Instant date, std::optional<FileIdentity> identity) {
    change([=](Core& c) { c.queueOrientation(photo, orientation, date, identity); });
}
void Queue::queueKeyword(const Path& photo, std::optional<std::string> keyword) {
    change([photo, keyword = std::move(keyword)](Core& c) { c.queueKeyword(photo, keyword); });
}
bool Queue::queueIPTC(const Path& photo, const IPTCPatch& patch) {
    // Whether the patch is taken depends on nothing but the arguments.
    if (!Core::acceptsIPTC(photo, patch)) return false;
    change([photo, patch](Core& c) { c.queueIPTC(photo, patch); });
    // True means that the patch was accepted, not that it has been written; from a callback it has
    // not even reached the queue yet.
    return true;
}
void Queue::queueRemember(const Path& photo) {
    change([photo](Core& c) { c.queueRemember(photo); });
}
void Queue::queueRestore(const Path& photo) {
    change([photo](Core& c) { c.queueRestore(photo); });
}

void Queue::retryRewrites(std::optional<std::vector<Path>> photos) {
    change([photos = std::move(photos)](Core& c) { c.retryRewrites(photos); });
}
void Queue::noteOwnRewrite(const Path& photo, std::optional<FileIdentity> before, std::optional<FileIdentity> after) {
    change([=](Core& c) { c.noteOwnRewrite(Core::pathOf(photo), before, after); });
}
void Queue::refuseSameName(const Path& photo) {
    change([photo](Core& c) { c.refuseSameName(photo); });
}

void Queue::suspend(const std::vector<Path>& photos) {
    Core* core = core_.get();
    // On return from this branch the photos are not suspended yet. A caller that must know when
    // they are uses suspendThen.
    if (executor_->isCurrent() || core->isDrainThread()) {
        // The drain this would wait for is the caller's own: suspend once it has ended.
        executor_->post([core, photos] { core->suspend(photos, {}); });
        return;
    }
    // A plain call would return as soon as core->suspend does, which can be before a running drain
    // has ended. The promise is fulfilled only by the callback, and it lives in this frame, which
    // the wait below keeps alive until then.
    std::promise<void> done;
    std::future<void> suspended = done.get_future();
    // When the executor takes no more work nobody would fulfil the promise, so this throws instead
    // of waiting forever.
    if (!executor_->post([core, photos, &done] { core->suspend(photos, [&done] { done.set_value(); }); }))
        throw std::runtime_error("the sidecar writer has stopped");
    suspended.get();
}

void Queue::resume(const std::vector<Path>& photos) {
    change([photos](Core& c) { c.resume(photos); });
}

// Returns at once on the executor and on the drain thread, with nothing waited for. Elsewhere it
// covers the drain up to the moment the callback runs; changes posted later can start another,
// which is why the destructor loops.
void Queue::waitUntilDrained() {
    Core* core = core_.get();
    if (executor_->isCurrent() || core->isDrainThread()) return;
    std::promise<void> done;
    std::future<void> drained = done.get_future();
    if (!executor_->post([core, &done] { core->whenDrained([&done] { done.set_value(); }); }))
        throw std::runtime_error("the sidecar writer has stopped");
    drained.get();
}

// Does not block, so it can be used from callbacks. If the executor has stopped, done is never
// called.
void Queue::suspendThen(const std::vector<Path>& photos, std::function<void()> done) {
    Core* core = core_.get();
    (void)executor_->post([core, photos, done = std::move(done)]() mutable { core->suspend(photos, std::move(done)); });
}

void Queue::whenDrained(std::function<void()> done) {
    Core* core = core_.get();
    (void)executor_->post([core, done = std::move(done)]() mutable { core->whenDrained(std::move(done)); });
}

// Uses the executor directly because inspect offers only a const Core and change returns no
// answer.
std::optional<bool> Queue::canEmbed(const Path& photo) {
    // Answered at once even on the executor: it only fills the route's answer cache.
    return executor_->call([this, &photo] { return core_->canEmbed(photo); });
}
void Queue::writeOne(const Pending& pending, const Path& photo) {
    change([pending, photo](Core& c) { c.writeOne(pending, photo); });
}
void Queue::writeEmbedded(const Pending& pending, const Path& photo) {
    change([pending, photo](Core& c) { c.writeEmbedded(pending, photo); });
}
void Queue::noteWritten(const Written& record, std::optional<Path> folder, bool quiet) {
    change([record, folder = std::move(folder), quiet](Core& c) { c.noteWritten(record, folder, quiet); });
}
void Queue::flushSyncs() {
    change([](Core& c) { c.flushSyncs(); });
}
void Queue::recordFailure(const Path& photo, const std::string& message, std::optional<Pending> pending) {
    change([photo, message, pending = std::move(pending)](Core& c) { c.recordFailure(photo, message, pending); });
}
// Called from onRewrite or onSaveError, which run in the middle of a save, this is posted and so
// does not nest inside that save.
void Queue::saveRewrites() {
    change([](Core& c) { c.saveRewrites(); });
}
// Called from a callback, it can lengthen the rewrite lists before the interrupted operation goes
// on. False means that the file must not be overwritten yet.
bool Queue::reloadRewrites() {
    // It changes the queue and answers: from the executor it runs at once, between callbacks.
    return executor_->call([this] { return core_->reloadRewrites(); });
}

}  // namespace varnelt::SidecarWriter
