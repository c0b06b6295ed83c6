#pragma once
// File operations of the durable write paths, over the system-call seam (sys_seam.hpp):
// the one read-all and the one write-all, which survive interruptions, syncs, the copy of a file's owner, mode,
// extended attributes and access-control lists, free space, and the immutable flags.
// Functions answer 0 or an errno value; none throws. The owning descriptor and the EINTR retry
// are in file_descriptor.hpp, the safe replacement of a small file in atomic_replace.hpp.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include "platform/file_descriptor.hpp"
#include "platform/sys_seam.hpp"

namespace varnelt::fileops {

// Who a file is and how it stood when it was looked at: another program's save changes the
// inode (a save by rename), or the size or modification time (a save in place).
struct OnDiskIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;

    static OnDiskIdentity of(const struct stat& st);
    bool operator==(const OnDiskIdentity&) const = default;
};

// Opens an existing file as a photo or sidecar is opened: without following a final symbolic
// link and without waiting (a FIFO or device named like a photo must never hold up a write),
// and only when it is a regular file; O_NONBLOCK is cleared again on the open descriptor.
// Answers 0 with the descriptor (and its fstat in `st` when given), or an errno value: ELOOP
// for a symbolic link, EISDIR for a folder, EINVAL for anything else that is not a regular file.
int openRegularFile(const std::filesystem::path& path, int flags, FileDescriptor& fd, struct stat* st = nullptr);

inline constexpr std::uint64_t anySize = ~std::uint64_t{0};

// Reads a whole regular file, opened as openRegularFile opens it. The identity is taken before
// the first byte is read, so a save that lands during the read still shows up as a change
// afterwards. A file of more than maxBytes is EFBIG, before anything is read.
int readWholeFile(const std::filesystem::path& path, std::vector<std::uint8_t>& out, OnDiskIdentity* identity = nullptr,
                  std::uint64_t maxBytes = anySize);

// Reads from the descriptor's position to the end, continuing after interruptions; `hint` is
// the expected size (sizeHint), which saves growing the buffer.
int readAll(int fd, std::vector<std::uint8_t>& out, std::size_t hint = 0);
// The size of a regular file as a hint for readAll; 0 for anything else or an absurd size.
std::size_t sizeHint(const struct stat& st);

// Writes every byte, continuing after interruptions and short writes; a write that moves no
// byte is EIO.
int writeAll(int fd, std::span<const std::uint8_t> bytes);

// fsync, retried when interrupted (there is no F_FULLFSYNC here; fsync flushes the device cache).
int fullSync(int fd);

// Opens the folder and syncs it, so that renames and removals in it are durable.
int syncFolder(const std::filesystem::path& folder);
// The same, with the sync on a worker while the caller goes on; wait() answers as syncFolder.
sys::StartedFsync startFolderSync(const std::filesystem::path& folder);

// Makes the folder and every missing folder above it, each with `mode` (through the umask);
// folders that exist are left as they are. 0, or the errno of the first that cannot be made
// (ENOTDIR when something that is no folder stands at the path).
int makeFolders(const std::filesystem::path& folder, mode_t mode);

// Whether a failure (`error`) to change the owner or the mode of the open file `fd` means that
// its file system keeps neither: it cannot change them at all (ENOSYS, EOPNOTSUPP, as FUSE file
// systems without them answer), or every file there has the owner and modes it was mounted
// with (EPERM where sys::hasFixedOwners: FAT, exFAT, NTFS). A copy goes on there, as cp -p does.
bool keepsNoOwnersOrModes(int fd, int error);

// Gives the new file `to` the owner and group of the file `from` describes, only what differs.
// 0 when they are kept, or where the file system keeps none; EPERM with `refused` set when this
// process may not give the file away (another user's file, or a group the process is not in:
// only root or CAP_CHOWN may), never a silent change of owner; another errno when it could not
// be asked.
int copyOwner(const struct stat& from, int to, bool* refused = nullptr);

// Copies the owner (as copyOwner, `ownerNotKept` its `refused`), the permission bits and every
// extended attribute, access-control lists included. A file system without extended
// attributes is no error, nor one that keeps no owners or modes.
int copyMetadata(int from, int to, bool* ownerNotKept = nullptr);

// Copies `size` bytes from the current position of `from` to that of `to`: inside the kernel
// where it can spare the bytes the trip (a server-side copy on a network share, a clone where
// both positions lie on a block boundary), through memory otherwise. A source that ends early
// is no error here: the caller compares sizes.
int copyData(int from, int to, std::uint64_t size);

// Creates `to` (never over an existing file) as a copy of the open file `from`: its data, then
// its metadata as copyMetadata does. Removes what it created when it fails.
int copyFileExclusive(int from, const std::filesystem::path& to);

// Opens `relative` below the open folder `folder` and never outside it: no absolute path, no ".."
// and no symbolic link anywhere on the way (openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
// where the kernel lacks openat2, a walk of O_NOFOLLOW opens that refuses ".." outright).
// Answers 0 with the new descriptor in `fd`, or an errno value: EXDEV for a way out, ELOOP for a
// link.
int openBeneath(int folder, std::string_view relative, int flags, mode_t mode, FileDescriptor& fd);

// Bytes available in the folder's file system.
int freeSpace(const std::filesystem::path& folder, std::uint64_t& out);

// Whether the file carries the immutable or the append-only flag. A file system without inode
// flags, or a file that cannot be opened to ask, answers false.
bool isImmutableOrAppendOnly(const std::filesystem::path& path);

// When the item (a final symbolic link itself, not what it leads to) was made: its birth time
// where the file system records one, otherwise its modification time, which is as good for a
// file that is written once and never changed. Absent when neither can be read.
std::optional<struct timespec> creationTime(const std::filesystem::path& path);

// Sets the access and modification times without following a final symbolic link.
int setTimes(const std::filesystem::path& path, const struct timespec& accessed, const struct timespec& modified);

}  // namespace varnelt::fileops
