#include "platform/regex.hpp"

#include <gtest/gtest.h>

using namespace varnelt;

TEST(Regex, reportsMatchesAsByteOffsets) {
    const std::string text = "città {anno}";
    auto m = Regex("\\{([^{}]*)\\}").firstMatch(text);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->begin(), 7u);
    EXPECT_EQ(m->group(text, 1), "anno");
}
