/*
 * Exercises the library file that several processes share, in a family home set up for each test.
 * The state of the file decides what an update does: an absent file starts from an empty library,
 * a damaged one is moved aside first, and a newer or unreadable one makes the call throw and stays
 * as it is. A write that succeeds posts a notification if the handle asks for it, which the
 * fixture counts. The permission tests run their calls as nobody and report back through a number.
 */
#include "credit/credit_library_file.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <set>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "vocabulary/casa_comune.hpp"
#include "vocabulary/errore_file_comune.hpp"
#include "vocabulary/family_env.hpp"

namespace varnelt {
namespace {

namespace fs = std::filesystem;

class CreditLibraryFileTest : public testing::Test {
protected:
    // The members are built before this body runs, so the counter is listening before the test
    // makes its first change.
    CreditLibraryFileTest() { posts.watch(CreditLibraryFile::changedNotification()); }

    static fs::path path() { return CreditLibraryFile::standard().url; }
    // With a null centre the posts go where the fixture's counter listens; a test that passes its
    // own centre diverts them.
    static CreditLibraryFile file(bool notifies = true) { return {path(), notifies, nullptr}; }
    int notifications() const { return posts.count(CreditLibraryFile::changedNotification()); }
    // Writes straight to the path without going through CreditLibraryFile, so a test can plant any
    // content and leave the count of posts alone. The folder is made first because the home may
    // still be empty.
    static void put(const std::string& text) {
        fs::create_directories(path().parent_path());
        test::writeText(path(), text);
    }
    // The file name has spaces in it, so the shell needs the quotes.
    static std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

    // The number fills twelve hex digits, so 10 ends the id in 00000000000A and different numbers
    // give different ids. The 36 characters and the closing null fit in the 40 bytes.
    static CreditProject projectNamed(std::string name, int n) {
        CreditProject project;
        char id[40];
        std::snprintf(id, sizeof id, "6F9619FF-8B86-D011-B42D-%012X", n);
        project.id = id;
        project.name = std::move(name);
        return project;
    }
    // Encodes the library directly, which keeps the version given here, whereas saving through the
    // file writes version 2.
    static std::string libraryText(int version) {
        CreditLibrary library;
        library.version = version;
        library.projects.push_back(projectNamed("Maratona", 1));
        return nlohmann::json(library).dump();
    }

    // Declared before posts, so the home is there first and is taken down last, members being
    // destroyed in reverse order.
    test::FamilyHome family;
    test::PostCounter posts;
};

TEST_F(CreditLibraryFileTest, anUpdateInAnEmptyHomeMakesTheFileItsLockAndOneNotification) {
    EXPECT_EQ(path(), CasaComune::cartella() / "Metadati" / "Globale e progetti.json");
    EXPECT_TRUE(CreditLibraryFile::standard().notifies);
    EXPECT_EQ(CreditLibraryFile::changedNotification(), "com.varnelt.creditLibraryChanged");
    // The mask is fixed so that the check of the lock file's mode does not depend on the shell
    // that runs the test. It belongs to the whole process, so the old one is put back right after
    // the call.
    const mode_t previous = ::umask(022);
    const auto saved = CreditLibraryFile::standard().update(
        [](CreditLibrary& library) { library.projects.push_back(projectNamed("Maratona", 1)); });
    ::umask(previous);
    EXPECT_EQ(saved.projects.size(), 1u);
    EXPECT_EQ(test::run("jq -c 'keys_unsorted, .version, (.projects[0] | keys_unsorted)' " + quoted(path())),
              "[\"global\",\"projects\",\"version\"]\n2\n"
              "[\"archived\",\"client\",\"created\",\"id\",\"name\",\"overrides\"]\n");
    // The lock lies beside the library as a hidden file, and is still there, empty, once the
    // update is over.
    struct stat lock {};
    ASSERT_EQ(::stat((path().parent_path() / ".Globale e progetti.lock").c_str(), &lock), 0);
    EXPECT_EQ(lock.st_mode & 0777, 0644u);
    EXPECT_EQ(lock.st_size, 0);
    EXPECT_EQ(notifications(), 1);
    // Equal because an empty library starts at version 2. One read as version 1 is returned with 1
    // while the file gets 2.
    EXPECT_EQ(file().load(), saved);
}

TEST_F(CreditLibraryFileTest, movesAFileThatDoesNotDecodeAsideUnderTheFirstFreeName) {
    const auto folder = path().parent_path();
    put("not json");
    file().update([](CreditLibrary& library) { library.projects.push_back(projectNamed("Uno", 1)); });
    EXPECT_EQ(test::readText(folder / "Globale e progetti.damaged.json"), "not json");
    EXPECT_EQ(file().load()->projects.size(), 1u);  // applied to the empty library

    put(R"({"version": 2, "global": {"layer": {"keywords": [], "rules": []}}})");  // no "projects"
    // The planted text is valid JSON but lacks a required key, so it counts as damaged, and even
    // an update that changes nothing moves it aside. The plain damaged name is taken by now, which
    // leads to the "-2" one, and the first damaged file keeps its text.
    file().update([](CreditLibrary&) {});
    EXPECT_EQ(test::readText(folder / "Globale e progetti.damaged.json"), "not json");
    EXPECT_TRUE(fs::exists(folder / "Globale e progetti.damaged-2.json"));
    EXPECT_EQ(file().load(), CreditLibrary());
    // One for each update: moving a file aside posts nothing of its own.
    EXPECT_EQ(notifications(), 2);
}

TEST_F(CreditLibraryFileTest, neverOverwritesANewerFileNorSavesANewerLibrary) {
    const std::string newer = libraryText(3);
    put(newer);
    // The time is compared as well as the text, since writing the same bytes again would pass a
    // check of the text alone.
    const auto before = fs::last_write_time(path());
    // update meets the newer version when it reads the file. save is handed a library of version
    // 2, so it has to look at the file on disk to know that it must refuse.
    for (const auto& attempt : std::vector<std::function<void()>>{
             [] { file().update([](CreditLibrary& library) { library.projects.clear(); }); },
             [] { file().save(CreditLibrary()); },
         }) {
        try {
            attempt();
            ADD_FAILURE() << "a newer file was overwritten";
        } catch (const CreditLibraryError& e) {
            EXPECT_EQ(e, CreditLibraryError::newer());
            EXPECT_STREQ(e.what(),
                         "Il globale e i progetti sono stati salvati da un Varnelt Rivodi pi\u00f9 nuovo: "
                         "aggiorna questa app prima di cambiarli.");
        }
    }
    // A newer file that does not decode is refused too.
    EXPECT_EQ(test::readText(path()), newer);
    EXPECT_EQ(fs::last_write_time(path()), before);
    put(R"({"version": 3})");
    // This text lacks both global and projects, so it is damaged as well as newer. Newer has to
    // win, or update would move it aside and put an empty library in its place.
    EXPECT_THROW(file().update([](CreditLibrary&) {}), CreditLibraryError);
    EXPECT_EQ(test::readText(path()), R"({"version": 3})");

    // A library in hand of a newer version is refused even where no file exists.
    fs::remove(path());
    CreditLibrary library;
    library.version = 3;
    EXPECT_THROW(file().save(library), CreditLibraryError);
    EXPECT_FALSE(fs::exists(path()));
    EXPECT_EQ(notifications(), 0);
}

TEST_F(CreditLibraryFileTest, writesVersionTwoDropsUnknownKeysAndPostsOnlyWhenAsked) {
    // Changed as plain JSON, because the decoded library does not carry an unknown key along.
    auto text = nlohmann::json::parse(libraryText(1));
    text["extra"] = true;
    put(text.dump());
    const auto read = file(false).update([](CreditLibrary&) {});
    EXPECT_EQ(read.version, 1);  // the library as read
    // The file is written from the decoded library, so "extra" is gone, and it says 2 although the
    // library in hand still says 1.
    const auto stored = nlohmann::json::parse(test::readText(path()));
    EXPECT_EQ(stored.at("version"), 2);
    EXPECT_FALSE(stored.contains("extra"));
    EXPECT_EQ(notifications(), 0);

    auto other = std::make_shared<InProcessNotifications>();
    int seen = 0;
    auto observation = other->observe(CreditLibraryFile::changedNotification(), [&] { ++seen; });
    // The library still has version 1 here: an older one may be saved, as the refusal is for newer
    // ones. The post reaches the centre given in place of the default, so seen goes to 1 and the
    // fixture's count stays at 0.
    CreditLibraryFile{path(), true, other}.save(read);
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(notifications(), 0);
}

TEST_F(CreditLibraryFileTest, tellsAbsentDamagedAndNewerFilesApart) {
    struct Case {
        const char* what;
        std::optional<std::string> text;
        bool loads, damaged, newer;
    };
    // Damaged and newer are separate answers: version 3 with all its keys loads and is newer,
    // while {"version": 3} alone is both damaged and newer. A version stored as text is damaged
    // and does not count as newer, even when it reads "3".
    const Case cases[] = {
        {"absent", std::nullopt, false, false, false},
        {"current", libraryText(2), true, false, false},
        {"newer that decodes", libraryText(3), true, false, true},
        {"not JSON", "{", false, true, false},
        {"no projects", R"({"version": 2, "global": {"layer": {"keywords": [], "rules": []}}})", false, true, false},
        {"no version", R"({"global": {"layer": {"keywords": [], "rules": []}}, "projects": []})", false, true, false},
        {"version as text", R"({"version": "3", "global": {}, "projects": []})", false, true, false},
        {"newer that does not decode", R"({"version": 3})", false, true, true},
        {"not an object", "[2]", false, true, false},
        {"unknown key", R"({"version": 2, "global": {"layer": {"keywords": [], "rules": []}}, "projects": [], "x": 1})",
         true, false, false},
    };
    for (const auto& c : cases) {
        // Removing a file that is not there is no error, so the first case can start in an empty
        // home.
        fs::remove(path());
        if (c.text) put(*c.text);
        const auto f = file();
        EXPECT_EQ(f.load().has_value(), c.loads) << c.what;
        EXPECT_EQ(f.isDamaged(), c.damaged) << c.what;
        EXPECT_EQ(f.isNewer(), c.newer) << c.what;
        EXPECT_FALSE(f.isUnreadable()) << c.what;
    }
    // The file of the last case is still in place here, with its unknown key.
    EXPECT_EQ(file().load()->version, 2);
    put(libraryText(3));
    // load reports the version it finds and does not bring it down to 2.
    EXPECT_EQ(file().load()->version, 3);
}

TEST_F(CreditLibraryFileTest, leavesAnUnreadableFileAloneAndSaysWhy) {
    const std::string text = libraryText(2);
    put(text);
    ::chmod(path().c_str(), 0600);
    // Opens each folder from the library's up to the temporary one, so that nobody can get to the
    // file. What then fails is the reading of the file, which is 0600, and not the way to it.
    for (fs::path p = path().parent_path(); p != family.dir.path().parent_path(); p = p.parent_path())
        ::chmod(p.c_str(), 0777);
    const auto f = file();
    // Root is not held back by mode bits, hence the change of user. The number tells which step
    // went wrong: 1 the answers about the state, 2 and 3 the update, 4 the save.
    const int rc = test::runAsNobody([&] {
        // A file that cannot be read is neither damaged nor newer, as nothing is known of its
        // content. If it were called damaged, update would move it aside.
        if (f.load() || f.isDamaged() || f.isNewer() || !f.isUnreadable()) return 1;
        try {
            f.update([](CreditLibrary&) {});
            return 2;
        } catch (const ErroreFileComune& e) {
            if (e.caso() != ErroreFileComune::Case::illeggibile) return 3;
        }
        try {
            // The folder is writable for nobody at this point, so its mode would not stop the file
            // from being replaced; save has to refuse by itself.
            f.save(CreditLibrary());
            return 4;
        } catch (const ErroreFileComune&) {}
        return 0;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(test::readText(path()), text);
    EXPECT_EQ(notifications(), 0);
}

TEST_F(CreditLibraryFileTest, reportsALockFileThatCannotBeOpenedWithTheSystemsReason) {
    fs::create_directories(file().lockFile());  // a folder cannot be opened for writing
    try {
        file().update([](CreditLibrary&) {});
        FAIL();
    } catch (const CreditLibraryLockError& e) {
        // Opening a folder for writing fails with EISDIR, which is not a matter of permission, and
        // the message has to carry the system's own words for it.
        EXPECT_EQ(e.stage(), CreditLibraryLockError::Stage::open);
        EXPECT_EQ(e.code().value(), EISDIR);
        EXPECT_FALSE(e.isNoPermission());
        EXPECT_NE(std::string(e.what()).find(std::strerror(EISDIR)), std::string::npos) << e.what();
    }
    // The folder in place of the lock has to go, or the second half would meet EISDIR again and
    // not the missing permission.
    fs::remove(file().lockFile());

    // Without the right to make the lock file it says so, and writes nothing.
    fs::create_directories(path().parent_path());
    // The folders above are opened to everyone, while the library's own gets 0755: nobody can
    // enter it but cannot make a file there, so the update stops at the lock.
    for (fs::path p = path().parent_path().parent_path(); p != family.dir.path().parent_path(); p = p.parent_path())
        ::chmod(p.c_str(), 0777);
    ::chmod(path().parent_path().c_str(), 0755);
    const auto f = file();
    const int rc = test::runAsNobody([&] {
        try {
            f.update([](CreditLibrary&) {});
        } catch (const CreditLibraryLockError& e) {
            return e.isNoPermission() && std::string(e.what()).starts_with("You don\u2019t have permission") ? 0 : 2;
        }
        return 1;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_FALSE(fs::exists(path()));
    EXPECT_EQ(notifications(), 0);
}

TEST_F(CreditLibraryFileTest, losesNoChangeWhenTwoProcessesUpdateAtOnce) {
    constexpr int perProcess = 50;
    const auto f = file(false);
    std::vector<pid_t> children;
    for (int p = 0; p < 2; ++p) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // An exception becomes exit code 1 because it must not unwind into the test framework.
            // The child leaves through _exit, so it neither goes on with the test nor destroys the
            // fixture, whose home the parent still needs.
            int rc = 0;
            try {
                for (int i = 0; i < perProcess; ++i)
                    f.update([&](CreditLibrary& library) {
                        // The first child uses the numbers 0 to 49 and the second 50 to 99, so all
                        // 100 ids differ. If one process wrote over a change of the other, the set
                        // counted below would be smaller.
                        library.projects.push_back(projectNamed("P" + std::to_string(p), p * perProcess + i));
                    });
            } catch (...) { rc = 1; }
            ::_exit(rc);
        }
        children.push_back(pid);
    }
    // Both children must have ended before the file is read, or updates could still be missing.
    for (const pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const auto library = f.load().value();
    std::set<std::string> ids;
    for (const auto& project : library.projects) ids.insert(project.id);
    EXPECT_EQ(ids.size(), 2u * perProcess);
}

TEST(CreditLibrary, findsProjectsAndPhotographersByIdInEitherCaseAndRoundTripsItsJSON) {
    CreditLibrary library;
    library.global.layer.keywords = {"gara"};
    // The ids end in F1, F2 and F1, so the first and third are alike. The names take the size
    // before the push, which gives P0, P1 and P2 and tells the two apart.
    for (int n : {1, 2, 1}) {
        CreditProject project;
        project.id = "6F9619FF-8B86-D011-B42D-00C04FC964F" + std::to_string(n);
        project.name = "P" + std::to_string(library.projects.size());
        library.projects.push_back(project);
    }
    EXPECT_EQ(library.project("6f9619ff-8b86-d011-b42d-00c04fc964f1")->name, "P0");  // the first of two
    EXPECT_EQ(library.project("6F9619FF-8B86-D011-B42D-00C04FC964F2")->name, "P1");
    EXPECT_EQ(library.project("6F9619FF-8B86-D011-B42D-00C04FC964F3"), nullptr);
    // Having no id is an ordinary question with no project as its answer, the same as for an
    // unknown id.
    EXPECT_EQ(library.project(std::nullopt), nullptr);
    for (const char* name : {"Ada", "Bea"}) {
        CreditPhotographer photographer;
        // The initial serves as the last hex digit, so Ada's id ends in AA and Bea's in AB.
        photographer.id = std::string("6F9619FF-8B86-D011-B42D-00C04FC964A") + name[0];
        photographer.name = name;
        library.global.photographers.push_back(photographer);
    }
    EXPECT_EQ(library.global.photographer("6f9619ff-8b86-d011-b42d-00c04fc964ab")->name, "Bea");
    EXPECT_EQ(library.global.photographer("6F9619FF-8B86-D011-B42D-00C04FC964AA")->name, "Ada");
    EXPECT_EQ(library.global.photographer("6F9619FF-8B86-D011-B42D-00C04FC964AC"), nullptr);
    EXPECT_EQ(library.global.photographer(std::nullopt), nullptr);

    const auto back = nlohmann::json(library).get<CreditLibrary>();
    EXPECT_EQ(back, library);
    EXPECT_EQ(std::hash<CreditLibrary>{}(back), std::hash<CreditLibrary>{}(library));
    // The order of the projects is part of equality: the copy holds the same three, but starts
    // with P1.
    auto reordered = library;
    std::swap(reordered.projects[0], reordered.projects[1]);
    EXPECT_NE(reordered, library);
    // Each text breaks one rule: no version, a version that is not a whole number, projects as an
    // object where an array is needed, and no global.
    for (const char* bad : {R"({"global": {"layer": {"keywords": [], "rules": []}}, "projects": []})",
                            R"({"version": 2.5, "global": {"layer": {"keywords": [], "rules": []}}, "projects": []})",
                            R"({"version": 2, "global": {"layer": {"keywords": [], "rules": []}}, "projects": {}})",
                            R"({"version": 2, "projects": []})"})
        EXPECT_THROW(nlohmann::json::parse(bad).get<CreditLibrary>(), nlohmann::json::exception) << bad;
}

}  // namespace
}  // namespace varnelt
