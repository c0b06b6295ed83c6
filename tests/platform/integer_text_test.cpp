/*
 * Runs a table of texts through parseInteger, which gives a number only if the whole text is one.
 * One sign and leading zeros are accepted; spaces, a second sign, a hex prefix and values one past
 * the 64-bit limit give nullopt.
 */
#include "platform/integer_text.hpp"

#include <gtest/gtest.h>

namespace varnelt {
namespace {

TEST(IntegerText, readsASignAndASCIIDigitsWithin64Bits) {
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"0", 0},
        {"007", 7},
        {"+7", 7},
        {"-3", -3},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"12345678901234567890", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"+-7", std::nullopt},
        {" 7", std::nullopt},
        {"7 ", std::nullopt},
        {"0x10", std::nullopt},
        {"\u0667", std::nullopt},  // an Arabic-Indic digit is no ASCII digit
    };
    for (const auto& [text, number] : cases) EXPECT_EQ(parseInteger(text), number) << text;
}

}  // namespace
}  // namespace varnelt
