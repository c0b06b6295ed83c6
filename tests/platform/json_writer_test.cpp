#include "platform/json_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace varnelt;
using nlohmann::json;

namespace {
const json sample = {{"b", json::array({1, 2})}, {"a", 1}, {"url", "a/b"}};
}

TEST(JsonWriter, writesThePrettySortedLayout) {
    EXPECT_EQ(writeJson(sample, JsonLayout::prettySorted()),
              "{\n  \"a\" : 1,\n  \"b\" : [\n    1,\n    2\n  ],\n  \"url\" : \"a/b\"\n}");
}

TEST(JsonWriter, writesTheCompactLayout) {
    EXPECT_EQ(writeJson(sample, JsonLayout::compactSorted()), "{\"a\":1,\"b\":[1,2],\"url\":\"a/b\"}");
}

TEST(JsonWriter, honoursEachLayoutSwitch) {
    JsonLayout l;
    l.spacedColon = false;
    l.escapeSlashes = true;
    l.finalNewline = true;
    EXPECT_EQ(writeJson(json{{"p", "/x"}}, l), "{\n  \"p\":\"\\/x\"\n}\n");
}
