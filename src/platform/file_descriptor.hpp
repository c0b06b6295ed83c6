#pragma once
// The one owning file descriptor and the one retry of interrupted system calls. Every open,
// read, write and close of the durable paths goes through the system-call seam (sys_seam.hpp),
// so that tests can fail them.
#include <cerrno>
#include <filesystem>
#include <utility>

#include <sys/types.h>

namespace varnelt::fileops {

// Repeats a call that answers a negative number with errno EINTR, or with one of `alsoRetried`
// where that errno only means "again" (EAGAIN of openat2 after a rename raced it); returns its
// last answer with errno as that call left it.
template <int... alsoRetried, class Call>
auto retryOnEINTR(Call&& call) -> decltype(call()) {
    for (;;) {
        auto result = call();
        if (!(result < 0 && (errno == EINTR || ((errno == alsoRetried) || ...)))) return result;
    }
}

// Owns one descriptor: move-only, closed exactly once (when destroyed, unless close() or
// release() came first). A close in the destructor ignores its error, which is right for
// descriptors that were only read; a writer calls close() and looks at the answer, since on
// network file systems a late write error can first show up there.
class FileDescriptor {
public:
    FileDescriptor() noexcept = default;
    explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }

    // Closes now: 0, or the errno of the close (the descriptor is gone either way).
    [[nodiscard]] int close() noexcept;
    // Gives up ownership without closing.
    [[nodiscard]] int release() noexcept { return std::exchange(fd_, -1); }

private:
    void reset() noexcept;
    int fd_ = -1;
};

// open(2) through the seam, repeated when interrupted. An empty descriptor with errno set when
// it fails. An open with O_NONBLOCK that another program's lease holds up (EWOULDBLOCK) is
// repeated while the thread's LeaseWait (lease_wait.hpp) lasts, if it has one.
[[nodiscard]] FileDescriptor openFile(const std::filesystem::path& path, int flags, mode_t mode = 0);

}  // namespace varnelt::fileops
