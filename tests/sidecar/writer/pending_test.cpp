/*
 * Checks how a queued sidecar change survives being stored as JSON and how two changes to one
 * photo become one. The JSON tests compare exact text from a compact writer with sorted keys, then
 * parse it back and compare values, so both directions are held to the same form. Malformed input
 * must reject the whole change, while absent members simply read as empty. The merge test gives
 * both sides conflicting values, to show for each member whether the newer, the older or a
 * combination wins.
 */
#include "sidecar/writer/pending.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/json_writer.hpp"
#include "support/test_values.hpp"

namespace varnelt::SidecarWriter {
namespace {

using nlohmann::json;

using test::at;

std::string compact(const Pending& p) { return writeJson(json(p), JsonLayout::compactSorted()); }

TEST(PendingJson, writesAKeywordRemovalAsHasKeywordAloneAndReadsItBackAsARemoval) {
    Pending removal;
    // The outer optional says whether there is a keyword change, the inner one which keyword it
    // sets. Assigning plain nullopt would clear the outer one and mean no change, so the removal
    // is built in place.
    removal.keyword = Pending::KeywordChange(std::in_place, std::nullopt);
    EXPECT_EQ(compact(removal), R"({"fields":0,"hasKeyword":true})");
    EXPECT_EQ(json::parse(compact(removal)).get<Pending>(), removal);

    Pending setting;
    setting.keyword = std::optional<std::string>("Varnelt|Sposi|Anna");
    EXPECT_EQ(compact(setting), R"({"fields":0,"hasKeyword":true,"keyword":"Varnelt|Sposi|Anna"})");
    EXPECT_EQ(json::parse(compact(setting)).get<Pending>(), setting);

    EXPECT_EQ(compact(Pending{}), R"({"fields":0})");
}

// Without a true hasKeyword the keyword is not even checked: the number 7 passes here, while 5
// beside a true hasKeyword fails the whole change.
TEST(PendingJson, readsAStoredKeywordWithoutHasKeywordAsNoKeywordChange) {
    for (const char* text :
         {R"({"keyword":"x"})", R"({"hasKeyword":false,"keyword":"x"})", R"({"hasKeyword":false,"keyword":7})"})
        EXPECT_FALSE(json::parse(text).get<Pending>().keyword.has_value()) << text;
    EXPECT_EQ(json::parse(R"({"hasKeyword":true,"keyword":null})").get<Pending>().keyword,
              Pending::KeywordChange(std::in_place, std::nullopt));
}

TEST(PendingJson, readsMissingFieldsAsEmptyAndNeverStoresTheFlags) {
    Pending p;
    p.marks = Marks(3, LabelColor::red, Flag::pick);
    p.fields = MarkFields::stars | MarkFields::color;
    p.orientation = 6;
    p.since = at("2026-03-01T09:30:00.750Z");
    p.identity = FileIdentity{1234, 1'700'000'000};
    p.before = Marks(1, std::nullopt, Flag::none);
    p.iptc = IPTCPatch({{IPTCField::city, "Milano"}}, {"lago"}, {"mare"});
    p.remember = true;
    p.restore = true;

    Pending back = json::parse(compact(p)).get<Pending>();
    EXPECT_FALSE(back.remember);
    EXPECT_FALSE(back.restore);
    EXPECT_EQ(back.since, at("2026-03-01T09:30:00Z")) << "sub-second parts are lost";
    // The two flags and the fraction of a second are the only losses, so with them evened out one
    // comparison covers all the other members.
    p.remember = p.restore = false;
    p.since = at("2026-03-01T09:30:00Z");
    EXPECT_EQ(back, p);

    EXPECT_EQ(json::parse(R"({"orientation":3})").get<Pending>().fields, MarkFields());
}

// Orientation must be a whole number from 1 to 8, so 0, 9 and 6.5 are refused, not clamped or
// rounded. The plain read throws, while the lenient one turns the same failure into an absent
// value.
TEST(PendingJson, failsTheWholeChangeForAValueOfTheWrongKind) {
    for (const char* text :
         {R"({"fields":"1"})", R"({"marks":3})", R"({"marks":{"flag":2}})", R"({"since":"yesterday"})",
          R"({"since":1700000000})", R"({"orientation":"6"})", R"({"orientation":6.5})", R"({"orientation":9})",
          R"({"orientation":0})", R"({"hasKeyword":"yes"})", R"({"hasKeyword":true,"keyword":5})",
          R"({"identity":{"size":1}})", R"({"before":[]})", R"({"iptc":{"values":[]}})", R"({"iptc":"x"})", R"([])",
          R"("text")"}) {
        EXPECT_THROW((void)json::parse(text).get<Pending>(), json::exception) << text;
        EXPECT_FALSE(Lenient::decode(json::parse(text)).value.has_value()) << text;
    }
}

TEST(PendingMerge, laysTheNewerChangeOverTheBase) {
    Pending base;
    base.marks = Marks(2, std::nullopt, Flag::none);
    base.fields = MarkFields::stars;
    base.keyword = std::optional<std::string>("Varnelt|A");
    base.orientation = 3;
    base.since = at("2026-03-01T10:00:00Z");
    base.identity = FileIdentity{1, 1};
    base.before = Marks(1, std::nullopt, Flag::none);
    base.remember = true;
    base.iptc = IPTCPatch({{IPTCField::city, "Roma"}, {IPTCField::title, "Alba"}}, {"lago"}, {});

    Pending newer;
    newer.marks = Marks(4, LabelColor::blue, Flag::none);
    newer.fields = MarkFields::color;
    // The newer change carries the earlier date, so merged.since can only come from comparing the
    // two, not from the order of the arguments.
    newer.since = at("2026-03-01T09:00:00Z");
    newer.before = Marks(5, std::nullopt, Flag::none);
    newer.restore = true;
    newer.iptc = IPTCPatch({{IPTCField::city, "Milano"}}, {}, {"mare"});

    Pending merged = Pending::merge(base, newer);
    EXPECT_EQ(merged.marks, newer.marks);
    // The marks are taken whole from the newer change, but the fields are united, so the 4 stars
    // count as changed too although the newer change names only the color.
    EXPECT_EQ(merged.fields, MarkFields::stars | MarkFields::color);
    EXPECT_EQ(merged.keyword, base.keyword) << "the newer has no keyword change";
    EXPECT_EQ(merged.orientation, 3);
    EXPECT_EQ(merged.since, base.since) << "the later date, whichever carries it";
    EXPECT_EQ(merged.identity, base.identity);
    EXPECT_EQ(merged.before, base.before) << "the earliest known marks stay";
    EXPECT_TRUE(merged.remember);
    EXPECT_TRUE(merged.restore);
    ASSERT_TRUE(merged.iptc);
    EXPECT_EQ(merged.iptc->values.at(IPTCField::city), "Milano");
    EXPECT_EQ(merged.iptc->values.at(IPTCField::title), "Alba");
    EXPECT_EQ(merged.iptc->removeKeywords, std::vector<std::string>{"mare"});

    // With a date or earlier marks on one side only, the merge takes them from that side.
    Pending undated;
    EXPECT_EQ(Pending::merge(undated, newer).since, newer.since);
    EXPECT_EQ(Pending::merge(newer, undated).since, newer.since);
    EXPECT_EQ(Pending::merge(undated, newer).before, newer.before);
    // A removal is a change in its own right, so it replaces the keyword set by the base, unlike
    // the newer change above that had none.
    Pending removal;
    removal.keyword = Pending::KeywordChange(std::in_place, std::nullopt);
    EXPECT_EQ(Pending::merge(base, removal).keyword, removal.keyword);
}

}  // namespace
}  // namespace varnelt::SidecarWriter
