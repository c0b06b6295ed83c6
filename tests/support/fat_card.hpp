#pragma once
// A memory card for tests of writes on FAT: an image made with mkfs.vfat and mounted, inside a
// forked child with a private mount namespace, by the kernel's vfat where the machine has it
// (mount -o loop) and otherwise by FUSE's fusefat, which answers ENOSYS to chmod and chown as FUSE
// FAT mounts do. Where neither can be had, the caller hears why and says so.
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <linux/magic.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace varnelt::test {

struct CardRun {
    int rc = 0;               // what the body answered (0: all well)
    std::string mountedWith;  // "vfat" or "fusefat"
    std::string notMounted;   // why no card could be had; empty when the body ran
};

namespace fatCard {

constexpr int noNamespace = 77, noMount = 78;

inline bool installed(const char* program) {
    return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

inline std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

inline bool isFuse(const std::filesystem::path& p) {
    struct statfs where {};
    return ::statfs(p.c_str(), &where) == 0 && static_cast<unsigned long>(where.f_type) == FUSE_SUPER_MAGIC;
}

// fusefat in the foreground as a child of this process, which it does not outlive; -1 when the
// card did not show up within five seconds.
inline pid_t startFusefat(const std::filesystem::path& image, const std::filesystem::path& mountPoint) {
    const pid_t daemon = ::fork();
    if (daemon == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // It tells every request it serves in the foreground.
        if (const int quiet = ::open("/dev/null", O_WRONLY); quiet >= 0) {
            ::dup2(quiet, STDOUT_FILENO);
            ::dup2(quiet, STDERR_FILENO);
        }
        ::execlp("fusefat", "fusefat", "-f", "-o", "rw+", image.c_str(), mountPoint.c_str(), nullptr);
        ::_exit(127);
    }
    if (daemon < 0) return -1;
    for (int i = 0; i < 500 && !isFuse(mountPoint); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (isFuse(mountPoint)) return daemon;
    ::kill(daemon, SIGTERM);
    ::waitpid(daemon, nullptr, 0);
    return -1;
}

}  // namespace fatCard

// Runs body(mountPoint) in a child on a fresh 64 MiB FAT card (room for a write's margin of free
// space) mounted at folder/"card" (the image, sparse, is folder/"card.img"); the card goes with
// the child. The body answers 0 when all was well, and never 77 or 78.
template <class Body>
CardRun onFatCard(const std::filesystem::path& folder, Body body) {
    namespace fs = std::filesystem;
    CardRun run;
    if (!fatCard::installed("mkfs.vfat")) {
        run.notMounted = "mkfs.vfat (dosfstools) is not installed";
        return run;
    }
    const fs::path image = folder / "card.img", mountPoint = folder / "card", how = folder / "mounted-with";
    fs::create_directories(mountPoint);
    if (std::system(("mkfs.vfat -C " + fatCard::quoted(image) + " 65536 >/dev/null 2>&1").c_str()) != 0) {
        run.notMounted = "mkfs.vfat could not make an image";
        return run;
    }
    const bool fusefat = fatCard::installed("fusefat") && ::access("/dev/fuse", R_OK | W_OK) == 0;
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ::_exit(fatCard::noNamespace);
        std::string with;
        pid_t daemon = -1;
        if (std::system(("mount -t vfat -o loop,uid=0,gid=0 " + fatCard::quoted(image) + " " +
                         fatCard::quoted(mountPoint) + " >/dev/null 2>&1")
                            .c_str()) == 0) {
            with = "vfat";
        } else if (fusefat && (daemon = fatCard::startFusefat(image, mountPoint)) > 0) {
            with = "fusefat";
        } else {
            ::_exit(fatCard::noMount);
        }
        std::ofstream(how) << with;
        int rc = 98;
        try {
            rc = body(mountPoint);
        } catch (...) { rc = 97; }
        if (daemon > 0) {
            (void)std::system(("fusermount -u " + fatCard::quoted(mountPoint) + " >/dev/null 2>&1").c_str());
            ::kill(daemon, SIGTERM);
            ::waitpid(daemon, nullptr, 0);
        } else {
            ::umount(mountPoint.c_str());
        }
        ::_exit(rc);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.rc = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (run.rc == fatCard::noNamespace) run.notMounted = "no private mount namespace here (needs CAP_SYS_ADMIN)";
    if (run.rc == fatCard::noMount)
        run.notMounted = fusefat ? "neither the kernel's vfat nor fusefat could mount the card"
                                 : "no vfat in this kernel, and no fusefat (or /dev/fuse) for a FUSE mount";
    std::ifstream(how) >> run.mountedWith;
    return run;
}

}  // namespace varnelt::test
