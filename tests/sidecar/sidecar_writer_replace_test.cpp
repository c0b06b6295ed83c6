#include "sidecar/sidecar_writer_replace.hpp"

#include <cerrno>
#include <functional>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/regex.hpp"
#include "platform/sys_seam.hpp"
#include "platform/temporary_names.hpp"
#include "support/scripted_hook.hpp"
#include "support/test_support.hpp"

namespace varnelt {
namespace {

namespace fs = std::filesystem;
using test::readText;
using test::TempDir;
using test::writeText;

std::vector<std::uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

mode_t modeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// Every name in the folder other than the target's.
std::vector<std::string> othersIn(const fs::path& folder, const std::string& target) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename() != target) names.push_back(e.path().filename().string());
    return names;
}

using test::ScriptedHook;

int errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().category(), std::generic_category());
        return e.code().value();
    }
    return 0;
}

class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }

private:
    mode_t old_;
};

TEST(SidecarWriterReplace, givesANewSidecarMode0644WhateverTheUmask) {
    TempDir dir;
    ScopedUmask mask(077);
    SidecarWriter::replace(bytesOf("<x:xmpmeta/>"), dir / "IMG_0001.xmp", false);
    EXPECT_EQ(readText(dir / "IMG_0001.xmp"), "<x:xmpmeta/>");
    EXPECT_EQ(modeOf(dir / "IMG_0001.xmp"), 0644u);
    EXPECT_TRUE(othersIn(dir.path(), "IMG_0001.xmp").empty());
}

TEST(SidecarWriterReplace, keepsTheModeOfTheSidecarItReplaces) {
    TempDir dir;
    ScopedUmask mask(022);
    for (mode_t mode : {0600u, 0640u, 0664u, 0400u}) {
        fs::path target = dir / "IMG_0001.xmp";
        writeText(target, "old");
        ASSERT_EQ(::chmod(target.c_str(), mode), 0);
        SidecarWriter::replace(bytesOf("new"), target, false);
        EXPECT_EQ(readText(target), "new");
        EXPECT_EQ(modeOf(target), mode) << std::oct << mode;
    }
}

TEST(SidecarWriterReplace, replacesALinkWithAPrivateFileAndLeavesItsTargetAlone) {
    TempDir dir;
    writeText(dir / "elsewhere.xmp", "theirs");
    ::chmod((dir / "elsewhere.xmp").c_str(), 0666);
    fs::create_symlink(dir / "elsewhere.xmp", dir / "IMG_0001.xmp");
    SidecarWriter::replace(bytesOf("ours"), dir / "IMG_0001.xmp", false);
    EXPECT_FALSE(fs::is_symlink(dir / "IMG_0001.xmp"));
    EXPECT_EQ(readText(dir / "IMG_0001.xmp"), "ours");
    EXPECT_EQ(modeOf(dir / "IMG_0001.xmp"), 0644u);
    EXPECT_EQ(readText(dir / "elsewhere.xmp"), "theirs");
}

TEST(SidecarWriterReplace, writesEmptyContentAsAnEmptyFile) {
    TempDir dir;
    writeText(dir / "IMG_0001.xmp", "old");
    SidecarWriter::replace({}, dir / "IMG_0001.xmp", true);
    EXPECT_EQ(fs::file_size(dir / "IMG_0001.xmp"), 0u);
}

TEST(SidecarWriterReplace, namesItsTemporaryAfterTheTargetWithAUUIDAndTmp) {
    TempDir dir;
    writeText(dir / "IMG_0001.xmp", "old");
    std::vector<std::string> seen;
    ScriptedHook hook;
    hook.script = [&](sys::Call call) {
        if (call == sys::Call::rename) seen = othersIn(dir.path(), "IMG_0001.xmp");
        return sys::Fault{};
    };
    {
        sys::ScopedHook scoped(hook);
        SidecarWriter::replace(bytesOf("new"), dir / "IMG_0001.xmp", false);
    }
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(
        Regex("\\.IMG_0001\\.xmp\\.varnelt-[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\.tmp")
            .matchesWhole(seen[0]))
        << seen[0];
    EXPECT_EQ(TemporaryNames::smallFileTemporary("a.xmp", "U"), ".a.xmp.varnelt-U.tmp");
}

// Every system call of the write, failed in turn: the old sidecar stays and no temporary is
// left, unless the failure was the read of the old mode or came after the rename (the folder
// sync), neither of which fails the write.
TEST(SidecarWriterReplace, leavesTheOldSidecarAndNoTemporaryWhenAnyStepFails) {
    TempDir dir;
    fs::path target = dir / "IMG_0001.xmp";
    for (bool barrier : {false, true}) {
        std::size_t n = 1;
        for (;; ++n) {
            writeText(target, "old");
            sys::FailNth fault(n, EIO);
            int error;
            {
                sys::ScopedHook scoped(fault);
                error = errorOf([&] { SidecarWriter::replace(bytesOf("new content"), target, barrier); });
            }
            if (!fault.fired()) break;
            std::string call(sys::toText(*fault.failedCall()));
            EXPECT_TRUE(othersIn(dir.path(), "IMG_0001.xmp").empty()) << call;
            if (error == 0) {
                // Only the read of the old mode and the final folder sync may fail unnoticed.
                EXPECT_EQ(readText(target), "new content") << call;
                EXPECT_TRUE(call == "lstat" || !barrier) << call;
            } else {
                EXPECT_EQ(error, EIO) << call;
                EXPECT_EQ(readText(target), "old") << call;
            }
        }
        EXPECT_GT(n, 5u);
    }
}

TEST(SidecarWriterReplace, passesOnTheErrnoOfTheFailingStep) {
    TempDir dir;
    fs::path target = dir / "IMG_0001.xmp";
    struct Case {
        sys::Call call;
        int injected;
        int expected;
    };
    for (const auto& c : std::vector<Case>{
             {sys::Call::open, EEXIST, EEXIST},
             {sys::Call::open, ENOSPC, ENOSPC},
             {sys::Call::write, ENOSPC, ENOSPC},
             {sys::Call::fsync, EIO, EIO},
             {sys::Call::fchmod, EPERM, EPERM},
             {sys::Call::close, EDQUOT, EDQUOT},
             {sys::Call::rename, EXDEV, EXDEV},
             {sys::Call::rename, 4000, EIO},  // no such errno: reported as EIO
         }) {
        writeText(target, "old");
        sys::FailNth fault(1, c.injected, {c.call});
        int error;
        {
            sys::ScopedHook scoped(fault);
            error = errorOf([&] { SidecarWriter::replace(bytesOf("new"), target, false); });
        }
        EXPECT_EQ(error, c.expected) << sys::toText(c.call) << " " << c.injected;
        EXPECT_EQ(readText(target), "old");
        EXPECT_TRUE(othersIn(dir.path(), "IMG_0001.xmp").empty());
    }
}

TEST(SidecarWriterReplace, endsAWriteThatMovesNothingInsteadOfLooping) {
    TempDir dir;
    writeText(dir / "IMG_0001.xmp", "old");
    ScriptedHook hook;
    int writes = 0;
    hook.script = [&](sys::Call call) {
        if (call != sys::Call::write) return sys::Fault{};
        // The first write is interrupted (and repeated); the device then takes no byte.
        return ++writes == 1 ? sys::Fault{EINTR} : sys::Fault{0, 0};
    };
    int error;
    {
        sys::ScopedHook scoped(hook);
        error = errorOf([&] { SidecarWriter::replace(bytesOf("new"), dir / "IMG_0001.xmp", false); });
    }
    EXPECT_EQ(error, EIO);
    EXPECT_EQ(writes, 2);
    EXPECT_EQ(readText(dir / "IMG_0001.xmp"), "old");
    EXPECT_TRUE(othersIn(dir.path(), "IMG_0001.xmp").empty());
}

TEST(SidecarWriterReplace, continuesAfterShortWrites) {
    TempDir dir;
    ScriptedHook hook;
    hook.script = [](sys::Call call) { return call == sys::Call::write ? sys::Fault{0, 3} : sys::Fault{}; };
    {
        sys::ScopedHook scoped(hook);
        SidecarWriter::replace(bytesOf("a longer sidecar text"), dir / "IMG_0001.xmp", false);
    }
    EXPECT_EQ(readText(dir / "IMG_0001.xmp"), "a longer sidecar text");
}

TEST(SidecarWriterReplace, syncsTheFolderOnlyWithoutBarrier) {
    TempDir dir;
    for (bool barrier : {false, true}) {
        std::vector<sys::Call> afterRename;
        bool renamed = false;
        ScriptedHook hook;
        hook.script = [&](sys::Call call) {
            if (renamed) afterRename.push_back(call);
            if (call == sys::Call::rename) renamed = true;
            return sys::Fault{};
        };
        {
            sys::ScopedHook scoped(hook);
            SidecarWriter::replace(bytesOf("x"), dir / "IMG_0001.xmp", barrier);
        }
        if (barrier) EXPECT_TRUE(afterRename.empty());
        else EXPECT_EQ(afterRename, (std::vector<sys::Call>{sys::Call::open, sys::Call::fsync, sys::Call::close}));
    }
}

TEST(SidecarWriterReplace, refusesAFolderWithoutWritePermissionAndLeavesNothing) {
    TempDir dir;
    fs::create_directories(dir / "locked");
    writeText(dir / "locked/IMG_0001.xmp", "old");
    fs::permissions(dir / "locked", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
    int rc = test::runAsNobody(
        [&] { return errorOf([&] { SidecarWriter::replace(bytesOf("new"), dir / "locked/IMG_0001.xmp", false); }); });
    EXPECT_EQ(rc, EACCES);
    EXPECT_EQ(readText(dir / "locked/IMG_0001.xmp"), "old");
    EXPECT_TRUE(othersIn(dir / "locked", "IMG_0001.xmp").empty());
}

TEST(SidecarWriterReplace, refusesATargetThatIsAFolderAndRemovesItsTemporary) {
    TempDir dir;
    fs::create_directories(dir / "IMG_0001.xmp/inside");
    int error = errorOf([&] { SidecarWriter::replace(bytesOf("new"), dir / "IMG_0001.xmp", false); });
    EXPECT_EQ(error, EISDIR);
    EXPECT_TRUE(fs::is_directory(dir / "IMG_0001.xmp/inside"));
    EXPECT_TRUE(othersIn(dir.path(), "IMG_0001.xmp").empty());
}

}  // namespace
}  // namespace varnelt
