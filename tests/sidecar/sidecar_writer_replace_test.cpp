#include "sidecar/sidecar_writer_replace.hpp"

#include <cerrno>
#include <cstdio>
#include <functional>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/byte_span.hpp"
#include "platform/file_ops.hpp"
#include "platform/regex.hpp"
#include "platform/sys_seam.hpp"
#include "platform/temporary_names.hpp"
#include "support/fat_card.hpp"
#include "support/scripted_hook.hpp"
#include "support/test_support.hpp"

namespace varnelt {
namespace {

namespace fs = std::filesystem;
using test::readText;
using test::TempDir;
using test::writeText;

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

TEST(SidecarWriterReplace, refusesALinkASecondNameOrAPipeAndTouchesNone) {
    TempDir dir;
    writeText(dir / "elsewhere.xmp", "theirs");
    fs::create_symlink(dir / "elsewhere.xmp", dir / "linked.xmp");
    writeText(dir / "twice.xmp", "shared");
    fs::create_hard_link(dir / "twice.xmp", dir / "twice-again.xmp");
    ASSERT_EQ(::mkfifo((dir / "pipe.xmp").c_str(), 0644), 0);
    for (const auto& [name, error] : {std::pair{"linked.xmp", ELOOP}, {"twice.xmp", EMLINK}, {"pipe.xmp", EINVAL}}) {
        const fs::path target = dir / name;  // clang 14 lambdas cannot capture a structured binding
        EXPECT_EQ(errorOf([&] { SidecarWriter::replace(bytesOf("ours"), target, false); }), error) << name;
    }
    EXPECT_TRUE(fs::is_symlink(dir / "linked.xmp"));
    EXPECT_EQ(readText(dir / "elsewhere.xmp"), "theirs");
    EXPECT_EQ(fs::hard_link_count(dir / "twice.xmp"), 2u);
    EXPECT_EQ(readText(dir / "twice-again.xmp"), "shared");
    EXPECT_TRUE(fs::is_fifo(dir / "pipe.xmp"));
    EXPECT_EQ(othersIn(dir.path(), "").size(), 5u) << "no temporary is left";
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

// Every system call of the write, failed in turn, with and without the check of what was read:
// the old sidecar stays and no temporary is left, unless the failure was a look at the target
// (its mode, its identity) or came after the new file took the name (the folder sync, the
// removal of the old version), none of which fails the write; an old version that could not be
// looked at or removed stays beside the sidecar as a temporary.
TEST(SidecarWriterReplace, leavesTheOldSidecarAndNoTemporaryWhenAnyStepFails) {
    TempDir dir;
    fs::path target = dir / "IMG_0001.xmp";
    for (bool checked : {false, true}) {
        for (bool barrier : {false, true}) {
            std::size_t n = 1;
            for (;; ++n) {
                writeText(target, "old");
                fileops::ExpectedTarget asRead;
                std::vector<std::uint8_t> read;
                asRead.identity.emplace();
                ASSERT_EQ(fileops::readWholeFile(target, read, &*asRead.identity), 0);
                sys::FailNth fault(n, EIO);
                int error;
                {
                    sys::ScopedHook scoped(fault);
                    error = errorOf([&] {
                        if (checked) SidecarWriter::replace(bytesOf("new content"), target, barrier, asRead);
                        else SidecarWriter::replace(bytesOf("new content"), target, barrier);
                    });
                }
                if (!fault.fired()) break;
                std::string call(sys::toText(*fault.failedCall()));
                auto others = othersIn(dir.path(), "IMG_0001.xmp");
                if (error == 0) {
                    EXPECT_EQ(readText(target), "new content") << call;
                    const bool oldVersion = checked && (call == "lstat" || call == "unlink");
                    EXPECT_TRUE(call == "lstat" || oldVersion || !barrier) << call;
                    if (oldVersion && others.size() == 1) {
                        EXPECT_EQ(readText(dir / others[0]), "old");
                        fs::remove(dir / others[0]);
                        continue;
                    }
                } else {
                    EXPECT_EQ(error, EIO) << call;
                    EXPECT_EQ(readText(target), "old") << call;
                }
                EXPECT_TRUE(others.empty()) << call;
            }
            EXPECT_GT(n, 5u);
        }
    }
}

// Counts the calls of a write and, before call `at`, lets another program act on the sidecar.
struct Meddler : sys::Hook {
    std::size_t at = 0;  // 0: never
    std::function<void()> act;
    std::size_t calls = 0;
    std::optional<std::size_t> named;  // the call that gives the new file its name
    sys::Fault before(sys::Call call) override {
        ++calls;
        if ((call == sys::Call::exchange || call == sys::Call::renameNoReplace) && !named) named = calls;
        if (calls == at && act) act();
        return {};
    }
};

// Another program saves the sidecar before each system call of a write in turn: by renaming
// its file over it, by writing into the file it opened one call earlier, or by removing it; or
// it makes the first one where there was none. Whatever the moment, what it saved is what the
// name holds afterwards, and a save that came before the new file took the name is reported.
TEST(SidecarWriterReplace, neverReplacesWhatAnotherProgramSavedSinceTheRead) {
    TempDir dir;
    const fs::path target = dir / "IMG_0001.xmp";
    enum class Save { byRename, inPlace, removal, firstOne };
    for (Save save : {Save::byRename, Save::inPlace, Save::removal, Save::firstOne}) {
        std::size_t calls = 0, named = 0;  // of a write nobody disturbs (n = 0)
        for (std::size_t n = 0; n == 0 || n <= calls; ++n) {
            SCOPED_TRACE("save " + std::to_string(static_cast<int>(save)) + " before call " + std::to_string(n));
            fs::remove(target);
            fileops::ExpectedTarget asRead;
            if (save != Save::firstOne) {
                writeText(target, "as read");
                std::vector<std::uint8_t> bytes;
                fileops::OnDiskIdentity identity;
                ASSERT_EQ(fileops::readWholeFile(target, bytes, &identity), 0);
                asRead.identity = identity;
            }
            int held = -1;
            Meddler meddler;
            meddler.at = n;
            meddler.act = [&] {
                switch (save) {
                case Save::byRename:
                case Save::firstOne:
                    writeText(dir / "theirs.tmp", "theirs");
                    ::rename((dir / "theirs.tmp").c_str(), target.c_str());
                    break;
                case Save::inPlace: held = ::open(target.c_str(), O_WRONLY); break;
                case Save::removal: ::unlink(target.c_str()); break;
                }
            };
            ScriptedHook writeLater;  // the in-place save writes one call after it opened
            writeLater.script = [&](sys::Call call) {
                if (held >= 0) {
                    EXPECT_EQ(::ftruncate(held, 0), 0);
                    EXPECT_EQ(::write(held, "theirs", 6), 6);
                    ::close(held);
                    held = -1;
                }
                return meddler.before(call);
            };
            bool changed = false;
            {
                sys::ScopedHook scoped(writeLater);
                try {
                    SidecarWriter::replace(bytesOf("ours"), target, true, asRead);
                } catch (const SidecarWriter::ChangedOnDisk&) { changed = true; }
            }
            if (held >= 0) writeLater.before(sys::Call::close);  // opened at the last call: it writes now
            if (n == 0) {
                ASSERT_TRUE(meddler.named);
                calls = meddler.calls;
                named = *meddler.named;
                EXPECT_FALSE(changed);
                EXPECT_EQ(readText(target), "ours");
                continue;
            }
            if (save == Save::removal) {
                EXPECT_FALSE(fs::exists(target));
            } else {
                EXPECT_EQ(readText(target), "theirs");
            }
            if (n <= named) { EXPECT_TRUE(changed) << "a save before the name was taken went unreported"; }
            EXPECT_EQ(othersIn(dir.path(), "IMG_0001.xmp"), std::vector<std::string>{}) << "a temporary is left";
        }
        EXPECT_GT(calls, 5u);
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

// One rule for sidecars as for photos: the new file keeps the owner and group of the one it
// replaces, and where the writer may not give it those (another user's sidecar in a shared
// folder, or the writer's own of a group it is not in) nothing is written.
TEST(SidecarWriterReplace, keepsTheOwnerAndGroupOrWritesNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
    TempDir dir;
    const fs::path target = dir / "IMG_0001.xmp";
    writeText(target, "old");
    ASSERT_EQ(::chown(target.c_str(), 1234, 5678), 0);
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    SidecarWriter::replace(bytesOf("new"), target, false);
    struct stat st {};
    ASSERT_EQ(::lstat(target.c_str(), &st), 0);
    EXPECT_EQ(readText(target), "new");
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 5678u);
    EXPECT_EQ(modeOf(target), 0640u);

    struct Case {
        const char* what;
        uid_t owner;
        gid_t group;
    };
    fs::create_directory(dir / "shared");
    ASSERT_EQ(::chmod((dir / "shared").c_str(), 0777), 0);
    const fs::path shared = dir / "shared" / "IMG_0002.xmp";
    for (const Case& c : {Case{"another user's", 1234, 65534}, Case{"a group the writer is not in", 65534, 5678}}) {
        SCOPED_TRACE(c.what);
        writeText(shared, "old");
        ASSERT_EQ(::chown(shared.c_str(), c.owner, c.group), 0);
        ASSERT_EQ(::chmod(shared.c_str(), 0666), 0);
        const int rc = test::runAsNobody([&] {
            try {
                SidecarWriter::replace(bytesOf("new"), shared, true);
            } catch (const SidecarWriter::OwnerNotKept& e) { return e.code().value() == EPERM ? 0 : 1; }
            return 2;
        });
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(readText(shared), "old");
        EXPECT_TRUE(othersIn(shared.parent_path(), "IMG_0002.xmp").empty());
        ASSERT_EQ(::lstat(shared.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, c.owner);
    }
}

// Where the file system keeps no owners or modes (FUSE without them, FAT and exFAT cards) the
// sidecar is written all the same; elsewhere a refused owner or mode is a refusal.
TEST(SidecarWriterReplace, writesWhereTheFileSystemKeepsNoOwnersOrModes) {
    constexpr std::uint64_t ext4 = 0xEF53, vfat = 0x4d44;
    struct Case {
        const char* what;
        sys::Call call;
        int error;
        std::uint64_t fileSystem;
        int expected;  // errno of the refusal, 0 when written
    };
    const Case cases[] = {
        {"mode, FUSE", sys::Call::fchmod, ENOSYS, 0x65735546, 0},
        {"mode, not supported", sys::Call::fchmod, EOPNOTSUPP, ext4, 0},
        {"mode, vfat", sys::Call::fchmod, EPERM, vfat, 0},
        {"owner, FUSE", sys::Call::fchown, ENOSYS, 0x65735546, 0},
        {"owner, vfat", sys::Call::fchown, EPERM, vfat, 0},
        {"owner, ext4", sys::Call::fchown, EPERM, ext4, EPERM},
        {"mode, ext4", sys::Call::fchmod, EPERM, ext4, EPERM},
    };
    TempDir dir;
    const fs::path target = dir / "IMG_0001.xmp";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeText(target, "old");
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(target.c_str(), 1234, 5678), 0);  // an owner to keep
        }
        ScriptedHook hook;
        hook.fileSystem = c.fileSystem;
        hook.script = [&](sys::Call call) { return call == c.call ? sys::Fault{c.error} : sys::Fault{}; };
        bool ownerRefused = false;
        int error = 0;
        {
            sys::ScopedHook scoped(hook);
            try {
                SidecarWriter::replace(bytesOf("new"), target, false);
            } catch (const SidecarWriter::OwnerNotKept& e) {
                ownerRefused = true;
                error = e.code().value();
            } catch (const std::system_error& e) { error = e.code().value(); }
        }
        EXPECT_EQ(error, c.expected);
        EXPECT_EQ(ownerRefused, c.call == sys::Call::fchown && c.expected != 0);
        EXPECT_EQ(readText(target), c.expected ? "old" : "new");
        EXPECT_TRUE(othersIn(dir.path(), "IMG_0001.xmp").empty());
    }
}

// The same on a real FAT card: FUSE's fusefat, where this kernel has no vfat, answers ENOSYS
// to chmod, which refused every sidecar write there. A card that cannot be had says why.
TEST(SidecarWriterReplace, writesASidecarOnAFATCard) {
    TempDir dir;
    const auto card = test::onFatCard(dir.path(), [](const fs::path& mounted) {
        const fs::path sidecar = mounted / "IMG_0001.xmp";
        writeText(sidecar, "old");
        try {
            SidecarWriter::replace(bytesOf("new"), sidecar, false);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "refused: %s\n", e.what());
            return 1;
        }
        if (readText(sidecar) != "new") return 2;
        return othersIn(mounted, "IMG_0001.xmp").empty() ? 0 : 3;
    });
    if (!card.notMounted.empty()) {
        std::fprintf(stderr, "SidecarWriterReplace.writesASidecarOnAFATCard skipped: %s\n", card.notMounted.c_str());
        GTEST_SKIP() << card.notMounted;
    }
    RecordProperty("card", card.mountedWith);
    EXPECT_EQ(card.rc, 0) << "on a card mounted with " << card.mountedWith;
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
