// Crediting the files another program of the family just copied: the working copy written as
// the application would, the second copy never changed inside, and the report of the run.
#include "credit/credit_alla_copia.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "credit/credit_library.hpp"
#include "credit/credit_writer.hpp"
#include "sidecar/sidecar_iptc.hpp"
#include "support/test_support.hpp"
#include "vocabulary/family_env.hpp"

namespace varnelt {
namespace {

namespace fs = std::filesystem;
using F = IPTCField;
using Copia = CreditAllaCopia::Copia;
using Resoconto = CreditAllaCopia::Resoconto;

// A temporary home with one journal that every copier of a test shares, so the test can read back
// all the writes. The journal's folder lies inside the home, so home must stay declared first:
// members are initialized in that order.
struct Desk {
    test::FamilyHome home;
    std::shared_ptr<CreditJournal> journal{
        CreditJournal::create(home.dir / "registro", std::chrono::system_clock::now()).release()};

    // Makes a real JPEG, since crediting inside has to parse it. The extra arguments reach the
    // shell as they stand, so values with blanks must bring their own quotes.
    fs::path jpeg(const fs::path& path, const std::string& exiftoolArguments = "") const {
        fs::create_directories(path.parent_path());
        test::run("convert -size 8x8 xc:gray '" + path.string() + "'");
        if (!exiftoolArguments.empty())
            test::run("exiftool -q -overwrite_original " + exiftoolArguments + " '" + path.string() + "'");
        return path;
    }
    // The bytes are no valid image whatever the extension. That is enough for RAW and HEIC files,
    // whose credits go to a sidecar.
    fs::path file(const fs::path& path, const std::string& text = "raw bytes") const {
        fs::create_directories(path.parent_path());
        test::writeText(path, text);
        return path;
    }
    CreditAllaCopia copier(CreditResolved resolved) const { return {std::move(resolved), journal, {}}; }
};

// Resolved from the global layer alone. It sets a creator, so photos credited with it are not
// reported as lacking an author.
CreditResolved authorTemplate() {
    CreditGlobal global;
    global.layer.setRule({"Anna Rossi", std::nullopt}, F::creator);
    global.layer.setRule({"\u00a9 Anna Rossi", std::nullopt}, F::copyright);
    global.layer.setRule({"Genova", std::nullopt}, F::city);
    return CreditResolved::resolve(global);
}

std::string sidecarCreator(const fs::path& sidecar) {
    return SidecarIPTC::read(test::readText(sidecar)).value(F::creator);
}

// Both folders hold the same scene: a lone JPEG (A), a lone RAW (B), a RAW with a JPEG (C), a RAW
// with a HEIC (D) and a text file. The two kinds of copy therefore differ only in where the
// credits go.
TEST(CreditAllaCopia, writesTheWorkingCopyInsideAndGivesTheSecondCopySidecars) {
    Desk desk;
    const auto work = desk.home.dir / "lavoro", second = desk.home.dir / "seconda";
    // Contents before any crediting, by full path: the reference both for the untouched second
    // copy and for the restore at the end.
    std::map<fs::path, std::vector<std::uint8_t>> before;
    for (const auto& folder : {work, second}) {
        desk.jpeg(folder / "A.jpg");
        desk.file(folder / "B.CR2");
        desk.jpeg(folder / "C.jpg");
        desk.file(folder / "C.CR2");
        desk.file(folder / "D.HEIC");
        desk.file(folder / "D.CR2");
        desk.file(folder / "notes.txt");
        for (const auto& entry : fs::directory_iterator(folder)) before[entry.path()] = test::readBytes(entry.path());
    }
    const auto names = [](const fs::path& folder) {
        std::vector<fs::path> files;
        for (const char* name : {"A.jpg", "B.CR2", "C.CR2", "C.jpg", "D.CR2", "D.HEIC", "notes.txt"})
            files.push_back(folder / name);
        return files;
    };
    const auto copier = desk.copier(authorTemplate());

    // The seven files add up as 5 + 1 + 1. D.HEIC is not written by itself because D.CR2 of the
    // same name already gets D.xmp, while C.jpg takes its credits inside and counts as a write of
    // its own.
    Resoconto expectedWork;
    expectedWork.scritte = 5;    // A and C inside; B, C.CR2 and D into their sidecars
    expectedWork.alGemello = 1;  // D.HEIC
    expectedWork.nonFoto = 1;
    expectedWork.cambiatiDentro = {work / "A.jpg", work / "C.jpg"};
    EXPECT_EQ(copier.creditFiles(names(work), Copia::lavoro), expectedWork);
    for (const char* name : {"A.jpg", "C.jpg"}) EXPECT_NE(test::readBytes(work / name), before[work / name]) << name;

    // Again seven files, 4 + 2 + 1. C.jpg may not be changed here and shares C.xmp with its RAW,
    // so it moves from the written ones to the twins. The list of files changed inside must stay
    // empty.
    Resoconto expectedSecond;
    expectedSecond.scritte = 4;    // A into a new A.xmp; B, C and D into theirs
    expectedSecond.alGemello = 2;  // C.jpg beside its RAW, D.HEIC
    expectedSecond.nonFoto = 1;
    EXPECT_EQ(copier.creditFiles(names(second), Copia::seconda), expectedSecond);
    for (const auto& [path, bytes] : before)
        if (path.parent_path() == second) { EXPECT_EQ(test::readBytes(path), bytes) << path; }
    for (const char* sidecar : {"A.xmp", "B.xmp", "C.xmp", "D.xmp"})
        EXPECT_EQ(sidecarCreator(second / sidecar), "Anna Rossi") << sidecar;

    // Everything already in place: a second run changes nothing.
    Resoconto again;
    // The five files written the first time are now counted as in place. The list of changed files
    // is empty too, so a caller is not told of changes that did not happen.
    again.giàAPosto = 5;
    again.alGemello = 1;
    again.nonFoto = 1;
    EXPECT_EQ(copier.creditFiles(names(work), Copia::lavoro), again);

    // Each journalled write puts back what was there.
    const auto entries = desk.journal->entries();
    // Five writes in the working copy plus four in the second one; the repeated run must not have
    // added entries.
    ASSERT_EQ(entries.size(), 9u);
    // The order of restoring does not matter, as the nine entries concern nine different files.
    for (const auto& entry : entries) CreditWriter::restore(entry);
    for (const auto& [path, bytes] : before) EXPECT_EQ(test::readBytes(path), bytes) << path;
    // Restoring a sidecar that did not exist before the write means deleting it, not leaving an
    // empty one.
    for (const auto& folder : {work, second})
        for (const char* sidecar : {"A.xmp", "B.xmp", "C.xmp", "D.xmp"})
            EXPECT_FALSE(fs::exists(folder / sidecar)) << folder / sidecar;
}

// The global layer gives only a city, so an author can come from just two places: the photo's own
// metadata or the photographer whose body took it.
TEST(CreditAllaCopia, reportsPhotosThatStillLackAnAuthorAndTheBodysPhotographer) {
    Desk desk;
    CreditGlobal global;
    global.layer.setRule({"Genova", std::nullopt}, F::city);
    CreditPhotographer bruno;
    bruno.id = "0E5B2C4A-7D1F-4C8E-9A3B-2F6D8E1C5A70";
    bruno.name = "Bruno Verdi";
    // Bodies are listed by the short code that the sigla callback returns, not by the camera model
    // in the photo.
    bruno.bodies = {"R5"};
    bruno.layer.setRule({"Bruno Verdi", std::nullopt}, F::creator);
    bruno.layer.setRule({"\u00a9 Bruno Verdi", std::nullopt}, F::copyright);
    global.photographers.push_back(bruno);
    auto copier = desk.copier(CreditResolved::resolve(global));
    std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> asked;
    // Maps the camera to its body code and records what it was asked. A photo without a model
    // passes an empty optional, which compares unequal to the string and so gets no code.
    copier.sigla = [&](const std::optional<std::string>& serial, const std::optional<std::string>& model) {
        asked.emplace_back(serial, model);
        return model == "Canon EOS R5" ? std::optional<std::string>("R5") : std::nullopt;
    };
    const auto folder = desk.home.dir / "lavoro";
    const auto nobody = desk.jpeg(folder / "nobody.jpg");
    const auto exif = desk.jpeg(folder / "exif.jpg", "-Artist='Carla Neri' -Copyright='(c) Carla Neri'");
    const auto body = desk.jpeg(folder / "body.jpg", "-Model='Canon EOS R5' -SerialNumber=0321");

    // All three photos lack the city, so all are written. Only the first is without an author: the
    // second has one in its EXIF, the third gets Bruno through body code R5.
    Resoconto expected;
    expected.scritte = 3;
    expected.cambiatiDentro = {nobody, exif, body};
    expected.senzaAutore = {nobody};
    EXPECT_EQ(copier.creditFiles({nobody, exif, body}, Copia::lavoro), expected);
    // The last question is about the last photo. The serial number arrives as text, with its
    // leading zero kept.
    EXPECT_EQ(asked.back(),
              std::make_pair(std::optional<std::string>("0321"), std::optional<std::string>("Canon EOS R5")));
    // Read back with exiftool rather than the project's own reader, so an error shared by writer
    // and reader cannot hide.
    const auto json = nlohmann::json::parse(test::run("exiftool -j -XMP-dc:Creator '" + body.string() + "'"))[0];
    EXPECT_EQ(json["Creator"], "Bruno Verdi");

    // Nothing more to write: the photo without an author is only reported as such.
    Resoconto again;
    // The photo without an author is left out of the ones in place, although its city is already
    // written: 2 + 1 make the three photos.
    again.giàAPosto = 2;
    again.senzaAutore = {nobody};
    EXPECT_EQ(copier.creditFiles({nobody, exif, body}, Copia::lavoro), again);
}

// The broken file comes first, so the good one is reached only if the run survives the failure.
TEST(CreditAllaCopia, aFailingFileIsReportedAndTheRunGoesOn) {
    Desk desk;
    const auto folder = desk.home.dir / "lavoro";
    const auto bad = desk.file(folder / "bad.jpg", "not a JPEG at all");
    const auto good = desk.jpeg(folder / "good.jpg");
    const auto report = desk.copier(authorTemplate()).creditFiles({bad, good}, Copia::lavoro);
    ASSERT_EQ(report.errori.size(), 1u);
    // An error is the file name, a colon and a reason; the length check makes sure the reason is
    // not empty.
    EXPECT_TRUE(report.errori[0].starts_with("bad.jpg: ")) << report.errori[0];
    EXPECT_GT(report.errori[0].size(), std::string("bad.jpg: ").size());
    EXPECT_EQ(report.scritte, 1);
    EXPECT_EQ(report.cambiatiDentro, std::vector<fs::path>{good});
    EXPECT_EQ(desk.copier(authorTemplate()).creditFiles({}, Copia::seconda), Resoconto{});
}

TEST(CreditAllaCopia, loadsTheProjectsTemplateOrTheGlobalOneFromTheLibraryFile) {
    test::TempDir dir;
    CreditLibrary library;
    library.global.layer.setRule({"Anna Rossi", std::nullopt}, F::creator);
    CreditProject project;
    project.id = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
    project.name = "Maratona";
    // An archived project must still be found by its id.
    project.archived = true;
    project.overrides.setRule({"Milano", std::nullopt}, F::city);
    library.projects.push_back(project);
    const auto file = dir / "Globale e progetti.json";
    test::writeText(file, nlohmann::json(library).dump());

    // The id matches whatever the case of its letters. The project's city then comes on top of the
    // global rules.
    for (const std::string& id : {project.id, std::string("6f9619ff-8b86-d011-b42d-00c04fc964ff")}) {
        const auto withProject = CreditAllaCopia::loadResolved(file, id);
        ASSERT_TRUE(withProject) << id;
        EXPECT_EQ(withProject->projectName, "Maratona") << id;
        EXPECT_EQ(withProject->rules.at(F::city).value, "Milano") << id;
    }
    // With no id, or one that no project has, the global template is used instead of failing.
    for (const std::optional<std::string>& id : {std::optional<std::string>(), std::optional<std::string>("nobody")}) {
        const auto global = CreditAllaCopia::loadResolved(file, id);
        ASSERT_TRUE(global);
        EXPECT_EQ(*global, CreditResolved::resolve(library.global));
    }

    // With neither rules nor projects the result is empty rather than a template that would write
    // nothing, so the caller can tell there is no work.
    library.global = {};
    library.projects.clear();
    test::writeText(file, nlohmann::json(library).dump());
    EXPECT_FALSE(CreditAllaCopia::loadResolved(file, project.id)) << "nothing to credit with";
    // JSON cut off in the middle, like a missing file, gives an empty result and no exception.
    test::writeText(file, "{\"version\": 2, \"global\": ");
    EXPECT_FALSE(CreditAllaCopia::loadResolved(file, std::nullopt));
    EXPECT_FALSE(CreditAllaCopia::loadResolved(dir / "missing.json", std::nullopt));
}

// Counts are summed and lists appended, the left report's items first. Fields that the left one
// leaves at their defaults take the right one's values.
TEST(CreditAllaCopia, reportsAddUp) {
    Resoconto a, b;
    a.scritte = 1;
    a.cambiatiDentro = {"/a/1.jpg"};
    a.errori = {"x.jpg: busy"};
    b.scritte = 2;
    b.giàAPosto = 3;
    b.alGemello = 4;
    b.nonFoto = 5;
    b.cambiatiDentro = {"/b/2.jpg"};
    b.senzaAutore = {"/b/3.jpg"};
    b.errori = {"y.jpg: changedOnDisk"};
    a += b;
    Resoconto sum;
    sum.scritte = 3;
    sum.giàAPosto = 3;
    sum.alGemello = 4;
    sum.nonFoto = 5;
    sum.cambiatiDentro = {"/a/1.jpg", "/b/2.jpg"};
    sum.senzaAutore = {"/b/3.jpg"};
    sum.errori = {"x.jpg: busy", "y.jpg: changedOnDisk"};
    EXPECT_EQ(a, sum);
}

}  // namespace
}  // namespace varnelt
