#include "photo_file/embedded_iptc.hpp"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <set>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include "photo_file/builders.hpp"
#include "photo_file/content_credentials.hpp"
#include "photo_file/embedded_xmp.hpp"
#include "photo_file/exif_block.hpp"
#include "photo_file/jpeg_segments.hpp"
#include "photo_file/legacy_rights.hpp"
#include "photo_file/tiff_structure.hpp"
#include "platform/sys_seam.hpp"
#include "support/scripted_hook.hpp"
#include "platform/unicode.hpp"
#include "sidecar/sidecar_iptc.hpp"
#include "sidecar/xmp_text.hpp"
#include "support/test_support.hpp"

namespace varnelt {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::ByteVector;
using test::TempDir;
using Writability = EmbeddedState::Writability;

const Instant kDate = *dates::parseISO8601("2024-05-06T07:08:09Z");
const std::string kUnknownForm = "XMP con un campo IPTC in una forma che non si sa cambiare";
const PhotoFileError kAFCP =
    PhotoFileError::unsafe("dati AFCP in coda al file: scrivere nella foto ne sposterebbe gli indirizzi");

fs::path copyFixture(const TempDir& dir, const std::string& fixture, const std::string& as) {
    auto to = dir / as;
    fs::copy_file(fs::path(VARNELT_FIXTURES) / fixture, to);
    return to;
}

fs::path writePhoto(const TempDir& dir, const std::string& name, const ByteVector& bytes) {
    auto to = dir / name;
    test::writeBytes(to, bytes);
    return to;
}

json exiftool(const fs::path& photo, const std::string& options = "") {
    return json::parse(test::run("exiftool -j -G1 -a -struct " + options + " '" + photo.string() + "' 2>/dev/null"))[0];
}

// A value as text: lists joined the way the credit fields join them.
std::string flat(const json& j) {
    if (j.is_string()) return j.get<std::string>();
    if (j.is_boolean()) return j.get<bool>() ? "True" : "False";
    if (j.is_array()) {
        std::string out;
        for (const auto& item : j) out += (out.empty() ? "" : "; ") + flat(item);
        return out;
    }
    return j.is_null() ? "" : j.dump();
}

std::string trimmed(const std::string& text) { return std::string(unicode::trimWhiteSpaceAndNewlines(text)); }

std::string longCaption() {
    std::string caption = "  Barche al porto di Genova 🌅, città di mare.";
    while (caption.size() < 2300)
        caption += " Le reti asciugano al sole, i gabbiani gridano sopra la darsena è quieta.";
    return caption + "\n";
}

IPTCPatch allFields() {
    IPTCValues v = {
        {IPTCField::creator, "Anna Rossì; Bruno Verdi"},
        {IPTCField::copyright, "© 2024 Anna Rossì 📷"},
        {IPTCField::credit, "Studio Rossì"},
        {IPTCField::email, "anna@example.com"},
        {IPTCField::phone, "+39 010 555 0100"},
        {IPTCField::website, "https://anna.example"},
        {IPTCField::title, "Tramonto sul porto 🌅"},
        {IPTCField::caption, longCaption()},
        {IPTCField::sublocation, "Porto Antico"},
        {IPTCField::city, "Genova"},
        {IPTCField::region, "Liguria"},
        {IPTCField::country, "Italia"},
        {IPTCField::authorPosition, "Fotografa"},
        {IPTCField::copyrightStatus, "True"},
        {IPTCField::usageTerms, "Solo uso editoriale"},
        {IPTCField::webStatement, "https://anna.example/licenza"},
        {IPTCField::source, "Archivio Rossì"},
        {IPTCField::instructions, "Citare l'autrice"},
        {IPTCField::event, "Festa del mare"},
        {IPTCField::contactCity, "Genova"},
        {IPTCField::contactCountry, "Italia"},
        {IPTCField::personInImage, "Carla Neri; Dario Blu"},
        {IPTCField::licensorName, "Agenzia Nord"},
        {IPTCField::licensorURL, "https://agenzia.example"},
        {IPTCField::copyrightOwner, "Anna Rossì"},
        {IPTCField::dataMining, "DMI-PROHIBITED"},
        {IPTCField::modelRelease, "MR-NON"},
        {IPTCField::propertyRelease, "PR-NON"},
    };
    return IPTCPatch(v, {"porto", "città"});
}

// Where exiftool shows each field in XMP.
std::vector<std::string> xmpPath(IPTCField field) {
    const std::string contact = "XMP-iptcCore:CreatorContactInfo";
    switch (field) {
    case IPTCField::creator: return {"XMP-dc:Creator"};
    case IPTCField::copyright: return {"XMP-dc:Rights"};
    case IPTCField::credit: return {"XMP-photoshop:Credit"};
    case IPTCField::email: return {contact, "CiEmailWork"};
    case IPTCField::phone: return {contact, "CiTelWork"};
    case IPTCField::website: return {contact, "CiUrlWork"};
    case IPTCField::title: return {"XMP-dc:Title"};
    case IPTCField::caption: return {"XMP-dc:Description"};
    case IPTCField::sublocation: return {"XMP-iptcCore:Location"};
    case IPTCField::city: return {"XMP-photoshop:City"};
    case IPTCField::region: return {"XMP-photoshop:State"};
    case IPTCField::country: return {"XMP-photoshop:Country"};
    case IPTCField::authorPosition: return {"XMP-photoshop:AuthorsPosition"};
    case IPTCField::copyrightStatus: return {"XMP-xmpRights:Marked"};
    case IPTCField::usageTerms: return {"XMP-xmpRights:UsageTerms"};
    case IPTCField::webStatement: return {"XMP-xmpRights:WebStatement"};
    case IPTCField::source: return {"XMP-photoshop:Source"};
    case IPTCField::instructions: return {"XMP-photoshop:Instructions"};
    case IPTCField::event: return {"XMP-iptcExt:Event"};
    case IPTCField::contactCity: return {contact, "CiAdrCity"};
    case IPTCField::contactCountry: return {contact, "CiAdrCtry"};
    case IPTCField::personInImage: return {"XMP-iptcExt:PersonInImage"};
    case IPTCField::licensorName: return {"XMP-plus:Licensor", "0", "LicensorName"};
    case IPTCField::licensorURL: return {"XMP-plus:Licensor", "0", "LicensorURL"};
    case IPTCField::copyrightOwner: return {"XMP-plus:CopyrightOwner", "0", "CopyrightOwnerName"};
    case IPTCField::dataMining: return {"XMP-plus:DataMining"};
    case IPTCField::modelRelease: return {"XMP-plus:ModelReleaseStatus"};
    case IPTCField::propertyRelease: return {"XMP-plus:PropertyReleaseStatus"};
    }
    return {};
}

std::string atPath(const json& j, const std::vector<std::string>& path) {
    const json* node = &j;
    for (const auto& key : path) {
        if (node->is_array()) {
            auto index = std::stoul(key);
            if (index >= node->size()) return "";
            node = &(*node)[index];
        } else {
            auto it = node->find(key);
            if (it == node->end()) return "";
            node = &*it;
        }
    }
    return flat(*node);
}

std::string at(const json& j, std::initializer_list<std::string> path) {
    return atPath(j, std::vector<std::string>(path));
}

// Where exiftool shows each IIM field.
const std::vector<std::pair<IPTCField, std::string>> kIIMTags = {
    {IPTCField::creator, "IPTC:By-line"},
    {IPTCField::copyright, "IPTC:CopyrightNotice"},
    {IPTCField::credit, "IPTC:Credit"},
    {IPTCField::title, "IPTC:ObjectName"},
    {IPTCField::caption, "IPTC:Caption-Abstract"},
    {IPTCField::sublocation, "IPTC:Sub-location"},
    {IPTCField::city, "IPTC:City"},
    {IPTCField::region, "IPTC:Province-State"},
    {IPTCField::country, "IPTC:Country-PrimaryLocationName"},
    {IPTCField::authorPosition, "IPTC:By-lineTitle"},
    {IPTCField::source, "IPTC:Source"},
    {IPTCField::instructions, "IPTC:SpecialInstructions"},
};

// The image data and everything else we never edit, compared between two files.
void expectSameImageData(const ByteVector& before, const ByteVector& after) {
    EXPECT_TRUE(EmbeddedState::sameImageData(EmbeddedState::imageData(before), EmbeddedState::imageData(after)));
}

struct Recorder {
    int calls = 0;
    std::optional<EmbeddedIPTC::Written> seen;
    EmbeddedIPTC::WillReplace callback() {
        return [this](const EmbeddedIPTC::Written& w) {
            ++calls;
            seen = w;
        };
    }
};

// ---- where and what can be written

TEST(EmbeddedState, tellsWhereMetadataCanBeWrittenInPlace) {
    test::TiffWriter classic;
    auto ifd = classic.ifd({classic.longTag(256, {1})});
    classic.setFirstIFD(ifd.offset);
    test::TiffWriter dng;
    ifd = dng.ifd({dng.longTag(256, {1}), {50706, 1, 4, {1, 4, 0, 0}}});
    dng.setFirstIFD(ifd.offset);
    test::TiffWriter big(false, 43);
    auto broken = classic.data;
    broken[4] = 0xF0;  // IFD0 far past the end
    const auto jpeg = test::jpeg({{0xE0, test::jfifPayload()}});
    struct Case {
        ByteVector bytes;
        std::string name;
        Writability expected;
    } cases[] = {
        {jpeg, "a.jpg", Writability::inPlaceJPEG},
        {jpeg, "a.png", Writability::inPlaceJPEG},
        {dng.data, "a.DNG", Writability::inPlaceTIFF},
        {dng.data, "a.nef", Writability::inPlaceTIFF},
        {classic.data, "a.TIF", Writability::inPlaceTIFF},
        {classic.data, "a.tiff", Writability::inPlaceTIFF},
        {classic.data, "a.NEF", Writability::notInPlace},
        {classic.data, "a", Writability::notInPlace},
        {big.data, "a.tif", Writability::notInPlace},
        {broken, "a.tif", Writability::notInPlace},
        {test::bytesOf("not a photo at all"), "a.jpg", Writability::notInPlace},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EmbeddedState::writability(c.bytes, c.name), c.expected) << c.name << " " << toText(c.expected);
}

TEST(EmbeddedState, takesTheImageDataOfAJPEGFromItsScanAndOfATIFFFromItsStrips) {
    auto jpeg = test::readBytes(fs::path(VARNELT_FIXTURES) / "credits_iim.jpg");
    auto blocks = EmbeddedState::imageData(jpeg);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0][0], 0xFF);
    EXPECT_EQ(blocks[0][1], 0xDA);
    EXPECT_EQ(blocks[0].data() + blocks[0].size(), jpeg.data() + jpeg.size());

    auto tiff = test::readBytes(fs::path(VARNELT_FIXTURES) / "credits.tif");
    blocks = EmbeddedState::imageData(tiff);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].size(), 32u * 24u * 3u);

    EXPECT_THROW(EmbeddedState::imageData(test::bytesOf("\x89PNG\r\n\x1a\n")), PhotoFileError);
    EXPECT_TRUE(EmbeddedState::thumbnailPixels(tiff));
}

// ---- writing

class EveryFormat : public testing::TestWithParam<std::pair<std::string, std::string>> {};

TEST_P(EveryFormat, writesEveryFieldWhereEachReaderLooks) {
    TempDir dir;
    const auto [fixture, name] = GetParam();
    auto photo = copyFixture(dir, fixture, name);
    const auto original = test::readBytes(photo);
    const bool isJPEG = name.ends_with(".jpg");
    const auto patch = allFields();

    Recorder recorder;
    auto written = EmbeddedIPTC::write(patch, kDate, photo, recorder.callback());
    ASSERT_TRUE(written);
    EXPECT_EQ(recorder.calls, 1);
    EXPECT_EQ(recorder.seen, written);
    std::vector<EmbeddedNote> notes;
    if (isJPEG) notes.push_back(EmbeddedNote::iimClipped({IPTCField::caption}));
    EXPECT_EQ(written->notes, notes);
    EXPECT_EQ(written->before.xmp, embeddedXMP(original));
    EXPECT_EQ(written->before.exif.size(), 2u);
    EXPECT_EQ(written->before.iim.has_value(), isJPEG);

    const auto after = test::readBytes(photo);
    EXPECT_EQ(written->before.afterXMP, embeddedXMP(after));
    expectSameImageData(original, after);
    if (!isJPEG) {
        auto kept = dir / ("kept-" + name);
        test::writeBytes(kept, original);
        EXPECT_NO_THROW(test::run("tiffcmp -t '" + kept.string() + "' '" + photo.string() + "'"));
    }

    auto tool = exiftool(photo);
    auto raw = exiftool(photo, "-n");  // the PLUS statuses as stored, not as exiftool names them
    auto ours = EmbeddedIPTC::read(photo);
    for (auto field : allIPTCFields()) {
        const auto expected = trimmed(patch.values.at(field));
        EXPECT_EQ(atPath(raw, xmpPath(field)), expected) << toText(field);
        EXPECT_EQ(ours.fields.value(field), expected) << toText(field);
    }
    EXPECT_EQ(at(tool, {"XMP-dc:Subject"}), isJPEG ? "mare; barca; porto; città" : "porto; città");
    EXPECT_EQ(at(tool, {"IFD0:Artist"}), "Anna Rossì; Bruno Verdi");
    EXPECT_EQ(at(tool, {"IFD0:Copyright"}), "© 2024 Anna Rossì 📷");

    if (isJPEG) {
        for (const auto& [field, tag] : kIIMTags) {
            auto expected = test::textOf(LegacyRights::clip(trimmed(patch.values.at(field)), *IIMLimit::bytes(field)));
            EXPECT_EQ(at(tool, {tag}), expected) << tag;
        }
        EXPECT_EQ(at(tool, {"IPTC:CodedCharacterSet"}), "UTF8");
        EXPECT_EQ(at(tool, {"IPTC:Keywords"}), "mare; barca; porto; città");
        auto digests = exiftool(photo, "-CurrentIPTCDigest -IPTCDigest");
        EXPECT_FALSE(at(digests, {"Photoshop:IPTCDigest"}).empty());
        EXPECT_EQ(at(digests, {"Photoshop:IPTCDigest"}), at(digests, {"File:CurrentIPTCDigest"}));
    }
}

INSTANTIATE_TEST_SUITE_P(EmbeddedIPTC, EveryFormat,
                         testing::Values(std::pair{"credits_iim.jpg", "photo.jpg"},
                                         std::pair{"credits.tif", "photo.TIF"}, std::pair{"credits.dng", "photo.DNG"}));

TEST(EmbeddedIPTC, writesNothingWhenThePhotoAlreadyHoldsThePatch) {
    TempDir dir;
    auto photo = copyFixture(dir, "credits_iim.jpg", "photo.jpg");
    const IPTCPatch patch({{IPTCField::creator, "Anna Rossì"}, {IPTCField::city, " Genova "}}, {"mare"});
    ASSERT_TRUE(EmbeddedIPTC::write(patch, kDate, photo, [](const auto&) {}));
    const auto bytes = test::readBytes(photo);
    const auto modified = fs::last_write_time(photo);

    Recorder recorder;
    EXPECT_FALSE(EmbeddedIPTC::write(patch, kDate, photo, recorder.callback()));
    EXPECT_EQ(recorder.calls, 0);
    EXPECT_EQ(test::readBytes(photo), bytes);
    EXPECT_EQ(fs::last_write_time(photo), modified);
    EXPECT_NO_THROW(EmbeddedIPTC::verifyPatch(patch, EmbeddedIPTC::read(photo).fields));
}

// A JPEG with an Exif Artist of 32 bytes' room and no XMP.
ByteVector jpegWithoutXMP() {
    test::TiffWriter w(true);
    ByteVector artist = test::bytesOf("Old");
    artist.resize(32, 0);
    auto ifd = w.ifd({{315, 2, 32, artist}});
    w.setFirstIFD(ifd.offset);
    return test::jpeg(
        {{0xE0, test::jfifPayload()}, {0xE1, test::concat({test::bytesOf(std::string("Exif\0\0", 6)), w.data})}});
}

// A photo that cannot be read, a link, folder or pipe named like a photo, or memory that runs
// out at any step: each ends the write in a PhotoFileError that says why, and the photo is as it
// was.
TEST(EmbeddedIPTC, endsEveryFailureOfTheFileOrOfMemoryInAPhotoFileError) {
    struct Case {
        std::string what;
        std::function<void(const fs::path&)> make;
        std::optional<sys::Call> outOfMemoryAt;
        PhotoFileError error;
    };
    const auto copy = [](const fs::path& photo) {
        fs::copy_file(fs::path(VARNELT_FIXTURES) / "credits_iim.jpg", photo);
    };
    const auto link = [&](const fs::path& photo) {
        copy(photo.parent_path() / "target.jpg");
        fs::create_symlink("target.jpg", photo);
    };
    const std::vector<Case> cases = {
        {"missing", [](const fs::path&) {}, std::nullopt, PhotoFileError::io(std::strerror(ENOENT))},
        {"pipe", [](const fs::path& photo) { ASSERT_EQ(::mkfifo(photo.c_str(), 0644), 0); }, std::nullopt,
         PhotoFileError::notRegularFile()},
        {"symbolic link", link, std::nullopt, PhotoFileError::notRegularFile()},
        {"folder", [](const fs::path& photo) { fs::create_directory(photo); }, std::nullopt,
         PhotoFileError::notRegularFile()},
        {"no memory for the read", copy, sys::Call::read, PhotoFileError::io("memoria insufficiente")},
        {"no memory for the temporary", copy, sys::Call::write, PhotoFileError::io("memoria insufficiente")},
    };
    const IPTCPatch patch({{IPTCField::creator, "Anna Rossi"}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path photo = dir / "photo.jpg";
        c.make(photo);
        const auto type = fs::symlink_status(photo).type();
        const auto before = type == fs::file_type::regular ? test::readBytes(photo) : ByteVector{};
        std::set<fs::path> made;
        for (const auto& e : fs::directory_iterator(dir.path())) made.insert(e.path());
        test::ScriptedHook hook;
        hook.script = [&](sys::Call call) -> sys::Fault {
            if (call == c.outOfMemoryAt) throw std::bad_alloc();
            return {};
        };
        std::optional<PhotoFileError> error;
        {
            sys::ScopedHook scope(hook);
            try {
                EmbeddedIPTC::write(patch, kDate, photo, [](const auto&) {});
            } catch (const PhotoFileError& e) { error = e; }
        }
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, c.error);
        EXPECT_EQ(fs::symlink_status(photo).type(), type);
        if (type == fs::file_type::regular) { EXPECT_EQ(test::readBytes(photo), before); }
        if (type == fs::file_type::symlink) {
            EXPECT_EQ(test::readBytes(dir / "target.jpg"),
                      test::readBytes(fs::path(VARNELT_FIXTURES) / "credits_iim.jpg"));
        }
        std::set<fs::path> left;
        for (const auto& e : fs::directory_iterator(dir.path())) left.insert(e.path());
        EXPECT_EQ(left, made) << "nothing is left beside the photo";
    }
}

// A TIFF whose packet is of a size no real file reaches (16 MB dense with "<") is refused before
// its text is looked at, and nothing is written.
TEST(EmbeddedIPTC, refusesAPacketOfASizeNoRealFileReaches) {
    TempDir dir;
    auto bytes = test::readBytes(fs::path(VARNELT_FIXTURES) / "credits.tif");
    TIFFStructure tiff(Bytes::borrowing(bytes), 0);
    const auto* entry = tiff.ifds.front().entry(TIFFTag::xmp);
    ASSERT_TRUE(entry && !tiff.big);
    const auto count = static_cast<std::uint32_t>(16 * 1024 * 1024), offset = static_cast<std::uint32_t>(bytes.size());
    for (int i = 0; i < 4; ++i) {
        bytes[entry->entryOffset + 4 + i] = static_cast<std::uint8_t>(count >> (8 * i));
        bytes[entry->entryOffset + 8 + i] = static_cast<std::uint8_t>(offset >> (8 * i));
    }
    bytes.resize(bytes.size() + count, '<');
    const auto photo = writePhoto(dir, "big.tif", bytes);
    const IPTCPatch patch({{IPTCField::creator, "Anna Rossi"}});
    for (const auto& attempt :
         std::vector<std::function<void()>>{[&] { EmbeddedIPTC::write(patch, kDate, photo, [](const auto&) {}); },
                                            [&] { (void)EmbeddedIPTC::read(photo); }}) {
        try {
            attempt();
            ADD_FAILURE() << "accepted";
        } catch (const PhotoFileError& e) { EXPECT_EQ(e, PhotoFileError::malformed("pacchetto XMP troppo grande")); }
    }
    EXPECT_EQ(test::readBytes(photo), bytes);
}

TEST(EmbeddedIPTC, givesAJPEGWithoutXMPTheTemplateAndTakesItAwayOnRestore) {
    TempDir dir;
    auto photo = writePhoto(dir, "first.jpg", jpegWithoutXMP());
    const auto original = test::readBytes(photo);

    // Keywords to remove that are not there touch nothing.
    EXPECT_FALSE(EmbeddedIPTC::write(IPTCPatch({}, {}, {"absent"}), kDate, photo, [](const auto&) {}));
    EXPECT_EQ(test::readBytes(photo), original);

    const IPTCPatch patch({{IPTCField::creator, "Anna Rossi"}});
    auto written = EmbeddedIPTC::write(patch, kDate, photo, [](const auto&) {});
    ASSERT_TRUE(written);
    EXPECT_FALSE(written->before.xmp);
    ASSERT_TRUE(written->before.afterXMP);
    EXPECT_NE(written->before.afterXMP->find("Varnelt Selects"), std::string::npos);
    EXPECT_EQ(written->before.exif, (std::vector<EmbeddedSnapshot::ExifValue>{{315, [] {
                                                                                   ByteVector v = test::bytesOf("Old");
                                                                                   v.resize(32, 0);
                                                                                   return v;
                                                                               }()}}));
    auto tool = exiftool(photo);
    EXPECT_EQ(at(tool, {"XMP-dc:Creator"}), "Anna Rossi");
    EXPECT_EQ(at(tool, {"IFD0:Artist"}), "Anna Rossi");

    EmbeddedIPTC::restore(written->before, patch, photo);
    EXPECT_EQ(test::readBytes(photo), original);
}

TEST(EmbeddedIPTC, givesATIFFWithoutXMPAPacketCheckedByItsRenderingAndTakesItAwayOnRestore) {
    TempDir dir;
    auto photo = copyFixture(dir, "plain.tif", "plain.tif");
    const auto original = test::readBytes(photo);
    const IPTCPatch patch({{IPTCField::creator, "Anna Rossi"}, {IPTCField::title, "Nebbia"}});
    auto written = EmbeddedIPTC::write(patch, kDate, photo, [](const auto&) {});
    ASSERT_TRUE(written);
    EXPECT_FALSE(written->before.xmp);
    EXPECT_EQ(EmbeddedState::thumbnailPixels(test::readBytes(photo)), EmbeddedState::thumbnailPixels(original));
    EXPECT_EQ(at(exiftool(photo), {"XMP-dc:Title"}), "Nebbia");

    EmbeddedIPTC::restore(written->before, patch, photo);
    EXPECT_EQ(test::readBytes(photo), original);
}

// An AFCP trailer as older editors append it: a header, one directory entry addressed from the
// start of the file, its text, and the closing record that points back at the header.
ByteVector withAFCPTrailer(ByteVector bytes) {
    const auto be32 = [](std::uint32_t v) {
        return ByteVector{std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
    };
    const auto start = static_cast<std::uint32_t>(bytes.size());
    const ByteVector text = test::bytesOf("Anna Rossi");
    const auto trailer = test::concat({test::bytesOf("AXS!"),
                                       {1, 0, 0, 1},
                                       be32(0),
                                       test::bytesOf("TEXT"),
                                       be32(static_cast<std::uint32_t>(text.size())),
                                       be32(start + 24),
                                       text,
                                       test::bytesOf("AXS!"),
                                       be32(start),
                                       be32(0)});
    bytes.insert(bytes.end(), trailer.begin(), trailer.end());
    return bytes;
}

TEST(EmbeddedIPTC, refusesPhotosItCannotWriteSafelyBeforeTouchingThem) {
    TempDir dir;
    auto jpeg = test::readBytes(fs::path(VARNELT_FIXTURES) / "credits_iim.jpg");
    auto tiff = test::readBytes(fs::path(VARNELT_FIXTURES) / "credits.tif");
    ByteVector heif = test::box("ftyp", test::bytesOf(std::string("heic\0\0\0\0mif1heic", 16)));
    ByteVector badUTF8 = test::jpeg(
        {{0xE1, test::withSignature(JPEGSegments::xmpSignature, test::packet("<dc:title>\xFF</dc:title>"))}});
    ByteVector oddForm =
        test::jpeg({{0xE1, test::withSignature(JPEGSegments::xmpSignature,
                                               test::packet("<dc:creator rdf:parseType=\"Resource\"/>"))}});
    ByteVector jumbf = test::bytesOf(std::string("JP\0\x01\0\0\0\x01\0\0\0\x30jumb\0\0\0\x28jumd", 24));
    jumbf.insert(jumbf.end(), 16, 0);
    test::appendText(jumbf, std::string("\x03"
                                        "c2pa\0",
                                        6));
    auto signedInside = jpeg;
    auto app11 = test::segmentBytes(0xEB, jumbf);
    signedInside.insert(signedInside.begin() + 2, app11.begin(), app11.end());

    struct Case {
        std::string name;
        ByteVector bytes;
        PhotoFileError error;
        bool manifestBeside = false;
    } cases[] = {
        {"a.heic", heif, PhotoFileError::unsafe("XMP nei HEIF non ancora sicuro")},
        {"a.NEF", tiff, PhotoFileError::unsupportedFormat()},
        {"a.png", test::pngSignature(), PhotoFileError::unsupportedFormat()},
        {"beside.jpg", jpeg, ContentCredentials::refusal(), true},
        {"inside.jpg", signedInside, ContentCredentials::refusal()},
        {"bad.jpg", badUTF8, PhotoFileError::unsafe("XMP con caratteri non UTF-8")},
        {"odd.jpg", oddForm, PhotoFileError::malformed(kUnknownForm)},
        {"trailer.jpg", withAFCPTrailer(jpeg), kAFCP},
        {"trailer.tif", withAFCPTrailer(tiff), kAFCP},
    };
    for (const auto& c : cases) {
        auto photo = writePhoto(dir, c.name, c.bytes);
        if (c.manifestBeside) test::writeText(dir / "beside.C2PA", "manifest");
        Recorder recorder;
        try {
            EmbeddedIPTC::write(IPTCPatch({{IPTCField::creator, "Anna"}}), kDate, photo, recorder.callback());
            ADD_FAILURE() << c.name << " written";
        } catch (const PhotoFileError& e) { EXPECT_EQ(e, c.error) << c.name; }
        EXPECT_EQ(recorder.calls, 0);
        EXPECT_EQ(test::readBytes(photo), c.bytes) << c.name;
    }
    // Restore refuses the same photos; a HEIF is simply not written in place.
    auto heic = dir / "a.heic";
    try {
        EmbeddedIPTC::restore(EmbeddedSnapshot{}, std::nullopt, heic);
        ADD_FAILURE() << "restored";
    } catch (const PhotoFileError& e) { EXPECT_EQ(e, PhotoFileError::unsupportedFormat()); }
    try {
        EmbeddedIPTC::restore(EmbeddedSnapshot{}, std::nullopt, dir / "beside.jpg");
        ADD_FAILURE() << "restored";
    } catch (const PhotoFileError& e) { EXPECT_EQ(e, ContentCredentials::refusal()); }
    EXPECT_THROW(EmbeddedIPTC::read(heic), PhotoFileError);
    // The trailer exiftool reads is as valid as before.
    const auto trailer = exiftool(dir / "trailer.jpg", "-validate -AFCP:all");
    EXPECT_EQ(at(trailer, {"ExifTool:Validate"}), "OK") << trailer.dump();
    EXPECT_EQ(at(trailer, {"AFCP:Text"}), "Anna Rossi");
}

TEST(EmbeddedIPTC, notesAnArtistTooShortAndStillWritesTheOtherPlaces) {
    TempDir dir;
    auto photo = copyFixture(dir, "credits_iim.jpg", "photo.jpg");
    const auto original = test::readBytes(photo);
    const std::string creator(70, 'a');
    auto written = EmbeddedIPTC::write(IPTCPatch({{IPTCField::creator, creator}}), kDate, photo, [](const auto&) {});
    ASSERT_TRUE(written);
    EXPECT_EQ(written->notes, (std::vector<EmbeddedNote>{EmbeddedNote::exifTooShort(IPTCField::creator),
                                                         EmbeddedNote::iimClipped({IPTCField::creator})}));
    auto tool = exiftool(photo);
    EXPECT_EQ(at(tool, {"XMP-dc:Creator"}), creator);
    EXPECT_EQ(at(tool, {"IPTC:By-line"}), std::string(32, 'a'));
    EXPECT_EQ(LegacyRights::exifSnapshot(test::readBytes(photo), std::vector<std::uint16_t>{315}),
              LegacyRights::exifSnapshot(original, std::vector<std::uint16_t>{315}));
}

TEST(EmbeddedIPTC, leavesAnIIMBlockWithoutCharacterSetThatHoldsAccents) {
    TempDir dir;
    ByteVector data = {0x1C, 2, 90, 0, 7, 'M', 0xFC, 'n', 'c', 'h', 'e', 'n'};
    auto app13 = test::concat(
        {test::bytesOf(LegacyRights::photoshopSignature), LegacyRights::resourceBytes(1028, ByteVector{0, 0}, data)});
    auto bytes = test::jpeg({{0xE0, test::jfifPayload()}, {0xED, app13}});
    auto photo = writePhoto(dir, "legacy.jpg", bytes);
    auto written = EmbeddedIPTC::write(IPTCPatch({{IPTCField::city, "Genova"}}), kDate, photo, [](const auto&) {});
    ASSERT_TRUE(written);
    EXPECT_EQ(written->notes,
              std::vector<EmbeddedNote>{EmbeddedNote::iimSkipped("IIM senza codifica con lettere accentate")});
    EXPECT_FALSE(written->before.iim);
    auto after = test::readBytes(photo);
    auto segment = LegacyRights::readIIM(after);
    ASSERT_TRUE(segment);
    EXPECT_EQ(ByteVector(after.begin() + segment->offset, after.begin() + segment->end),
              test::segmentBytes(0xED, app13));
}

TEST(EmbeddedIPTC, stopsWhenTheJournalRefusesAndLeavesTheFile) {
    TempDir dir;
    auto photo = copyFixture(dir, "credits_iim.jpg", "photo.jpg");
    const auto original = test::readBytes(photo);
    try {
        EmbeddedIPTC::write(IPTCPatch({{IPTCField::creator, "Anna"}}), kDate, photo,
                            [](const auto&) { throw std::runtime_error("journal full"); });
        FAIL() << "written";
    } catch (const std::runtime_error& e) { EXPECT_STREQ(e.what(), "journal full"); }
    EXPECT_EQ(test::readBytes(photo), original);
    for (const auto& entry : fs::directory_iterator(dir.path())) EXPECT_EQ(entry.path().filename(), "photo.jpg");
}

// A TIFF's new file is its original with a few bytes changed and more appended, copied from the
// file itself: a save into the original between the read and the copy must never be copied into
// the new file, nor lost.
TEST(EmbeddedIPTC, refusesATIFFAnotherProgramChangedAfterItWasRead) {
    for (const char* fixture : {"plain.tif", "credits.tif"}) {
        SCOPED_TRACE(fixture);
        TempDir dir;
        auto photo = copyFixture(dir, fixture, "photo.tif");
        // Dated in the past, so that the save below shows in the date whatever its granularity.
        fs::last_write_time(photo, fs::last_write_time(photo) - std::chrono::hours(24));
        ByteVector theirs;
        try {
            EmbeddedIPTC::write(allFields(), kDate, photo, [&](const auto&) {
                theirs = test::readBytes(photo);
                theirs[theirs.size() / 2] ^= 0xFF;  // in place, as an editor saving pixels
                std::ofstream(photo, std::ios::binary | std::ios::in | std::ios::out)
                    .write(reinterpret_cast<const char*>(theirs.data()), static_cast<std::streamsize>(theirs.size()));
            });
            FAIL() << "written";
        } catch (const PhotoFileError& e) { EXPECT_EQ(e, PhotoFileError::changedOnDisk()); }
        EXPECT_EQ(test::readBytes(photo), theirs);
        for (const auto& entry : fs::directory_iterator(dir.path())) EXPECT_EQ(entry.path().filename(), "photo.tif");
    }
}

// A grey TIFF whose Artist value is the strip itself: any Artist write changes pixels.
ByteVector tiffWithArtistOverStrip() {
    test::TiffWriter w(false);
    const std::uint32_t stripAt = 8;
    ByteVector strip = test::bytesOf("Old artist");
    strip.resize(16, 0);
    w.data.insert(w.data.end(), strip.begin(), strip.end());
    auto ifd = w.ifd({w.shortTag(256, {4}),
                      w.shortTag(257, {4}),
                      w.shortTag(258, {8}),
                      w.shortTag(259, {1}),
                      w.shortTag(262, {1}),
                      w.longTag(273, {stripAt}),
                      w.shortTag(277, {1}),
                      w.shortTag(278, {4}),
                      w.longTag(279, {16}),
                      {315, 2, 16, {0, 0, 0, 0}}});
    w.setFirstIFD(ifd.offset);
    w.set32(ifd.entryAt.back() + 8, stripAt);
    return w.data;
}

TEST(EmbeddedIPTC, putsTheOriginalBackWhenTheVerificationRejects) {
    TempDir dir;
    auto photo = writePhoto(dir, "overlap.tif", tiffWithArtistOverStrip());
    const auto original = test::readBytes(photo);
    Recorder recorder;
    try {
        EmbeddedIPTC::write(IPTCPatch({{IPTCField::creator, "Anna"}}), kDate, photo, recorder.callback());
        FAIL() << "written";
    } catch (const PhotoFileError& e) {
        EXPECT_EQ(
            e, PhotoFileError::verificationFailed(PhotoFileError::verificationFailed("dati immagine diversi").what()));
    }
    EXPECT_EQ(recorder.calls, 1);  // the journal already holds the entry the caller now voids
    EXPECT_EQ(test::readBytes(photo), original);
    for (const auto& entry : fs::directory_iterator(dir.path())) EXPECT_EQ(entry.path().filename(), "overlap.tif");
}

// ---- restoring

TEST(EmbeddedIPTC, restoresAnUntouchedWriteByteForByte) {
    struct Case {
        std::string fixture, name;
        IPTCPatch patch;
    } cases[] = {
        {"credits_iim.jpg", "photo.jpg", allFields()},
        {"credits.tif", "photo.tif",
         IPTCPatch({{IPTCField::creator, "Anna Rossì"}, {IPTCField::city, "Savona"}}, {"porto"})},
        {"credits.dng", "photo.dng", IPTCPatch({{IPTCField::copyright, "© Anna"}, {IPTCField::title, "Nebbia"}})},
    };
    for (const auto& c : cases) {
        TempDir dir;
        auto photo = copyFixture(dir, c.fixture, c.name);
        const auto original = test::readBytes(photo);
        auto written = EmbeddedIPTC::write(c.patch, kDate, photo, [](const auto&) {});
        ASSERT_TRUE(written) << c.name;
        ASSERT_NE(test::readBytes(photo), original);
        // Before an undo the caller checks that the values are still ours.
        EXPECT_NO_THROW(EmbeddedIPTC::verifyPatch(c.patch, EmbeddedIPTC::read(photo).fields));
        // The snapshot survives the journal.
        auto snapshot = json(written->before).get<EmbeddedSnapshot>();
        EmbeddedIPTC::restore(snapshot, c.patch, photo);
        EXPECT_EQ(test::readBytes(photo), original) << c.name;

        // A second undo finds nothing to change and writes nothing.
        const auto modified = fs::last_write_time(photo);
        EmbeddedIPTC::restore(snapshot, c.patch, photo);
        EmbeddedIPTC::restore(snapshot, std::nullopt, photo);
        EXPECT_EQ(fs::last_write_time(photo), modified) << c.name;
        EXPECT_EQ(test::readBytes(photo), original) << c.name;
    }
}

// Placing a packet in a TIFF moves IFD0 or the packet to the end of the file; the undo of a
// write nobody touched since still gives back every byte, and one after another program's save
// keeps that save.
TEST(EmbeddedIPTC, restoresATIFFOrDNGByteForByteUnlessChangedSince) {
    struct Case {
        std::string fixture, name;
        bool hadPacket;
    } cases[] = {
        {"plain.tif", "plain.tif", false},
        {"plain.tif", "plain.dng", false},
        {"credits.tif", "grown.tif", true},
        {"credits.tif", "grown.dng", true},
    };
    const auto patch = allFields();
    for (const auto& c : cases) {
        for (const bool changedSince : {false, true}) {
            TempDir dir;
            auto photo = copyFixture(dir, c.fixture, c.name);
            if (photo.extension() == ".dng")
                test::run("exiftool -q -overwrite_original -DNGVersion=1.4.0.0 '" + photo.string() + "'");
            const auto original = test::readBytes(photo);
            auto written = EmbeddedIPTC::write(patch, kDate, photo, [](const auto&) {});
            ASSERT_TRUE(written) << c.name;
            ASSERT_GT(test::readBytes(photo).size(), original.size()) << c.name;
            EXPECT_EQ(written->before.xmp.has_value(), c.hadPacket);
            auto tool = exiftool(photo);
            EXPECT_EQ(at(tool, {"XMP-dc:Title"}), "Tramonto sul porto 🌅") << c.name;
            EXPECT_EQ(at(tool, {"IFD0:Artist"}), "Anna Rossì; Bruno Verdi") << c.name;
            if (changedSince) test::run("exiftool -q -overwrite_original -XMP-xmp:Rating=3 '" + photo.string() + "'");

            EmbeddedIPTC::restore(json(written->before).get<EmbeddedSnapshot>(), patch, photo);
            const auto restored = test::readBytes(photo);
            if (!changedSince) {
                EXPECT_EQ(restored, original) << c.name;
                continue;
            }
            expectSameImageData(original, restored);
            tool = exiftool(photo);
            EXPECT_EQ(at(tool, {"XMP-xmp:Rating"}), "3") << c.name;
            EXPECT_EQ(at(tool, {"XMP-dc:Title"}), "") << c.name;
            EXPECT_EQ(at(tool, {"XMP-dc:Creator"}), c.hadPacket ? "Old Name" : "") << c.name;
            EXPECT_EQ(at(tool, {"IFD0:Artist"}).substr(0, 10), "Old artist") << c.name;
        }
    }
}

// An undo copies most of its new file from the photo itself: a save into the photo after the
// undo looked at it must never be copied into the new file, nor lost.
TEST(EmbeddedIPTC, refusesARestoreOfAPhotoAnotherProgramChangedAfterItWasRead) {
    const auto patch = allFields();
    struct Case {
        std::string fixture, name;
        bool changedSince;  // the undo puts values back instead of the recorded bytes
    } cases[] = {
        {"credits_iim.jpg", "photo.jpg", false},
        {"credits.tif", "exact.tif", false},
        {"credits.tif", "values.tif", true},
    };
    for (const auto& c : cases) {
        TempDir dir;
        auto photo = copyFixture(dir, c.fixture, c.name);
        auto written = EmbeddedIPTC::write(patch, kDate, photo, [](const auto&) {});
        ASSERT_TRUE(written) << c.name;
        if (c.changedSince) test::run("exiftool -q -overwrite_original -XMP-xmp:Rating=3 '" + photo.string() + "'");
        // Dated in the past, so that the save below shows in the date whatever its granularity.
        fs::last_write_time(photo, fs::last_write_time(photo) - std::chrono::hours(24));
        ByteVector theirs;
        test::ScriptedHook hook;
        // The free space is asked after the photo was read and checked, before anything is copied.
        hook.script = [&](sys::Call call) {
            if (call == sys::Call::statvfs && theirs.empty()) {
                theirs = test::readBytes(photo);
                theirs[theirs.size() / 2] ^= 0xFF;  // in place, as an editor saving pixels
                std::ofstream(photo, std::ios::binary | std::ios::in | std::ios::out)
                    .write(reinterpret_cast<const char*>(theirs.data()), static_cast<std::streamsize>(theirs.size()));
            }
            return sys::Fault{};
        };
        try {
            sys::ScopedHook installed(hook);
            EmbeddedIPTC::restore(written->before, patch, photo);
            ADD_FAILURE() << c.name << " restored";
        } catch (const PhotoFileError& e) { EXPECT_EQ(e, PhotoFileError::changedOnDisk()) << c.name; }
        EXPECT_FALSE(theirs.empty()) << c.name;
        EXPECT_EQ(test::readBytes(photo), theirs) << c.name;
        for (const auto& entry : fs::directory_iterator(dir.path())) EXPECT_EQ(entry.path().filename(), c.name);
    }
}

TEST(EmbeddedIPTC, restoreTakesBackOnlyWhatWeWroteWhenAnotherToolChangedThePacket) {
    TempDir dir;
    auto photo = copyFixture(dir, "credits_iim.jpg", "photo.jpg");
    const IPTCPatch patch({{IPTCField::creator, "Anna Rossì"}, {IPTCField::city, "Savona"}}, {"porto"});
    auto written = EmbeddedIPTC::write(patch, kDate, photo, [](const auto&) {});
    ASSERT_TRUE(written);
    test::run("exiftool -q -overwrite_original -XMP-dc:Rights='Loro' -XMP-xmp:Rating=3 '" + photo.string() + "'");
    EXPECT_THROW(
        EmbeddedIPTC::verifyPatch(IPTCPatch({{IPTCField::copyright, "Nostro"}}), EmbeddedIPTC::read(photo).fields),
        PhotoFileError);

    EmbeddedIPTC::restore(written->before, patch, photo);
    auto tool = exiftool(photo);
    EXPECT_EQ(at(tool, {"XMP-dc:Creator"}), "Old Name");
    EXPECT_EQ(at(tool, {"XMP-photoshop:City"}), "Genova");
    EXPECT_EQ(at(tool, {"XMP-dc:Subject"}), "mare; barca");
    EXPECT_EQ(at(tool, {"XMP-dc:Rights"}), "Loro");
    EXPECT_EQ(at(tool, {"XMP-xmp:Rating"}), "3");
    EXPECT_EQ(at(tool, {"IPTC:By-line"}), "Old Name");
    EXPECT_EQ(at(tool, {"IPTC:City"}), "Genova");
    EXPECT_EQ(at(tool, {"IPTC:Keywords"}), "mare; barca");
    EXPECT_EQ(at(tool, {"IFD0:Artist"}).substr(0, 10), "Old artist");
}

TEST(EmbeddedIPTC, restoreMergesTheIIMWhenAnotherToolChangedIt) {
    TempDir dir;
    auto photo = copyFixture(dir, "credits_iim.jpg", "photo.jpg");
    const IPTCPatch patch({{IPTCField::creator, "Anna Rossì"}});
    auto written = EmbeddedIPTC::write(patch, kDate, photo, [](const auto&) {});
    ASSERT_TRUE(written);
    test::run("exiftool -q -overwrite_original -IPTC:Credit='Loro' '" + photo.string() + "'");

    EmbeddedIPTC::restore(written->before, patch, photo);
    auto tool = exiftool(photo);
    EXPECT_EQ(at(tool, {"IPTC:By-line"}), "Old Name");
    EXPECT_EQ(at(tool, {"IPTC:Credit"}), "Loro");
    EXPECT_EQ(at(tool, {"XMP-dc:Creator"}), "Old Name");
}

TEST(EmbeddedIPTC, restoreFailsWhenTheIIMSegmentIsGone) {
    TempDir dir;
    auto photo = copyFixture(dir, "credits_iim.jpg", "photo.jpg");
    const IPTCPatch patch({{IPTCField::creator, "Anna Rossì"}});
    auto written = EmbeddedIPTC::write(patch, kDate, photo, [](const auto&) {});
    ASSERT_TRUE(written && written->before.iim);
    auto bytes = test::readBytes(photo);
    auto segment = LegacyRights::readIIM(bytes);
    bytes.erase(bytes.begin() + segment->offset, bytes.begin() + segment->end);
    test::writeBytes(photo, bytes);
    try {
        EmbeddedIPTC::restore(written->before, patch, photo);
        FAIL() << "restored";
    } catch (const PhotoFileError& e) { EXPECT_EQ(e, PhotoFileError::verificationFailed("IIM sparito")); }
    EXPECT_EQ(test::readBytes(photo), bytes);
}

// ---- the verification of what is read back

std::optional<PhotoFileError> errorOf(const std::function<void()>& work) {
    try {
        work();
    } catch (const PhotoFileError& e) { return e; }
    return std::nullopt;
}

// The batch form gives each photo what write() would: written (JPEG and TIFF), nothing to
// change, or its own error, without stopping the others.
TEST(EmbeddedIPTC, writesABatchAndAnswersForEachPhoto) {
    TempDir dir;
    const IPTCPatch patch({{IPTCField::creator, "Anna Rossì"}, {IPTCField::city, "Genova"}}, {"mare"});
    const auto jpeg = copyFixture(dir, "credits_iim.jpg", "a.jpg");
    const auto tiff = copyFixture(dir, "credits.tif", "b.tif");
    const auto done = copyFixture(dir, "credits_iim.jpg", "c.jpg");
    ASSERT_TRUE(EmbeddedIPTC::write(patch, kDate, done, [](const auto&) {}));
    const auto doneBytes = test::readBytes(done);
    const auto missing = dir / "missing.jpg";
    // What the single write makes of the same photos.
    TempDir single;
    const auto jpegAlone = copyFixture(single, "credits_iim.jpg", "a.jpg");
    const auto tiffAlone = copyFixture(single, "credits.tif", "b.tif");
    const auto jpegWritten = EmbeddedIPTC::write(patch, kDate, jpegAlone, [](const auto&) {});
    const auto tiffWritten = EmbeddedIPTC::write(patch, kDate, tiffAlone, [](const auto&) {});

    Recorder recorder;
    const auto outcomes = EmbeddedIPTC::writeAll(patch, kDate, {jpeg, missing, tiff, done}, recorder.callback());
    ASSERT_EQ(outcomes.size(), 4u);
    EXPECT_EQ(recorder.calls, 2);
    EXPECT_FALSE(outcomes[0].error);
    EXPECT_EQ(outcomes[0].written, jpegWritten);
    EXPECT_EQ(test::readBytes(jpeg), test::readBytes(jpegAlone));
    ASSERT_TRUE(outcomes[1].error);
    EXPECT_EQ(errorOf([&] { std::rethrow_exception(outcomes[1].error); }), PhotoFileError::io(std::strerror(ENOENT)));
    EXPECT_FALSE(outcomes[2].error);
    EXPECT_EQ(outcomes[2].written, tiffWritten);
    EXPECT_EQ(test::readBytes(tiff), test::readBytes(tiffAlone));
    EXPECT_FALSE(outcomes[3].error);
    EXPECT_FALSE(outcomes[3].written);
    EXPECT_EQ(test::readBytes(done), doneBytes);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);
}

// Bytes a file system could hand back after a write, each wrong in one way; every rejection
// comes with its own text.
TEST(EmbeddedIPTC, verificationRejectsEachWrongRereadWithItsOwnText) {
    const auto jpeg = test::readBytes(fs::path(VARNELT_FIXTURES) / "credits_iim.jpg");
    const auto tiff = test::readBytes(fs::path(VARNELT_FIXTURES) / "credits.tif");
    const IPTCPatch patch({{IPTCField::creator, "Anna Rossì"}, {IPTCField::city, "Savona"}}, {"porto"});
    auto prepared = [&](const ByteVector& original, const char* url) {
        auto p = EmbeddedIPTC::detail::prepareWrite(patch, kDate, original, url);
        EXPECT_TRUE(p);
        p->check.imageData = EmbeddedState::imageData(original);
        return std::move(*p);
    };
    const auto wj = prepared(jpeg, "p.jpg"), wt = prepared(tiff, "p.tif");
    ASSERT_EQ(wj.check.iim.kind, LegacyRights::IIMOutcome::Case::rewritten);
    EXPECT_NO_THROW(EmbeddedIPTC::verifyWrite(wj.check, wj.bytes));
    EXPECT_NO_THROW(EmbeddedIPTC::verifyWrite(wt.check, wt.bytes));

    auto withPacket = [](ByteVector bytes, const IPTCPatch& p) {
        return placeXMP(bytes, *SidecarIPTC::apply(p, kDate, embeddedXMP(bytes))).bytes;
    };
    auto withArtist = [](ByteVector bytes) {
        LegacyRights::writeExifStrings({{LegacyRights::kArtistTag, "Altro"}}, bytes);
        return bytes;
    };
    auto withIIMCreator = [](ByteVector bytes) {
        LegacyRights::rewriteIIM(IPTCPatch({{IPTCField::creator, "Altro"}}), bytes);
        return bytes;
    };
    auto otherThumbnail = wt.check;
    otherThumbnail.thumbnail = "1x1-0";
    auto imageChanged = wj.bytes;
    imageChanged[imageChanged.size() - 3] ^= 0xFF;

    struct Case {
        const char* name;
        const EmbeddedIPTC::WriteCheck& check;
        ByteVector reread;
        PhotoFileError error;
    } cases[] = {
        {"image data", wj.check, imageChanged, PhotoFileError::verificationFailed("dati immagine diversi")},
        {"thumbnail", otherThumbnail, wt.bytes,
         PhotoFileError::unsafe("con l'XMP aggiunto ImageIO non rende più la foto uguale")},
        {"packet value", wj.check, withPacket(wj.bytes, IPTCPatch({{IPTCField::city, "Imperia"}})),
         PhotoFileError::verificationFailed("city riletto diverso")},
        {"keyword", wj.check, withPacket(wj.bytes, IPTCPatch({}, {}, {"porto"})),
         PhotoFileError::verificationFailed("parola chiave mancante")},
        {"exif jpeg", wj.check, withArtist(wj.bytes), PhotoFileError::verificationFailed("EXIF riletto diverso")},
        {"exif tiff", wt.check, withArtist(wt.bytes), PhotoFileError::verificationFailed("EXIF riletto diverso")},
        {"iim", wj.check, withIIMCreator(wj.bytes), PhotoFileError::verificationFailed("IIM riletto diverso")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorOf([&] { EmbeddedIPTC::verifyWrite(c.check, c.reread); }), c.error) << c.name;

    // The undo's checks: what the packet and the IIM must read after a restore.
    EmbeddedIPTC::RestoreCheck restore;
    restore.imageData = EmbeddedState::imageData(jpeg);
    restore.expected = SidecarIPTC::read(*embeddedXMP(jpeg));
    restore.snapshot = wj.written.before;
    EXPECT_NO_THROW(EmbeddedIPTC::verifyRestore(restore, jpeg));
    auto otherPacket = restore, wholeIIM = restore, mergedIIM = restore;
    otherPacket.expected.values[IPTCField::city] = "Imperia";
    wholeIIM.iimWhole = true;
    wholeIIM.snapshot.iim->back() ^= 0x01;
    mergedIIM.iimInverse = IPTCPatch({{IPTCField::city, "Imperia"}});
    struct RestoreCase {
        const char* name;
        const EmbeddedIPTC::RestoreCheck& check;
        PhotoFileError error;
    } restoreCases[] = {
        {"packet", otherPacket, PhotoFileError::verificationFailed("IPTC riletto diverso da quello di prima")},
        {"whole iim", wholeIIM, PhotoFileError::verificationFailed("IIM riletto diverso da quello di prima")},
        {"merged iim", mergedIIM, PhotoFileError::verificationFailed("IIM riletto diverso")},
    };
    for (const auto& c : restoreCases)
        EXPECT_EQ(errorOf([&] { EmbeddedIPTC::verifyRestore(c.check, jpeg); }), c.error) << c.name;
}

// The refusals of a write and an undo that can only be told once the bytes are prepared.
TEST(EmbeddedIPTC, refusesWhatItCouldNotCheckOrPutBackWhole) {
    // A TIFF without a packet whose first image cannot be rendered: the new packet could not be
    // proved harmless to it.
    test::TiffWriter w(false);
    ByteVector strip(16, 0x55);
    w.data.insert(w.data.end(), strip.begin(), strip.end());
    auto ifd = w.ifd({w.shortTag(256, {4}), w.shortTag(257, {4}), w.shortTag(258, {8}), w.shortTag(259, {65000}),
                      w.shortTag(262, {1}), w.longTag(273, {8}), w.shortTag(277, {1}), w.shortTag(278, {4}),
                      w.longTag(279, {16})});
    w.setFirstIFD(ifd.offset);
    TempDir dir;
    auto photo = writePhoto(dir, "odd.tif", w.data);
    Recorder recorder;
    EXPECT_EQ(errorOf([&] {
                  EmbeddedIPTC::write(IPTCPatch({{IPTCField::creator, "Anna"}}), kDate, photo, recorder.callback());
              }),
              PhotoFileError::unsafe("la foto senza XMP non si può verificare con ImageIO"));
    EXPECT_EQ(recorder.calls, 0);
    EXPECT_EQ(test::readBytes(photo), w.data);

    // Another program replaced our IIM with one whose accents no reader can be sure of: the
    // values we wrote cannot be taken out of it.
    const auto jpeg = test::readBytes(fs::path(VARNELT_FIXTURES) / "credits_iim.jpg");
    const IPTCPatch patch({{IPTCField::creator, "Anna Rossì"}});
    auto written = EmbeddedIPTC::detail::prepareWrite(patch, kDate, jpeg, "p.jpg");
    ASSERT_TRUE(written && written->written.before.iim);
    ByteVector data = {0x1C, 2, 80, 0, 7, 'M', 0xFC, 'n', 'c', 'h', 'e', 'n'};
    auto theirs = written->bytes;
    LegacyRights::restoreIIM(
        test::segmentBytes(0xED, test::concat({test::bytesOf(LegacyRights::photoshopSignature),
                                               LegacyRights::resourceBytes(1028, ByteVector{0, 0}, data)})),
        theirs);
    EXPECT_EQ(
        errorOf([&] { (void)EmbeddedIPTC::detail::prepareRestore(written->written.before, patch, theirs, "p.jpg"); }),
        PhotoFileError::unsafe("IIM da rimettere solo in parte: IIM senza codifica con lettere accentate"));
}

// ---- failures of the system, one call at a time

bool isLeftoverName(const std::string& name, const std::string& photo) {
    const std::string temp = "." + photo + ".varnelt-";
    if (name.rfind(temp, 0) != 0) return false;
    std::string tag = name.substr(temp.size());
    if (tag.rfind("orig-", 0) == 0) tag = tag.substr(5);
    return tag.size() == 8 &&
           std::all_of(tag.begin(), tag.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

// Runs `operation` on the photo `prepare` makes with each system call failing in turn, until
// it runs through: the photo is then always its file before or after the operation (the one
// before when the operation threw), and nothing but leftovers lies beside it. An operation that
// dates what it writes gives files that differ in at most `clockBytes` bytes.
void expectOldOrNewAtEachFault(const std::string& name, const std::function<fs::path(const TempDir&)>& prepare,
                               const std::function<void(const fs::path&)>& operation,
                               const std::function<void(const fs::path&)>& checkNew, std::size_t clockBytes = 0) {
    const auto sameAs = [clockBytes](const ByteVector& a, const ByteVector& b) {
        if (a.size() != b.size()) return false;
        std::size_t differ = 0;
        for (std::size_t i = 0; i < a.size() && differ <= clockBytes; ++i) differ += a[i] != b[i];
        return differ <= clockBytes;
    };
    ByteVector before, after;
    {
        TempDir clean;
        auto photo = prepare(clean);
        before = test::readBytes(photo);
        operation(photo);
        after = test::readBytes(photo);
        ASSERT_NE(before, after) << name;
    }
    bool completed = false;
    std::size_t n = 1;
    for (; n < 400 && !completed; ++n) {
        TempDir dir;
        auto photo = prepare(dir);
        ASSERT_EQ(test::readBytes(photo), before) << name;
        sys::FailNth fault(n, EIO);
        bool threw = false;
        {
            sys::ScopedHook hook(fault);
            try {
                operation(photo);
            } catch (const std::exception&) { threw = true; }
        }
        completed = !fault.fired();
        const auto now = test::readBytes(photo);
        const bool old = now == before, fresh = !old && sameAs(now, after);
        EXPECT_TRUE(old || fresh) << name << " call " << n;
        if (threw) { EXPECT_TRUE(old) << name << " failed at call " << n << " but the photo changed"; }
        if (fresh) checkNew(photo);
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            auto file = entry.path().filename().string();
            if (file != photo.filename().string()) {
                EXPECT_TRUE(isLeftoverName(file, photo.filename().string())) << file << " after call " << n;
            }
        }
    }
    EXPECT_TRUE(completed) << name;
    EXPECT_GT(n, 20u) << name << ": the operation should pass through the seam many times";
}

TEST(EmbeddedIPTC, leavesTheOldOrTheNewFileWhicheverSystemCallFails) {
    const auto patch = allFields();
    for (const auto& c : {std::pair{"credits_iim.jpg", "photo.jpg"}, std::pair{"credits.tif", "photo.tif"}}) {
        expectOldOrNewAtEachFault(
            c.second, [&](const TempDir& dir) { return copyFixture(dir, c.first, c.second); },
            [&](const fs::path& photo) { EmbeddedIPTC::write(patch, kDate, photo, [](const auto&) {}); },
            [&](const fs::path& photo) {
                EXPECT_NO_THROW(EmbeddedIPTC::verifyPatch(patch, EmbeddedIPTC::read(photo).fields));
            });
    }
}

// A TIFF without a packet is rendered from the disk before it is written, to prove the new
// packet harmless. A read that fails there, or anywhere before the write, is the disk's: io with
// the system's text, so that the caller offers a retry, never a refusal of the photo itself.
TEST(EmbeddedIPTC, tellsAFailedReadOfATIFFBeingRenderedAsTheDisks) {
    const IPTCPatch patch({{IPTCField::creator, "Anna Rossi"}});
    for (const int error : {EIO, ENOSPC, EACCES}) {
        bool completed = false;
        std::size_t failedBeforeJournal = 0;
        for (std::size_t n = 1; n < 200 && !completed; ++n) {
            SCOPED_TRACE(std::string(std::strerror(error)) + ", read " + std::to_string(n));
            TempDir dir;
            auto photo = copyFixture(dir, "plain.tif", "plain.tif");
            const auto original = test::readBytes(photo);
            Recorder recorder;
            sys::FailNth fault(n, error, {sys::Call::pread});
            std::optional<PhotoFileError> failure;
            {
                sys::ScopedHook scope(fault);
                try {
                    EmbeddedIPTC::write(patch, kDate, photo, recorder.callback());
                } catch (const PhotoFileError& e) { failure = e; }
            }
            completed = !fault.fired();
            if (!failure) continue;
            if (recorder.calls == 0) {
                ++failedBeforeJournal;
                EXPECT_EQ(*failure, PhotoFileError::io(std::strerror(error)));
            }
            EXPECT_EQ(test::readBytes(photo), original);
        }
        EXPECT_TRUE(completed);
        EXPECT_GT(failedBeforeJournal, 2u) << "the rendering reads the file";
    }
}

// The undo's own new file (a JPEG's head, a TIFF's spans put back or its values on a canvas)
// goes through the same safe replacement.
TEST(EmbeddedIPTC, leavesTheWrittenOrTheRestoredFileWhicheverSystemCallFails) {
    const auto patch = allFields();
    struct Case {
        std::string fixture, name;
        bool changedSince;
    } cases[] = {
        {"credits_iim.jpg", "photo.jpg", false},
        {"credits.tif", "exact.tif", false},
        {"credits.tif", "values.tif", true},
    };
    for (const auto& c : cases) {
        // The written (and maybe since changed) photo is made once and laid down for each fault:
        // the undo knows the file by its bytes alone.
        std::optional<EmbeddedSnapshot> snapshot;
        ByteVector prepared;
        {
            TempDir once;
            auto photo = copyFixture(once, c.fixture, c.name);
            auto written = EmbeddedIPTC::write(patch, kDate, photo, [](const auto&) {});
            ASSERT_TRUE(written) << c.name;
            snapshot = written->before;
            if (c.changedSince) test::run("exiftool -q -overwrite_original -XMP-xmp:Rating=3 '" + photo.string() + "'");
            prepared = test::readBytes(photo);
        }
        expectOldOrNewAtEachFault(
            c.name, [&](const TempDir& dir) { return writePhoto(dir, c.name, prepared); },
            [&](const fs::path& photo) { EmbeddedIPTC::restore(*snapshot, patch, photo); },
            [&](const fs::path& photo) {
                const auto& old = snapshot->xmp;
                EXPECT_EQ(EmbeddedIPTC::read(photo).fields, old ? SidecarIPTC::read(*old) : IPTCFields{}) << c.name;
            },
            c.changedSince ? 8 : 0);  // the seconds of the packet's date, when the values are put back
    }
}

// ---- what we do not edit survives

// A Canon-style maker note: a plain IFD whose values are addressed from the TIFF header.
ByteVector jpegWithMakerNote() {
    test::TiffWriter w(true);
    auto ascii = [](std::uint16_t tag, std::string_view text, std::size_t room) {
        ByteVector v(text.begin(), text.end());
        v.resize(room, 0);
        return test::TiffWriter::Tag{tag, 2, static_cast<std::uint32_t>(room), v};
    };
    auto ifd0 = w.ifd({ascii(271, "Canon", 6), ascii(272, "Canon EOS 5D", 13), ascii(315, "Old artist", 40),
                       ascii(33432, "Old copyright", 60), w.longTag(34665, {0})});
    w.setFirstIFD(ifd0.offset);
    const std::uint32_t exifAt = w.here() + w.here() % 2;
    const std::uint32_t makerAt = exifAt + 2 + 2 * 12 + 4;
    auto maker = test::TiffWriter::piece(true, makerAt);
    maker.ifd({ascii(0x0006, "Canon EOS 5D", 24), ascii(0x0007, "Firmware 1.1.1", 24), ascii(0x0009, "Anna Rossi", 32),
               maker.longTag(0x000c, {1234567}), maker.longTag(0x0010, {0x80000213})});
    auto exif = w.ifd(
        {{36864, 7, 4, test::bytesOf("0230")}, {37500, 7, static_cast<std::uint32_t>(maker.data.size()), maker.data}});
    EXPECT_EQ(exif.offset, exifAt);
    w.set32(ifd0.entryAt.back() + 8, exifAt);
    auto scan = test::readBytes(fs::path(VARNELT_FIXTURES) / "credits_iim.jpg");
    auto sos = EmbeddedState::imageData(scan).front();
    ByteVector out = {0xFF, 0xD8};
    auto app1 = test::segmentBytes(0xE1, test::concat({test::bytesOf(std::string("Exif\0\0", 6)), w.data}));
    out.insert(out.end(), app1.begin(), app1.end());
    // The tables and frame header of a real JPEG, so that exiftool sees a whole image.
    for (const auto& s : JPEGSegments::parse(Bytes::borrowing(scan)))
        if (s.marker == 0xDB || s.marker == 0xC0 || s.marker == 0xC4)
            out.insert(out.end(), scan.begin() + s.offset, scan.begin() + s.end);
    out.insert(out.end(), sos.begin(), sos.end());
    return out;
}

std::size_t makerNoteTags(const fs::path& photo) {
    auto tool = exiftool(photo, "-Canon:all");
    std::size_t n = 0;
    for (const auto& [key, value] : tool.items()) n += key.rfind("Canon:", 0) == 0;
    return n;
}

TEST(EmbeddedIPTC, keepsTheExifSegmentAndMakerNoteExceptTheTwoRightsValues) {
    TempDir dir;
    auto photo = writePhoto(dir, "canon.jpg", jpegWithMakerNote());
    const auto original = test::readBytes(photo);
    const auto tagsBefore = makerNoteTags(photo);
    ASSERT_GE(tagsBefore, 4u);

    auto written = EmbeddedIPTC::write(allFields(), kDate, photo, [](const auto&) {});
    ASSERT_TRUE(written);
    const auto after = test::readBytes(photo);
    auto exifOf = [](const ByteVector& bytes) {
        auto segments = JPEGSegments::parse(Bytes::borrowing(bytes));
        const auto* s = JPEGSegments::firstExif(segments);
        return ByteVector(bytes.begin() + s->offset, bytes.begin() + s->end);
    };
    auto before = exifOf(original), now = exifOf(after);
    ASSERT_EQ(before.size(), now.size());
    // Blank out the two values; everything else must be the same bytes.
    auto exif = *exifTIFF(Bytes::borrowing(original));
    const auto exifStart = JPEGSegments::firstExif(JPEGSegments::parse(Bytes::borrowing(original)))->offset;
    for (std::uint16_t tag : {315, 33432}) {
        const auto* e = exif.ifds.front().entry(tag);
        for (std::uint32_t i = 0; i < e->count; ++i) {
            before[*e->valueOffset - exifStart + i] = 0;
            now[*e->valueOffset - exifStart + i] = 0;
        }
    }
    EXPECT_EQ(before, now);
    expectSameImageData(original, after);
    EXPECT_EQ(makerNoteTags(photo), tagsBefore);
    auto tool = exiftool(photo);
    EXPECT_EQ(at(tool, {"IFD0:Artist"}), "Anna Rossì; Bruno Verdi");
    EXPECT_EQ(at(tool, {"IFD0:Copyright"}), "© 2024 Anna Rossì 📷");
}

}  // namespace
}  // namespace varnelt
