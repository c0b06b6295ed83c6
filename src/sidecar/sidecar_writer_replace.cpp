#include "sidecar/sidecar_writer_replace.hpp"

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_ops.hpp"
#include "platform/sys_seam.hpp"
#include "platform/uuid.hpp"

namespace varnelt::SidecarWriter {

namespace fs = std::filesystem;

namespace {

constexpr mode_t defaultMode = 0644;

[[noreturn]] void fail(int e) {
    // Only codes the system can name are passed on.
    if (e <= 0 || ::strerrorname_np(e) == nullptr) e = EIO;
    throw std::system_error(e, std::generic_category());
}

// The target's permission bits; a link's own bits (0777) would make the new file writable by
// everyone, so anything but a regular file gets the default.
mode_t targetMode(const fs::path& target) {
    struct stat st {};
    if (sys::lstat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return defaultMode;
    return st.st_mode & 07777;
}

}  // namespace

std::string temporaryName(const std::string& targetName, const std::string& uuid) {
    return "." + targetName + ".varnelt-" + uuid + ".tmp";
}

void replace(std::span<const std::uint8_t> bytes, const fs::path& target, bool barrier) {
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const fs::path temp = folder / temporaryName(target.filename().string(), randomUUID());
    const mode_t mode = targetMode(target);

    int fd;
    do fd = sys::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) fail(errno);

    // writeAll repeats interrupted writes and counts a write that moves nothing as EIO, so a
    // full device that answers 0 ends the write instead of spinning.
    int error = fileops::writeAll(fd, bytes);
    // The mode is set before the sync so that it is as durable as the data.
    if (!error && sys::fchmod(fd, mode) != 0) error = errno;
    if (!error) error = fileops::fullSync(fd);
    if (sys::close(fd) != 0 && !error) error = errno;
    if (error) {
        (void)sys::unlink(temp.c_str());
        fail(error);
    }

    if (sys::rename(temp.c_str(), target.c_str()) != 0) {
        error = errno;
        (void)sys::unlink(temp.c_str());
        fail(error);
    }

    if (!barrier) (void)fileops::syncFolder(folder);
}

}  // namespace varnelt::SidecarWriter
