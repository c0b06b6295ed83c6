/*
 * Checks the helpers that read JSON strictly. oneCase finds the single known key of an object and
 * returns its position in the given list together with its value; integer and requireInteger
 * accept only numbers that fit a signed 64-bit integer. Failures arrive as nlohmann type errors,
 * whose message is compared through JsonRead::description.
 */
#include "platform/json_read.hpp"

#include <gtest/gtest.h>

#include <array>
#include <limits>

using namespace varnelt;

namespace {
// The order matters: oneCase reports a position in this list, so "index" must come back as 1.
constexpr std::array<std::string_view, 3> kCases = {"start", "index", "before"};
}

TEST(JsonRead, findsTheOneCaseKeyAndIgnoresTheOthers) {
    const auto j = nlohmann::json::parse(R"({"note":1,"index":{"_0":4}})");
    const auto member = JsonRead::oneCase(j, kCases);
    EXPECT_EQ(member.index, 1u);
    EXPECT_EQ(member.payload, nlohmann::json::parse(R"({"_0":4})"));
}

TEST(JsonRead, refusesAnythingButExactlyOneCaseKeyWithTheOneKeyText) {
    // None, two, or only an unknown key fail, and so do an array, a string and null, which are not
    // objects at all.
    for (const char* text :
         {R"({})", R"({"start":{},"index":{"_0":1}})", R"({"note":{}})", R"([{"start":{}}])", R"("start")", "null"}) {
        SCOPED_TRACE(text);
        try {
            JsonRead::oneCase(nlohmann::json::parse(text), kCases);
            ADD_FAILURE() << "read";
        } catch (const nlohmann::json::type_error& e) {
            // 302 is the library's own id for a value of the wrong type.
            EXPECT_EQ(e.id, 302);
            EXPECT_EQ(JsonRead::description(e), "Invalid number of keys found, expected one.");
        }
    }
}

TEST(JsonRead, readsIntegersInTheSigned64BitRangeOnly) {
    const auto max = std::numeric_limits<std::int64_t>::max(), min = std::numeric_limits<std::int64_t>::min();
    struct Case {
        const char* text;
        std::optional<std::int64_t> withFloats, withoutFloats;
    };
    const std::vector<Case> cases = {
        {"0", 0, 0},
        {"-7", -7, -7},
        {"9223372036854775807", max, max},
        {"-9223372036854775808", min, min},
        {"9223372036854775808", std::nullopt, std::nullopt},  // unsigned in nlohmann: must not wrap
        {"18446744073709551615", std::nullopt, std::nullopt},
        {"3.0", 3, std::nullopt},
        {"-9223372036854775808.0", min, std::nullopt},
        {"9223372036854775808.0", std::nullopt, std::nullopt},
        {"2.5", std::nullopt, std::nullopt},
        {"1e400", std::nullopt, std::nullopt},
        {"\"3\"", std::nullopt, std::nullopt},
        {"true", std::nullopt, std::nullopt},
        {"null", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // With exceptions off, the parser returns a discarded value for text it refuses.
        const auto j = nlohmann::json::parse(c.text, nullptr, false);
        if (j.is_discarded()) continue;  // 1e400 is refused by the parser already
        // By default a float with a whole value counts as an integer, so 3.0 gives 3 and 2.5
        // nothing. The lower limit, -2^63, is exact as a double and is accepted, while 2^63 is one
        // too many.
        EXPECT_EQ(JsonRead::integer(j), c.withFloats);
        EXPECT_EQ(JsonRead::integer(j, false), c.withoutFloats);
    }
    try {
        JsonRead::requireInteger(nlohmann::json::parse("9223372036854775808"), "count");
        ADD_FAILURE() << "read";
    } catch (const nlohmann::json::type_error& e) { EXPECT_EQ(JsonRead::description(e), "count must be an integer"); }
}
