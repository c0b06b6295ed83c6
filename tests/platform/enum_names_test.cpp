/*
 * Checks a table that turns enum values into names and back, also from JSON, matching case and
 * spacing exactly.
 */
#include "platform/enum_names.hpp"

#include <gtest/gtest.h>

namespace varnelt {
namespace {

enum class Season { spring, summer, autumn };
// Names go by position, so their order must follow the enum: autumn is 2 and takes the third name.
constexpr EnumNames<Season, 3> kSeasons({"spring", "summer", "autumn"});

TEST(EnumNames, writesAndReadsTheCaseNamesExactly) {
    EXPECT_EQ(kSeasons.text(Season::autumn), "autumn");
    // The value 7 lies past the three names and gives empty text.
    EXPECT_EQ(kSeasons.text(static_cast<Season>(7)), "");
    EXPECT_EQ(kSeasons.fromText("summer"), Season::summer);
    for (const char* other : {"Summer", "summer ", "", "winter"}) EXPECT_EQ(kSeasons.fromText(other), std::nullopt);
    EXPECT_EQ(kSeasons.fromJSON(nlohmann::json("spring"), "season"), Season::spring);
    for (const auto& bad : {nlohmann::json("Spring"), nlohmann::json(0), nlohmann::json(nullptr)})
        EXPECT_THROW(kSeasons.fromJSON(bad, "season"), nlohmann::json::exception) << bad.dump();
}

}  // namespace
}  // namespace varnelt
