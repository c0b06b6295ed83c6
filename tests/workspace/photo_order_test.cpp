// Which files are photos, how folders are listed, and the order of the list.
#include <algorithm>

#include "workspace_fixture.hpp"

using namespace varnelt;
using namespace varnelt::workspace;
namespace fs = std::filesystem;

// Checks the order of photos in the list and which files of a folder count as photos. The order is
// tested first on telling pairs, then as a strict weak order over awkward paths, where the bulk
// sort must agree with the pairwise comparison. The listing is tested on a real temporary folder
// with hidden files, a link and a name that is not UTF-8.
TEST(PhotoOrder, putsRawFirstNumbersByValueAndTopLevelFirst) {
    struct Case {
        const char* first;
        const char* second;
    };
    // Plain character order would fail several pairs: it puts "10" before "2", and "IMG_2" before
    // "img_1" because capitals have lower codes.
    const std::vector<Case> cases = {
        {"/f/IMG_0001.CR3", "/f/IMG_0001.JPG"},  // RAW before its twin
        {"/f/IMG_0001.CR3", "/f/IMG_0001.HEIC"},
        {"/f/IMG_2.jpg", "/f/IMG_10.jpg"},
        {"/f/z.jpg", "/f/sub/a.jpg"},  // the folder's own photos before its subfolders'
        {"/f/a.JPG", "/f/a.jpg"},      // same name, extension by character code
        {"/f/img_1.jpg", "/f/IMG_2.jpg"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(photoOrder(c.first, c.second)) << c.first << " " << c.second;
        // The reverse must be false too, or a comparison that answers true to everything would
        // pass.
        EXPECT_FALSE(photoOrder(c.second, c.first)) << c.first << " " << c.second;
    }
}

TEST(PhotoOrder, isAStrictWeakOrderOverCaseAndNormalizationVariants) {
    // Includes the same accented name composed and decomposed, and a byte that is not valid UTF-8;
    // all are different paths, so none may tie.
    const std::vector<fs::path> photos = {
        "/Foto/a.jpg",         "/foto/a.jpg",          "/foto/A.jpg",          "/foto/a.JPG",
        "/foto/caf\u00e9.jpg", "/foto/cafe\u0301.jpg", "/foto/cafe\u0301.nef", "/foto/IMG_10.jpg",
        "/foto/IMG_9.jpg",     "/foto/x/IMG_9.jpg",    "/Foto/x/IMG_9.jpg",    "/foto/\xff.jpg",
    };
    for (const auto& a : photos) {
        EXPECT_FALSE(photoOrder(a, a));
        for (const auto& b : photos) {
            const bool ab = photoOrder(a, b), ba = photoOrder(b, a);
            EXPECT_FALSE(ab && ba) << a << " " << b;
            EXPECT_EQ(!ab && !ba, a == b) << a << " " << b;  // a fixed order: only a path ties with itself
            // Tries all 1728 triples of the 12 paths, because std::sort has undefined behaviour
            // when the comparison is not transitive.
            for (const auto& c : photos) {
                if (ab && photoOrder(b, c)) { EXPECT_TRUE(photoOrder(a, c)) << a << " " << b << " " << c; }
            }
        }
    }
    // The sort of a large folder works out the keys once; it must give the comparison's order.
    std::vector<fs::path> sorted(photos.rbegin(), photos.rend());
    std::vector<fs::path> expected = photos;
    sortPhotos(sorted);
    std::sort(expected.begin(), expected.end(), photoOrder);
    // With no ties there is just one right order, so the two sorts must agree exactly even though
    // they start from different arrangements.
    EXPECT_EQ(sorted, expected);
}

TEST(PhotoFiles, listsVisiblePhotosWithoutFollowingLinks) {
    test::TempDir dir;
    const fs::path root = dir / "shoot";
    fs::create_directories(root / "sub" / "deeper");
    fs::create_directories(root / ".hidden");
    const std::string odd = "caf\xe9.jpg";  // Latin-1, not UTF-8
    for (const fs::path& file : {root / "IMG_1.CR3", root / "IMG_1.JPG", root / "notes.txt", root / ".IMG_2.jpg",
                                 root / ".IMG_1.JPG.varnelt-0A1B2C3D", root / "sub" / "b.dng",
                                 root / "sub" / "deeper" / "c.TIF", root / ".hidden" / "d.jpg", root / odd})
        test::writeText(file, "x");
    // The link points at a folder with photos. If it were followed, fs::relative would resolve it
    // and sub/b.dng would appear twice.
    fs::create_directory_symlink(root / "sub", root / "link");

    auto names = [&](bool subfolders) {
        auto found = photoFiles(root, subfolders);
        std::vector<std::string> out;
        for (const auto& p : found.value()) out.push_back(fs::relative(p, root).string());
        // Sorted by bytes, so the expected lists do not depend on the order in which the folder is
        // listed.
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(names(false), (std::vector<std::string>{"IMG_1.CR3", "IMG_1.JPG", odd}));
    EXPECT_EQ(names(true), (std::vector<std::string>{"IMG_1.CR3", "IMG_1.JPG", odd, "sub/b.dng", "sub/deeper/c.TIF"}));
    // A missing folder is a failure, distinct from an empty list, with or without subfolders.
    EXPECT_FALSE(photoFiles(root / "missing", false));
    EXPECT_FALSE(photoFiles(root / "missing", true));
    // Pins the number of known extensions, so adding or removing one has to be reflected here.
    EXPECT_EQ(photoExtensions().size(), 32u);
}
