#pragma once
// Another program holding photos, as a child process ended (SIGKILL) when the holder goes: one
// that holds them open for writing (an editor about to save), or one that holds a write lease
// on a photo (a file server's oplock or delegation on behalf of its client) and gives it up some
// time after an open of ours starts breaking it, or never. Plain system calls: nothing here goes
// through the seam a test hooks.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace varnelt::test {

class OtherProgram {
public:
    // Holds every file open for writing until it goes.
    static OtherProgram holdingOpenForWriting(const std::vector<std::filesystem::path>& files) {
        return OtherProgram([files] {
            for (const auto& file : files)
                if (::open(file.c_str(), O_RDWR | O_CLOEXEC) < 0) return false;
            return true;
        });
    }

    // Holds a write lease on the file (which nobody else may hold open meanwhile). Once an open
    // of someone else's starts its break, it lets go `after` that much time, by giving the lease
    // up or, with `downgrade`, by keeping a read lease; never when `after` is absent.
    static OtherProgram holdingWriteLease(const std::filesystem::path& file,
                                          std::optional<std::chrono::milliseconds> after, bool downgrade = false) {
        return OtherProgram(
            [file] {
                const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
                // The break is seen by asking; its signal is not wanted.
                ::signal(SIGIO, SIG_IGN);
                if (fd < 0 || ::fcntl(fd, F_SETLEASE, F_WRLCK) != 0) return false;
                leased = fd;
                return true;
            },
            [after, downgrade] {
                if (!after) return;
                while (::fcntl(leased, F_GETLEASE) == F_WRLCK)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                std::this_thread::sleep_for(*after);
                (void)::fcntl(leased, F_SETLEASE, downgrade ? F_RDLCK : F_UNLCK);
            });
    }

    OtherProgram(OtherProgram&& other) noexcept : pid_(std::exchange(other.pid_, -1)), ready_(other.ready_) {}
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;
    ~OtherProgram() { end(); }

    // Whether it holds what it was asked to hold.
    bool ready() const { return ready_; }

    void end() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    explicit OtherProgram(const std::function<bool()>& take, const std::function<void()>& then = {}) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            const char answer = take() ? 'y' : 'n';
            if (::write(fds[1], &answer, 1) != 1) ::_exit(1);
            if (then) then();
            for (;;) ::pause();
        }
        ::close(fds[1]);
        char answer = 'n';
        ready_ = pid_ > 0 && ::read(fds[0], &answer, 1) == 1 && answer == 'y';
        ::close(fds[0]);
    }

    static inline int leased = -1;  // the child's leased descriptor
    pid_t pid_ = -1;
    bool ready_ = false;
};

// Whether /proc/locks lists a lease of the process as being broken: someone's open waits for it,
// and its break has been signalled to its owner.
inline bool leaseOfProcessBreaking(pid_t holder) {
    std::ifstream locks("/proc/locks");
    const std::string of = " " + std::to_string(holder) + " ";
    for (std::string line; std::getline(locks, line);)
        if (line.find("BREAKING") != std::string::npos && line.find(of) != std::string::npos) return true;
    return false;
}

}  // namespace varnelt::test
