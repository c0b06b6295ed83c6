/*
 * Exercises the editing of IPTC fields in XMP sidecar text by comparing exact output strings and
 * the fields read back from them. A patch carries field values, keywords to add and keywords to
 * remove; apply merges it into a given text, or into the built-in template when there is none, and
 * answers with the new text or with an empty optional when it refuses. Most tests go through
 * applied(), which repeats the edit with fields read beforehand and demands the same answer.
 * Several tests feed one result into the next edit, so the order of steps inside them matters. The
 * tests share nothing but constants and can run in any order.
 */
#include "sidecar/sidecar_iptc.hpp"

#include <gtest/gtest.h>

#include "xml_check.hpp"

namespace varnelt {
namespace {

// One fixed instant is stamped into each edit, so whole outputs can be compared byte for byte.
const Instant kDate = std::chrono::sys_days{std::chrono::year{2024} / 5 / 17} + std::chrono::hours{9};
const std::string kTemplate(SidecarPatch::templateText);
// Stops inside the start tag of the description, right after its last namespace declaration. A
// test can therefore append "/>" for the untouched template, or further attributes and then a
// closing, and finish with kTail. The three escaped bytes are the UTF-8 byte order mark.
const std::string kHead =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"Varnelt Selects\">\n"
    " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "  <rdf:Description rdf:about=\"\"\n"
    "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
    "    xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\"";
const std::string kTail = " </rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>\n";

// Begins with the line break and indentation but ends without a line break, so it can be put
// between other attributes or straight before the end of a tag. The date text comes from the
// production formatter, so these tests fix where the date stands, not how it is spelled.
std::string dateLine() { return "\n    xmp:MetadataDate=\"" + SidecarPatch::metadataDateText(kDate) + "\""; }

// Applies and insists on well-formed output whenever the patch is taken, and on the same answer
// from a caller that hands over the fields it read first.
std::optional<std::string> applied(const IPTCPatch& patch, const std::optional<std::string>& text) {
    // An empty result means the patch was refused. It is handed back without a failure, since some
    // tests expect just that.
    auto out = SidecarIPTC::apply(patch, kDate, text);
    if (out) { EXPECT_TRUE(test::isWellFormedXML(*out)) << *out; }
    // An absent text stands for the template here too, matching what apply starts from. Reading
    // has to succeed even where the patch is refused: a text can be readable without being
    // editable.
    const auto fields = SidecarIPTC::readIfReadable(text.value_or(kTemplate));
    // EXPECT is used because the ASSERT macros return without a value and cannot appear in a
    // function that returns one; the branch below then guards the access.
    EXPECT_TRUE(fields);
    if (fields) {
        EXPECT_EQ(*fields, SidecarIPTC::read(text.value_or(kTemplate)));
        // Compares optionals, so a refusal must also be a refusal when the fields are handed over.
        EXPECT_EQ(SidecarIPTC::apply(patch, kDate, text, *fields), out);
    }
    return out;
}

// A one-description sidecar holding the given lines (each indented three spaces).
std::string sidecar(const std::string& body, const std::string& attributes = "") {
    // The attributes are put directly after the last declaration, so they must bring their own
    // leading white space, and the body must bring its own indentation and final line break.
    // Iptc4xmpExt is not declared here, so an edit that writes such a property has to add the
    // declaration.
    return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
           " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
           "  <rdf:Description rdf:about=\"\"\n"
           "    xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
           "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
           "    xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\"\n"
           "    xmlns:Iptc4xmpCore=\"http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/\"\n"
           "    xmlns:plus=\"http://ns.useplus.org/ldf/xmp/1.0/\"" +
           attributes + ">\n" + body + "  </rdf:Description>\n </rdf:RDF>\n</x:xmpmeta>\n";
}

TEST(SidecarPatch, templateIsTheExact365BytesOfANewSidecar) {
    EXPECT_EQ(SidecarPatch::templateText.size(), 365u);
    EXPECT_EQ(kTemplate, kHead + "/>\n" + kTail);
    // Lengths in bytes without the line feed. They add up to 356, and nine line feeds make 365.
    // The first line counts the byte order mark as three bytes.
    const std::size_t lineLengths[] = {53, 62, 66, 31, 44, 58, 11, 12, 19};
    std::size_t at = 0;
    for (std::size_t length : lineLengths) {
        const auto lf = kTemplate.find('\n', at);
        EXPECT_EQ(lf - at, length) << kTemplate.substr(at, lf - at);
        at = lf + 1;
    }
    // The last line feed must also be the last byte, so nothing follows the ninth line.
    EXPECT_EQ(at, kTemplate.size());
    EXPECT_EQ(kTemplate.find('\r'), std::string::npos);
    EXPECT_TRUE(test::isWellFormedXML(kTemplate));
    EXPECT_EQ(SidecarIPTC::read(kTemplate), IPTCFields());
}

TEST(SidecarIPTC, addsCreditToTheTemplateAfterTheDeclarationsAndTheDateBeforeIt) {
    // The spaces around the value are trimmed before it is written. Both prefixes needed, xmp and
    // photoshop, are already declared in the template, so no declaration is added.
    auto out = applied(IPTCPatch({{IPTCField::credit, " Studio Rossi "}}), std::nullopt);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, kHead + dateLine() + "\n    photoshop:Credit=\"Studio Rossi\"/>\n" + kTail);
}

TEST(SidecarIPTC, addsACreatorSeqToTheTemplateOpeningItsDescription) {
    // The template does not declare dc, so the declaration has to come in ahead of the date. A
    // list needs child elements, so the self-closing description is split into a start tag and an
    // end tag with the list between them.
    auto out = applied(IPTCPatch({{IPTCField::creator, "Anna Rossi;Bruno Verdi"}}), std::nullopt);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, kHead + "\n    xmlns:dc=\"http://purl.org/dc/elements/1.1/\"" + dateLine() +
                        ">\n"
                        "   <dc:creator>\n"
                        "    <rdf:Seq>\n"
                        "     <rdf:li>Anna Rossi</rdf:li>\n"
                        "     <rdf:li>Bruno Verdi</rdf:li>\n"
                        "    </rdf:Seq>\n"
                        "   </dc:creator>\n"
                        "  </rdf:Description>\n" +
                        kTail);
    // Reading joins list items with a semicolon and a space, whatever separator was typed: "Anna
    // Rossi;Bruno Verdi" comes back as "Anna Rossi; Bruno Verdi".
    EXPECT_EQ(SidecarIPTC::read(*out).value(IPTCField::creator), "Anna Rossi; Bruno Verdi");
}

TEST(SidecarIPTC, returnsTheTextUnchangedAndUndatedWhenNothingChanges) {
    const std::string text = sidecar("   <photoshop:City>Roma</photoshop:City>\n");
    EXPECT_EQ(applied(IPTCPatch(), text), text);
    // Three changes that come to nothing: a city equal to the present one once trimmed, the
    // clearing of a title that is not there, and the removal of a keyword that is not there. Had
    // any of them counted as a change, a date would have been added.
    EXPECT_EQ(applied(IPTCPatch({{IPTCField::city, "  Roma\n"}, {IPTCField::title, " "}}, {}, {"absent"}), text), text);
    // With no text and no effective change the answer is the bare template, not a refusal.
    EXPECT_EQ(applied(IPTCPatch(), std::nullopt), kTemplate);
    EXPECT_EQ(applied(IPTCPatch({{IPTCField::creator, ""}}), std::nullopt), kTemplate);
}

TEST(SidecarIPTC, clearsAFieldGivenOnlySpacesWithItsWhiteSpaceOrItsLine) {
    const std::string text = sidecar(
        "   <dc:title>\n    <rdf:Alt>\n     <rdf:li xml:lang=\"x-default\">T</rdf:li>\n"
        "    </rdf:Alt>\n   </dc:title>\n   <photoshop:Country>I</photoshop:Country>\n",
        "\n    photoshop:City=\"Roma\"");
    // A value that is blank after trimming means removal. One field is an attribute and the other
    // an element over several lines, so both ways of removal are covered.
    auto out = applied(IPTCPatch({{IPTCField::city, "  "}, {IPTCField::title, "\n"}}), text);
    ASSERT_TRUE(out);
    // The city attribute goes together with the line break and indentation before it, and the
    // title with all its lines, so neither leaves a blank line. The date is the one addition.
    const std::string expected = sidecar("   <photoshop:Country>I</photoshop:Country>\n", dateLine());
    EXPECT_EQ(*out, expected);
}

TEST(SidecarIPTC, changesOnlyTheDefaultItemOfAnAltInSeveralLanguages) {
    const std::string title =
        "   <dc:title>\n    <rdf:Alt>\n     <rdf:li xml:lang='it'>Tramonto</rdf:li>\n"
        "     <rdf:li xml:lang='x-default'>Sunset</rdf:li>\n    </rdf:Alt>\n   </dc:title>\n";
    // The single quotes and the Italian item must survive as they are, which shows that the text
    // of one item is replaced rather than the whole element rebuilt. The ampersand has to be
    // escaped on the way in and restored on reading.
    auto out = applied(IPTCPatch({{IPTCField::title, "Dusk & dawn"}}), sidecar(title));
    ASSERT_TRUE(out);
    EXPECT_NE(
        out->find(
            "<rdf:li xml:lang='it'>Tramonto</rdf:li>\n     <rdf:li xml:lang='x-default'>Dusk &amp; dawn</rdf:li>"),
        std::string::npos);
    EXPECT_EQ(SidecarIPTC::read(*out).value(IPTCField::title), "Dusk & dawn");

    // With two languages and no x-default item, reading falls back to the first one, "A". Writing
    // is refused, because no item is marked as the default to change.
    const std::string noDefault =
        "   <dc:title><rdf:Alt><rdf:li xml:lang='it'>A</rdf:li><rdf:li xml:lang='en'>B</rdf:li>"
        "</rdf:Alt></dc:title>\n";
    EXPECT_EQ(SidecarIPTC::read(sidecar(noDefault)).value(IPTCField::title), "A");
    EXPECT_FALSE(applied(IPTCPatch({{IPTCField::title, "C"}}), sidecar(noDefault)));

    // A sole item in another language is no obstacle: the element is replaced by one with a single
    // x-default item, and the "it" item is gone.
    const std::string oneOther =
        "   <dc:title>\n    <rdf:Alt>\n     <rdf:li xml:lang='it'>A</rdf:li>\n    </rdf:Alt>\n   </dc:title>\n";
    out = applied(IPTCPatch({{IPTCField::title, "C"}}), sidecar(oneOther));
    ASSERT_TRUE(out);
    EXPECT_NE(out->find(">\n   <dc:title>\n    <rdf:Alt>\n     <rdf:li xml:lang=\"x-default\">C</rdf:li>\n    "
                        "</rdf:Alt>\n   </dc:title>\n  </rdf:Description>"),
              std::string::npos)
        << *out;
}

TEST(SidecarIPTC, splitsListValuesAtSemicolonsAndDropsEmptyPieces) {
    // "A;; B; " has two empty pieces, between the doubled semicolons and after the last one, and
    // both are dropped. Creators are ordered and go into a Seq; the persons shown go into a Bag.
    auto out =
        applied(IPTCPatch({{IPTCField::creator, "A;; B; "}, {IPTCField::personInImage, "Uno ;Due"}}), std::nullopt);
    ASSERT_TRUE(out);
    EXPECT_NE(out->find("<rdf:Seq>\n     <rdf:li>A</rdf:li>\n     <rdf:li>B</rdf:li>\n    </rdf:Seq>"),
              std::string::npos);
    EXPECT_NE(out->find("<Iptc4xmpExt:PersonInImage>\n    <rdf:Bag>"), std::string::npos);
    const IPTCFields back = SidecarIPTC::read(*out);
    EXPECT_EQ(back.value(IPTCField::creator), "A; B");
    EXPECT_EQ(back.value(IPTCField::personInImage), "Uno; Due");

    // A changed list replaces the old element where it stands, keeping its indentation.
    out = applied(IPTCPatch({{IPTCField::creator, "C"}}), *out);
    ASSERT_TRUE(out);
    // The search string runs on into the next sibling, so it also proves that the replaced list
    // kept its place ahead of the persons and that the white space between the two is intact.
    EXPECT_NE(out->find("   <dc:creator>\n    <rdf:Seq>\n     <rdf:li>C</rdf:li>\n    </rdf:Seq>\n   </dc:creator>\n   "
                        "<Iptc4xmpExt"),
              std::string::npos)
        << *out;
}

TEST(SidecarIPTC, writesContactFieldsIntoOneCreatorContactStructure) {
    // The first contact field creates the structure as a self-closing element with the field as
    // its attribute.
    auto out = applied(IPTCPatch({{IPTCField::email, "a@b.it"}}), sidecar(""));
    ASSERT_TRUE(out);
    EXPECT_NE(
        out->find("\n   <Iptc4xmpCore:CreatorContactInfo Iptc4xmpCore:CiEmailWork=\"a@b.it\"/>\n  </rdf:Description>"),
        std::string::npos);
    // A second field must join the existing structure; a second CreatorContactInfo element would
    // be a duplicate property.
    out = applied(IPTCPatch({{IPTCField::phone, "+39 010"}}), *out);
    ASSERT_TRUE(out);
    EXPECT_NE(out->find("<Iptc4xmpCore:CreatorContactInfo Iptc4xmpCore:CiEmailWork=\"a@b.it\" "
                        "Iptc4xmpCore:CiTelWork=\"+39 010\"/>"),
              std::string::npos);
    // Clearing one field takes out its attribute and one space, and the structure stays because
    // the phone is still in it.
    out = applied(IPTCPatch({{IPTCField::email, ""}}), *out);
    ASSERT_TRUE(out);
    EXPECT_NE(out->find("<Iptc4xmpCore:CreatorContactInfo Iptc4xmpCore:CiTelWork=\"+39 010\"/>"), std::string::npos);

    // Here the structure holds its fields as child elements, so an edit has to follow that form:
    // the phone is changed in place and the website is added as a new child after it, with the
    // same indentation.
    const std::string resource =
        "   <Iptc4xmpCore:CreatorContactInfo rdf:parseType='Resource'>\n"
        "    <Iptc4xmpCore:CiTelWork>1</Iptc4xmpCore:CiTelWork>\n"
        "   </Iptc4xmpCore:CreatorContactInfo>\n";
    out = applied(IPTCPatch({{IPTCField::website, "https://x.it"}, {IPTCField::phone, "2"}}), sidecar(resource));
    ASSERT_TRUE(out);
    EXPECT_NE(out->find("    <Iptc4xmpCore:CiTelWork>2</Iptc4xmpCore:CiTelWork>\n"
                        "    <Iptc4xmpCore:CiUrlWork>https://x.it</Iptc4xmpCore:CiUrlWork>\n"
                        "   </Iptc4xmpCore:CreatorContactInfo>"),
              std::string::npos)
        << *out;
    const IPTCFields back = SidecarIPTC::read(*out);
    EXPECT_EQ(back.value(IPTCField::website), "https://x.it");
    EXPECT_EQ(back.value(IPTCField::phone), "2");
}

TEST(SidecarIPTC, keepsAStructureInASeqWhileAnyOfItsFieldsIsLeft) {
    auto out = applied(IPTCPatch({{IPTCField::licensorName, "Agenzia"},
                                  {IPTCField::licensorURL, "https://a.it"},
                                  {IPTCField::copyrightOwner, "Anna"}}),
                       std::nullopt);
    ASSERT_TRUE(out);
    EXPECT_NE(out->find("   <plus:Licensor>\n    <rdf:Seq>\n     <rdf:li rdf:parseType=\"Resource\">\n"
                        "      <plus:LicensorName>Agenzia</plus:LicensorName>\n"
                        "      <plus:LicensorURL>https://a.it</plus:LicensorURL>\n"
                        "     </rdf:li>\n    </rdf:Seq>\n   </plus:Licensor>\n"),
              std::string::npos)
        << *out;
    out = applied(IPTCPatch({{IPTCField::licensorName, ""}, {IPTCField::copyrightOwner, " "}}), *out);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->find("CopyrightOwner"), std::string::npos);
    EXPECT_EQ(out->find("LicensorName"), std::string::npos);
    EXPECT_EQ(SidecarIPTC::read(*out).value(IPTCField::licensorURL), "https://a.it");
    out = applied(IPTCPatch({{IPTCField::licensorURL, ""}}), *out);
    ASSERT_TRUE(out);
    // The closing bracket in the search string matters: it matches the tags of the structure
    // itself and not names such as plus:LicensorURL.
    EXPECT_EQ(out->find("plus:Licensor>"), std::string::npos);
    EXPECT_EQ(SidecarIPTC::read(*out), IPTCFields());
}

TEST(SidecarIPTC, readsEachKindWhereItIsWrittenAndOnlyThere) {
    const std::string text = sidecar(
        "   <dc:description><rdf:Alt><rdf:li xml:lang=\"en\">en</rdf:li><rdf:li "
        "xml:lang=\"x-default\">def</rdf:li></rdf:Alt></dc:description>\n"
        "   <dc:rights><rdf:Alt><rdf:li xml:lang=\"en\">only &amp; one</rdf:li></rdf:Alt></dc:rights>\n"
        "   <Iptc4xmpCore:CreatorContactInfo><rdf:Description "
        "Iptc4xmpCore:CiAdrCity=\"Genova\"/></Iptc4xmpCore:CreatorContactInfo>\n"
        "   <plus:CopyrightOwnerName>outside</plus:CopyrightOwnerName>\n"
        "   <dc:subject><rdf:Bag><rdf:li>a</rdf:li><rdf:li "
        "xml:lang='x'>skipped</rdf:li><rdf:li></rdf:li></rdf:Bag></dc:subject>\n",
        "\n    dc:creator=\"attribute\"");
    const IPTCFields fields = SidecarIPTC::read(text);
    EXPECT_EQ(fields.values, (IPTCValues{{IPTCField::caption, "def"},
                                         {IPTCField::copyright, "only & one"},
                                         {IPTCField::contactCity, "Genova"}}));
    // A keyword item with an attribute is skipped, but an empty item is kept as an empty keyword,
    // so the result has two entries.
    EXPECT_EQ(fields.keywords, (std::vector<std::string>{"a", ""}));
    EXPECT_EQ(SidecarIPTC::read("no XMP here"), IPTCFields());
}

TEST(SidecarIPTC, appliesKeywordChangesOnlyWhereTheyChangeSomething) {
    const std::string text =
        sidecar("   <dc:subject>\n    <rdf:Bag>\n     <rdf:li>mare</rdf:li>\n    </rdf:Bag>\n   </dc:subject>\n");
    // "mare" is already present and adds nothing, "barca" is given twice but added once, and
    // "lago" is absent and removes nothing. That leaves mare and barca, in that order.
    auto out = applied(IPTCPatch({}, {"mare", "barca", "barca"}, {"lago"}), text);
    ASSERT_TRUE(out);
    EXPECT_EQ(SidecarIPTC::read(*out).keywords, (std::vector<std::string>{"mare", "barca"}));
    EXPECT_EQ(applied(IPTCPatch({}, {"mare"}, {"lago"}), text), text);
    // Keywords are compared with regard to case: "Mare" is new although "mare" exists, so one is
    // added and the other removed.
    out = applied(IPTCPatch({}, {"Mare"}, {"mare"}), text);
    ASSERT_TRUE(out);
    EXPECT_EQ(SidecarIPTC::read(*out).keywords, std::vector<std::string>{"Mare"});
}

// A typed text that looks like a declaration or an attribute ends up inside a value; later
// edits must neither take it for the real thing nor write into it.
TEST(SidecarIPTC, isNotFooledByValuesThatLookLikeAttributes) {
    // The quote followed by a space would end the attribute if written as it is, and the rest
    // would then pass for a namespace declaration and the start of a city attribute.
    const std::string credit =
        "v2 \" xmlns:Iptc4xmpCore=\"http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/\" photoshop:City=";
    auto out = applied(IPTCPatch({{IPTCField::credit, credit}}), std::nullopt);
    ASSERT_TRUE(out);
    out = applied(IPTCPatch({{IPTCField::email, "a@b.it"}, {IPTCField::city, "Roma"}}), *out);
    ASSERT_TRUE(out);
    // The leading line break tells the real declaration from its double inside the credit, where a
    // space comes before it. Had the double been taken for a declaration, the contact structure
    // would use an undeclared prefix.
    EXPECT_NE(out->find("\n    xmlns:Iptc4xmpCore=\"http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/\"\n"),
              std::string::npos)
        << *out;
    const IPTCFields back = SidecarIPTC::read(*out);
    EXPECT_EQ(back.value(IPTCField::credit), credit);
    EXPECT_EQ(back.value(IPTCField::city), "Roma");
    EXPECT_EQ(back.value(IPTCField::email), "a@b.it");

    // Removal has to cut the real city attribute; cutting at the first "photoshop:City=" in the
    // text could damage the credit instead.
    out = applied(IPTCPatch({{IPTCField::city, ""}}), *out);
    ASSERT_TRUE(out);
    EXPECT_EQ(SidecarIPTC::read(*out).value(IPTCField::credit), credit);
    EXPECT_EQ(SidecarIPTC::read(*out).value(IPTCField::city), "");
}

// Commented-out markup is no property and no boundary: a Bag opened in a comment must not
// swallow the items of the next Bag in the text.
TEST(SidecarIPTC, findsNothingInCommentsAndWritesKeywordsWhereTheyBelong) {
    const std::string text = sidecar(
        "   <!-- <photoshop:City>old</photoshop:City> <dc:subject><rdf:Bag> -->\n"
        "   <dc:subject><rdf:Bag/></dc:subject>\n");
    EXPECT_EQ(SidecarIPTC::read(text), IPTCFields());
    auto out =
        applied(IPTCPatch({{IPTCField::personInImage, "Anna"}, {IPTCField::city, "Roma"}}, {"mare", "]]>"}), text);
    ASSERT_TRUE(out);
    EXPECT_NE(out->find("<!-- <photoshop:City>old</photoshop:City> <dc:subject><rdf:Bag> -->"), std::string::npos);
    // The empty self-closing Bag is opened where it stands and filled without line breaks, as its
    // surroundings have none. The bracket in "]]>" must be escaped because XML forbids that
    // sequence in character data.
    EXPECT_NE(out->find("<dc:subject><rdf:Bag><rdf:li>mare</rdf:li><rdf:li>]]&gt;</rdf:li></rdf:Bag></dc:subject>"),
              std::string::npos)
        << *out;
    const IPTCFields back = SidecarIPTC::read(*out);
    EXPECT_EQ(back.value(IPTCField::personInImage), "Anna");
    EXPECT_EQ(back.value(IPTCField::city), "Roma");
    EXPECT_EQ(back.keywords, (std::vector<std::string>{"mare", "]]>"}));
}

// Each case holds a property in a form the editor does not change; the whole patch is refused.
// A description body made only of markup starts, as a made-up sidecar near the size cap holds
// them, among them openings of the very names the editor walks (nested descriptions, the creator
// list) that never end: the patch lands around the body exactly as it does around a few of them,
// or is refused alike, whatever the body's length.
TEST(SidecarIPTC, editsAroundABodyDenseWithMarkupAsAroundAShortOne) {
    // Touches simple values, lists, language alternatives, both kinds of structure and keywords,
    // so each search has to get past the dense body.
    const IPTCPatch patch({{IPTCField::creator, "Anna; Bo"},
                           {IPTCField::city, "Roma"},
                           {IPTCField::title, "Molo"},
                           {IPTCField::email, "a@b.it"},
                           {IPTCField::licensorName, "L"}},
                          {"mare"});
    struct Body {
        std::string before, run, after;
    };
    // Leaves the Alt open on purpose, so the repeated item openings land inside it before the
    // closing text of the last body.
    const std::string twoItems = "<dc:title><rdf:Alt><rdf:li xml:lang='it'>a</rdf:li><rdf:li xml:lang='en'>b</rdf:li>";
    const Body bodies[] = {
        {"", "<a ", ""},
        {"", "<", ""},
        {"", "</a", ""},
        {"", "<x:a ", ""},
        {"", "<dc:creator ", ""},
        {"", "<dc:creator", ""},
        {"", "<rdf:Description ", ""},
        {"", "<rdf:Description>", ""},
        {"", "<photoshop:City ", ""},
        {"", "<rdf:li ", ""},
        {twoItems, "<rdf:li ", "</rdf:Alt></dc:title>"},
    };
    for (const Body& b : bodies) {
        SCOPED_TRACE(b.before + b.run + b.after);
        // Returns the whole sidecar along with the bare body, which is needed later to find and
        // swap that part of the output.
        const auto withBody = [&](std::size_t repeats) {
            std::string body = b.before;
            for (std::size_t i = 0; i < repeats; ++i) body += b.run;
            body += b.after;
            return std::pair{sidecar(body + "\n"), body};
        };
        const auto [shortText, shortBody] = withBody(3);
        // Dividing by the length of the run keeps each long body at about one mebibyte: "<a " is
        // three bytes and is repeated 349525 times.
        const auto [longText, longBody] = withBody((1u << 20) / b.run.size());
        // These bodies are not well-formed, so applied() and its check of the output cannot be
        // used.
        const auto shortOut = SidecarIPTC::apply(patch, kDate, shortText);
        const auto longOut = SidecarIPTC::apply(patch, kDate, longText);
        ASSERT_EQ(shortOut.has_value(), longOut.has_value());
        if (!shortOut) continue;  // a form the editor refuses, refused alike
        // The line break after the body anchors its end, and finding the body at all shows that
        // the edit left it untouched.
        const auto at = shortOut->find(shortBody + "\n");
        ASSERT_NE(at, std::string::npos);
        // Putting the long body in place of the short one must give exactly the long result, so
        // all that was written around it is the same. A plain comparison keeps a failure from
        // printing megabytes of text.
        EXPECT_TRUE(*longOut == std::string(*shortOut).replace(at, shortBody.size(), longBody));
    }
}

TEST(SidecarIPTC, refusesAPatchThatMeetsAFormItCannotEdit) {
    struct Case {
        const char* why;
        std::string text;
        IPTCPatch patch;
    };
    // Each text fails for one reason, named in its first member. Some are readable but still not
    // editable, such as the nested contact description. Two licensor items leave it open which one
    // is meant, so even a removal is refused. In the case with the quoted bracket, a search for
    // the first ">" would end the tag too early and take "\">Roma" for the value.
    const Case cases[] = {
        {"no description", "<x:xmpmeta/>", IPTCPatch({{IPTCField::city, "Roma"}})},
        {"description tag never ends", "<rdf:Description rdf:about='", IPTCPatch({{IPTCField::city, "Roma"}})},
        {"simple property holding markup",
         sidecar("   <photoshop:City><rdf:Alt><rdf:li>R</rdf:li></rdf:Alt></photoshop:City>\n"),
         IPTCPatch({{IPTCField::city, "Roma"}})},
        {"seq with attributes on its tag", sidecar("   <dc:creator rdf:parseType='Literal'>X</dc:creator>\n"),
         IPTCPatch({{IPTCField::creator, "Y"}})},
        {"self-closing alt", sidecar("   <dc:title/>\n"), IPTCPatch({{IPTCField::title, "Y"}})},
        {"seq written as an attribute", sidecar("", " dc:creator=\"X\""), IPTCPatch({{IPTCField::creator, "Y"}})},
        {"contact structure as a nested description",
         sidecar("   <Iptc4xmpCore:CreatorContactInfo><rdf:Description/></Iptc4xmpCore:CreatorContactInfo>\n"),
         IPTCPatch({{IPTCField::email, "a@b"}})},
        {"contact structure never closed", sidecar("   <Iptc4xmpCore:CreatorContactInfo rdf:parseType='Resource'>\n"),
         IPTCPatch({{IPTCField::email, "a@b"}})},
        {"structure item without parseType",
         sidecar("   <plus:Licensor><rdf:Seq><rdf:li><rdf:Description/></rdf:li></rdf:Seq></plus:Licensor>\n"),
         IPTCPatch({{IPTCField::licensorName, "L"}})},
        {"structure Seq with two items",
         sidecar(
             "   <plus:Licensor><rdf:Seq><rdf:li "
             "rdf:parseType='Resource'><plus:LicensorName>A</plus:LicensorName></rdf:li>"
             "<rdf:li "
             "rdf:parseType='Resource'><plus:LicensorName>B</plus:LicensorName></rdf:li></rdf:Seq></plus:Licensor>\n"),
         IPTCPatch({{IPTCField::licensorName, ""}})},
        {"structure parent with attributes", sidecar("   <plus:Licensor rdf:parseType='Resource'/>\n"),
         IPTCPatch({{IPTCField::licensorName, "L"}})},
        {"keywords in an Alt", sidecar("   <dc:subject><rdf:Alt><rdf:li>a</rdf:li></rdf:Alt></dc:subject>\n"),
         IPTCPatch({}, {"b"})},
        {"keywords property with attributes",
         sidecar("   <dc:subject xml:lang='it'><rdf:Bag><rdf:li>a</rdf:li></rdf:Bag></dc:subject>\n"),
         IPTCPatch({}, {"b"})},
        {"list element holding a comment that a rewrite would drop",
         sidecar("   <dc:creator><!-- x --><rdf:Seq><rdf:li>A</rdf:li></rdf:Seq></dc:creator>\n"),
         IPTCPatch({{IPTCField::creator, "B"}})},
        {"simple element whose tag holds a quoted \">\"", sidecar("   <photoshop:City a=\">\">Roma</photoshop:City>\n"),
         IPTCPatch({{IPTCField::city, "Milano"}})},
        {"same list element nested in itself",
         sidecar("   <dc:creator><dc:creator><rdf:Seq><rdf:li>A</rdf:li></rdf:Seq></dc:creator></dc:creator>\n"),
         IPTCPatch({{IPTCField::creator, "B"}})},
    };
    for (const auto& c : cases) {
        const std::string before = c.text;
        // Calls apply directly, because applied() also demands that the text can be read, which is
        // not the point for broken input. A refusal gives no text at all, not a partly applied
        // patch.
        EXPECT_FALSE(SidecarIPTC::apply(c.patch, kDate, c.text)) << c.why;
        EXPECT_EQ(c.text, before);
    }
}

}  // namespace
}  // namespace varnelt
