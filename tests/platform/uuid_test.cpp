/*
 * Draws random UUIDs to check their shape and uniqueness, then checks that parsing text gives back
 * the upper-case form or nothing.
 */
#include "platform/uuid.hpp"

#include "platform/regex.hpp"

#include <gtest/gtest.h>

#include <set>

using namespace varnelt;

TEST(RandomUUID, isAnUpperCaseVersionFourUUID) {
    // The third group must begin with 4, the version, and the fourth with 8, 9, A or B, the
    // variant.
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

TEST(UUIDFromText, readsEitherCaseAndGivesItBackUpperCase) {
    const std::string drawn = randomUUID();
    EXPECT_EQ(uuidFromText(drawn), drawn);
    EXPECT_EQ(uuidFromText("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    // The last four strings keep the right length of 36, so a length check alone cannot reject
    // them.
    for (const char* bad : {"", "E621E1F8-C36C-495A-93FC-0C247A3E6E5", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F0",
                            "E621E1F8C36C-495A-93FC-0C247A3E6E5F0", "E621E1F8-C36C-495A-93FC-0C247A3E6E5G",
                            "{621E1F8-C36C-495A-93FC-0C247A3E6E5}", "E621E1F8-C36C-495A-93FC 0C247A3E6E5F"})
        EXPECT_EQ(uuidFromText(bad), std::nullopt) << bad;
}
