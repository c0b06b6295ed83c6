/*
 * Builds the setting for tests that write metadata into real photos. Two small originals are made
 * with command-line tools and copied under numbered names, then a model is given the full
 * template, opened on the folder and waited for until reading ends. Other helpers take the bytes
 * of a folder before an operation and count afterwards which files differ, or find and recognise
 * journal files. The originals must exist before they are copied, and the copies before the model
 * opens the folder.
 */
#pragma once
// Photos made with exiftool and a template that fills all 28 fields, for the apply, history and
// crash tests.
#include <QFuture>

#include <cctype>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "workspace_fixture.hpp"

namespace varnelt::test {

using namespace varnelt::workspace;
namespace fs = std::filesystem;

// A fixed id, so that openWithTemplate can activate the project that fullTemplate puts in the
// library.
inline const std::string kProject = "55555555-5555-4555-8555-555555555555";
inline const std::string kVocabulary = "http://ns.useplus.org/ldf/vocab/";

// Every field with the value the template writes and the tag exiftool reads it back under.
inline const std::vector<std::tuple<IPTCField, std::string, std::string>>& allFields() {
    // Built on the first call and shared afterwards. The same rows serve both to fill the template
    // and to compare what exiftool reads back, so a changed value changes both sides together. The
    // last three fields hold full vocabulary URIs, not the short codes.
    static const std::vector<std::tuple<IPTCField, std::string, std::string>> fields = {
        {IPTCField::creator, "Ada Rossi", "XMP-dc:Creator"},
        {IPTCField::copyright, "\u00a9 2024 Ada Rossi", "XMP-dc:Rights"},
        {IPTCField::credit, "Agenzia Nord", "XMP-photoshop:Credit"},
        {IPTCField::email, "ada@example.com", "XMP-iptcCore:CreatorWorkEmail"},
        {IPTCField::phone, "+39 02 1234", "XMP-iptcCore:CreatorWorkTelephone"},
        {IPTCField::website, "https://ada.example.com", "XMP-iptcCore:CreatorWorkURL"},
        {IPTCField::title, "Regata", "XMP-dc:Title"},
        {IPTCField::caption, "Barche al via", "XMP-dc:Description"},
        {IPTCField::sublocation, "Molo Vecchio", "XMP-iptcCore:Location"},
        {IPTCField::city, "Genova", "XMP-photoshop:City"},
        {IPTCField::region, "Liguria", "XMP-photoshop:State"},
        {IPTCField::country, "Italia", "XMP-photoshop:Country"},
        {IPTCField::authorPosition, "Fotografa", "XMP-photoshop:AuthorsPosition"},
        {IPTCField::copyrightStatus, "True", "XMP-xmpRights:Marked"},
        {IPTCField::usageTerms, "Solo editoriale", "XMP-xmpRights:UsageTerms"},
        {IPTCField::webStatement, "https://ada.example.com/diritti", "XMP-xmpRights:WebStatement"},
        {IPTCField::source, "Archivio", "XMP-photoshop:Source"},
        {IPTCField::instructions, "Citare sempre", "XMP-photoshop:Instructions"},
        {IPTCField::event, "Coppa 2024", "XMP-iptcExt:Event"},
        {IPTCField::contactCity, "Milano", "XMP-iptcCore:CreatorCity"},
        {IPTCField::contactCountry, "Italia", "XMP-iptcCore:CreatorCountry"},
        {IPTCField::personInImage, "Bea Neri", "XMP-iptcExt:PersonInImage"},
        {IPTCField::licensorName, "Agenzia Nord", "XMP-plus:LicensorName"},
        {IPTCField::licensorURL, "https://nord.example.com", "XMP-plus:LicensorURL"},
        {IPTCField::copyrightOwner, "Ada Rossi", "XMP-plus:CopyrightOwnerName"},
        {IPTCField::dataMining, kVocabulary + "DMI-PROHIBITED", "XMP-plus:DataMining"},
        {IPTCField::modelRelease, kVocabulary + "MR-NON", "XMP-plus:ModelReleaseStatus"},
        {IPTCField::propertyRelease, kVocabulary + "PR-NON", "XMP-plus:PropertyReleaseStatus"},
    };
    return fields;
}

inline CreditLibrary fullTemplate() {
    CreditLibrary library;
    // The rules go into the global layer and the project below gets none, so the values don't come
    // from the project.
    for (const auto& [field, value, tag] : allFields()) library.global.layer.setRule(FieldRule{value, {}}, field);
    CreditProject project;
    project.id = kProject;
    project.name = "Regata";
    library.projects.push_back(project);
    return library;
}

// A sidecar with a rating and nothing else.
inline const std::string kRatedSidecar =
    R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">)"
    R"(<rdf:Description rdf:about="" xmlns:xmp="http://ns.adobe.com/xap/1.0/" xmp:Rating="3"/>)"
    R"(</rdf:RDF></x:xmpmeta>)";

// A small JPEG and TIFF with a capture date, made once per test.
struct Originals {
    fs::path jpeg, tiff;
};

inline Originals makeOriginals(const fs::path& folder) {
    // The paths are fixed before the tools run; both commands write to exactly these two files.
    Originals made{folder / "original.jpg", folder / "original.tif"};
    // Quotes keep a folder name with spaces in one piece when the shell reads the command.
    test::run("convert -size 16x16 xc:gray '" + made.jpeg.string() + "' && convert -size 16x16 xc:gray '" +
              made.tiff.string() + "'");
    // Without -overwrite_original exiftool would leave a second copy beside each file, with
    // "_original" added to its name. Both files get the same capture date.
    test::run("exiftool -q -overwrite_original -DateTimeOriginal='2024:05:01 10:00:00' '" + made.jpeg.string() + "' '" +
              made.tiff.string() + "'");
    return made;
}

// numbered("shoot", 3, "jpg") gives shoot_0003.jpg. Four digits keep name order equal to number
// order up to 9999, and a result longer than 63 characters is cut to fit the buffer.
inline std::string numbered(const char* stem, int i, const char* extension) {
    char name[64];
    std::snprintf(name, sizeof name, "%s_%04d.%s", stem, i, extension);
    return name;
}

// Takes whole contents, keyed by file name without the folder, so the result can be compared later
// even after files were replaced. Subfolders are skipped.
inline std::map<std::string, std::vector<std::uint8_t>> bytesIn(const fs::path& folder) {
    std::map<std::string, std::vector<std::uint8_t>> bytes;
    for (const auto& item : fs::directory_iterator(folder))
        if (item.is_regular_file()) bytes[item.path().filename().string()] = test::readBytes(item.path());
    return bytes;
}

// Counts the files of the earlier snapshot that are gone or have other bytes; files added since
// aren't counted. With three photos, one rewritten, one deleted and one new .xmp, the result is 2.
inline int differing(const std::map<std::string, std::vector<std::uint8_t>>& before, const fs::path& folder) {
    int count = 0;
    for (const auto& [name, bytes] : before)
        if (!fs::exists(folder / name) || test::readBytes(folder / name) != bytes) ++count;
    return count;
}

inline std::vector<fs::path> journalsIn(const fs::path& folder, const std::string& extension = ".jsonl") {
    std::vector<fs::path> found;
    // directory_iterator throws on a missing folder, and a test may ask before any journal was
    // written.
    if (!fs::exists(folder)) return found;
    for (const auto& item : fs::directory_iterator(folder))
        if (item.path().extension() == extension) found.push_back(item.path());
    // The order is the one the file system gives, so a caller that needs a certain journal has to
    // sort or pick by name.
    return found;
}

// "yyyy-MM-dd HH.mm.ss XXXXXXXX.jsonl"
inline bool isJournalName(const std::string& name) {
    // In this pattern 0 stands for a digit and X for a letter or digit; anything else must match
    // as it is. The lengths are compared first, which keeps the indexing of name within bounds.
    const std::string shape = "0000-00-00 00.00.00 XXXXXXXX.jsonl";
    if (name.size() != shape.size()) return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const char c = name[i];
        // The casts are needed because isdigit and isalnum are undefined for negative values,
        // which a plain char can hold in a name with accents.
        if (shape[i] == '0'   ? !std::isdigit(static_cast<unsigned char>(c))
            : shape[i] == 'X' ? !std::isalnum(static_cast<unsigned char>(c))
                              : c != shape[i])
            return false;
    }
    return true;
}

// Adds the photo and journal folders to the workspace fixture, along with the steps that bring a
// model to the point where it can apply or has applied.
class ApplyTest : public WorkspaceTest {
protected:
    // Members of the base class are built first, so dir is ready when these paths are formed.
    // Neither line creates a folder.
    fs::path photos = dir / "photos";
    fs::path journals = dir / "journals";

    template <class T>
    static bool finishedIn(QFuture<T>& future) {
        // Writing and reading hundreds of photos again can take a while on a busy machine.
        return waitUntil([&] { return future.isFinished(); }, std::chrono::seconds(300));
    }
    // Three JPEGs with the whole template applied once.
    std::unique_ptr<CreditModel> appliedToThree() {
        // The originals lie in the parent of the photos folder, so they aren't among the files the
        // model is opened on.
        const auto originals = makeOriginals(dir.path());
        copies(originals.jpeg, photos, 3);
        auto model = openWithTemplate(photos);
        auto applied = model->apply();
        // ASSERT can't be used in a function that returns a value, so a timeout is recorded as a
        // failure and the model is returned all the same.
        EXPECT_TRUE(finishedIn(applied));
        return model;
    }
    std::unique_ptr<CreditModel> openWithTemplate(const fs::path& folder, bool activeProject = true) {
        auto model = makeModel(memory);
        // The library is replaced before the folder is opened, so the template is in place when
        // photos are read.
        model->updateLibrary([](CreditLibrary& library) { library = fullTemplate(); });
        if (activeProject) model->setActiveProject(kProject);
        // Reading goes on after open returns. Without the wait below, a test could apply before
        // the photos are known.
        model->open({folder});
        EXPECT_TRUE(waitUntil([&] { return !model->isReading(); }, std::chrono::seconds(300)));
        return model;
    }
    // JPEG copies named shoot_0001.jpg and up.
    void copies(const fs::path& original, const fs::path& folder, int count, const char* extension = "jpg") {
        fs::create_directories(folder);
        // copy_file throws if the target exists, so a second call for the same folder needs
        // another extension; shoot_0001.tif can then stand beside shoot_0001.jpg.
        for (int i = 1; i <= count; ++i) fs::copy_file(original, folder / numbered("shoot", i, extension));
    }
};

}  // namespace varnelt::test
