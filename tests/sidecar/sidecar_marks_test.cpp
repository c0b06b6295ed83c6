/*
 * Covers both directions for stars, colour label, flag and orientation: SidecarMarks reads them
 * from bytes, and SidecarPatch writes them into a text and returns the new text, or nothing when
 * it cannot edit. Passing no text makes the patch start from the template. Inputs mostly come from
 * packet(), and results are checked property by property and then read back as Marks, so writer
 * and reader must agree. One test also asks exiftool, which has to be installed where the tests
 * run.
 */
#include "sidecar/sidecar_marks.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "sidecar/xml_check.hpp"
#include "support/test_support.hpp"

namespace varnelt {
namespace {

using SidecarMarks::bytesOf;

// 08:00 UTC on 5 March 2024, the instant behind each expected date stamp.
const Instant kMarksDate = std::chrono::sys_days{std::chrono::year{2024} / 3 / 5} + std::chrono::hours{8};

// A one-description packet holding the given attributes and child elements.
std::string packet(const std::string& attributes, const std::string& children = "") {
    // The prefixes xmp and xap are bound to the same namespace, so a case may use either without
    // declaring it. Attributes are passed as complete name and value pairs, and children bring
    // their own indentation and final newline.
    std::string t =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
        " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "  <rdf:Description rdf:about=\"\"\n"
        "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
        "    xmlns:xap=\"http://ns.adobe.com/xap/1.0/\"\n"
        "    xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\"\n"
        "    xmlns:xmpDM=\"http://ns.adobe.com/xmp/1.0/DynamicMedia/\"\n"
        "    xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\"";
    if (!attributes.empty()) t += "\n    " + attributes;
    // Without children the description closes itself, so the tests meet both forms of the start
    // tag.
    if (children.empty()) return t + "/>\n </rdf:RDF>\n</x:xmpmeta>\n";
    return t + ">\n" + children + "  </rdf:Description>\n </rdf:RDF>\n</x:xmpmeta>\n";
}

// No value means that no usable mark was found, which differs from Marks::unmarked, where a mark
// property was understood but sets nothing.
std::optional<Marks> readMarks(const std::string& text) { return SidecarMarks::read(bytesOf(text)); }
std::optional<std::string> prop(const std::string& name, const std::string& text) {
    return SidecarMarks::readProperty(name, text);
}
// Built by the same function that formats the stamp, so comparisons show that the date was
// written, not that its format is right. It must stay below kMarksDate, because objects at this
// level are initialised in order of definition.
const std::string kStamp = SidecarPatch::metadataDateText(kMarksDate);

TEST(SidecarMarks, readsStarsColourAndFlag) {
    struct Case {
        std::string attributes;
        std::optional<Marks> marks;
    };
    // A rating of -1 means rejected with no stars, 9 is cut to 5, and 2.5 or a number too large to
    // hold counts as no rating. LabelColor outranks Label when it names a colour; Select names
    // none, so Verde decides. A rejection from either the rating or the pick wins: pick 1 with
    // rating -1 reads as rejected. A pick of 0 or 2 is understood but sets no flag, while yes is
    // not a number and leaves nothing to read.
    const Case cases[] = {
        {R"(xmp:Rating="3" xmp:Label="Verde")", Marks(3, LabelColor::green, Flag::none)},
        {R"(xmp:Rating="-1")", Marks(0, std::nullopt, Flag::reject)},
        {R"(xmp:Rating="9")", Marks(5, std::nullopt, Flag::none)},
        {R"(xmp:Rating=" 4 ")", Marks(4, std::nullopt, Flag::none)},
        {R"(xmp:Rating="2.5")", std::nullopt},
        {R"(xmp:Rating="99999999999999999999")", std::nullopt},
        {R"(xap:Rating="1")", Marks(1, std::nullopt, Flag::none)},
        {R"(photoshop:LabelColor="Blue" xmp:Label="Gialla")", Marks(0, LabelColor::blue, Flag::none)},
        {R"(photoshop:LabelColor="Select" xmp:Label="Verde")", Marks(0, LabelColor::green, Flag::none)},
        {R"(xmp:Label="Select")", Marks::unmarked},
        {R"(xmpDM:pick="1")", Marks(0, std::nullopt, Flag::pick)},
        {R"(xmpDM:pick="1" xmp:Rating="-1")", Marks(0, std::nullopt, Flag::reject)},
        {R"(xmpDM:pick="-1" xmp:Rating="3")", Marks(3, std::nullopt, Flag::reject)},
        {R"(xmpDM:pick="0")", Marks::unmarked},
        {R"(xmpDM:pick="2")", Marks::unmarked},
        {R"(xmpDM:pick="yes" xmpDM:good="true")", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(readMarks(packet(c.attributes)), c.marks) << c.attributes;
}

TEST(SidecarMarks, readsElementsAndEntities) {
    // The first Rating is closed by the wrong tag, so it is passed over and the second one gives
    // 4. The label comes back undecorated by any trimming, with &#x20; decoded to a space, yet
    // blanks around it do not stop Blu from matching blue.
    const auto text = packet("",
                             "   <xmp:Rating>2</xmp:Label>\n   <xmp:Rating>4</xmp:Rating>\n"
                             "   <xmp:Label>  Blu&#x20;</xmp:Label>\n");
    EXPECT_EQ(readMarks(text), Marks(4, LabelColor::blue, Flag::none));
    EXPECT_EQ(SidecarMarks::label(bytesOf(text)), "  Blu ");
}

TEST(SidecarMarks, readsNothingFromBytesThatAreNotUtf8) {
    // The byte 0xff cannot occur in UTF-8. It sits in the label alone, but the rating and the
    // orientation are lost too, because the input is refused as a whole.
    const auto text = packet("xmp:Rating=\"3\" xmp:Label=\"Rossa\xff\" tiff:Orientation=\"6\"");
    EXPECT_EQ(readMarks(text), std::nullopt);
    EXPECT_FALSE(SidecarMarks::hasRating(bytesOf(text)));
    EXPECT_EQ(SidecarMarks::label(bytesOf(text)), std::nullopt);
    EXPECT_EQ(SidecarMarks::orientation(bytesOf(text)), std::nullopt);
}

// Only presence counts here: an empty or unreadable value is still a rating, under either prefix.
TEST(SidecarMarks, seesARatingWhateverItsValue) {
    EXPECT_TRUE(SidecarMarks::hasRating(bytesOf(packet(R"(xmp:Rating="")"))));
    EXPECT_TRUE(SidecarMarks::hasRating(bytesOf(packet(R"(xap:Rating="x")"))));
    EXPECT_FALSE(SidecarMarks::hasRating(bytesOf(packet(R"(xmp:Label="Red")"))));
}

TEST(SidecarMarks, readsOnlyExifOrientationsOneToEight) {
    struct Case {
        std::string value;
        std::optional<int> orientation;
    };
    // Surrounding blanks and a plus sign are accepted. 0 and 9 lie just outside the range, and 6.0
    // is not a whole number in form.
    for (const auto& c : {Case{"6", 6}, Case{" 8\t", 8}, Case{"0", std::nullopt}, Case{"9", std::nullopt},
                          Case{"6.0", std::nullopt}, Case{"", std::nullopt}, Case{"+1", 1}})
        EXPECT_EQ(SidecarMarks::orientation(bytesOf(packet("tiff:Orientation=\"" + c.value + "\""))), c.orientation)
            << c.value;
    EXPECT_EQ(SidecarMarks::orientation(bytesOf(packet(""))), std::nullopt);
}

TEST(SidecarPatch, leavesAnEqualOrientationUntouched) {
    // The value with blanks already reads as 6, so the text must come back byte for byte, without
    // a new date. setMarks differs: it stamps the date even when it writes no field.
    const auto text = packet(R"(tiff:Orientation=" 6 ")");
    EXPECT_EQ(SidecarPatch::setOrientation(6, kMarksDate, text), text);
}

TEST(SidecarPatch, addsTheOrientationToTheTemplate) {
    const auto out = SidecarPatch::setOrientation(8, kMarksDate, std::nullopt);
    ASSERT_TRUE(out);
    // Without this declaration the tiff prefix would be unbound and the new attribute invalid.
    EXPECT_NE(out->find("xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\""), std::string::npos);
    EXPECT_EQ(prop("tiff:Orientation", *out), "8");
    EXPECT_EQ(prop("xmp:MetadataDate", *out), kStamp);
    EXPECT_EQ(SidecarMarks::orientation(bytesOf(*out)), 8);
    EXPECT_TRUE(test::isWellFormedXML(*out));
}

TEST(SidecarPatch, refusesTextsItCannotEdit) {
    // Three texts that no edit can start from: no description at all, a start tag that never ends,
    // and a label whose 0xe0 byte opens a UTF-8 sequence that the quote cuts short.
    const std::string noDescription = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";
    const std::string unclosed = "<rdf:Description rdf:about=\"\" xmp:Rating=\"3";
    const std::string orientationElement =
        packet("", "   <tiff:Orientation><rdf:Alt><rdf:li>6</rdf:li></rdf:Alt></tiff:Orientation>\n");
    const std::string labelWithMarkup = packet("", "   <xmp:Label><b>Red</b></xmp:Label>\n");
    const std::string notUtf8 = packet("xmp:Label=\"Ros\xe0\"");
    const Marks red(0, LabelColor::red, Flag::none);
    for (const auto& t : {noDescription, unclosed, notUtf8}) {
        EXPECT_EQ(SidecarPatch::setOrientation(3, kMarksDate, t), std::nullopt);
        EXPECT_EQ(SidecarPatch::setMarks(red, MarkFields::all, LabelProfile::lightroomEnglish(), kMarksDate, t, false),
                  std::nullopt);
    }
    // These two texts do have a usable description. Only the property to be written holds nested
    // markup, so each goes to the call that writes that property.
    EXPECT_EQ(SidecarPatch::setOrientation(3, kMarksDate, orientationElement), std::nullopt);
    EXPECT_EQ(SidecarPatch::setMarks(red, MarkFields::color, LabelProfile::lightroomEnglish(), kMarksDate,
                                     labelWithMarkup, false),
              std::nullopt);
}

TEST(SidecarPatch, writesStarsLabelAndPickOnTheTemplate) {
    // MarkFields::rating takes in the colour and the flag as well as the stars, as the checks
    // below show.
    const auto out = SidecarPatch::setMarks(Marks(2, LabelColor::red, Flag::pick), MarkFields::rating,
                                            LabelProfile::lightroomEnglish(), kMarksDate, std::nullopt, false);
    ASSERT_TRUE(out);
    EXPECT_EQ(prop("xmp:Rating", *out), "2");
    // The label is the profile's display name, while photoshop:LabelColor gets the fixed
    // lower-case colour word.
    EXPECT_EQ(prop("xmp:Label", *out), "Red");
    EXPECT_EQ(prop("photoshop:LabelColor", *out), "red");
    EXPECT_EQ(prop("xmpDM:pick", *out), "1");
    EXPECT_EQ(prop("xmpDM:good", *out), "true");
    EXPECT_EQ(prop("xmp:MetadataDate", *out), kStamp);
    EXPECT_EQ(readMarks(*out), Marks(2, LabelColor::red, Flag::pick));
    EXPECT_TRUE(test::isWellFormedXML(*out));
}

TEST(SidecarPatch, clearsEveryMarkOfARatedPhoto) {
    const auto rated =
        packet(R"(xmp:Rating="4" xmp:Label="Blue" photoshop:LabelColor="blue" xmpDM:pick="1" xmpDM:good="true")");
    // The last argument decides what zero stars become: a rating of 0 when true, no rating
    // property when false.
    for (bool keepZero : {false, true}) {
        const auto out = SidecarPatch::setMarks(Marks::unmarked, MarkFields::all, LabelProfile::lightroomEnglish(),
                                                kMarksDate, rated, keepZero);
        ASSERT_TRUE(out);
        EXPECT_EQ(prop("xmp:Rating", *out), keepZero ? std::optional<std::string>("0") : std::nullopt);
        EXPECT_EQ(prop("xmp:Label", *out), std::nullopt);
        EXPECT_EQ(prop("photoshop:LabelColor", *out), std::nullopt);
        // The pick is set to 0 rather than removed. With keepZero false it is the only mark
        // property left, and it is what makes the text read as unmarked instead of as having no
        // marks.
        EXPECT_EQ(prop("xmpDM:pick", *out), "0");
        EXPECT_EQ(prop("xmpDM:good", *out), std::nullopt);
        EXPECT_EQ(readMarks(*out), Marks::unmarked);
        EXPECT_TRUE(test::isWellFormedXML(*out));
    }
}

TEST(SidecarPatch, keepsARatingRejectionInThePickProperties) {
    const auto rejected = packet(R"(xmp:Rating="-1")");
    const auto& english = LabelProfile::lightroomEnglish();
    // Writing 3 stars overwrites the -1 that carried the rejection. The rejection therefore moves
    // to the pick properties even though only the stars were chosen; otherwise the photo would
    // read as 3 stars with no flag.
    auto out = SidecarPatch::setMarks(Marks(3, std::nullopt, Flag::reject), MarkFields::stars, english, kMarksDate,
                                      rejected, false);
    ASSERT_TRUE(out);
    EXPECT_EQ(prop("xmp:Rating", *out), "3");
    EXPECT_EQ(prop("xmpDM:pick", *out), "-1");
    EXPECT_EQ(prop("xmpDM:good", *out), "false");
    EXPECT_EQ(readMarks(*out), Marks(3, std::nullopt, Flag::reject));

    // With no stars the rejecting rating stays as it is.
    out = SidecarPatch::setMarks(Marks(0, std::nullopt, Flag::reject), MarkFields::rating, english, kMarksDate,
                                 rejected, false);
    ASSERT_TRUE(out);
    EXPECT_EQ(prop("xmp:Rating", *out), "-1");
    EXPECT_EQ(prop("xmpDM:pick", *out), std::nullopt);

    // Lifting the rejection rewrites the rating from the stars.
    out = SidecarPatch::setMarks(Marks(2, std::nullopt, Flag::pick), MarkFields::flag, english, kMarksDate, rejected,
                                 false);
    ASSERT_TRUE(out);
    // A -1 left here would outrank the new pick and the photo would still read as rejected.
    EXPECT_EQ(prop("xmp:Rating", *out), "2");
    EXPECT_EQ(readMarks(*out), Marks(2, std::nullopt, Flag::pick));
    // The -1 is recognised with blanks around it too. With zero stars and no wish to keep a zero,
    // the rating goes away altogether.
    out = SidecarPatch::setMarks(Marks::unmarked, MarkFields::flag, english, kMarksDate,
                                 packet(R"(xmp:Rating=" -1 " xmpDM:pick="-1")"), false);
    ASSERT_TRUE(out);
    EXPECT_EQ(prop("xmp:Rating", *out), std::nullopt);
    EXPECT_EQ(readMarks(*out), Marks::unmarked);
}

TEST(SidecarPatch, rejectsThroughThePickProperties) {
    // The stars stay in the rating as 4 and the rejection goes into the pick properties, so
    // neither displaces the other.
    const auto out =
        SidecarPatch::setMarks(Marks(4, std::nullopt, Flag::reject), MarkFields::rating,
                               LabelProfile::lightroomEnglish(), kMarksDate, packet(R"(xmpDM:pick="1")"), false);
    ASSERT_TRUE(out);
    EXPECT_EQ(prop("xmp:Rating", *out), "4");
    EXPECT_EQ(prop("xmpDM:pick", *out), "-1");
    EXPECT_EQ(prop("xmpDM:good", *out), "false");
}

TEST(SidecarPatch, writesOnlyTheChosenFieldsButAlwaysStampsTheDate) {
    const auto text = packet(R"(xmp:Rating="4" xmp:Label="Verde")");
    // Differs from the text in stars, colour and flag, so a field written without being chosen
    // would show.
    const Marks other(1, LabelColor::purple, Flag::pick);
    const auto& italian = LabelProfile::lightroomItalian();
    auto out = SidecarPatch::setMarks(other, MarkFields{}, italian, kMarksDate, text, false);
    ASSERT_TRUE(out);
    // The expected text is the input with nothing but the date set, which proves that an empty
    // choice of fields changes nothing else.
    auto expected = text;
    ASSERT_TRUE(SidecarPatch::setProperty("xmp:MetadataDate", kStamp, expected));
    EXPECT_EQ(*out, expected);

    out = SidecarPatch::setMarks(other, MarkFields::color, italian, kMarksDate, text, false);
    ASSERT_TRUE(out);
    // The 4 stars come from the text and not from the 1 passed in; only the colour has changed.
    EXPECT_EQ(readMarks(*out), Marks(4, LabelColor::purple, Flag::none));
    EXPECT_EQ(prop("xmp:Label", *out), "Viola");
    // The same colour under another profile's name is left as it is.
    out = SidecarPatch::setMarks(Marks(0, LabelColor::green, Flag::none), MarkFields::color,
                                 LabelProfile::lightroomEnglish(), kMarksDate, text, false);
    ASSERT_TRUE(out);
    EXPECT_EQ(prop("xmp:Label", *out), "Verde");
    // Since the colour already matches, no LabelColor is added either.
    EXPECT_EQ(prop("photoshop:LabelColor", *out), std::nullopt);
}

TEST(SidecarPatch, writesUnderTheOldPrefixWhenOnlyItIsUsed) {
    // packet() declares both prefixes, but only xap is used. An xmp:Rating beside xap:Rating would
    // be the same attribute twice once namespaces are resolved, which XML forbids, so the patch
    // has to follow the prefix in use.
    const auto text = packet(R"(xap:Rating="1" xap:Label="Red" xap:MetadataDate="2020-01-01T00:00:00Z")");
    const auto out =
        SidecarPatch::setMarks(Marks(5, LabelColor::yellow, Flag::none), MarkFields::rating,
                               LabelProfile::custom({{LabelColor::yellow, "Cliente"}}), kMarksDate, text, false);
    ASSERT_TRUE(out);
    EXPECT_EQ(prop("xap:Rating", *out), "5");
    EXPECT_EQ(prop("xap:Label", *out), "Cliente");
    EXPECT_EQ(prop("xap:MetadataDate", *out), kStamp);
    // Lookup by name goes by the prefix as written, so these would find a second copy.
    EXPECT_EQ(prop("xmp:Rating", *out), std::nullopt);
    EXPECT_EQ(prop("xmp:Label", *out), std::nullopt);
}

TEST(SidecarPatch, writesMarksAnIndependentReaderUnderstands) {
    test::TempDir dir;
    auto text = SidecarPatch::setMarks(Marks(3, LabelColor::purple, Flag::pick), MarkFields::all,
                                       LabelProfile::lightroomItalian(), kMarksDate, std::nullopt, false);
    ASSERT_TRUE(text);
    // The orientation goes into the text that already holds the marks, so this also shows that one
    // patch keeps what the other wrote.
    text = SidecarPatch::setOrientation(6, kMarksDate, *text);
    ASSERT_TRUE(text);
    test::writeText(dir / "IMG_1.xmp", *text);
    // exiftool prints a JSON array with one object per file, hence the first element. -G1 puts the
    // specific group before each tag name, and -a keeps duplicate tags.
    auto tags = nlohmann::json::parse(test::run("exiftool -j -G1 -a '" + (dir / "IMG_1.xmp").string() + "'"))[0];
    EXPECT_EQ(tags["XMP-xmp:Rating"], 3);
    EXPECT_EQ(tags["XMP-xmp:Label"], "Viola");
    EXPECT_EQ(tags["XMP-photoshop:LabelColor"], "purple");
    EXPECT_EQ(tags["XMP-xmpDM:Pick"], 1);
    EXPECT_EQ(tags["XMP-xmpDM:Good"], true);
    // exiftool shows the orientation in words; this is its text for the value 6.
    EXPECT_EQ(tags["XMP-tiff:Orientation"], "Rotate 90 CW");
    EXPECT_TRUE(tags.contains("XMP-xmp:MetadataDate"));

    // The same file, read back by the project's own reader.
    const auto bytes = test::readBytes(dir / "IMG_1.xmp");
    EXPECT_EQ(SidecarMarks::read(bytes), Marks(3, LabelColor::purple, Flag::pick));
    EXPECT_EQ(SidecarMarks::orientation(bytes), 6);

    // Rejected, then cleared: exiftool sees the pick properties follow.
    text = SidecarPatch::setMarks(Marks(0, std::nullopt, Flag::reject), MarkFields::rating,
                                  LabelProfile::lightroomItalian(), kMarksDate, *text, false);
    ASSERT_TRUE(text);
    test::writeText(dir / "IMG_1.xmp", *text);
    tags = nlohmann::json::parse(test::run("exiftool -j -G1 -a '" + (dir / "IMG_1.xmp").string() + "'"))[0];
    // No rating of -1 is written: the pick properties alone carry the rejection.
    EXPECT_FALSE(tags.contains("XMP-xmp:Rating"));
    EXPECT_FALSE(tags.contains("XMP-xmp:Label"));
    EXPECT_FALSE(tags.contains("XMP-photoshop:LabelColor"));
    EXPECT_EQ(tags["XMP-xmpDM:Pick"], -1);
    EXPECT_EQ(tags["XMP-xmpDM:Good"], false);
    EXPECT_EQ(SidecarMarks::read(test::readBytes(dir / "IMG_1.xmp")), Marks(0, std::nullopt, Flag::reject));
}

}  // namespace
}  // namespace varnelt
