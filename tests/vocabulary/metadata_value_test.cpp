/*
 * Checks the names used for metadata keys and the equality of the values stored under them. Keys
 * must survive the trip to text and back, and values are equal only within one case, with text
 * compared by Unicode equivalence, not by bytes. Where two values are equal, their hashes have to
 * agree as well.
 */
#include "vocabulary/metadata_value.hpp"

#include <gtest/gtest.h>

namespace varnelt {
namespace {

TEST(MetadataKey, textFormsReadBackExactly) {
    for (std::size_t i = 0; i < kMetadataKeyNames.size(); ++i) {
        // The index is cast straight to the enum, so the enumerators must run from 0 without gaps,
        // one for each name.
        const auto key = static_cast<MetadataKey>(i);
        EXPECT_EQ(metadataKeyFromText(toText(key)), key);
    }
    EXPECT_EQ(toText(MetadataKey::serial), "serial");
    EXPECT_EQ(toText(MetadataKey::clockMark), "clockMark");
    for (const char* text : {"Serial", "", "clockmark", "model "}) EXPECT_EQ(metadataKeyFromText(text), std::nullopt);
}

TEST(MetadataValue, onlyTheTextCaseHasATextPayload) {
    const auto text = MetadataValue::text("EOS R5");
    ASSERT_NE(text.asText(), nullptr);
    EXPECT_EQ(*text.asText(), "EOS R5");
    EXPECT_EQ(MetadataValue::integer(5).asText(), nullptr);
    EXPECT_EQ(MetadataValue::number(5.0).asText(), nullptr);
    EXPECT_EQ(MetadataValue::date(Instant{}).asText(), nullptr);
}

TEST(MetadataValue, equalWhenTheSameCaseHoldsEqualPayloads) {
    EXPECT_EQ(MetadataValue::text("a"), MetadataValue::text("a"));
    EXPECT_NE(MetadataValue::text("a"), MetadataValue::text("A"));
    // One side holds a single precomposed character, the other an e followed by a combining
    // accent. The bytes differ but the text is the same, so both equality and hash must see them
    // as one.
    EXPECT_EQ(MetadataValue::text("caf\u00E9"), MetadataValue::text("cafe\u0301"));
    EXPECT_EQ(std::hash<MetadataValue>{}(MetadataValue::text("caf\u00E9")),
              std::hash<MetadataValue>{}(MetadataValue::text("cafe\u0301")));
    // Zero and minus zero compare equal but have different bit patterns, so hashing the raw bytes
    // would break the hash rule.
    EXPECT_EQ(std::hash<MetadataValue>{}(MetadataValue::number(0.0)),
              std::hash<MetadataValue>{}(MetadataValue::number(-0.0)));
    // Cases never convert into each other, even when the numbers are the same.
    EXPECT_NE(MetadataValue::integer(1), MetadataValue::number(1.0));
    EXPECT_NE(MetadataValue::text("1"), MetadataValue::integer(1));
    EXPECT_EQ(MetadataValue::number(0.0), MetadataValue::number(-0.0));
    EXPECT_EQ(MetadataValue::date(Instant{} + std::chrono::seconds(3)),
              MetadataValue::date(Instant{} + std::chrono::seconds(3)));
}

}  // namespace
}  // namespace varnelt
