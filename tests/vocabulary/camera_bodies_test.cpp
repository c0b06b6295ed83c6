/*
 * Pins down the rules of CameraBodies, a plain value of four maps keyed by camera body: tags,
 * clock offsets, origins of those offsets, and camera numbers. Keys stay in the maps as written,
 * while lookups ignore letter case and surrounding blanks, so two spellings can mean one body. The
 * changing methods return a new value and leave the original alone. Further tests cover how two
 * values are combined, by changes or by merging, and how strictly JSON is decoded.
 */
#include "vocabulary/camera_bodies.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

namespace varnelt {
namespace {

using Origin = CameraBodies::ClockOrigin;

// Parsing throws on text that is not JSON, so a nullopt from here comes from decode refusing the
// content.
std::optional<CameraBodies> decode(const char* text) { return CameraBodies::decode(nlohmann::json::parse(text)); }

TEST(CameraBodies, findsKeysIgnoringCaseAndSurroundingBlanks) {
    CameraBodies bodies;
    // The stored key has a blank too, so a match needs both sides trimmed, not just the one asked
    // for.
    bodies.tags[" ABC123"] = "A";
    bodies.clockOffsets["Canon EOS R5\t"] = 3600;
    bodies.clockOrigins["Canon EOS R5\t"] = Origin::manual;
    bodies.cameraNumbers["XYZ"] = 4;

    EXPECT_EQ(bodies.tag("abc123\t"), "A");
    EXPECT_EQ(bodies.tag("  abc123 "), "A");
    // An empty, blank or missing key finds nothing.
    EXPECT_EQ(bodies.tag(""), std::nullopt);
    EXPECT_EQ(bodies.tag(" \t "), std::nullopt);
    EXPECT_EQ(bodies.tag(std::nullopt), std::nullopt);
    EXPECT_EQ(bodies.tag("abc1234"), std::nullopt);
    EXPECT_EQ(bodies.clockOffset("canon eos r5"), 3600);
    EXPECT_TRUE(bodies.hasClockOffset("CANON EOS R5"));
    EXPECT_FALSE(bodies.hasClockOffset(std::nullopt));
    EXPECT_EQ(bodies.clockOrigin("canon eos r5"), Origin::manual);
    EXPECT_EQ(bodies.cameraNumber("xyz"), 4);
}

TEST(CameraBodies, keysABodyBySerialThenModel) {
    // The serial wins if anything is left after trimming, otherwise the model is used. The key
    // comes back trimmed.
    EXPECT_EQ(CameraBodies::bodyKey(" 123 ", "R5"), "123");
    EXPECT_EQ(CameraBodies::bodyKey("\t", " R5 "), "R5");
    EXPECT_EQ(CameraBodies::bodyKey(std::nullopt, std::nullopt), std::nullopt);
    EXPECT_EQ(CameraBodies::bodyKey("", " "), std::nullopt);

    Metadata metadata{{MetadataKey::serial, MetadataValue::integer(123)},
                      {MetadataKey::model, MetadataValue::text(" Z 9 ")}};
    EXPECT_EQ(CameraBodies::bodyKey(metadata), "Z 9") << "only text values count";
    // As a text the serial counts again and keeps its leading zeros.
    metadata[MetadataKey::serial] = MetadataValue::text("0042");
    EXPECT_EQ(CameraBodies::bodyKey(metadata), "0042");
    EXPECT_EQ(CameraBodies::bodyKey(Metadata{}), std::nullopt);
}

TEST(CameraBodies, choosesTheModelForTheOffsetWhenTheSerialIsUnknown) {
    CameraBodies bodies;
    bodies.clockOffsets["Canon EOS R5"] = -120;
    EXPECT_EQ(bodies.bodyClockOffset("SN1", "canon eos r5"), -120);
    // Returns the key as the map spells it, not as the caller does, so it can be used to index
    // clockOffsets directly.
    EXPECT_EQ(bodies.offsetKey("SN1", "canon eos r5"), "Canon EOS R5");
    EXPECT_EQ(bodies.bodyTag("SN1", "canon eos r5"), std::nullopt);

    bodies.tags["sn1"] = "Primo";  // a tagged serial is the key even without an offset
    // The model's -120 is still in the map, but once the serial is known the lookup no longer
    // falls back to it.
    EXPECT_EQ(bodies.bodyClockOffset("SN1", "canon eos r5"), std::nullopt);
    EXPECT_EQ(bodies.offsetKey("SN1", "canon eos r5"), std::nullopt);
    EXPECT_EQ(bodies.bodyTag("SN1", "canon eos r5"), "Primo");

    bodies.tags.clear();
    // The serial now has an offset of its own, so 5 is found before the model's -120.
    bodies.clockOffsets[" SN1 "] = 5;
    EXPECT_EQ(bodies.bodyClockOffset("SN1", "canon eos r5"), 5);
    EXPECT_EQ(bodies.offsetKey("sn1", std::nullopt), " SN1 ");
}

TEST(CameraBodies, setsAndRemovesClockOffsetsWhateverTheStoredLetterCase) {
    CameraBodies bodies;
    bodies.clockOffsets["R5"] = 10;
    // A second spelling of the same body; the map sees two keys, so the method has to remove both.
    bodies.clockOffsets["r5 "] = 11;
    bodies.clockOrigins["R5"] = Origin::proposal;
    bodies.tags["R5"] = "T";

    // An offset of 0 means none: both spellings and the origin go, even though an origin is passed
    // in.
    CameraBodies cleared = bodies.setClockOffset(0, Origin::manual, " r5");
    EXPECT_TRUE(cleared.clockOffsets.empty());
    EXPECT_TRUE(cleared.clockOrigins.empty());
    EXPECT_EQ(cleared.tags, bodies.tags);

    // Both old entries give way to one under the trimmed key "r5". With no origin given, the old
    // proposal is dropped as well, since it described the offset of 10.
    CameraBodies set = bodies.setClockOffset(3600, std::nullopt, " r5\t");
    EXPECT_EQ(set.clockOffsets, (std::map<std::string, double>{{"r5", 3600}}));
    EXPECT_TRUE(set.clockOrigins.empty());

    CameraBodies withOrigin = bodies.setClockOffset(-7.5, Origin::manual, "R5");
    EXPECT_EQ(withOrigin.clockOrigins, (std::map<std::string, Origin>{{"R5", Origin::manual}}));
    EXPECT_EQ(bodies.clockOffsets.size(), 2u) << "the original is unchanged";
}

TEST(CameraBodies, neverReplacesACameraNumber) {
    CameraBodies bodies;
    bodies.cameraNumbers["R5"] = 3;
    // The key "r5 " matches the stored R5, so 3 stays. Numbers below 1 and blank keys also leave
    // the value as it was.
    EXPECT_EQ(bodies.assignCameraNumber(9, "r5 "), bodies);
    EXPECT_EQ(bodies.assignCameraNumber(0, "Z9"), bodies);
    EXPECT_EQ(bodies.assignCameraNumber(-1, "Z9"), bodies);
    EXPECT_EQ(bodies.assignCameraNumber(5, " \t"), bodies);
    EXPECT_EQ(bodies.assignCameraNumber(5, " Z9 ").cameraNumbers,
              (std::map<std::string, std::int64_t>{{"R5", 3}, {"Z9", 5}}));
}

TEST(CameraBodies, keepsOnlyTheOtherOriginsWhoseOffsetIsUnchanged) {
    CameraBodies mine, other;
    mine.clockOffsets = {{"a", 1}, {"b", 2}, {"c", 3}};
    mine.clockOrigins = {{"a", Origin::proposal}, {"c", Origin::proposal}};
    other.clockOffsets = {{"a", 1}, {"b", 20}, {"d", 4}};
    other.clockOrigins = {{"a", Origin::manual}, {"b", Origin::manual}, {"d", Origin::manual}};
    // Only "a" has the same offset on both sides, 1 and 1, so its manual origin is taken. For "b"
    // 2 differs from 20, "d" has no offset here, and the value's own origin for "c" is not kept.
    EXPECT_EQ(mine.keepingOrigins(other).clockOrigins, (std::map<std::string, Origin>{{"a", Origin::manual}}));
}

TEST(CameraBodies, appliesOnlyWhatChangedBetweenOldAndNew) {
    CameraBodies base;
    base.tags = {{"a", "file-a"}, {"b", "file-b"}, {"keep", "k"}};
    base.clockOffsets = {{"a", 1}, {"b", 2}, {"keep", 3}};
    base.clockOrigins = {{"a", Origin::proposal}, {"b", Origin::proposal}, {"keep", Origin::manual}};
    base.cameraNumbers = {{"a", 1}};

    CameraBodies oldValue, newValue;
    oldValue.tags = {{"a", "x"}, {"b", "y"}, {"keep", "k-old"}};
    newValue.tags = {{"a", "x2"}, {"c", "new"}, {"keep", "k-old"}};
    oldValue.clockOffsets = {{"a", 10}, {"b", 20}, {"keep", 30}};
    newValue.clockOffsets = {{"a", 11}, {"keep", 30}, {"c", 5}};
    newValue.clockOrigins = {{"c", Origin::manual}, {"keep", Origin::proposal}};
    newValue.cameraNumbers = {{"a", 99}};

    CameraBodies result = base.applyingChanges(oldValue, newValue);
    // Each key is judged by old against new: "a" changed and is written, "b" vanished and is
    // removed, "c" is added. "keep" is the same in both, so the base's "k" stays, not "k-old".
    EXPECT_EQ(result.tags, (std::map<std::string, std::string>{{"a", "x2"}, {"c", "new"}, {"keep", "k"}}));
    EXPECT_EQ(result.clockOffsets, (std::map<std::string, double>{{"a", 11}, {"c", 5}, {"keep", 3}}));
    // Origins follow their offsets. The offset of "a" changed and came without an origin, so the
    // old proposal goes; that of "keep" did not change, so the base's manual stands against the
    // new proposal.
    EXPECT_EQ(result.clockOrigins, (std::map<std::string, Origin>{{"c", Origin::manual}, {"keep", Origin::manual}}));
    // The 99 is ignored: applying changes leaves camera numbers alone.
    EXPECT_EQ(result.cameraNumbers, base.cameraNumbers);
}

TEST(CameraBodies, mergesWithTheFileWinningTagsAndOffsetsAndIncomingWinningNumbers) {
    CameraBodies file, incoming;
    file.tags = {{"R5", "file"}};
    file.clockOffsets = {{"R5", 1}};
    file.clockOrigins = {{"Z9", Origin::proposal}};
    file.cameraNumbers = {{"r5", 1}, {"Z9", 2}};
    incoming.tags = {{"R5", "incoming"}, {"A1", "a"}};
    incoming.clockOffsets = {{"R5", 99}, {"A1", 5}};
    incoming.clockOrigins = {{"R5", Origin::manual}, {"A1", Origin::manual}};
    incoming.cameraNumbers = {{"R5", 7}};

    CameraBodies merged = file.merged(incoming);
    EXPECT_EQ(merged.tags, (std::map<std::string, std::string>{{"A1", "a"}, {"R5", "file"}}));
    EXPECT_EQ(merged.clockOffsets, (std::map<std::string, double>{{"A1", 5}, {"R5", 1}}));
    // R5 keeps the file's offset 1, so the incoming manual, which belongs to 99, is not taken. A1
    // brings offset and origin together, and Z9 keeps its origin even without an offset.
    EXPECT_EQ(merged.clockOrigins, (std::map<std::string, Origin>{{"A1", Origin::manual}, {"Z9", Origin::proposal}}));
    // The incoming R5 replaces the file's "r5" despite the different case, and the old spelling
    // disappears, so one body does not end up with two numbers.
    EXPECT_EQ(merged.cameraNumbers, (std::map<std::string, std::int64_t>{{"R5", 7}, {"Z9", 2}}));
}

TEST(CameraBodies, decodesCameraNumbersLeniently) {
    auto numbers = [](const char* json) { return decode(json).value().cameraNumbers; };
    using Numbers = std::map<std::string, std::int64_t>;
    // Whole numbers from 1 to 999999 are kept, so 3.0 counts as 3, while 0, -2, 1.5 and 1000000
    // are dropped one by one.
    EXPECT_EQ(numbers(R"({"cameraNumbers": {"a": 0, "b": 1.5, "c": 1000000, "d": 7, "e": 999999, "f": 3.0, "g": -2}})"),
              (Numbers{{"d", 7}, {"e", 999999}, {"f", 3}}));
    EXPECT_EQ(numbers(R"({"cameraNumbers": "7"})"), Numbers{});
    // One entry that is no number empties the whole map, yet decoding as such still succeeds.
    EXPECT_EQ(numbers(R"({"cameraNumbers": {"a": 7, "b": "8"}})"), Numbers{});
    EXPECT_EQ(numbers(R"({})"), Numbers{});
}

TEST(CameraBodies, refusesMapsOfTheWrongKind) {
    const char* refused[] = {
        R"([])",
        R"("x")",
        R"({"tags": []})",
        R"({"tags": {"a": 1}})",
        R"({"clockOffsets": {"a": "1"}})",
        R"({"clockOffsets": {"a": true}})",
        R"({"clockOrigins": {"a": 1}})",
        R"({"clockOffsets": {"a": 1e999}})",
    };
    for (const char* json : refused) {
        // Parses without exceptions, because 1e999 is too large for a double and the parser itself
        // may reject it; such a case is skipped.
        auto value = nlohmann::json::parse(json, nullptr, false);
        if (value.is_discarded()) continue;  // not even JSON: nothing to decode
        EXPECT_FALSE(CameraBodies::decode(value)) << json;
    }
    // An unknown origin text such as "guess" loses only its own entry, whereas an origin that is
    // not a text refuses everything. The version and unknown keys do not matter to decode.
    auto bodies = decode(R"({"version": 9, "other": [1], "clockOrigins": {"a": "manual", "b": "proposal", "c": "guess"},
                             "clockOffsets": {"a": 1, "b": -2.25}, "tags": {"a": "A"}})");
    ASSERT_TRUE(bodies);
    EXPECT_EQ(bodies->clockOrigins, (std::map<std::string, Origin>{{"a", Origin::manual}, {"b", Origin::proposal}}));
    EXPECT_EQ(bodies->clockOffsets.at("b"), -2.25);
}

TEST(CameraBodies, encodesTheFourMapsAndDecodesThemBack) {
    CameraBodies bodies;
    // Here all four maps are written even when empty.
    EXPECT_EQ(nlohmann::json(bodies),
              nlohmann::json::parse(R"({"tags": {}, "clockOffsets": {}, "clockOrigins": {}, "cameraNumbers": {}})"));
    bodies.tags["R5"] = "Uno";
    bodies.clockOffsets["R5"] = 0.5;
    bodies.clockOrigins["R5"] = Origin::proposal;
    bodies.cameraNumbers["R5"] = 12;
    nlohmann::json json = bodies;
    EXPECT_EQ(json["clockOrigins"]["R5"], "proposal");
    EXPECT_EQ(CameraBodies::decode(json), bodies);
    // Equal values must have equal hashes, or hashed containers would miss them.
    EXPECT_EQ(std::hash<CameraBodies>{}(*CameraBodies::decode(json)), std::hash<CameraBodies>{}(bodies));

    bodies.clockOffsets["bad"] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW((void)nlohmann::json(bodies), std::domain_error);
}

TEST(CameraBodies, spellsClockOriginsAsTexts) {
    EXPECT_EQ(toText(Origin::manual), "manual");
    EXPECT_EQ(clockOriginFromText("proposal"), Origin::proposal);
    // Origin texts are matched exactly, unlike body keys, where case does not matter.
    EXPECT_EQ(clockOriginFromText("Manual"), std::nullopt);
    EXPECT_EQ(nlohmann::json("manual").get<Origin>(), Origin::manual);
    // Reading through the JSON library throws on an unknown text, where clockOriginFromText
    // returns nullopt.
    EXPECT_THROW(nlohmann::json("other").get<Origin>(), nlohmann::json::exception);
}

}  // namespace
}  // namespace varnelt
