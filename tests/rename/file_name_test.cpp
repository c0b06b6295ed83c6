/*
 * Checks how names are split into base and extension, how an extension decides the kind of file,
 * and which date a rename subject goes by. Names pass through parse or composed, which bring them
 * into composed Unicode form, or are built directly as two parts, which keeps the spelling given.
 * Equality and hashing are tested together, because values that compare equal must also hash alike
 * to work as keys in unordered containers.
 */
#include "rename/file_name.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "rename/rename_subject.hpp"

namespace varnelt {
namespace {

TEST(FileName, splitsNamesFoundOnDiskWithCompoundSidecarExtensions) {
    struct Case {
        std::string name, base, ext;
    };
    // A sidecar extension takes the one before it along only if that is a photo or video extension
    // and a base remains in front: IMG_0001.CR2.xmp gives CR2.xmp, but notes.backup.xmp gives xmp.
    // A dot at the very start or end does not split.
    const std::vector<Case> cases = {
        {"IMG_0001.CR2.xmp", "IMG_0001", "CR2.xmp"},
        {"IMG_1.JPG.XMP", "IMG_1", "JPG.XMP"},        // compared without case, kept as written
        {"IMG_1.NEF.pp3", "IMG_1", "NEF.pp3"},        // development settings count as sidecars
        {"notes.backup.xmp", "notes.backup", "xmp"},  // not after a photo or video extension
        {".CR2.xmp", ".CR2", "xmp"},                  // the inner dot is the first character
        {".hidden", ".hidden", ""},
        {"name.", "name.", ""},
        {"a.b.c", "a.b", "c"},
        {"IMG_1", "IMG_1", ""},
        {"", "", ""},
        {"Cafe\u0301.jpe\u0301g", "Caf\u00E9", "jp\u00E9g"},  // decomposed in, composed out
        {"x.\u0301", "x.\u0301", ""},                         // a dot with a mark is no dot
        {"photo.\u0301.jpg", "photo.\u0301", "jpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = FileName::parse(c.name);
        // Comparing the strings directly shows that the bytes were composed; comparing two
        // FileName values would pass for either spelling.
        EXPECT_EQ(parsed.base, c.base);  // bytes, not only canonical equality
        EXPECT_EQ(parsed.ext, c.ext);
    }
    // An empty extension adds no dot, so a name without one survives splitting and joining.
    EXPECT_EQ((FileName{"IMG_1", ""}.fullName()), "IMG_1");
    EXPECT_EQ((FileName{"IMG_1", "CR2.xmp"}.fullName()), "IMG_1.CR2.xmp");
    const auto composed = FileName::composed("Cafe\u0301", "JPE\u0301G");
    EXPECT_EQ(composed.base, "Caf\u00E9");
    EXPECT_EQ(composed.ext, "JP\u00C9G");
    // Equal and hashed alike when canonically equivalent; letter case counts.
    const FileName nfc{"Caf\u00E9", "jpg"}, nfd{"Cafe\u0301", "jpg"};
    // The two spellings of é differ in bytes, so both the comparison and the hash have to look
    // past the encoding.
    EXPECT_EQ(nfc, nfd);
    EXPECT_EQ(std::hash<FileName>{}(nfc), std::hash<FileName>{}(nfd));
    EXPECT_NE(nfc, (FileName{"caf\u00E9", "jpg"}));
}

TEST(FileKind, tellsTheKindByTheLastExtensionFromTheFormatCatalogue) {
    struct Case {
        const char* text;
        FileKind kind;
    };
    // The text may be a bare extension, a compound one or a whole name, and the part after the
    // last dot decides: CR2.xmp is a sidecar although CR2 alone is raw. Trailing dots are skipped,
    // so "jpg.." still counts as jpg, while "..." leaves nothing to look up.
    const std::vector<Case> cases = {
        {"CR2", FileKind::raw},         {"DNG", FileKind::raw},     {"xml", FileKind::sidecar},
        {"MP3", FileKind::audio},       {"wav", FileKind::audio},   {"PDF", FileKind::pdf},
        {"CR2.xmp", FileKind::sidecar}, {"", FileKind::other},      {"txt", FileKind::other},
        {"HEIC", FileKind::image},      {"insp", FileKind::image},  {"braw", FileKind::video},
        {"360", FileKind::video},       {"thm", FileKind::sidecar}, {"pp3", FileKind::sidecar},
        {"IMG_1.JPG", FileKind::image}, {"jpg..", FileKind::image}, {"...", FileKind::other},
        {"M\u212AV", FileKind::video},  // the Kelvin sign lower-cases to k
    };
    for (const auto& c : cases) EXPECT_EQ(FileKind::of(c.text), c.kind) << c.text;

    // Text forms are the exact case names.
    for (auto kind : FileKind::allCases()) {
        EXPECT_EQ(FileKind::fromText(kind.text()), kind);
        EXPECT_EQ(nlohmann::json(kind).get<FileKind>(), kind);
    }
    // Unlike extensions, kind names are matched with their case, and JSON takes neither a wrong
    // case nor a number.
    EXPECT_EQ(FileKind::fromText("Raw"), std::nullopt);
    EXPECT_THROW(nlohmann::json("Raw").get<FileKind>(), nlohmann::json::exception);
    EXPECT_THROW(nlohmann::json(0).get<FileKind>(), nlohmann::json::exception);
}

TEST(RenameSubject, takesTheCaptureDateElseADateUnderTheDateKey) {
    const Instant shot = Instant{} + std::chrono::seconds(1'700'000'000);
    const Instant other = shot + std::chrono::hours(5);
    struct Case {
        std::optional<Instant> captureDate;
        Metadata metadata;
        std::optional<Instant> effective;
    };
    // A set capture date wins over the metadata. Otherwise the value under the date key counts
    // only if it is a real date: text or an integer there is not converted, and the created key is
    // not consulted.
    const std::vector<Case> cases = {
        {shot, {}, shot},
        {std::nullopt, {{MetadataKey::date, MetadataValue::date(other)}}, other},
        {shot, {{MetadataKey::date, MetadataValue::date(other)}}, shot},
        {std::nullopt, {{MetadataKey::date, MetadataValue::text("2024-01-01")}}, std::nullopt},
        {std::nullopt, {{MetadataKey::date, MetadataValue::integer(1'700'000'000)}}, std::nullopt},
        {std::nullopt, {{MetadataKey::created, MetadataValue::date(other)}}, std::nullopt},
    };
    for (const auto& c : cases) {
        const RenameSubject subject(FileName::parse("IMG_1.CR2"), "/photos", c.captureDate, std::nullopt, std::nullopt,
                                    c.metadata);
        EXPECT_EQ(subject.effectiveDate(), c.effective);
    }

    const RenameSubject a(FileName::parse("IMG_1.CR2"), "/photos", shot, "Model X9", "X9",
                          {{MetadataKey::iso, MetadataValue::integer(100)}});
    // Starting from a copy, a single changed metadata value is enough to make the subjects
    // unequal.
    RenameSubject b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<RenameSubject>{}(a), std::hash<RenameSubject>{}(b));
    b.metadata[MetadataKey::iso] = MetadataValue::integer(200);
    EXPECT_NE(a, b);
    // Texts other than the folder are equal when canonically equivalent.
    const RenameSubject composed(FileName{"Caf\u00E9", "CR2"}, "/photos", shot, "R\u00E9flex", "X9",
                                 {{MetadataKey::city, MetadataValue::text("S\u00E8te")}});
    // Base, model and city each use the other spelling here, so the comparison has to reach into
    // the metadata values too.
    const RenameSubject decomposed(FileName{"Cafe\u0301", "CR2"}, "/photos", shot, "Re\u0301flex", "X9",
                                   {{MetadataKey::city, MetadataValue::text("Se\u0300te")}});
    EXPECT_EQ(composed, decomposed);
    EXPECT_EQ(std::hash<RenameSubject>{}(composed), std::hash<RenameSubject>{}(decomposed));
    // Folders compare byte for byte: on Linux the two spellings are two folders.
    const RenameSubject inOtherSpelling(FileName::parse("IMG_1.CR2"), "/Cafe\u0301", shot, "Model X9", "X9", {});
    const RenameSubject inComposed(FileName::parse("IMG_1.CR2"), "/Caf\u00E9", shot, "Model X9", "X9", {});
    // These two differ in nothing but the folder's spelling. Treating them as equal would merge
    // files from separate directories.
    EXPECT_NE(inOtherSpelling, inComposed);
}

}  // namespace
}  // namespace varnelt
