/*
 * Drives keyword edits on whole XMP texts: items are read, added and removed in one rdf list, then
 * the single hierarchical keyword under the Varnelt root is swapped together with its flat leaf.
 * The list edits change the string they are given and answer false when they refuse, whereas
 * setFamilyKeyword returns a new text or nothing. Inputs and expected outputs come from the same
 * helpers, so many checks compare whole texts byte for byte and a stray space or line break fails
 * them.
 */
#include "sidecar/sidecar_keywords.hpp"

#include <gtest/gtest.h>

#include "xml_check.hpp"

namespace varnelt {
namespace {

using Keywords = std::vector<std::string>;

// Midnight UTC on 17 May 2024, fixed so that no result depends on the clock.
const Instant kKeywordsDate = std::chrono::sys_days{std::chrono::year{2024} / 5 / 17};

// The body brings its own indentation and final newline, because the closing tag follows it
// directly. An empty body gives a description with nothing inside, which is the expected text once
// the last item of a lone property is removed.
std::string keywordsSidecar(const std::string& body) {
    return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
           " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
           "  <rdf:Description rdf:about=\"\"\n"
           "    xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
           "    xmlns:lr=\"http://ns.adobe.com/lightroom/1.0/\">\n" +
           body + "  </rdf:Description>\n </rdf:RDF>\n</x:xmpmeta>\n";
}

// Items go in unescaped, so a caller passes text that is already valid XML. The indentation is the
// layout that add must reproduce for the whole-text comparisons to hold.
std::string bag(const std::string& name, const Keywords& items) {
    std::string out = "   <" + name + ">\n    <rdf:Bag>\n";
    for (const auto& i : items) out += "     <rdf:li>" + i + "</rdf:li>\n";
    return out + "    </rdf:Bag>\n   </" + name + ">\n";
}

// The searched text runs from the end of the start tag to the closing tag, so wrong indentation or
// an extra line fails. The ampersand must be escaped when written and come back decoded from
// items.
TEST(SidecarKeywords, addsTheFirstKeywordAsANewBagIndentedUnderTheDescription) {
    std::string t(SidecarPatch::templateText);
    ASSERT_TRUE(SidecarKeywords::add("mare & sole", "dc:subject", t));
    EXPECT_NE(
        t.find(
            "    xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
            "   <dc:subject>\n    <rdf:Bag>\n     <rdf:li>mare &amp; sole</rdf:li>\n    </rdf:Bag>\n   </dc:subject>\n"
            "  </rdf:Description>\n"),
        std::string::npos)
        << t;
    EXPECT_EQ(SidecarKeywords::items("dc:subject", t), Keywords{"mare & sole"});
    EXPECT_TRUE(test::isWellFormedXML(t));
}

TEST(SidecarKeywords, addsAnItemOnItsOwnLineAboveTheClosingBag) {
    // Keywords compare by exact letter case: Mare is a new keyword beside mare, not a duplicate.
    std::string t = keywordsSidecar(bag("dc:subject", {"mare"}));
    ASSERT_TRUE(SidecarKeywords::add("Mare", "dc:subject", t));
    EXPECT_EQ(t, keywordsSidecar(bag("dc:subject", {"mare", "Mare"})));

    // A list written on one line stays on one line, so the new item gets no line break of its own.
    std::string oneLine = keywordsSidecar("   <dc:subject><rdf:Bag><rdf:li>a</rdf:li></rdf:Bag></dc:subject>\n");
    ASSERT_TRUE(SidecarKeywords::add("b", "dc:subject", oneLine));
    EXPECT_NE(oneLine.find("<rdf:Bag><rdf:li>a</rdf:li><rdf:li>b</rdf:li></rdf:Bag>"), std::string::npos);
    // A self-closing Bag has to be opened into a start and an end tag before it can hold an item.
    std::string empty = keywordsSidecar("   <dc:subject><rdf:Bag /></dc:subject>\n");
    ASSERT_TRUE(SidecarKeywords::add("b", "dc:subject", empty));
    EXPECT_EQ(SidecarKeywords::items("dc:subject", empty), Keywords{"b"});
}

TEST(SidecarKeywords, removesOnlyTheFirstEqualItemAndTheWholePropertyWithItsLastItem) {
    std::string t = keywordsSidecar(bag("dc:subject", {"a", "b", "a"}) + bag("lr:hierarchicalSubject", {"x|a"}));
    // Of a, b, a the first a goes, leaving b, a in that order; the a inside x|a belongs to another
    // property and is not touched.
    ASSERT_TRUE(SidecarKeywords::remove("a", "dc:subject", t));
    EXPECT_EQ(t, keywordsSidecar(bag("dc:subject", {"b", "a"}) + bag("lr:hierarchicalSubject", {"x|a"})));
    ASSERT_TRUE(SidecarKeywords::remove("A", "dc:subject", t));  // another keyword
    ASSERT_TRUE(SidecarKeywords::remove("b", "dc:subject", t));
    ASSERT_TRUE(SidecarKeywords::remove("a", "dc:subject", t));
    EXPECT_EQ(t, keywordsSidecar(bag("lr:hierarchicalSubject", {"x|a"})));
}

TEST(SidecarKeywords, readsAndRemovesOnlyPlainItemsOfAPlainBag) {
    // The item with an xml:lang attribute is not a plain one: items passes over it, and removing
    // its text succeeds without changing anything.
    std::string t = keywordsSidecar(
        "   <dc:subject><rdf:Bag><rdf:li xml:lang='it'>a</rdf:li><rdf:li>&amp;b</rdf:li></rdf:Bag></dc:subject>\n");
    EXPECT_EQ(SidecarKeywords::items("dc:subject", t), Keywords{"&b"});
    const std::string before = t;
    ASSERT_TRUE(SidecarKeywords::remove("a", "dc:subject", t));
    EXPECT_EQ(t, before);
    ASSERT_TRUE(SidecarKeywords::remove("&b", "dc:subject", t));
    EXPECT_NE(t.find("<rdf:li xml:lang='it'>a</rdf:li></rdf:Bag>"), std::string::npos);  // the property stays

    // An Alt takes no keyword, and a second dc:subject beside one with attributes would be
    // invalid: both are refusals that leave the text as it was.
    for (std::string other : {keywordsSidecar("   <dc:subject><rdf:Alt><rdf:li>a</rdf:li></rdf:Alt></dc:subject>\n"),
                              keywordsSidecar("   <dc:subject rdf:parseType='Literal'>a</dc:subject>\n"),
                              keywordsSidecar("   <dc:subject/>\n")}) {
        // add edits its argument, so a copy is needed to show that a refusal left no half-made
        // change.
        const std::string was = other;
        EXPECT_TRUE(SidecarKeywords::items("dc:subject", other).empty());
        EXPECT_FALSE(SidecarKeywords::add("b", "dc:subject", other)) << was;
        EXPECT_EQ(other, was);
    }
}

// Keywords some tools keep in an ordered list: read, added at its end and removed in place, the
// list staying a Seq, its last item taking the property with it.
TEST(SidecarKeywords, editsTheItemsOfAnOrderedListInPlace) {
    std::string t =
        keywordsSidecar("   <dc:subject>\n    <rdf:Seq>\n     <rdf:li>a</rdf:li>\n    </rdf:Seq>\n   </dc:subject>\n");
    EXPECT_EQ(SidecarKeywords::items("dc:subject", t), Keywords{"a"});
    ASSERT_TRUE(SidecarKeywords::add("b", "dc:subject", t));
    EXPECT_EQ(t, keywordsSidecar("   <dc:subject>\n    <rdf:Seq>\n     <rdf:li>a</rdf:li>\n     <rdf:li>b</rdf:li>\n"
                                 "    </rdf:Seq>\n   </dc:subject>\n"));
    ASSERT_TRUE(SidecarKeywords::remove("a", "dc:subject", t));
    EXPECT_EQ(SidecarKeywords::items("dc:subject", t), Keywords{"b"});
    EXPECT_TRUE(test::isWellFormedXML(t));
    // Removing the last item must take the property's own lines too, or the result would differ
    // from an empty body.
    ASSERT_TRUE(SidecarKeywords::remove("b", "dc:subject", t));
    EXPECT_EQ(t, keywordsSidecar(""));

    std::string empty = keywordsSidecar("   <dc:subject><rdf:Seq/></dc:subject>\n");
    ASSERT_TRUE(SidecarKeywords::add("c", "dc:subject", empty));
    EXPECT_EQ(empty, keywordsSidecar("   <dc:subject><rdf:Seq><rdf:li>c</rdf:li></rdf:Seq></dc:subject>\n"));
}

// The leaf is what follows the last bar: the whole keyword when there is no bar, an empty text
// when the bar comes last.
TEST(SidecarKeywords, takesTheLastLevelOfAHierarchicalKeyword) {
    EXPECT_EQ(SidecarKeywords::leaf("Varnelt|Clienti|Rossi"), "Rossi");
    EXPECT_EQ(SidecarKeywords::leaf("solo"), "solo");
    EXPECT_EQ(SidecarKeywords::leaf("a|"), "");
}

TEST(SidecarKeywords, replacesTheFamilyKeywordAndKeepsLeavesOthersStillExplain) {
    const std::string t = keywordsSidecar(
        bag("dc:subject", {"Rossi", "Genova", "mare"}) +
        bag("lr:hierarchicalSubject", {"Luoghi|Genova", "Varnelt|Clienti|Rossi", "Varnelt|Eventi|Genova"}));
    // Two keywords here start with Varnelt, and the first in list order is the one reported.
    EXPECT_EQ(SidecarKeywords::familyKeyword(t), "Varnelt|Clienti|Rossi");

    // Both Varnelt keywords give way to the single new one, and their leaves Rossi and Genova
    // become candidates for removal from dc:subject.
    auto out = SidecarKeywords::setFamilyKeyword("Varnelt|Clienti|Bianchi", kKeywordsDate, t);
    ASSERT_TRUE(out);
    EXPECT_TRUE(test::isWellFormedXML(*out));
    EXPECT_EQ(SidecarKeywords::items("lr:hierarchicalSubject", *out),
              (Keywords{"Luoghi|Genova", "Varnelt|Clienti|Bianchi"}));
    // Rossi went; Genova stays because Luoghi|Genova still ends with it.
    EXPECT_EQ(SidecarKeywords::items("dc:subject", *out), (Keywords{"Genova", "mare", "Bianchi"}));
    EXPECT_TRUE(SidecarMarks::readProperty("xmp:MetadataDate", *out));

    // Setting the keyword that is already there gives back an identical text.
    EXPECT_EQ(SidecarKeywords::setFamilyKeyword("Varnelt|Clienti|Bianchi", kKeywordsDate, *out), *out);
    // Clearing takes Bianchi out of both lists, since no remaining hierarchical keyword ends with
    // it.
    auto cleared = SidecarKeywords::setFamilyKeyword(std::nullopt, kKeywordsDate, *out);
    ASSERT_TRUE(cleared);
    EXPECT_FALSE(SidecarKeywords::familyKeyword(*cleared));
    EXPECT_EQ(SidecarKeywords::items("dc:subject", *cleared), (Keywords{"Genova", "mare"}));
    EXPECT_EQ(SidecarKeywords::setFamilyKeyword(std::nullopt, kKeywordsDate, *cleared), *cleared);
}

TEST(SidecarKeywords, setsTheFamilyKeywordOnTheTemplateAndRefusesWithoutADescription) {
    auto out = SidecarKeywords::setFamilyKeyword("Varnelt|A|b", kKeywordsDate, std::nullopt);
    ASSERT_TRUE(out);
    EXPECT_TRUE(test::isWellFormedXML(*out));
    EXPECT_EQ(SidecarKeywords::items("dc:subject", *out), Keywords{"b"});
    EXPECT_EQ(SidecarKeywords::familyKeyword(*out), "Varnelt|A|b");
    // With nothing to clear the template comes back as it is, without a date stamp.
    EXPECT_EQ(SidecarKeywords::setFamilyKeyword(std::nullopt, kKeywordsDate, std::nullopt),
              std::string(SidecarPatch::templateText));
    // Two refusals: a text with no description to write into, and a hierarchical property whose
    // Alt cannot take the keyword.
    EXPECT_FALSE(SidecarKeywords::setFamilyKeyword("Varnelt|A", kKeywordsDate, "<x/>"));
    EXPECT_FALSE(SidecarKeywords::setFamilyKeyword(
        "Varnelt|A", kKeywordsDate,
        keywordsSidecar("   <lr:hierarchicalSubject><rdf:Alt/></lr:hierarchicalSubject>\n")));
}

}  // namespace
}  // namespace varnelt
