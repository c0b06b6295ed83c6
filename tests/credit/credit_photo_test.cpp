// Where a photo's credit goes, what its own metadata says, and the values it holds now.
#include "credit/credit_photo.hpp"

#include <gtest/gtest.h>

#include "credit/credit_target.hpp"
#include "credit/credit_write_error.hpp"
#include "platform/dates.hpp"
#include "support/test_support.hpp"
#include "support/test_values.hpp"

namespace varnelt {
namespace {

namespace fs = std::filesystem;
using F = IPTCField;

using test::at;

// A small JPEG made by ImageMagick and tagged by exiftool with the given arguments.
fs::path taggedPhoto(const fs::path& folder, const std::string& name, const std::string& exiftoolArguments) {
    const auto path = folder / name;
    // Path and arguments go through a shell. The path is put in single quotes, so it must not
    // contain one, while the arguments go in as they are and the caller quotes them. With
    // -overwrite_original exiftool leaves no backup copy in the folder.
    test::run("convert -size 8x8 xc:gray '" + path.string() + "'");
    if (!exiftoolArguments.empty())
        test::run("exiftool -q -overwrite_original " + exiftoolArguments + " '" + path.string() + "'");
    return path;
}

TEST(CreditTarget, goesByNameTwinAndContentCredentials) {
    test::TempDir dir;
    // One letter is enough as content, because the answers below depend on names and on which
    // files lie side by side.
    for (const char* name : {"IMG_1.CR3", "img_2.cr3", "B.HEIC", "B.CR2", "C.heic", "S.jpg", "S.c2pa"})
        test::writeText(dir / name, "x");
    using C = CreditTarget::Case;
    // B.HEIC lies beside B.CR2 and so is the twin of a raw file, while C.heic stands alone and
    // gets a sidecar. The sidecar takes the stem, so IMG_1.CR3 leads to IMG_1.xmp. The names from
    // D.DNG to H.png have no file on disk, and of() answers for them all the same.
    const std::pair<const char*, CreditTarget> cases[] = {
        {"IMG_1.CR3", CreditTarget::sidecar(dir / "IMG_1.xmp")},
        {"img_2.cr3", CreditTarget::sidecar(dir / "img_2.xmp")},
        {"B.HEIC", CreditTarget::twinOfRaw()},
        {"C.heic", CreditTarget::sidecar(dir / "C.xmp")},
        {"D.DNG", CreditTarget::embedded()},
        {"E.JPEG", CreditTarget::embedded()},
        {"E.jpg", CreditTarget::embedded()},
        {"F.TIF", CreditTarget::embedded()},
        {"G.MOV", CreditTarget::unsupported()},
        {"H.png", CreditTarget::unsupported()},
        {"S.jpg", CreditTarget::embedded()},
    };
    for (const auto& [name, target] : cases) EXPECT_EQ(CreditTarget::of(dir / name), target) << name;
    // of() says embedded for this same photo; inspect() also takes account of S.c2pa beside it.
    // For the raw file the two agree.
    EXPECT_EQ(CreditTarget::inspect(dir / "S.jpg").caso(), C::signed_);
    EXPECT_EQ(CreditTarget::inspect(dir / "IMG_1.CR3"), CreditTarget::sidecar(dir / "IMG_1.xmp"));
    // signed is a C++ keyword, hence the underscore in the enumerator, which the text form leaves
    // out.
    EXPECT_EQ(toText(C::signed_), "signed");
    EXPECT_EQ(toText(CreditWriteError::Case::signed_), "signed");
    EXPECT_EQ(creditWriteErrorFromText("busy"), CreditWriteError::Case::busy);
}

TEST(PhotoFacts, readsOffsetsAndCaptureDates) {
    // The sign covers both parts: "-05:30" is -(5 * 3600 + 30 * 60) = -19800. Single digits are
    // accepted, so "+2:5" is 7200 + 300 = 7500. A sign and exactly two parts are required, and
    // hours that are out of range or too long for an integer give no zone.
    const std::pair<const char*, std::optional<int>> offsets[] = {
        {"+02:00", 7200},
        {"-05:30", -19800},
        {"+0200", std::nullopt},
        {"Z", std::nullopt},
        {"+02:00:00", std::nullopt},
        {"", std::nullopt},
        {"+2:5", 7500},
        {"+99:00", std::nullopt},
        {"+99999999999999999:00", std::nullopt},
        {"02:00:00", std::nullopt},
    };
    for (const auto& [text, seconds] : offsets) {
        const auto zone = PhotoFacts::offsetZone(text);
        EXPECT_EQ(zone.has_value(), seconds.has_value()) << text;
        if (zone && seconds) { EXPECT_EQ(zone->secondsFromGMT(Instant{}), *seconds) << text; }
    }
    const auto plusTwo = TimeZone::fixedOffset(7200);
    EXPECT_EQ(PhotoFacts::captureDate("2024:04:07 10:00:00", plusTwo), at("2024-04-07T08:00:00Z"));
    // The fraction and the offset inside the text are ignored. The zone passed in decides, so
    // 10:00 becomes 08:00 UTC; with +05:00 it would have been 05:00.
    EXPECT_EQ(PhotoFacts::captureDate("2024:04:07 10:00:00.25+05:00", plusTwo), at("2024-04-07T08:00:00Z"));
    // Dates with dashes are refused, and so is the form filled with blanks that EXIF allows for an
    // unknown date.
    EXPECT_EQ(PhotoFacts::captureDate("2024-04-07 10:00:00", plusTwo), std::nullopt);
    EXPECT_EQ(PhotoFacts::captureDate("    :  :     :  :  ", plusTwo), std::nullopt);
}

TEST(PhotoFacts, readsTheTagsOfJPEGAndHEIC) {
    test::TempDir dir;
    // The space at the end matters: the HEIC command puts the quoted path straight after this
    // string.
    const std::string capture = "-DateTimeOriginal='2024:04:07 10:00:00' -OffsetTimeOriginal=+02:00 ";
    // HEIC through ImageMagick, then exiftool for its EXIF.
    const auto heic = dir / "H.heic";
    test::run("convert -size 8x8 xc:gray '" + heic.string() + "'");
    test::run("exiftool -q -overwrite_original " + capture + "'" + heic.string() + "'");
    for (const auto& photo : {taggedPhoto(dir.path(), "A.jpg", capture), heic}) {
        const auto facts = PhotoFacts::read(photo);
        EXPECT_EQ(facts.date, at("2024-04-07T08:00:00Z")) << photo;
        // An ASSERT, because the next line dereferences the zone.
        ASSERT_TRUE(facts.timeZone) << photo;
        EXPECT_EQ(facts.timeZone->secondsFromGMT(Instant{}), 7200);
    }

    // No offset: the current zone, and no zone in the facts.
    const auto local = PhotoFacts::read(taggedPhoto(dir.path(), "L.jpg", "-DateTimeOriginal='2024:04:07 10:00:00'"));
    // The expected value is worked out with the current zone too, so the test holds on a machine
    // in any zone.
    EXPECT_EQ(local.date, PhotoFacts::captureDate("2024:04:07 10:00:00", TimeZone::current()));
    EXPECT_FALSE(local.timeZone);

    const auto blank = PhotoFacts::read(
        taggedPhoto(dir.path(), "B.jpg",
                    "-Model='   ' -Artist=' ' -IPTC:By-line=Ann -IPTC:By-line=Bo -IPTC:CopyrightNotice=' (c) Bo ' "
                    "-ExifIFD:SerialNumber=' 0123 ' -ModifyDate='2023:01:02 03:04:05'"));
    // A model made of spaces is trimmed to an empty string, yet there is no camera. The blank
    // Artist gives way to the two By-lines, joined into one text, and without a DateTimeOriginal
    // the date comes from ModifyDate.
    EXPECT_EQ(blank.model, "");
    EXPECT_EQ(blank.camera, std::nullopt);
    EXPECT_EQ(blank.artist, "Ann; Bo");
    EXPECT_EQ(blank.copyright, "(c) Bo");
    // The serial is kept as text, so trimming takes the spaces and leaves the leading zero.
    EXPECT_EQ(blank.serial, "0123");
    EXPECT_EQ(blank.date, PhotoFacts::captureDate("2023:01:02 03:04:05", TimeZone::current()));

    const auto tagged = PhotoFacts::read(fs::path(VARNELT_FIXTURES) / "credit_tags.jpg");
    EXPECT_EQ(tagged.camera, "Canon EOS R5");
    EXPECT_EQ(tagged.artist, "Anna Rossi");  // TIFF Artist before the By-line
    EXPECT_EQ(tagged.copyright, "(c) 2023 Anna Rossi");
    EXPECT_EQ(tagged.serial, "012345678901");

    test::writeText(dir / "N.jpg", "not a photo");
    // A file that is no photo and one that does not exist both give empty facts and no exception.
    EXPECT_EQ(PhotoFacts::read(dir / "N.jpg"), PhotoFacts::Facts{});
    EXPECT_EQ(PhotoFacts::read(dir / "absent.jpg"), PhotoFacts::Facts{});
}

TEST(CreditPhoto, readsStoredValuesWithTheAuthorOfTheEXIFAsFallback) {
    test::TempDir dir;
    const auto jpeg = taggedPhoto(dir.path(), "IMG_7.jpg", "-Artist=Ann -Copyright='(c) Ann' -XMP-dc:Title=Gara");
    const auto read = CreditPhoto::read(jpeg, "R5", 3, 9);
    // stored has no creator, because the name stands only in the EXIF Artist; current fills the
    // gap from there. The title comes from the XMP and is in stored as it is.
    EXPECT_EQ(read.stored.value(F::creator), "");
    EXPECT_EQ(read.stored.value(F::title), "Gara");
    EXPECT_EQ(read.current.value(F::creator), "Ann");
    EXPECT_EQ(read.current.value(F::copyright), "(c) Ann");
    EXPECT_EQ(read.photo.fileName, "IMG_7");
    EXPECT_EQ(read.photo.body, "R5");
    EXPECT_EQ(read.photo.number, 3);
    EXPECT_EQ(read.photo.total, 9);

    // Facts handed in are used as they are.
    PhotoFacts::Facts facts;
    facts.artist = "Bo";
    facts.timeZone = TimeZone::fixedOffset(3600);
    const auto given = CreditPhoto::read(jpeg, std::nullopt, std::nullopt, std::nullopt, facts);
    EXPECT_EQ(given.current.value(F::creator), "Bo");
    EXPECT_EQ(given.current.value(F::copyright), "");
    EXPECT_EQ(given.photo.timeZone, TimeZone::fixedOffset(3600));

    // A RAW file without a sidecar holds nothing yet; one with a Latin-1 sidecar cannot be read.
    test::writeText(dir / "R.CR3", "raw");
    const auto raw = CreditPhoto::read(dir / "R.CR3");
    EXPECT_EQ(raw.stored, IPTCFields());
    EXPECT_EQ(raw.current, IPTCFields());
    // A sidecar that does not exist is told apart from one that cannot be read, which throws.
    EXPECT_EQ(CreditWriter::readSidecar(dir / "R.xmp"), std::nullopt);
    // The byte 0xE0 is a letter in Latin-1, but in UTF-8 it opens a sequence of three bytes, which
    // the "<" after it cannot continue.
    test::writeText(dir / "R.xmp", "<x:xmpmeta xmlns:x='adobe:ns:meta/'>Citt\xe0</x:xmpmeta>");
    const std::pair<fs::path, CreditWriteError::Case> refusals[] = {
        {dir / "R.CR3", CreditWriteError::Case::unreadableSidecar},
        {dir / "T.HEIC", CreditWriteError::Case::twinOfRaw},
        {dir / "V.mov", CreditWriteError::Case::unsupported},
    };
    // T.HEIC is refused because T.NEF lies beside it, so both have to exist before the loop. V.mov
    // is not created, and its refusal goes by the name.
    test::writeText(dir / "T.HEIC", "heic");
    test::writeText(dir / "T.NEF", "raw");
    for (const auto& [photo, caso] : refusals) {
        try {
            (void)CreditPhoto::currentFields(photo);
            ADD_FAILURE() << photo;
        } catch (const CreditWriteError& e) { EXPECT_EQ(e.caso(), caso) << photo; }
    }
    // A target that takes no credit plans nothing; an unreadable sidecar is an error here too.
    CreditGlobal global;
    global.layer.setRule({"Mario Rossi", std::nullopt}, F::creator);
    const auto resolved = CreditResolved::resolve(global);
    EXPECT_EQ(CreditPhoto::plannedPatch(dir / "T.HEIC", resolved, std::nullopt), std::nullopt);
    EXPECT_EQ(CreditPhoto::plannedPatch(dir / "V.mov", resolved, std::nullopt), std::nullopt);
    EXPECT_THROW((void)CreditPhoto::plannedPatch(dir / "R.CR3", resolved, std::nullopt), CreditWriteError);
}

TEST(CreditPhoto, plansThePatchATemplateWouldWrite) {
    test::TempDir dir;
    // Without an offset the date is read in the current zone; a day in April stays in 2024
    // whichever zone that is.
    const auto jpeg = taggedPhoto(dir.path(), "P.jpg", "-Artist=Ann -DateTimeOriginal='2024:04:07 10:00:00'");
    CreditGlobal global;
    global.layer.setRule({"Mario Rossi", WriteMode::ifEmpty}, F::creator);  // kept: the EXIF names Ann
    global.layer.setRule({"\u00a9 {anno}", std::nullopt}, F::copyright);
    const auto patch = CreditPhoto::plannedPatch(jpeg, CreditResolved::resolve(global), std::nullopt);
    ASSERT_TRUE(patch);
    EXPECT_EQ(*patch, IPTCPatch({{F::copyright, "\u00a9 2024"}, {F::copyrightStatus, "True"}}, {}));

    CreditGlobal keepOnly;
    // With its one rule kept there is nothing to write, and the result is no patch at all, not an
    // empty one.
    keepOnly.layer.setRule({"Mario Rossi", WriteMode::ifEmpty}, F::creator);
    EXPECT_EQ(CreditPhoto::plannedPatch(jpeg, CreditResolved::resolve(keepOnly), std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace varnelt
