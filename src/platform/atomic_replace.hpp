#pragma once
// The one safe replacement of a small file (a shared file of the family, a rename notice, an XMP
// sidecar, a queue file, and every later journal, diary, ledger or settings file). The bytes go
// into a fresh temporary file beside the target (temporary_names.hpp), are synced, and take the
// target's name with one rename, so that the name holds the old file or the complete new one at
// every moment. Photos are not small files: they go through SafeReplace.
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include <sys/types.h>

#include "platform/file_ops.hpp"

namespace varnelt::fileops {

// The target as the caller read it: the identity of the file whose bytes it read, or none when
// there was no file.
struct ExpectedTarget {
    std::optional<OnDiskIdentity> identity;
};

// Another program saved (or removed) the target since the caller read it. Nothing of theirs is
// replaced: the new bytes are thrown away and their file stays under the name.
class TargetChanged : public std::runtime_error {
public:
    explicit TargetChanged(const std::filesystem::path& target)
        : std::runtime_error("changed since it was read: " + target.string()) {}
};

// The target belongs to another user, or to a group this process is not in, and the new file
// could not be given that owner and group (only root or CAP_CHOWN can give a file away): nothing
// was written, and the target stays as it was. An EPERM to those who catch std::system_error.
class OwnerNotKept : public std::system_error {
public:
    explicit OwnerNotKept(const std::filesystem::path& target)
        : std::system_error(EPERM, std::generic_category(), "owner not kept: " + target.string()) {}
};

struct ReplaceOptions {
    // The permission bits of the new file. By default they pass through the umask, as for any
    // file a program creates; exactMode sets them as they stand.
    mode_t mode = 0644;
    bool exactMode = false;
    // The new file takes the bits of the file it replaces when that is a regular file (never
    // those of a link); otherwise `mode`. Implies exactMode.
    bool keepTargetMode = false;
    // The new file takes the owner and group of the regular file it replaces before any byte is
    // written (fileops::copyOwner); OwnerNotKept where this process may not give them, unless
    // the file system keeps no owners at all.
    bool keepTargetOwner = false;
    // Syncs the folder after the rename, so that the new name is durable; its failure does not
    // fail the write (the rename is done). Off for a caller that syncs the folder itself.
    bool syncFolder = true;
    // The temporary's name: the family's marked one, or the plain "." + name + "." + UUID +
    // ".tmp" for a file whose format names its temporaries so (the cull diary).
    enum class Temporary { marked, plain };
    Temporary temporary = Temporary::marked;
    // When set, the new file takes the name only from the file the caller read (or, for no
    // identity, only where there is still no file); TargetChanged otherwise. The name is taken by
    // an exchange whose result is checked, so that a save landing at any moment is never lost.
    std::optional<ExpectedTarget> expected = std::nullopt;
};

// Writes `bytes` as the whole new content of `target`. Throws TargetChanged (see `expected`),
// OwnerNotKept (see `keepTargetOwner`), or std::system_error in the generic category with the
// errno of the failing step (EIO for a value the system cannot name) and a text that names the
// step and the file; the target is then unchanged and the temporary file is removed (unless its
// removal fails too: see removeTemporariesOf).
void replaceAtomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                       const ReplaceOptions& options = {});
void replaceAtomically(const std::filesystem::path& target, std::string_view text, const ReplaceOptions& options = {});

// Removes the small-file temporaries of `target` (of either name) that a write cut short left
// beside it. Only for a caller that holds the target's own lock, so that no write of it can be
// under way; a reader without the lock passes `olderThan` (staleTemporaryAge), which no write
// under way reaches. Answers how many were removed; never throws.
int removeTemporariesOf(const std::filesystem::path& target, std::chrono::seconds olderThan = {}) noexcept;

// How old a small-file temporary must be before a reader that does not hold the file's lock
// takes it for a crash's leftover: a write never takes that long.
inline constexpr std::chrono::seconds staleTemporaryAge{60};

// Removes every marked small-file temporary in the folder older than staleTemporaryAge, for a
// folder of many small files (rename notices) whose targets may never have come to be.
int removeStaleTemporariesIn(const std::filesystem::path& folder) noexcept;

}  // namespace varnelt::fileops
