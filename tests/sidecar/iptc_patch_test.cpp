/*
 * Checks IPTCPatch as a value: a set of field texts plus keywords to add and keywords to remove.
 * The tests build patches from fields, invert them against an earlier state, fold two into one,
 * compare and hash them, and pass them through JSON. An empty text in a patch means "clear this
 * field", and much of what is checked here follows from that.
 */
#include "sidecar/iptc_patch.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace varnelt {
namespace {

using Keywords = std::vector<std::string>;

TEST(IPTCPatch, isEmptyWhenBuiltFromBlankFieldsButNotWhenItClearsAField) {
    // The title is only spaces and the three keywords trim to nothing, so no change is left in the
    // patch.
    const IPTCFields blank({{IPTCField::title, "   "}}, {" ", "\n", ""});
    EXPECT_TRUE(IPTCPatch(blank).isEmpty());

    // The blank city is dropped. " mare" trims to "mare" and merges with the second entry, while
    // "Mare" stays because keywords differ by case.
    const IPTCPatch built(
        IPTCFields({{IPTCField::title, " Tramonto "}, {IPTCField::city, "\t"}}, {" mare", "mare", "Mare"}));
    EXPECT_EQ(built.values, (IPTCValues{{IPTCField::title, " Tramonto "}}));  // kept untrimmed
    EXPECT_EQ(built.addKeywords, (Keywords{"mare", "Mare"}));
    EXPECT_TRUE(built.removeKeywords.empty());

    // Built straight from a map, an empty title is kept as an order to clear. Dropping it as blank
    // would lose the user's deletion.
    EXPECT_FALSE(IPTCPatch({{IPTCField::title, ""}}).isEmpty());
    EXPECT_FALSE(IPTCPatch({}, {}, {"x"}).isEmpty());
}

TEST(IPTCPatch, inverseRestoresOldTextsAndOnlyTheKeywordsThatReallyChanged) {
    const IPTCFields prior({{IPTCField::city, "Roma"}}, {"sea", "sun"});
    const IPTCPatch patch({{IPTCField::title, "Nuovo"}, {IPTCField::city, "Milano"}}, {"sea", "boat"}, {"sun", "rain"});
    const IPTCPatch undo = patch.inverse(prior);
    // The title did not exist before, so undoing it means clearing it; the city goes back to its
    // old text.
    EXPECT_EQ(undo.values, (IPTCValues{{IPTCField::title, ""}, {IPTCField::city, "Roma"}}));
    EXPECT_EQ(undo.addKeywords, Keywords{"sun"});      // rain was never there
    EXPECT_EQ(undo.removeKeywords, Keywords{"boat"});  // sea was there already
}

TEST(IPTCPatch, foldingLetsTheNewerPatchWinFieldByFieldAndKeywordByKeyword) {
    const IPTCPatch older({{IPTCField::title, "old"}, {IPTCField::city, "Roma"}}, {"a", "c"}, {"b", "d"});
    const IPTCPatch newer({{IPTCField::title, "new"}}, {"b", "c", "e"}, {"a", "d", "f"});
    const IPTCPatch folded = older.merging(newer);
    EXPECT_EQ(folded.values, (IPTCValues{{IPTCField::title, "new"}, {IPTCField::city, "Roma"}}));
    // "a" was added and then removed, so it leaves this list. Of the older additions "c" survives
    // and comes first, then "b" and "e" follow; "c" is not repeated although both patches add it.
    EXPECT_EQ(folded.addKeywords, (Keywords{"c", "b", "e"}));
    EXPECT_EQ(folded.removeKeywords, (Keywords{"d", "a", "f"}));

    const IPTCPatch simple = IPTCPatch({}, {"a"}, {"b"}).merging(IPTCPatch({}, {"b"}, {"a"}));
    EXPECT_EQ(simple.addKeywords, Keywords{"b"});
    EXPECT_EQ(simple.removeKeywords, Keywords{"a"});
}

TEST(IPTCPatch, comparesAndHashesTheMapIndependentlyOfItsOrderAndTheListsInOrder) {
    IPTCValues one, two;
    for (auto f : allIPTCFields()) one.emplace(f, std::string(toText(f)));
    for (auto it = allIPTCFields().rbegin(); it != allIPTCFields().rend(); ++it)
        two.emplace(*it, std::string(toText(*it)));
    const IPTCPatch a(one, {"x", "y"}), b(two, {"x", "y"});
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<IPTCPatch>{}(a), std::hash<IPTCPatch>{}(b));
    EXPECT_NE(a, IPTCPatch(one, {"y", "x"}));
    // The same keyword in the add list and in the remove list makes two different patches.
    EXPECT_NE(IPTCPatch({}, {"x"}), IPTCPatch({}, {}, {"x"}));
}

TEST(IPTCPatch, roundTripsThroughJSONWithValuesAsAFlatArray) {
    const IPTCPatch patch({{IPTCField::creator, "Anna"}, {IPTCField::licensorURL, "https://x"}}, {"è"}, {"a", "b"});
    const nlohmann::json j = patch;
    ASSERT_TRUE(j.at("values").is_array());
    // Two fields give four elements, with names and texts taking turns.
    EXPECT_EQ(j.at("values").size(), 4u);
    // Position 1 is right after the opening brace, so "addKeywords" is the first key written.
    EXPECT_EQ(j.dump().find("\"addKeywords\""), 1u);  // sorted keys, as the journal writes them
    EXPECT_EQ(j.get<IPTCPatch>(), patch);

    const auto later =
        nlohmann::json::parse(R"({"values":["title","a","title","b"],"addKeywords":[],"removeKeywords":[],"other":1})");
    // When a field is repeated the last text wins, and the unknown key "other" is ignored.
    EXPECT_EQ(later.get<IPTCPatch>().values, (IPTCValues{{IPTCField::title, "b"}}));
}

TEST(IPTCPatch, refusesJSONWithAMissingKeyAnOddArrayAnUnknownFieldOrAWrongType) {
    // Each text breaks one rule; "Title" fails because field names are matched by case. All of
    // them must surface as the JSON library's own exception type, so a caller can catch that one
    // base class.
    const char* broken[] = {
        R"({"values":[],"addKeywords":[]})",
        R"({"values":["title"],"addKeywords":[],"removeKeywords":[]})",
        R"({"values":["Title","x"],"addKeywords":[],"removeKeywords":[]})",
        R"({"values":["title",1],"addKeywords":[],"removeKeywords":[]})",
        R"({"values":{},"addKeywords":[],"removeKeywords":[]})",
        R"({"values":[],"addKeywords":[2],"removeKeywords":[]})",
        R"({"values":[],"addKeywords":"a","removeKeywords":[]})",
        R"([])",
    };
    for (const char* text : broken)
        EXPECT_THROW(nlohmann::json::parse(text).get<IPTCPatch>(), nlohmann::json::exception) << text;
}

}  // namespace
}  // namespace varnelt
