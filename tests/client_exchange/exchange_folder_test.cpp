/*
 * Checks that a key can open only what really lies below an exchange folder. Every test builds the
 * same tree, with links leading out of the gallery and files around it that must keep their bytes.
 * Keys are tried as text and on the disk, then again with the kernel call made to fail, to reach
 * the fallback walk and the retries. The last test states which keys are acceptable as text alone.
 */
#include "client_exchange/exchange_folder.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "client_exchange/client_gallery.hpp"
#include "exchange_test_support.hpp"
#include "platform/sys_seam.hpp"

using namespace varnelt;
using namespace varnelt::test;

namespace {

// A gallery folder with one good image, a link out of it and a linked subfolder, next to files
// that no key may reach.
struct Layout {
    // Must stay the first member: the two paths below are initialised from it, and members are
    // initialised in the order of declaration.
    TempDir dir;
    std::filesystem::path gallery = dir / "gallery";
    std::filesystem::path outside = dir / "outside.txt";

    Layout() {
        std::filesystem::create_directories(gallery / "foto" / "mini");
        std::filesystem::create_directories(dir / "elsewhere");
        writeText(outside, "keep me");
        // Lies right beside the gallery, so the key "../x" would hit a real file if it were
        // followed.
        writeText(dir / "x", "keep me too");
        writeText(dir / "elsewhere" / "a.jpg", "and me");
        writeText(gallery / "foto" / "good.jpg", "image");
        std::filesystem::create_symlink(outside, gallery / "foto" / "link.jpg");
        std::filesystem::create_symlink(dir / "elsewhere", gallery / "foto" / "sub");
    }

    // Tries to overwrite the key through the folder; answers the error.
    int overwrite(const std::string& key) const {
        ExchangeFolder folder(gallery);
        // O_TRUNC empties the file as soon as it opens, so a wrongly allowed open leaves a trace
        // even if the write fails.
        const auto fd = folder.open(key, O_WRONLY | O_TRUNC);
        // errno is read at once, before another call can change it. A result of 0 means that the
        // file was opened.
        if (!fd) return errno;
        (void)::write(fd.get(), "gone", 4);
        return 0;
    }
};

}  // namespace

TEST(ExchangeFolder, refusesEveryHostileKeyAndEveryTargetKeepsItsBytes) {
    Layout l;
    const std::vector<std::string> hostile = {
        "../x",     "a/../../x",      "/etc/passwd", "",          ".",  "a//b", std::string("x\0y", 3),
        "a\nb.jpg", "../outside.txt", "link.jpg",    "sub/a.jpg", "sub"};
    for (const auto& name : hostile) {
        // The text check and imagePath() have to agree. A name like "link.jpg" passes both and is
        // stopped on the disk, while "../x" is stopped as text.
        const bool textRefused = !ExchangePath::isBareName(name);
        const auto image = ClientGallery::imagePath(name, false);
        if (image) {
            // Safe text: the disk refuses it (a link, or a linked folder on the way).
            EXPECT_FALSE(textRefused) << name;
            EXPECT_EQ(ExchangeFolder(l.gallery).status(*image), ExchangeFolder::Status::refused) << name;
            EXPECT_NE(l.overwrite(*image), 0) << name;
        } else {
            EXPECT_TRUE(textRefused) << name;
        }
        // Hands the raw text to the folder, past imagePath(), so the folder has to refuse it by
        // itself. Without O_CREAT, a name that does not exist at the gallery's root fails as well.
        EXPECT_NE(l.overwrite(std::string("foto/") + name), 0) << name;
        EXPECT_NE(l.overwrite(name), 0) << name;
    }
    // An error alone does not prove that nothing was truncated, so the contents are read back.
    EXPECT_EQ(readText(l.outside), "keep me");
    EXPECT_EQ(readText(l.dir / "x"), "keep me too");
    EXPECT_EQ(readText(l.dir / "elsewhere" / "a.jpg"), "and me");

    // What is below the folder opens; what is not there is absent, not refused.
    EXPECT_EQ(ExchangeFolder(l.gallery).status("foto/good.jpg"), ExchangeFolder::Status::present);
    EXPECT_EQ(ExchangeFolder(l.gallery).status(*ClientGallery::imagePath("new.jpg", true)),
              ExchangeFolder::Status::absent);
    // Shows that overwrite() can succeed, without which the failures above would prove little.
    EXPECT_EQ(l.overwrite("foto/good.jpg"), 0);
    EXPECT_EQ(readText(l.gallery / "foto" / "good.jpg"), "gone");
}

TEST(ExchangeFolder, walksWithoutFollowingLinksWhereTheKernelLacksOpenat2) {
    Layout l;
    // Answers each openBeneath call with ENOSYS, as a kernel without openat2 does, and lets other
    // calls through. The results must be the same as with openat2.
    struct NoOpenat2 : sys::Hook {
        sys::Fault before(sys::Call call) override {
            return call == sys::Call::openBeneath ? sys::Fault{ENOSYS} : sys::Fault{};
        }
    } hook;
    sys::ScopedHook scoped(hook);
    const ExchangeFolder folder(l.gallery);
    EXPECT_EQ(folder.status("foto/good.jpg"), ExchangeFolder::Status::present);
    // The walk must also tell a file that is not there from a path it will not follow.
    EXPECT_EQ(folder.status("foto/missing.jpg"), ExchangeFolder::Status::absent);
    for (const char* refused : {"foto/link.jpg", "foto/sub/a.jpg", "foto/../../outside.txt", "../outside.txt"})
        EXPECT_EQ(folder.status(refused), ExchangeFolder::Status::refused) << refused;
    EXPECT_NE(l.overwrite("foto/link.jpg"), 0);
    EXPECT_EQ(readText(l.outside), "keep me");
}

TEST(ExchangeFolder, opensAgainAfterASignalOrARacingRename) {
    Layout l;
    // The first open fails with EINTR and the second with EAGAIN, which openat2 reports when a
    // rename interferes with resolving the path. The third goes through, hence the expected count
    // of 3.
    struct Interrupted : sys::Hook {
        int opens = 0;
        sys::Fault before(sys::Call call) override {
            if (call != sys::Call::openBeneath) return {};
            ++opens;
            return opens == 1 ? sys::Fault{EINTR} : opens == 2 ? sys::Fault{EAGAIN} : sys::Fault{};
        }
    } hook;
    sys::ScopedHook scoped(hook);
    const ExchangeFolder folder(l.gallery);
    const auto fd = folder.open("foto/good.jpg", O_RDONLY);
    ASSERT_TRUE(fd);
    EXPECT_EQ(hook.opens, 3);
    char bytes[5] = {};
    EXPECT_EQ(::read(fd.get(), bytes, sizeof bytes), 5);
    // The buffer has no room for a terminator, so the length is given.
    EXPECT_EQ(std::string(bytes, 5), "image");
}

TEST(ExchangePath, acceptsOnlyPlainRelativeKeys) {
    // Leading dots are fine as long as the whole component is not "." or "..", and so are spaces
    // and letters outside ASCII.
    for (const char* good : {"a.jpg", "Day 1/IMG_1.CR3", "città/ü.jpg", "...jpg", ".hidden"})
        EXPECT_TRUE(ExchangePath::isSafeRelative(good)) << good;
    // Besides empty and dot components, control characters are refused: a tab, DEL, and U+0085
    // written as two UTF-8 bytes. The last key is a UTF-8 sequence cut off after its first byte.
    for (const char* bad : {"", "/a", "a/", "a//b", "./a", "a/./b", "a/..", "..", "a\tb", "a\x7f", "a\xC2\x85", "\xC3"})
        EXPECT_FALSE(ExchangePath::isSafeRelative(bad)) << bad;
    // A bare name must be a single component, so a key that is a valid relative path can still
    // fail.
    EXPECT_TRUE(ExchangePath::isBareName("IMG_1.CR3"));
    EXPECT_FALSE(ExchangePath::isBareName("Day 1/IMG_1.CR3"));
}
