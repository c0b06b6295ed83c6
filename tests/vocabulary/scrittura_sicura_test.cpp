/*
 * Checks the steps that protect a shared JSON file when it is rewritten: reading its version,
 * refusing one that is too new, moving a damaged file aside, replacing the file atomically and
 * locking it against other processes. The last test covers the routine that joins the checks
 * before a rewrite, which either returns the decoded content, returns nothing so that the caller
 * starts afresh, or throws and leaves the file as it was. The tests that touch the disk work in a
 * temporary folder.
 */
#include "vocabulary/scrittura_sicura.hpp"

#include <gtest/gtest.h>

#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/byte_span.hpp"
#include "support/test_support.hpp"

namespace varnelt {
namespace {

namespace fs = std::filesystem;

TEST(ScritturaSicura, readsTheStoredVersion) {
    struct Case {
        std::string json;
        std::optional<std::int64_t> version;
    };
    // No value means the bytes aren't a JSON object; 0 means an object without a usable top-level
    // version. A whole number written as 3.0 counts as 3, while 2.5, text, a boolean, a nested
    // version or a number too large for 64 bits gives 0. The 600 nested brackets must be turned
    // down without exhausting the stack.
    const Case cases[] = {
        {"[1, 2]", std::nullopt},
        {"not json", std::nullopt},
        {"", std::nullopt},
        {"{}", 0},
        {R"({"version": "3"})", 0},
        {R"({"version": true})", 0},
        {R"({"version": 3})", 3},
        {R"({"version": 3.0})", 3},
        {R"({"version": 2.5})", 0},
        {R"({"version": -4, "other": [1]})", -4},
        {R"({"inner": {"version": 9}})", 0},
        {R"({"version": 99999999999999999999})", 0},
        {std::string(600, '[') + std::string(600, ']'), std::nullopt},
        {"{\"version\": 2, \"deep\": " + std::string(100, '[') + std::string(100, ']') + "}", 2},
    };
    for (const auto& c : cases) {
        // The message is cut to 60 characters because the nested case is 1200 long.
        EXPECT_EQ(ScritturaSicura::versione(bytesOf(c.json)), c.version) << c.json.substr(0, 60);
        EXPECT_EQ(ScritturaSicura::versioneSalvata(bytesOf(c.json)), c.version);
    }
}

TEST(ScritturaSicura, refusesOnlyAVersionAboveTheSupportedOne) {
    const fs::path file = "/x/Camera Bodies.json";
    auto refuse = [&](const std::string& json) { ScritturaSicura::rifiutaSePiùNuovo(bytesOf(json), 1, file); };
    // No bytes at all stands for a file that doesn't exist yet, and there is nothing to refuse.
    EXPECT_NO_THROW(ScritturaSicura::rifiutaSePiùNuovo(std::nullopt, 1, file));
    EXPECT_NO_THROW(refuse(R"({"version": 1})"));
    EXPECT_NO_THROW(refuse(R"({"tags": {}})"));
    // Unreadable content has no version and passes; dealing with damage is left to a separate
    // step.
    EXPECT_NO_THROW(refuse("garbage"));
    try {
        refuse(R"({"version": 2})");
        FAIL() << "a newer file passed";
    } catch (const ErroreFileComune& e) { EXPECT_EQ(e, ErroreFileComune::piùNuovo(file.string(), 2)); }
}

TEST(ScritturaSicura, movesADamagedFileToTheFirstFreeName) {
    test::TempDir dir;
    test::writeText(dir / "X.json", "broken");
    test::writeText(dir / "X.damaged.json", "first");
    test::writeText(dir / "X.damaged-2.json", "second");
    // The mark goes before the extension and the numbering starts at 2. Both X.damaged.json and
    // X.damaged-2.json are taken, so the file becomes -3 and the earlier copies keep their
    // content.
    EXPECT_EQ(ScritturaSicura::spostaDanneggiato(dir / "X.json"), dir / "X.damaged-3.json");
    EXPECT_FALSE(fs::exists(dir / "X.json"));
    EXPECT_EQ(test::readText(dir / "X.damaged-3.json"), "broken");
    EXPECT_EQ(test::readText(dir / "X.damaged.json"), "first");
    EXPECT_EQ(test::readText(dir / "X.damaged-2.json"), "second");

    test::writeText(dir / "a.b.json", "1");
    // Just the last extension is split off, so a.b stays whole.
    EXPECT_EQ(ScritturaSicura::spostaDanneggiato(dir / "a.b.json"), dir / "a.b.damaged.json");

    test::writeText(dir / "notes", "1");
    EXPECT_EQ(ScritturaSicura::spostaDanneggiato(dir / "notes"), dir / "notes.damaged");
    test::writeText(dir / "notes", "2");
    EXPECT_EQ(ScritturaSicura::spostaDanneggiato(dir / "notes"), dir / "notes.damaged-2");
}

TEST(ScritturaSicura, treatsADanglingLinkAsATakenName) {
    test::TempDir dir;
    test::writeText(dir / "X.json", "broken");
    // A check that follows links would report this name as free, and the rename would then replace
    // the link.
    fs::create_symlink(dir / "nowhere", dir / "X.damaged.json");
    EXPECT_EQ(ScritturaSicura::spostaDanneggiato(dir / "X.json"), dir / "X.damaged-2.json");
    EXPECT_TRUE(fs::is_symlink(dir / "X.damaged.json"));
}

TEST(ScritturaSicura, throwsWhenTheMoveFailsAndMovesNothing) {
    test::TempDir dir;
    EXPECT_THROW(ScritturaSicura::spostaDanneggiato(dir / "missing.json"), fs::filesystem_error);
    EXPECT_FALSE(fs::exists(dir / "missing.damaged.json"));
}

TEST(ScritturaSicura, writesAtomicallyWithoutLeavingTemporaryFiles) {
    test::TempDir dir;
    test::writeText(dir / "f.json", "old");
    std::string text = "{\n  \"version\" : 1\n}";
    ScritturaSicura::writeAtomically(dir / "f.json", bytesOf(text));
    EXPECT_EQ(test::readText(dir / "f.json"), text);
    // One entry means the temporary file used for the write has gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

    // The write doesn't create a missing parent folder; prepareRewrite does that.
    EXPECT_THROW(ScritturaSicura::writeAtomically(dir / "no-folder" / "f.json", bytesOf(text)), std::system_error);
}

TEST(ScritturaSicura, leavesTheOldFileWhenTheWriteFails) {
    test::TempDir dir;
    // A file can't be renamed over a directory, so the write fails at its last step, when the
    // temporary file already exists and has to be removed.
    fs::create_directory(dir / "f.json");  // cannot be replaced by a file
    EXPECT_THROW(ScritturaSicura::writeAtomically(dir / "f.json", bytesOf("new")), std::system_error);
    EXPECT_TRUE(fs::is_directory(dir / "f.json"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << "temp removed";
}

TEST(ScritturaSicura, namesTheLockFileAfterTheFileWithoutItsExtension) {
    EXPECT_EQ(ScritturaSicura::lockFileBeside("/f/Camera Bodies.json"), "/f/.Camera Bodies.lock");
    EXPECT_EQ(ScritturaSicura::lockFileBeside("/f/Globale e progetti.json"), "/f/.Globale e progetti.lock");
}

// flock locks belong to an open file, so a second descriptor in this process stands in for
// another process.
TEST(ScritturaSicura, sharedLocksExcludeOnlyAnExclusiveOne) {
    test::TempDir dir;
    const fs::path lockFile = dir / ".diario.lock";
    auto tryLock = [&](int how) {
        // Each try opens the file anew, because a lock taken through the same open file would not
        // conflict with itself. LOCK_NB makes a refused lock return at once instead of waiting.
        int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        int result = ::flock(fd, how | LOCK_NB);
        // errno is saved before close, which may overwrite it. Closing also drops a lock the try
        // obtained, so tries don't disturb one another.
        int error = result == 0 ? 0 : errno;
        ::close(fd);
        return error;
    };
    {
        ScritturaSicura::FileLock first(lockFile, ScritturaSicura::FileLock::Mode::shared);
        ScritturaSicura::FileLock second(lockFile, ScritturaSicura::FileLock::Mode::shared);
        EXPECT_EQ(tryLock(LOCK_SH), 0);
        EXPECT_EQ(tryLock(LOCK_EX), EWOULDBLOCK);
    }
    {
        // Exclusive is the mode when none is given.
        ScritturaSicura::FileLock exclusive(lockFile);
        EXPECT_EQ(tryLock(LOCK_SH), EWOULDBLOCK);
    }
    // Both blocks have ended, and an exclusive lock succeeds only if their destructors released
    // what they held.
    EXPECT_EQ(tryLock(LOCK_EX), 0);
}

// The checks any shared JSON file makes before a rewrite.
TEST(ScritturaSicura, preparesARewrite) {
    test::TempDir dir;
    // The decoder decides what counts as damaged: here, valid JSON without "ok" is turned down
    // just like text that doesn't parse.
    auto decode = [](std::span<const std::uint8_t> b) -> std::optional<std::string> {
        auto json = ScritturaSicura::parseJson(b);
        if (!json || !json->is_object() || !json->contains("ok")) return std::nullopt;
        return json->dump();
    };
    // A type of its own shows that the exception thrown by the caller's refusal comes through
    // prepareRewrite unchanged.
    struct Newer {
        std::int64_t version;
    };
    auto refuse = [](std::int64_t v) { throw Newer{v}; };
    fs::path file = dir / "sub" / "folder" / "L.json";

    // A missing file isn't an error: there is nothing to decode, but the folders must be ready for
    // the write that follows.
    EXPECT_EQ(ScritturaSicura::prepareRewrite(file, 2, decode, refuse), std::nullopt);
    EXPECT_TRUE(fs::is_directory(file.parent_path())) << "the folder is made";

    test::writeText(file, R"({"ok": 1, "version": 2})");
    EXPECT_EQ(ScritturaSicura::prepareRewrite(file, 2, decode, refuse), R"({"ok":1,"version":2})");

    test::writeText(file, R"({"ok": 1, "version": 3})");
    try {
        ScritturaSicura::prepareRewrite(file, 2, decode, refuse);
        FAIL();
    } catch (const Newer& n) { EXPECT_EQ(n.version, 3); }
    // Refusing a newer file must leave its bytes alone, down to the spaces.
    EXPECT_EQ(test::readText(file), R"({"ok": 1, "version": 3})");

    test::writeText(file, R"({"version": 1})");
    // Version 1 is supported, so the file gets past the version check and fails in the decoder.
    // The result is the same as for a missing file, but the old content is kept under the damaged
    // name.
    EXPECT_EQ(ScritturaSicura::prepareRewrite(file, 2, decode, refuse), std::nullopt);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(test::readText(file.parent_path() / "L.damaged.json"), R"({"version": 1})");
}

}  // namespace
}  // namespace varnelt
