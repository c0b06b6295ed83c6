#include "platform/atomic_replace.hpp"

#include <chrono>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>

#include "platform/file_descriptor.hpp"
#include "platform/file_ops.hpp"
#include "platform/sys_seam.hpp"
#include "platform/temporary_names.hpp"
#include "platform/uuid.hpp"

namespace varnelt::fileops {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(int e, const char* step, const fs::path& file) {
    // Only codes the system can name are passed on.
    if (e <= 0 || ::strerrorname_np(e) == nullptr) e = EIO;
    throw std::system_error(e, std::generic_category(), std::string(step) + " " + file.string());
}

// The target when it is a regular file: a link's own bits (0777) would make the new file
// writable by everyone, so anything else gets the fallback mode and keeps no owner.
std::optional<struct stat> regularTarget(const fs::path& target) {
    struct stat st {};
    if (sys::lstat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return st;
}

// How a step ended: well, with the errno of the failing step and its name, or with the target
// found changed.
struct Failure {
    int error = 0;
    const char* step = "";
    bool changed = false;   // the target is no longer the file the caller read
    bool keepTemp = false;  // the temporary holds another program's file
    bool ownerNotKept = false;
};

Failure targetChanged() { return {0, "", true}; }

// File systems that cannot exchange two names, or refuse to replace one (FAT, many network shares).
bool cannotAskThat(int e) { return e == EINVAL || e == ENOSYS || e == ENOTSUP || e == EOPNOTSUPP; }

// Whether the target still stands as the caller read it; `error` is set when that cannot be told.
bool stillAsRead(const fs::path& target, const ExpectedTarget& expected, int& error) {
    error = 0;
    struct stat st {};
    if (sys::lstat(target.c_str(), &st) == 0) return expected.identity && OnDiskIdentity::of(st) == *expected.identity;
    if (errno == ENOENT) return !expected.identity;
    error = errno;
    return false;
}

// Where the name cannot be taken with a check in the same step, the last look has to do.
Failure renameAfterALook(const fs::path& temp, const fs::path& target, const ExpectedTarget& expected) {
    int error = 0;
    if (!stillAsRead(target, expected, error)) return error ? Failure{error, "rename"} : targetChanged();
    if (sys::rename(temp.c_str(), target.c_str()) != 0) return {errno, "rename"};
    return {};
}

// Gives the complete temporary the target's name only while the target is what the caller read.
// The exchange hands back what it took out: anything but the file that was read (a save by
// another program since, by rename or in place) goes back under the name at once.
Failure takeNameChecked(const fs::path& temp, const fs::path& target, const ExpectedTarget& expected) {
    if (!expected.identity) {
        if (sys::renameNoReplace(temp.c_str(), target.c_str()) == 0) return {};
        if (errno == EEXIST) return targetChanged();
        if (!cannotAskThat(errno)) return {errno, "rename"};
        return renameAfterALook(temp, target, expected);
    }
    if (sys::exchange(temp.c_str(), target.c_str()) != 0) {
        if (errno == ENOENT) return targetChanged();  // removed since it was read
        if (!cannotAskThat(errno)) return {errno, "rename"};
        return renameAfterALook(temp, target, expected);
    }
    struct stat out {};
    if (sys::lstat(temp.c_str(), &out) != 0) {
        // Gone already (nothing of anyone's to keep), or not to be looked at: then it stays, as a
        // temporary that the next clean-up of this target removes.
        return {};
    }
    if (OnDiskIdentity::of(out) == *expected.identity) {
        (void)sys::unlink(temp.c_str());  // the old version
        return {};
    }
    // Theirs goes back under the name; ours is thrown away.
    if (sys::exchange(temp.c_str(), target.c_str()) != 0) return {errno, "rename", false, true};
    return targetChanged();
}

[[noreturn]] void changed(const fs::path& target) { throw TargetChanged(target); }

// Fills the fresh temporary file and closes it.
Failure fill(FileDescriptor fd, std::span<const std::uint8_t> bytes, bool exactMode, mode_t mode) {
    if (int e = writeAll(fd.get(), bytes)) return {e, "write"};
    // The mode is set before the sync so that it is as durable as the data; a file system that
    // keeps no modes made the file with what it keeps.
    if (exactMode && sys::fchmod(fd.get(), mode) != 0) {
        const int e = errno;
        if (!keepsNoOwnersOrModes(fd.get(), e)) return {e, "chmod"};
    }
    if (int e = fullSync(fd.get())) return {e, "sync"};
    if (int e = fd.close()) return {e, "close"};
    return {};
}

}  // namespace

void replaceAtomically(const fs::path& target, std::span<const std::uint8_t> bytes, const ReplaceOptions& options) {
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const std::string name = target.filename().string();
    const fs::path temp = folder / (options.temporary == ReplaceOptions::Temporary::plain
                                        ? TemporaryNames::plainTemporary(name, randomUUID())
                                        : TemporaryNames::smallFileTemporary(name, randomUUID()));
    const bool exact = options.exactMode || options.keepTargetMode;
    const auto existing = options.keepTargetMode || options.keepTargetOwner ? regularTarget(target) : std::nullopt;
    const mode_t mode = options.keepTargetMode && existing ? existing->st_mode & 07777 : options.mode;

    if (options.expected) {
        // A save since the read is refused before anything is written.
        int error = 0;
        if (!stillAsRead(target, *options.expected, error) && error == 0) changed(target);
    }
    FileDescriptor fd = openFile(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (!fd) fail(errno, "create", temp);
    Failure failure;
    if (options.keepTargetOwner && existing) {
        // Before any byte is written: a file that cannot keep its owner is not written at all.
        bool refused = false;
        if (int e = copyOwner(*existing, fd.get(), &refused)) failure = {e, "chown", false, false, refused};
    }
    if (!failure.error) failure = fill(std::move(fd), bytes, exact, mode);
    if (!failure.error) {
        if (options.expected) failure = takeNameChecked(temp, target, *options.expected);
        else if (sys::rename(temp.c_str(), target.c_str()) != 0) failure = {errno, "rename"};
    }
    if (failure.error || failure.changed) {
        if (!failure.keepTemp) (void)sys::unlink(temp.c_str());
        if (failure.changed) changed(target);
        if (failure.ownerNotKept) throw OwnerNotKept(target);
        fail(failure.error, failure.step, temp);
    }
    if (options.syncFolder) (void)syncFolder(folder);
}

void replaceAtomically(const fs::path& target, std::string_view text, const ReplaceOptions& options) {
    replaceAtomically(target, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), options);
}

namespace {

// Removes the regular files of the folder whose names `isOurs` takes and that were last written
// more than `olderThan` ago.
template <class IsOurs>
int removeTemporaries(const fs::path& folder, std::chrono::seconds olderThan, IsOurs&& isOurs) noexcept {
    int removed = 0;
    try {
        struct timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        std::error_code ec;
        fs::directory_iterator it(folder, ec);
        if (ec) return 0;
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (!isOurs(it->path().filename().string())) continue;
            struct stat st {};
            // Only files: a folder or link of that name is not ours.
            if (sys::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            if (olderThan.count() > 0 && now.tv_sec - st.st_mtim.tv_sec <= olderThan.count()) continue;
            if (sys::unlink(it->path().c_str()) == 0) ++removed;
        }
    } catch (...) {
        // What was removed stays removed; the rest goes next time.
    }
    return removed;
}

fs::path folderOf(const fs::path& target) { return target.has_parent_path() ? target.parent_path() : fs::path("."); }

}  // namespace

int removeTemporariesOf(const fs::path& target, std::chrono::seconds olderThan) noexcept {
    try {
        const std::string name = target.filename().string();
        return removeTemporaries(folderOf(target), olderThan, [&name](const std::string& found) {
            return TemporaryNames::isSmallFileTemporaryOf(found, name) ||
                   TemporaryNames::isPlainTemporaryOf(found, name);
        });
    } catch (...) { return 0; }
}

int removeStaleTemporariesIn(const fs::path& folder) noexcept {
    return removeTemporaries(folder, staleTemporaryAge,
                             [](const std::string& found) { return TemporaryNames::isSmallFileTemporary(found); });
}

}  // namespace varnelt::fileops
