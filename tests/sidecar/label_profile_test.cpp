/*
 * Checks how LabelProfile turns colours into label texts and label texts back into colours. A
 * profile is an id plus a map of custom names. The tests cover naming with its fallbacks, reading
 * a text regardless of profile, guessing the profile from a set of labels, and the JSON and hash
 * forms. Reading and guessing are static and need no profile, while naming takes the profile as an
 * argument.
 */
#include "sidecar/label_profile.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

#include <nlohmann/json.hpp>

namespace varnelt {
namespace {

using nlohmann::json;

TEST(LabelProfile, namesEachColourInTheProfilesLanguage) {
    // Two fallbacks are in play: an id that is not known gets the Italian names, and a custom
    // profile without a name for the colour gets the English one.
    const LabelProfile german{"german", {}};
    const auto noPurple = LabelProfile::custom({{LabelColor::red, "Client"}});
    EXPECT_EQ(LabelProfile::name(LabelColor::purple, LabelProfile::lightroomEnglish()), "Purple");
    EXPECT_EQ(LabelProfile::name(LabelColor::purple, LabelProfile::lightroomItalian()), "Viola");
    EXPECT_EQ(LabelProfile::name(LabelColor::purple, german), "Viola");
    EXPECT_EQ(LabelProfile::name(LabelColor::purple, noPurple), "Purple");
    EXPECT_EQ(LabelProfile::name(LabelColor::red, noPurple), "Client");
    const char* italian[] = {"Rossa", "Gialla", "Verde", "Blu", "Viola"};
    const char* english[] = {"Red", "Yellow", "Green", "Blue", "Purple"};
    for (LabelColor c : allLabelColors()) {
        // The tables are indexed by the enum's value, so their order must follow LabelColor, with
        // red at 0 and purple at 4.
        EXPECT_EQ(LabelProfile::name(c, LabelProfile::lightroomItalian()), italian[static_cast<int>(c)]);
        EXPECT_EQ(LabelProfile::name(c, LabelProfile::lightroomEnglish()), english[static_cast<int>(c)]);
    }
}

TEST(LabelProfile, trimsCustomNamesAndDropsBlankOnes) {
    const auto profile =
        LabelProfile::custom({{LabelColor::green, "   "}, {LabelColor::blue, " Client pick"}, {LabelColor::red, "\n"}});
    EXPECT_EQ(profile.id, "custom");
    // Only blue remains, without its leading space; green and red were blank after trimming.
    EXPECT_EQ(profile.customNames, (std::map<LabelColor, std::string>{{LabelColor::blue, "Client pick"}}));
}

TEST(LabelProfile, readsLabelTextsOfEveryBuiltInProfileAndTheAliases) {
    struct Case {
        const char* text;
        std::optional<LabelColor> color;
    };
    // Case and outer spaces or tabs do not matter, and the masculine "Rosso" and "giallo" are read
    // as well as "Rossa". A trailing line feed is not trimmed here, so "Red\n" has no colour,
    // although a custom name of just "\n" counts as blank.
    for (auto c : {Case{" viola ", LabelColor::purple}, Case{"BLU", LabelColor::blue}, Case{"Rosso", LabelColor::red},
                   Case{"Rossa", LabelColor::red}, Case{"giallo", LabelColor::yellow},
                   Case{"Purple", LabelColor::purple}, Case{"\tGreen", LabelColor::green}, Case{"Select", std::nullopt},
                   Case{"Client pick", std::nullopt}, Case{"Red\n", std::nullopt}, Case{"", std::nullopt}})
        EXPECT_EQ(LabelProfile::color(c.text), c.color) << c.text;
}

TEST(LabelProfile, detectsTheProfileMostLabelsBelongTo) {
    using Labels = std::vector<std::string>;
    EXPECT_EQ(LabelProfile::detect(Labels{"Red", "Blue"}), LabelProfile::lightroomEnglish());
    // Two Italian texts against one English text give the Italian profile.
    EXPECT_EQ(LabelProfile::detect(Labels{"Gialla", "Verde", "Blue"}), LabelProfile::lightroomItalian());
    EXPECT_EQ(LabelProfile::detect(Labels{"rosso"}), LabelProfile::lightroomItalian());
    // One text each is a tie, and a tie goes to English.
    EXPECT_EQ(LabelProfile::detect(Labels{"Red", "Verde"}), LabelProfile::lightroomEnglish());
    EXPECT_EQ(LabelProfile::detect(Labels{"purple", "purple"}), LabelProfile::lightroomEnglish());
    // With no label recognised there is no guess, which callers must tell apart from a default
    // profile.
    EXPECT_EQ(LabelProfile::detect(Labels{"Select"}), std::nullopt);
    EXPECT_EQ(LabelProfile::detect(Labels{}), std::nullopt);
}

TEST(LabelProfile, writesCustomNamesAsAFlatArray) {
    // A built-in profile is written by its id alone; its names are not copied into the array.
    EXPECT_EQ(json(LabelProfile::lightroomItalian()), json::parse(R"({"id":"lightroomItalian","customNames":[]})"));
    const auto profile = LabelProfile::custom({{LabelColor::red, "Cliente"}, {LabelColor::purple, "Stampa"}});
    const json j = profile;
    EXPECT_EQ(j["customNames"].size(), 4u);
    EXPECT_EQ(j.get<LabelProfile>(), profile);
    // The pairs may come in any order, because they end up in a map sorted by colour.
    EXPECT_EQ(json::parse(R"({"id":"custom","customNames":["blue","B","red","R"]})").get<LabelProfile>(),
              LabelProfile::custom({{LabelColor::red, "R"}, {LabelColor::blue, "B"}}));
}

TEST(LabelProfile, refusesMalformedJson) {
    // In turn: a missing key on either side, a name without its text, an unknown colour, an object
    // in place of the array, and wrong types for a text and for the id.
    for (const char* text : {R"({"id":"custom"})", R"({"customNames":[]})", R"({"id":"custom","customNames":["red"]})",
                             R"({"id":"custom","customNames":["orange","O"]})", R"({"id":"custom","customNames":{}})",
                             R"({"id":"custom","customNames":["red",1]})", R"({"id":3,"customNames":[]})"})
        EXPECT_THROW(json::parse(text).get<LabelProfile>(), json::exception) << text;
}

TEST(LabelProfile, hashesAlikeWhenEqual) {
    std::hash<LabelProfile> h;
    const auto a = LabelProfile::custom({{LabelColor::red, "R"}, {LabelColor::blue, "B"}});
    const auto b = LabelProfile::custom({{LabelColor::blue, "B"}, {LabelColor::red, "R"}});
    EXPECT_EQ(a, b);
    EXPECT_EQ(h(a), h(b));
    // Four profiles go in and three stay: a and b hold the same names given in a different order,
    // so they must hash and compare as one.
    std::unordered_set<LabelProfile> set = {a, b, LabelProfile::lightroomEnglish(), LabelProfile::lightroomItalian()};
    EXPECT_EQ(set.size(), 3u);
}

}  // namespace
}  // namespace varnelt
