#pragma once
// The system calls of the durable write paths, behind a seam. In production each function is
// the plain call. A test installs a Hook on its own thread and can make the Nth call fail with
// a chosen errno, cut reads and writes short, or stand in for the free space and the inode
// flags of a folder or file. Other threads never see another thread's hook.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>

namespace varnelt::sys {

enum class Call : std::uint8_t {
    open,
    close,
    read,
    write,
    fsync,
    lstat,
    fstat,
    access,
    rename,
    exchange,
    link,
    unlink,
    fchmod,
    fchown,
    listxattr,
    getxattr,
    setxattr,
    utimens,
    statvfs,
    getflags,
    copyRange,
    syncfs,
    openBeneath,  // openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS
    openat,
    pread,
    renameNoReplace,
    lease,  // fcntl F_SETLEASE
};

std::string_view toText(Call call);

// What a hook wants done with one call: run it (error 0), or fail it with errno = error.
// maxBytes caps the count handed to read, write and copyRange, to make them come back short.
struct Fault {
    int error = 0;
    std::size_t maxBytes = static_cast<std::size_t>(-1);
};

class Hook {
public:
    virtual ~Hook() = default;
    virtual Fault before(Call call) {
        (void)call;
        return {};
    }
    // Bytes available to this user in the folder's file system; absent asks statvfs.
    virtual std::optional<std::uint64_t> freeSpace(const char* folder) {
        (void)folder;
        return std::nullopt;
    }
    // FS_IOC_GETFLAGS bits of an open file; absent asks the file system.
    virtual std::optional<unsigned> fileFlags(int fd) {
        (void)fd;
        return std::nullopt;
    }
    // The statfs f_type of an open file's file system; absent asks the file system.
    virtual std::optional<std::uint64_t> fileSystemType(int fd) {
        (void)fd;
        return std::nullopt;
    }
    // Told when a read lease has just been taken on the descriptor, while this process is still
    // the one its break would signal: a test can open the file for writing there.
    virtual void leaseTaken(int fd) { (void)fd; }
};

// Installs a hook for the current thread until it goes out of scope (they nest).
class ScopedHook {
public:
    explicit ScopedHook(Hook& hook);
    ~ScopedHook();
    ScopedHook(const ScopedHook&) = delete;
    ScopedHook& operator=(const ScopedHook&) = delete;

private:
    Hook* previous_;
};

// Fails the nth call (1-based) among those counted, with the given errno; every call is
// counted when `only` is empty. Counts every call it sees, so a test can learn how many
// calls a whole operation makes (n = 0 never fails).
class FailNth : public Hook {
public:
    FailNth(std::size_t n, int error, std::initializer_list<Call> only = {}) : n_(n), error_(error), only_(only) {}
    Fault before(Call call) override;
    std::size_t counted() const { return counted_; }
    bool fired() const { return fired_; }
    std::optional<Call> failedCall() const { return failed_; }

private:
    std::size_t n_;
    int error_;
    std::vector<Call> only_;
    std::size_t counted_ = 0;
    bool fired_ = false;
    std::optional<Call> failed_;
};

// The calls. Each returns what the system call returns and leaves errno as it does.
int open(const char* path, int flags, mode_t mode = 0);
int openat(int folder, const char* path, int flags, mode_t mode = 0);
// openat2 below the open folder with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS: no absolute path, no
// ".." out of the folder and no symbolic link on the way (ENOSYS on kernels before 5.6).
int openBeneath(int folder, const char* path, int flags, mode_t mode = 0);
int close(int fd);
ssize_t read(int fd, void* buffer, std::size_t count);
ssize_t write(int fd, const void* buffer, std::size_t count);
int fsync(int fd);
int lstat(const char* path, struct stat* out);
int fstat(int fd, struct stat* out);
int access(const char* path, int mode);
int rename(const char* from, const char* to);
int exchange(const char* a, const char* b);  // renameat2 with RENAME_EXCHANGE
// renameat2 with RENAME_NOREPLACE: EEXIST when `to` exists; EINVAL or ENOSYS where the file
// system or kernel cannot tell.
int renameNoReplace(const char* from, const char* to);
// Takes a read lease on a file open read-only: EAGAIN while any descriptor anywhere holds the
// file open for writing, or while another program holds a lease on it whose break is under way;
// any other error where that cannot be told (ENOTSUP on NFS and SMB, whose refusal does not mean
// a writer; EINVAL where leases are off; EACCES for another owner's file). The lease ends when
// the descriptor closes. Its break never ends the process: the kernel signals the lease's owner
// (this process, until the owner is cleared just after) with SIGURG, which is ignored unless a
// handler is set, instead of SIGIO, which ends a process; and the first lease sets SIGIO itself
// to be ignored where it still has its default action.
int readLease(int fd);
// Whether the read lease taken on the descriptor still stands: 1 while it does, 0 once someone
// is opening the file for writing (their open waits until the descriptor closes), -1 with errno
// where the kernel cannot say. Faults as the lease call.
int leaseStands(int fd);
// Whether the file system is a network share (NFS, SMB), where the server does what a local
// kernel would: copies between its files, and grants leases only with its own delegation.
bool isNetworkShare(const struct statfs& where);
// The statfs f_type of the file system an open file lives on; -1 and errno on failure. A hook
// can stand in for it (a card's file system on the test's disk); no fault is injected here.
int fileSystemType(int fd, std::uint64_t* out);
// Whether files there have one owner and one set of modes for all, given when the file system
// was mounted (FAT, exFAT, NTFS): a change of either is refused (EPERM) or silently ignored.
bool hasFixedOwners(std::uint64_t type);
int link(const char* from, const char* to);
int unlink(const char* path);
int fchmod(int fd, mode_t mode);
int fchown(int fd, uid_t uid, gid_t gid);
ssize_t flistxattr(int fd, char* names, std::size_t size);
ssize_t fgetxattr(int fd, const char* name, void* value, std::size_t size);
int fsetxattr(int fd, const char* name, const void* value, std::size_t size, int flags);
int utimensat(const char* path, const struct timespec times[2]);  // does not follow a final link
ssize_t copyFileRange(int from, int to, std::size_t count);       // at both files' positions
// Bytes available to an unprivileged writer (f_bavail * f_frsize, saturating); -1 and errno on failure.
int freeSpace(const char* folder, std::uint64_t* out);
// FS_IOC_GETFLAGS; -1 and errno (ENOTTY or ENOTSUP where the file system has no flags).
int fileFlags(int fd, unsigned* out);
// Flushes the whole file system the descriptor lives on (the stand-in for a device-wide full sync).
int syncfs(int fd);
// A positioned read; the file position is left where it was.
ssize_t pread(int fd, void* buffer, std::size_t count, off_t offset);

// An fsync running on a worker thread while the caller goes on with other work (the disk's
// round trip overlaps the caller's), retried when interrupted. The calling thread's hook decides
// its fault when it starts, so a test sees the calls in the order they were made. The descriptor
// must stay open until wait() returns; the destructor waits too. Started with `closing`, the
// worker closes the descriptor after the sync (its fault decided at the start as well). A fork
// waits until the workers have done their jobs and ended; the child starts its own.
class StartedFsync {
public:
    enum Then { keepOpen, closing };
    StartedFsync() = default;
    explicit StartedFsync(int fd, Then then = keepOpen);
    ~StartedFsync();
    StartedFsync(StartedFsync&& other) noexcept;
    StartedFsync& operator=(StartedFsync&& other) noexcept;
    StartedFsync(const StartedFsync&) = delete;
    StartedFsync& operator=(const StartedFsync&) = delete;

    // One that is over already with this answer (an errno, or 0).
    static StartedFsync answered(int error);

    // 0 once the sync is done, or its errno; 0 for one never started.
    int wait();

private:
    struct State;
    std::shared_ptr<State> state_;
};

// Closes a descriptor on a worker thread, for the last descriptor of a deleted file: that close
// gives the file's blocks back (with a discard, where the disk is mounted so), which the caller
// need not wait for. The calling thread's hook decides a fault, as for close; nothing reports
// the close's result.
void closeLater(int fd);

}  // namespace varnelt::sys
