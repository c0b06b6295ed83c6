#include "platform/sys_seam.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform/file_descriptor.hpp"

namespace varnelt::sys {

namespace {

thread_local Hook* currentHook = nullptr;

// Asks the hook; on a fault sets errno and answers true.
bool faulted(Call call, std::size_t* count = nullptr) {
    if (!currentHook) return false;
    Fault f = currentHook->before(call);
    if (f.error != 0) {
        errno = f.error;
        return true;
    }
    if (count) *count = std::min(*count, f.maxBytes);
    return false;
}

}  // namespace

std::string_view toText(Call call) {
    static constexpr std::array<std::string_view, 27> names = {
        "open",      "close",       "read",     "write",   "fsync",           "lstat",    "fstat",
        "access",    "rename",      "exchange", "link",    "unlink",          "fchmod",   "fchown",
        "listxattr", "getxattr",    "setxattr", "utimens", "statvfs",         "getflags", "copyRange",
        "syncfs",    "openBeneath", "openat",   "pread",   "renameNoReplace", "lease",
    };
    auto i = static_cast<std::size_t>(call);
    return i < names.size() ? names[i] : std::string_view("?");
}

ScopedHook::ScopedHook(Hook& hook) : previous_(currentHook) { currentHook = &hook; }
ScopedHook::~ScopedHook() { currentHook = previous_; }

Fault FailNth::before(Call call) {
    if (!only_.empty() && std::find(only_.begin(), only_.end(), call) == only_.end()) return {};
    ++counted_;
    if (n_ != 0 && counted_ == n_) {
        fired_ = true;
        failed_ = call;
        return {error_};
    }
    return {};
}

int open(const char* path, int flags, mode_t mode) {
    if (faulted(Call::open)) return -1;
    return ::open(path, flags, mode);
}

int openat(int folder, const char* path, int flags, mode_t mode) {
    if (faulted(Call::openat)) return -1;
    return ::openat(folder, path, flags, mode);
}

int openBeneath(int folder, const char* path, int flags, mode_t mode) {
    if (faulted(Call::openBeneath)) return -1;
    struct open_how how {};
    how.flags = static_cast<std::uint64_t>(flags);
    how.mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    return static_cast<int>(::syscall(SYS_openat2, folder, path, &how, sizeof how));
}

int close(int fd) {
    if (faulted(Call::close)) {
        // A failed close still releases the descriptor on Linux; do the same so nothing leaks.
        int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return ::close(fd);
}

ssize_t read(int fd, void* buffer, std::size_t count) {
    if (faulted(Call::read, &count)) return -1;
    return ::read(fd, buffer, count);
}

ssize_t write(int fd, const void* buffer, std::size_t count) {
    if (faulted(Call::write, &count)) return -1;
    if (count == 0) return 0;
    return ::write(fd, buffer, count);
}

int fsync(int fd) {
    if (faulted(Call::fsync)) return -1;
    return ::fsync(fd);
}

namespace {

// Threads kept for work a caller hands off and goes on: started syncs, late closes. Starting a
// thread for every photo cost more than the sync it overlapped, so they stay, and end after a
// while without work. Never destroyed: a thread may still be waiting on it at exit.
//
// A fork first lets every one of them finish its jobs and end, and waits until each has exited:
// a child made while one of them is starting or ending can inherit a lock it held (the
// sanitizers' thread registry among them) and hang at its first thread or allocation.
class Workers {
public:
    static Workers& shared() {
        static std::once_flag once;
        std::call_once(once, [] {
            instance = new Workers;
            pthread_atfork([] { instance->endAll(); }, [] { instance->reopen(); },
                           // A child has none of the parent's threads: it starts with workers of its own.
                           [] { instance = new Workers; });
        });
        return *instance;
    }

    // False when no thread could be had for the job and none is running, or while a fork is
    // under way: the caller then runs the job itself.
    bool post(std::function<void()> job) {
        std::vector<std::thread> ended;
        bool posted = true;
        {
            std::lock_guard lock(mutex_);
            ended = takeEnded();
            if (closed_) {
                posted = false;
            } else {
                jobs_.push_back(std::move(job));
                if (jobs_.size() > idle_ && running_ < kMostThreads) {
                    try {
                        threads_.emplace_back([this] { loop(); });
                        ++running_;
                    } catch (const std::system_error&) {
                        if (running_ == 0) {
                            jobs_.pop_back();
                            posted = false;
                        }
                    }
                }
                if (idle_ > 0) wake_.notify_one();
            }
        }
        for (auto& t : ended) t.join();
        return posted;
    }

private:
    static constexpr std::size_t kMostThreads = 32;  // a group's syncs all in flight at once
    static constexpr auto kIdleEnd = std::chrono::seconds(10);
    static inline Workers* instance = nullptr;

    void loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            const bool work = wake_.wait_for(lock, kIdleEnd, [this] { return !jobs_.empty() || closed_; });
            --idle_;
            if (!work || jobs_.empty()) {
                --running_;
                endedIds_.push_back(std::this_thread::get_id());  // joined by the next post or fork
                return;
            }
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            job = nullptr;
            lock.lock();
        }
    }

    // The threads that have left their loop, taken out to be joined; the lock is held.
    std::vector<std::thread> takeEnded() {
        std::vector<std::thread> ended;
        for (const auto id : endedIds_) {
            const auto at =
                std::find_if(threads_.begin(), threads_.end(), [id](const std::thread& t) { return t.get_id() == id; });
            if (at == threads_.end()) continue;
            ended.push_back(std::move(*at));
            threads_.erase(at);
        }
        endedIds_.clear();
        return ended;
    }

    void endAll() {
        std::vector<std::thread> all;
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
            all = std::move(threads_);
            threads_.clear();
            wake_.notify_all();
        }
        for (auto& t : all) t.join();
        std::lock_guard lock(mutex_);
        endedIds_.clear();  // all joined: a stale id could name a later thread
    }

    void reopen() {
        std::lock_guard lock(mutex_);
        closed_ = false;
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    std::vector<std::thread::id> endedIds_;
    std::size_t idle_ = 0;
    std::size_t running_ = 0;
    bool closed_ = false;
};

}  // namespace

struct StartedFsync::State {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    int error = 0;
};

StartedFsync::StartedFsync(int fd, Then then) : state_(std::make_shared<State>()) {
    // An interruption is retried, as fullSync does; each retry is a call of its own.
    int error = 0;
    while (faulted(Call::fsync)) {
        if (errno != EINTR) {
            error = errno;
            break;
        }
    }
    const bool closes = then == closing;
    // A failed close releases the descriptor all the same, and nobody reads its answer.
    if (closes) (void)faulted(Call::close);
    if (error != 0) {
        if (closes) ::close(fd);
        state_->error = error;
        state_->finished = true;
        return;
    }
    auto job = [fd, closes, state = state_] {
        const int synced = fileops::retryOnEINTR([fd] { return ::fsync(fd); }) == 0 ? 0 : errno;
        if (closes) ::close(fd);
        std::lock_guard lock(state->mutex);
        state->error = synced;
        state->finished = true;
        state->done.notify_all();
    };
    if (!Workers::shared().post(job)) job();  // no thread to be had: the sync runs here
}

StartedFsync StartedFsync::answered(int error) {
    StartedFsync over;
    over.state_ = std::make_shared<State>();
    over.state_->error = error;
    over.state_->finished = true;
    return over;
}

StartedFsync::~StartedFsync() { (void)wait(); }

StartedFsync::StartedFsync(StartedFsync&& other) noexcept = default;

StartedFsync& StartedFsync::operator=(StartedFsync&& other) noexcept {
    if (this != &other) {
        (void)wait();
        state_ = std::move(other.state_);
    }
    return *this;
}

int StartedFsync::wait() {
    if (!state_) return 0;
    std::unique_lock lock(state_->mutex);
    state_->done.wait(lock, [this] { return state_->finished; });
    return state_->error;
}

void closeLater(int fd) {
    if (fd < 0) return;
    if (faulted(Call::close)) {
        ::close(fd);  // released all the same, as close does
        return;
    }
    if (!Workers::shared().post([fd] { ::close(fd); })) ::close(fd);
}

int lstat(const char* path, struct stat* out) {
    if (faulted(Call::lstat)) return -1;
    return ::lstat(path, out);
}

int fstat(int fd, struct stat* out) {
    if (faulted(Call::fstat)) return -1;
    return ::fstat(fd, out);
}

int access(const char* path, int mode) {
    if (faulted(Call::access)) return -1;
    return ::access(path, mode);
}

int rename(const char* from, const char* to) {
    if (faulted(Call::rename)) return -1;
    return ::rename(from, to);
}

int exchange(const char* a, const char* b) {
    if (faulted(Call::exchange)) return -1;
#ifdef SYS_renameat2
    return static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE));
#else
    (void)a;
    (void)b;
    errno = ENOSYS;
    return -1;
#endif
}

int renameNoReplace(const char* from, const char* to) {
    if (faulted(Call::renameNoReplace)) return -1;
#ifdef SYS_renameat2
    return static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE));
#else
    (void)from;
    (void)to;
    errno = ENOSYS;
    return -1;
#endif
}

namespace {

// SIGIO ends a process by default. Nothing here asks for it, but a lease (or any descriptor set
// to signal) names this process as its owner: once the first lease is taken it is ignored, unless
// the program has its own handler. Once per process: a later choice of the program's stands.
void ignoreSigioOnce() {
    static const bool settled = [] {
        struct sigaction now {};
        if (::sigaction(SIGIO, nullptr, &now) == 0 && now.sa_handler == SIG_DFL && !(now.sa_flags & SA_SIGINFO)) {
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            sigemptyset(&ignore.sa_mask);
            (void)::sigaction(SIGIO, &ignore, nullptr);
        }
        return true;
    }();
    (void)settled;
}

}  // namespace

int readLease(int fd) {
    if (faulted(Call::lease)) return -1;
    // NFS and SMB grant a lease only with the server's delegation or oplock and refuse it with
    // EAGAIN otherwise, writer or none.
    struct statfs where {};
    if (::fstatfs(fd, &where) != 0) return -1;
    if (isNetworkShare(where)) {
        errno = ENOTSUP;
        return -1;
    }
    ignoreSigioOnce();
    // Taking the lease makes this process its owner, signalled when someone opens the file for
    // writing: with SIGIO unless the descriptor names another signal first. SIGURG is ignored by
    // default, so the kernel drops it; it means out-of-band data only on a socket whose owner was
    // set, which nothing here does, while SIGCHLD would wake Qt's child reaper and SIGWINCH
    // whatever follows a terminal's size. Not a realtime signal: its queue overflowing falls back
    // to SIGIO.
    if (::fcntl(fd, F_SETSIG, SIGURG) != 0) return -1;
    if (::fcntl(fd, F_SETLEASE, F_RDLCK) != 0) return -1;
    if (currentHook) currentHook->leaseTaken(fd);
    // The break is seen through F_GETLEASE (leaseStands): no owner, no signal at all.
    (void)::fcntl(fd, F_SETOWN, 0);
    return 0;
}

int leaseStands(int fd) {
    if (faulted(Call::lease)) return -1;
    const int type = ::fcntl(fd, F_GETLEASE);
    if (type < 0) return -1;
    return type == F_RDLCK ? 1 : 0;  // F_UNLCK: a writer's open is breaking it
}

bool isNetworkShare(const struct statfs& where) {
    switch (static_cast<unsigned long>(where.f_type)) {
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case CIFS_SUPER_MAGIC:
    case SMB2_SUPER_MAGIC: return true;
    default: return false;
    }
}

int fileSystemType(int fd, std::uint64_t* out) {
    if (currentHook) {
        if (auto v = currentHook->fileSystemType(fd)) {
            *out = *v;
            return 0;
        }
    }
    struct statfs where {};
    if (::fstatfs(fd, &where) != 0) return -1;
    *out = static_cast<std::uint64_t>(where.f_type);
    return 0;
}

bool hasFixedOwners(std::uint64_t type) {
    constexpr std::uint64_t ntfs3 = 0x7366746e, ntfsClassic = 0x5346544e;  // not in linux/magic.h
    switch (type) {
    case MSDOS_SUPER_MAGIC:
    case EXFAT_SUPER_MAGIC:
    case ntfs3:
    case ntfsClassic: return true;
    default: return false;
    }
}

int link(const char* from, const char* to) {
    if (faulted(Call::link)) return -1;
    return ::link(from, to);
}

int unlink(const char* path) {
    if (faulted(Call::unlink)) return -1;
    return ::unlink(path);
}

int fchmod(int fd, mode_t mode) {
    if (faulted(Call::fchmod)) return -1;
    return ::fchmod(fd, mode);
}

int fchown(int fd, uid_t uid, gid_t gid) {
    if (faulted(Call::fchown)) return -1;
    return ::fchown(fd, uid, gid);
}

ssize_t flistxattr(int fd, char* names, std::size_t size) {
    if (faulted(Call::listxattr)) return -1;
    return ::flistxattr(fd, names, size);
}

ssize_t fgetxattr(int fd, const char* name, void* value, std::size_t size) {
    if (faulted(Call::getxattr)) return -1;
    return ::fgetxattr(fd, name, value, size);
}

int fsetxattr(int fd, const char* name, const void* value, std::size_t size, int flags) {
    if (faulted(Call::setxattr)) return -1;
    return ::fsetxattr(fd, name, value, size, flags);
}

int utimensat(const char* path, const struct timespec times[2]) {
    if (faulted(Call::utimens)) return -1;
    return ::utimensat(AT_FDCWD, path, times, AT_SYMLINK_NOFOLLOW);
}

ssize_t copyFileRange(int from, int to, std::size_t count) {
    if (faulted(Call::copyRange, &count)) return -1;
    return ::copy_file_range(from, nullptr, to, nullptr, count, 0);
}

int freeSpace(const char* folder, std::uint64_t* out) {
    if (faulted(Call::statvfs)) return -1;
    if (currentHook) {
        if (auto v = currentHook->freeSpace(folder)) {
            *out = *v;
            return 0;
        }
    }
    struct statvfs s {};
    if (::statvfs(folder, &s) != 0) return -1;
    std::uint64_t avail = s.f_bavail, unit = s.f_frsize;
    std::uint64_t bytes = 0;
    *out = __builtin_mul_overflow(avail, unit, &bytes) ? UINT64_MAX : bytes;
    return 0;
}

int fileFlags(int fd, unsigned* out) {
    if (faulted(Call::getflags)) return -1;
    if (currentHook) {
        if (auto v = currentHook->fileFlags(fd)) {
            *out = *v;
            return 0;
        }
    }
    // The kernel reads and writes an int here, whatever the ioctl number says.
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) return -1;
    *out = static_cast<unsigned>(flags);
    return 0;
}

int syncfs(int fd) {
    if (faulted(Call::syncfs)) return -1;
    return ::syncfs(fd);
}

ssize_t pread(int fd, void* buffer, std::size_t count, off_t offset) {
    if (faulted(Call::pread, &count)) return -1;
    return ::pread(fd, buffer, count, offset);
}

}  // namespace varnelt::sys
