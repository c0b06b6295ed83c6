/*
 * Checks reading and editing of XMP as plain text: single property values, prefix declarations,
 * the span of a description tag, packet ranges inside a file and the dates within them. Most tests
 * compare whole strings or exact offsets, so a changed space, quote or line break fails just as a
 * wrong value does. Expected edits are built from two sample packets, one on a single line and one
 * indented, because new attributes follow the layout they find. Where a test makes several edits,
 * the text returned by one call is the input of the next.
 */
#include "capture_time/xmp_helpers.hpp"

#include <gtest/gtest.h>

#include "photo_file/builders.hpp"

namespace varnelt {
namespace {

const std::string kURI = "http://ns.varnelt.example/clock/1.0/";

TEST(XMPValue, readsSimplePropertiesOnly) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> value;
    };
    // The first row shows that the double-quoted 4 wins although a single-quoted 2 stands before
    // it, and a later row that an attribute wins over an element of the same name. An empty
    // attribute gives an empty string, which is different from no value. An element with
    // attributes of its own or with child elements is not a simple property and gives none. The
    // five named entities are decoded once, so "&amp;lt;" becomes "&lt;" and not "<", while the
    // numeric "&#65;" stays as written.
    const Case cases[] = {
        {"a:b", R"(<rdf:Description a:b='2'/><rdf:Description a:b="4"/>)", "4"},
        {"a:b", R"(<rdf:Description a:b = "x y"/>)", "x y"},
        {"a:b", R"(<rdf:Description a:b=""/>)", ""},
        {"a:b", R"(<rdf:Description a:b='1'/>)", "1"},
        {"a:b", R"(<rdf:Description><a:b>text</a:b></rdf:Description>)", "text"},
        {"a:b", R"(<rdf:Description a:b="attribute"><a:b>element</a:b></rdf:Description>)", "attribute"},
        {"b", R"(<rdf:Description a:b="1"/>)", std::nullopt},     // a bare name is not a qualified one
        {"x:b", R"(<rdf:Description yx:b="1"/>)", std::nullopt},  // nor the tail of a longer prefix
        {"a:b", R"(<a:b rdf:parseType="Resource">5</a:b>)", std::nullopt},
        {"a:b", R"(<a:b><rdf:Alt><rdf:li>x</rdf:li></rdf:Alt></a:b>)", std::nullopt},
        {"a:b", R"(<rdf:Description a:b="&quot;&apos;&lt;&gt;&amp;&#65;"/>)", "\"'<>&&#65;"},
        {"a:b", R"(<rdf:Description a:b="&amp;lt;"/>)", "&lt;"},
        {"a:b", R"(<rdf:Description a:c="1"/>)", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(xmpValue(c.name, c.text), c.value) << c.text;
}

const std::string kOneLine =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
    "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
    "rdf:about=\"\"/></rdf:RDF></x:xmpmeta>";

const std::string kIndented =
    "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "  <rdf:Description rdf:about=\"\"\n"
    "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
    "    xmp:Rating=\"3\">\n"
    "   <xmp:Label>Red</xmp:Label>\n"
    "   <xmp:Nickname>a</xmp:Nickname> <xmp:Other>b</xmp:Other>\n"
    "  </rdf:Description>\n"
    "</rdf:RDF>";

std::string replaced(std::string text, const std::string& what, const std::string& with) {
    // Replaces the first occurrence only. If the sample no longer contains the wanted text, find
    // gives npos and replace throws std::out_of_range, so a stale expectation cannot pass
    // unnoticed.
    text.replace(text.find(what), what.size(), with);
    return text;
}

TEST(SettingXMPValue, editsInPlaceAndAddsIntoTheFirstDescription) {
    struct Case {
        const char* what;
        std::string name;
        // No value asks for the property to be removed.
        std::optional<std::string> value;
        // The URI is used only to declare a prefix that the text does not declare yet.
        std::optional<std::string> uri;
        std::string text;
        // No result means that no complete description tag was found, which differs from an edit
        // that had nothing to change: removing an absent property gives the text back as it was.
        std::optional<std::string> result;
    };
    // Escaping depends on the quotes around the value: inside double quotes a double quote is
    // escaped and an apostrophe is kept, inside single quotes the apostrophe becomes "&apos;".
    // Rewriting an attribute also drops the blanks around its equals sign. Removal takes the white
    // space before the property, but an element alone on its line takes one line end with it, CR
    // LF included, so that no blank line is left.
    const Case cases[] = {
        {"new attribute and declaration on a one-line self-closing tag", "varnelt:ClockOffset", "60", kURI, kOneLine,
         replaced(kOneLine, "<rdf:Description rdf:about",
                  "<rdf:Description xmlns:varnelt=\"" + kURI + "\" varnelt:ClockOffset=\"60\" rdf:about")},
        {"new attribute without a URI declares nothing", "varnelt:ClockOffset", "60", std::nullopt, kOneLine,
         replaced(kOneLine, "<rdf:Description rdf:about", "<rdf:Description varnelt:ClockOffset=\"60\" rdf:about")},
        {"new attribute lines up after the last declaration", "varnelt:ClockOffset", "60", kURI, kIndented,
         replaced(kIndented, "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"",
                  "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n    xmlns:varnelt=\"" + kURI +
                      "\"\n    varnelt:ClockOffset=\"60\"")},
        {"a declared prefix is not declared again", "xmp:Rating2", "5", "http://ns.adobe.com/xap/1.0/", kIndented,
         replaced(kIndented, "xap/1.0/\"", "xap/1.0/\"\n    xmp:Rating2=\"5\"")},
        {"existing double-quoted attribute", "xmp:Rating", "a&b<c>\"d'", std::nullopt, kIndented,
         replaced(kIndented, "xmp:Rating=\"3\"", "xmp:Rating=\"a&amp;b&lt;c&gt;&quot;d'\"")},
        {"existing single-quoted attribute keeps its quotes", "a:b", "it's", std::nullopt,
         "<rdf:Description a:b = 'x'/>", "<rdf:Description a:b='it&apos;s'/>"},
        {"existing element", "xmp:Label", "Blue & Green", std::nullopt, kIndented,
         replaced(kIndented, "<xmp:Label>Red</xmp:Label>", "<xmp:Label>Blue &amp; Green</xmp:Label>")},
        {"removing an attribute takes the white space before it", "xmp:Rating", std::nullopt, std::nullopt, kIndented,
         replaced(kIndented, "\n    xmp:Rating=\"3\"", "")},
        {"removing an element alone on its line removes the line", "xmp:Label", std::nullopt, std::nullopt, kIndented,
         replaced(kIndented, "   <xmp:Label>Red</xmp:Label>\n", "")},
        {"removing an element sharing its line removes it and the blanks before it", "xmp:Other", std::nullopt,
         std::nullopt, kIndented, replaced(kIndented, " <xmp:Other>b</xmp:Other>", "")},
        {"removing the first of two elements on a line", "xmp:Nickname", std::nullopt, std::nullopt, kIndented,
         replaced(kIndented, "   <xmp:Nickname>a</xmp:Nickname>", "")},
        {"removing with CR LF line ends", "a:b", std::nullopt, std::nullopt,
         "<rdf:Description>\r\n  <a:b>x</a:b>\r\n</rdf:Description>", "<rdf:Description>\r\n</rdf:Description>"},
        {"removing an absent property", "a:b", std::nullopt, std::nullopt, kOneLine, kOneLine},
        {"no description to remove from", "a:b", std::nullopt, std::nullopt, "<a:b>x</a:b>", std::nullopt},
        {"no description to add to", "a:b", "1", std::nullopt, "<rdf:Description a:c=\"1\"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(settingXMPValue(c.name, c.value, c.uri, c.text), c.result) << c.what;
}

TEST(SettingXMPValue, putsEachNewAttributeFirstAfterTheDeclarations) {
    auto once = settingXMPValue("varnelt:A", "1", kURI, kOneLine);
    // The prefix is declared by now, so the second call adds just the attribute. It goes straight
    // after the declaration and therefore ahead of varnelt:A, which gives the order B, A.
    auto twice = settingXMPValue("varnelt:B", "2", kURI, *once);
    EXPECT_EQ(twice,
              replaced(kOneLine, "<rdf:Description rdf:about",
                       "<rdf:Description xmlns:varnelt=\"" + kURI + "\" varnelt:B=\"2\" varnelt:A=\"1\" rdf:about"));
    EXPECT_EQ(xmpValue("varnelt:A", *twice), "1");
    EXPECT_EQ(xmpValue("varnelt:B", *twice), "2");
}

TEST(DroppingUnusedPrefix, dropsTheDeclarationOnlyOnceNoNameUsesIt) {
    const std::string declared = *settingXMPValue("varnelt:A", "1", kURI, kOneLine);
    EXPECT_EQ(droppingUnusedPrefix("varnelt", declared), declared);
    // Removing the value leaves its xmlns declaration behind. Dropping the prefix is a separate
    // step, and the two together restore kOneLine exactly.
    const std::string unused = *settingXMPValue("varnelt:A", std::nullopt, std::nullopt, declared);
    EXPECT_EQ(droppingUnusedPrefix("varnelt", unused), kOneLine);
    // A name inside a value still counts as a use.
    const std::string inValue = replaced(unused, "rdf:about=\"\"", "rdf:about=\"varnelt:A\"");
    EXPECT_EQ(droppingUnusedPrefix("varnelt", inValue), inValue);
    EXPECT_EQ(droppingUnusedPrefix("varnelt", kOneLine), kOneLine);
}

TEST(DescriptionTag, endsAtTheFirstUnquotedCloseAndBeforeASelfClosingSlash) {
    struct Case {
        std::string text;
        std::optional<TextSpan> tag;
    };
    // The span is a start and an end offset, the end not included. In the first row the tag starts
    // after "ab" at 2 and stops at 32, just before the slash; the ">" inside the quoted "x>y" does
    // not close it. A tag that is never closed gives nothing, and the name is matched with its
    // letter case.
    const Case cases[] = {
        {R"(ab<rdf:Description a="x>y" b='"'/>)", TextSpan{2, 32}},
        {R"(<rdf:Description a="1">)", TextSpan{0, 22}},
        {R"(<rdf:Description a="1)", std::nullopt},
        {R"(<rdf:description/>)", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(descriptionTag(c.text), c.tag) << c.text;
    EXPECT_TRUE(isPrefixDeclared("x", kOneLine, kOneLine.size()));
    // The last argument limits the search. The declaration of x starts at offset 11, after
    // "<x:xmpmeta ", so a limit of 5 hides it.
    EXPECT_FALSE(isPrefixDeclared("x", kOneLine, 5));
    EXPECT_EQ(attributeSeparator("<rdf:Description a=\"1\""), " ");
    // A tag broken over lines gives its line break and indentation, even though its first
    // attribute follows a plain space.
    EXPECT_EQ(attributeSeparator("<rdf:Description a=\"1\"\n\t  b=\"2\""), "\n\t  ");
}

TEST(XMPPacketRanges, pairsEachOpeningWithTheNextClosingWithinEightMegabytes) {
    const std::string open = "<x:xmpmeta", close = "</x:xmpmeta>";
    auto ranges = [](const std::string& text) { return xmpPacketRanges(Bytes(test::bytesOf(text))); };
    EXPECT_TRUE(ranges("ab" + open + " no end").empty());
    // The second opening lies inside the first packet and starts none of its own: 2 + 10 + 10 + 12
    // gives the end 34. The next packet starts after the "x" at 35 and ends at 57.
    EXPECT_EQ(ranges("ab" + open + open + close + "x" + open + close), (std::vector<ByteRange>{{2, 34}, {35, 57}}));
    // With this filler a packet is 22 bytes over the limit, 10 for the opening and 12 for the
    // closing. An opening whose closing is too far away is given up, but a later opening can still
    // pair with that same closing.
    const std::string big(static_cast<std::size_t>(kMaxXMPPacketLength), ' ');
    EXPECT_TRUE(ranges(open + big + close).empty());
    EXPECT_EQ(ranges(open + big + open + close),
              (std::vector<ByteRange>{{kMaxXMPPacketLength + 10, kMaxXMPPacketLength + 32}}));
    // The limit counts both tags and is inclusive: 10 + (limit - 22) + 12 is exactly the limit.
    EXPECT_EQ(ranges(open + std::string(kMaxXMPPacketLength - 22, ' ') + close),
              (std::vector<ByteRange>{{0, kMaxXMPPacketLength}}));
}

TEST(XMPDateValues, takesTheISODateAtTheStartOfEachDateValue) {
    // The é takes two bytes ahead of the dates, so offsets counted in characters would come out
    // one too small. The date with colons and the bare "2023-06" do not have the wanted form and
    // are passed over.
    const std::string text =
        "<rdf:Description é=\"\" xmp:CreateDate=\"2023-06-01T10:00:00.50+02:00\""
        " exif:DateTimeOriginal='2023:06:01 10:00:00' photoshop:DateCreated=\"2023-06\">"
        "<exif:DateTimeDigitized>2023-06-01T09:00:00Z</exif:DateTimeDigitized>"
        "<exif:DateTimeOriginal>2023-06-01T08:00:00</exif:DateTimeOriginal>"
        "<xap:CreateDate>2023-06-01T07:00:00</xap:CreateDate>";
    const auto values = xmpDateValues(text);
    // Results are grouped by property name, not by position: xmp:CreateDate comes first in the
    // text but third here. The value stops after the seconds, so ".50+02:00" is cut off.
    const std::vector<XMPDateValue> expected = {
        {text.find("2023-06-01T08"), "exif:DateTimeOriginal", "2023-06-01T08:00:00"},
        {text.find("2023-06-01T09"), "exif:DateTimeDigitized", "2023-06-01T09:00:00"},
        {text.find("2023-06-01T10"), "xmp:CreateDate", "2023-06-01T10:00:00"},
        {text.find("2023-06-01T07"), "xap:CreateDate", "2023-06-01T07:00:00"},
    };
    EXPECT_EQ(values, expected);
}

TEST(XMPDateFields, givesFileOffsetsAndNothingForAPacketWithInvalidUTF8) {
    const std::string packet =
        "<x:xmpmeta><exif:DateTimeOriginal>2023-06-01T10:00:00</exif:DateTimeOriginal>"
        "</x:xmpmeta>";
    // The bytes before the packet are not valid UTF-8, yet the date is still found, since only the
    // packet itself has to decode. They also move the packet away from offset 0, so an offset
    // counted from the packet start would fail.
    const std::string file = "\xFF\xD8 head " + packet;
    const auto fields = xmpDateFields(test::bytesOf(file));
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(fields[0], DateField(static_cast<std::int64_t>(file.find("2023")), 0, "2023-06-01T10:00:00",
                                   "exif:DateTimeOriginal"));
    std::string invalid = file;
    // 0xC3 opens a two-byte sequence, but a "<" follows it.
    invalid.insert(invalid.find("</x:xmpmeta>"), "\xC3");
    EXPECT_TRUE(xmpDateFields(test::bytesOf(invalid)).empty());
    // A cut four-byte sequence repaired into one replacement character keeps the length.
    std::string sameLength = file;
    sameLength.insert(sameLength.find("<exif"), "\xF0\x9F\x98");
    const std::string packetPart = sameLength.substr(sameLength.find("<x:xmpmeta"));
    // Proves the premise of the last check: the three stray bytes become U+FFFD, which also takes
    // three bytes in UTF-8. Comparing lengths before and after decoding would therefore miss the
    // damage.
    EXPECT_EQ(decodeUTF8Lossy(test::bytesOf(packetPart)).size(), packetPart.size());
    EXPECT_TRUE(xmpDateFields(test::bytesOf(sameLength)).empty());
}

}  // namespace
}  // namespace varnelt
