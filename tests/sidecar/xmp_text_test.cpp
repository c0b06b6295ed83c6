/*
 * These tests check code that reads and edits XMP sidecars as plain text, without building an XML
 * tree. Reading goes from a property name to its decoded value. Editing changes the string passed
 * in and mostly reports by its return value whether it could. Many expectations are therefore
 * exact strings: whatever an edit does not concern has to survive as it was, down to quotes,
 * indentation and comments. The later tests cover the lower steps that edits depend on, namely
 * finding tag ends, matching closing tags and searching past comments. The time zone test changes
 * process-wide state and puts it back.
 */
#include "sidecar/xmp_text.hpp"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/regex.hpp"
#include "sidecar/sidecar_iptc.hpp"
#include "xml_check.hpp"

namespace varnelt {
namespace {

// The edits change their string in place, so a test copies this constant, or kSidecar, before it
// edits.
const std::string kTemplate(SidecarPatch::templateText);

// A description written over several lines, as other tools write it.
const std::string kSidecar =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
    " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "  <rdf:Description rdf:about=\"\"\n"
    "    xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\"\n"
    "    photoshop:City=\"Roma\"\n"
    "    photoshop:State='Lazio'>\n"
    "   <photoshop:Country>Italia</photoshop:Country>\n"
    "   <photoshop:Source>Archivio</photoshop:Source> <!-- kept -->\n"
    "  </rdf:Description>\n"
    " </rdf:RDF>\n"
    "</x:xmpmeta>\n";

// Decoding makes one pass, so "&amp;lt;" gives "&lt;" and not "<". Whatever cannot be decoded
// stays as written: surrogates, code points above U+10FFFF, empty numbers and names other than the
// five of XML, compared with case.
TEST(SidecarMarks, decodesEntitiesOnceAndLeavesTheUnknownAlone) {
    // 4294967296 is 2 to the 32nd, which would wrap to 0 in 32 bits, so that row catches an
    // unchecked overflow. The row with signs shows that "+65" and "-0" are accepted as numbers.
    // Its expected value is joined from parts because a plain literal would end at the NUL.
    const std::pair<std::string, std::string> cases[] = {
        {"no entities at all", "no entities at all"},
        {"&amp;lt;", "&lt;"},
        {"&#x41;&#X41;&#65;", "AAA"},
        {"&quot;&apos;&lt;&gt;&amp;", "\"'<>&"},
        {"&#xD800; &#x110000; &#; &#x; &nbsp; &AMP;", "&#xD800; &#x110000; &#; &#x; &nbsp; &AMP;"},
        {"&#4294967296;", "&#4294967296;"},
        {"&#+65;&#-0;x", std::string("A") + '\0' + "x"},
        {"&#x00000041;", "A"},               // ";" is the twelfth character
        {"&#x000000041;", "&#x000000041;"},  // one further: the "&" stays literal
        {"a & b; c", "a & b; c"},
        {"&#x1F600;", "\xF0\x9F\x98\x80"},
        {"&", "&"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(SidecarMarks::decodeEntities(in), out) << in;
}

TEST(SidecarMarks, readsADoubleQuotedAttributeBeforeASingleQuotedOneBeforeAnElement) {
    // The order here is the reverse of the precedence: the single-quoted attribute stands first in
    // the text, yet the double-quoted one must win.
    const std::string text = "<a x:P='single'/><b x:P=\"double\"/><x:P>element</x:P>";
    EXPECT_EQ(SidecarMarks::readProperty("x:P", text), "double");
    EXPECT_EQ(SidecarMarks::readProperty("x:P", "<a x:P='single'/><x:P>element</x:P>"), "single");
    EXPECT_EQ(SidecarMarks::readProperty("x:P", "<x:P a=\"1\">el &amp; t</x:P>"), "el & t");
    // An empty element is a present property with an empty value, while one that holds child
    // elements has no simple value and reads as absent.
    EXPECT_EQ(SidecarMarks::readProperty("x:P", "<x:P></x:P>"), "");
    EXPECT_EQ(SidecarMarks::readProperty("x:P", "<x:P><rdf:Alt/></x:P>"), std::nullopt);
    EXPECT_EQ(SidecarMarks::readProperty("x.P", "xyP=\"no\""), std::nullopt);  // the dot is literal
}

TEST(SidecarMarks, readsAnAttributeOnlyWhereItIsOne) {
    // The decoy sits inside another attribute's value and uses double quotes, the form that is
    // preferred. A search that ignored the surrounding quotes would return "fake".
    EXPECT_EQ(SidecarMarks::readProperty("x:P", "<a t='x:P=\"fake\"' x:P=\"real\"/>"), "real");
    // The commented-out attribute would outrank the element if comments were searched, so this
    // also shows that the search moves on to the element.
    EXPECT_EQ(SidecarMarks::readProperty("x:P", "<!-- <a x:P=\"old\"/> --><x:P>element</x:P>"), "element");
    EXPECT_EQ(SidecarMarks::readProperty("x:P", "<a>x:P=\"text\"</a>"), std::nullopt);
    // The quoted ">" does not end the tag, so the attribute after it is still found, and its
    // "&gt;" is decoded on the way out.
    EXPECT_EQ(SidecarMarks::readProperty("x:P", "<a b=\">\" x:P='after a quoted &gt;'/>"), "after a quoted >");
}

TEST(SidecarMarks, choosesTheOldXapPrefixOnlyWhenThatIsTheOneInUse) {
    EXPECT_EQ(SidecarMarks::xmpName("MetadataDate", "<d xap:MetadataDate=\"x\"/>"), "xap:MetadataDate");
    // With both prefixes present the newer one wins, whatever their order in the text. With
    // neither, as in the next check, the newer one is the default for a property about to be
    // added.
    EXPECT_EQ(SidecarMarks::xmpName("MetadataDate", "<d xap:MetadataDate=\"x\" xmp:MetadataDate=\"y\"/>"),
              "xmp:MetadataDate");
    EXPECT_EQ(SidecarMarks::xmpName("MetadataDate", "<d/>"), "xmp:MetadataDate");
}

TEST(SidecarPatch, escapesMarkupAndControlCharactersAndKeepsOtherLetters) {
    // Tab, line feed and carriage return become numeric references because an XML parser turns the
    // literal characters into spaces when it normalizes an attribute value.
    EXPECT_EQ(SidecarPatch::escape("a<b&c\"d'e>f\tg\nh\ri"), "a&lt;b&amp;c&quot;d&apos;e&gt;f&#x9;g&#xA;h&#xD;i");
    // XML 1.0 allows neither U+0001 nor NUL, not even as a reference, so each becomes a space. The
    // NUL is appended as a char because a literal would stop before it.
    EXPECT_EQ(SidecarPatch::escape(std::string("x\x01y") + '\0'), "x y ");
    EXPECT_EQ(SidecarPatch::escape("\xEF\xBF\xBE\xEF\xBF\xBF"), "  ");  // U+FFFE, U+FFFF
    EXPECT_EQ(SidecarPatch::escape("città 😀"), "città 😀");
    // The literals are split because "\xFFb" would be read as one longer hex escape. The stray
    // byte becomes U+FFFD, which is EF BF BD in UTF-8.
    EXPECT_EQ(SidecarPatch::escape("a\xFF"
                                   "b"),
              "a\xEF\xBF\xBD"
              "b");  // malformed UTF-8 never passes through
}

// The range begins at the "<" and its upper end is the index of the closing ">", or of the "/" in
// a self-closing tag. New attributes can thus be put in before either ending.
TEST(SidecarPatch, findsTheEndOfAStartTagOutsideQuotes) {
    // The tag opens at 1 and its real end is at 15. The ">" at 7 is inside double quotes, and the
    // double quote at 13 is inside single quotes, so neither may change where the tag ends.
    const std::string t = "x<a b=\">\" c='\"'>rest<e/><f >";
    auto r = SidecarPatch::startTag(t, 1);
    ASSERT_TRUE(r);
    EXPECT_EQ(t[r->upper], '>');
    EXPECT_EQ(t.substr(r->lower, r->length()), "<a b=\">\" c='\"'");
    auto selfClosing = SidecarPatch::startTag(t, t.find("<e"));
    ASSERT_TRUE(selfClosing);
    EXPECT_EQ(t[selfClosing->upper], '/');
    EXPECT_FALSE(SidecarPatch::startTag(t, 0));           // not at a "<"
    EXPECT_FALSE(SidecarPatch::startTag("<a b=\">", 0));  // never closes
    EXPECT_EQ(SidecarPatch::startTag("<>", 0)->upper, 1u);
}

TEST(SidecarPatch, addsANamespaceDeclarationAfterTheLastOneOnItsOwnLine) {
    std::string t = kSidecar;
    SidecarPatch::declareNamespace("dc", "http://purl.org/dc/elements/1.1/", t);
    // The new line takes over the indentation of the declaration before it and comes ahead of the
    // first ordinary attribute.
    EXPECT_NE(t.find("    xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\"\n"
                     "    xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n    photoshop:City"),
              std::string::npos)
        << t;
    // Declaring the same prefix again must change nothing, since a repeated attribute would make
    // the XML malformed.
    const std::string once = t;
    SidecarPatch::declareNamespace("dc", "http://purl.org/dc/elements/1.1/", t);
    EXPECT_EQ(t, once);

    std::string oneLine = "<r xmlns:y='u'><rdf:Description rdf:about=''/></r>";
    // The prefix alone decides: "y" is already bound to "u", so asking for "v" neither rebinds it
    // nor adds a second declaration.
    SidecarPatch::declareNamespace("y", "v", oneLine);  // declared on an enclosing element
    EXPECT_EQ(oneLine, "<r xmlns:y='u'><rdf:Description rdf:about=''/></r>");
    // The description has no declaration of its own to follow, so the new one goes right after the
    // element name, not next to the one on the enclosing element.
    SidecarPatch::declareNamespace("z", "w", oneLine);
    EXPECT_EQ(oneLine, "<r xmlns:y='u'><rdf:Description xmlns:z=\"w\" rdf:about=''/></r>");
}

TEST(SidecarPatch, widensARemovalToItsLineOnlyWhenNothingElseStandsThere) {
    // The first element covers 4 to 8. Its line starts at 2 and its line feed is at 10, so the
    // widened range is 2 to 11, with the upper end exclusive.
    const std::string t = "a\n  <e/>  \nb <e/>\n<e/>";
    const auto first = t.find("<e/>");
    EXPECT_EQ(SidecarPatch::wholeLine({first, first + 4}, t), (TextRange{2, 11}));
    const auto shared = t.find("<e/>", first + 1);
    EXPECT_EQ(SidecarPatch::wholeLine({shared, shared + 4}, t), (TextRange{shared, shared + 4}));
    const auto last = t.rfind("<e/>");
    EXPECT_EQ(SidecarPatch::wholeLine({last, last + 4}, t), (TextRange{last, last + 4}));  // no final line feed
    // The carriage return after the element counts as something else on the line, so the range
    // stays as it was.
    const std::string crlf = "a\r\n  <e/>\r\nb";
    const auto e = crlf.find("<e/>");
    EXPECT_EQ(SidecarPatch::wholeLine({e, e + 4}, crlf), (TextRange{e, e + 4}));
}

TEST(SidecarPatch, setsCreditOnTheTemplateAsAnIndentedLineAfterTheLastDeclaration) {
    std::string t = kTemplate;
    ASSERT_TRUE(SidecarPatch::setProperty("photoshop:Credit", std::string("Studio & Co"), t));
    // A new attribute goes directly after the last declaration, so City, though set second, ends
    // up ahead of Credit.
    ASSERT_TRUE(SidecarPatch::setProperty("photoshop:City", std::string("Genova"), t));
    EXPECT_EQ(t,
              "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
              "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"Varnelt Selects\">\n"
              " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
              "  <rdf:Description rdf:about=\"\"\n"
              "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
              "    xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\"\n"
              "    photoshop:City=\"Genova\"\n"
              "    photoshop:Credit=\"Studio &amp; Co\"/>\n"
              " </rdf:RDF>\n"
              "</x:xmpmeta>\n"
              "<?xpacket end=\"w\"?>\n");
}

TEST(SidecarPatch, declaresAKnownPrefixTogetherWithTheFirstAttributeThatNeedsIt) {
    std::string t = "<rdf:Description rdf:about=\"\"/>";
    // The prefix has to be declared in the same edit, or a namespace-aware parser would reject the
    // attribute as unbound.
    ASSERT_TRUE(SidecarPatch::setProperty("tiff:Orientation", std::string("6"), t));
    EXPECT_EQ(t,
              "<rdf:Description xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" tiff:Orientation=\"6\" rdf:about=\"\"/>");
}

TEST(SidecarPatch, editsAndRemovesAttributesAndSimpleElementsInPlace) {
    std::string t = kSidecar;
    // The attribute keeps its single quotes, so the apostrophe in the value must be escaped or it
    // would end the value early.
    ASSERT_TRUE(SidecarPatch::setProperty("photoshop:State", std::string("L'Aquila"), t));
    EXPECT_NE(t.find("photoshop:State='L&apos;Aquila'>"), std::string::npos);  // apostrophes stay
    ASSERT_TRUE(SidecarPatch::setProperty("photoshop:City", std::nullopt, t));
    EXPECT_NE(t.find("xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\"\n    photoshop:State"), std::string::npos);
    // A property stored as an element stays one: only its text is replaced, and no attribute is
    // added beside it.
    ASSERT_TRUE(SidecarPatch::setProperty("photoshop:Country", std::string("Francia"), t));
    EXPECT_NE(t.find("\n   <photoshop:Country>Francia</photoshop:Country>\n"), std::string::npos);
    ASSERT_TRUE(SidecarPatch::setProperty("photoshop:Country", std::nullopt, t));
    EXPECT_EQ(t.find("Country"), std::string::npos);
    EXPECT_NE(t.find("'L&apos;Aquila'>\n   <photoshop:Source>"), std::string::npos) << t;  // its whole line went
    ASSERT_TRUE(SidecarPatch::setProperty("photoshop:Source", std::nullopt, t));
    // Three spaces of indentation and the one before the comment remain, which makes the four
    // expected here.
    EXPECT_NE(t.find("\n    <!-- kept -->\n"), std::string::npos) << t;  // shared line: element alone
    // After five edits to the same text, expat confirms that quotes, tags and prefixes still fit
    // together.
    EXPECT_TRUE(test::isWellFormedXML(t));
}

TEST(SidecarPatch, refusesAPropertyItCannotEditAndLeavesTheTextAlone) {
    // These are, in order, a structured value, a self-closing element, a start tag with a quoted
    // ">", a text without a complete description, a start tag that never ends, a longer element
    // name ahead of the real description, and a value with a comment in it.
    const std::string cases[] = {
        "<rdf:Description "
        "rdf:about=''><photoshop:City><rdf:Alt><rdf:li>x</rdf:li></rdf:Alt></photoshop:City></rdf:Description>",
        "<rdf:Description rdf:about=''><photoshop:City/></rdf:Description>",
        "<rdf:Description rdf:about=''><photoshop:City a='>'>x</photoshop:City></rdf:Description>",
        "<photoshop:City>no description</photoshop:City-> <rdf:Descriptio",
        "<rdf:Description rdf:about='' ",
        "<rdf:DescriptionX/><rdf:Description/>",
        "<rdf:Description rdf:about=''><photoshop:City>x<!-- old --></photoshop:City></rdf:Description>",
    };
    // A refusal must leave no half-made edit, such as a namespace declaration added before the
    // property turned out not to be editable.
    for (const auto& original : cases) {
        std::string t = original;
        EXPECT_FALSE(SidecarPatch::setProperty("photoshop:City", std::string("Roma"), t)) << original;
        EXPECT_EQ(t, original);
    }
    // Removing a property that is not there succeeds even without a description, whereas setting
    // one needs a start tag to put it in.
    std::string noDescription = "<x/>";
    EXPECT_TRUE(SidecarPatch::setProperty("photoshop:City", std::nullopt, noDescription));  // nothing to remove
}

TEST(SidecarPatch, takesNothingCommentedOutForAProperty) {
    std::string t =
        "<rdf:Description rdf:about=''><!-- <photoshop:City>x</photoshop:City> <rdf:Description --></rdf:Description>";
    EXPECT_EQ(SidecarMarks::readProperty("photoshop:City", t), std::nullopt);
    ASSERT_TRUE(SidecarPatch::setProperty("photoshop:City", std::string("Roma"), t));
    // The commented-out element does not count as the existing property, so a new attribute is
    // added, and it goes into the real start tag while the comment stays as it was.
    EXPECT_EQ(
        t,
        "<rdf:Description xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\" photoshop:City=\"Roma\" rdf:about=''>"
        "<!-- <photoshop:City>x</photoshop:City> <rdf:Description --></rdf:Description>");
    // The only description is commented out, so there is no place for the attribute.
    std::string onlyInComment = "<!-- <rdf:Description> -->";
    EXPECT_FALSE(SidecarPatch::setProperty("photoshop:City", std::string("Roma"), onlyInComment));
}

TEST(SidecarPatch, separatesNewAttributesWithASpaceInACarriageReturnText) {
    std::string t =
        "<rdf:Description rdf:about=\"\"\r\n  xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\"\r\n"
        "  photoshop:City=\"Roma\"/>\r\n";
    ASSERT_TRUE(SidecarPatch::setProperty("photoshop:Credit", std::string("C"), t));
    // The attribute follows the declaration after one space on the same line, where a text with
    // plain line feeds would give it a line of its own.
    EXPECT_NE(t.find("1.0/\" photoshop:Credit=\"C\"\r\n"), std::string::npos) << t;
    // The removal also takes the line break and indentation before the attribute, so the tag's
    // ending moves up to Credit.
    ASSERT_TRUE(SidecarPatch::setProperty("photoshop:City", std::nullopt, t));
    EXPECT_NE(t.find("photoshop:Credit=\"C\"/>\r\n"), std::string::npos) << t;
}

TEST(SidecarPatch, stampsTheMetadataDateAsAnInternetDateTime) {
    std::string t = kTemplate;
    const auto when = std::chrono::sys_days{std::chrono::year{2024} / 3 / 5} + std::chrono::hours{8};
    SidecarPatch::stampMetadataDate(when, t);
    auto value = SidecarMarks::readProperty("xmp:MetadataDate", t);
    ASSERT_TRUE(value);
    // The pattern accepts both "Z" and an offset because the text depends on the time zone of the
    // machine. The next check parses it back and compares the instant itself.
    EXPECT_TRUE(Regex("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(Z|[+-]\\d\\d:\\d\\d)").matchesWhole(*value)) << *value;
    EXPECT_EQ(dates::parseISO8601(*value), when);

    // A text that uses only the old prefix has its existing date replaced under that prefix, so it
    // never carries two metadata dates.
    std::string old = "<rdf:Description xap:MetadataDate=\"1999-01-01T00:00:00Z\"/>";
    SidecarPatch::stampMetadataDate(when, old);
    EXPECT_EQ(old.find("xmp:"), std::string::npos);
    EXPECT_EQ(SidecarMarks::readProperty("xap:MetadataDate", old), *value);
}

// A group of photos shares one stamp text, yet another date or another time zone gets its own.
TEST(SidecarPatch, theMetadataDateFollowsTheDateAndTheTimeZone) {
    // The value is copied at once because the pointer from getenv may no longer be valid after
    // setenv.
    const char* before = std::getenv("TZ");
    const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
    const auto when = std::chrono::sys_days{std::chrono::year{2024} / 7 / 5} + std::chrono::hours{8};
    ::setenv("TZ", "Europe/Rome", 1);
    EXPECT_EQ(SidecarPatch::metadataDateText(when), "2024-07-05T10:00:00+02:00");
    EXPECT_EQ(SidecarPatch::metadataDateText(when), "2024-07-05T10:00:00+02:00");
    // Fractions of a second are dropped, so 999 ms later still gives the same text, while a full
    // second later must give a new one.
    EXPECT_EQ(SidecarPatch::metadataDateText(when + std::chrono::milliseconds{999}), "2024-07-05T10:00:00+02:00");
    EXPECT_EQ(SidecarPatch::metadataDateText(when + std::chrono::seconds{1}), "2024-07-05T10:00:01+02:00");
    // This is 23:00 UTC, midnight in Rome, 3600 s before the epoch. Half a second earlier is
    // -3600.5 s, which must round down to -3601 and give 23:59:59. Rounding toward zero would give
    // 00:00:00.
    const auto early = std::chrono::sys_days{std::chrono::year{1969} / 12 / 31} + std::chrono::hours{23};
    EXPECT_EQ(SidecarPatch::metadataDateText(early + std::chrono::milliseconds{1500}), "1970-01-01T00:00:01+01:00");
    EXPECT_EQ(SidecarPatch::metadataDateText(early - std::chrono::milliseconds{500}), "1969-12-31T23:59:59+01:00");
    ::setenv("TZ", "UTC", 1);
    // The instant is the same as in the first check and only the zone differs, so a text
    // remembered by date alone would be wrong here. A zero offset is written as "Z".
    EXPECT_EQ(SidecarPatch::metadataDateText(when), "2024-07-05T08:00:00Z");
    // The checks above are EXPECT ones, which carry on after a failure, so this restore is still
    // reached. A variable that was unset is removed again, not set to an empty text.
    if (saved) ::setenv("TZ", saved->c_str(), 1);
    else ::unsetenv("TZ");
}

TEST(SidecarKeywords, findsTheClosingTagOfTheFirstDescriptionPastNestedOnes) {
    // The nested description "b" opens and closes one level, and the self-closing "c" must open
    // none. The last closing tag then belongs to the first description.
    const std::string t =
        "<rdf:Description a=''><s><rdf:Description b=''>x</rdf:Description></s>"
        "<rdf:Description c=''/></rdf:Description><rdf:Description/>";
    auto tag = SidecarPatch::startTag(t, 0);
    auto end = SidecarKeywords::descriptionEnd(t, tag->upper);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->lower, t.rfind("</rdf:Description>"));
    // Index 16 is the ">" of the first start tag, the same position startTag reports as its upper
    // end. Two descriptions open here and only one closes, so there is no match.
    EXPECT_FALSE(SidecarKeywords::descriptionEnd("<rdf:Description><rdf:Description>x</rdf:Description>", 16));
    // A nested start tag that never ends holds the rest of the text: a closing tag inside its
    // quoted value is none, and nothing may be spliced there.
    EXPECT_FALSE(SidecarKeywords::descriptionEnd("<rdf:Description><rdf:Description a='</rdf:Description>", 16));
}

// The searches find markup by its name, not at every "<": each must still answer as a plain
// search of the masked text does, around comments, processing instructions and runs of "<".
TEST(XMPText, searchesByNameAsTheMaskedTextAnswers) {
    const std::vector<std::string> texts = {
        "<<<<rdf:Description a=''><<</rdf:Description>",
        "<!-- <rdf:Description --><rdf:Description/>",
        "<?xpacket <rdf:Description ?><<!--x--><rdf:Description>",
        "</</rdf:Description></rdf:Description> <rdf:Description <!DOCTYPE x [<!-- ] -->]>",
        "<!--<rdf:Description",
        "rdf:Description <rdf:Descriptions <rdf:Description\t",
    };
    for (const auto& t : texts) {
        const std::string m = XMPText::masked(t);
        // The search starts from every offset up to the end of the text, so also from inside
        // comments and tags. Comparing raw offsets works only if masking keeps each character's
        // position.
        for (const std::string needle : {"<rdf:Description", "</rdf:Description>", "rdf:Description", "<<", "<!"})
            for (std::size_t from = 0; from <= t.size(); ++from)
                EXPECT_EQ(XMPText::find(t, needle, from), m.find(needle, from)) << t << " " << needle << " " << from;
        // The name must be followed by white space, "/" or ">", so "<rdf:Descriptions" is no match
        // while the same name followed by a tab is.
        EXPECT_EQ(XMPText::hasElementStart("rdf:Description", t),
                  Regex("<rdf:Description[\\s/>]").firstMatch(m).has_value())
            << t;
    }
    // The end of the first description past nested ones, in a text dense with "<".
    const std::string dense = "<rdf:Description>" + std::string(5000, '<') +
                              "<rdf:Description a=''>x</rdf:Description><!--</rdf:Description>-->" +
                              std::string(5000, '<') + "</rdf:Description>";
    // Of the three closing tags the first ends the nested description and the second is commented
    // out, which leaves the last, beyond another 5000 "<".
    const auto end = SidecarKeywords::descriptionEnd(dense, 16);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->lower, dense.rfind("</rdf:Description>"));
}

TEST(SidecarIPTC, insertsAChildIntoASelfClosingDescriptionOnItsOwnLine) {
    std::string t = "<rdf:RDF>\n  <rdf:Description rdf:about=\"\"/>\n</rdf:RDF>\n";
    // The callback receives the indentation for the child and returns the child with it, while the
    // line breaks around it are added by insertChild.
    ASSERT_TRUE(SidecarIPTC::insertChild(t, [](std::string_view i) { return std::string(i) + "<a:b>x</a:b>"; }));
    // The self-closing tag is opened up and given a closing tag at its own two spaces, with the
    // child at three, one deeper.
    EXPECT_EQ(t, "<rdf:RDF>\n  <rdf:Description rdf:about=\"\">\n   <a:b>x</a:b>\n  </rdf:Description>\n</rdf:RDF>\n");
    ASSERT_TRUE(SidecarIPTC::insertChild(t, [](std::string_view i) { return std::string(i) + "<a:c/>"; }));
    EXPECT_NE(t.find("   <a:b>x</a:b>\n   <a:c/>\n  </rdf:Description>"), std::string::npos);

    std::string sameLine = "<rdf:Description>x</rdf:Description>";
    ASSERT_TRUE(SidecarIPTC::insertChild(sameLine, [](std::string_view i) { return std::string(i) + "<y/>"; }));
    // The description has no indentation, so the child gets one space. It follows the text on the
    // same line, and only the closing tag moves to a new one.
    EXPECT_EQ(sameLine, "<rdf:Description>x <y/>\n</rdf:Description>");
    std::string afterText = "<rdf:Description>\nx</rdf:Description>";
    ASSERT_TRUE(SidecarIPTC::insertChild(afterText, [](std::string_view i) { return std::string(i) + "<y/>"; }));
    // Here the content already starts on a line of its own, so the child gets a new line as well.
    EXPECT_EQ(afterText, "<rdf:Description>\nx\n <y/>\n</rdf:Description>");

    // The three texts have no description, a start tag that never ends, and no closing tag. The
    // loop works on copies, so each can be compared with its state before the call.
    for (std::string bad : {"<x/>", "<rdf:Description a='", "<rdf:Description>never closed"}) {
        const std::string before = bad;
        EXPECT_FALSE(SidecarIPTC::insertChild(bad, [](std::string_view) { return "<y/>"; })) << before;
        EXPECT_EQ(bad, before);
    }
}

}  // namespace
}  // namespace varnelt
