#include "platform/file_ops.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <linux/fs.h>
#include <unistd.h>

#include "platform/file_descriptor.hpp"
#include "platform/inode_flags.hpp"
#include "platform/sys_seam.hpp"

namespace varnelt::fileops {

namespace {

bool noXattrSupport(int e) { return e == ENOTSUP || e == EOPNOTSUPP || e == ENOSYS; }

// The names of a file's extended attributes, NUL-separated. Retries when the list grows
// between the size query and the read.
int listXattrs(int fd, std::vector<char>& names) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        ssize_t size = sys::flistxattr(fd, nullptr, 0);
        if (size < 0) return noXattrSupport(errno) ? (names.clear(), 0) : errno;
        names.resize(static_cast<std::size_t>(size));
        if (size == 0) return 0;
        ssize_t got = sys::flistxattr(fd, names.data(), names.size());
        if (got >= 0) {
            names.resize(static_cast<std::size_t>(got));
            return 0;
        }
        if (errno != ERANGE) return noXattrSupport(errno) ? (names.clear(), 0) : errno;
    }
    return ERANGE;
}

// One attribute's value; ENODATA when it vanished meanwhile.
int getXattr(int fd, const char* name, std::vector<std::uint8_t>& value) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        ssize_t size = sys::fgetxattr(fd, name, nullptr, 0);
        if (size < 0) return errno;
        value.resize(static_cast<std::size_t>(size));
        if (size == 0) return 0;
        ssize_t got = sys::fgetxattr(fd, name, value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<std::size_t>(got));
            return 0;
        }
        if (errno != ERANGE) return errno;
    }
    return ERANGE;
}

int copyXattrs(int from, int to) {
    std::vector<char> names;
    if (int e = listXattrs(from, names)) return e;
    std::vector<std::uint8_t> value, existing;
    for (std::size_t at = 0; at < names.size();) {
        const char* name = names.data() + at;
        std::size_t len = ::strnlen(name, names.size() - at);
        at += len + 1;
        if (len == 0) continue;
        std::string n(name, len);
        int e = getXattr(from, n.c_str(), value);
        if (e == ENODATA) continue;
        if (e) return e;
        // A fresh file may already hold the same value (a security label): leave it alone, so
        // that a namespace this user may not write does not stop the copy.
        if (getXattr(to, n.c_str(), existing) == 0 && existing == value) continue;
        if (sys::fsetxattr(to, n.c_str(), value.data(), value.size(), 0) != 0) {
            if (noXattrSupport(errno)) continue;
            return errno;
        }
    }
    return 0;
}

}  // namespace

OnDiskIdentity OnDiskIdentity::of(const struct stat& st) {
    return {st.st_dev, st.st_ino, static_cast<std::int64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtim.tv_sec),
            static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

int openRegularFile(const std::filesystem::path& path, int flags, FileDescriptor& fd, struct stat* st) {
    FileDescriptor opened = openFile(path, flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (!opened) return errno;
    struct stat info {};
    if (sys::fstat(opened.get(), &info) != 0) return errno;
    if (S_ISDIR(info.st_mode)) return EISDIR;
    if (!S_ISREG(info.st_mode)) return EINVAL;
    // From here on an ordinary descriptor: some network file systems honour O_NONBLOCK on files.
    const int status = ::fcntl(opened.get(), F_GETFL);
    if (status < 0 || ::fcntl(opened.get(), F_SETFL, status & ~O_NONBLOCK) != 0) return errno;
    if (st) *st = info;
    fd = std::move(opened);
    return 0;
}

int readWholeFile(const std::filesystem::path& path, std::vector<std::uint8_t>& out, OnDiskIdentity* identity,
                  std::uint64_t maxBytes) {
    out.clear();
    FileDescriptor fd;
    struct stat st {};
    if (int e = openRegularFile(path, O_RDONLY, fd, &st)) return e;
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes) return EFBIG;
    if (identity) *identity = OnDiskIdentity::of(st);
    // A read-only descriptor: nothing to lose when its close complains.
    if (int e = readAll(fd.get(), out, sizeHint(st))) return e;
    if (out.size() > maxBytes) {
        out.clear();
        return EFBIG;  // it grew while it was read
    }
    return 0;
}

std::size_t sizeHint(const struct stat& st) {
    if (S_ISREG(st.st_mode) && st.st_size > 0 && static_cast<std::uint64_t>(st.st_size) < (std::uint64_t{1} << 40))
        return static_cast<std::size_t>(st.st_size);
    return 0;
}

int readAll(int fd, std::vector<std::uint8_t>& out, std::size_t hint) {
    out.clear();
    // The size is a hint only: the file may be a device or change while it is read. Reading into
    // exactly that much room (plus a small probe for growth) avoids zero-filling and faulting in
    // pages that are never used.
    constexpr std::size_t probe = 64 * 1024;
    out.reserve(hint + probe);
    std::size_t filled = 0;
    for (;;) {
        if (filled == out.size()) out.resize(filled + (filled < hint ? hint - filled : probe));
        ssize_t got = retryOnEINTR([&] { return sys::read(fd, out.data() + filled, out.size() - filled); });
        if (got < 0) {
            int e = errno;
            out.clear();
            return e;
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    out.resize(filled);
    return 0;
}

int writeAll(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = retryOnEINTR([&] { return sys::write(fd, bytes.data() + done, bytes.size() - done); });
        if (n < 0) return errno;
        if (n == 0) return EIO;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

int fullSync(int fd) {
    return retryOnEINTR([&] { return sys::fsync(fd); }) == 0 ? 0 : errno;
}

int syncFolder(const std::filesystem::path& folder) {
    FileDescriptor fd = openFile(folder.empty() ? "." : folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (!fd) return errno;
    return fullSync(fd.get());
}

sys::StartedFsync startFolderSync(const std::filesystem::path& folder) {
    FileDescriptor fd = openFile(folder.empty() ? "." : folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (!fd) return sys::StartedFsync::answered(errno);
    return sys::StartedFsync(fd.release(), sys::StartedFsync::closing);
}

int makeFolders(const std::filesystem::path& folder, mode_t mode) {
    std::filesystem::path partial;
    for (const auto& part : folder) {
        partial /= part;
        if (::mkdir(partial.c_str(), mode) != 0 && errno != EEXIST) return errno;
    }
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

bool keepsNoOwnersOrModes(int fd, int error) {
    if (error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP) return true;
    std::uint64_t type = 0;
    return error == EPERM && sys::fileSystemType(fd, &type) == 0 && sys::hasFixedOwners(type);
}

int copyOwner(const struct stat& from, int to, bool* refused) {
    if (refused) *refused = false;
    struct stat now {};
    if (sys::fstat(to, &now) != 0) return errno;
    const uid_t uid = from.st_uid != now.st_uid ? from.st_uid : static_cast<uid_t>(-1);
    const gid_t gid = from.st_gid != now.st_gid ? from.st_gid : static_cast<gid_t>(-1);
    if (uid == static_cast<uid_t>(-1) && gid == static_cast<gid_t>(-1)) return 0;
    if (sys::fchown(to, uid, gid) == 0) return 0;
    const int e = errno;
    if (keepsNoOwnersOrModes(to, e)) return 0;
    if (refused) *refused = e == EPERM;
    return e;
}

int copyMetadata(int from, int to, bool* ownerNotKept) {
    bool refused = false;
    struct stat src {};
    int e = sys::fstat(from, &src) == 0 ? 0 : errno;
    // Owner before mode: a change of owner clears the set-user and set-group bits.
    if (!e) e = copyOwner(src, to, &refused);
    if (ownerNotKept) *ownerNotKept = refused;
    if (e) return e;
    if (sys::fchmod(to, src.st_mode & 07777) != 0) {
        e = errno;
        if (!keepsNoOwnersOrModes(to, e)) return e;
    }
    // Access-control lists travel as system.posix_acl_access; set after the mode, whose group
    // bits they carry as their mask.
    return copyXattrs(from, to);
}

namespace {

// Whether copy_file_range spares the bytes their trip through memory: a network share's server
// copies them itself, a local file system can share blocks only between block boundaries. Any
// other kernel copy goes page by page, and on ext4 it left the file slower to sync than one
// written from memory (0.4 ms more for the tail of a 0.5 MB photo), more than it spared.
bool kernelCopySpares(int from, int to) {
    struct statfs where {};
    if (::fstatfs(to, &where) != 0) return true;
    if (sys::isNetworkShare(where)) return true;
    const auto block = static_cast<off_t>(where.f_bsize);
    const off_t source = ::lseek(from, 0, SEEK_CUR), target = ::lseek(to, 0, SEEK_CUR);
    return block > 0 && source >= 0 && target >= 0 && source % block == 0 && target % block == 0;
}

}  // namespace

int copyData(int from, int to, std::uint64_t size) {
    std::uint64_t done = 0;
    bool plain = !kernelCopySpares(from, to);
    // Kept per thread: a fresh megabyte for every photo costs its page faults each time.
    thread_local std::vector<std::uint8_t> buffer;
    while (done < size) {
        std::uint64_t left = size - done;
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, 1u << 30));
        if (!plain) {
            ssize_t n = retryOnEINTR([&] { return sys::copyFileRange(from, to, want); });
            if (n < 0) {
                // Across file systems or where the kernel will not: fall back to read and write.
                if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) {
                    plain = true;
                    continue;
                }
                return errno;
            }
            if (n == 0) return 0;
            done += static_cast<std::uint64_t>(n);
            continue;
        }
        if (buffer.empty()) buffer.resize(1 << 20);
        ssize_t n = retryOnEINTR([&] { return sys::read(from, buffer.data(), std::min(want, buffer.size())); });
        if (n < 0) return errno;
        if (n == 0) return 0;
        if (int e = writeAll(to, std::span(buffer.data(), static_cast<std::size_t>(n)))) return e;
        done += static_cast<std::uint64_t>(n);
    }
    return 0;
}

int copyFileExclusive(int from, const std::filesystem::path& to) {
    struct stat src {};
    if (sys::fstat(from, &src) != 0) return errno;
    FileDescriptor fd = openFile(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (!fd) return errno;
    int e = copyData(from, fd.get(), static_cast<std::uint64_t>(src.st_size));
    if (!e) e = copyMetadata(from, fd.get());
    if (int closed = fd.close(); closed && !e) e = closed;
    if (e) sys::unlink(to.c_str());
    return e;
}

int freeSpace(const std::filesystem::path& folder, std::uint64_t& out) {
    return sys::freeSpace(folder.empty() ? "." : folder.c_str(), &out) == 0 ? 0 : errno;
}

bool isImmutableOrAppendOnly(const std::filesystem::path& path) {
    bool locked = false;
    return immutableOrAppendOnly(path, locked) == 0 && locked;
}

int immutableOrAppendOnly(const std::filesystem::path& path, bool& locked) {
    locked = false;
    FileDescriptor fd = openFile(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (!fd) return errno;
    unsigned flags = 0;
    if (retryOnEINTR([&] { return sys::fileFlags(fd.get(), &flags); }) == 0) {
        locked = (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
    } else if (errno != ENOTTY && errno != EOPNOTSUPP && errno != EINVAL && errno != ENOSYS) {
        return errno;  // the ones before mean: no inode flags on this file system
    }
    return 0;  // the descriptor was only read: its close has nothing to report
}

std::optional<struct timespec> creationTime(const std::filesystem::path& path) {
    struct statx st {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &st) != 0) return std::nullopt;
    if (st.stx_mask & STATX_BTIME) return timespec{st.stx_btime.tv_sec, st.stx_btime.tv_nsec};
    if (st.stx_mask & STATX_MTIME) return timespec{st.stx_mtime.tv_sec, st.stx_mtime.tv_nsec};
    return std::nullopt;
}

int setTimes(const std::filesystem::path& path, const struct timespec& accessed, const struct timespec& modified) {
    struct timespec times[2] = {accessed, modified};
    return sys::utimensat(path.c_str(), times) == 0 ? 0 : errno;
}

namespace {

// The walk for kernels without openat2: every folder on the way opened without following links.
int walkBeneath(int folder, std::string_view relative, int flags, mode_t mode, FileDescriptor& fd) {
    if (relative.empty() || relative.front() == '/') return EXDEV;
    FileDescriptor owned;  // the folder reached so far, once past `folder`
    std::size_t start = 0;
    for (;;) {
        const int current = owned ? owned.get() : folder;
        const auto slash = relative.find('/', start);
        const std::string part(
            relative.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (part == "..") return EXDEV;
        if (slash == std::string_view::npos) {
            FileDescriptor opened(
                retryOnEINTR([&] { return sys::openat(current, part.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode); }));
            if (!opened) return errno;
            // O_PATH with O_NOFOLLOW opens a link itself instead of refusing it.
            struct stat st {};
            if (sys::fstat(opened.get(), &st) != 0) return errno;
            if (S_ISLNK(st.st_mode)) return ELOOP;
            fd = std::move(opened);
            return 0;
        }
        const bool here = part.empty() || part == ".";
        FileDescriptor next(retryOnEINTR([&] {
            return sys::openat(current, here ? "." : part.c_str(),
                               O_PATH | O_DIRECTORY | O_CLOEXEC | (here ? 0 : O_NOFOLLOW));
        }));
        if (!next) return errno;
        owned = std::move(next);
        start = slash + 1;
    }
}

}  // namespace

int openBeneath(int folder, std::string_view relative, int flags, mode_t mode, FileDescriptor& fd) {
    const std::string path(relative);
    if (path.find('\0') != std::string::npos) return EINVAL;
    FileDescriptor opened(
        retryOnEINTR<EAGAIN>([&] { return sys::openBeneath(folder, path.c_str(), flags | O_CLOEXEC, mode); }));
    if (!opened) return errno == ENOSYS ? walkBeneath(folder, relative, flags, mode, fd) : errno;
    fd = std::move(opened);
    return 0;
}

}  // namespace varnelt::fileops
