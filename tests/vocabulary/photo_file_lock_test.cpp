/*
 * Tests a lock that keeps separate processes from working on one photo at the same time. A photo's
 * path is resolved and mapped to a numbered slot, and run takes the lock on that slot's file,
 * calls the body with a flag telling whether the wait timed out, then frees the slot. The body
 * runs in either case, so a caller has to look at the flag. Contention is produced with forked
 * children that hold a slot while the parent tries to take it.
 */
#include "vocabulary/photo_file_lock.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "vocabulary/family_env.hpp"

namespace varnelt {
namespace {

namespace fs = std::filesystem;

// Another process holding a photo's lock. It signals once it holds it and keeps it until
// release() or, with holdFor, until that time has passed.
class OtherProcess {
public:
    // Returns only once the child has the lock, so a test can contend for the slot straight away
    // without sleeping.
    OtherProcess(const fs::path& photo, const fs::path& folder,
                 std::optional<std::chrono::milliseconds> holdFor = std::nullopt) {
        // The pipes must exist before the fork, or parent and child would not share them.
        if (::pipe(ready_) != 0 || ::pipe(release_) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork");
        if (pid_ == 0) {
            int rc = PhotoFileLock::run(photo, folder, 10.0, [&](bool timedOut) {
                // The byte is sent from inside the body, when the outcome of the wait is known: L
                // for a held lock, T for a timeout, which makes the parent's constructor throw.
                char c = timedOut ? 'T' : 'L';
                if (::write(ready_[1], &c, 1) != 1) return 3;
                // With holdFor the child lets go by itself and never reads the release byte;
                // otherwise it blocks here until the parent writes one.
                if (holdFor) std::this_thread::sleep_for(*holdFor);
                else if (::read(release_[0], &c, 1) != 1) return 4;
                return 0;
            });
            ::_exit(rc);
        }
        char c = 0;
        if (::read(ready_[0], &c, 1) != 1 || c != 'L') throw std::runtime_error("the other process has no lock");
    }
    // Ends and reaps the child even when a failed assertion leaves the test early.
    ~OtherProcess() { wait(); }

    void release() {
        // Makes a second call harmless, so a test may release early and wait later.
        if (released_) return;
        released_ = true;
        char c = 'R';
        // The parent still has its own read end open at this point, so writing to a child that has
        // already exited raises no SIGPIPE.
        [[maybe_unused]] auto n = ::write(release_[1], &c, 1);
    }
    int wait() {
        // After the first wait the process id is 0 and the saved code is returned, so the
        // destructor can follow an explicit wait.
        if (pid_ <= 0) return exitCode_;
        // Must come before waitpid: a child blocked on its read would never exit, and both
        // processes would wait forever.
        release();
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = 0;
        for (int fd : {ready_[0], ready_[1], release_[0], release_[1]}) ::close(fd);
        // A child ended by a signal has no exit code and is reported as 128, which fails a test
        // that expects 0.
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        return exitCode_;
    }

private:
    int ready_[2]{-1, -1};
    int release_[2]{-1, -1};
    pid_t pid_ = 0;
    bool released_ = false;
    int exitCode_ = -1;
};

// Runs body in a forked child and returns its exit code.
template <class Body>
int inChildProcess(Body body) {
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork");
    // _exit leaves without running the exit handlers or flushing the stdio buffers copied from the
    // parent.
    if (pid == 0) ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

TEST(PhotoFileLock, mapsNamesThatDifferInExtensionOrCaseToOneSlot) {
    // The fixed numbers pin the mapping. Processes that worked out different slots for one photo
    // would lock different files and no longer exclude each other.
    EXPECT_EQ(PhotoFileLock::slot("/Photos/IMG_0001.CR3"), 99);
    EXPECT_EQ(PhotoFileLock::slot("/Photos/IMG_0001.JPG"), 99);
    EXPECT_EQ(PhotoFileLock::slot("/Photos/IMG_0001.xmp"), 99);
    EXPECT_EQ(PhotoFileLock::slot("/Photos/img_0001.cr3"), 99);
    EXPECT_EQ(PhotoFileLock::slot("/Photos/Sub/../IMG_0001.CR3"), 99);
    EXPECT_EQ(PhotoFileLock::slot("/Photos/./IMG_0001.CR3"), 99);
    // Only the last extension is dropped, so this keeps IMG_0001.CR3 as its name and lands in
    // another slot than IMG_0001. Case is ignored in the folder part as well.
    EXPECT_EQ(PhotoFileLock::slot("/Photos/IMG_0001.CR3.xmp"), PhotoFileLock::slot("/photos/img_0001.cr3.jpg"));
    EXPECT_NE(PhotoFileLock::slot("/Photos/IMG_0001.CR3.xmp"), 99);
    EXPECT_EQ(PhotoFileLock::slot(""), 197);
    // The number is padded with zeros to three digits.
    EXPECT_EQ(PhotoFileLock::slotFileName(99), "099.lock");
    EXPECT_EQ(PhotoFileLock::slotFileName(0), "000.lock");
    EXPECT_EQ(PhotoFileLock::slotFileName(255), "255.lock");
}

// Makes `folder` the working folder until it goes out of scope.
class WorkingFolder {
public:
    // The initializer saves the old folder before the body changes it; the other order would lose
    // the way back.
    explicit WorkingFolder(const fs::path& folder) : before_(fs::current_path()) { fs::current_path(folder); }
    ~WorkingFolder() { fs::current_path(before_); }

private:
    fs::path before_;
};

TEST(PhotoFileLock, givesEverySpellingOfOnePhotoOneSlotAndOneLock) {
    test::TempDir dir;
    fs::create_directories(dir / "Scatti");
    fs::create_directory_symlink(dir / "Scatti", dir / "Collegamento");
    test::writeText(dir / "Scatti" / "IMG_0001.CR3", "raw");
    // Declared after dir and so destroyed before it, which moves the process out of the temporary
    // folder before dir's destructor runs.
    WorkingFolder here(dir.path());
    const fs::path photo = dir / "Scatti" / "IMG_0001.CR3";
    EXPECT_EQ(PhotoFileLock::resolved(photo), photo);
    // The spellings differ by relative path, dot, case, extension, linked folder and double slash.
    // The last one passes through Altro, which does not exist, so the path must resolve even where
    // the file system cannot walk it.
    for (const fs::path& spelling :
         {fs::path("Scatti/IMG_0001.CR3"), fs::path("./Scatti/IMG_0001.JPG"), fs::path("Scatti/./img_0001.xmp"),
          fs::path("Collegamento/IMG_0001.CR3"), dir / "Collegamento" / "IMG_0001.CR3",
          fs::path(dir.path().string() + "//Scatti/Altro/../IMG_0001.CR3")}) {
        EXPECT_EQ(PhotoFileLock::slot(spelling), PhotoFileLock::slot(photo)) << spelling;
    }
    // Held through a linked folder, the lock keeps out a writer that spells the photo another way.
    OtherProcess other(dir / "Collegamento" / "IMG_0001.CR3", dir / "locks");
    // True means the timeout was reported: with a wait of 0 the other process's lock is noticed at
    // once.
    EXPECT_TRUE(PhotoFileLock::run("./Scatti/IMG_0001.JPG", dir / "locks", 0, [](bool t) { return t; }));
    EXPECT_EQ(other.wait(), 0);
}

TEST(PhotoFileLock, takesTheFolderFromVarneltLockDirUnlessItIsEmpty) {
    test::FamilyHome family;
    EXPECT_EQ(PhotoFileLock::folder(), family.dir / "locks");
    // An empty value counts as unset, so the folder falls back to the one under the home folder.
    test::ScopedEnv empty("VARNELT_LOCK_DIR", "");
    EXPECT_EQ(PhotoFileLock::folder(), family.dir / "home/.local/share/Varnelt/Blocchi");
    // Asking for the folder only works out a path; creating it is left to run.
    EXPECT_FALSE(fs::exists(PhotoFileLock::folder())) << "creates nothing";
}

TEST(PhotoFileLock, createsTheFolderAndSharesTheSlotFileOfTwins) {
    test::FamilyHome family;
    fs::path folder = PhotoFileLock::folder() / "new" / "deep";
    // The body's return value is handed back by run, here 42 because the lock was free.
    int result =
        PhotoFileLock::run("/Photos/IMG_0001.CR3", folder, 10, [](bool timedOut) { return timedOut ? 1 : 42; });
    EXPECT_EQ(result, 42);
    EXPECT_TRUE(fs::exists(folder / "099.lock"));
    // The slot file stays empty, as the lock is on the file and not in its contents.
    EXPECT_EQ(fs::file_size(folder / "099.lock"), 0u);
    PhotoFileLock::run("/Photos/IMG_0001.JPG", folder, 10, [](bool) {});
    // Still one file after the JPG has been locked, since it shares slot 99 with the CR3.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST(PhotoFileLock, runsAtOnceAsTimedOutWhenAnotherProcessHoldsTheSlotAndTheTimeoutIsZero) {
    test::TempDir dir;
    OtherProcess other("/Photos/IMG_0001.CR3", dir.path());
    int runs = 0;
    // A timeout does not skip the body: it runs exactly once and is told t = true.
    bool timedOut = PhotoFileLock::run("/Photos/IMG_0001.JPG", dir.path(), 0, [&](bool t) {
        ++runs;
        return t;
    });
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(timedOut);
    EXPECT_EQ(other.wait(), 0);
}

TEST(PhotoFileLock, waitsForAnotherProcessToReleaseTheSlot) {
    test::TempDir dir;
    // The child holds the slot for 50 ms, far less than the 10 seconds allowed below, so the wait
    // ends with the lock and not with a timeout.
    OtherProcess other("/Photos/IMG_0001.CR3", dir.path(), std::chrono::milliseconds(50));
    bool timedOut = PhotoFileLock::run("/Photos/img_0001.jpg", dir.path(), 10, [](bool t) { return t; });
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(other.wait(), 0);
}

TEST(PhotoFileLock, excludesTheOtherProcessWhileTheBodyRuns) {
    test::TempDir dir;
    PhotoFileLock::run("/Photos/IMG_0001.CR3", dir.path(), 10, [&](bool timedOut) {
        // ASSERT macros return without a value, so this body has to return void, and the child's
        // result is checked inside it.
        ASSERT_FALSE(timedOut);
        int rc = inChildProcess([&] {
            // The child opens the slot file anew and so gets no share in its parent's lock. Its
            // answer is turned round: 0 means it was refused, as it should be.
            return PhotoFileLock::run("/Photos/IMG_0001.JPG", dir.path(), 0, [](bool t) { return t ? 0 : 1; });
        });
        EXPECT_EQ(rc, 0) << "the other process got the lock";
    });
}

TEST(PhotoFileLock, freesTheSlotWhenTheBodyThrows) {
    test::TempDir dir;
    EXPECT_THROW(PhotoFileLock::run("/p/a.jpg", dir.path(), 10, [](bool) -> int { throw std::logic_error("body"); }),
                 std::logic_error);
    // A wait of 0 succeeds only if the throwing body has already given up the slot.
    bool timedOut = PhotoFileLock::run("/p/a.jpg", dir.path(), 0, [](bool t) { return t; });
    EXPECT_FALSE(timedOut);
    // A second lock of the same slot inside the body is refused: flock is per open file.
    PhotoFileLock::run("/p/a.jpg", dir.path(), 0, [&](bool) {
        EXPECT_TRUE(PhotoFileLock::run("/p/A.CR3", dir.path(), 0, [](bool t) { return t; }));
    });
}

TEST(PhotoFileLock, runsTheBodyUnlockedWhenNoSlotFileCanBeMade) {
    test::TempDir dir;
    test::writeText(dir / "file", "");
    testing::internal::CaptureStderr();
    // The parent of the lock folder is a regular file, so the folder cannot be created.
    bool timedOut = PhotoFileLock::run("/p/a.jpg", dir / "file" / "locks", 0, [](bool t) { return t; });
    std::string log = testing::internal::GetCapturedStderr();
    // False therefore means only that no wait ran out, not that the lock is held; the log line is
    // what tells the two apart.
    EXPECT_FALSE(timedOut);
    EXPECT_NE(log.find("cannot be opened"), std::string::npos) << log;
}

TEST(PhotoFileLock, runAllTakesEachSlotOnce) {
    test::TempDir dir;
    int runs = 0;
    // a.CR3 and a.JPG share a slot. Locking it twice would be refused by the first lock and, with
    // a wait of 0, show up as a timeout.
    bool timedOut = PhotoFileLock::runAll({"/p/a.CR3", "/p/a.JPG", "/p/b.jpg"}, dir.path(), 0, [&](bool t) {
        ++runs;
        // Every slot is held: a single lock of either fails at once.
        EXPECT_TRUE(PhotoFileLock::run("/p/b.xmp", dir.path(), 0, [](bool u) { return u; }));
        EXPECT_TRUE(PhotoFileLock::run("/p/A.dng", dir.path(), 0, [](bool u) { return u; }));
        return t;
    });
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(timedOut);
    // Succeeds at once only because runAll has let go of the slot on return.
    EXPECT_FALSE(PhotoFileLock::run("/p/a.jpg", dir.path(), 0, [](bool t) { return t; })) << "released";
}

TEST(PhotoFileLock, runAllReportsATimeoutButStillRunsTheBody) {
    test::TempDir dir;
    OtherProcess other("/p/b.jpg", dir.path());
    // The slot of a.jpg is free and that of b.jpg is held; one slot that cannot be taken is enough
    // to report a timeout.
    bool timedOut = PhotoFileLock::runAll({"/p/a.jpg", "/p/b.jpg"}, dir.path(), 0, [](bool t) { return t; });
    EXPECT_TRUE(timedOut);
    EXPECT_EQ(other.wait(), 0);
}

TEST(PhotoFileLock, runAllOfNoPhotosRunsAtOnceAndCreatesNothing) {
    test::TempDir dir;
    // With nothing to lock, the body is told false and the lock folder is not created.
    bool timedOut = PhotoFileLock::runAll({}, dir / "locks", 0, [](bool t) { return t; });
    EXPECT_FALSE(timedOut);
    EXPECT_FALSE(fs::exists(dir / "locks"));
}

}  // namespace
}  // namespace varnelt
