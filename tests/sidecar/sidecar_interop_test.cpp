// Sidecars written by the editor, read back by exiftool (an independent reader), and sidecars
// written by exiftool, edited by the editor: other tools must keep reading every value, and an
// edit must touch nothing but the lines it means to change.
#include <cstdlib>
#include <map>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/unicode.hpp"
#include "sidecar/sidecar_iptc.hpp"
#include "support/test_support.hpp"
#include "xml_check.hpp"

namespace varnelt {
namespace {

// 17 May 2024, 09:00 UTC. It is fixed so that lineDiff can find the exact text the editor writes
// for it.
const Instant kInteropDate = std::chrono::sys_days{std::chrono::year{2024} / 5 / 17} + std::chrono::hours{9};

// A missing program makes the shell return a non-zero status, so this is true only when exiftool
// starts and ends normally.
bool haveExiftool() { return std::system("exiftool -ver >/dev/null 2>&1") == 0; }

// -j prints an array with one object per file, hence at(0). -G1 gives the "XMP-dc:" prefixes used
// below, -struct keeps structures nested, and -n gives stored values in place of descriptions. The
// path goes between single quotes, so it must not contain one.
nlohmann::json exiftool(const std::filesystem::path& file) {
    const auto out = test::run("exiftool -j -G1 -struct -n '" + file.string() + "'");
    return nlohmann::json::parse(out).at(0);
}

std::string fixture(const std::string& name) { return test::readText(std::filesystem::path(VARNELT_FIXTURES) / name); }

// Where exiftool reports each field: its tag, and the member inside a structure when it is one.
struct Place {
    // The defaults let a table row give just a tag, a tag and a member, or all three.
    Place(std::string t, std::string m = "", bool l = false) : tag(std::move(t)), member(std::move(m)), inList(l) {}
    std::string tag;
    std::string member;  // empty for a plain tag
    bool inList;         // the structure is the first item of a list
};

const std::map<IPTCField, Place>& places() {
    static const std::map<IPTCField, Place> table = {
        {IPTCField::copyright, {"XMP-dc:Rights"}},
        {IPTCField::credit, {"XMP-photoshop:Credit"}},
        {IPTCField::email, {"XMP-iptcCore:CreatorContactInfo", "CiEmailWork"}},
        {IPTCField::phone, {"XMP-iptcCore:CreatorContactInfo", "CiTelWork"}},
        {IPTCField::website, {"XMP-iptcCore:CreatorContactInfo", "CiUrlWork"}},
        {IPTCField::title, {"XMP-dc:Title"}},
        {IPTCField::caption, {"XMP-dc:Description"}},
        {IPTCField::sublocation, {"XMP-iptcCore:Location"}},
        {IPTCField::city, {"XMP-photoshop:City"}},
        {IPTCField::region, {"XMP-photoshop:State"}},
        {IPTCField::country, {"XMP-photoshop:Country"}},
        {IPTCField::authorPosition, {"XMP-photoshop:AuthorsPosition"}},
        {IPTCField::usageTerms, {"XMP-xmpRights:UsageTerms"}},
        {IPTCField::webStatement, {"XMP-xmpRights:WebStatement"}},
        {IPTCField::source, {"XMP-photoshop:Source"}},
        {IPTCField::instructions, {"XMP-photoshop:Instructions"}},
        {IPTCField::event, {"XMP-iptcExt:Event"}},
        {IPTCField::contactCity, {"XMP-iptcCore:CreatorContactInfo", "CiAdrCity"}},
        {IPTCField::contactCountry, {"XMP-iptcCore:CreatorContactInfo", "CiAdrCtry"}},
        {IPTCField::licensorName, {"XMP-plus:Licensor", "LicensorName", true}},
        {IPTCField::licensorURL, {"XMP-plus:Licensor", "LicensorURL", true}},
        {IPTCField::copyrightOwner, {"XMP-plus:CopyrightOwner", "CopyrightOwnerName", true}},
        {IPTCField::dataMining, {"XMP-plus:DataMining"}},
        {IPTCField::modelRelease, {"XMP-plus:ModelReleaseStatus"}},
        {IPTCField::propertyRelease, {"XMP-plus:PropertyReleaseStatus"}},
    };
    return table;
}

// Follows a Place down to its value: the tag, then the single item of a list, then the member. A
// step that fails returns a text in angle brackets, so the comparison fails and prints what was
// there, and no exception ends the test.
std::string reported(const nlohmann::json& tags, const Place& place) {
    if (!tags.contains(place.tag)) return "<missing " + place.tag + ">";
    nlohmann::json v = tags.at(place.tag);
    if (place.inList) {
        if (!v.is_array() || v.size() != 1) return "<not a one-item list: " + v.dump() + ">";
        // Assigning a part of v to v works because the library's assignment takes its argument by
        // value: the item is copied before the old content goes.
        v = v.at(0);
    }
    if (!place.member.empty()) {
        if (!v.is_object() || !v.contains(place.member)) return "<no member " + place.member + " in " + v.dump() + ">";
        v = v.at(place.member);
    }
    // A string is returned as it is, since dump() would add quotes. Numbers and booleans are
    // compared by their JSON text.
    return v.is_string() ? v.get<std::string>() : v.dump();
}

TEST(SidecarInterop, aSidecarWithEveryFieldReadsTheSameInExiftoolAndInOurReader) {
    if (!haveExiftool()) GTEST_SKIP() << "exiftool is not installed (scripts/setup installs it)";
    IPTCValues values;
    // Each value contains its own field's name, so two fields written in each other's place would
    // show. The rest needs care in XML: outer spaces, accents, an emoji, markup characters, both
    // quotes, a tab and a line feed.
    for (IPTCField f : allIPTCFields()) values[f] = " " + std::string(toText(f)) + " città ñ 😀 & < > \" ' a\tb\nc ";
    values[IPTCField::creator] = "Anna Rossì & Co; Bruno <Verdi> 😀";
    values[IPTCField::personInImage] = "Uno; Due \"d\"";
    values[IPTCField::copyrightStatus] = "True";
    const std::vector<std::string> keywords = {"mare", "barca & \"vela\"", "città"};
    // No existing text is passed, so the editor has to build a whole sidecar, with its namespaces.
    const auto text = SidecarIPTC::apply(IPTCPatch(values, keywords), kInteropDate, std::nullopt);
    ASSERT_TRUE(text);
    ASSERT_TRUE(test::isWellFormedXML(*text)) << *text;

    test::TempDir dir;
    const auto file = dir / "photo.xmp";
    test::writeText(file, *text);
    const nlohmann::json tags = exiftool(file);

    // The expected side is trimmed: outer white space is not stored, while the tab and the line
    // feed in the middle must survive.
    for (const auto& [field, place] : places())
        EXPECT_EQ(reported(tags, place), std::string(unicode::trimWhiteSpaceAndNewlines(values[field])))
            << toText(field);
    // value() with a null default makes a missing tag a failed comparison, where at() would throw
    // and skip the checks after it.
    EXPECT_EQ(tags.value("XMP-xmpRights:Marked", nlohmann::json()), true);
    EXPECT_EQ(tags.value("XMP-dc:Creator", nlohmann::json()), (nlohmann::json{"Anna Rossì & Co", "Bruno <Verdi> 😀"}));
    EXPECT_EQ(tags.value("XMP-iptcExt:PersonInImage", nlohmann::json()), (nlohmann::json{"Uno", "Due \"d\""}));
    EXPECT_EQ(tags.value("XMP-dc:Subject", nlohmann::json()), nlohmann::json(keywords));
    EXPECT_TRUE(tags.contains("XMP-xmp:MetadataDate"));

    const IPTCFields ours = SidecarIPTC::read(*text);
    for (IPTCField f : allIPTCFields()) {
        if (f == IPTCField::creator || f == IPTCField::personInImage) continue;
        EXPECT_EQ(ours.value(f), std::string(unicode::trimWhiteSpaceAndNewlines(values[f]))) << toText(f);
    }
    EXPECT_EQ(ours.value(IPTCField::creator), "Anna Rossì & Co; Bruno <Verdi> 😀");
    EXPECT_EQ(ours.value(IPTCField::personInImage), "Uno; Due \"d\"");
    EXPECT_EQ(ours.keywords, keywords);
}

// Windows photo tools declare the namespace on the keyword Bag's own tag, and some editors write
// the web statement as a resource: both are edited where they stand, and exiftool reads the result.
TEST(SidecarInterop, editsABagWithAttributesAndAWebStatementWrittenAsAResource) {
    if (!haveExiftool()) GTEST_SKIP() << "exiftool is not installed (scripts/setup installs it)";
    // The Bag repeats the rdf namespace already declared above it, and the resource is in single
    // quotes, two forms a search for a bare <rdf:Bag> or for double quotes would miss.
    const std::string original =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
        " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "  <rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
        "    xmlns:xmpRights=\"http://ns.adobe.com/xap/1.0/rights/\">\n"
        "   <dc:subject>\n"
        "    <rdf:Bag xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "     <rdf:li>mare</rdf:li>\n"
        "    </rdf:Bag>\n"
        "   </dc:subject>\n"
        "   <xmpRights:WebStatement rdf:resource='https://old.example/licenza'/>\n"
        "  </rdf:Description>\n"
        " </rdf:RDF>\n"
        "</x:xmpmeta>\n";
    // Both forms must be understood before the edit. A reader that missed them could lead the
    // editor to add a second list or a second statement.
    const IPTCFields before = SidecarIPTC::read(original);
    EXPECT_EQ(before.keywords, std::vector<std::string>{"mare"});
    EXPECT_EQ(before.value(IPTCField::webStatement), "https://old.example/licenza");

    // The "&" must be escaped in the sidecar and come back plain from exiftool. "mare" is not
    // mentioned in the patch, so it must stay.
    IPTCPatch patch({{IPTCField::webStatement, "https://new.example/l?a=1&b=2"}}, {"lago"});
    const auto edited = SidecarIPTC::apply(patch, kInteropDate, original);
    ASSERT_TRUE(edited);
    ASSERT_TRUE(test::isWellFormedXML(*edited)) << *edited;
    // The Bag's own tag must survive with its attribute; "lago" is added inside it.
    EXPECT_NE(edited->find("<rdf:Bag xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"), std::string::npos);
    test::TempDir dir;
    test::writeText(dir / "photo.xmp", *edited);
    const nlohmann::json tags = exiftool(dir / "photo.xmp");
    EXPECT_EQ(tags.value("XMP-dc:Subject", nlohmann::json()), (nlohmann::json{"mare", "lago"}));
    EXPECT_EQ(tags.value("XMP-xmpRights:WebStatement", nlohmann::json()), "https://new.example/l?a=1&b=2");

    // The second edit starts from the result of the first. An empty text clears the statement, and
    // its name must then be gone from the whole sidecar, with no empty element left behind.
    const auto cleared =
        SidecarIPTC::apply(IPTCPatch({{IPTCField::webStatement, ""}}, {}, {"mare"}), kInteropDate, *edited);
    ASSERT_TRUE(cleared);
    EXPECT_TRUE(test::isWellFormedXML(*cleared)) << *cleared;
    EXPECT_EQ(cleared->find("WebStatement"), std::string::npos);
    EXPECT_EQ(SidecarIPTC::read(*cleared).keywords, std::vector<std::string>{"lago"});
}

// The lines `diff` reports between two texts, with the metadata date blanked out.
std::string lineDiff(const test::TempDir& dir, const std::string& before, const std::string& after) {
    // The date text comes from the production function, so a change of its format does not touch
    // the expected diffs. Only the edited text is blanked; a date in the original would show as it
    // is.
    const std::string date = SidecarPatch::metadataDateText(kInteropDate);
    std::string blanked = after;
    // Each search starts again from the beginning. The loop ends because "DATE" does not contain
    // the date text, so each pass leaves one fewer.
    for (auto at = blanked.find(date); at != std::string::npos; at = blanked.find(date))
        blanked.replace(at, date.size(), "DATE");
    test::writeText(dir / "before.xmp", before);
    test::writeText(dir / "after.xmp", blanked);
    // diff exits with 1 when the files differ.
    return test::run("diff '" + (dir / "before.xmp").string() + "' '" + (dir / "after.xmp").string() +
                     "' || test $? -eq 1");
}

// One entry for each kind of edit: a simple value replaced, one creator of two changed, a caption
// left as it is, a credit cleared by a blank, a phone added inside an existing structure, and a
// URL changed inside a list item. The caption must not appear in any diff.
IPTCPatch exiftoolPatch() {
    return IPTCPatch({{IPTCField::city, "Milano"},
                      {IPTCField::title, "Alba"},
                      {IPTCField::creator, "Anna Rossi; Carla Bianchi"},
                      {IPTCField::caption, "Barche al porto"},  // as it is
                      {IPTCField::credit, " "},
                      {IPTCField::phone, "+39 010 555"},
                      {IPTCField::licensorURL, "https://agenzia.example/it"}},
                     {"lago"}, {"mare"});
}

TEST(SidecarInterop, anExiftoolSidecarChangesOnlyInTheLinesThePatchTouches) {
    const std::string original = fixture("xmp_exiftool_credits.xmp");
    const auto edited = SidecarIPTC::apply(exiftoolPatch(), kInteropDate, original);
    ASSERT_TRUE(edited);
    EXPECT_TRUE(test::isWellFormedXML(*edited)) << *edited;
    test::TempDir dir;
    // The first hunk also declares the xmp namespace, because the new MetadataDate attribute uses
    // its prefix. For the creators only the second item's line changes, and the keyword edit is
    // one line deleted and one added. A hunk outside the patched fields means the editor touched
    // too much.
    EXPECT_EQ(lineDiff(dir, original, *edited),
              "6c6,8\n"
              "<   xmlns:Iptc4xmpCore='http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/'>\n"
              "---\n"
              ">   xmlns:Iptc4xmpCore='http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/'\n"
              ">   xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
              ">   xmp:MetadataDate=\"DATE\">\n"
              "8a11\n"
              ">    <Iptc4xmpCore:CiTelWork>+39 010 555</Iptc4xmpCore:CiTelWork>\n"
              "17c20\n"
              "<     <rdf:li>Bruno Verdi</rdf:li>\n"
              "---\n"
              ">     <rdf:li>Carla Bianchi</rdf:li>\n"
              "32d34\n"
              "<     <rdf:li>mare</rdf:li>\n"
              "33a36\n"
              ">     <rdf:li>lago</rdf:li>\n"
              "38c41\n"
              "<     <rdf:li xml:lang='x-default'>Tramonto</rdf:li>\n"
              "---\n"
              ">     <rdf:li xml:lang=\"x-default\">Alba</rdf:li>\n"
              "54,55c57\n"
              "<   <photoshop:City>Genova</photoshop:City>\n"
              "<   <photoshop:Credit>Studio Rossi</photoshop:Credit>\n"
              "---\n"
              ">   <photoshop:City>Milano</photoshop:City>\n"
              "64c66\n"
              "<      <plus:LicensorURL>https://agenzia.example</plus:LicensorURL>\n"
              "---\n"
              ">      <plus:LicensorURL>https://agenzia.example/it</plus:LicensorURL>\n");

    // The skip comes after the diff check, so the line-by-line part also runs on a machine without
    // exiftool.
    if (!haveExiftool()) GTEST_SKIP() << "exiftool is not installed (scripts/setup installs it)";
    test::writeText(dir / "edited.xmp", *edited);
    const nlohmann::json tags = exiftool(dir / "edited.xmp");
    EXPECT_EQ(tags.at("XMP-photoshop:City"), "Milano");
    EXPECT_FALSE(tags.contains("XMP-photoshop:Credit"));
    EXPECT_EQ(tags.at("XMP-dc:Creator"), (nlohmann::json{"Anna Rossi", "Carla Bianchi"}));
    EXPECT_EQ(tags.at("XMP-dc:Subject"), (nlohmann::json{"barca", "lago"}));
    // The phone joined the structure that already held the e-mail address, with no second
    // structure made.
    EXPECT_EQ(tags.at("XMP-iptcCore:CreatorContactInfo"),
              (nlohmann::json{{"CiEmailWork", "anna@example.com"}, {"CiTelWork", "+39 010 555"}}));
    // json::array makes the outer braces a list. Braces holding pairs that start with a string
    // would be taken as an object.
    EXPECT_EQ(tags.at("XMP-plus:Licensor"),
              (nlohmann::json::array({{{"LicensorName", "Agenzia"}, {"LicensorURL", "https://agenzia.example/it"}}})));
    // The hierarchical keywords and the rights are not in the patch and must read as before.
    EXPECT_EQ(tags.at("XMP-lr:HierarchicalSubject"), nlohmann::json{"Luoghi|Genova"});
    EXPECT_EQ(tags.at("XMP-dc:Rights"), "© 2024 Anna Rossi");
}

TEST(SidecarInterop, aCarriageReturnSidecarKeepsItsOtherLinesAndLineEnds) {
    const std::string original = fixture("xmp_exiftool_credits_crlf.xmp");
    const auto edited = SidecarIPTC::apply(exiftoolPatch(), kInteropDate, original);
    ASSERT_TRUE(edited);
    EXPECT_TRUE(test::isWellFormedXML(*edited)) << *edited;
    // For the line scans the whole text is one line: declarations join the tag after a space,
    // new items go right before their closing tags, removals are not widened, and a rewritten
    // list is written whole where the old one stood, with the sidecar's own CR LF line ends.
    test::TempDir dir;
    // Each hunk covers as many lines after as before, such as 6c6 and 15,19c15,19, so the sidecar
    // keeps its line count. Removing "mare" leaves its line with just the indent and CR LF, where
    // the LF sidecar loses the line.
    EXPECT_EQ(lineDiff(dir, original, *edited),
              "6c6\n"
              "<   xmlns:Iptc4xmpCore='http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/'>\r\n"
              "---\n"
              ">   xmlns:Iptc4xmpCore='http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/' "
              "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:MetadataDate=\"DATE\">\r\n"
              "9c9\n"
              "<   </Iptc4xmpCore:CreatorContactInfo>\r\n"
              "---\n"
              ">   <Iptc4xmpCore:CiTelWork>+39 010 555</Iptc4xmpCore:CiTelWork></Iptc4xmpCore:CreatorContactInfo>\r\n"
              "15,19c15,19\n"
              "<    <rdf:Seq>\r\n"
              "<     <rdf:li>Anna Rossi</rdf:li>\r\n"
              "<     <rdf:li>Bruno Verdi</rdf:li>\r\n"
              "<    </rdf:Seq>\r\n"
              "<   </dc:creator>\r\n"
              "---\n"
              ">  <rdf:Seq>\r\n"
              ">   <rdf:li>Anna Rossi</rdf:li>\r\n"
              ">   <rdf:li>Carla Bianchi</rdf:li>\r\n"
              ">  </rdf:Seq>\r\n"
              "> </dc:creator>\r\n"
              "32c32\n"
              "<     <rdf:li>mare</rdf:li>\r\n"
              "---\n"
              ">     \r\n"
              "34c34\n"
              "<    </rdf:Bag>\r\n"
              "---\n"
              ">    <rdf:li>lago</rdf:li></rdf:Bag>\r\n"
              "37,40c37,40\n"
              "<    <rdf:Alt>\r\n"
              "<     <rdf:li xml:lang='x-default'>Tramonto</rdf:li>\r\n"
              "<    </rdf:Alt>\r\n"
              "<   </dc:title>\r\n"
              "---\n"
              ">  <rdf:Alt>\r\n"
              ">   <rdf:li xml:lang=\"x-default\">Alba</rdf:li>\r\n"
              ">  </rdf:Alt>\r\n"
              "> </dc:title>\r\n"
              "54,55c54,55\n"
              "<   <photoshop:City>Genova</photoshop:City>\r\n"
              "<   <photoshop:Credit>Studio Rossi</photoshop:Credit>\r\n"
              "---\n"
              ">   <photoshop:City>Milano</photoshop:City>\r\n"
              ">   \r\n"
              "64c64\n"
              "<      <plus:LicensorURL>https://agenzia.example</plus:LicensorURL>\r\n"
              "---\n"
              ">      <plus:LicensorURL>https://agenzia.example/it</plus:LicensorURL>\r\n");
    // The layout differs from the LF edit, but the same patch must give the same fields and
    // keywords in both.
    EXPECT_EQ(SidecarIPTC::read(*edited), SidecarIPTC::read(*SidecarIPTC::apply(exiftoolPatch(), kInteropDate,
                                                                                fixture("xmp_exiftool_credits.xmp"))));
}

TEST(SidecarInterop, aPatchOfTheValuesAlreadyThereGivesBackTheSameBytes) {
    for (const char* name : {"xmp_exiftool_credits.xmp", "xmp_exiftool_credits_crlf.xmp"}) {
        const std::string original = fixture(name);
        const IPTCFields current = SidecarIPTC::read(original);
        // Shows that the fixture was really read. With nothing read, the patch built from it would
        // be nearly empty and would prove little.
        ASSERT_EQ(current.value(IPTCField::city), "Genova") << name;
        // Both keywords to add are there already and the one to remove is not, so the lists ask
        // for no real change.
        IPTCPatch same(current.values, {"barca", "mare"}, {"assente"});
        // The padded title trims to the stored "Tramonto", and clearing the event asks to remove a
        // field the sidecar does not have. Neither may count as a change.
        same.values[IPTCField::title] = "  Tramonto\n";
        same.values[IPTCField::event] = "";
        // The bytes must be identical, so no new metadata date may be written when nothing
        // changed. Otherwise saving the same values again would alter the sidecar each time.
        EXPECT_EQ(SidecarIPTC::apply(same, kInteropDate, original), original) << name;
        EXPECT_EQ(SidecarIPTC::apply(IPTCPatch(), kInteropDate, original), original) << name;
    }
}

}  // namespace
}  // namespace varnelt
