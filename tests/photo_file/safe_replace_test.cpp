#include "photo_file/safe_replace.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "photo_file/builders.hpp"
#include "photo_file/file_generations.hpp"
#include "photo_file/leftover_outcome.hpp"
#include "platform/sys_seam.hpp"
#include "support/fat_card.hpp"
#include "support/other_program.hpp"
#include "support/scripted_hook.hpp"
#include "support/test_support.hpp"

namespace varnelt {
namespace {

namespace fs = std::filesystem;
using test::namesIn;
using test::TempDir;
using ByteList = std::vector<std::uint8_t>;

using test::ScriptedHook;

ByteList filled(ByteList head, std::size_t size, std::uint8_t seed) {
    head.reserve(size);
    for (std::size_t i = head.size(); i < size; ++i) head.push_back(static_cast<std::uint8_t>(i * 131 + seed));
    return head;
}

// Plain bytes shaped like the two kinds of photo the replacement writes.
ByteList jpegLike(std::size_t size, std::uint8_t seed) {
    ByteList b = filled({0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x10, 'E', 'x', 'i', 'f', 0, 0}, size, seed);
    b[size - 2] = 0xFF;
    b[size - 1] = 0xD9;
    return b;
}
ByteList tiffLike(std::size_t size, std::uint8_t seed) { return filled({'I', 'I', 42, 0, 8, 0, 0, 0}, size, seed); }

const auto acceptAll = [](std::span<const std::uint8_t>) {};

bool isUpperHex8(std::string_view s) {
    return s.size() == 8 &&
           std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(c) || (c >= 'A' && c <= 'F'); });
}

// The two names a replacement of `photo` may leave behind.
bool isLeftoverName(const std::string& name, const std::string& photo) {
    const std::string temp = "." + photo + ".varnelt-", backup = "." + photo + ".varnelt-orig-";
    if (name.rfind(backup, 0) == 0 && isUpperHex8(std::string_view(name).substr(backup.size()))) return true;
    return name.rfind(temp, 0) == 0 && isUpperHex8(std::string_view(name).substr(temp.size()));
}

using Time = std::pair<std::int64_t, std::int64_t>;
Time timeOf(const struct timespec& t) { return {t.tv_sec, t.tv_nsec}; }

Time modifiedOf(const fs::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return timeOf(st.st_mtim);
}

void setModified(const fs::path& p, std::int64_t seconds) {
    struct timespec times[2] = {{seconds - 100, 0}, {seconds, 123}};
    ::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

PhotoFileError failureOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const PhotoFileError& e) { return e; }
    ADD_FAILURE() << "no PhotoFileError was thrown";
    return PhotoFileError::unsupportedFormat();
}

fileops::OnDiskIdentity identityOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0);
    return fileops::OnDiskIdentity::of(st);
}

// A byte overwritten with size and dates kept, as a failing disk would hand it back (a changed
// size or date would be another program's save). A negative offset counts from the end.
void overwriteAByte(const fs::path& p, long offset) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    std::FILE* f = std::fopen(p.c_str(), "r+b");
    std::fseek(f, offset, offset < 0 ? SEEK_END : SEEK_SET);
    std::fputc('x', f);
    std::fclose(f);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, p.c_str(), times, 0);
}

struct Photo {
    TempDir dir;
    fs::path path;
    ByteList original;
    Photo(std::string name, ByteList bytes) : path(dir / name), original(std::move(bytes)) {
        test::writeBytes(path, original);
        setModified(path, 1'600'000'000);
    }
    ByteList now() const { return test::readBytes(path); }
    std::vector<std::string> others() const {
        auto names = namesIn(dir.path());
        names.erase(std::remove(names.begin(), names.end(), path.filename().string()), names.end());
        return names;
    }
};

const SafeReplace::SwapOperation refusedSwap = [](const fs::path&, const fs::path&) {
    errno = EINVAL;  // what FAT and exFAT answer
    return false;
};

// A save in place as exiftool makes it: the new bytes over the old from the start, the rest cut.
void saveInPlace(int fd, const ByteList& bytes) {
    EXPECT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(bytes.size())), 0);
}

// Whether the kernel lists a lease on the inode as being broken: someone's open waits for it.
bool leaseBreaking(ino_t inode) {
    std::ifstream locks("/proc/locks");
    const std::string of = ":" + std::to_string(inode) + " ";
    for (std::string line; std::getline(locks, line);)
        if (line.find("BREAKING") != std::string::npos && line.find(of) != std::string::npos) return true;
    return false;
}

// Another program that opens the photo for writing while a replacement holds it and saves in
// place once its open goes through. start() returns when the open waits for the lease.
class LateWriter {
public:
    LateWriter(fs::path photo, ByteList bytes) : photo_(std::move(photo)), bytes_(std::move(bytes)) {}
    ~LateWriter() { join(); }
    void start() {
        struct stat st {};
        ASSERT_EQ(::lstat(photo_.c_str(), &st), 0);
        thread_ = std::thread([this] {
            const int fd = ::open(photo_.c_str(), O_WRONLY | O_CLOEXEC);  // plain: not through the seam
            if (fd < 0) return;
            saveInPlace(fd, bytes_);
            ::close(fd);
        });
        for (int i = 0; i < 10'000 && !leaseBreaking(st.st_ino); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(leaseBreaking(st.st_ino)) << "the open did not wait for a lease";
    }
    void join() {
        if (thread_.joinable()) thread_.join();
    }

private:
    fs::path photo_;
    ByteList bytes_;
    std::thread thread_;
};

// Shortens the wait for a program that holds the photo open for writing, for as long as it lives.
struct ShortWriterWait {
    explicit ShortWriterWait(std::chrono::milliseconds wait) : before(SafeReplace::setWriterWait(wait)) {}
    ~ShortWriterWait() { SafeReplace::setWriterWait(before); }
    std::chrono::milliseconds before;
};

TEST(SafeReplace, replacesTheBytesKeepsPermissionsAndAttributesAndLeavesNothingBehind) {
    for (bool swapWorks : {true, false}) {
        SCOPED_TRACE(swapWorks ? "exchange" : "backup copy");
        Photo photo("IMG_0001.JPG", jpegLike(5000, 1));
        ASSERT_EQ(::chmod(photo.path.c_str(), 0640), 0);
        ASSERT_EQ(::chown(photo.path.c_str(), 1234, 5678), 0);
        const std::string label = "rosso";
        ASSERT_EQ(::setxattr(photo.path.c_str(), "user.varnelt.label", label.data(), label.size(), 0), 0);
        const auto generation = FileGenerations::generation(photo.path);
        const ByteList fresh = jpegLike(7000, 2);

        std::vector<std::string> during;
        bool verified = false;
        const auto start = std::chrono::system_clock::now() - std::chrono::seconds(2);
        SafeReplace::replace(photo.path, fresh, false, swapWorks ? SafeReplace::swapFiles : refusedSwap,
                             SafeReplace::moveFile, [&](std::span<const std::uint8_t> reread) {
                                 EXPECT_TRUE(std::equal(reread.begin(), reread.end(), fresh.begin(), fresh.end()));
                                 during = photo.others();
                                 verified = true;
                             });

        EXPECT_TRUE(verified);
        EXPECT_EQ(photo.now(), fresh);
        EXPECT_TRUE(photo.others().empty());
        // While the verification ran, the original lay beside the photo under a leftover name
        // that this process had registered.
        ASSERT_EQ(during.size(), 1u);
        EXPECT_TRUE(isLeftoverName(during[0], "IMG_0001.JPG")) << during[0];
        EXPECT_EQ(during[0].find(".varnelt-orig-") != std::string::npos, !swapWorks) << during[0];
        EXPECT_TRUE(SafeReplace::activeTemps().paths().empty());

        struct stat st {};
        ASSERT_EQ(::lstat(photo.path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, 5678u);
        EXPECT_EQ(st.st_nlink, 1u);
        char got[16] = {};
        EXPECT_EQ(::getxattr(photo.path.c_str(), "user.varnelt.label", got, sizeof got), ssize_t(label.size()));
        EXPECT_EQ(std::string(got), label);
        EXPECT_GE(st.st_mtim.tv_sec, std::chrono::system_clock::to_time_t(start));
        EXPECT_EQ(FileGenerations::generation(photo.path), generation + 1);
    }
}

TEST(SafeReplace, keepsTheModificationDateWhenAsked) {
    Photo photo("IMG_0002.TIF", tiffLike(3000, 3));
    const auto before = modifiedOf(photo.path);
    SafeReplace::replace(photo.path, tiffLike(3100, 4), true, SafeReplace::swapFiles, SafeReplace::moveFile, acceptAll);
    EXPECT_EQ(photo.now(), tiffLike(3100, 4));
    EXPECT_EQ(modifiedOf(photo.path), before);
}

TEST(SafeReplace, continuesInterruptedAndShortWrites) {
    Photo photo("IMG_0003.JPG", jpegLike(1000, 5));
    const ByteList fresh = jpegLike(200'000, 6);
    int writes = 0;
    ScriptedHook hook;
    hook.script = [&](sys::Call c) -> sys::Fault {
        if (c != sys::Call::write) return {};
        return ++writes % 2 ? sys::Fault{EINTR} : sys::Fault{0, 1000};
    };
    sys::ScopedHook scope(hook);
    SafeReplace::replace(photo.path, fresh, acceptAll);
    EXPECT_EQ(photo.now(), fresh);
    EXPECT_GT(writes, 300);
}

TEST(SafeReplace, refusesWhatIsNotOnePlainFileAndTouchesNothing) {
    TempDir dir;
    const ByteList bytes = jpegLike(2000, 7);
    test::writeBytes(dir / "target.jpg", bytes);
    fs::create_symlink(dir / "target.jpg", dir / "link.jpg");
    test::writeBytes(dir / "twice.jpg", bytes);
    fs::create_hard_link(dir / "twice.jpg", dir / "twice-again.jpg");
    fs::create_directory(dir / "folder.jpg");
    const auto names = namesIn(dir.path());

    struct Case {
        const char* name;
        PhotoFileError error;
        std::int64_t bumps;
    };
    for (const auto& c :
         {Case{"missing.jpg", PhotoFileError::io("file non trovato"), 0},
          Case{"link.jpg", PhotoFileError::notRegularFile(), 1}, Case{"twice.jpg", PhotoFileError::notRegularFile(), 1},
          Case{"folder.jpg", PhotoFileError::notRegularFile(), 1}}) {
        SCOPED_TRACE(c.name);
        const auto generation = FileGenerations::generation(dir / c.name);
        EXPECT_EQ(failureOf([&] { SafeReplace::replace(dir / c.name, jpegLike(100, 8), acceptAll); }), c.error);
        EXPECT_EQ(FileGenerations::generation(dir / c.name), generation + c.bumps);
    }
    EXPECT_EQ(namesIn(dir.path()), names);
    EXPECT_TRUE(fs::is_symlink(dir / "link.jpg"));
    EXPECT_EQ(test::readBytes(dir / "target.jpg"), bytes);
    EXPECT_EQ(test::readBytes(dir / "twice.jpg"), bytes);
}

TEST(SafeReplace, refusesAnImmutableOrAppendOnlyPhoto) {
    Photo photo("IMG_0004.JPG", jpegLike(1500, 9));
    for (unsigned flag : {unsigned(FS_IMMUTABLE_FL), unsigned(FS_APPEND_FL)}) {
        ScriptedHook hook;
        hook.flags = flag;
        sys::ScopedHook scope(hook);
        EXPECT_EQ(failureOf([&] { SafeReplace::replace(photo.path, jpegLike(100, 1), acceptAll); }),
                  PhotoFileError::readOnly());
    }
    // And the real flag, where this process may set it (it needs CAP_LINUX_IMMUTABLE).
    int fd = ::open(photo.path.c_str(), O_RDONLY);
    int flags = 0, locked = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
        (locked = flags | FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &locked) == 0)) {
        EXPECT_EQ(failureOf([&] { SafeReplace::replace(photo.path, jpegLike(100, 1), acceptAll); }),
                  PhotoFileError::readOnly());
        ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    ::close(fd);
    EXPECT_EQ(photo.now(), photo.original);
    EXPECT_TRUE(photo.others().empty());
}

TEST(SafeReplace, refusesAReadOnlyFolderOrPhotoForAnUnprivilegedUser) {
    TempDir dir;
    fs::create_directory(dir / "locked");
    const fs::path inLocked = dir / "locked" / "IMG_0005.JPG", readOnly = dir / "IMG_0006.JPG";
    const ByteList bytes = jpegLike(1200, 10);
    test::writeBytes(inLocked, bytes);
    test::writeBytes(readOnly, bytes);
    ASSERT_EQ(::chown(inLocked.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(readOnly.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
    ASSERT_EQ(::chmod((dir / "locked").c_str(), 0555), 0);

    for (const fs::path& p : {inLocked, readOnly}) {
        SCOPED_TRACE(p.string());
        const auto before = namesIn(p.parent_path());
        int rc = test::runAsNobody([&] {
            try {
                SafeReplace::replace(p, jpegLike(100, 11), acceptAll);
            } catch (const PhotoFileError& e) { return e == PhotoFileError::readOnly() ? 0 : 1; }
            return 2;
        });
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(namesIn(p.parent_path()), before);
        EXPECT_EQ(test::readBytes(p), bytes);
    }
}

// Only the owner of a file may take a lease on it. Another user's writable photo in a shared
// folder is refused before the photo is touched, as the new file could not keep the owner (the
// lease is never missed there); so is the writer's own photo of a group the writer is not in.
// Root keeps both (replacesTheBytesKeepsPermissionsAndAttributesAndLeavesNothingBehind).
TEST(SafeReplace, refusesAPhotoWhoseOwnerOrGroupTheNewFileCouldNotKeep) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
    struct Case {
        const char* what;
        uid_t owner;
        gid_t group;
    };
    for (const Case& c :
         {Case{"another user's photo", 1234, 65534}, Case{"a group the writer is not in", 65534, 5678}}) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        fs::create_directory(dir / "shared");
        ASSERT_EQ(::chmod((dir / "shared").c_str(), 0777), 0);
        const fs::path photo = dir / "shared" / "IMG_0008.JPG";
        const ByteList bytes = jpegLike(1200, 14);
        test::writeBytes(photo, bytes);
        ASSERT_EQ(::chown(photo.c_str(), c.owner, c.group), 0);
        ASSERT_EQ(::chmod(photo.c_str(), 0666), 0);
        int rc = test::runAsNobody([&] {
            const int fd = ::open(photo.c_str(), O_RDONLY);
            if (fd < 0) return 10;
            const bool noLease = ::fcntl(fd, F_SETLEASE, F_RDLCK) != 0 && errno == EACCES;
            ::close(fd);
            if (noLease != (c.owner != 65534)) return 11;
            try {
                SafeReplace::replace(photo, jpegLike(100, 15), acceptAll);
            } catch (const PhotoFileError& e) { return e == PhotoFileError::anotherOwner() ? 0 : 1; }
            return 2;
        });
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(namesIn(photo.parent_path()), std::vector<std::string>{"IMG_0008.JPG"});
        EXPECT_EQ(test::readBytes(photo), bytes);
        struct stat st {};
        ASSERT_EQ(::stat(photo.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, c.owner);
        EXPECT_EQ(st.st_gid, c.group);
    }
}

// Where the file system keeps no owners or modes (a FUSE mount answering ENOSYS, one without
// them answering EOPNOTSUPP, a FAT or exFAT card mounted with uid= and gid= refusing with
// EPERM), the photo is written as cp -p would copy it; elsewhere a refused owner is
// anotherOwner and a refused mode a write error. Through the seam, on either way of replacing.
TEST(SafeReplace, writesWhereTheFileSystemKeepsNoOwnersOrModes) {
    constexpr std::uint64_t ext4 = 0xEF53, vfat = 0x4d44, exfat = 0x2011BAB0;
    struct Case {
        const char* what;
        sys::Call call;
        int error;
        std::uint64_t fileSystem;
        std::optional<PhotoFileError> refusal;
    };
    const std::string modeRefused = std::string("copia di permessi e attributi: ") + std::strerror(EPERM);
    const Case cases[] = {
        {"mode, FUSE vfat", sys::Call::fchmod, ENOSYS, 0x65735546, std::nullopt},
        {"mode, not supported", sys::Call::fchmod, EOPNOTSUPP, ext4, std::nullopt},
        {"mode, vfat", sys::Call::fchmod, EPERM, vfat, std::nullopt},
        {"mode, exFAT", sys::Call::fchmod, EPERM, exfat, std::nullopt},
        {"owner, FUSE", sys::Call::fchown, ENOSYS, 0x65735546, std::nullopt},
        {"owner, vfat", sys::Call::fchown, EPERM, vfat, std::nullopt},
        {"owner, exFAT", sys::Call::fchown, EPERM, exfat, std::nullopt},
        {"owner, ext4", sys::Call::fchown, EPERM, ext4, PhotoFileError::anotherOwner()},
        {"mode, ext4", sys::Call::fchmod, EPERM, ext4, PhotoFileError::io(modeRefused)},
    };
    for (const Case& c : cases) {
        for (bool swapWorks : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (swapWorks ? ", exchange" : ", backup copy"));
            Photo photo("IMG_0009.JPG", jpegLike(3000, 16));
            // Another owner, so that the owner is copied at all (the test runs as root).
            ASSERT_EQ(::chown(photo.path.c_str(), 1234, 5678), 0);
            const ByteList fresh = jpegLike(2500, 17);
            ScriptedHook hook;
            hook.fileSystem = c.fileSystem;
            hook.script = [&](sys::Call call) { return call == c.call ? sys::Fault{c.error} : sys::Fault{}; };
            std::optional<PhotoFileError> thrown;
            {
                sys::ScopedHook scoped(hook);
                try {
                    SafeReplace::replace(photo.path, fresh, false, swapWorks ? SafeReplace::swapFiles : refusedSwap,
                                         SafeReplace::moveFile, acceptAll);
                } catch (const PhotoFileError& e) { thrown = e; }
            }
            EXPECT_EQ(thrown, c.refusal);
            EXPECT_EQ(photo.now(), c.refusal ? photo.original : fresh);
            EXPECT_TRUE(photo.others().empty());
        }
    }
}

// The same on a real FAT card. Where this kernel has no vfat, the card is FUSE's fusefat, whose
// ENOSYS to chmod refused every in-file write there. A card that cannot be had here says why.
TEST(SafeReplace, writesAPhotoOnAFATCard) {
    TempDir dir;
    const ByteList original = jpegLike(3000, 18), fresh = jpegLike(4000, 19);
    const auto card = test::onFatCard(dir.path(), [&](const fs::path& mounted) {
        const fs::path photo = mounted / "DCIM" / "IMG_0010.JPG";
        fs::create_directories(photo.parent_path());
        test::writeBytes(photo, original);
        bool verified = false;
        try {
            SafeReplace::replace(photo, fresh, [&](std::span<const std::uint8_t>) { verified = true; });
        } catch (const PhotoFileError& e) {
            std::fprintf(stderr, "refused: %s\n", e.what());
            return 1;
        }
        if (!verified || test::readBytes(photo) != fresh) return 2;
        return namesIn(photo.parent_path()) == std::vector<std::string>{"IMG_0010.JPG"} ? 0 : 3;
    });
    if (!card.notMounted.empty()) {
        std::fprintf(stderr, "SafeReplace.writesAPhotoOnAFATCard skipped: %s\n", card.notMounted.c_str());
        GTEST_SKIP() << card.notMounted;
    }
    RecordProperty("card", card.mountedWith);
    EXPECT_EQ(card.rc, 0) << "on a card mounted with " << card.mountedWith;
}

TEST(SafeReplace, needsTheNewSizePlus16MiBOfFreeSpace) {
    Photo photo("IMG_0007.JPG", jpegLike(4000, 12));
    const ByteList fresh = jpegLike(3000, 13);
    ScriptedHook hook;
    sys::ScopedHook scope(hook);

    hook.space = fresh.size() + SafeReplace::freeSpaceMargin - 1;
    EXPECT_EQ(failureOf([&] { SafeReplace::replace(photo.path, fresh, acceptAll); }), PhotoFileError::notEnoughSpace());
    EXPECT_EQ(photo.now(), photo.original);
    EXPECT_TRUE(photo.others().empty());

    // Enough for the new bytes, one byte short of a backup of the larger original.
    hook.space = photo.original.size() + SafeReplace::freeSpaceMargin - 1;
    EXPECT_EQ(failureOf([&] {
                  SafeReplace::replace(photo.path, fresh, false, refusedSwap, SafeReplace::moveFile, acceptAll);
              }),
              PhotoFileError::notEnoughSpace());
    EXPECT_EQ(photo.now(), photo.original);
    EXPECT_TRUE(photo.others().empty());

    hook.space = fresh.size() + SafeReplace::freeSpaceMargin;
    SafeReplace::replace(photo.path, fresh, acceptAll);
    EXPECT_EQ(photo.now(), fresh);
}

TEST(SafeReplace, putsTheOriginalBackWhenTheVerificationRejects) {
    for (bool swapWorks : {true, false}) {
        SCOPED_TRACE(swapWorks ? "exchange" : "backup copy");
        Photo photo("IMG_0008.TIF", tiffLike(6000, 14));
        const auto before = modifiedOf(photo.path);
        struct Case {
            std::function<void()> reject;
            std::string why;
        };
        for (const auto& c : {Case{[] { throw PhotoFileError::verificationFailed("dati immagine diversi"); },
                                   "verifica fallita, rimesso l'originale: dati immagine diversi"},
                              Case{[] { throw std::runtime_error("boom"); }, "boom"}}) {
            auto error = failureOf([&] {
                SafeReplace::replace(photo.path, tiffLike(6100, 15), false,
                                     swapWorks ? SafeReplace::swapFiles : refusedSwap, SafeReplace::moveFile,
                                     [&](std::span<const std::uint8_t>) { c.reject(); });
            });
            EXPECT_EQ(error, PhotoFileError::verificationFailed(c.why));
            EXPECT_EQ(std::string(error.what()), "verifica fallita, rimesso l'originale: " + c.why);
            EXPECT_EQ(photo.now(), photo.original);
            EXPECT_EQ(modifiedOf(photo.path), before);
            EXPECT_TRUE(photo.others().empty());
        }
    }
}

TEST(SafeReplace, putsTheOriginalBackWhenTheReadBackFailsOrDiffers) {
    Photo photo("IMG_0009.JPG", jpegLike(2500, 16));
    {
        sys::FailNth failRead(1, EIO, {sys::Call::read});
        sys::ScopedHook scope(failRead);
        EXPECT_EQ(failureOf([&] { SafeReplace::replace(photo.path, jpegLike(2600, 17), acceptAll); }),
                  PhotoFileError::verificationFailed("rilettura"));
    }
    EXPECT_EQ(photo.now(), photo.original);
    // A swap that lands other bytes than those written, as a failing disk would: same size and
    // date (a changed one would be another program's save into our file, which stays).
    auto tampering = [](const fs::path& a, const fs::path& b) {
        if (!SafeReplace::swapFiles(a, b)) return false;
        overwriteAByte(b, 0);
        return true;
    };
    bool swappedOnce = false;
    EXPECT_EQ(failureOf([&] {
                  SafeReplace::replace(
                      photo.path, jpegLike(2600, 17), false,
                      [&](const fs::path& a, const fs::path& b) {
                          if (swappedOnce) return SafeReplace::swapFiles(a, b);
                          swappedOnce = true;
                          return tampering(a, b);
                      },
                      SafeReplace::moveFile, acceptAll);
              }),
              PhotoFileError::verificationFailed("i byte riletti non sono quelli scritti"));
    EXPECT_EQ(photo.now(), photo.original);
    EXPECT_TRUE(photo.others().empty());
}

TEST(SafeReplace, keepsTheOriginalWhenTheSwapBackFails) {
    const std::string why = "verifica fallita, rimesso l'originale: dati immagine diversi";
    const auto reject = [](std::span<const std::uint8_t>) {
        throw PhotoFileError::verificationFailed("dati immagine diversi");
    };
    {
        SCOPED_TRACE("exchange");
        Photo photo("IMG_0010.JPG", jpegLike(3000, 18));
        int swaps = 0;
        auto onceOnly = [&](const fs::path& a, const fs::path& b) {
            if (++swaps > 1) {
                errno = EIO;
                return false;
            }
            return SafeReplace::swapFiles(a, b);
        };
        auto error = failureOf([&] {
            SafeReplace::replace(photo.path, jpegLike(3100, 19), false, onceOnly, SafeReplace::moveFile, reject);
        });
        ASSERT_EQ(error.kind(), PhotoFileError::Case::originalKept);
        EXPECT_EQ(error.why(), why);
        const fs::path kept = error.path();
        EXPECT_EQ(kept.parent_path(), photo.dir.path());
        EXPECT_TRUE(isLeftoverName(kept.filename().string(), "IMG_0010.JPG"));
        EXPECT_EQ(kept.filename().string().find("orig"), std::string::npos);
        EXPECT_EQ(test::readBytes(kept), photo.original);
        EXPECT_EQ(photo.now(), jpegLike(3100, 19));
        EXPECT_EQ(photo.others(), std::vector<std::string>{kept.filename().string()});
        EXPECT_FALSE(SafeReplace::activeTemps().contains(kept));
    }
    {
        SCOPED_TRACE("backup copy");
        Photo photo("IMG_0011.JPG", jpegLike(3000, 20));
        int moves = 0;
        auto onceOnly = [&](const fs::path& a, const fs::path& b) {
            if (++moves > 1) {
                errno = EIO;
                return false;
            }
            return SafeReplace::moveFile(a, b);
        };
        auto error = failureOf(
            [&] { SafeReplace::replace(photo.path, jpegLike(3100, 21), false, refusedSwap, onceOnly, reject); });
        ASSERT_EQ(error.kind(), PhotoFileError::Case::originalKept);
        EXPECT_EQ(error.why(), why);
        const fs::path kept = error.path();
        EXPECT_NE(kept.filename().string().find(".varnelt-orig-"), std::string::npos);
        EXPECT_EQ(test::readBytes(kept), photo.original);
        EXPECT_EQ(photo.others(), std::vector<std::string>{kept.filename().string()});
    }
}

TEST(SafeReplace, aFailedMoveLeavesOrPutsBackTheOriginal) {
    const std::string eio = std::strerror(EIO);
    {
        SCOPED_TRACE("the photo stays");
        Photo photo("IMG_0012.JPG", jpegLike(2000, 22));
        auto failing = [](const fs::path&, const fs::path&) {
            errno = EIO;
            return false;
        };
        EXPECT_EQ(failureOf([&] {
                      SafeReplace::replace(photo.path, jpegLike(2100, 23), false, refusedSwap, failing, acceptAll);
                  }),
                  PhotoFileError::io(eio));
        EXPECT_EQ(photo.now(), photo.original);
        EXPECT_TRUE(photo.others().empty());
    }
    {
        SCOPED_TRACE("the photo vanished and comes back from the backup");
        Photo photo("IMG_0013.JPG", jpegLike(2000, 24));
        const auto before = modifiedOf(photo.path);
        int moves = 0;
        auto vanishing = [&](const fs::path& a, const fs::path& b) {
            if (++moves == 1) {
                ::unlink(b.c_str());
                errno = EIO;
                return false;
            }
            return SafeReplace::moveFile(a, b);
        };
        EXPECT_EQ(failureOf([&] {
                      SafeReplace::replace(photo.path, jpegLike(2100, 25), false, refusedSwap, vanishing, acceptAll);
                  }),
                  PhotoFileError::io(eio));
        EXPECT_EQ(photo.now(), photo.original);
        EXPECT_EQ(modifiedOf(photo.path), before);
        EXPECT_TRUE(photo.others().empty());
    }
    {
        SCOPED_TRACE("the photo vanished and the backup cannot move");
        Photo photo("IMG_0014.JPG", jpegLike(2000, 26));
        auto vanishing = [&](const fs::path&, const fs::path& b) {
            ::unlink(b.c_str());
            errno = EIO;
            return false;
        };
        auto error = failureOf(
            [&] { SafeReplace::replace(photo.path, jpegLike(2100, 27), false, refusedSwap, vanishing, acceptAll); });
        ASSERT_EQ(error.kind(), PhotoFileError::Case::originalKept);
        EXPECT_EQ(error.why(), eio);
        EXPECT_EQ(test::readBytes(error.path()), photo.original);
        EXPECT_FALSE(fs::exists(photo.path));
        EXPECT_EQ(photo.others(), std::vector<std::string>{fs::path(error.path()).filename().string()});
    }
}

TEST(SafeReplace, neverOverwritesAPhotoChangedSinceItWasRead) {
    {
        SCOPED_TRACE("changed before the call");
        Photo photo("IMG_0015.JPG", jpegLike(2000, 28));
        fileops::OnDiskIdentity identity;
        ByteList read;
        ASSERT_EQ(fileops::readWholeFile(photo.path, read, &identity), 0);
        const ByteList theirs = jpegLike(2000, 29);  // same size: only the time tells
        test::writeBytes(photo.path, theirs);
        setModified(photo.path, 1'600'000'001);
        EXPECT_EQ(failureOf([&] { SafeReplace::replace(photo.path, jpegLike(2100, 30), acceptAll, identity); }),
                  PhotoFileError::changedOnDisk());
        EXPECT_EQ(photo.now(), theirs);
        EXPECT_TRUE(photo.others().empty());
        // The identity of what is there now lets the write through.
        ASSERT_EQ(fileops::readWholeFile(photo.path, read, &identity), 0);
        SafeReplace::replace(photo.path, jpegLike(2100, 30), acceptAll, identity);
        EXPECT_EQ(photo.now(), jpegLike(2100, 30));
    }
    for (bool swapWorks : {true, false}) {
        SCOPED_TRACE(swapWorks ? "saved by another program during the write, exchange"
                               : "saved by another program during the write, backup copy");
        Photo photo("IMG_0016.JPG", jpegLike(2000, 31));
        const ByteList theirs = jpegLike(2500, 32);
        // Another program saves by rename while the temporary file is being synced.
        bool saved = false;
        ScriptedHook hook;
        hook.script = [&](sys::Call c) -> sys::Fault {
            if (c == sys::Call::fsync && !saved) {
                saved = true;
                test::writeBytes(photo.dir / "other.tmp", theirs);
                ::rename((photo.dir / "other.tmp").c_str(), photo.path.c_str());
            }
            return {};
        };
        sys::ScopedHook scope(hook);
        EXPECT_EQ(failureOf([&] {
                      SafeReplace::replace(photo.path, jpegLike(2100, 33), false,
                                           swapWorks ? SafeReplace::swapFiles : refusedSwap, SafeReplace::moveFile,
                                           acceptAll);
                  }),
                  PhotoFileError::changedOnDisk());
        EXPECT_EQ(photo.now(), theirs);
        EXPECT_TRUE(photo.others().empty());
    }
}

// Another program saves the photo at the worst moments: by rename just before the exchange, or
// in place just before our lease on the photo. Its save is the photo and the replacement
// reports changedOnDisk.
TEST(SafeReplace, neverLosesASaveThatRacesTheExchange) {
    for (const bool byRename : {true, false}) {
        SCOPED_TRACE(byRename ? "by rename before the exchange" : "in place before the lease");
        Photo photo("IMG_0019.JPG", jpegLike(2000, 50));
        const ByteList theirs = jpegLike(2000, 51);  // same size: only the time tells
        bool saved = false;
        ScriptedHook hook;
        hook.script = [&](sys::Call call) -> sys::Fault {
            if (saved || call != (byRename ? sys::Call::exchange : sys::Call::lease)) return {};
            saved = true;
            if (byRename) {
                test::writeBytes(photo.dir / "other.tmp", theirs);
                ::rename((photo.dir / "other.tmp").c_str(), photo.path.c_str());
            } else {
                const int fd = ::open(photo.path.c_str(), O_WRONLY);
                saveInPlace(fd, theirs);
                ::close(fd);
            }
            return {};
        };
        {
            sys::ScopedHook scope(hook);
            EXPECT_EQ(failureOf([&] { SafeReplace::replace(photo.path, jpegLike(2100, 52), acceptAll); }),
                      PhotoFileError::changedOnDisk());
        }
        EXPECT_EQ(photo.now(), theirs);
        EXPECT_TRUE(photo.others().empty());
    }
}

// exiftool's in-place save opens the photo and writes into it later. An open for writing that
// comes while the replacement holds the original waits for its lease; the original goes back
// under the photo's name before the lease ends, so that their save lands in the photo, and the
// replacement reports changedOnDisk. Where the exchange back is refused, the original stays
// beside the photo, named in the error, with their save in it, and the leftover scan leaves it.
// Where the file system cannot exchange, the original is never moved away.
TEST(SafeReplace, neverRemovesTheOriginalUnderAProgramOpeningItForWriting) {
    enum class Path { exchange, exchangeBackRefused, backupCopy };
    for (const Path path : {Path::exchange, Path::exchangeBackRefused, Path::backupCopy}) {
        SCOPED_TRACE(static_cast<int>(path));
        const fs::path fixtures = VARNELT_FIXTURES;
        Photo photo("IMG_0021.JPG", test::readBytes(fixtures / "jfif_exif_icc.jpg"));
        const ByteList ours = test::readBytes(fixtures / "credits_iim.jpg");
        const ByteList theirs = test::readBytes(fixtures / "progressive.jpg");
        LateWriter writer(photo.path, theirs);
        bool leased = false, started = false;
        ScriptedHook hook;
        hook.script = [&](sys::Call call) -> sys::Fault {
            // The call after the lease is taken: from here an open for writing waits.
            if (leased && !started) {
                started = true;
                writer.start();
            }
            leased = leased || call == sys::Call::lease;
            return {};
        };
        int swaps = 0;
        const auto swap = [&](const fs::path& a, const fs::path& b) {
            ++swaps;
            if (path == Path::backupCopy || (path == Path::exchangeBackRefused && swaps > 1)) {
                errno = EINVAL;
                return false;
            }
            return SafeReplace::swapFiles(a, b);
        };
        std::optional<PhotoFileError> failure;
        {
            sys::ScopedHook scope(hook);
            failure = failureOf(
                [&] { SafeReplace::replace(photo.path, ours, false, swap, SafeReplace::moveFile, acceptAll); });
        }
        writer.join();
        ASSERT_TRUE(started);
        if (path == Path::exchangeBackRefused) {
            ASSERT_EQ(failure->kind(), PhotoFileError::Case::originalKept);
            EXPECT_EQ(test::readBytes(failure->path()), theirs);
            EXPECT_EQ(photo.now(), ours);
            TempDir side;
            const auto outcomes = LeftoverOutcome::scan(
                photo.dir.path(), side / "locks", [](const fs::path& item) { ADD_FAILURE() << "trashed " << item; });
            ASSERT_EQ(outcomes.size(), 1u);
            EXPECT_EQ(outcomes[0].action, LeftoverOutcome::Action::unresolved);
            EXPECT_EQ(test::readBytes(failure->path()), theirs);
        } else {
            EXPECT_EQ(failure, PhotoFileError::changedOnDisk());
            EXPECT_EQ(photo.now(), theirs);
            EXPECT_TRUE(photo.others().empty());
        }
    }
}

// Another process opens the photo for writing, our write runs, and that process saves in place
// a while later: before the end of our wait for it, or after it. A holder that closes without
// saving lets the write through. Either their save is the photo and ours failed with
// changedOnDisk (their save landed during the wait) or openForWriting (they still held it when
// the wait ended: nothing had changed yet), or the photo was never theirs to change; no leftover
// scan bins their bytes. The wait is shortened, the holds with it.
TEST(SafeReplace, waitsForAProgramHoldingThePhotoOpenForWritingAndNeverLosesItsSave) {
    constexpr auto wait = std::chrono::milliseconds(200);
    ShortWriterWait shorter(wait);
    struct Case {
        std::chrono::milliseconds hold;
        bool saves;
        std::optional<PhotoFileError> failure;
    };
    for (const Case& c : {Case{wait / 4, true, PhotoFileError::changedOnDisk()},
                          Case{wait * 3 / 2, true, PhotoFileError::openForWriting()}, Case{wait / 4, false, {}}}) {
        SCOPED_TRACE(std::to_string(c.hold.count()) + (c.saves ? " ms, then saves" : " ms, no save"));
        const fs::path fixtures = VARNELT_FIXTURES;
        Photo photo("IMG_0022.JPG", test::readBytes(fixtures / "jfif_exif_icc.jpg"));
        const ByteList ours = test::readBytes(fixtures / "credits_iim.jpg");
        const ByteList theirs = test::readBytes(fixtures / "progressive.jpg");
        const auto read = SafeReplace::readPhoto(photo.path);

        int opened[2];
        ASSERT_EQ(::pipe2(opened, O_CLOEXEC), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const int fd = ::open(photo.path.c_str(), O_RDWR);
            const char byte = 1;
            if (fd < 0 || ::write(opened[1], &byte, 1) != 1) ::_exit(1);
            ::usleep(static_cast<useconds_t>(c.hold.count() * 1000));
            if (c.saves) {
                if (::pwrite(fd, theirs.data(), theirs.size(), 0) != ssize_t(theirs.size())) ::_exit(2);
                if (::ftruncate(fd, static_cast<off_t>(theirs.size())) != 0) ::_exit(3);
            }
            ::_exit(::close(fd) == 0 ? 0 : 4);
        }
        ::close(opened[1]);
        char byte = 0;
        ASSERT_EQ(::read(opened[0], &byte, 1), 1);
        ::close(opened[0]);

        std::optional<PhotoFileError> failure;
        try {
            SafeReplace::replace(photo.path, ours, acceptAll, read.identity);
        } catch (const PhotoFileError& e) { failure = e; }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

        EXPECT_EQ(failure, c.failure);
        EXPECT_EQ(photo.now(), c.saves ? theirs : ours);
        TempDir side;
        LeftoverOutcome::scan(photo.dir.path(), side / "locks", [&](const fs::path& item) {
            EXPECT_NE(test::readBytes(item), theirs) << "their save went to the Trash";
        });
        EXPECT_TRUE(photo.others().empty());
    }
}

// A file server holding a write lease on the photo for its client (an oplock, a delegation) is
// asked to give it up by our first open of the photo, which the kernel refuses meanwhile: the
// replacement waits for it as for a program holding the photo open for writing, within the same
// wait. Given up (or kept as a read lease) in time, the photo is written; kept past the wait, the
// photo is refused as open for writing in another program and stays untouched.
TEST(SafeReplace, waitsForAProgramsLeaseOnThePhotoToBeGivenUp) {
    constexpr auto wait = std::chrono::milliseconds(300);
    ShortWriterWait shorter(wait);
    struct Case {
        const char* name;
        std::optional<std::chrono::milliseconds> after;
        bool downgrade;
        std::optional<PhotoFileError> failure;
    };
    for (const Case& c : {Case{"given up", wait / 3, false, {}}, Case{"kept for reading", wait / 3, true, {}},
                          Case{"kept", std::nullopt, false, PhotoFileError::openForWriting()}}) {
        SCOPED_TRACE(c.name);
        Photo photo("IMG_0023.JPG", jpegLike(3000, 60));
        const ByteList ours = jpegLike(3100, 61);
        const auto read = SafeReplace::readPhoto(photo.path);
        auto holder = test::OtherProgram::holdingWriteLease(photo.path, c.after, c.downgrade);
        ASSERT_TRUE(holder.ready());
        std::optional<PhotoFileError> failure;
        try {
            SafeReplace::replace(photo.path, ours, acceptAll, read.identity);
        } catch (const PhotoFileError& e) { failure = e; }
        holder.end();
        EXPECT_EQ(failure, c.failure);
        EXPECT_EQ(photo.now(), c.failure ? photo.original : ours);
        EXPECT_TRUE(photo.others().empty());
    }
}

// Where no lease can be had (a network share; here the seam answers as one would), nothing tells
// of a program that holds the photo open while it is written: the replacement goes through at
// once, and that program's later save lands in the old file, which is gone. Keeping every old
// file just in case would fill the share; README says the save is lost, and this shows it.
TEST(SafeReplace, withoutALeaseALaterSaveIntoTheOldFileIsLost) {
    Photo photo("IMG_0024.JPG", jpegLike(3000, 62));
    const ByteList ours = jpegLike(3100, 63), theirs = jpegLike(3200, 64);
    int ready[2], go[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
    const pid_t other = ::fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        const int fd = ::open(photo.path.c_str(), O_RDWR | O_CLOEXEC);
        char c = 'r';
        if (fd < 0 || ::write(ready[1], &c, 1) != 1 || ::read(go[0], &c, 1) != 1) ::_exit(1);
        if (::pwrite(fd, theirs.data(), theirs.size(), 0) != ssize_t(theirs.size())) ::_exit(2);
        ::_exit(::close(fd) == 0 ? 0 : 3);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ScriptedHook noLease;
    noLease.script = [](sys::Call call) { return call == sys::Call::lease ? sys::Fault{ENOTSUP} : sys::Fault{}; };
    {
        sys::ScopedHook scope(noLease);
        SafeReplace::replace(photo.path, ours, acceptAll);
    }
    ASSERT_EQ(::write(go[1], &c, 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(other, &status, 0), other);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (const int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);

    EXPECT_EQ(photo.now(), ours);
    EXPECT_TRUE(photo.others().empty()) << "their save is nowhere";
}

// A rejected result is not swapped back over a file another program put under the photo's name
// meanwhile, nor over its save into our file (in place, as exiftool's
// -overwrite_original_in_place saves): their save is the photo now and ours is not written, so
// the caller hears changedOnDisk; the original waits beside it for the leftover scan.
TEST(SafeReplace, neverRestoresOverAStranger) {
    for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "saved into our file" : "saved by rename");
        Photo photo("IMG_0020.JPG", jpegLike(2000, 53));
        const ByteList theirs = jpegLike(2200, 54);
        auto error = failureOf([&] {
            SafeReplace::replace(photo.path, jpegLike(2100, 55), [&](std::span<const std::uint8_t>) {
                if (inPlace) {
                    test::writeBytes(photo.path, theirs);
                } else {
                    test::writeBytes(photo.dir / "other.tmp", theirs);
                    ::rename((photo.dir / "other.tmp").c_str(), photo.path.c_str());
                }
                throw PhotoFileError::verificationFailed("dati immagine diversi");
            });
        });
        EXPECT_EQ(error, PhotoFileError::changedOnDisk());
        EXPECT_EQ(photo.now(), theirs);
        const auto others = photo.others();
        ASSERT_EQ(others.size(), 1u);
        EXPECT_TRUE(isLeftoverName(others.front(), "IMG_0020.JPG"));
        EXPECT_EQ(test::readBytes(photo.dir / others.front()), photo.original);
    }
}

// The form that writes a new head before the original's own rest: the rest comes from the
// original file, the verification sees the head, and a rest that is no longer the original's
// is refused.
TEST(SafeReplace, writesANewHeadBeforeTheOriginalsRest) {
    for (bool swapWorks : {true, false}) {
        SCOPED_TRACE(swapWorks ? "exchange" : "backup copy");
        Photo photo("IMG_0030.JPG", jpegLike(300'000, 60));
        const ByteList head = jpegLike(5000, 61);
        const std::int64_t tailFrom = 4000;
        const auto identity = identityOf(photo.path);
        ByteList verified;
        SafeReplace::replace(
            photo.path, SafeReplace::NewFile{head, tailFrom}, false, swapWorks ? SafeReplace::swapFiles : refusedSwap,
            SafeReplace::moveFile,
            [&](std::span<const std::uint8_t> seen) { verified.assign(seen.begin(), seen.end()); }, identity);
        ByteList expected = head;
        expected.insert(expected.end(), photo.original.begin() + tailFrom, photo.original.end());
        EXPECT_EQ(photo.now(), expected);
        EXPECT_EQ(verified, head);
        EXPECT_TRUE(photo.others().empty());
    }
    {
        SCOPED_TRACE("changed since its identity was taken");
        Photo photo("IMG_0031.JPG", jpegLike(20'000, 62));
        const auto identity = identityOf(photo.path);
        setModified(photo.path, 1'600'000'005);
        EXPECT_EQ(failureOf([&] {
                      SafeReplace::replace(photo.path, SafeReplace::NewFile{jpegLike(100, 63), 50}, false,
                                           SafeReplace::swapFiles, SafeReplace::moveFile, acceptAll, identity);
                  }),
                  PhotoFileError::changedOnDisk());
        EXPECT_EQ(photo.now(), photo.original);
        EXPECT_TRUE(photo.others().empty());
    }
    {
        // A disk that hands back other bytes of the rest than the original holds.
        SCOPED_TRACE("the rest read back differs");
        Photo photo("IMG_0032.JPG", jpegLike(20'000, 64));
        const auto identity = identityOf(photo.path);
        bool swapped = false;
        auto tampering = [&](const fs::path& a, const fs::path& b) {
            if (!SafeReplace::swapFiles(a, b)) return false;
            if (!swapped) {
                swapped = true;
                overwriteAByte(b, -10);
            }
            return true;
        };
        EXPECT_EQ(failureOf([&] {
                      SafeReplace::replace(photo.path, SafeReplace::NewFile{jpegLike(100, 65), 50}, false, tampering,
                                           SafeReplace::moveFile, acceptAll, identity);
                  }),
                  PhotoFileError::verificationFailed("i byte riletti non sono quelli scritti"));
        EXPECT_EQ(photo.now(), photo.original);
        EXPECT_TRUE(photo.others().empty());
    }
}

// The form that writes changes over the original's bytes and appends more (a TIFF's values and
// directories): the new file is the original with the changes and the addition, whichever way
// it takes the photo's name, and changes that do not fit are refused before anything is written.
TEST(SafeReplace, writesChangesOverTheOriginalAndAppendsMore) {
    using Overwrite = SafeReplace::NewFile::Overwrite;
    const ByteList a(40, 0xA5), b(3, 0x5A), c = tiffLike(1'500'000, 73);
    const auto over = [](std::int64_t at, const ByteList& bytes) { return Overwrite{at, bytes}; };
    struct Case {
        const char* name;
        std::vector<Overwrite> overwrites;
        ByteList appended;
    } cases[] = {
        {"changes only", {over(0, b), over(4'000, a), over(4'040, b)}, {}},
        {"appended only", {}, a},
        {"changes at both ends and more than a chunk appended", {over(0, a), over(299'997, b)}, c},
    };
    for (const auto& k : cases) {
        for (bool swapWorks : {true, false}) {
            SCOPED_TRACE(std::string(k.name) + (swapWorks ? ", exchange" : ", backup copy"));
            Photo photo("IMG_0040.TIF", tiffLike(300'000, 70));
            ByteList expected = photo.original;
            for (const auto& o : k.overwrites) std::copy(o.bytes.begin(), o.bytes.end(), expected.begin() + o.offset);
            expected.insert(expected.end(), k.appended.begin(), k.appended.end());
            SafeReplace::replace(photo.path, SafeReplace::NewFile{{}, 0, k.overwrites, k.appended}, false,
                                 swapWorks ? SafeReplace::swapFiles : refusedSwap, SafeReplace::moveFile, acceptAll,
                                 identityOf(photo.path));
            EXPECT_EQ(photo.now(), expected);
            EXPECT_TRUE(photo.others().empty());
        }
    }
    const std::vector<Overwrite> misfits[] = {
        {over(10, a), over(20, b)},  // overlapping
        {over(50, b), over(10, b)},  // out of order
        {over(299'999, b)},          // past the original's end
    };
    for (const auto& overwrites : misfits) {
        Photo photo("IMG_0041.TIF", tiffLike(300'000, 74));
        EXPECT_EQ(failureOf([&] {
                      SafeReplace::replace(photo.path, SafeReplace::NewFile{{}, 0, overwrites, a}, false,
                                           SafeReplace::swapFiles, SafeReplace::moveFile, acceptAll,
                                           identityOf(photo.path));
                  }),
                  PhotoFileError::io(std::string("scrittura: ") + std::strerror(EINVAL)));
        EXPECT_EQ(photo.now(), photo.original);
        EXPECT_TRUE(photo.others().empty());
    }
    {
        // A disk that hands back another byte where a change was written.
        Photo photo("IMG_0042.TIF", tiffLike(300'000, 75));
        bool swapped = false;
        auto tampering = [&](const fs::path& x, const fs::path& y) {
            if (!SafeReplace::swapFiles(x, y)) return false;
            if (!swapped) {
                swapped = true;
                overwriteAByte(y, 4'001);
            }
            return true;
        };
        EXPECT_EQ(failureOf([&] {
                      SafeReplace::replace(photo.path, SafeReplace::NewFile{{}, 0, {over(4'000, a)}, b}, false,
                                           tampering, SafeReplace::moveFile, acceptAll, identityOf(photo.path));
                  }),
                  PhotoFileError::verificationFailed("i byte riletti non sono quelli scritti"));
        EXPECT_EQ(photo.now(), photo.original);
    }
}

TEST(SafeReplace, activeTempsKnowsTheFilesOfARunningReplacementInAnySpelling) {
    Photo photo("IMG_0018.JPG", jpegLike(1000, 37));
    std::vector<std::string> registered;
    SafeReplace::replace(photo.path, jpegLike(1100, 38), [&](std::span<const std::uint8_t>) {
        for (const auto& p : SafeReplace::activeTemps().paths()) registered.push_back(p);
        for (const auto& name : photo.others()) {
            EXPECT_TRUE(SafeReplace::activeTemps().contains(photo.dir / name));
            EXPECT_TRUE(SafeReplace::activeTemps().contains(photo.dir.path().string() + "/./" + name));
        }
    });
    ASSERT_EQ(registered.size(), 2u);  // the temporary and the backup name, whether used or not
    for (const auto& p : registered) {
        EXPECT_EQ(fs::path(p).parent_path(), photo.dir.path());
        EXPECT_TRUE(isLeftoverName(fs::path(p).filename().string(), "IMG_0018.JPG")) << p;
    }
    EXPECT_TRUE(SafeReplace::activeTemps().paths().empty());
}

TEST(SafeReplace, replacementsOfDifferentPhotosRunSideBySide) {
    TempDir dir;
    constexpr int threads = 4, rounds = 8;
    std::vector<std::thread> workers;
    std::vector<int> failures(threads, 0);
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            const fs::path p = dir / ("IMG_" + std::to_string(t) + ".JPG");
            test::writeBytes(p, jpegLike(3000, std::uint8_t(t)));
            for (int r = 0; r < rounds; ++r) {
                const ByteList fresh = jpegLike(3000 + r, std::uint8_t(t + r));
                try {
                    SafeReplace::replace(p, fresh, acceptAll);
                    if (test::readBytes(p) != fresh) ++failures[t];
                } catch (...) { ++failures[t]; }
            }
        });
    }
    for (auto& w : workers) w.join();
    EXPECT_EQ(failures, std::vector<int>(threads, 0));
    EXPECT_EQ(namesIn(dir.path()).size(), std::size_t(threads));
    EXPECT_TRUE(SafeReplace::activeTemps().paths().empty());
}

// A batch writes each temporary when the photo is added and exchanges nothing before its
// beforeExchange has run; when that throws, or the batch ends uncommitted, every photo stays as
// it was and nothing is left beside them.
TEST(SafeReplaceBatch, exchangesOnlyAfterBeforeExchangeAndLeavesNothingWhenItStops) {
    enum class End { commit, refused, dropped };
    for (const End end : {End::commit, End::refused, End::dropped}) {
        SCOPED_TRACE(static_cast<int>(end));
        TempDir dir;
        const std::vector<fs::path> photos = {dir / "IMG_1.JPG", dir / "IMG_2.JPG", dir / "IMG_3.JPG"};
        const std::vector<ByteList> original = {jpegLike(4000, 1), jpegLike(5000, 2)},
                                    fresh = {jpegLike(4100, 3), jpegLike(3900, 4)};
        for (std::size_t i = 0; i < 2; ++i) test::writeBytes(photos[i], original[i]);
        std::vector<std::exception_ptr> outcomes;
        bool ran = false;
        {
            SafeReplace::Batch batch;
            for (std::size_t i = 0; i < 3; ++i)
                batch.add({photos[i], SafeReplace::NewFile{fresh[i % 2], std::nullopt}, acceptAll, std::nullopt});
            EXPECT_EQ(namesIn(dir.path()).size(), 4u);  // two photos and their temporaries
            if (end != End::dropped) {
                outcomes = batch.commit([&] {
                    ran = true;
                    for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(test::readBytes(photos[i]), original[i]);
                    if (end == End::refused) throw PhotoFileError::io("diario");
                });
            }
        }
        EXPECT_EQ(ran, end != End::dropped);
        EXPECT_EQ(namesIn(dir.path()).size(), 2u);
        EXPECT_TRUE(SafeReplace::activeTemps().paths().empty());
        for (std::size_t i = 0; i < 2; ++i)
            EXPECT_EQ(test::readBytes(photos[i]), end == End::commit ? fresh[i] : original[i]);
        if (end == End::dropped) continue;
        ASSERT_EQ(outcomes.size(), 3u);
        const auto why = [](const std::exception_ptr& e) -> std::string {
            if (!e) return "";
            try {
                std::rethrow_exception(e);
            } catch (const PhotoFileError& error) { return error.why(); }
        };
        EXPECT_EQ(why(outcomes[0]), end == End::refused ? "diario" : "");
        EXPECT_EQ(why(outcomes[1]), end == End::refused ? "diario" : "");
        EXPECT_EQ(why(outcomes[2]), "file non trovato");  // its own error, not the group's
    }
}

// Photos held open for writing by other programs are waited for once for the whole batch, not
// each in turn: those still held when the wait is over are refused as open for writing, the
// others written, among them one whose program lets go during the wait.
TEST(SafeReplaceBatch, waitsOnceForAllThePhotosOtherProgramsHold) {
    constexpr auto wait = std::chrono::milliseconds(400);
    ShortWriterWait shorter(wait);
    TempDir dir;
    std::vector<fs::path> photos;
    std::vector<ByteList> original, fresh;
    for (std::uint8_t i = 0; i < 8; ++i) {
        photos.push_back(dir / ("IMG_" + std::to_string(i) + ".JPG"));
        original.push_back(jpegLike(4000 + i, i));
        fresh.push_back(jpegLike(4100 + i, static_cast<std::uint8_t>(100 + i)));
        test::writeBytes(photos.back(), original.back());
    }
    // The first is let go halfway through the wait; five are held past it; two are free.
    const std::vector<bool> heldPast = {false, true, true, false, true, true, true, false};
    auto lettingGo = test::OtherProgram::holdingOpenForWriting({photos[0]});
    std::vector<fs::path> held;
    for (std::size_t i = 0; i < photos.size(); ++i)
        if (heldPast[i]) held.push_back(photos[i]);
    auto holding = test::OtherProgram::holdingOpenForWriting(held);
    ASSERT_TRUE(lettingGo.ready() && holding.ready());
    std::thread letGo([&] {
        std::this_thread::sleep_for(wait / 2);
        lettingGo.end();
    });

    std::vector<SafeReplace::BatchItem> items;
    for (std::size_t i = 0; i < photos.size(); ++i)
        items.push_back({photos[i], SafeReplace::NewFile{fresh[i], std::nullopt}, acceptAll, std::nullopt});
    const auto start = std::chrono::steady_clock::now();
    const auto outcomes = SafeReplace::replaceAll(items);
    const auto took = std::chrono::steady_clock::now() - start;
    letGo.join();
    holding.end();

    ASSERT_EQ(outcomes.size(), photos.size());
    for (std::size_t i = 0; i < photos.size(); ++i) {
        SCOPED_TRACE(photos[i].filename().string());
        std::optional<PhotoFileError> failure;
        if (outcomes[i]) {
            try {
                std::rethrow_exception(outcomes[i]);
            } catch (const PhotoFileError& e) { failure = e; }
        }
        EXPECT_EQ(failure, heldPast[i] ? std::optional(PhotoFileError::openForWriting()) : std::nullopt);
        EXPECT_EQ(test::readBytes(photos[i]), heldPast[i] ? original[i] : fresh[i]);
    }
    EXPECT_EQ(namesIn(dir.path()).size(), photos.size());
    // Five waits in turn would take five times as long.
    EXPECT_LT(took, wait * 3);
}

// What failing one call makes the replacement report: "" for success, else the case and its
// text ("io: ...", "verify: ...", "kept: ...", "readOnly"); %e stands for the system's text of
// the injected error.
struct Reported {
    const char* call;
    std::string outcome;
};

std::string reported(const std::optional<PhotoFileError>& e) {
    if (!e) return "";
    switch (e->kind()) {
    case PhotoFileError::Case::io: return "io: " + e->why();
    case PhotoFileError::Case::verificationFailed: return "verify: " + e->why();
    case PhotoFileError::Case::originalKept: return "kept: " + e->why();
    case PhotoFileError::Case::readOnly: return "readOnly";
    case PhotoFileError::Case::changedOnDisk: return "changed";
    default: return std::string("other: ") + e->what();
    }
}

std::string withSystemText(std::string outcome, int error) {
    if (auto at = outcome.find("%e"); at != std::string::npos) outcome.replace(at, 2, std::strerror(error));
    return outcome;
}

// The calls of a replacement in order, and what failing each one once reports (an interrupted
// call is retried where the code expects interruptions, hence the second column).
struct Step {
    const char* call;
    const char* failed;
    const char* interrupted;
};

const std::vector<Step> untilExchange = {
    {"lstat", "io: %e", "io: %e"},  // the photo: only a missing one is "file non trovato"
    {"open", "io: %e", ""},         // the immutable flag's check: a disk error is no read-only photo
    {"getflags", "io: %e", ""},
    {"close", "", ""},
    {"access", "io: %e", "io: %e"},  // the photo
    {"access", "io: %e", "io: %e"},  // its folder
    {"statvfs", "", ""},             // free space that cannot be asked: the write will tell
    {"open", "io: file temporaneo: %e", ""},
    {"write", "io: scrittura: %e", ""},
    {"open", "io: copia di permessi e attributi: %e", ""},
    {"fstat", "io: copia di permessi e attributi: %e", "io: copia di permessi e attributi: %e"},
    {"fstat", "io: copia di permessi e attributi: %e", "io: copia di permessi e attributi: %e"},
    {"fchmod", "io: copia di permessi e attributi: %e", "io: copia di permessi e attributi: %e"},
    {"listxattr", "io: copia di permessi e attributi: %e", "io: copia di permessi e attributi: %e"},
    {"close", "", ""},
    {"utimens", "", ""},
    {"fsync", "io: sincronizzazione: %e", ""},
    {"fstat", "io: file temporaneo: %e", "io: file temporaneo: %e"},
    {"close", "io: scrittura: %e", "io: scrittura: %e"},
    {"open", "io: %e", ""},  // the original, to hold under a read lease
    {"lease", "", ""},       // where it cannot be had, the looks at the photo's name are all
    {"fstat", "io: %e", "io: %e"},
    {"lstat", "io: %e", "io: %e"},  // the photo unchanged since the first look
};

// The exchange refused with the injected error falls back to the backup copy, which works.
const std::vector<Step> exchangeToEnd = {
    {"exchange", "", ""},
    {"lstat", "", ""},  // what the exchange took out
    {"open", "", ""},
    {"fsync", "", ""},
    {"close", "", ""},
    {"open", "verify: rilettura", ""},
    {"fstat", "verify: rilettura", "verify: rilettura"},
    {"read", "verify: rilettura", ""},
    {"read", "verify: rilettura", ""},
    {"close", "", ""},
    {"lstat", "", ""},
    {"lease", "io: %e", "io: %e"},  // whether a writer waits for it cannot be told: put back
    {"unlink", "", ""},             // a leftover the scan settles; no folder sync after it
    {"close", "", ""},              // the original, and its lease
};

const std::vector<Step> backupToEnd = {
    {"statvfs", "", ""},
    {"open", "io: copia dell'originale: %e", ""},
    {"fstat", "io: copia dell'originale: %e", "io: copia dell'originale: %e"},
    {"fstat", "io: copia dell'originale: %e", "io: copia dell'originale: %e"},
    {"open", "io: copia dell'originale: %e", ""},
    {"copyRange", "io: copia dell'originale: %e", ""},
    {"fstat", "io: copia dell'originale: %e", "io: copia dell'originale: %e"},
    {"fstat", "io: copia dell'originale: %e", "io: copia dell'originale: %e"},
    {"fchmod", "io: copia dell'originale: %e", "io: copia dell'originale: %e"},
    {"listxattr", "io: copia dell'originale: %e", "io: copia dell'originale: %e"},
    {"close", "io: copia dell'originale: %e", "io: copia dell'originale: %e"},
    {"close", "", ""},
    {"open", "io: copia dell'originale: %e", ""},
    {"fsync", "io: sincronizzazione: %e", ""},
    {"close", "", ""},
    {"lstat", "io: copia dell'originale: %e", "io: copia dell'originale: %e"},  // not "incompleta"
    {"open", "", ""},
    {"fsync", "", ""},
    {"close", "", ""},
    {"lstat", "io: %e", "io: %e"},
    {"lease", "io: %e", "io: %e"},  // a writer may be coming: the original stays
    {"rename", "io: %e", "io: %e"},
    {"open", "", ""},
    {"fsync", "", ""},
    {"close", "", ""},
    {"open", "verify: rilettura", ""},
    {"fstat", "verify: rilettura", "verify: rilettura"},
    {"read", "verify: rilettura", ""},
    {"read", "verify: rilettura", ""},
    {"close", "", ""},
    {"unlink", "", ""},
    {"unlink", "", ""},
    {"close", "", ""},
};

// Failing every call from the nth on: the first failure that is not ignored decides.
const std::vector<Reported> persistentUntilExchange = {
    {"lstat", "io: %e"},
    {"open", "io: %e"},
    {"getflags", "io: %e"},
    {"close", "io: %e"},
    {"access", "io: %e"},
    {"access", "io: %e"},
    {"statvfs", "io: file temporaneo: %e"},
    {"open", "io: file temporaneo: %e"},
    {"write", "io: scrittura: %e"},
    {"open", "io: copia di permessi e attributi: %e"},
    {"fstat", "io: copia di permessi e attributi: %e"},
    {"fstat", "io: copia di permessi e attributi: %e"},
    {"fchmod", "io: copia di permessi e attributi: %e"},
    {"listxattr", "io: copia di permessi e attributi: %e"},
    {"close", "io: sincronizzazione: %e"},
    {"utimens", "io: sincronizzazione: %e"},
    {"fsync", "io: sincronizzazione: %e"},
    {"fstat", "io: file temporaneo: %e"},
    {"close", "io: scrittura: %e"},
    {"open", "io: %e"},
    {"lease", "io: %e"},
    {"fstat", "io: %e"},
    {"lstat", "io: %e"},
};

const std::vector<Reported> persistentExchangeToEnd = {
    {"exchange", "io: copia dell'originale: %e"},
    {"lstat", "kept: rilettura"},  // the original cannot go back: it stays beside the photo
    {"open", "kept: rilettura"},
    {"fsync", "kept: rilettura"},
    {"close", "kept: rilettura"},
    {"open", "kept: rilettura"},
    {"fstat", "kept: rilettura"},
    {"read", "kept: rilettura"},
    {"read", "kept: rilettura"},
    {"close", "kept: %e"},
    {"lstat", "kept: %e"},  // no telling: it stays beside
    {"lease", "kept: %e"},
    {"unlink", ""},
    {"close", ""},
};

const std::vector<Reported> persistentBackupToEnd = {
    {"statvfs", "io: copia dell'originale: %e"},
    {"open", "io: copia dell'originale: %e"},
    {"fstat", "io: copia dell'originale: %e"},
    {"fstat", "io: copia dell'originale: %e"},
    {"open", "io: copia dell'originale: %e"},
    {"copyRange", "io: copia dell'originale: %e"},
    {"fstat", "io: copia dell'originale: %e"},
    {"fstat", "io: copia dell'originale: %e"},
    {"fchmod", "io: copia dell'originale: %e"},
    {"listxattr", "io: copia dell'originale: %e"},
    {"close", "io: copia dell'originale: %e"},
    {"close", "io: copia dell'originale: %e"},
    {"open", "io: copia dell'originale: %e"},
    {"fsync", "io: sincronizzazione: %e"},
    {"close", "io: copia dell'originale: %e"},
    {"lstat", "io: copia dell'originale: %e"},
    {"open", "io: %e"},
    {"fsync", "io: %e"},
    {"close", "io: %e"},
    {"lstat", "io: %e"},
    {"lease", "io: %e"},
    {"rename", "io: %e"},
    {"open", "kept: rilettura"},
    {"fsync", "kept: rilettura"},
    {"close", "kept: rilettura"},
    {"open", "kept: rilettura"},
    {"fstat", "kept: rilettura"},
    {"read", "kept: rilettura"},
    {"read", "kept: rilettura"},
    {"close", ""},
    {"unlink", ""},
    {"unlink", ""},
    {"close", ""},
};

std::vector<Reported> expectedReports(bool swapWorks, bool persistent, bool interrupted) {
    std::vector<Reported> all;
    if (persistent) {
        all = persistentUntilExchange;
        const auto& tail = swapWorks ? persistentExchangeToEnd : persistentBackupToEnd;
        all.insert(all.end(), tail.begin(), tail.end());
    } else {
        for (const auto* part : {&untilExchange, swapWorks ? &exchangeToEnd : &backupToEnd})
            for (const Step& s : *part) all.push_back({s.call, interrupted ? s.interrupted : s.failed});
    }
    all.push_back({"none", ""});
    return all;
}

// Fails the nth system call of a replacement, for n = 1, 2, 3... until one runs through. Each
// run fails the call the table lists and reports what it says; the photo holds either all of
// the old bytes or all of the new ones, and whatever
// else is in the folder is a leftover by name (the original, when it could not be put back).
// `persistent` fails every call from the nth on, as a disk that has gone away; once it is back,
// the leftover scan settles every leftover and the original is the photo or in the Trash.
void failEveryCallInTurn(const std::string& name, const ByteList& original, const ByteList& fresh, int error,
                         bool swapWorks, bool persistent, const std::vector<Reported>& expected,
                         std::optional<std::int64_t> tailFrom = std::nullopt) {
    TempDir dir;
    const fs::path photo = dir / name;
    for (std::size_t n = 1;; ++n) {
        SCOPED_TRACE("call " + std::to_string(n));
        for (const auto& e : fs::directory_iterator(dir.path())) fs::remove(e.path());
        test::writeBytes(photo, original);

        sys::FailNth once(persistent ? 0 : n, error);
        test::FailFromNth always(persistent ? n : 0, error);
        struct : sys::Hook {
            sys::Hook* inner;
            bool refuseExchange;
            sys::Fault before(sys::Call c) override {
                if (refuseExchange && c == sys::Call::exchange) return {EINVAL};
                return inner->before(c);
            }
        } hook;
        hook.inner = persistent ? static_cast<sys::Hook*>(&always) : &once;
        hook.refuseExchange = !swapWorks;
        std::optional<PhotoFileError> thrown;
        const auto identity = identityOf(photo);
        {
            sys::ScopedHook scope(hook);
            try {
                if (tailFrom) {
                    const auto head = std::span(fresh).first(fresh.size() - (original.size() - *tailFrom));
                    SafeReplace::replace(photo, SafeReplace::NewFile{head, *tailFrom}, false, SafeReplace::swapFiles,
                                         SafeReplace::moveFile, acceptAll, identity);
                } else {
                    SafeReplace::replace(photo, fresh, acceptAll);
                }
            } catch (const PhotoFileError& e) { thrown = e; }
        }
        const auto failedCall = persistent ? always.firstFailed() : once.failedCall();
        const bool fired = persistent ? always.fired() : once.fired();
        const std::string failed = failedCall ? std::string(sys::toText(*failedCall)) : "none";
        SCOPED_TRACE("failed call: " + failed + (thrown ? std::string(", error: ") + thrown->what() : ""));

        ASSERT_LE(n, expected.size()) << "more calls than the table lists";
        EXPECT_EQ(failed, expected[n - 1].call);
        EXPECT_EQ(reported(thrown), withSystemText(expected[n - 1].outcome, error));

        std::vector<std::string> others;
        for (const auto& e : fs::directory_iterator(dir.path()))
            if (e.path().filename() != name) others.push_back(e.path().filename().string());
        for (const auto& o : others) EXPECT_TRUE(isLeftoverName(o, name)) << o;
        EXPECT_TRUE(SafeReplace::activeTemps().paths().empty());

        if (!thrown) {
            EXPECT_EQ(test::readBytes(photo), fresh);
        } else if (thrown->kind() == PhotoFileError::Case::originalKept) {
            EXPECT_EQ(test::readBytes(thrown->path()), original);
            EXPECT_EQ(test::readBytes(photo), fresh);
        } else {
            EXPECT_EQ(test::readBytes(photo), original);
        }
        if (persistent) {
            TempDir side;
            std::vector<ByteList> binned;
            auto outcomes = LeftoverOutcome::scan(dir.path(), side / "locks", [&](const fs::path& item) {
                binned.push_back(test::readBytes(item));
                fs::remove(item);
            });
            for (const auto& o : outcomes) EXPECT_NE(o.action, LeftoverOutcome::Action::unresolved) << o.detail;
            EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{name});
            const ByteList now = test::readBytes(photo);
            EXPECT_TRUE(now == original || now == fresh);
            // A failed write loses nothing: the original is the photo or went to the Trash.
            if (thrown) {
                EXPECT_TRUE(now == original || std::find(binned.begin(), binned.end(), original) != binned.end())
                    << "the original is lost";
            }
        }
        if (!fired) {
            EXPECT_FALSE(thrown);
            EXPECT_EQ(n, expected.size()) << "fewer calls than the table lists";
            break;
        }
        ASSERT_LT(n, 500u);
    }
}

struct FaultCase {
    const char* name;  // the photo's name tells the kind of file
    int error;
    bool swapWorks;
    bool persistent = false;
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name << ", " << std::strerror(c.error) << (c.swapWorks ? ", exchange" : ", backup copy")
        << (c.persistent ? ", from then on" : "");
}

class SafeReplaceUnderFaults : public testing::TestWithParam<FaultCase> {};

TEST_P(SafeReplaceUnderFaults, failingAnyOneSystemCallNeverLeavesAHalfWrittenPhoto) {
    const auto& c = GetParam();
    const bool jpeg = std::string(c.name).ends_with(".JPG");
    ByteList original = jpeg ? jpegLike(70'000, 40) : tiffLike(50'000, 42);
    ByteList fresh = jpeg ? jpegLike(90'000, 41) : tiffLike(30'000, 43);
    if (c.persistent) {
        // The leftover scan settles a leftover only beside a photo it finds complete: real photos.
        const fs::path fixtures = VARNELT_FIXTURES;
        original = test::readBytes(fixtures / (jpeg ? "jfif_exif_icc.jpg" : "rgb_strips.tif"));
        fresh = test::readBytes(fixtures / (jpeg ? "credits_iim.jpg" : "plain.tif"));
    }
    failEveryCallInTurn(c.name, original, fresh, c.error, c.swapWorks, c.persistent,
                        expectedReports(c.swapWorks, c.persistent, c.error == EINTR));
}

// The head-and-rest form: the rest is copied from the open original and compared with it.
const std::vector<Reported> withARest = {
    {"lstat", "io: %e"},
    {"open", "io: %e"},
    {"getflags", "io: %e"},
    {"close", ""},
    {"access", "io: %e"},
    {"access", "io: %e"},
    {"statvfs", ""},
    {"open", "io: file temporaneo: %e"},
    {"write", "io: scrittura: %e"},  // the new head
    {"open", "io: copia di permessi e attributi: %e"},
    {"fstat", "io: scrittura: %e"},  // the original, still the file first looked at
    {"read", "io: scrittura: %e"},   // the rest, through memory: it starts off a block boundary
    {"write", "io: scrittura: %e"},
    {"fstat", "io: copia di permessi e attributi: %e"},
    {"fstat", "io: copia di permessi e attributi: %e"},
    {"fchmod", "io: copia di permessi e attributi: %e"},
    {"listxattr", "io: copia di permessi e attributi: %e"},
    {"utimens", ""},
    {"fsync", "io: sincronizzazione: %e"},
    {"fstat", "io: file temporaneo: %e"},
    {"close", "io: scrittura: %e"},
    {"open", "io: %e"},
    {"lease", ""},
    {"fstat", "io: %e"},
    {"lstat", "io: %e"},
    {"exchange", ""},
    {"lstat", ""},
    {"open", ""},
    {"fsync", ""},
    {"close", ""},
    {"open", "verify: rilettura"},
    {"fstat", "verify: rilettura"},
    {"read", "verify: rilettura"},
    {"pread", "verify: rilettura"},  // the rest, compared with the original
    {"read", "verify: rilettura"},
    {"close", ""},
    {"lstat", ""},
    {"lease", "io: %e"},
    {"unlink", ""},
    {"close", ""},  // the original under its lease
    {"close", ""},  // the original, open until the end
};

TEST(SafeReplaceWithARestUnderFaults, failingAnyOneCallNeverLeavesAHalfWrittenPhoto) {
    const ByteList original = jpegLike(70'000, 44);
    const std::int64_t tailFrom = 20'000;
    ByteList fresh = jpegLike(3'000, 45);
    fresh.resize(2'000);
    fresh.insert(fresh.end(), original.begin() + tailFrom, original.end());
    std::vector<Reported> expected = withARest;
    expected.push_back({"none", ""});
    failEveryCallInTurn("IMG_0102.JPG", original, fresh, EIO, true, false, expected, tailFrom);
}

INSTANTIATE_TEST_SUITE_P(
    EveryCall, SafeReplaceUnderFaults,
    testing::Values(FaultCase{"IMG_0100.JPG", EIO, true}, FaultCase{"IMG_0100.JPG", EIO, false},
                    FaultCase{"IMG_0101.TIF", EIO, true}, FaultCase{"IMG_0101.TIF", EIO, false},
                    FaultCase{"IMG_0100.JPG", ENOSPC, true}, FaultCase{"IMG_0101.TIF", ENOSPC, false},
                    FaultCase{"IMG_0100.JPG", EINTR, true}, FaultCase{"IMG_0101.TIF", EINTR, false},
                    FaultCase{"IMG_0100.JPG", EIO, true, true}, FaultCase{"IMG_0101.TIF", EIO, false, true}),
    [](const testing::TestParamInfo<FaultCase>& testInfo) {
        const auto& c = testInfo.param;
        return std::string(std::string(c.name).ends_with(".JPG") ? "jpeg" : "tiff") + "_" +
               (c.error == EIO      ? "EIO"
                : c.error == ENOSPC ? "ENOSPC"
                                    : "EINTR") +
               (c.swapWorks ? "_exchange" : "_backup") + (c.persistent ? "_persistent" : "");
    });

}  // namespace
}  // namespace varnelt
