#include "photo_file/photo_lock.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "support/test_support.hpp"

namespace varnelt {
namespace {

namespace fs = std::filesystem;

// What one of the two forms did: the body's result, or the error it threw.
struct Outcome {
    int runs = 0;
    bool timedOut = false;
    std::string error;
};

Outcome required(const fs::path& folder) {
    Outcome o;
    try {
        o.timedOut = PhotoFileLock::runRequired("/p/a.jpg", folder, 0, [&](bool t) {
            ++o.runs;
            return t;
        });
    } catch (const PhotoFileError& e) { o.error = e.why(); }
    return o;
}

Outcome held(const fs::path& folder) {
    Outcome o;
    try {
        PhotoFileLock::runHeld("/p/a.jpg", folder, 0, [&] { ++o.runs; });
    } catch (const PhotoFileError& e) { o.error = e.why(); }
    return o;
}

TEST(PhotoLock, runsOnlyWithTheLockAndSaysWhyNot) {
    test::TempDir dir;
    test::writeText(dir / "file", "");
    fs::create_directories(dir / "shut");
    ::chmod((dir / "shut").c_str(), 0555);
    const std::string unavailable = "blocco della foto non disponibile: ";
    const std::string occupied = "foto occupata da un'altra applicazione";
    const std::string slotFile = PhotoFileLock::slotFileName(PhotoFileLock::slot("/p/a.jpg"));
    const std::string notAFolder = unavailable + (dir / "file" / "locks" / slotFile).string() + ": Not a directory";
    struct Case {
        const char* name;
        fs::path folder;
        bool otherHolds;
        std::function<Outcome(const fs::path&)> form;
        Outcome expected;
    };
    const Case cases[] = {
        {"free, required", dir / "locks", false, required, {1, false, ""}},
        {"free, held", dir / "locks", false, held, {1, false, ""}},
        {"busy, required", dir / "locks", true, required, {1, true, ""}},
        {"busy, held", dir / "locks", true, held, {0, false, occupied}},
        {"folder is a file, required", dir / "file" / "locks", false, required, {0, false, notAFolder}},
        {"folder is a file, held", dir / "file" / "locks", false, held, {0, false, notAFolder}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        Outcome got;
        if (c.otherHolds) {
            // flock belongs to the open file: a second open of the slot in this process waits too.
            PhotoFileLock::run("/p/A.CR3", c.folder, 0, [&](bool t) {
                ASSERT_FALSE(t);
                got = c.form(c.folder);
            });
        } else {
            got = c.form(c.folder);
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "a refusal is reported to the caller only";
        EXPECT_EQ(got.runs, c.expected.runs);
        EXPECT_EQ(got.timedOut, c.expected.timedOut);
        EXPECT_EQ(got.error, c.expected.error);
    }
    EXPECT_FALSE(fs::exists(dir / "file" / "locks"));

    // A lock folder this user may not write in: the system's "Permission denied", body never run.
    int rc = test::runAsNobody([&] {
        Outcome o = held(dir / "shut");
        return o.runs == 0 && o.error == unavailable + (dir / "shut" / slotFile).string() + ": Permission denied" ? 0
                                                                                                                  : 1;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(PhotoFileLock::unavailable("x"), PhotoFileError::unsafe(unavailable + "x"));
    EXPECT_EQ(PhotoFileLock::occupied(), PhotoFileError::io(occupied));
}

// The batch form answers for each photo: held (and held while the body runs), past the timeout
// where another holds its slot, or unavailable where its slot file cannot be opened; photos of
// one slot share its answer.
TEST(PhotoLock, runRequiredAllSaysForEachPhotoWhetherItsLockIsHeld) {
    test::TempDir dir;
    const fs::path locks = dir / "locks";
    const fs::path busy = "/p/a.jpg", twin = "/p/A.CR3", free = "/p/b.jpg", broken = "/p/c.jpg";
    ASSERT_NE(PhotoFileLock::slot(free), PhotoFileLock::slot(busy));
    ASSERT_NE(PhotoFileLock::slot(broken), PhotoFileLock::slot(busy));
    ASSERT_NE(PhotoFileLock::slot(broken), PhotoFileLock::slot(free));
    const fs::path brokenSlot = locks / PhotoFileLock::slotFileName(PhotoFileLock::slot(broken));
    fs::create_directories(brokenSlot);  // a folder where the slot file should be

    std::vector<std::pair<bool, std::string>> got;
    testing::internal::CaptureStderr();
    PhotoFileLock::run(busy, locks, 0, [&](bool timedOut) {
        ASSERT_FALSE(timedOut);
        PhotoFileLock::runRequiredAll({busy, free, twin, broken}, locks, 0, [&](const auto& states) {
            for (const auto& s : states) got.emplace_back(s.timedOut, s.unavailable);
            EXPECT_TRUE(PhotoFileLock::runRequired(free, locks, 0, [](bool t) { return t; }))
                << "the free photo's lock is held while the body runs";
        });
    });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const std::vector<std::pair<bool, std::string>> expected = {
        {true, ""}, {false, ""}, {true, ""}, {false, brokenSlot.string() + ": Is a directory"}};
    EXPECT_EQ(got, expected);
    EXPECT_FALSE(PhotoFileLock::runRequired(free, locks, 0, [](bool t) { return t; })) << "released after the body";
}

}  // namespace
}  // namespace varnelt
