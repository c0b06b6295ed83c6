/*
 * Checks how a camera body, known by its serial or else by its model, lends a clock offset and a
 * tag to the photos it took. The cases build metadata around one fixed capture time, look it up in
 * a small table of bodies and measure the expected times from that same instant. The last test
 * covers the arithmetic behind the offsets: proposing one, and undoing a shift that a clock mark
 * records.
 */
#include "rename/camera_body_clock.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>

namespace varnelt {
namespace {

using namespace std::chrono;

const Instant kShot = Instant(sys_days(2024y / June / 1) + hours(20));

// The keys differ in case and outer blanks from the texts looked up, because lookups ignore both.
// The offset of 1e300 seconds lies far beyond the range of an Instant.
CameraBodies bodies() {
    CameraBodies b;
    b.tags = {{"SN-A", "A"}, {" X-H2 ", "H"}};
    b.clockOffsets = {{"sn-b", 3600}, {"X-T5", 120}, {"SN-A", -30}, {"Huge", 1e300}};
    return b;
}

// emplace keeps an entry that is already there, so a value handed in through more wins over the
// one built here.
Metadata shot(std::optional<std::string> serial, std::optional<std::string> model, Metadata more = {}) {
    Metadata m = std::move(more);
    m.emplace(MetadataKey::date, MetadataValue::date(kShot));
    if (serial) m.emplace(MetadataKey::serial, MetadataValue::text(*serial));
    if (model) m.emplace(MetadataKey::model, MetadataValue::text(*model));
    return m;
}

TEST(CameraBodyClock, subjectsFromMetadataTakeTheBodysOffsetAndTag) {
    struct Case {
        const char* what;
        Metadata metadata;
        std::optional<Instant> captureDate;
        std::optional<std::string> model, tag;
    };
    const auto clockMark = Metadata{{MetadataKey::clockMark, MetadataValue::text("yes")}};
    // The serial's offset goes before the model's: SN-B gives 3600 seconds, not the model's 120. A
    // tag is sought by serial, then by model, and failing both the trimmed model name serves; a
    // blank model gives none.
    const std::vector<Case> cases = {
        {"a serial with an offset and no tag", shot(" SN-B", "X-T5"), kShot + hours(1), "X-T5", "X-T5"},
        {"the same with a clock mark of any kind", shot("SN-B", "X-T5", clockMark), kShot, "X-T5", "X-T5"},
        {"a serial with a tag and an offset", shot("sn-a", "X-T5"), kShot - seconds(30), "X-T5", "A"},
        {"a body known by its model", shot("SN-Q", " X-T5\t"), kShot + minutes(2), "X-T5", "X-T5"},
        {"a tagged model", shot("SN-Q", "X-H2"), kShot, "X-H2", "H"},
        {"a blank model", shot(std::nullopt, "  "), kShot, "", std::nullopt},
        {"an offset no instant can carry", shot(std::nullopt, "huge"), kShot, "huge", "huge"},
        {"a serial that is not text", shot(std::nullopt, "X-T5", {{MetadataKey::serial, MetadataValue::integer(5)}}),
         kShot + minutes(2), "X-T5", "X-T5"},
        {"no metadata", {}, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto subject = RenameSubject::fromMetadata({"IMG_1", "jpg"}, "/f", c.metadata, bodies());
        EXPECT_EQ(subject.captureDate, c.captureDate);
        EXPECT_EQ(subject.cameraModel, c.model);
        EXPECT_EQ(subject.bodyTag, c.tag);
        EXPECT_EQ(subject.effectiveDate(), c.captureDate);  // the metadata's date is the corrected one
        // Correcting the date must not add or drop a metadata entry.
        EXPECT_EQ(subject.metadata.size(), c.metadata.size());
    }
}

TEST(CameraBodyClock, listsUntaggedBodiesAndSerialsOnce) {
    const auto subject = [](std::optional<std::string> serial, std::optional<std::string> model) {
        return RenameSubject::fromMetadata({"IMG_1", "jpg"}, "/f", shot(std::move(serial), std::move(model)), bodies());
    };
    const std::vector<RenameSubject> batch = {
        subject(" sn-b ", "X-T5"),
        subject("SN-B", "X-T5"),              // one body
        subject(std::nullopt, std::nullopt),  // no body
        subject("SN-Z", "X-H2"),              // its model has a tag
        subject("SN-A", "X-T5"),              // tagged
        subject(std::nullopt, " X-T5 "),
        subject("\t", "x-t5"),
    };
    // A body is listed in the trimmed spelling met first, so x-t5 joins X-T5. SN-Z is absent here
    // because its model is tagged, yet the serial list holds it, since that one looks at serial
    // tags alone.
    EXPECT_EQ(untaggedBodies(batch, bodies()), (std::vector<std::string>{"sn-b", "X-T5"}));
    EXPECT_EQ(untaggedSerials(batch, bodies()), (std::vector<std::string>{"sn-b", "SN-Z"}));
}

TEST(CameraBodyClock, proposalsRoundHalvesAwayFromZeroAndClockMarksUndoOnce) {
    const Instant shown = kShot + milliseconds(400);
    // The proposal is the old offset plus the true time minus the shown one: 60 + 300 - 0.4
    // seconds.
    EXPECT_EQ(proposedOffset(shown, kShot + minutes(5), 60), 360);  // 359.6
    EXPECT_EQ(proposedOffset(kShot + milliseconds(500), kShot, 0), -1);
    EXPECT_EQ(proposedOffset(kShot, kShot + milliseconds(500), 0), 1);
    // This difference overflows signed 64-bit nanoseconds, so plain subtraction of the two
    // Instants would not do.
    EXPECT_EQ(proposedOffset(Instant::min(), Instant::max(), 0), 18446744074.0);  // 2^64 - 1 ns

    const Metadata integer{{MetadataKey::clockMark, MetadataValue::integer(3600)}};
    const Metadata text{{MetadataKey::clockMark, MetadataValue::text("3600")}};
    const Metadata extreme{{MetadataKey::clockMark, MetadataValue::integer(std::numeric_limits<std::int64_t>::min())}};
    EXPECT_EQ(effectiveOffset({}, 90), 90);
    // A mark of either kind brings the offset to 0, so a corrected file is not shifted twice. Only
    // an integer mark says by how much the time was moved and can be undone.
    EXPECT_EQ(effectiveOffset(integer, 90), 0);
    EXPECT_EQ(effectiveOffset(text, 90), 0);
    EXPECT_EQ(timeBeforeClockMark(kShot, integer), kShot - hours(1));
    EXPECT_EQ(timeBeforeClockMark(kShot, text), kShot);
    EXPECT_EQ(timeBeforeClockMark(kShot, extreme), kShot);  // out of range: unchanged
    EXPECT_EQ(clockMarkShift(integer), 3600.0);
    EXPECT_EQ(clockMarkShift(text), std::nullopt);
    EXPECT_EQ(clockMarkShift({}), std::nullopt);
}

}  // namespace
}  // namespace varnelt
