// The photo list in the real program on an X display: forty photos of every kind, bib numbers
// typed into a row, an apply and its undo, checked with jq and exiftool, with screenshots in the
// light and the dark appearance.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "credit/credit_library_file.hpp"
#include "support/driver_session.hpp"
#include "support/test_support.hpp"

namespace fs = std::filesystem;
using varnelt::test::DriverSession;

namespace varnelt {
namespace {

const std::string kRaceID = "CCCCCCCC-BBBB-CCCC-DDDD-EEEEEEEEEEEE";

// Writes the library the program will load, so it has to run before the session starts. The
// returned path lets the test look into the file afterwards.
fs::path saveRaceLibrary() {
    const CreditLibraryFile file = CreditLibraryFile::standard();
    file.update([](CreditLibrary& library) {
        // Starting from an empty library makes Race the first project, which the jq filter on
        // projects[0] relies on.
        library = {};
        library.global.layer.setRule(FieldRule{"Test Photographer", {}}, IPTCField::creator);
        library.global.layer.setRule(FieldRule{"\u00a9 Test Studio", {}}, IPTCField::copyright);
        CreditProject race;
        race.id = kRaceID;
        race.name = "Race";
        race.codes = CreditCodeList({{"12", {"Ada"}}, {"34", {"Bruno"}}});
        library.projects.push_back(race);
    });
    return file.url;
}

std::string exif(const std::string& tag, const fs::path& file) {
    // With -s3 exiftool prints the bare value and a newline, so expected texts end in \n.
    return test::run("exiftool -s3 -" + tag + " '" + file.string() + "'");
}

// 36 plain JPEGs, a signed one, one that is text, a RAW stand-in and its HEIC twin.
std::vector<fs::path> makeShoot(const fs::path& folder) {
    fs::create_directories(folder);
    const fs::path first = folder / "photo_01.jpg";
    test::run("convert -size 900x600 gradient:steelblue-orange '" + first.string() + "' && exiftool -q " +
              "-overwrite_original -DateTimeOriginal='2026:05:01 10:00:00' '" + first.string() + "'");
    std::vector<fs::path> plain{first};
    for (int i = 2; i <= 36; ++i) {
        const fs::path copy = folder / ("photo_" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".jpg");
        // Copies are byte for byte the same as the first photo, so the undo check can compare all
        // 36 with one set of original bytes.
        fs::copy_file(first, copy);
        plain.push_back(copy);
    }
    fs::copy_file(first, folder / "signed.jpg");
    // The JPEG itself is an ordinary copy; the .c2pa file with the same base name beside it is
    // what marks it as signed.
    test::run("printf manifest > '" + (folder / "signed.c2pa").string() + "'");
    test::run("printf 'not a photo' > '" + (folder / "broken.jpg").string() + "'");
    // The tiff: and jpeg: prefixes set the real format whatever the extension says. NEF and HEIC
    // share the name "race", which makes them twins.
    test::run("convert -size 300x200 xc:seagreen 'tiff:" + (folder / "race.NEF").string() + "'");
    test::run("convert -size 300x200 xc:seagreen 'jpeg:" + (folder / "race.HEIC").string() + "'");
    return plain;
}

TEST(PhotoListWindow, BibsApplyAndUndoOnFortyPhotos) {
    const fs::path libraryFile = saveRaceLibrary();
    test::TempDir dir;
    const fs::path shoot = dir / "Shoot";
    const auto plain = makeShoot(shoot);
    const auto signedBefore = test::readBytes(shoot / "signed.jpg");
    // Read before the program starts, as the apply rewrites these files.
    const auto originalBytes = test::readBytes(plain.front());

    DriverSession app({QString::fromStdString(shoot.string())});
    app.ask({{"op", "setActiveProject"}, {"id", kRaceID}});
    ASSERT_TRUE(app.waitUntil([&] {
        const auto state = app.state();
        // 36 plain photos, signed.jpg, broken.jpg, race.NEF and race.HEIC make 40; the .c2pa file
        // is not a row. Rows can be listed while they are still being read, so both conditions are
        // needed.
        return state["rows"].size() == 40 && !state["isReading"].get<bool>();
    }));
    ASSERT_TRUE(app.waitUntilVisible("PhotoList.table"));
    EXPECT_EQ(app.find("BottomBar.apply")["text"], "Apply Project");
    app.ask({{"op", "appearance"}, {"dark", false}});
    app.screenshot("photo-list-light.png");

    // The first plain photo's bibs, typed.
    const std::vector<std::string> rows = app.state()["rows"];
    // The row number is looked up in the program's own list, so the test does not depend on how it
    // sorts.
    const auto first = std::find(rows.begin(), rows.end(), plain.front().string());
    ASSERT_NE(first, rows.end());
    const int row = static_cast<int>(first - rows.begin());
    ASSERT_TRUE(app.ask({{"op", "editBibs"}, {"row", row}, {"text", "34 12 12"}}).value("ok", false));
    ASSERT_TRUE(app.waitUntil([&] {
        // The program saves from its own process, so the file is polled until the codes appear.
        // "34 12 12" is stored as 34, 12: typing order kept, the repeat dropped.
        return test::run("jq -c '.projects[0].photoCodes' '" + libraryFile.string() + "'") ==
               "{\"" + plain.front().string() + "\":[\"34\",\"12\"]}\n";
    }));

    app.click("BottomBar.apply");
    ASSERT_TRUE(app.waitUntil([&] { return app.state().contains("written"); }, std::chrono::seconds(120)));
    EXPECT_FALSE(app.state()["isConfirming"].get<bool>());
    EXPECT_EQ(app.state()["written"], 37);  // 36 plain and the RAW's sidecar
    EXPECT_EQ(exif("XMP-dc:Creator", plain.back()), "Test Photographer\n");
    EXPECT_EQ(test::readBytes(shoot / "signed.jpg"), signedBefore);
    EXPECT_EQ(test::readText(shoot / "broken.jpg"), "not a photo");
    app.ask({{"op", "appearance"}, {"dark", true}});
    app.screenshot("photo-list-dark.png");

    ASSERT_TRUE(app.waitUntil([&] { return app.find("BottomBar.undo")["visible"].get<bool>(); }));
    app.click("BottomBar.undo");
    ASSERT_TRUE(app.waitUntil([&] { return app.state()["undoMessage"] != ""; }, std::chrono::seconds(120)));
    // The undo message can appear while the program is still at work, so the files are compared
    // only after this second wait.
    ASSERT_TRUE(app.waitUntil([&] { return !app.state()["isApplying"].get<bool>(); }));
    app.screenshot("photo-list-undone.png");
    // Undo has to bring back the exact bytes, not just the earlier tag values.
    for (const auto& photo : plain) EXPECT_EQ(test::readBytes(photo), originalBytes) << photo;
}

}  // namespace
}  // namespace varnelt
