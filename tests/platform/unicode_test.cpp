#include "platform/unicode.hpp"

#include <gtest/gtest.h>

using namespace varnelt;

TEST(Unicode, trimsWhiteSpaceButKeepsNewlines) {
    EXPECT_EQ(unicode::trimWhiteSpace(" \t\u00A0\u2003ab c\u3000 "), "ab c");
    EXPECT_EQ(unicode::trimWhiteSpace("\nab\n"), "\nab\n");
    EXPECT_EQ(unicode::trimWhiteSpaceAndNewlines("\r\n\u0085\u2028 ab \u2029\v\f"), "ab");
}

TEST(Unicode, foldsCaseAndDiacriticsAlike) {
    EXPECT_EQ(unicode::fold("DATA"), "data");
    EXPECT_EQ(unicode::fold("Data"), "data");
    EXPECT_EQ(unicode::fold("città"), unicode::fold("CITTA"));
}

TEST(Unicode, countsGraphemeClusters) {
    EXPECT_EQ(unicode::graphemeCount("e\u0301\r\n\U0001F1EE\U0001F1F9"), 3u);
}
