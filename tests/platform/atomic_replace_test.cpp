#include "platform/atomic_replace.hpp"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/file_descriptor.hpp"
#include "platform/file_ops.hpp"
#include "platform/sys_seam.hpp"
#include "platform/temporary_names.hpp"
#include "support/scripted_hook.hpp"
#include "support/test_support.hpp"

namespace varnelt {
namespace {

namespace fs = std::filesystem;
using test::namesIn;
using test::TempDir;

mode_t modeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// The errno a call throws in a std::system_error of the generic category; 0 when it returns.
int errorOf(const std::function<void()>& call, std::string* what = nullptr) {
    try {
        call();
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().category(), std::generic_category());
        if (what) *what = e.what();
        return e.code().value();
    }
    return 0;
}

// Counts the calls of one kind and answers for them through a script; stops a loop by failing
// once a write has run far more often than any write of these sizes needs.
struct Script : sys::Hook {
    std::function<sys::Fault(sys::Call, int nth)> script;
    int counts[32] = {};
    bool looped = false;
    sys::Fault before(sys::Call call) override {
        int nth = ++counts[static_cast<int>(call)];
        if (nth > 10'000) {
            looped = true;
            return {EIO};
        }
        return script ? script(call, nth) : sys::Fault{};
    }
};

struct FaultCase {
    const char* what;
    std::function<sys::Fault(sys::Call, int)> script;
    int error;  // 0: the write succeeds
};

// Every way a small-file write can meet the disk: each ends in a clear error or in success,
// never in a loop, and the target is always the complete old or the complete new file with no
// temporary beside it.
TEST(AtomicReplace, endsEveryFaultInAClearErrorOrSuccessWithTheOldOrTheNewFile) {
    using C = sys::Call;
    const std::string bigger(100'000, 'n');
    const FaultCase cases[] = {
        {"write returning 0",
         [](C c, int) {
             return c == C::write ? sys::Fault{0, 0} : sys::Fault{};
         },
         EIO},
        {"short writes",
         [](C c, int) {
             return c == C::write ? sys::Fault{0, 700} : sys::Fault{};
         },
         0},
        {"interrupted open, write and sync",
         [](C c, int nth) {
             bool first = nth % 2 == 1;
             return (c == C::open || c == C::write || c == C::fsync) && first ? sys::Fault{EINTR} : sys::Fault{};
         },
         0},
        {"ENOSPC after 4096 bytes",
         [budget = std::size_t{4096}](C c, int) mutable {
             if (c != C::write) return sys::Fault{};
             if (budget == 0) return sys::Fault{ENOSPC};
             return sys::Fault{0, std::exchange(budget, 0)};
         },
         ENOSPC},
        {"EIO on the data sync",
         [](C c, int nth) { return c == C::fsync && nth == 1 ? sys::Fault{EIO} : sys::Fault{}; }, EIO},
        {"a late error on close",
         [](C c, int nth) { return c == C::close && nth == 1 ? sys::Fault{EDQUOT} : sys::Fault{}; }, EDQUOT},
        {"the temporary cannot be made", [](C c, int) { return c == C::open ? sys::Fault{EACCES} : sys::Fault{}; },
         EACCES},
        {"rename failing", [](C c, int) { return c == C::rename ? sys::Fault{EXDEV} : sys::Fault{}; }, EXDEV},
        {"an errno the system cannot name", [](C c, int) { return c == C::rename ? sys::Fault{4000} : sys::Fault{}; },
         EIO},
        {"folder sync failing", [](C c, int nth) { return c == C::fsync && nth == 2 ? sys::Fault{EIO} : sys::Fault{}; },
         0},
        {"folder cannot be opened",
         [](C c, int nth) { return c == C::open && nth == 2 ? sys::Fault{EACCES} : sys::Fault{}; }, 0},
    };
    TempDir dir;
    const fs::path target = dir / "Ledger.json";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::writeText(target, "old");
        Script hook;
        hook.script = c.script;
        std::string what;
        int error;
        {
            sys::ScopedHook scoped(hook);
            error = errorOf([&] { fileops::replaceAtomically(target, bigger); }, &what);
        }
        EXPECT_FALSE(hook.looped);
        EXPECT_EQ(error, c.error) << what;
        EXPECT_EQ(test::readText(target), error ? "old" : bigger);
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"Ledger.json"});
        // The text names the step and the temporary.
        if (error) { EXPECT_NE(what.find(dir.path().string()), std::string::npos) << what; }
    }
}

// Every call from the nth on fails, as a disk that has gone away: the old file stays whole, and
// what a failed clean-up leaves is a temporary of the target by name, which removeTemporariesOf
// takes away once the disk is back.
TEST(AtomicReplace, aDiskThatGoesAwayLeavesTheOldFileAndOnlyTemporariesOfTheTarget) {
    TempDir dir;
    const fs::path target = dir / "Ledger.json";
    std::size_t n = 1;
    for (;; ++n) {
        SCOPED_TRACE("from call " + std::to_string(n));
        test::writeText(target, "old");
        test::FailFromNth hook(n, EIO);
        int error;
        {
            sys::ScopedHook scoped(hook);
            error = errorOf([&] { fileops::replaceAtomically(target, std::string_view("new")); });
        }
        if (!hook.fired()) break;
        // Success with a fault fired: only the folder sync failed.
        EXPECT_EQ(test::readText(target), error ? "old" : "new");
        for (const auto& name : namesIn(dir.path())) {
            EXPECT_TRUE(name == "Ledger.json" || TemporaryNames::isSmallFileTemporaryOf(name, "Ledger.json")) << name;
        }
        (void)fileops::removeTemporariesOf(target);
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"Ledger.json"});
    }
    EXPECT_GT(n, 6u);
}

TEST(AtomicReplace, setsTheModeAsTheCallerChooses) {
    TempDir dir;
    const mode_t old = ::umask(027);
    struct Case {
        fileops::ReplaceOptions options;
        mode_t existing;  // 0: no file yet
        mode_t expected;
    };
    const Case cases[] = {
        {{}, 0, 0640},                       // under the umask
        {{0600, true}, 0, 0600},             // exact
        {{0644, true}, 0, 0644},             // exact, past the umask
        {{0644, false, true}, 0, 0644},      // a new file: the given mode, exactly
        {{0644, false, true}, 0604, 0604},   // the replaced file's mode
        {{0644, false, false}, 0604, 0640},  // not kept unless asked
    };
    for (const auto& c : cases) {
        const fs::path target = dir / "a.json";
        fs::remove(target);
        if (c.existing) {
            test::writeText(target, "old");
            ::chmod(target.c_str(), c.existing);
        }
        fileops::replaceAtomically(target, std::string_view("x"), c.options);
        EXPECT_EQ(modeOf(target), c.expected) << std::oct << c.expected;
    }
    ::umask(old);
}

TEST(AtomicReplace, removesOnlyTheTemporariesOfItsTarget) {
    TempDir dir;
    const std::string mine = TemporaryNames::smallFileTemporary("a.json", "1B4E28BA-2FA1-41D2-883F-0016D3CCA427");
    const std::string plain = TemporaryNames::plainTemporary("a.json", "1B4E28BA-2FA1-41D2-883F-0016D3CCA427");
    for (const std::string& name : {mine, plain, TemporaryNames::smallFileTemporary("b.json", "X"),
                                    TemporaryNames::photoTemporary("a.json", "0A1B2C3D"), std::string("a.json"),
                                    std::string(".a.json.varnelt-.tmp"), std::string(".a.json.notes.tmp")})
        test::writeText(dir / name, "x");
    fs::create_directory(dir / TemporaryNames::smallFileTemporary("a.json", "folder"));
    EXPECT_EQ(fileops::removeTemporariesOf(dir / "a.json"), 2);
    EXPECT_FALSE(fs::exists(dir / mine));
    EXPECT_FALSE(fs::exists(dir / plain));
    EXPECT_EQ(namesIn(dir.path()).size(), 6u);
    EXPECT_EQ(fileops::removeTemporariesOf(dir / "missing/a.json"), 0);
}

// A reader without the file's lock takes only temporaries older than a minute for a crash's.
TEST(AtomicReplace, aReaderRemovesOnlyTemporariesOlderThanAMinute) {
    TempDir dir;
    const std::string uuid = "1B4E28BA-2FA1-41D2-883F-0016D3CCA427";
    const auto make = [&](const std::string& name, int secondsAgo) {
        test::writeText(dir / name, "x");
        struct timespec times[2];
        ::clock_gettime(CLOCK_REALTIME, &times[0]);
        times[0].tv_sec -= secondsAgo;
        times[1] = times[0];
        ASSERT_EQ(::utimensat(AT_FDCWD, (dir / name).c_str(), times, 0), 0);
    };
    const std::string oldOfA = TemporaryNames::smallFileTemporary("a.json", uuid);
    const std::string freshOfA = TemporaryNames::smallFileTemporary("a.json", "2" + uuid.substr(1));
    const std::string oldOfB = TemporaryNames::smallFileTemporary("b.json", uuid);
    make(oldOfA, 120);
    make(freshOfA, 5);
    make(oldOfB, 120);
    make(".notes.tmp", 120);
    make("a.json", 120);
    EXPECT_EQ(fileops::removeTemporariesOf(dir / "a.json", fileops::staleTemporaryAge), 1);
    EXPECT_FALSE(fs::exists(dir / oldOfA));
    EXPECT_TRUE(fs::exists(dir / freshOfA)) << "a write of it may be under way";
    EXPECT_EQ(fileops::removeStaleTemporariesIn(dir.path()), 1);
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{freshOfA, ".notes.tmp", "a.json"}));
    EXPECT_TRUE(TemporaryNames::isSmallFileTemporary(oldOfB));
    for (const char* name : {".a.json.varnelt-.tmp", "a.json.varnelt-X.tmp", ".varnelt-X.tmp", ".a.json"})
        EXPECT_FALSE(TemporaryNames::isSmallFileTemporary(name)) << name;
}

TEST(TemporaryNames, spellsEveryNameOfTheWritePaths) {
    EXPECT_EQ(TemporaryNames::photoTemporary("IMG_1.JPG", "0A1B2C3D"), ".IMG_1.JPG.varnelt-0A1B2C3D");
    EXPECT_EQ(TemporaryNames::photoBackup("IMG_1.JPG", "0A1B2C3D"), ".IMG_1.JPG.varnelt-orig-0A1B2C3D");
    EXPECT_EQ(TemporaryNames::smallFileTemporary("a.xmp", "U"), ".a.xmp.varnelt-U.tmp");
    EXPECT_TRUE(TemporaryNames::isSmallFileTemporaryOf(".a.xmp.varnelt-U.tmp", "a.xmp"));
    for (const char* other : {".a.xmp.varnelt-.tmp", ".b.xmp.varnelt-U.tmp", ".a.xmp.varnelt-U", "a.xmp.varnelt-U.tmp"})
        EXPECT_FALSE(TemporaryNames::isSmallFileTemporaryOf(other, "a.xmp")) << other;
    const std::string uuid = "0F1E2D3C-4B5A-4978-8796-A5B4C3D2E1F0";
    EXPECT_EQ(TemporaryNames::plainTemporary("diario.jsonl", uuid), ".diario.jsonl." + uuid + ".tmp");
    EXPECT_TRUE(TemporaryNames::isPlainTemporaryOf(".diario.jsonl." + uuid + ".tmp", "diario.jsonl"));
    for (const std::string& other : {std::string(".diario.jsonl.0F1E2D3C-4B5A-4978-8796-A5B4C3D2E1FG.tmp"),
                                     std::string(".diario.jsonl.0F1E2D3C+4B5A-4978-8796-A5B4C3D2E1F0.tmp"),
                                     ".diario.jsonl." + uuid + "0.tmp", ".other.jsonl." + uuid + ".tmp"})
        EXPECT_FALSE(TemporaryNames::isPlainTemporaryOf(other, "diario.jsonl")) << other;
}

TEST(FileDescriptor, closesOnceAndPassesOwnershipOnAMove) {
    TempDir dir;
    fileops::FileDescriptor a = fileops::openFile(dir / "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_TRUE(a);
    const int raw = a.get();
    fileops::FileDescriptor b = std::move(a);
    EXPECT_FALSE(a);  // NOLINT(bugprone-use-after-move): a moved-from descriptor is empty
    EXPECT_EQ(b.get(), raw);
    EXPECT_EQ(b.close(), 0);
    EXPECT_FALSE(b);
    EXPECT_EQ(b.close(), 0);  // a second close does nothing
    EXPECT_EQ(::fcntl(raw, F_GETFD), -1);

    test::ScriptedHook hook;
    int opens = 0, closes = 0;
    hook.script = [&](sys::Call call) {
        if (call == sys::Call::close) ++closes;
        return call == sys::Call::open && ++opens == 1 ? sys::Fault{EINTR} : sys::Fault{};
    };
    {
        sys::ScopedHook scoped(hook);
        // An interrupted open is repeated; the descriptor closes exactly once when it goes.
        fileops::FileDescriptor c = fileops::openFile(dir / "f", O_RDONLY | O_CLOEXEC);
        EXPECT_TRUE(c);
        fileops::FileDescriptor d;
        d = std::move(c);
    }
    EXPECT_EQ(closes, 1);
}

}  // namespace
}  // namespace varnelt
