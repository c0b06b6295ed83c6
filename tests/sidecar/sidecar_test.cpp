/*
 * Checks how a photo's path leads to the path of its XMP sidecar, and how much file system work
 * that costs. Sidecar asks its questions through a replaceable FileQueries object, so a test can
 * count folder listings or imitate a volume that ignores letter case while real files lie in a
 * temporary folder. Single lookups go through existing and url, and existingAll handles many
 * photos at once. Replaced queries last until the fixture resets them.
 */
#include "sidecar/sidecar.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/unicode.hpp"
#include "support/test_support.hpp"

namespace varnelt {
namespace {

using Path = std::filesystem::path;
using test::TempDir;

// Lookups go by name, so the content is of no interest.
void touch(const Path& p) { test::writeText(p, "x"); }

// Stands for a volume that folds letter case (FAT, SMB, a case-folding folder), which this
// machine cannot mount: names are looked up ignoring case in the real folder. Counts listings.
class CaseFoldingVolume : public Sidecar::FileQueries {
public:
    bool lexists(const Path& p) const override { return find(p).has_value(); }
    bool exists(const Path& p) const override { return find(p).has_value(); }
    std::optional<std::string> spelling(const Path& p) const override { return find(p); }
    // Tells Sidecar that a name lookup here already covers other letter cases.
    std::optional<bool> caseSensitive(const Path&) const override { return false; }
    std::vector<std::string> list(const Path& folder) const override {
        ++listings;
        return real().list(folder);
    }
    // Mutable because list is const in the interface.
    mutable int listings = 0;

private:
    // Looks only at the last part of the path and takes the first entry that matches when
    // lower-cased. It asks the real queries for the listing, so the volume's own lookups do not
    // add to the count.
    std::optional<std::string> find(const Path& p) const {
        const auto wanted = unicode::lowercased(p.filename().string());
        for (const auto& entry : real().list(p.parent_path()))
            if (unicode::lowercased(entry) == wanted) return entry;
        return std::nullopt;
    }
};

// Counts listings of the real file system.
class CountingQueries : public Sidecar::FileQueries {
public:
    // Counts, then lets the base class do the work; the other queries are inherited unchanged.
    std::vector<std::string> list(const Path& folder) const override {
        ++listings;
        return FileQueries::list(folder);
    }
    mutable int listings = 0;
};

class SidecarLocation : public ::testing::Test {
protected:
    // Tests install pointers to local objects, which are gone once the test body returns. Without
    // this reset the next lookup would go through a dangling pointer.
    void TearDown() override { Sidecar::setFileQueries(nullptr); }
    TempDir dir;
};

TEST(Sidecar, tellsPhotosApartByLowerCasedExtension) {
    EXPECT_TRUE(Sidecar::isRaw("/p/IMG_1.NEF"));
    EXPECT_TRUE(Sidecar::isRaw("/p/IMG_1.3fr"));
    EXPECT_FALSE(Sidecar::isRaw("/p/IMG_1.DNG"));
    EXPECT_FALSE(Sidecar::isRaw("/p/IMG_1.tif"));
    // A name without a dot, or with nothing before its only dot, has no extension and so is no RAW
    // photo.
    EXPECT_FALSE(Sidecar::isRaw("/p/CR2"));
    EXPECT_FALSE(Sidecar::isRaw("/p/.cr2"));
    EXPECT_TRUE(Sidecar::isHeif("/p/IMG_1.HIF"));
    EXPECT_TRUE(Sidecar::needsSidecar("/p/IMG_1.heic"));
    EXPECT_FALSE(Sidecar::needsSidecar("/p/IMG_1.jpg"));
    EXPECT_TRUE(Sidecar::isJpegOrTiff("/p/IMG_1.JPEG"));
    EXPECT_FALSE(Sidecar::isJpegOrTiff("/p/IMG_1.png"));
    // Pins the size of the list, so a new extension has to be added here on purpose. DNG stays out
    // of it.
    EXPECT_EQ(Sidecar::rawExtensions().size(), 24u);
    EXPECT_EQ(Sidecar::rawExtensions().count("dng"), 0u);
}

TEST_F(SidecarLocation, findsTheBaseNameSidecar) {
    touch(dir / "IMG_1.CR2");
    touch(dir / "IMG_1.xmp");
    EXPECT_EQ(Sidecar::existing(dir / "IMG_1.CR2"), dir / "IMG_1.xmp");
    EXPECT_EQ(Sidecar::url(dir / "IMG_1.CR2"), dir / "IMG_1.xmp");
}

TEST_F(SidecarLocation, findsAWholeNameSidecarButWritesANewBaseNameOne) {
    touch(dir / "IMG_1.CR2");
    touch(dir / "IMG_1.CR2.xmp");
    EXPECT_EQ(Sidecar::existing(dir / "IMG_1.CR2"), dir / "IMG_1.CR2.xmp");
    // Reading and writing may lead to different files: the whole-name sidecar is found, but a new
    // one would get the base name.
    EXPECT_EQ(Sidecar::url(dir / "IMG_1.CR2"), dir / "IMG_1.xmp");
    // Asking for the path creates nothing.
    EXPECT_FALSE(std::filesystem::exists(dir / "IMG_1.xmp"));
}

TEST_F(SidecarLocation, findsAnyLetterCaseAsSpelledOnDisk) {
    for (const char* onDisk : {"IMG_1.Xmp", "img_1.XMP", "IMG_1.XMP"}) {
        // A new folder for each spelling, so that a sidecar from an earlier round cannot answer.
        TempDir d;
        touch(d / "IMG_1.CR2");
        touch(d / onDisk);
        EXPECT_EQ(Sidecar::url(d / "IMG_1.CR2"), d / onDisk) << onDisk;
        EXPECT_EQ(Sidecar::existing(d / "IMG_1.CR2"), d / onDisk) << onDisk;
    }
}

TEST_F(SidecarLocation, proposesALowerCaseSidecarWhenNoneExists) {
    touch(dir / "IMG_1.CR2");
    // A neighbour's sidecar, which must not be taken for this photo's.
    touch(dir / "IMG_2.xmp");
    EXPECT_EQ(Sidecar::existing(dir / "IMG_1.CR2"), std::nullopt);
    EXPECT_EQ(Sidecar::url(dir / "IMG_1.CR2"), dir / "IMG_1.xmp");
    // A folder that does not exist still yields a proposed path and no error.
    EXPECT_EQ(Sidecar::url(dir / "missing" / "IMG_1.CR2"), dir / "missing" / "IMG_1.xmp");
}

TEST_F(SidecarLocation, ignoresResourceForkFiles) {
    touch(dir / "._IMG_1.CR2");
    touch(dir / "._IMG_1.xmp");
    touch(dir / "._IMG_1.CR2.xmp");
    CountingQueries counting;
    Sidecar::setFileQueries(&counting);
    EXPECT_EQ(Sidecar::existing(dir / "._IMG_1.CR2"), std::nullopt);
    EXPECT_EQ(Sidecar::url(dir / "._IMG_1.CR2"), dir / "._IMG_1.xmp");
    EXPECT_EQ(Sidecar::match("._IMG_1.xmp", dir.path()), std::nullopt);
    // Names starting with ._ are turned away before the folder is listed. The count is taken
    // before existingAll, whose listings are not at issue here.
    EXPECT_EQ(counting.listings, 0);
    EXPECT_TRUE(Sidecar::existingAll({dir / "._IMG_1.CR2"}).empty());
}

TEST_F(SidecarLocation, readsTheSpellingOnACaseFoldingVolume) {
    touch(dir / "IMG_1.CR2");
    touch(dir / "img_1.XMP");
    CaseFoldingVolume volume;
    Sidecar::setFileQueries(&volume);
    EXPECT_EQ(Sidecar::url(dir / "IMG_1.CR2"), dir / "img_1.XMP");
    // The volume reports the spelling on disk itself, so no listing is needed.
    EXPECT_EQ(volume.listings, 0);
}

TEST_F(SidecarLocation, listsNothingOnACaseFoldingVolumeWithoutSidecar) {
    touch(dir / "IMG_1.CR2");
    CaseFoldingVolume volume;
    Sidecar::setFileQueries(&volume);
    EXPECT_EQ(Sidecar::url(dir / "IMG_1.CR2"), dir / "IMG_1.xmp");
    EXPECT_EQ(Sidecar::existing(dir / "IMG_1.CR2"), std::nullopt);
    // When letter case is ignored, one failed lookup rules out all spellings, so listing the
    // folder could find nothing more.
    EXPECT_EQ(volume.listings, 0);
}

TEST_F(SidecarLocation, listsTheFolderOnlyWhenBothPlainSpellingsAreMissing) {
    touch(dir / "IMG_1.CR2");
    touch(dir / "IMG_1.XMP");
    CountingQueries counting;
    Sidecar::setFileQueries(&counting);
    EXPECT_EQ(Sidecar::url(dir / "IMG_1.CR2"), dir / "IMG_1.XMP");
    // Both .xmp and .XMP are tried by direct lookup first, and the second one hits.
    EXPECT_EQ(counting.listings, 0);
    EXPECT_EQ(Sidecar::url(dir / "IMG_2.CR2"), dir / "IMG_2.xmp");
    // For IMG_2 both lookups fail, and only a listing could reveal a mixed spelling such as .Xmp.
    EXPECT_EQ(counting.listings, 1);
}

TEST_F(SidecarLocation, probesTheRealFolderAsCaseSensitiveWithoutWritingInIt) {
    const Path year = dir / "2024";
    std::filesystem::create_directory(year);
    touch(year / "IMG_1.xmp");
    const auto& real = Sidecar::FileQueries::real();
    // Needs a temporary folder on a case-sensitive file system.
    EXPECT_EQ(real.caseSensitive(dir.path()), true);
    EXPECT_EQ(real.caseSensitive(year), true);  // no letters: an ancestor on the same volume answers
    EXPECT_EQ(real.spelling(year / "IMG_1.xmp"), "IMG_1.xmp");
    // A missing folder gives no answer, which is not the same as false.
    EXPECT_EQ(real.caseSensitive(dir / "missing"), std::nullopt);
    std::vector<std::string> entries = real.list(year);
    // The sidecar is still the only entry, so the probing left no file behind.
    EXPECT_EQ(entries, std::vector<std::string>{"IMG_1.xmp"});
}

TEST_F(SidecarLocation, findsATwinOnlyForPhotosThatAreNotRaw) {
    touch(dir / "IMG_1.HEIC");
    touch(dir / "IMG_1.cr3");
    touch(dir / "IMG_1.xmp");
    EXPECT_TRUE(Sidecar::hasRawTwin(dir / "IMG_1.HEIC"));
    // A RAW photo is never its own twin.
    EXPECT_FALSE(Sidecar::hasRawTwin(dir / "IMG_1.cr3"));
    EXPECT_FALSE(Sidecar::hasRawTwin(dir / "IMG_2.HEIC"));
    // The HEIF photo and its RAW twin lead to one sidecar.
    EXPECT_EQ(Sidecar::url(dir / "IMG_1.HEIC"), Sidecar::url(dir / "IMG_1.cr3"));

    touch(dir / "IMG_3.HEIC");
    std::filesystem::create_symlink(dir / "IMG_1.cr3", dir / "IMG_3.NEF");
    // A link whose target does not exist, for the last check.
    std::filesystem::create_symlink(dir / "gone.NEF", dir / "IMG_4.NEF");
    EXPECT_TRUE(Sidecar::hasRawTwin(dir / "IMG_3.HEIC"));   // links are followed
    EXPECT_FALSE(Sidecar::hasRawTwin(dir / "IMG_4.HEIC"));  // to something that is there
}

TEST_F(SidecarLocation, countsADngBesideAJpegOnlyAsARawOrDngTwin) {
    touch(dir / "IMG_1.JPG");
    touch(dir / "IMG_1.DNG");
    touch(dir / "IMG_2.png");
    touch(dir / "IMG_2.dng");
    EXPECT_FALSE(Sidecar::hasRawTwin(dir / "IMG_1.JPG"));
    EXPECT_TRUE(Sidecar::hasRawOrDngTwin(dir / "IMG_1.JPG"));
    // A DNG beside a PNG does not count, although the same pair with a JPEG does.
    EXPECT_FALSE(Sidecar::hasRawOrDngTwin(dir / "IMG_2.png"));
}

TEST_F(SidecarLocation, collectsTheSidecarsOfManyPhotosWithOneListingPerFolder) {
    const Path other = dir / "other";
    std::filesystem::create_directory(other);
    for (const char* name : {"A.HEIC", "A.NEF", "A.xmp", "B.CR2", "B.CR2.XMP", "C.heic", "c.XMP", "D.jpg", "D.xmp",
                             "E.ARW", "._F.xmp", "._F.CR2"})
        touch(dir / name);
    touch(other / "G.raf");
    touch(other / "g.Xmp");
    CountingQueries counting;
    Sidecar::setFileQueries(&counting);
    const auto found = Sidecar::existingAll({dir / "A.HEIC", dir / "A.NEF", dir / "B.CR2", dir / "C.heic",
                                             dir / "D.jpg", dir / "E.ARW", dir / "._F.CR2", other / "G.raf"});
    // A.HEIC is absent because A.xmp goes to its RAW twin A.NEF. D.jpg gets nothing despite D.xmp,
    // E.ARW has no sidecar, and ._F.CR2 is a resource fork file.
    const std::map<Path, Path> expected = {{dir / "A.NEF", dir / "A.xmp"},
                                           {dir / "B.CR2", dir / "B.CR2.XMP"},
                                           {dir / "C.heic", dir / "c.XMP"},
                                           {other / "G.raf", other / "g.Xmp"}};
    EXPECT_EQ(found, expected);
    // Eight photos in two folders cost two listings.
    EXPECT_EQ(counting.listings, 2);
}

TEST_F(SidecarLocation, countsAnUnreadableFolderAsEmpty) {
    const Path locked = dir / "locked";
    std::filesystem::create_directory(locked);
    touch(locked / "IMG_1.CR2");
    touch(locked / "IMG_1.xmp");
    touch(locked / "IMG_2.CR2");
    touch(locked / "IMG_2.Xmp");
    ASSERT_EQ(::chmod(locked.c_str(), 0311), 0);  // names can be looked up, not listed
    // Root could list the folder whatever its mode, so the checks run without those rights. The
    // number returned tells which check failed.
    const int rc = test::runAsNobody([&] {
        // The plain spelling is found by direct lookup, which the mode still allows.
        if (Sidecar::existing(locked / "IMG_1.CR2") != locked / "IMG_1.xmp") return 1;
        // The .Xmp spelling could only be found by listing, so it counts as missing and url
        // proposes the lower-case name.
        if (Sidecar::existing(locked / "IMG_2.CR2").has_value()) return 2;
        if (Sidecar::url(locked / "IMG_2.CR2") != locked / "IMG_2.xmp") return 3;
        // existingAll works from the listing, so here it misses even the sidecar that existing
        // finds.
        if (!Sidecar::existingAll({locked / "IMG_1.CR2"}).empty()) return 4;
        return 0;
    });
    EXPECT_EQ(rc, 0);
}

}  // namespace
}  // namespace varnelt
