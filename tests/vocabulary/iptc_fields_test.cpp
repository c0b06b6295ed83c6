/*
 * Checks the set of texts and keywords that describe a photo, from editing to JSON and back. Texts
 * and keywords are stored as given, and blanks are judged later: filledValues, cleanedKeywords and
 * isEmpty look past them without changing what is held. Expansion starts from those cleaned views
 * and then fills in the codes, so the order of the two steps shows in the result. Equality,
 * hashing and JSON work on the stored content, blanks and repeats included.
 */
#include "vocabulary/iptc_fields.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>

namespace varnelt {
namespace {

using Keywords = std::vector<std::string>;

// A reader can't tell an absent field from one that holds the empty text by value() alone; the map
// itself shows the difference.
TEST(IPTCFields, readsAnAbsentFieldAsTheEmptyText) {
    IPTCFields fields({{IPTCField::creator, "Ada"}});
    EXPECT_EQ(fields.value(IPTCField::title), "");
    EXPECT_EQ(fields.value(IPTCField::creator), "Ada");
}

TEST(IPTCFields, settingTheEmptyTextRemovesTheFieldAndLeavesOthersAlone) {
    IPTCFields fields({{IPTCField::creator, "Ada"}});
    const auto before = fields;
    // Clearing a field that is not there must not add an entry, or two sets with the same visible
    // texts would compare unequal.
    fields.setValue(IPTCField::title, "");
    EXPECT_EQ(fields, before);
    fields.setValue(IPTCField::creator, "");
    EXPECT_TRUE(fields.values.empty());
}

TEST(IPTCFields, storesATextOfSpacesButLeavesItOutOfTheFilledValues) {
    IPTCFields fields({{IPTCField::creator, " Ada "}});
    // A space is not the empty text, so the entry is stored. setValue tests the text as it is,
    // while filledValues trims a copy before judging it.
    fields.setValue(IPTCField::title, " ");
    EXPECT_EQ(fields.value(IPTCField::title), " ");
    EXPECT_EQ(fields.values.size(), 2u);
    // Filled values keep their texts untrimmed.
    EXPECT_EQ(fields.filledValues(), (IPTCValues{{IPTCField::creator, " Ada "}}));
}

TEST(IPTCFields, readModifyWriteThatEmptiesAFieldRemovesIt) {
    IPTCFields fields({{IPTCField::city, "Roma"}});
    // This is a copy, so changing it does nothing to the fields until setValue writes it back.
    auto text = fields.value(IPTCField::city);
    text.clear();
    fields.setValue(IPTCField::city, text);
    EXPECT_FALSE(fields.values.contains(IPTCField::city));
    auto other = fields.value(IPTCField::region);
    other += "Lazio";
    fields.setValue(IPTCField::region, other);
    EXPECT_EQ(fields.value(IPTCField::region), "Lazio");
}

TEST(IPTCFields, filledValuesTrimWhiteSpaceAndEveryKindOfNewlineForTheTest) {
    // All of these characters count as blank, so title and caption drop out. City has letters
    // between its line feeds and is returned with them.
    IPTCFields fields({
        {IPTCField::title, " \t\n\r"},
        {IPTCField::caption, "\xC2\xA0\xE2\x80\xA8\xE2\x80\xA9\xC2\x85\v\f"},  // NBSP, LS, PS, NEL, VT, FF
        {IPTCField::city, "\n Roma\n"},
    });
    EXPECT_EQ(fields.filledValues(), (IPTCValues{{IPTCField::city, "\n Roma\n"}}));
}

TEST(IPTCFields, cleanedKeywordsTrimDropEmptiesAndExactRepeatsKeepingFirstPlaces) {
    // Trimming comes before the comparison, so " sea " and "sea" are one keyword and the first
    // place wins. "Sea" stays because case counts, and the two blank entries vanish.
    IPTCFields fields({}, {" sea ", "Sea", "sea", "", "\n"});
    EXPECT_EQ(fields.cleanedKeywords(), (Keywords{"sea", "Sea"}));
    // The third entry trims to "b" and repeats the first, and the last "a" repeats the second.
    IPTCFields more({}, {"b", "a", "\tb\r\n", "c", "a"});
    EXPECT_EQ(more.cleanedKeywords(), (Keywords{"b", "a", "c"}));
}

TEST(IPTCFields, isEmptyWhenOnlyBlankTextsAndBlankKeywordsAreHeld) {
    EXPECT_TRUE(IPTCFields().isEmpty());
    // Entries exist in both the map and the list, yet the whole counts as empty because none of
    // them survives trimming.
    EXPECT_TRUE(IPTCFields({{IPTCField::title, " \n"}, {IPTCField::caption, "\t"}}, {"  ", " "}).isEmpty());
    EXPECT_FALSE(IPTCFields({{IPTCField::title, " x"}}).isEmpty());
    EXPECT_FALSE(IPTCFields({}, {" ", "sea"}).isEmpty());
}

TEST(IPTCFields, splitKeywordsCutsAtCommasSemicolonsAndLineFeeds) {
    // Pieces that are empty after trimming are dropped, so the double semicolon and the final
    // comma in the first case add nothing. Repeats and odd newlines are left for cleanedKeywords,
    // which removes more than this split does.
    const std::vector<std::pair<std::string, Keywords>> cases = {
        {"a, b;;c\n d ,", {"a", "b", "c", "d"}},
        {",;,;;,", {}},
        {"", {}},
        {"two words", {"two words"}},
        {"\tleft ,  right\t", {"left", "right"}},
        {"x\xC2\xA0", {"x"}},                  // no-break space is white space
        {"a\r\nb\r\n", {"a", "b"}},            // CR LF is one separator
        {"a\rb", {"a\rb"}},                    // a lone CR separates nothing
        {"dup, dup", {"dup", "dup"}},          // repeats stay until cleaned
        {"a\xE2\x80\xA8", {"a\xE2\x80\xA8"}},  // only white space is trimmed, not newlines
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(IPTCFields::splitKeywords(text), expected) << text;
}

TEST(IPTCFields, equalityComparesMapsAsSetsAndKeywordsInOrder) {
    // The same fields are set in opposite orders; neither equality nor the hash may depend on
    // that.
    IPTCFields one, two;
    one.setValue(IPTCField::creator, "Ada");
    one.setValue(IPTCField::city, "Roma");
    one.setValue(IPTCField::caption, "Porto");
    two.setValue(IPTCField::caption, "Porto");
    two.setValue(IPTCField::city, "Roma");
    two.setValue(IPTCField::creator, "Ada");
    one.keywords = two.keywords = {"sea", "port"};
    EXPECT_EQ(one, two);
    EXPECT_EQ(std::hash<IPTCFields>{}(one), std::hash<IPTCFields>{}(two));

    auto swapped = two;
    // Keywords are a list, so the same words in another order make a different value.
    swapped.keywords = {"port", "sea"};
    EXPECT_NE(one, swapped);
    auto untrimmed = two;
    // Comparison sees the stored text, so one space at the end is a difference even though the
    // field looks the same.
    untrimmed.setValue(IPTCField::city, "Roma ");
    EXPECT_NE(one, untrimmed);
    auto moreKeywords = two;
    moreKeywords.keywords.push_back("sea");
    EXPECT_NE(one, moreKeywords);
}

TEST(IPTCFields, hashingTellsApartValuesThatDifferOnlyInWhichFieldHoldsTheText) {
    // Not guaranteed in general, but a sloppy combination (xor of field and text hashes
    // computed alike) would make these collide.
    const IPTCFields a({{IPTCField::city, "Roma"}, {IPTCField::region, "Lazio"}});
    // The same two fields and the same two texts, paired the other way round.
    const IPTCFields b({{IPTCField::city, "Lazio"}, {IPTCField::region, "Roma"}});
    EXPECT_NE(std::hash<IPTCFields>{}(a), std::hash<IPTCFields>{}(b));
    // Order has to enter the hash for keywords, as it does in their equality.
    EXPECT_NE(std::hash<IPTCFields>{}(IPTCFields({}, {"a", "b"})), std::hash<IPTCFields>{}(IPTCFields({}, {"b", "a"})));
}

TEST(IPTCFields, expandedFillsCodesInFilledValuesAndCleanedKeywords) {
    using namespace std::chrono;
    const Instant shot = sys_days{year{2024} / 3 / 5} + hours{8} + minutes{7};
    // Number, camera and total are missing, so {numero} is a known code with an empty value: it
    // expands to nothing, whereas {sconosciuto} is unknown and stays as typed.
    const IPTCCodes::Context context(shot, std::nullopt, "IMG_0001.CR3", std::nullopt, TimeZone::utc(), std::nullopt,
                                     {{"Fotografo", "Ada"}});
    IPTCFields fields({{IPTCField::creator, "{fotografo}"},
                       {IPTCField::copyright, "\u00A9 {anno} {fotografo}"},
                       {IPTCField::title, "  {numero}  "},  // expands to nothing: dropped
                       {IPTCField::caption, " \n"},         // not filled: dropped
                       {IPTCField::city, "  Roma  "},       // no code: kept as it is
                       {IPTCField::source, "{sconosciuto}"}},
                      {" {anno} ", "2024", "{numero}", "{nomefile}", "", "2024"});
    // The keywords are first cleaned to "{anno}", "2024", "{numero}" and "{nomefile}", the last
    // "2024" being a repeat. Expansion then gives "2024", "2024", an empty text that is dropped,
    // and the file name.
    const auto expanded = fields.expanded(context);
    EXPECT_EQ(expanded.values, (IPTCValues{{IPTCField::creator, "Ada"},
                                           {IPTCField::copyright, "\u00A9 2024 Ada"},
                                           {IPTCField::city, "  Roma  "},
                                           {IPTCField::source, "{sconosciuto}"}}));
    // Cleaning happens before expansion, so a repeat made by the expansion stays.
    EXPECT_EQ(expanded.keywords, (Keywords{"2024", "2024", "IMG_0001.CR3"}));
}

TEST(IPTCFields, jsonHoldsAFlatValuesArrayAndTheKeywordList) {
    const IPTCFields fields({{IPTCField::creator, "Ada"}, {IPTCField::licensorURL, "https://example.org/a"}},
                            {"sea", "Sea", "sea"});
    const nlohmann::json j = fields;
    ASSERT_TRUE(j.is_object());
    EXPECT_EQ(j.size(), 2u);
    ASSERT_TRUE(j.at("values").is_array());
    // Names and texts alternate in one flat array, so two fields take four elements.
    ASSERT_EQ(j.at("values").size(), 4u);
    // Steps by pairs and looks each name up, so the test doesn't depend on the order in which the
    // fields are written.
    for (std::size_t i = 0; i < 4; i += 2) {
        const auto field = iptcFieldFromText(j["values"][i].get<std::string>());
        ASSERT_TRUE(field);
        EXPECT_EQ(j["values"][i + 1], fields.value(*field));
    }
    // The list is written as held, with its repeat, not as cleanedKeywords would give it.
    EXPECT_EQ(j.at("keywords"), nlohmann::json({"sea", "Sea", "sea"}));
    // Goes through real text rather than the value in memory, so escaping and parsing are covered
    // too.
    EXPECT_EQ(nlohmann::json::parse(j.dump()).get<IPTCFields>(), fields);
    EXPECT_EQ(nlohmann::json::parse(R"({"values":[],"keywords":[]})").get<IPTCFields>(), IPTCFields());
}

TEST(IPTCFields, jsonDecodingAcceptsAnyOrderAndLetsTheLaterRepeatWin) {
    const auto decoded =
        nlohmann::json::parse(
            R"({"keywords":["b","a"],"values":["city","Roma","creator","Ada","city","Milano"],"extra":1})")
            .get<IPTCFields>();
    // "city" occurs twice and ends as Milano. The unknown key "extra" is ignored, and the keywords
    // keep their order.
    EXPECT_EQ(decoded, IPTCFields({{IPTCField::creator, "Ada"}, {IPTCField::city, "Milano"}}, {"b", "a"}));
    // Decoding takes texts as they are: blanks and empty texts are not cleaned away.
    const auto blank = nlohmann::json::parse(R"({"values":["title",""],"keywords":[" "]})").get<IPTCFields>();
    // Decoding does not follow the rule of setValue, which would have removed this empty text; the
    // entry stays in the map.
    EXPECT_TRUE(blank.values.contains(IPTCField::title));
    EXPECT_EQ(blank.keywords, Keywords{" "});
}

TEST(IPTCFields, jsonDecodingRefusesMalformedDocuments) {
    // Both keys are required, and a list of odd length leaves a name without its text. Names must
    // match exactly, every element must be text, and the containers must be arrays inside an
    // object: the nested form {"creator":"Ada"} is refused although it holds the same facts.
    const char* documents[] = {
        R"({"keywords":[]})",
        R"({"values":[]})",
        R"({"values":["creator"],"keywords":[]})",
        R"({"values":["creator","Ada","city"],"keywords":[]})",
        R"({"values":["Creator","Ada"],"keywords":[]})",
        R"({"values":["byline","Ada"],"keywords":[]})",
        R"({"values":["creator",3],"keywords":[]})",
        R"({"values":["creator",null],"keywords":[]})",
        R"({"values":[7,"Ada"],"keywords":[]})",
        R"({"values":{"creator":"Ada"},"keywords":[]})",
        R"({"values":"creator","keywords":[]})",
        R"({"values":[],"keywords":"sea"})",
        R"({"values":[],"keywords":["sea",1]})",
        R"({"values":[],"keywords":null})",
        R"([[],[]])",
        R"("values")",
        R"(null)",
    };
    for (const char* document : documents)
        EXPECT_THROW(nlohmann::json::parse(document).get<IPTCFields>(), nlohmann::json::exception) << document;
}

}  // namespace
}  // namespace varnelt
