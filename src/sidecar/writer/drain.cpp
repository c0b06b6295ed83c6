// The drain that empties the queue, suspension of photos, and the syncs before writes are told.
#include <fcntl.h>
#include <sys/stat.h>

#include "platform/file_descriptor.hpp"
#include "platform/file_ops.hpp"
#include "platform/sys_seam.hpp"
#include "sidecar/sidecar.hpp"
#include "sidecar/writer/queue_core.hpp"
#include "vocabulary/photo_file_lock.hpp"

namespace varnelt::SidecarWriter {

namespace fs = std::filesystem;

namespace {

thread_local const Core* drainOf = nullptr;

// One device-wide sync covers every sidecar written on that device; flushing after this many
// writes bounds how much a crash can take back.
constexpr int writesPerFlush = 32;
constexpr double photoLockTimeoutSeconds = 10;
// Photos written into their files together: every temporary of a group is on disk before the
// first exchange, so a group stops growing at this many photos or bytes of them, which bounds
// the room it needs beside them.
constexpr std::size_t groupPhotos = writesPerFlush;
constexpr std::uintmax_t groupBytes = 256ull << 20;

}  // namespace

bool Core::isDrainThread() const { return drainOf == this; }

void Core::startDrain() {
    s.draining = true;
    // The previous pass has told the executor it is over; its thread only has to return.
    if (drainThread_.joinable()) drainThread_.join();
    drainCounter_ = 0;
    drainThread_ = std::thread([this] { drainBody(); });
}

bool Core::joinFinishedDrain() {
    if (s.draining) return false;
    if (drainThread_.joinable()) drainThread_.join();
    return true;
}

void Core::drainBody() {
    drainOf = this;
    if (setup.delay > std::chrono::nanoseconds::zero()) {
        try {
            if (setup.sleep) setup.sleep(setup.delay);
            else std::this_thread::sleep_for(setup.delay);
        } catch (...) { reportDropped(); }
    }
    try {
        for (;;) {
            std::vector<Taken> group = executor->call([this] { return takeGroup(); });
            if (group.empty()) return;
            // The wait for the lock happens here, off the executor; the write itself is a job. As
            // for one photo, a lock not had within the timeout does not hold the write back.
            if (group.size() == 1) {
                PhotoFileLock::run(group.front().photo, PhotoFileLock::folder(), photoLockTimeoutSeconds,
                                   [&](bool) { executor->call([&] { writeTaken(group.front()); }); });
                continue;
            }
            std::vector<Path> photos;
            for (const auto& taken : group) photos.push_back(taken.photo);
            PhotoFileLock::runAll(photos, PhotoFileLock::folder(), photoLockTimeoutSeconds,
                                  [&](bool) { executor->call([&] { writeGroup(group); }); });
        }
    } catch (...) {
        // Only a failure to allocate gets here; the pass ends and the next intake starts another.
        executor->call([this] {
            if (s.draining) endDrain();
        });
    }
}

std::optional<Core::Taken> Core::takeNext() {
    while (!s.order.empty()) {
        const Path photo = s.order.front();
        s.order.pop_front();
        auto queued = s.queued.find(photo);
        if (queued == s.queued.end()) continue;
        Pending change = std::move(queued->second);
        s.queued.erase(queued);
        if (s.suspended.count(pathOf(photo))) {
            auto held = s.aside.find(photo);
            if (held != s.aside.end()) held->second = Pending::merge(held->second, change);
            else s.aside.emplace(photo, std::move(change));
            if (s.order.empty()) {
                flushSyncs();
                drainCounter_ = 0;
            }
            tell(setup.onPending, s.queued.size());
            continue;
        }
        return Taken{photo, std::move(change)};
    }
    endDrain();
    return std::nullopt;
}

bool Core::writesInFile(const Path& photo) const {
    if (!setup.embedded || !setup.embedded->writeAll) return false;
    std::error_code ec;
    return fs::exists(photo, ec) && !Sidecar::isRaw(photo) && !Sidecar::isHeif(photo);
}

std::vector<Core::Taken> Core::takeGroup() {
    std::vector<Taken> group;
    std::optional<Taken> first = takeNext();
    if (!first) return group;
    group.push_back(std::move(*first));
    if (!writesInFile(group.front().photo)) return group;
    std::error_code ec;
    std::uintmax_t bytes = fs::file_size(group.front().photo, ec);
    if (ec) bytes = 0;
    // The photos in files that come next in the queue's order join it; anything else ends it.
    while (!s.order.empty() && group.size() < groupPhotos) {
        const Path photo = s.order.front();
        auto queued = s.queued.find(photo);
        if (queued == s.queued.end()) {
            s.order.pop_front();
            continue;
        }
        if (s.suspended.count(pathOf(photo)) || !writesInFile(photo)) break;
        const std::uintmax_t size = fs::file_size(photo, ec);
        if (!ec && bytes + size > groupBytes) break;
        bytes += ec ? 0 : size;
        s.order.pop_front();
        group.push_back(Taken{photo, std::move(queued->second)});
        s.queued.erase(queued);
    }
    return group;
}

void Core::writeGroup(const std::vector<Taken>& group) {
    std::vector<std::pair<Pending, Path>> inFile;
    for (const auto& taken : group) {
        // What writeOne does before it writes into the file.
        std::error_code ec;
        if (!fs::exists(taken.photo, ec)) {
            try {
                if (!s.movedAway.count(pathOf(taken.photo)))
                    recordFailure(taken.photo, "foto non trovata", taken.change);
            } catch (...) { reportDropped(); }
            continue;
        }
        inFile.emplace_back(taken.change, taken.photo);
    }
    try {
        writeEmbeddedAll(inFile);
    } catch (...) { reportDropped(); }
    drainCounter_ += static_cast<int>(group.size());
    if (drainCounter_ >= writesPerFlush || s.order.empty()) {
        flushSyncs();
        drainCounter_ = 0;
    }
    tell(setup.onPending, s.queued.size());
}

void Core::writeTaken(const Taken& taken) {
    try {
        writeOne(taken.change, taken.photo);
    } catch (...) { reportDropped(); }
    if (++drainCounter_ >= writesPerFlush || s.order.empty()) {
        flushSyncs();
        drainCounter_ = 0;
    }
    tell(setup.onPending, s.queued.size());
}

void Core::endDrain() {
    flushSyncs();
    s.draining = false;
    // Those waiting for the drain look again: a new one may have started before they run.
    auto waiters = std::move(drainWaiters_);
    drainWaiters_.clear();
    for (auto& waiter : waiters) executor->post(std::move(waiter));
}

void Core::whenDrained(std::function<void()> done) {
    if (!s.draining) {
        if (done) done();
        return;
    }
    drainWaiters_.push_back([this, done = std::move(done)]() mutable { whenDrained(std::move(done)); });
}

void Core::suspend(const std::vector<Path>& photos, std::function<void()> done) {
    if (s.draining) {
        drainWaiters_.push_back([this, photos, done = std::move(done)]() mutable { suspend(photos, std::move(done)); });
        return;
    }
    for (const auto& photo : photos) s.suspended.insert(pathOf(photo));
    for (const auto& photo : photos) {
        if (auto identity = FileIdentity::forURL(photo)) s.suspendedIdentity.insert_or_assign(pathOf(photo), *identity);
        else s.suspendedIdentity.erase(pathOf(photo));
    }
    if (done) done();
}

void Core::resume(const std::vector<Path>& photos) {
    for (const auto& photo : photos) s.suspended.erase(pathOf(photo));
    for (const auto& photo : photos) {
        const std::string path = pathOf(photo);
        std::optional<std::pair<Path, Pending>> held;
        for (auto it = s.aside.begin(); it != s.aside.end(); ++it) {
            if (pathOf(it->first) != path) continue;
            held.emplace(it->first, std::move(it->second));
            s.aside.erase(it);
            break;
        }
        std::error_code ec;
        if (fs::exists(photo, ec)) {
            s.movedAway.erase(path);
            std::optional<FileIdentity> before;
            if (auto it = s.suspendedIdentity.find(path); it != s.suspendedIdentity.end()) {
                before = it->second;
                s.suspendedIdentity.erase(it);
            }
            // A change of the file during the suspension was the owner's: waiting rewrites
            // made before it still belong to this photo.
            noteOwnRewrite(path, before, FileIdentity::forURL(photo));
            if (held) {
                const Pending aside = std::move(held->second);
                queue(held->first, [&aside](Pending& change) { change = Pending::merge(aside, change); });
            }
        } else {
            s.movedAway.insert(path);
        }
    }
}

void Core::noteWritten(const Written& record, const std::optional<Path>& folder, bool quiet) {
    if (folder) {
        struct stat st {};
        if (::stat(folder->c_str(), &st) == 0)
            s.unsynced.insert_or_assign(static_cast<std::uint64_t>(st.st_dev), folder->string());
    }
    if (!quiet) s.deferred.push_back(record);
}

void Core::flushSyncs() {
    for (const auto& [device, folder] : s.unsynced) {
        const fileops::FileDescriptor fd = fileops::openFile(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (!fd) continue;
        if (sys::syncfs(fd.get()) != 0) (void)fileops::fullSync(fd.get());
        ++s.fullSyncs;
    }
    s.unsynced.clear();
    auto records = std::move(s.deferred);
    s.deferred.clear();
    for (const auto& record : records) tell(setup.onWritten, record);
}

}  // namespace varnelt::SidecarWriter
