/*
 * Checks which marks a CullFilter lets through and how it travels as JSON. The first test runs
 * tables of passing and failing marks through matches(); the others read filters from JSON, write
 * them back and compare. Reading is lenient about keys that are absent, null or unknown, but
 * strict about values: one bad value refuses the whole filter.
 */
#include "cull/cull_filter.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace varnelt {
namespace {

Marks marks(int stars, std::optional<LabelColor> color = std::nullopt, Flag flag = Flag::none, int rotation = 0) {
    return Marks(stars, color, flag, rotation);
}

TEST(CullFilter, passesWhatEverySetCriterionPasses) {
    using K = CullFilter::Keep;
    const auto red = LabelColor::red;
    struct Case {
        const char* name;
        // Written by position in the rows: stars, minStars, colors, noColor, flags, keep.
        CullFilter filter;
        std::vector<Marks> pass, fail;
    };
    // Within a criterion one match is enough: {5} with minStars 3 passes 3, and red with noColor
    // passes both. Different criteria must all hold, so reject with notRejected passes nothing.
    // "kept" wants a star, a colour or a pick, and a reject fails it even with 4 stars.
    const Case cases[] = {
        {"empty", {}, {marks(0), marks(5, LabelColor::blue, Flag::reject, 7)}, {}},
        {"minStars 3", {{}, 3, {}, false, {}, {}}, {marks(3), marks(4), marks(5)}, {marks(0), marks(1), marks(2)}},
        {"stars {5} or minStars 3", {{5}, 3, {}, false, {}, {}}, {marks(3), marks(4), marks(5)}, {marks(2)}},
        {"stars {0}", {{0}, {}, {}, false, {}, {}}, {marks(0, red)}, {marks(1)}},
        {"noColor alone", {{}, {}, {}, true, {}, {}}, {marks(2)}, {marks(2, red)}},
        {"noColor and red", {{}, {}, {red}, true, {}, {}}, {marks(0), marks(0, red)}, {marks(0, LabelColor::green)}},
        {"red alone", {{}, {}, {red}, false, {}, {}}, {marks(0, red)}, {marks(0)}},
        {"notRejected",
         {{}, {}, {}, false, {}, {K::notRejected}},
         {marks(0), marks(3, red, Flag::pick)},
         {marks(5, red, Flag::reject)}},
        {"kept",
         {{}, {}, {}, false, {}, {K::kept}},
         {marks(1), marks(0, red), marks(0, {}, Flag::pick)},
         {marks(0), marks(4, {}, Flag::reject)}},
        {"reject and notRejected",
         {{}, {}, {}, false, {Flag::reject}, {K::notRejected}},
         {},
         {marks(0), marks(0, {}, Flag::reject)}},
        {"all four",
         {{4}, {}, {red}, false, {Flag::pick}, {K::kept}},
         {marks(4, red, Flag::pick, 3)},
         {marks(4, red, Flag::none), marks(3, red, Flag::pick), marks(4, LabelColor::blue, Flag::pick)}},
    };
    for (const auto& c : cases) {
        for (const auto& m : c.pass) EXPECT_TRUE(c.filter.matches(m)) << c.name << " stars " << m.stars;
        for (const auto& m : c.fail) EXPECT_FALSE(c.filter.matches(m)) << c.name << " stars " << m.stars;
    }
    // Asked alone, an unset star criterion accepts nothing, yet the empty filter passes all its
    // rows: matches() has to skip criteria that are not set.
    EXPECT_FALSE(CullFilter{}.acceptsStars(0)) << "no star criterion accepts no star value";
    EXPECT_TRUE(CullFilter{}.isEmpty());
    // noColor is a criterion by itself, so a filter with only this flag is not empty.
    EXPECT_FALSE((CullFilter{{}, {}, {}, true, {}, {}}).isEmpty());
}

TEST(CullFilter, readsEveryKeyAsOptionalAndWritesAllSixBack) {
    const CullFilter minOnly = nlohmann::json::parse(R"({"minStars":3})").get<CullFilter>();
    EXPECT_EQ(minOnly, (CullFilter{{}, 3, {}, false, {}, {}}));
    // Unset members are written as well, as empty lists or false, so the output has all six keys.
    EXPECT_EQ(nlohmann::json(minOnly),
              nlohmann::json::parse(R"({"stars":[],"minStars":3,"colors":[],"noColor":false,"flags":[],"keep":[]})"));
    // A null counts as an absent key, and the unknown key is ignored.
    EXPECT_EQ(nlohmann::json::parse(R"({"stars":null,"noColor":null,"other":1})").get<CullFilter>(), CullFilter{});

    const CullFilter full{{1, 5},
                          std::nullopt,
                          {LabelColor::purple, LabelColor::red},
                          true,
                          {Flag::reject, Flag::pick},
                          {CullFilter::Keep::kept, CullFilter::Keep::notRejected}};
    EXPECT_EQ(nlohmann::json(full).get<CullFilter>(), full);
    // The members are sets: repeated values in the JSON collapse into one and are no error.
    EXPECT_EQ(nlohmann::json::parse(R"({"stars":[2,2,2],"colors":["red","red"]})").get<CullFilter>(),
              (CullFilter{{2}, {}, {LabelColor::red}, false, {}, {}}));
}

TEST(CullFilter, refusesWrongTypesAndUnknownMembersWhole) {
    // Numbers are not rounded, strings not turned into numbers, nor 1 into true.
    // 9223372036854775808 is one more than a signed 64-bit integer holds and must be refused, not
    // wrapped. The last text is valid JSON but no object.
    for (const char* text : {
             R"({"colors":["pink"]})",
             R"({"flags":[2]})",
             R"({"keep":["all"]})",
             R"({"keep":[1]})",
             R"({"stars":"5"})",
             R"({"stars":[1.5]})",
             R"({"minStars":"3"})",
             R"({"noColor":1})",
             R"({"colors":"red"})",
             R"({"stars":[9223372036854775808]})",
             R"([])",
         }) {
        // Each text parses as JSON, so the exception comes from the conversion to CullFilter.
        EXPECT_THROW((void)nlohmann::json::parse(text).get<CullFilter>(), nlohmann::json::exception) << text;
    }
}

}  // namespace
}  // namespace varnelt
