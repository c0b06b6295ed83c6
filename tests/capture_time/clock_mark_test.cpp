/*
 * Exercises a clock-correction mark that lives as varnelt: properties in XMP text: parsing,
 * writing, removal, comparison with a photo's date, JSON coding and lookup on disk. Most tests
 * build a packet from attribute text, or write a mark into nothing, then read the result back and
 * compare the whole mark. Dates go through both EXIF form (colons and a space) and XMP form
 * (hyphens and a T), and several tests depend on which one is given. The zone-dependent tests
 * change TZ for the whole process, so their scope object must outlive each check. The last two
 * tests cover which neighbouring photo shares a sidecar and when a DNG has no XMP.
 */
#include "capture_time/clock_mark.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

#include "capture_time/photos.hpp"
#include "capture_time/xmp_helpers.hpp"
#include "support/test_support.hpp"

namespace varnelt {
namespace {

namespace fs = std::filesystem;
using namespace test;

// Also the expected result for the text 2024-05-06T09:08:09+02:00, since two hours less gives
// 07:08:09Z.
const Instant kWritten = *dates::parseISO8601("2024-05-06T07:08:09Z");

// The attributes go unescaped inside the start tag and the body between the tags, so a test can
// give the same property in either XMP form. Only the varnelt, rdf and x prefixes are declared
// here; a test that uses xmp: passes its declaration among the attributes.
std::string description(const std::string& attributes, const std::string& body = "") {
    return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
           "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n<rdf:Description rdf:about=\"\" "
           "xmlns:varnelt=\"https://varnelt.it/ns/1.0/\" " +
           attributes + ">" + body + "</rdf:Description></rdf:RDF></x:xmpmeta>";
}

// Runs the test body with TZ set, then puts it back.
struct ZoneScope {
    explicit ZoneScope(const char* zone) {
        // Copied into a string before setenv runs, because the pointer getenv returns may no
        // longer hold the old value afterwards.
        if (const char* old = std::getenv("TZ")) saved = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // A TZ that was absent is unset again rather than given some value, and tzset makes the C
    // library take up the restored zone.
    ~ZoneScope() {
        if (saved) ::setenv("TZ", saved->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }
    // None means TZ was not set when the scope began.
    std::optional<std::string> saved;
};

TEST(ClockMark, theEmptyPacketIsSevenLinesOf255Bytes) {
    const auto& packet = ClockMark::emptyPacket();
    EXPECT_EQ(packet.size(), 255u);
    EXPECT_EQ(std::count(packet.begin(), packet.end(), '\n'), 7);
    // These 20 characters are the whole closing instruction and its newline, so no padding follows
    // it. The size above is in bytes: the byte order mark in the opening instruction counts as
    // three.
    EXPECT_EQ(packet.substr(packet.size() - 20), "<?xpacket end=\"w\"?>\n");
    EXPECT_EQ(ClockMark::namespaceURI.substr(0, 8), "https://");
    EXPECT_TRUE(ClockMark::namespaceURI.ends_with("/ns/1.0/"));
}

TEST(ClockMark, readsTheMarkOnlyWithAnOriginalAndAWholeOffset) {
    // The trailing space separates this attribute from the one each case appends.
    const std::string original = "varnelt:ClockOriginal=\"2024-05-01T10:20:30\" ";
    struct Case {
        std::string text;
        std::optional<std::int64_t> offset;
    };
    // Surrounding blanks and a plus sign are accepted, and the offset may be an element instead of
    // an attribute. A fraction, no digits, or 9223372036854775808, one above the largest 64-bit
    // signed value, gives no mark at all rather than a rounded or wrapped offset.
    const Case cases[] = {
        {description(original + "varnelt:ClockOffset=\" +120\t\""), 120},
        {description(original + "varnelt:ClockOffset=\"-3600\""), -3600},
        {description(original, "<varnelt:ClockOffset>7</varnelt:ClockOffset>"), 7},
        {description(original + "varnelt:ClockOffset=\"12.5\""), std::nullopt},
        {description(original + "varnelt:ClockOffset=\"\""), std::nullopt},
        {description(original + "varnelt:ClockOffset=\"+\""), std::nullopt},
        {description(original + "varnelt:ClockOffset=\"9223372036854775808\""), std::nullopt},
        {description("varnelt:ClockOffset=\"5\""), std::nullopt},
        {description(original), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto mark = ClockMark::read(c.text);
        // Presence is asserted first, so the offsets are compared only when both exist; a mismatch
        // ends the test and the later cases do not run.
        ASSERT_EQ(mark.has_value(), c.offset.has_value());
        if (mark) { EXPECT_EQ(mark->offset, *c.offset); }
    }
    const auto full = ClockMark::read(description(original + "varnelt:ClockOffset=\"1\" varnelt:ClockBody=\"R5 #1\" "
                                                             "varnelt:ClockWritten=\"2024-05-06T09:08:09+02:00\" "
                                                             "varnelt:ClockFile=\"IMG_1.CR3\""));
    EXPECT_EQ(full, (ClockMark{"2024-05-01T10:20:30", 1, "R5 #1", kWritten, "IMG_1.CR3"}));
    // The written time is optional, so text that is no date loses only that field and the mark
    // itself survives.
    const auto badWritten =
        ClockMark::read(description(original + "varnelt:ClockOffset=\"1\" varnelt:ClockWritten=\"ieri\""));
    ASSERT_TRUE(badWritten);
    EXPECT_FALSE(badWritten->written);
    // C3 opens a two-byte UTF-8 sequence and 28 cannot continue it. The clock properties are well
    // formed, yet the bytes give no mark.
    const std::string broken = description(original + "varnelt:ClockOffset=\"1\" a:b=\"\xC3\x28\"");
    EXPECT_FALSE(ClockMark::readData(std::span(reinterpret_cast<const std::uint8_t*>(broken.data()), broken.size())));
}

TEST(ClockMark, writesIntoNothingTheExactPacketAndReadsItBack) {
    ZoneScope zone("UTC");
    const ClockMark mark{"2024-05-01T10:20:30", 3600, "R5", kWritten, "IMG_1.JPG"};
    // The arguments after the mark are the XMP text to change, the shift in seconds for its dates,
    // and a capture date to fall back on. With no text, writing starts from the empty packet.
    const auto text = ClockMark::write(mark, std::nullopt, 0, std::nullopt);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text,
              "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
              "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"Varnelt\">\n"
              " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
              // Each property goes right after the declarations: the last one set stands first.
              "  <rdf:Description xmlns:varnelt=\"https://varnelt.it/ns/1.0/\" varnelt:ClockFile=\"IMG_1.JPG\" "
              "varnelt:ClockWritten=\"2024-05-06T07:08:09Z\" varnelt:ClockBody=\"R5\" varnelt:ClockOffset=\"3600\" "
              "varnelt:ClockOriginal=\"2024-05-01T10:20:30\" rdf:about=\"\"/>\n"
              " </rdf:RDF>\n"
              "</x:xmpmeta>\n"
              "<?xpacket end=\"w\"?>\n");
    EXPECT_EQ(ClockMark::read(*text), mark);
    // Equality to the byte shows that removal also takes out the namespace declaration that
    // writing added.
    EXPECT_EQ(ClockMark::remove(*text), ClockMark::emptyPacket());
    // A none field removes its property; a negative offset has its sign.
    ClockMark bare{"2024-05-01T10:20:30", -60, std::nullopt, std::nullopt, std::nullopt};
    // Writes over text that already holds a body, a written time and a file, so any of them left
    // behind would make the read-back differ from the bare mark.
    const auto over = ClockMark::write(bare, text, 0, std::nullopt);
    EXPECT_EQ(ClockMark::read(*over), bare);
    EXPECT_EQ(xmpValue("varnelt:ClockOffset", *over), "-60");
    EXPECT_EQ(over->find("ClockBody"), std::string::npos);
    // Text without an rdf:RDF element gives no result; writing does not build the missing
    // structure.
    EXPECT_FALSE(ClockMark::write(mark, std::string("<x:xmpmeta/>"), 0, std::nullopt));
}

TEST(ClockMark, writingWithAShiftMovesTheXMPDatesAndFillsTheOriginalDate) {
    const ClockMark mark{"2024-05-01T23:30:00", 3600, std::nullopt, std::nullopt, std::nullopt};
    const std::string created = description("xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"",
                                            "<xmp:CreateDate>2024-05-01T23:30:00.00+02:00</xmp:CreateDate>");
    // One hour after 23:30 crosses midnight, so the day moves to 2 May while the fraction and the
    // +02:00 stay as written. The original date is filled from the moved creation date, not from
    // the value before the shift.
    const auto moved = ClockMark::write(mark, created, 3600, std::nullopt);
    ASSERT_TRUE(moved);
    EXPECT_EQ(xmpValue("xmp:CreateDate", *moved), "2024-05-02T00:30:00.00+02:00");
    EXPECT_EQ(xmpValue("exif:DateTimeOriginal", *moved), "2024-05-02T00:30:00.00+02:00");
    // Without xmp:CreateDate the capture date text gives it; an existing one keeps its value.
    const auto fromCapture = ClockMark::write(mark, description(""), 0, std::string("2024:05:01 10:20:30"));
    EXPECT_EQ(xmpValue("exif:DateTimeOriginal", *fromCapture), "2024-05-01T10:20:30");
    // With neither a creation date nor a capture date there is nothing to fill from, and the
    // property stays absent.
    EXPECT_FALSE(xmpValue("exif:DateTimeOriginal", *ClockMark::write(mark, description(""), 0, std::nullopt)));
    // The text already has an original date, so the 2020 capture date passed here must not replace
    // it.
    const auto kept = ClockMark::write(mark, *fromCapture, 0, std::string("2020:01:01 00:00:00"));
    EXPECT_EQ(xmpValue("exif:DateTimeOriginal", *kept), "2024-05-01T10:20:30");
    // A date the shift takes out of range makes no text.
    const std::string late =
        description("xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:CreateDate=\"9999-12-31T23:30:00\"");
    // An hour after 23:30 on the last day of 9999 falls in year 10000, which the four-digit form
    // cannot hold.
    EXPECT_FALSE(ClockMark::write(mark, late, 3600, std::nullopt));
}

TEST(ClockMark, removingKeepsTheDeclarationOnlyWhileTheFamilyHasOtherProperties) {
    const std::string onlyClock =
        description("varnelt:ClockOriginal=\"2024-05-01T10:20:30\" varnelt:ClockOffset=\"1\"");
    // Searching for the bare prefix catches leftover properties and the declaration alike.
    const auto removed = ClockMark::remove(onlyClock);
    EXPECT_EQ(removed.find("varnelt"), std::string::npos);
    const auto kept =
        ClockMark::remove(description("varnelt:ClockOriginal=\"2024-05-01T10:20:30\" varnelt:ClockOffset=\"1\" "
                                      "varnelt:CameraOrientation=\"6\""));
    // The orientation property still uses the prefix, so dropping the declaration would leave it
    // unbound.
    EXPECT_NE(kept.find("xmlns:varnelt="), std::string::npos);
    EXPECT_FALSE(ClockMark::read(kept));
    EXPECT_EQ(xmpValue("varnelt:CameraOrientation", kept), "6");
}

TEST(ClockMark, validityComparesThePhotosDateWithTheMoveInTheZoneAndOnTheCalendar) {
    ZoneScope scope("Europe/Rome");
    const auto rome = *TimeZone::named("Europe/Rome");
    // In Rome the clocks jump from 02:00 to 03:00 on this date. An hour of real time after 01:30
    // therefore reads 03:30, and the wall clock moves 7200 seconds for an offset of 3600.
    const ClockMark mark{"2024-03-31T01:30:00", 3600, std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(mark.corrected(rome), "2024-03-31T03:30:00");
    EXPECT_EQ(mark.wallClockOffset(rome), 7200);
    using V = ClockMark::Validity;
    const std::pair<const char*, V> cases[] = {
        {"2024:03:31 03:30:00", V::valid},         // moved in the zone, over the skipped hour
        {"2024-03-31T02:30:00", V::valid},         // moved on the calendar
        {"2024:03:31 02:30:00.123", V::valid},     // only the first 19 characters count
        {"2024:03:31 01:30:00", V::stale},         // still the original
        {"2024:03:31 04:30:00", V::inconsistent},  // anything else
        {"2024:03:31 01:30", V::inconsistent},     // shorter than a date
        {"ieri", V::inconsistent},
    };
    for (auto [date, validity] : cases) EXPECT_EQ(mark.validity(date, rome), validity) << date;
    // An original stored in EXIF form never moves into a match.
    const ClockMark exifForm{"2024:03:31 01:30:00", 3600, std::nullopt, std::nullopt, std::nullopt};
    // Even a photo date identical to the stored original is inconsistent here, not stale: the
    // original has to be in XMP form to match anything.
    EXPECT_EQ(exifForm.validity("2024:03:31 03:30:00", rome), V::inconsistent);
    EXPECT_EQ(exifForm.validity("2024:03:31 01:30:00", rome), V::inconsistent);

    EXPECT_EQ(ClockMark::xmpDate("2024:05:01 10:20:30"), "2024-05-01T10:20:30");
    EXPECT_EQ(ClockMark::xmpDate("2024-05-01T10:20:30"), "2024-05-01T10:20:30");
    // Unlike the validity check, which ignores what follows the 19th character, the conversion
    // refuses trailing text.
    EXPECT_FALSE(ClockMark::xmpDate("2024:05:01 10:20:30Z"));
    // The residual is the wanted total less the mark's 3600, in whole seconds with halves away
    // from zero: 2.5 becomes 3 and -3600.5 becomes -3601.
    EXPECT_EQ(mark.residual(3602.5), 3.0);
    EXPECT_EQ(mark.residual(-0.5), -3601.0);
    EXPECT_EQ(mark.beforeCorrection(kWritten), kWritten - std::chrono::hours(1));
    const ClockMark named{"x", 0, std::nullopt, std::nullopt, "IMG_1.CR3"};
    // Only the last path component counts, without regard to case but with its extension. A mark
    // that names no file, as in the last check, matches whichever photo is asked about.
    EXPECT_TRUE(named.matchesFile("/a/img_1.cr3"));
    EXPECT_FALSE(named.matchesFile("/a/IMG_1.NEF"));
    EXPECT_TRUE(mark.matchesFile("/a/IMG_1.NEF"));
}

TEST(ClockMark, codesJSONWithoutAbsentFieldsAndReadsNullsAsAbsent) {
    const ClockMark mark{"2024-05-01T10:20:30", -5, std::nullopt, kWritten, "a.jpg"};
    // The ordered type keeps the insertion order, so the dump can be compared as text; the absent
    // body is left out, not written as null.
    EXPECT_EQ(nlohmann::ordered_json(mark).dump(),
              R"({"original":"2024-05-01T10:20:30","offset":-5,"written":"2024-05-06T07:08:09Z","file":"a.jpg"})");
    EXPECT_EQ(nlohmann::json::parse(nlohmann::ordered_json(mark).dump()).get<ClockMark>(), mark);
    EXPECT_EQ(nlohmann::json::parse(R"({"original":"x","offset":1,"body":null,"written":null})").get<ClockMark>(),
              (ClockMark{"x", 1, std::nullopt, std::nullopt, std::nullopt}));
    // JSON is stricter than XMP here: an unreadable written time rejects the whole mark. Each
    // failure is a JSON library exception, so one catch covers them.
    for (const char* bad : {R"({"offset":1})", R"({"original":"x"})", R"({"original":"x","offset":1.5})",
                            R"({"original":"x","offset":1,"written":"ieri"})"})
        EXPECT_THROW(nlohmann::json::parse(bad).get<ClockMark>(), nlohmann::json::exception) << bad;
}

struct FindCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // name, content ("@fixture" copies one)
    const char* photo;
    // None means that no mark should be found; the offset is then none as well.
    std::optional<ClockMark::Source> source;
    std::optional<std::int64_t> offset;
};

// A null file makes a mark that names no photo. The original is fixed at 09:00:00, on which the
// expected validity in the search test depends.
std::string sidecarMark(std::int64_t offset, const char* file) {
    return *ClockMark::write(ClockMark{"2023-06-01T09:00:00", offset, std::nullopt, std::nullopt,
                                       file ? std::optional<std::string>(file) : std::nullopt},
                             std::nullopt, 0, std::nullopt);
}

TEST(ClockMark, findsTheMarkInForceWhereThePhotosFormatKeepsIt) {
    const std::string embedded = sidecarMark(3600, nullptr);
    // A JPEG with two packets, the second one marked.
    auto jpeg = jpegWithDates();
    const auto packet = bytesOf(embedded);
    // The packet goes in just before the two-byte end-of-image marker, without a segment header of
    // its own.
    jpeg.insert(jpeg.end() - 2, packet.begin(), packet.end());
    // A sidecar with no file name is ambiguous when a PNG and a CR3 share the base name, so it
    // counts for neither the "f" photo nor a guess; naming "g.png" settles it. Letter case differs
    // on purpose in names and extensions, and must not matter.
    const FindCase cases[] = {
        {"second packet of a JPEG",
         {{"a.jpg", std::string(jpeg.begin(), jpeg.end())}},
         "a.jpg",
         ClockMark::Source::embedded,
         3600},
        {"JPEG marks never come from sidecars",
         {{"b.jpg", "@capture_dates.jpg"}, {"b.xmp", sidecarMark(60, nullptr)}},
         "b.jpg",
         std::nullopt,
         std::nullopt},
        {"RAW sidecar",
         {{"c.cr3", "@cr3"}, {"c.xmp", sidecarMark(60, "c.CR3")}},
         "c.cr3",
         ClockMark::Source::sidecar,
         60},
        {"RAW sidecar for another file",
         {{"d.cr3", "@cr3"}, {"d.xmp", sidecarMark(60, "d.NEF")}},
         "d.cr3",
         std::nullopt,
         std::nullopt},
        {"PNG sidecar",
         {{"e.png", "@capture_dates.png"}, {"e.XMP", sidecarMark(60, nullptr)}},
         "e.png",
         ClockMark::Source::sidecar,
         60},
        {"PNG sidecar shared with a CR3",
         {{"f.png", "@capture_dates.png"}, {"f.xmp", sidecarMark(60, nullptr)}, {"F.CR3", "@cr3"}},
         "f.png",
         std::nullopt,
         std::nullopt},
        {"PNG sidecar naming the PNG beside a CR3",
         {{"g.png", "@capture_dates.png"}, {"g.xmp", sidecarMark(60, "g.png")}, {"g.cr3", "@cr3"}},
         "g.png",
         ClockMark::Source::sidecar,
         60},
    };
    // In UTC a move is plain addition: 09:00:00 plus 3600 seconds gives the photos' 10:00:00,
    // hence valid, while 60 seconds gives 09:01:00, which matches neither the photo nor the
    // original.
    const auto zone = TimeZone::utc();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        for (const auto& [name, content] : c.files) {
            // This test must precede the one for a leading @, or "cr3" would be looked up as a
            // fixture file.
            if (content == "@cr3") writeBytes(dir / name, cr3());
            else if (content[0] == '@') writeBytes(dir / name, readBytes(fixturePath(content.substr(1))));
            else writeText(dir / name, content);
        }
        const auto found = ClockMark::find(dir / c.photo, zone);
        ASSERT_EQ(found.has_value(), c.source.has_value());
        if (!found) continue;
        EXPECT_EQ(found->source, *c.source);
        EXPECT_EQ(found->mark.offset, *c.offset);
        // The photos show 10:00, an hour after the marks' original.
        EXPECT_EQ(found->validity, *c.offset == 3600 ? ClockMark::Validity::valid : ClockMark::Validity::inconsistent);
    }
    // A missing photo is an error, kept distinct from a photo without a mark.
    EXPECT_THROW(ClockMark::find("/nonexistent/x.jpg", zone), std::filesystem::filesystem_error);
}

TEST(ClockWrite, theSidecarTwinIsAnotherPhotoOfTheSameNameThatTakesSidecars) {
    TempDir dir;
    for (const char* name : {"IMG_1.HEIC", "img_1.jpg", "IMG_1.xmp", "IMG_2.CR3", "img_3.heic", "IMG_4.Dng"})
        writeText(dir / name, "x");
    // The JPEG shares the name but takes no sidecar, the .xmp is no photo, and the photo itself
    // does not count, so no twin remains.
    EXPECT_FALSE(ClockWrite::sidecarTwin(dir / "IMG_1.HEIC"));
    // The photo asked about need not exist; its folder is searched by base name without regard to
    // case, and the result keeps the spelling on disk.
    EXPECT_EQ(ClockWrite::sidecarTwin(dir / "IMG_3.png"), dir / "img_3.heic");
    EXPECT_EQ(ClockWrite::sidecarTwin(dir / "img_2.heic"), dir / "IMG_2.CR3");
    EXPECT_EQ(ClockWrite::sidecarTwin(dir / "img_4.PNG"), dir / "IMG_4.Dng");
    EXPECT_THROW(ClockWrite::sidecarTwin(dir / "none" / "a.png"), std::filesystem::filesystem_error);
}

TEST(EmbeddedState, aBareDNGHasTheDNGVersionAndNoXMP) {
    TempDir dir;
    writeBytes(dir / "a.dng", readBytes(fixturePath("capture_dates.dng")));
    EXPECT_FALSE(EmbeddedState::isBareDNG(readBytes(dir / "a.dng")));
    // Strips the XMP in place with exiftool, which must be installed; the DNG version tag stays,
    // so the same file now counts as bare.
    run("exiftool -q -overwrite_original -XMP:all= " + (dir / "a.dng").string());
    EXPECT_TRUE(EmbeddedState::isBareDNG(readBytes(dir / "a.dng")));
    EXPECT_FALSE(EmbeddedState::isBareDNG(readBytes(fixturePath("rgb_strips.tif"))));
    EXPECT_FALSE(EmbeddedState::isBareDNG(readBytes(fixturePath("capture_dates.jpg"))));
    // A little-endian TIFF header alone: its first directory is said to start at byte 8, exactly
    // where the buffer ends, and the answer must be false.
    EXPECT_FALSE(EmbeddedState::isBareDNG(ByteVector{'I', 'I', 42, 0, 8, 0, 0, 0}));
}

}  // namespace
}  // namespace varnelt
