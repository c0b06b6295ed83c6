/*
 * Moves real files to the trash inside a temporary home and checks both halves of the result: the
 * item under files and its record under info. Later tests cover taken and overlong names, links,
 * refusals and moves that fail half way. Those that need another user or a second file system run
 * their body in a child process, where a failed expectation would not reach the parent. Such a
 * body returns a number instead, 0 for success and a different one for each check, and the parent
 * tests that number.
 */
#include "platform/trash.hpp"

#include <cerrno>
#include <ctime>
#include <string>

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/regex.hpp"
#include "support/test_support.hpp"
#include "vocabulary/family_env.hpp"

namespace varnelt {
namespace {

namespace fs = std::filesystem;
using test::readText;
using test::ScopedEnv;
using test::TempDir;
using test::writeText;

// A home of the test's own, so that the home trash lies in the temporary folder.
struct TrashHome {
    // The folder must be declared before the variable that points into it, because members are
    // built in this order. They are destroyed in reverse, so the folder outlives the setting.
    // Nothing here creates the home itself.
    TempDir dir;
    ScopedEnv home{"CFFIXED_USER_HOME", (dir.path() / "home").string()};
    fs::path trash() const { return dir.path() / "home/.local/share/Trash"; }
};

std::string infoOf(const fs::path& trash, const std::string& name) {
    return readText(trash / "info" / (name + ".trashinfo"));
}

TEST(Trash, movesAFileIntoFilesAndRecordsWhereItCameFromAndWhen) {
    TrashHome home;
    fs::path item = home.dir / "Scatti del 3 marzo/IMG 1#è.JPG";
    fs::create_directories(item.parent_path());
    writeText(item, "photo");
    // Taken before the move, so that the recorded time can be bounded from both sides.
    std::time_t before = std::time(nullptr);

    fs::path moved = Trash::trashItem(item);

    EXPECT_EQ(moved, home.trash() / "files" / "IMG 1#è.JPG");
    EXPECT_FALSE(fs::exists(item));
    EXPECT_EQ(readText(moved), "photo");
    std::string info = infoOf(home.trash(), "IMG 1#è.JPG");
    // Compares everything before the date, so an extra line or another order of the keys fails as
    // well.
    EXPECT_EQ(info.substr(0, info.find("DeletionDate=")),
              "[Trash Info]\nPath=" + Trash::encodePath(item.string()) + "\n");
    auto found = Regex("DeletionDate=(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d)\\n$").firstMatch(info);
    ASSERT_TRUE(found.has_value()) << info;
    struct tm local {};
    ASSERT_NE(::strptime(std::string(found->group(info, 1)).c_str(), "%Y-%m-%dT%H:%M:%S", &local), nullptr);
    // The record holds local time without a zone. With -1, mktime finds out for itself whether
    // summer time applied; the 0 left by the initialiser would put a summer stamp an hour off.
    local.tm_isdst = -1;
    std::time_t stamped = std::mktime(&local);
    // The stamp has whole seconds only, hence the second of slack on either side.
    EXPECT_GE(stamped, before - 1);
    EXPECT_LE(stamped, std::time(nullptr) + 1);
    // These are the folders the move had to create on its way, up to .local; each must be open to
    // its owner alone.
    for (const auto& made : {home.trash() / "files", home.trash() / "info", home.trash(), home.trash().parent_path(),
                             home.dir / "home/.local"})
        EXPECT_EQ(fs::status(made).permissions(), fs::perms::owner_all) << made;
}

TEST(Trash, encodesEveryByteOutsideTheUnreservedSetAndTheSlash) {
    struct Case {
        std::string path, encoded;
    };
    // Escapes go by byte, not by character: "à" is two bytes in UTF-8 and becomes %C3%A0.
    for (const auto& c : std::vector<Case>{
             {"/a/b.JPG", "/a/b.JPG"},
             {"/Foto/IMG 1.jpg", "/Foto/IMG%201.jpg"},
             {"/x/100%#?&=+;", "/x/100%25%23%3F%26%3D%2B%3B"},
             {"/città/è", "/citt%C3%A0/%C3%A8"},
             {"/A-Z_a~z.09", "/A-Z_a~z.09"},
         })
        EXPECT_EQ(Trash::encodePath(c.path), c.encoded) << c.path;
}

TEST(Trash, neverOverwritesAnItemAlreadyInTheTrash) {
    TrashHome home;
    // Three folders, so that three different files can share one name.
    fs::path a = home.dir / "a", b = home.dir / "b", c = home.dir / "c";
    fs::create_directories(a);
    fs::create_directories(b);
    fs::create_directories(c);
    writeText(a / ".IMG_1.JPG.varnelt-0A1B2C3D", "first");
    writeText(b / ".IMG_1.JPG.varnelt-0A1B2C3D", "second");
    writeText(c / ".IMG_1.JPG.varnelt-0A1B2C3D", "third");

    fs::path first = Trash::trashItem(a / ".IMG_1.JPG.varnelt-0A1B2C3D");
    // A file in files/ without its info (left by some other program) also holds its name.
    writeText(home.trash() / "files" / ".IMG_1.JPG.2.varnelt-0A1B2C3D", "stray");
    fs::path second = Trash::trashItem(b / ".IMG_1.JPG.varnelt-0A1B2C3D");
    fs::path third = Trash::trashItem(c / ".IMG_1.JPG.varnelt-0A1B2C3D");

    EXPECT_EQ(first.filename(), ".IMG_1.JPG.varnelt-0A1B2C3D");
    // The number goes before the last extension and starts at 2. Here 2 is held by the stray file,
    // so the second item gets 3 and the third 4.
    EXPECT_EQ(second.filename(), ".IMG_1.JPG.3.varnelt-0A1B2C3D");
    EXPECT_EQ(third.filename(), ".IMG_1.JPG.4.varnelt-0A1B2C3D");
    EXPECT_EQ(readText(first), "first");
    EXPECT_EQ(readText(second), "second");
    EXPECT_EQ(readText(third), "third");
    EXPECT_EQ(readText(home.trash() / "files" / ".IMG_1.JPG.2.varnelt-0A1B2C3D"), "stray");
    // A record made while trying number 2 must not stay behind, or it would describe the stray
    // file.
    EXPECT_FALSE(fs::exists(home.trash() / "info" / ".IMG_1.JPG.2.varnelt-0A1B2C3D.trashinfo"));
    // Ties the record to the second item. The path is compared unescaped, which works as long as
    // the temporary folder's own path needs no escapes.
    EXPECT_NE(infoOf(home.trash(), ".IMG_1.JPG.3.varnelt-0A1B2C3D").find("Path=" + (b / ".IMG_1").string()),
              std::string::npos);
}

TEST(Trash, keepsNamesTooLongForTheInfoFileWithinTheNameLimit) {
    TrashHome home;
    // The name has 1 + 200 + 13 + 36 + 4 = 254 bytes, which a file may have. With the 10 bytes of
    // ".trashinfo" it would reach 264, so at least 9 must go.
    std::string name = "." + std::string(200, 'x') + ".xmp.varnelt-1B4E28BA-2FA1-41D2-883F-0016D3CCA427.tmp";
    ASSERT_LE(name.size(), 255u);
    writeText(home.dir / name, "t");
    fs::path moved = Trash::trashItem(home.dir / name);
    EXPECT_LE(moved.filename().string().size() + 10, 255u);
    // The cut has to fall before the last extension, which stays whole.
    EXPECT_TRUE(moved.filename().string().ends_with(".tmp"));
    EXPECT_EQ(readText(moved), "t");
    // The record must carry the shortened name, since the name is what links the two.
    EXPECT_TRUE(fs::exists(moved.parent_path().parent_path() / "info" / (moved.filename().string() + ".trashinfo")));
}

TEST(Trash, movesALinkItselfAndAFolderWhole) {
    TrashHome home;
    writeText(home.dir / "target.jpg", "kept");
    fs::create_symlink(home.dir / "target.jpg", home.dir / "link.jpg");
    fs::create_directories(home.dir / "folder/inner");
    writeText(home.dir / "folder/inner/f", "f");

    fs::path link = Trash::trashItem(home.dir / "link.jpg");
    fs::path folder = Trash::trashItem(home.dir / "folder");

    EXPECT_TRUE(fs::is_symlink(link));
    // Following the link would have moved this file in its place.
    EXPECT_EQ(readText(home.dir / "target.jpg"), "kept");
    EXPECT_FALSE(fs::exists(home.trash() / "files/target.jpg"));
    EXPECT_EQ(readText(folder / "inner/f"), "f");
    EXPECT_FALSE(fs::exists(home.dir / "folder"));
}

TEST(Trash, refusesWhatIsNotThereAndTheFolderMarks) {
    TrashHome home;
    fs::create_directories(home.dir / "sub");
    // With "." or an empty name the path means the folder sub itself, and with ".." its parent.
    // Moving those would take away a folder that the last component does not name, so they give
    // EINVAL, while a plain missing file gives ENOENT.
    for (std::string name : {"missing.jpg", ".", "..", ""}) {
        try {
            Trash::trashItem(fs::path(home.dir.path().string() + "/sub/" + name));
            ADD_FAILURE() << name;
        } catch (const TrashError& e) {
            EXPECT_EQ(e.code(), name == "missing.jpg" ? ENOENT : EINVAL) << name;
            EXPECT_NE(std::string(e.what()).find(strerror(e.code())), std::string::npos) << e.what();
        }
    }
    EXPECT_TRUE(fs::exists(home.dir / "sub"));
    EXPECT_FALSE(fs::exists(home.trash() / "files/sub"));
}

TEST(Trash, leavesTheItemAndNoInfoFileWhenTheItemCannotBeMoved) {
    TrashHome home;
    fs::create_directories(home.dir / "home");
    fs::create_directories(home.dir / "locked");
    writeText(home.dir / "locked/IMG_1.JPG", "photo");
    // The other user has to create the trash in here, so everyone may write.
    fs::permissions(home.dir / "home", fs::perms::all);
    // Others may enter and read but not write. Renaming a file out of a folder needs write
    // permission on that folder, so the move fails after the trash has been prepared.
    fs::permissions(home.dir / "locked", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                             fs::perms::others_read | fs::perms::others_exec);

    int rc = test::runAsNobody([&] {
        try {
            Trash::trashItem(home.dir / "locked/IMG_1.JPG");
            return 1;
        } catch (const TrashError& e) {
            if (e.code() != EACCES) return 2;
        }
        // The record written ahead of the failed move must have been taken back.
        if (!fs::is_empty(home.trash() / "info") || !fs::is_empty(home.trash() / "files")) return 3;
        return 0;
    });

    EXPECT_EQ(rc, 0);
    EXPECT_EQ(readText(home.dir / "locked/IMG_1.JPG"), "photo");
}

// Runs body in a child with a private mount namespace, in which `mountPoint` holds a fresh
// tmpfs: a second file system that disappears with the child. 77 when no namespace can be had.
template <class Body>
int onAnotherFileSystem(const fs::path& mountPoint, Body body) {
    // The child leaves through _exit on every path. It therefore skips the destructors of the
    // objects it inherited, which would otherwise delete the temporary folder while the parent
    // still uses it.
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::unshare(CLONE_NEWNS) != 0) ::_exit(77);
        // On many systems mounts are shared between namespaces. Making them private first keeps
        // the tmpfs from showing up outside the child.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(77);
        if (::mount("varnelt-test", mountPoint.c_str(), "tmpfs", 0, "mode=0755,size=4m") != 0) ::_exit(77);
        int rc = 98;
        try {
            rc = body();
        } catch (...) { rc = 97; }
        ::_exit(rc);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal gives 128 plus its number, 139 for signal 11, so a crash cannot
    // pass for success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(Trash, usesTheTrashAtTheTopOfAnotherFileSystem) {
    TrashHome home;
    fs::path card = home.dir / "card";
    fs::create_directories(card);

    int rc = onAnotherFileSystem(card, [&] {
        fs::create_directories(card / "DCIM/100");
        writeText(card / "DCIM/100/IMG_1.JPG", "photo");
        // The search climbs from the inner folder and has to stop at the mount point, not at the
        // root of the whole tree.
        if (Trash::topDirectory(card / "DCIM/100") != card) return 1;
        fs::path moved = Trash::trashItem(card / "DCIM/100/IMG_1.JPG");
        // On a file system other than the home's, the trash lies at the top and bears the
        // effective user id.
        fs::path trash = card / (".Trash-" + std::to_string(::geteuid()));
        if (moved != trash / "files/IMG_1.JPG" || readText(moved) != "photo") return 2;
        if (fs::exists(card / "DCIM/100/IMG_1.JPG")) return 3;
        if (fs::status(trash).permissions() != fs::perms::owner_all) return 4;
        std::string info = readText(trash / "info/IMG_1.JPG.trashinfo");
        if (info.find("Path=" + Trash::encodePath((card / "DCIM/100/IMG_1.JPG").string()) + "\n") == std::string::npos)
            return 5;
        // Ending up here would have meant copying the data from one file system to the other.
        if (fs::exists(home.trash() / "files/IMG_1.JPG")) return 6;
        return 0;
    });

    if (rc == 77) GTEST_SKIP() << "no private mount namespace here (needs CAP_SYS_ADMIN)";
    EXPECT_EQ(rc, 0);
}

TEST(Trash, failsRatherThanCopyWhenAnotherFileSystemHasNoTrashForUs) {
    TrashHome home;
    fs::path card = home.dir / "card";
    fs::create_directories(card);
    fs::create_directories(home.dir / "home");
    // The home trash is open to this user, so it is not for want of permission that the item stays
    // out of it.
    fs::permissions(home.dir / "home", fs::perms::all);

    int rc = onAnotherFileSystem(card, [&] {
        // The card's top folder belongs to root; nobody may write only in DCIM.
        fs::create_directories(card / "DCIM");
        fs::permissions(card / "DCIM", fs::perms::all);
        writeText(card / "DCIM/IMG_1.JPG", "photo");
        ::chown((card / "DCIM/IMG_1.JPG").c_str(), 65534, 65534);
        // The order matters: after setuid the process no longer has the right to change its
        // groups.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) return 10;
        try {
            Trash::trashItem(card / "DCIM/IMG_1.JPG");
            return 1;
        } catch (const TrashError& e) {
            if (e.code() != EACCES) return 2;
            // The message must say that there is no trash, not just repeat the system's error.
            if (std::string(e.what()).find("nessun Cestino") == std::string::npos) return 3;
        }
        if (readText(card / "DCIM/IMG_1.JPG") != "photo") return 4;
        if (fs::exists(home.trash() / "files/IMG_1.JPG")) return 5;
        return 0;
    });

    if (rc == 77) GTEST_SKIP() << "no private mount namespace here (needs CAP_SYS_ADMIN)";
    EXPECT_EQ(rc, 0);
}

}  // namespace
}  // namespace varnelt
