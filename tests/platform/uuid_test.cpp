#include "platform/uuid.hpp"

#include "platform/regex.hpp"

#include <gtest/gtest.h>

#include <set>

using namespace varnelt;

TEST(RandomUUID, isAnUpperCaseVersionFourUUID) {
    const Regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    for (int i = 0; i < 100; ++i) {
        const std::string u = randomUUID();
        EXPECT_TRUE(form.matchesWhole(u)) << u;
    }
}

TEST(RandomUUID, neverRepeatsInManyDraws) {
    std::set<std::string> seen;
    for (int i = 0; i < 10000; ++i) seen.insert(randomUUID());
    EXPECT_EQ(seen.size(), 10000u);
}
