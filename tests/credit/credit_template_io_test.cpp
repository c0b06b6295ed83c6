// XMP templates of other tools read into projects, the sample a template gives a photo taken now,
// and camera-safe texts.
#include "credit/credit_template_io.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/unicode.hpp"
#include "platform/uuid.hpp"
#include "sidecar/sidecar_iptc.hpp"
#include "support/test_support.hpp"

namespace varnelt {
namespace {

using F = IPTCField;
namespace io = CreditTemplateIO;

// Asks the shell for exiftool's version and drops the output, so exit status 0 alone tells that
// the tool can be run. Tests that need a real tool's output skip without it instead of failing.
bool haveExiftool() { return std::system("exiftool -ver >/dev/null 2>&1") == 0; }

// Noon UTC falls on 15 June 2025 in time zones up to twelve hours behind and almost twelve ahead,
// so the date and year expected below leave room for a local zone.
Instant in2025() { return std::chrono::sys_days{std::chrono::year{2025} / 6 / 15} + std::chrono::hours{12}; }

// Encodes UTF-8 text as UTF-16 bytes in either byte order, with or without a byte order mark. The
// letter A (U+0041) gives 00 41 in big-endian and 41 00 in little-endian.
std::string utf16(std::string_view utf8, bool bigEndian, bool withMark) {
    std::string out;
    const auto put = [&](char16_t u) {
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    };
    // The mark goes through the same byte order as the text, so it comes out as FE FF in
    // big-endian and FF FE in little-endian.
    if (withMark) put(0xFEFF);
    for (const char32_t c : unicode::toUTF32(utf8)) {
        if (c < 0x10000) {
            put(static_cast<char16_t>(c));
        } else {
            // Code points above U+FFFF need a surrogate pair. U+1F600 less 0x10000 is 0xF600: its
            // upper bits 0x3D give D83D, its lower ten bits 0x200 give DE00.
            put(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            put(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        }
    }
    return out;
}

TEST(CreditTemplateIO, readsAnExiftoolTemplateInUTF8AndUTF16Alike) {
    if (!haveExiftool()) GTEST_SKIP() << "exiftool is not installed (scripts/setup installs it)";
    test::TempDir dir;
    // The values carry the edge cases: a creator with spaces around it, a keyword given twice, a
    // blank keyword and a credit of nothing but spaces.
    test::run("exiftool -q -o " + (dir / "t.xmp").string() +
              " '-XMP-dc:Creator= Mario Rossi ' '-XMP-dc:Rights=\u00a9 Mário' -XMP-photoshop:City=Milano"
              " -XMP-dc:Subject=gara '-XMP-dc:Subject= ' -XMP-dc:Subject=gara -XMP-photoshop:Credit='   '");
    const auto utf8 = test::readText(dir / "t.xmp");
    const auto fields = io::readTemplate(utf8);
    ASSERT_TRUE(fields);
    EXPECT_EQ(fields->value(F::creator), " Mario Rossi ");
    EXPECT_EQ(fields->value(F::copyright), "\u00a9 M\u00e1rio");
    EXPECT_EQ(fields->value(F::city), "Milano");
    // The raw keywords are gara, a space and gara again; cleaning drops the blank and the repeat.
    // Field values, by contrast, keep their outer spaces, as the creator above shows.
    EXPECT_EQ(fields->cleanedKeywords(), std::vector<std::string>{"gara"});
    for (const bool bigEndian : {false, true}) {
        EXPECT_EQ(io::readTemplate(utf16(utf8, bigEndian, true)), fields) << bigEndian;
        // Without a mark the byte order is the one whose text holds a description.
        EXPECT_EQ(io::readTemplate(utf16(utf8, bigEndian, false)), fields) << bigEndian;
    }

    const auto project = io::makeProject("t", *fields);
    EXPECT_EQ(project.name, "t");
    // Equality after the round trip holds if the id parses and is already in the form that
    // uuidFromText gives back.
    EXPECT_EQ(uuidFromText(project.id), project.id) << "a new upper-case UUID";
    EXPECT_TRUE(project.client.empty());
    EXPECT_FALSE(project.archived || project.kind || project.codes || project.photoCodes || project.lastApplied);
    EXPECT_EQ(project.overrides.rule(F::creator), (FieldRule{" Mario Rossi ", std::nullopt}));
    EXPECT_FALSE(project.overrides.rules.contains(F::credit)) << "a blank value makes no rule";
    EXPECT_EQ(project.overrides.rules.size(), 3u);
    EXPECT_EQ(project.overrides.keywords, std::vector<std::string>{"gara"});
    EXPECT_NE(io::makeProject("t", *fields).id, project.id);
    EXPECT_EQ(nlohmann::json(project).get<CreditProject>(), project) << "stores and reads back equal";
}

TEST(CreditTemplateIO, refusesWhatIsNoUsableTemplate) {
    // The description tag is left open here: the blank template closes it after a namespace and
    // adds a keyword inside, the filled one ends it with a city attribute.
    const std::string description = "<rdf:RDF><rdf:Description rdf:about='' ";
    const std::string blank = description +
                              "xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:subject><rdf:Bag>"
                              "<rdf:li> </rdf:li></rdf:Bag></dc:subject></rdf:Description></rdf:RDF>";
    const std::string filled = description +
                               "xmlns:photoshop='http://ns.adobe.com/photoshop/1.0/' "
                               "photoshop:City='Milano'/></rdf:RDF>";
    // The filled template has to be readable first, or the damaged copies of it below would prove
    // nothing about their damage.
    ASSERT_TRUE(io::readTemplate(filled));
    const struct {
        std::string bytes;
        const char* why;
    } cases[] = {
        {"", "nothing"},
        {"<x:xmpmeta photoshop:City='Milano'/>", "no description"},
        {blank, "only a blank keyword"},
        {utf16(blank, true, true), "blank, in UTF-16"},
        {"\xFF\xFE" + utf16(filled, false, false).substr(1), "UTF-16 of odd length"},
        {utf16(filled, true, true) + "\xD8\x00", "UTF-16 ending in a lone surrogate"},
        {"\xC3" + filled, "neither UTF-8 nor UTF-16"},
    };
    for (const auto& [bytes, why] : cases) EXPECT_EQ(io::readTemplate(bytes), std::nullopt) << why;
}

TEST(CreditTemplateIO, samplesWhatAPhotoTakenThenWouldGet) {
    CreditGlobal global;
    global.layer.setRule({"\u00a9 {anno} Rossi", std::nullopt}, F::copyright);
    global.layer.setRule({"Mario Rossi", std::nullopt}, F::creator);
    // A sample has no photo behind it, so a text that needs the file name cannot be filled in and
    // the caption is missing from the expected values. The title and one keyword drop out in the
    // same way over the bib numbers.
    global.layer.setRule({"Foto {nomefile}", std::nullopt}, F::caption);
    global.layer.setRule({"{Pettorali} alla gara", std::nullopt}, F::title);
    // The rule has a text, yet its clear mode wins: the city is absent from the sample.
    global.layer.setRule({"Milano", WriteMode::clear}, F::city);
    global.layer.setRule({"{data}", std::nullopt}, F::instructions);
    // A placeholder with no known meaning leaves the whole field out rather than putting the
    // braces into the sample.
    global.layer.setRule({"{mistero}", std::nullopt}, F::source);
    global.layer.keywords = {"gara", "{pettorali}", "Milano"};
    CreditProject project;
    project.name = "Maratona";
    // Two substitutions meet in one text: the project's name fills the placeholder, and =7= is
    // looked up in the code list parsed from "7;Luca", giving "Maratona Luca".
    project.overrides.setRule({"{progetto} =7=", std::nullopt}, F::event);
    project.codes = CreditCodeList::parse("7;Luca");
    const auto resolved = CreditResolved::resolve(global, project);

    const auto sample = io::sampleFields(resolved, in2025());
    EXPECT_EQ(sample.values, (IPTCValues{{F::copyright, "\u00a9 2025 Rossi"},
                                         {F::copyrightStatus, "True"},
                                         {F::creator, "Mario Rossi"},
                                         {F::event, "Maratona Luca"},
                                         {F::instructions, "2025-06-15"}}));
    EXPECT_EQ(sample.keywords, (std::vector<std::string>{"gara", "Milano"}));

    global.layer.setRule({"False", std::nullopt}, F::copyrightStatus);
    EXPECT_EQ(io::sampleFields(CreditResolved::resolve(global), in2025()).value(F::copyrightStatus), "False");

    // This uses the layers resolved before the status rule was added, so the XMP must still match
    // the first sample, with its "True".
    const auto xmp = io::templateXMP(resolved, in2025());
    ASSERT_TRUE(xmp);
    EXPECT_EQ(SidecarIPTC::read(*xmp), sample);
    // The skip comes after the checks that need no tool, so those run on a machine without
    // exiftool too.
    if (!haveExiftool()) GTEST_SKIP() << "exiftool is not installed (scripts/setup installs it)";
    test::TempDir dir;
    test::writeText(dir / "t.xmp", *xmp);
    // With -j exiftool prints an array of one object per file, hence the first element.
    const auto json = nlohmann::json::parse(
        test::run("exiftool -j -XMP-dc:Rights -XMP-dc:Creator -XMP-xmpRights:Marked -XMP-iptcExt:Event "
                  "-XMP-dc:Subject " +
                  (dir / "t.xmp").string()))[0];
    EXPECT_EQ(json["Rights"], "\u00a9 2025 Rossi");
    EXPECT_EQ(json["Creator"], "Mario Rossi");
    // The sample holds the text "True", while exiftool reports the XMP flag as a JSON boolean.
    EXPECT_EQ(json["Marked"], true);
    EXPECT_EQ(json["Event"], "Maratona Luca");
    EXPECT_EQ(json["Subject"], (nlohmann::json{"gara", "Milano"}));
}

TEST(CreditTemplateIO, cameraTextIsPlainASCIIWithinTheLimit) {
    EXPECT_EQ(io::cameraLimits.photographer, 36u);
    EXPECT_EQ(io::cameraLimits.copyright, 46u);
    const struct {
        const char* text;
        std::size_t max;
        const char* expected;
    } cases[] = {
        {"\u00a9 2025 M\u00e1rio R\u00f6ssi \u2013 x", 46, "(C) 2025 Mario Rossi - x"},
        {"Mario Rossi \u2014 l\u2019Aquila", 46, "Mario Rossi - l'Aquila"},
        {"Mario Rossi e Anna", 12, "Mario Rossi"},  // cut right after a space, then trimmed
        {"  Mario\tRossi\n ", 46, "MarioRossi"},
        {"\uFF2D\uFF41\uFF52\uFF49\uFF4F\u3000\uFF11\uFF12", 46, "Mario 12"},  // full-width forms
        {"\u5c71\u7530\u592a\u90ce", 36, ""},                                  // nothing folds to ASCII
        {"\u00a9\u00a9", 4, "(C)("},
        {"Ærø \u00df", 46, "r"},  // letters without a decomposition go
        {"", 36, ""},
    };
    for (const auto& [text, max, expected] : cases) EXPECT_EQ(io::cameraText(text, max), expected) << text;
}

}  // namespace
}  // namespace varnelt
