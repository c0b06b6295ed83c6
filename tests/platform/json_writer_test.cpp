/*
 * Checks writeJson, which turns a JSON value into text according to a JsonLayout. Fixed expected
 * strings pin the pretty and compact layouts, the key order, the escapes and the number format.
 * Other tests parse the output again and compare it with the input, so a layout may change the
 * spacing but not the data. Values that JSON cannot hold must throw std::invalid_argument.
 */
#include "platform/json_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace varnelt;
using nlohmann::json;

namespace {
// An object inside an array inside an object, so the pretty layout has to show three levels of
// indentation.
const json sample = {{"url", "a/b"}, {"b", json::array({1, json{{"y", true}, {"x", nullptr}}})}, {"a", 1}};
}

TEST(JsonWriter, writesThePrettySortedLayout) {
    EXPECT_EQ(writeJson(sample, JsonLayout::prettySorted()),
              "{\n"
              "  \"a\" : 1,\n"
              "  \"b\" : [\n"
              "    1,\n"
              "    {\n"
              "      \"x\" : null,\n"
              "      \"y\" : true\n"
              "    }\n"
              "  ],\n"
              "  \"url\" : \"a/b\"\n"
              "}");
}

TEST(JsonWriter, writesTheCompactLayout) {
    EXPECT_EQ(writeJson(sample, JsonLayout::compactSorted()),
              "{\"a\":1,\"b\":[1,{\"x\":null,\"y\":true}],\"url\":\"a/b\"}");
}

TEST(JsonWriter, honoursEachLayoutSwitch) {
    const json v = {{"p", "/x"}};
    // The default layout is pretty, with a space before the colon; the switches below are set
    // against it.
    JsonLayout l;
    l.spacedColon = false;
    l.escapeSlashes = true;
    l.finalNewline = true;
    EXPECT_EQ(writeJson(v, l), "{\n  \"p\":\"\\/x\"\n}\n");
    JsonLayout compact = JsonLayout::compactSorted();
    compact.spacedColon = true;  // spacing belongs to the pretty layout only
    compact.finalNewline = true;
    EXPECT_EQ(writeJson(v, compact), "{\"p\":\"/x\"}\n");
}

TEST(JsonWriter, writesEmptyContainersOnOneLine) {
    EXPECT_EQ(writeJson(json{{"a", json::array()}, {"o", json::object()}}), "{\n  \"a\" : [],\n  \"o\" : {}\n}");
    EXPECT_EQ(writeJson(json::object()), "{}");
}

TEST(JsonWriter, sortsKeysByTheirBytes) {
    // Digits come before capitals, then the underscore, then small letters, and é last because its
    // UTF-8 form starts with 0xC3. "10" precedes "9" since keys compare as text.
    const json v = {{"b", 1}, {"B", 2}, {"é", 3}, {"e", 4}, {"_", 5}, {"10", 6}, {"9", 7}};
    EXPECT_EQ(writeJson(v, JsonLayout::compactSorted()), "{\"10\":6,\"9\":7,\"B\":2,\"_\":5,\"b\":1,\"e\":4,\"é\":3}");
}

TEST(JsonWriter, escapesOnlyWhatJSONRequires) {
    // The space after \x7f is needed: without it the c of the next word would be read as part of
    // the hex escape. DEL, accents and the emoji are expected back unescaped.
    const json v = std::string("q\"b\\ \b\f\n\r\t\x01\x1f\x7f città \U0001F600");
    EXPECT_EQ(writeJson(v), "\"q\\\"b\\\\ \\b\\f\\n\\r\\t\\u0001\\u001f\x7f città \U0001F600\"");
    // The explicit length keeps the text beyond the NUL, where a plain literal would end.
    EXPECT_EQ(writeJson(json(std::string("a\0b", 3))), "\"a\\u0000b\"");
    EXPECT_EQ(writeJson(json("\"\n")), "\"\\\"\\n\"");  // nothing but escapes, one after another
    EXPECT_THROW(writeJson(json("bad \xFF")), std::invalid_argument);
}

TEST(JsonWriter, writesNumbersSoTheyReadBackExactly) {
    struct Case {
        json value;
        const char* text;
    };
    // Whole doubles lose their fraction. 9007199254740993 is 2^53 + 1, which no double can hold,
    // so integers must not pass through one on the way to text.
    const std::vector<Case> cases = {
        {3.0, "3"},
        {-2.0, "-2"},
        {0.0, "0"},
        {0.1, "0.1"},
        {1.5, "1.5"},
        {-0.000123, "-0.000123"},
        {1e300, "1e+300"},
        {9007199254740993LL, "9007199254740993"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
        {std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
        {1e18, "1000000000000000000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(writeJson(c.value), c.text);
        // Both sides are rounded to double here, so for large integers only the text comparison
        // above checks the last digits.
        EXPECT_EQ(json::parse(writeJson(c.value)).get<double>(), c.value.get<double>()) << c.text;
    }
    // JSON has no form for NaN or infinity.
    EXPECT_THROW(writeJson(json(std::nan(""))), std::invalid_argument);
    EXPECT_THROW(writeJson(json(std::numeric_limits<double>::infinity())), std::invalid_argument);
}

TEST(JsonWriter, readsBackEqualInEveryLayout) {
    const json v = json::parse(R"({"version":2,"items":[{"name":"a/b","n":-1,"f":2.25},[],{}],"t":"\u00e8\n"})");
    for (bool pretty : {true, false})
        for (bool escape : {true, false}) {
            JsonLayout l;
            l.pretty = pretty;
            l.escapeSlashes = escape;
            EXPECT_EQ(json::parse(writeJson(v, l)), v);
        }
}
