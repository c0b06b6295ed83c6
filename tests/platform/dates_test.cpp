#include "platform/dates.hpp"

#include <gtest/gtest.h>

using namespace varnelt;

TEST(Dates, formatsInANamedZone) {
    auto at = dates::parseISO8601("2024-03-05T07:07:09Z");
    ASSERT_TRUE(at);
    EXPECT_EQ(dates::format(*at, "yyyy-MM-dd HH:mm", *TimeZone::named("Europe/Rome")), "2024-03-05 08:07");
}
