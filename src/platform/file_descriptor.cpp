#include "platform/file_descriptor.hpp"

#include <fcntl.h>

#include "platform/lease_wait.hpp"
#include "platform/sys_seam.hpp"

namespace varnelt::fileops {

int FileDescriptor::close() noexcept {
    int fd = std::exchange(fd_, -1);
    if (fd < 0) return 0;
    // Never repeated: on Linux the descriptor is released even when close reports EINTR.
    return sys::close(fd) == 0 ? 0 : errno;
}

void FileDescriptor::reset() noexcept {
    if (fd_ >= 0) {
        int saved = errno;
        (void)sys::close(fd_);
        fd_ = -1;
        errno = saved;
    }
}

FileDescriptor openFile(const std::filesystem::path& path, int flags, mode_t mode) {
    for (;;) {
        const int fd = retryOnEINTR([&] { return sys::open(path.c_str(), flags, mode); });
        if (fd >= 0) return FileDescriptor(fd);
        // Another program's lease on the file, whose break this open has started.
        if ((flags & O_NONBLOCK) == 0 || errno != EWOULDBLOCK) return {};
        auto* wait = LeaseWait::current();
        if (!wait || !wait->pause()) {
            errno = EWOULDBLOCK;
            return {};
        }
    }
}

}  // namespace varnelt::fileops
