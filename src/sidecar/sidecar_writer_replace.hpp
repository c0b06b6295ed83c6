#pragma once
// The safe write of a small file (an XMP sidecar, or the sidecar writer's queue file): the
// bytes go into a fresh temporary file beside the target, are synced, get the target's
// permission bits and then take the target's name with one rename, so that the name holds
// either the old file or the complete new one at every moment (fileops::replaceAtomically).
//
// The temporary file is a small-file temporary (platform/temporary_names.hpp); the leftover
// scan moves those that a crash leaves beside a ".xmp" to the Trash once they are a minute old.
#include <cstdint>
#include <filesystem>
#include <span>

namespace varnelt::SidecarWriter {

// Writes `bytes` as the whole new content of `target`. With `barrier` the data are synced and
// the folder is not (the queue syncs its folders itself before it reports writes); without it
// the folder is synced after the rename, errors of that last step being ignored.
//
// The new file keeps the target's permission bits (0644 for a target that does not exist yet
// or is not a regular file, whatever the umask); owner, extended attributes and dates are not
// carried over. Throws std::system_error in the generic category with the errno of the failing
// step (EIO for a value the system does not know); the target is then unchanged and no
// temporary file is left.
void replace(std::span<const std::uint8_t> bytes, const std::filesystem::path& target, bool barrier);

}  // namespace varnelt::SidecarWriter
