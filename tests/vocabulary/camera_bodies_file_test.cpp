/*
 * Checks CameraBodiesFile against real files in a home folder of the test's own. A test usually
 * puts raw JSON text in place, runs save, update, mergeIn or a read on a newly made
 * CameraBodiesFile, then compares the text left on disk and the count of posted notifications. The
 * later tests add what a single caller does not meet: another user, a lock that cannot be opened,
 * two processes updating at once, and system calls made to fail one after another.
 */
#include "vocabulary/camera_bodies_file.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <set>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/sys_seam.hpp"
#include "platform/temporary_names.hpp"
#include "support/scripted_hook.hpp"
#include "vocabulary/family_env.hpp"

namespace varnelt {
namespace {

namespace fs = std::filesystem;

class CameraBodiesFileTest : public testing::Test {
protected:
    // The members are built before this body runs, so the counter is already watching when a test
    // makes its first save.
    CameraBodiesFileTest() { posts.watch(CameraBodiesFile::changedNotification()); }

    fs::path path() const { return family.dir / "home/.local/share/Varnelt/Camera Bodies.json"; }
    CameraBodiesFile file(bool notifies = true) const { return {path(), notifies}; }
    int notifications() const { return posts.count(CameraBodiesFile::changedNotification()); }
    // Writes the text as it stands, past the version check and the lock, so a test can plant a
    // newer, damaged or foreign file. The folder is created first because no save may have made it
    // yet.
    void put(const std::string& text) const {
        fs::create_directories(path().parent_path());
        test::writeText(path(), text);
    }
    // Parsing throws on broken JSON, so a half-written file fails the test here instead of
    // comparing as something else.
    nlohmann::json stored() const { return nlohmann::json::parse(test::readText(path())); }

    static CameraBodies withTag(const std::string& key, const std::string& tag) {
        CameraBodies bodies;
        bodies.tags[key] = tag;
        return bodies;
    }

    // Declared before the counter, so it is built first and destroyed last.
    test::FamilyHome family;
    test::PostCounter posts;
};

TEST_F(CameraBodiesFileTest, isTheSharedFileOfTheFamilyFolder) {
    EXPECT_EQ(CameraBodiesFile::standard().url, path());
    EXPECT_TRUE(CameraBodiesFile::standard().notifies);
    EXPECT_EQ(CameraBodiesFile::changedNotification(), "com.varnelt.cameraBodiesChanged");
    EXPECT_EQ(CameraBodiesFile::version, 1);
}

// A crash's temporary beside the file goes at the next read once it is a minute old; a fresh
// one may be a write under way.
TEST_F(CameraBodiesFileTest, readingRemovesTheTemporariesACrashLeft) {
    put(R"({"version": 1, "tags": {"Canon EOS R5 #1": "A"}})");
    const fs::path stale = path().parent_path() / TemporaryNames::smallFileTemporary(path().filename().string(), "1");
    const fs::path fresh = path().parent_path() / TemporaryNames::smallFileTemporary(path().filename().string(), "2");
    test::writeText(stale, "{");
    test::writeText(fresh, "{");
    // Ages only the first temporary past the one-minute limit; both hold the same text, so age is
    // all that tells them apart.
    test::makeOlder(stale, 120);
    EXPECT_TRUE(file().load());
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(fresh));
}

TEST_F(CameraBodiesFileTest, savesANewFileWithVersionOneAndAnnouncesIt) {
    file().save(withTag("R5", "Uno"));
    // Comparing parsed values ignores key order and layout, which is why the raw text is checked
    // separately below. The empty cameraNumbers map is not written.
    EXPECT_EQ(stored(), nlohmann::json::parse(R"({"tags": {"R5": "Uno"}, "clockOffsets": {}, "clockOrigins": {},
                                                  "version": 1})"));
    EXPECT_TRUE(fs::exists(path()));
    EXPECT_EQ(notifications(), 1);
    EXPECT_EQ(file().load(), withTag("R5", "Uno"));
    EXPECT_EQ(file().storedVersion(), 1);

    std::string text = test::readText(path());
    EXPECT_LT(text.find("\"clockOffsets\""), text.find("\"tags\"")) << "keys sorted";
    EXPECT_NE(text.find("\n  "), std::string::npos) << "pretty-printed";

    // This save still replaces the tag; only the post is left out, so the count stays at the 1
    // from the first save.
    file(false).save(withTag("R5", "Due"));
    EXPECT_EQ(notifications(), 1) << "a file made with notifies false posts nothing";
}

TEST_F(CameraBodiesFileTest, refusesToSaveOverANewerFileAndLeavesItsBytes) {
    const std::string newer = R"({"version": 2, "tags": {"R5": "Futuro"}, "clockOffsets": {}, "clockOrigins": {}})";
    put(newer);
    try {
        file().save(withTag("R5", "Uno"));
        FAIL() << "saved over a newer file";
    } catch (const CameraBodiesError& e) {
        // The error carries the version found in the file, here 2, not the version this code
        // writes.
        EXPECT_EQ(e, CameraBodiesError::newer(2));
        EXPECT_EQ(e.caso(), CameraBodiesError::Case::newer);
    }
    EXPECT_EQ(test::readText(path()), newer);
    EXPECT_EQ(notifications(), 0);
    EXPECT_EQ(file().load(), withTag("R5", "Futuro")) << "a newer file still loads";
    EXPECT_EQ(file().storedVersion(), 2);
    // The version is checked even when the change does nothing, so an update cannot rewrite a
    // newer file in the older form.
    EXPECT_THROW(file().update([](CameraBodies&) {}), CameraBodiesError);
    EXPECT_EQ(test::readText(path()), newer);
}

TEST_F(CameraBodiesFileTest, acceptsAFileWithoutVersion) {
    put(R"({"tags": {"A": "a"}})");
    // A missing version reads as 0, which differs from the nullopt given for a file that cannot be
    // decoded. As 0 is not above 1, the save goes through and writes version 1.
    EXPECT_EQ(file().storedVersion(), 0);
    file().save(withTag("B", "b"));
    EXPECT_EQ(stored()["version"], 1);
}

TEST_F(CameraBodiesFileTest, movesAnUndecodableFileAsideAndNeverOverwritesOne) {
    put("{\"tags\": [");
    // Takes the first name for a damaged file, so the save below has to move on to "damaged-2" and
    // the update after it to "damaged-3".
    test::writeText(path().parent_path() / "Camera Bodies.damaged.json", "earlier");
    EXPECT_TRUE(file().isDamaged());
    EXPECT_EQ(file().load(), std::nullopt);
    EXPECT_EQ(file().storedVersion(), std::nullopt);

    file().save(withTag("R5", "Uno"));
    EXPECT_EQ(test::readText(path().parent_path() / "Camera Bodies.damaged.json"), "earlier");
    EXPECT_EQ(test::readText(path().parent_path() / "Camera Bodies.damaged-2.json"), "{\"tags\": [");
    EXPECT_EQ(stored(), nlohmann::json::parse(R"({"tags": {"R5": "Uno"}, "clockOffsets": {}, "clockOrigins": {},
                                                  "version": 1})"));
    EXPECT_FALSE(file().isDamaged());

    // A decodable JSON with a key of the wrong kind is damaged too, and its other keys go with it.
    put(R"({"tags": {"R5": 5}, "other": true})");
    // The damaged file yields no bodies, so the change starts from an empty value: the result
    // holds Z9 alone, with neither R5 nor the "other" key.
    file().update([](CameraBodies& b) { b.tags["Z9"] = "Nove"; });
    EXPECT_EQ(test::readText(path().parent_path() / "Camera Bodies.damaged-3.json"),
              R"({"tags": {"R5": 5}, "other": true})");
    EXPECT_EQ(stored(), nlohmann::json::parse(R"({"tags": {"Z9": "Nove"}, "clockOffsets": {}, "clockOrigins": {},
                                                  "version": 1})"));
}

TEST_F(CameraBodiesFileTest, keepsUnknownKeysAndTheFilesCameraNumbers) {
    put(R"({"version": 1, "other": {"kept": [1, 2]}, "tags": {"R5": "Uno"}, "clockOffsets": {"R5": 60},
            "cameraNumbers": {"R5": 3, "odd": "x", "big": 2000000}})");
    // The text under "odd" makes decoding drop the whole cameraNumbers map, so the loaded value
    // has no numbers and the two set below are its only ones.
    CameraBodies bodies = *file().load();
    bodies.tags["Z9"] = "Nove";
    bodies.cameraNumbers["R5"] = 8;  // the file's number stays
    bodies.cameraNumbers["Z9"] = 4;  // a new one is added
    file().save(bodies);
    nlohmann::json json = stored();
    EXPECT_EQ(json["other"], nlohmann::json::parse(R"({"kept": [1, 2]})"));
    // The save merges with the raw map in the file, not with the decoded one: R5 stays 3 although
    // the value says 8, Z9 is added, the text entry goes, and 2000000 survives although decoding
    // would reject it as too large.
    EXPECT_EQ(json["cameraNumbers"], nlohmann::json::parse(R"({"R5": 3, "Z9": 4, "big": 2000000})"));
    EXPECT_EQ(json["tags"], nlohmann::json::parse(R"({"R5": "Uno", "Z9": "Nove"})"));
    EXPECT_EQ(json["version"], 1);
}

TEST_F(CameraBodiesFileTest, leavesOutAnEmptyCameraNumbersMap) {
    put(R"({"version": 1, "cameraNumbers": {}})");
    file().save(withTag("R5", "Uno"));
    EXPECT_FALSE(stored().contains("cameraNumbers"));
}

TEST_F(CameraBodiesFileTest, refusesAnUnreadableFileWithoutTouchingIt) {
    put(R"({"version": 1, "tags": {}})");
    ::chmod(path().c_str(), 0600);
    // Opens each folder on the way, so that only the file's own 0600 mode stops the other user.
    // The folder is then writable too, so a save that replaced the file by a rename would succeed,
    // and the test would notice.
    for (const fs::path& p : {family.dir.path(), family.dir / "home", family.dir / "home/.local",
                              family.dir / "home/.local/share", path().parent_path()})
        ::chmod(p.c_str(), 0777);
    CameraBodiesFile f = file();
    // Each step returns its own code, so a non-zero rc tells which expectation broke.
    int rc = test::runAsNobody([&] {
        // An unreadable file is not a damaged one: load and storedVersion give nothing, but
        // isDamaged must stay false, or a save could move a good file aside.
        if (f.load() || f.isDamaged() || f.storedVersion()) return 1;
        try {
            f.save(CameraBodies{});
            return 2;
        } catch (const ErroreFileComune& e) {
            if (!CameraBodiesFile::isUnreadable(e)) return 3;
        }
        try {
            f.update([](CameraBodies&) {});
            return 4;
        } catch (const std::exception& e) {
            if (!CameraBodiesFile::isUnreadable(e)) return 5;
        }
        // Merging does not throw here. With no incoming data and no readable file, it answers with
        // empty bodies.
        if (!f.mergeIn(std::nullopt).tags.empty()) return 6;
        return 0;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(test::readText(path()), R"({"version": 1, "tags": {}})");
    EXPECT_FALSE(CameraBodiesFile::isUnreadable(CameraBodiesError::newer(2)));
}

TEST_F(CameraBodiesFileTest, updatesUnderTheLockFileBesideIt) {
    CameraBodies saved = file().update([](CameraBodies& b) { b.tags["R5"] = "Uno"; });
    EXPECT_EQ(saved, withTag("R5", "Uno"));
    EXPECT_TRUE(fs::exists(path().parent_path() / ".Camera Bodies.lock"));
    // setClockOffset returns a changed copy, so the result must be assigned back to b or the
    // update would save nothing new.
    saved = file().update([](CameraBodies& b) { b = b.setClockOffset(30, CameraBodies::ClockOrigin::manual, "R5"); });
    EXPECT_EQ(file().load(), saved);
    EXPECT_EQ(notifications(), 2);
}

TEST_F(CameraBodiesFileTest, reportsALockFileThatCannotBeOpened) {
    fs::create_directories(path().parent_path() / ".Camera Bodies.lock");  // a folder cannot be opened for writing
    try {
        file().withLock([] { return 0; });
        // Opening a folder for writing fails with EISDIR, and the error passes that errno on to
        // the caller.
        FAIL();
    } catch (const CameraBodiesError& e) { EXPECT_EQ(e, CameraBodiesError::lock(EISDIR)); }
    // Merging still answers, without writing.
    std::string incoming = R"({"tags": {"A": "a"}})";
    CameraBodies merged = file().mergeIn(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(incoming.data()), incoming.size()));
    EXPECT_EQ(merged, withTag("A", "a"));
    EXPECT_FALSE(fs::exists(path()));
}

TEST_F(CameraBodiesFileTest, losesNoChangeWhenTwoProcessesUpdateAtOnce) {
    constexpr int perProcess = 25;
    CameraBodiesFile f = file(false);
    std::vector<pid_t> children;
    for (int p = 0; p < 2; ++p) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child must leave through _exit: returning would run the rest of the test and the
        // fixture's destructors a second time. Exceptions are caught for the same reason and
        // become exit code 1.
        if (pid == 0) {
            int rc = 0;
            try {
                for (int i = 0; i < perProcess; ++i)
                    f.update([&](CameraBodies& b) {
                        b.tags["p" + std::to_string(p) + "-" + std::to_string(i)] = "x";
                        // The number comes from what this update read: with 10 numbers present,
                        // the new body gets 11. Without the lock both processes could read 10 and
                        // both take 11, or one could overwrite the other's entry.
                        b = b.assignCameraNumber(static_cast<std::int64_t>(b.cameraNumbers.size() + 1),
                                                 "p" + std::to_string(p) + "-" + std::to_string(i));
                    });
            } catch (...) { rc = 1; }
            ::_exit(rc);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    CameraBodies result = f.load().value();
    // Two processes with 25 updates each must leave 50 tags; a smaller count means an update was
    // overwritten.
    EXPECT_EQ(result.tags.size(), 2u * perProcess);
    // Each update numbered its body after the ones it saw, so every number is distinct.
    std::set<std::int64_t> numbers;
    for (const auto& [key, number] : result.cameraNumbers) numbers.insert(number);
    EXPECT_EQ(numbers.size(), 2u * perProcess);
}

TEST_F(CameraBodiesFileTest, mergesWithoutWritingWhenNothingChanges) {
    put(R"({"version": 1, "tags": {"R5": "Uno"}, "clockOffsets": {}, "clockOrigins": {}})");
    std::string same = R"({"tags": {"R5": "Altro"}})";  // the file's tag wins: nothing changes
    auto bytes = [](const std::string& s) {
        return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    };
    // Equal content would not reveal a needless rewrite, so the modification time is compared as
    // well.
    auto before = fs::last_write_time(path());
    EXPECT_EQ(file().mergeIn(bytes(same)), withTag("R5", "Uno"));
    EXPECT_EQ(fs::last_write_time(path()), before);
    EXPECT_EQ(notifications(), 0);

    // Incoming bytes that do not parse count as no incoming data: the file's bodies come back and
    // nothing is written.
    EXPECT_EQ(file().mergeIn(bytes("not json")), withTag("R5", "Uno"));
    EXPECT_EQ(file().mergeIn(std::nullopt), withTag("R5", "Uno"));
    EXPECT_EQ(notifications(), 0);

    // Z9 is new to the file, so this merge does write, and posts once.
    CameraBodies merged = file().mergeIn(bytes(R"({"tags": {"Z9": "Nove"}, "cameraNumbers": {"Z9": 2}})"));
    EXPECT_EQ(merged.tags.size(), 2u);
    EXPECT_EQ(file().load(), merged);
    EXPECT_EQ(notifications(), 1);
}

TEST_F(CameraBodiesFileTest, mergeLeavesAnUndecodableFileAlone) {
    put("garbage");
    std::string incoming = R"({"tags": {"Z9": "Nove"}})";
    // Unlike save, a merge does not move the damaged file aside. It returns the incoming bodies
    // alone and leaves the disk as it was.
    CameraBodies result = file().mergeIn(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(incoming.data()), incoming.size()));
    EXPECT_EQ(result, withTag("Z9", "Nove"));
    EXPECT_EQ(test::readText(path()), "garbage");
}

TEST_F(CameraBodiesFileTest, mergeIntoAMissingFileWritesIt) {
    std::string incoming = R"({"tags": {"Z9": "Nove"}})";
    // A missing file counts as empty, so the incoming tag is a change and is written.
    file().mergeIn(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(incoming.data()), incoming.size()));
    EXPECT_EQ(file().load(), withTag("Z9", "Nove"));
    EXPECT_EQ(notifications(), 1);
}

TEST_F(CameraBodiesFileTest, failsASaveOfAnOffsetJsonCannotHoldWithoutWriting) {
    put(R"({"version": 1, "tags": {"R5": "Uno"}})");
    CameraBodies bad;
    // JSON has no spelling for infinity and the library would write null in its place, so encoding
    // has to refuse it before the file is replaced.
    bad.clockOffsets["R5"] = std::numeric_limits<double>::infinity();
    EXPECT_THROW(file().save(bad), std::domain_error);
    EXPECT_EQ(test::readText(path()), R"({"version": 1, "tags": {"R5": "Uno"}})");
    EXPECT_EQ(notifications(), 0);
}

// Fails the nth system call of an update for n = 1, 2, 3... until one runs through: once, or
// every call from the nth on as a disk that has gone away. Each run ends in success or a clear
// error, the file holds the complete old or the complete new bodies, and whatever a failed
// clean-up left beside it is gone after the next update.
TEST_F(CameraBodiesFileTest, anUpdateFailedAtAnySystemCallKeepsTheOldOrTheNewFile) {
    struct Mode {
        int error;
        bool persistent;
    };
    // Spells out the empty maps and the version, so that a successful update differs from it in
    // the tag alone.
    const nlohmann::json before =
        nlohmann::json::parse(R"({"version": 1, "tags": {"R5": "Uno"}, "clockOffsets": {}, "clockOrigins": {}})");
    nlohmann::json after = before;
    after["tags"]["R5"] = "Due";
    const auto setDue = [](CameraBodies& bodies) { bodies.tags["R5"] = "Due"; };
    for (const Mode mode : {Mode{EIO, false}, Mode{ENOSPC, false}, Mode{EIO, true}}) {
        std::size_t n = 1;
        for (;; ++n) {
            SCOPED_TRACE("call " + std::to_string(n) + (mode.persistent ? " on" : "") + ", " +
                         std::strerror(mode.error));
            // Runs before the hook is installed, so each round starts from the complete old file
            // whatever the last one left.
            put(before.dump());
            // Only one of the two hooks is installed in a round; the other gets 0 and stays
            // unused.
            sys::FailNth once(mode.persistent ? 0 : n, mode.error);
            test::FailFromNth always(mode.persistent ? n : 0, mode.error);
            std::string error;
            {
                // The hook lives only in this block, so the checks below read the disk through
                // working calls.
                sys::ScopedHook scoped(mode.persistent ? static_cast<sys::Hook&>(always) : once);
                try {
                    file().update(setDue);
                } catch (const std::exception& e) { error = e.what(); }
            }
            // A hook that never fired means the update made fewer than n calls, so every one of
            // them has had its turn and the loop can end.
            const bool fired = mode.persistent ? always.fired() : once.fired();
            const nlohmann::json stored = this->stored();
            // This ties the outcome to the report: no error requires the new bodies, any error
            // requires the old ones.
            EXPECT_TRUE(stored == (error.empty() ? after : before)) << stored.dump() << " " << error;
            for (const auto& e : fs::directory_iterator(path().parent_path())) {
                const std::string name = e.path().filename().string();
                if (name == "Camera Bodies.json" || name == ".Camera Bodies.lock") continue;
                // After a single failure the clean-up can still run, so nothing may be left. When
                // every later call fails, removing the temporary fails too, and only then may one
                // remain.
                EXPECT_TRUE(mode.persistent && TemporaryNames::isSmallFileTemporaryOf(name, "Camera Bodies.json"))
                    << name;
            }
            if (!fired) break;
            // The leftover is only moments old here, and the next working update must still clear
            // it.
            file().update(setDue);
            std::set<std::string> names;
            for (const auto& e : fs::directory_iterator(path().parent_path())) names.insert(e.path().filename());
            EXPECT_EQ(names, (std::set<std::string>{"Camera Bodies.json", ".Camera Bodies.lock"}));
            // Stops the sweep if the hook keeps firing, as it would if an update retried without
            // end.
            ASSERT_LT(n, 200u);
        }
        // Leaving the loop at n means calls 1 to n - 1 were failed, so this demands at least
        // eight. Without it, a hook that never fires would end the loop at n = 1 and pass.
        EXPECT_GT(n, 8u);
    }
}

}  // namespace
}  // namespace varnelt
