#pragma once
// The safe write of a small file (an XMP sidecar, or the sidecar writer's queue file): the
// bytes go into a fresh temporary file beside the target, are synced, get the target's
// permission bits and then take the target's name in one step, so that the name holds either
// the old file or the complete new one at every moment (fileops::replaceAtomically).
//
// The temporary file is a small-file temporary (platform/temporary_names.hpp); the leftover
// scan moves those that a crash leaves beside a ".xmp" to the Trash once they are a minute old.
#include <cstdint>
#include <filesystem>
#include <span>

#include "platform/atomic_replace.hpp"

namespace varnelt::SidecarWriter {

// Another program saved (or removed) the sidecar since the caller read it: nothing was written
// and their file stays.
using ChangedOnDisk = fileops::TargetChanged;

// The sidecar belongs to another user, or to a group the writer is not in, and the new file
// could not keep that owner and group: nothing was written (an EPERM std::system_error).
using OwnerNotKept = fileops::OwnerNotKept;

// Writes `bytes` as the whole new content of `target`. With `barrier` the data are synced and
// the folder is not (the queue syncs its folders itself before it reports writes); without it
// the folder is synced after the rename, errors of that last step being ignored.
//
// The new file keeps the target's permission bits (0644 for a target that does not exist yet,
// whatever the umask) and its owner and group: where the writer may not give it those (another
// user's sidecar, for a writer without root or CAP_CHOWN) it throws OwnerNotKept before any
// byte is written; a file system that keeps no owners or modes (FAT, exFAT) takes it as it
// can. Extended attributes and dates are not carried over. A target that is a symbolic link
// (ELOOP), has a second hard link (EMLINK), is a folder (EISDIR) or is anything else but a
// regular file (EINVAL) is refused: replacing it would cut the link. Throws
// std::system_error in the generic category with the errno of the failing step (EIO for a value
// the system does not know); the target is then unchanged and no temporary file is left.
void replace(std::span<const std::uint8_t> bytes, const std::filesystem::path& target, bool barrier);

// The same, for a caller that read the target first (its identity from fileops::readWholeFile,
// or no identity when there was no file): throws ChangedOnDisk instead of replacing a file that
// another program saved since.
void replace(std::span<const std::uint8_t> bytes, const std::filesystem::path& target, bool barrier,
             const fileops::ExpectedTarget& asRead);

}  // namespace varnelt::SidecarWriter
