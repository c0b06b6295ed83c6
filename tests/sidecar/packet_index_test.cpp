// The indexed readers against the pattern searches they replaced, kept here as the reference:
// every property, field and keyword must read the same from the seed packets, from odd forms
// (comments, CDATA, quotes, Unicode spaces, look-alike names) and from mutations of them.
#include <array>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "sidecar/sidecar_iptc.hpp"
#include "sidecar/sidecar_keywords.hpp"
#include "sidecar/sidecar_marks.hpp"

namespace varnelt {
namespace {

using namespace XMPText;

// Tries four spellings in a fixed order: double-quoted attribute, single-quoted attribute, element
// text, rdf:resource. The order of the forms decides, not the place in the text: with
// xmp:Label='A' before xmp:Label="B" the answer is B. The indexed reader must keep this order.
std::optional<std::string> referenceProperty(std::string_view qualifiedName, std::string_view text) {
    // Every pattern contains the name, so a text without it cannot match, and four regex searches
    // are saved.
    if (text.find(qualifiedName) == std::string_view::npos) return std::nullopt;
    const std::string n = escapePattern(qualifiedName);
    // The value is the last group in the first three patterns. The fourth has one group for each
    // kind of quote, and only one of them takes part in a match.
    const std::string patterns[] = {
        n + "\\s*=\\s*\"([^\"]*)\"",
        n + "\\s*=\\s*'([^']*)'",
        "<" + n + "(\\s[^>]*)?>([^<]*)</" + n + ">",
        "<" + n + "\\s+rdf:resource\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)')\\s*/>",
    };
    // The loop variable must stay a reference: the form is recognised by comparing its address
    // with the array's elements, and a copy would match none of them.
    for (const auto& p : patterns) {
        auto m = &p == &patterns[0] || &p == &patterns[1] ? searchAttribute(p, text) : search(p, text);
        if (m && &p == &patterns[3]) return SidecarMarks::decodeEntities(m->group(text, m->matched(1) ? 1 : 2));
        // Group 0 is the whole match, so the last group is 1 for an attribute and 2 for an
        // element, whose group 1 holds the attributes.
        if (m) return SidecarMarks::decodeEntities(m->group(text, m->groups.size() - 1));
    }
    return std::nullopt;
}

// Puts "; " between items and none at the ends: P1 and P2 become "P1; P2", and an empty list
// becomes an empty text.
std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? "; " : "") + items[i];
    return out;
}

// Group 1 is the attributes and group 2 the text. The quotes around x-default need not be the same
// kind, so "x-default' is accepted too; one of the odd packets relies on this.
const std::string kAltDefault = "<rdf:li(\\s[^>]*xml:lang\\s*=\\s*[\"']x-default[\"'][^>]*)>([^<]*)</rdf:li>";

// After the name there must be a space or ">", which keeps dc:creator from matching dc:creatorX.
// The content cannot contain "<", so an element with children, or with a comment inside, is not a
// match.
std::string textElementPattern(std::string_view name) {
    const std::string n = escapePattern(name);
    return "<" + n + "(\\s[^>]*)?>([^<]*)</" + n + ">";
}

// Works in two steps, first the content of the named element and then the rdf:li items inside it,
// so items of other lists are not collected. The group offsets count from the start of inner, not
// of text. A missing element gives an empty list.
std::vector<std::string> referenceItems(std::string_view name, std::string_view text) {
    std::vector<std::string> out;
    if (auto e = SidecarIPTC::element(name, text)) {
        const auto inner = text.substr(e->lower, e->length());
        for (const auto& m : searchAll(textElementPattern("rdf:li"), inner))
            out.push_back(SidecarMarks::decodeEntities(m.group(inner, 2)));
    }
    return out;
}

// Builds the fields the way the production reader should, by the kind of each property. Empty
// values are left out of the map, because a field stored as an empty text would not compare equal
// to an absent one.
IPTCFields referenceFields(std::string_view text) {
    const std::string& altDefault = kAltDefault;
    IPTCFields fields;
    for (IPTCField field : allIPTCFields()) {
        const auto& p = SidecarIPTC::property(field);
        std::string value;
        switch (p.kind.kind) {
        case SidecarIPTC::Kind::simple:
        // Contact fields are searched through the whole text like simple ones, without first
        // narrowing to the contact structure.
        case SidecarIPTC::Kind::contact: value = referenceProperty(p.name, text).value_or(""); break;
        case SidecarIPTC::Kind::seq:
        case SidecarIPTC::Kind::bag: value = joined(referenceItems(p.name, text)); break;
        case SidecarIPTC::Kind::alt:
            if (auto e = SidecarIPTC::element(p.name, text)) {
                const auto inner = text.substr(e->lower, e->length());
                // The x-default item wins wherever it stands, otherwise the first item is used. In
                // kFull the rights give "Rights" although the Italian item comes first, and the
                // title gives "Only" from its single English item.
                if (auto m = search(altDefault, inner)) {
                    value = SidecarMarks::decodeEntities(m->group(inner, 2));
                } else {
                    auto all = referenceItems(p.name, text);
                    if (!all.empty()) value = all.front();
                }
            }
            break;
        case SidecarIPTC::Kind::structInSeq:
            // The search is narrowed to the parent's content first, so the same name elsewhere in
            // the packet is not taken.
            if (auto e = SidecarIPTC::element(p.kind.parent, text))
                value = referenceProperty(p.name, text.substr(e->lower, e->length())).value_or("");
            break;
        }
        if (!value.empty()) fields.values.emplace(field, std::move(value));
    }
    // The keywords come from the keyword reader that takes plain text, not from a pattern here, so
    // for them the comparison shows that the readers agree with each other.
    fields.keywords = SidecarKeywords::items("dc:subject", text);
    return fields;
}

// Runs all the comparisons for one text: each property through both overloads, the whole set of
// fields, the keyword lists, and the byte ranges of text elements.
void expectSameReading(const std::string& text) {
    // Puts the packet's text in each failure message; for a mutated packet this is the way to get
    // the input back.
    SCOPED_TRACE(text);
    const Packet packet(text);
    // "Rating" is the tail of a longer name and "a b" contains a space, so names that are not
    // proper qualified names are compared as well.
    std::vector<std::string> names = {"xmp:Rating",           "xap:Rating", "xmp:Label",  "xap:Label",
                                      "photoshop:LabelColor", "xmpDM:pick", "xmpDM:good", "tiff:Orientation",
                                      "xmp:MetadataDate",     "Rating",     "a b",        "x"};
    for (IPTCField field : allIPTCFields()) names.emplace_back(SidecarIPTC::property(field).name);
    for (const auto& name : names) {
        const auto expected = referenceProperty(name, text);
        EXPECT_EQ(SidecarMarks::readProperty(name, text), expected) << name;
        EXPECT_EQ(SidecarMarks::readProperty(name, packet), expected) << name;
    }
    EXPECT_EQ(SidecarIPTC::read(text), referenceFields(text));
    EXPECT_EQ(SidecarKeywords::items("lr:hierarchicalSubject", packet),
              SidecarKeywords::items("lr:hierarchicalSubject", text));
    // The editor's searches for elements with text content, in one pass, against their patterns.
    const auto same = [&](const RegexMatch& m, const TextElement& e) {
        // Compares offsets, not just the text found: an edit made at these positions has to land
        // on the same bytes. The content is group 2 of the pattern.
        return m.begin() == e.begin && m.end() == e.end && m.groups.at(2)->first == e.content.lower &&
               m.groups.at(2)->second == e.content.upper;
    };
    for (const std::string name : {"rdf:li", "photoshop:City", "dc:creator", "xmp:Rating"}) {
        const auto expected = searchAll(textElementPattern(name), text);
        const auto found = textElements(name, text);
        // The sizes must agree before the loop, which indexes both lists with the same i. A failed
        // ASSERT leaves this helper but not the test that called it.
        ASSERT_EQ(found.size(), expected.size()) << name;
        for (std::size_t i = 0; i < found.size(); ++i) EXPECT_TRUE(same(expected[i], found[i])) << name << " " << i;
    }
    const auto expected = search(kAltDefault, text);
    const auto found = defaultItem(text);
    ASSERT_EQ(found.has_value(), expected.has_value());
    if (found) { EXPECT_TRUE(same(*expected, *found)); }
}

// One packet with every form the readers know: attributes in both kinds of quotes, an element with
// text, a resource, language lists with and without a default, a structure written as child
// elements and one written as an attribute of its item.
const std::string kFull =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "  <rdf:Description rdf:about=\"\" xmp:Rating=\"3\" xmp:Label='Rosso' photoshop:Credit=\"Studio &amp; Co\"\n"
    "    xmpDM:pick=\"1\" tiff:Orientation=\"6\" photoshop:City=\"Bari\">\n"
    "   <dc:creator><rdf:Seq><rdf:li>Anna</rdf:li><rdf:li a=\"1\">Bo</rdf:li></rdf:Seq></dc:creator>\n"
    "   <dc:rights><rdf:Alt><rdf:li xml:lang=\"it\">Diritti</rdf:li>"
    "<rdf:li xml:lang='x-default'>Rights</rdf:li></rdf:Alt></dc:rights>\n"
    "   <dc:title><rdf:Alt><rdf:li xml:lang=\"en\">Only</rdf:li></rdf:Alt></dc:title>\n"
    "   <Iptc4xmpCore:CreatorContactInfo Iptc4xmpCore:CiEmailWork=\"a@b.it\">\n"
    "    <Iptc4xmpCore:CiTelWork>+39 1</Iptc4xmpCore:CiTelWork></Iptc4xmpCore:CreatorContactInfo>\n"
    "   <xmpRights:WebStatement rdf:resource='https://x.it/l'/>\n"
    "   <plus:Licensor><rdf:Seq><rdf:li rdf:parseType=\"Resource\"><plus:LicensorName>L</plus:LicensorName>"
    "<plus:LicensorURL>u</plus:LicensorURL></rdf:li></rdf:Seq></plus:Licensor>\n"
    "   <plus:CopyrightOwner><rdf:Seq><rdf:li plus:CopyrightOwnerName=\"O\"/></rdf:Seq></plus:CopyrightOwner>\n"
    "   <Iptc4xmpExt:PersonInImage><rdf:Bag><rdf:li>P1</rdf:li><rdf:li>P2</rdf:li></rdf:Bag>"
    "</Iptc4xmpExt:PersonInImage>\n"
    "   <dc:subject><rdf:Bag xmlns:q=\"1\"><rdf:li>k1</rdf:li><rdf:li>k&#x41;</rdf:li></rdf:Bag></dc:subject>\n"
    "   <lr:hierarchicalSubject><rdf:Seq><rdf:li>Varnelt|a</rdf:li></rdf:Seq></lr:hierarchicalSubject>\n"
    "  </rdf:Description>\n </rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>\n";

TEST(PacketIndex, readsWhatThePatternSearchesRead) {
    // No expected values are written here; the reference supplies them. The entries put names
    // inside quoted values, comments, CDATA and instructions, leave tags open, and use broken
    // UTF-8: \xE2\x80 needs a third continuation byte and gets "(" instead.
    const std::string odd[] = {
        kFull,
        "<a xmp:Rating = \"2\" xmp:Rating='4'/>",
        "<a xmp:Rating\xC2\xA0=\xE2\x80\x83\"2\"/><b fooxmp:Rating=\"7\"/>",
        "<a b=\"xmp:Rating='1'\" c='xmp:Rating=\"9\"'/><xmp:Rating>5</xmp:Rating>",
        "<!-- <xmp:Rating>1</xmp:Rating> --><xmp:Rating a='>'>2</xmp:Rating>",
        "<a b=\"<!--\" xmp:Rating=\"3\"> --> <xmp:Rating\x0B>4</xmp:Rating>",
        "<![CDATA[ xmp:Rating=\"1\" ]]><?pi xmp:Rating=\"2\"?><!DOCTYPE x [<!-- > -->]> xmp:Rating=\"3\"",
        "<xmp:Rating>1<b/></xmp:Rating><xmp:Rating/><xmp:Rating>2</xmp:Rating >",
        "<xmpRights:WebStatement\n rdf:resource = \"u\" /><xmpRights:WebStatement rdf:resource='v'/>",
        "<dc:rights><rdf:Alt><rdf:li xml:lang=\"x-default'>>A</rdf:li><rdf:li\txml:lang = 'x-default\">B</rdf:li>"
        "</rdf:Alt></dc:rights><dc:title><rdf:li xml:lang='x-default' x='>'>T</rdf:li></dc:title>",
        "<dc:creator><rdf:li>A<!-- </rdf:li> --></rdf:li><rdf:li>B</rdf:li></dc:creator></dc:creator>",
        "<dc:subject><rdf:Seq/><rdf:Bag>\n<rdf:li>k</rdf:li></rdf:Bag></dc:subject>",
        "<dc:subject><rdf:Bag <rdf:li>k</rdf:li></rdf:Bag></dc:subject><dc:subject><rdf:Bag><rdf:li>z</rdf:li>",
        "<plus:Licensor><plus:LicensorName>a</plus:LicensorName></plus:Licensor>"
        "<plus:Licensor><plus:LicensorName>b</plus:LicensorName></plus:Licensor>",
        "<a Iptc4xmpCore:CiAdrCity=\"\xE2\x80\x28\"/><p xmp:Label=\"L\xC3\" />",
        "xmp:Rating=\"1\"<a xmp:Rating=\"2",
    };
    for (const auto& text : odd) expectSameReading(text);
}

// The tags of the names a reader gives are indexed in one pass over the "<" of the text; they
// must be the very tags a byte search for each name finds when it is asked for.
TEST(PacketIndex, indexesTheTagsOfGivenNamesAsASearchForEachFindsThem) {
    // These cover a doubled "<", spaces inside closing tags, look-alike longer names, tags inside
    // quotes, comments and CDATA, and texts that end in the middle of a tag.
    const std::string texts[] = {
        kFull,
        "<<dc:creator><dc:creatorX></dc:creator ></ dc:creator><!-- <dc:creator> --></dc:creator",
        "<a:b<a:b/></a:b\n><a:b\xC2\xA0x='<a:b>'></a:b></</a:b><?pi <a:b ?><a:b",
        "<rdf:li/><rdf:li\t><rdf:lirdf:li><![CDATA[<rdf:li>]]></rdf:li><x:a=<rdf:li=",
        "",
        "<",
        "</",
        "<é:x></é:x>",
    };
    // An empty name and a repeated one are given on purpose; neither may add or double a mark.
    const std::vector<std::string_view> given = {"dc:creator", "a:b", "rdf:li", "dc:creatorX", "é:x", "", "a:b"};
    // The packets get a pointer to this list, and the list is built from views, so both are
    // declared outside the loop and outlive every packet.
    const XMPText::TagNames names(given);
    // Copies the marks into plain pairs of name and offset, which EXPECT_EQ can compare as
    // vectors.
    const auto positions = [](std::span<const Packet::Mark> marks) {
        std::vector<std::pair<std::string, std::size_t>> out;
        for (const auto& m : marks) out.emplace_back(std::string(m.name), m.at);
        return out;
    };
    for (const auto& text : texts) {
        const Packet asked(text), indexed(text, &names);
        // "x:a" and "rdf:lirdf:li" were not among the given names. A packet indexed for other
        // names must still find them.
        for (std::string_view name : {"dc:creator", "a:b", "rdf:li", "dc:creatorX", "é:x", "x:a", "rdf:lirdf:li"}) {
            EXPECT_EQ(positions(indexed.starts(name)), positions(asked.starts(name))) << text << " " << name;
            EXPECT_EQ(positions(indexed.ends(name)), positions(asked.ends(name))) << text << " " << name;
        }
    }
}

TEST(PacketIndex, readsWhatThePatternSearchesReadInMutatedSeeds) {
    std::vector<std::string> seeds = {kFull};
    const std::filesystem::path corpus = std::filesystem::path(VARNELT_SOURCE_DIR) / "fuzz" / "corpus";
    for (const char* name : {"xmp_apply", "xmp_build", "xmp_helpers", "sidecar_marks"}) {
        // The iterator throws when a folder is missing, so an absent corpus fails the test and
        // does not quietly shrink it to kFull.
        for (const auto& entry : std::filesystem::directory_iterator(corpus / name)) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream all;
            all << in.rdbuf();
            std::string text = all.str();
            // Keeps the part before the first NUL. Without one, find gives npos and the whole file
            // is kept; a file that starts with NUL becomes an empty seed.
            seeds.push_back(text.substr(0, text.find('\0')));
        }
    }
    // Mostly delimiters, since one inserted "<!--" or quote can change how all the text after it
    // is read. The last token is a UTF-8 lead byte on its own. Keep the array's size equal to the
    // number of tokens: a larger size would add empty ones.
    const std::array<std::string_view, 24> tokens = {"<!--",
                                                     "-->",
                                                     "<![CDATA[",
                                                     "]]>",
                                                     "<?",
                                                     "?>",
                                                     "\"",
                                                     "'",
                                                     ">",
                                                     "<",
                                                     " ",
                                                     "\xC2\xA0",
                                                     "\xE2\x80\x83",
                                                     "=",
                                                     "/>",
                                                     "<rdf:li>",
                                                     "</rdf:li>",
                                                     " xml:lang='x-default'",
                                                     "<dc:creator>",
                                                     "</dc:creator>",
                                                     "xmp:Rating=\"5\" ",
                                                     "<rdf:Bag>",
                                                     "</rdf:Description>",
                                                     "\xC2"};
    // The seed is fixed and the raw generator is used with %, because the standard distributions
    // may give different results in different libraries. Which text meets which draws still
    // depends on the order of the folder listing.
    std::mt19937 random(13);
    for (const auto& seed : seeds) {
        expectSameReading(seed);
        // An empty seed is read once as it is and gets no mutations.
        for (int round = 0; round < 40 && !seed.empty(); ++round) {
            std::string text = seed;
            for (int edits = 1 + static_cast<int>(random() % 4); edits > 0; --edits) {
                // Goes from 0 to the size inclusive, so an insertion can also append. Erasing at
                // the very end is valid and removes nothing.
                const std::size_t at = random() % (text.size() + 1);
                // About one edit in three removes up to 23 bytes, fewer near the end, and may cut
                // a tag or a UTF-8 character in half.
                if (random() % 3 == 0) text.erase(at, random() % 24);
                else text.insert(at, tokens[random() % tokens.size()]);
            }
            expectSameReading(text);
            // Stops at the first packet that differs, before later rounds bury it under more long
            // traces.
            if (HasFailure()) return;
        }
    }
}

}  // namespace
}  // namespace varnelt
