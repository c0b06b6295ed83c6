/*
 * Builds rename subjects whose capture time is corrected for the camera body's clock, and lists
 * the bodies and serials that have no tag. On the way in, the body's offset passes through
 * effectiveOffset, which cancels it for a file already marked, and is then added with range
 * checks. timeBeforeClockMark runs the other way and takes the marked seconds off. Both directions
 * fall back to the unshifted time when the result would not fit.
 */
#include "rename/camera_body_clock.hpp"

#include <cmath>
#include <limits>
#include <set>
#include <string_view>
#include <utility>

#include "platform/unicode.hpp"

namespace varnelt {

namespace {

// The view refers to the text inside the metadata, so a caller copies it if it must outlive that
// entry.
std::optional<std::string_view> textOf(const Metadata& metadata, MetadataKey key) {
    const auto it = metadata.find(key);
    if (it == metadata.end()) return std::nullopt;
    if (const auto* text = it->second.asText()) return std::string_view(*text);
    return std::nullopt;
}

// A mark that is not an integer reads as absent here, yet its presence still makes effectiveOffset
// return 0.
std::optional<std::int64_t> clockMark(const Metadata& metadata) {
    const auto it = metadata.find(MetadataKey::clockMark);
    if (it == metadata.end()) return std::nullopt;
    if (const auto* n = std::get_if<std::int64_t>(&it->second.value)) return *n;
    return std::nullopt;
}

// at + seconds, or absent when that is not a number or leaves the range of instants.
std::optional<Instant> moved(Instant at, long double seconds) {
    const long double nanoseconds = std::round(seconds * 1'000'000'000.0L);
    constexpr auto lowest = static_cast<long double>(std::numeric_limits<Instant::rep>::min());
    constexpr auto highest = static_cast<long double>(std::numeric_limits<Instant::rep>::max());
    // Must precede the cast, since converting an out-of-range floating value to an integer is
    // undefined; NaN would pass both comparisons, hence isfinite.
    if (!std::isfinite(nanoseconds) || nanoseconds < lowest || nanoseconds > highest) return std::nullopt;
    Instant::rep sum = 0;
    // Each operand fits by now, but their sum may not.
    if (__builtin_add_overflow(at.time_since_epoch().count(), static_cast<Instant::rep>(nanoseconds), &sum))
        return std::nullopt;
    return Instant(Instant::duration(sum));
}

}  // namespace

RenameSubject RenameSubject::fromMetadata(FileName name, std::string folder, Metadata metadata,
                                          const CameraBodies& bodies) {
    std::optional<std::string> serial, model;
    if (const auto text = textOf(metadata, MetadataKey::serial)) serial.emplace(*text);
    if (const auto text = textOf(metadata, MetadataKey::model)) model.emplace(unicode::trimWhiteSpace(*text));
    std::optional<Instant> captureDate;
    if (const auto it = metadata.find(MetadataKey::date); it != metadata.end()) {
        if (const auto* shot = std::get_if<Instant>(&it->second.value)) {
            const double shift = effectiveOffset(metadata, bodies.bodyClockOffset(serial, model).value_or(0));
            // An offset no instant can carry leaves the time as the camera wrote it.
            captureDate = moved(*shot, shift).value_or(*shot);
            // Written back so that the metadata and captureDate agree; this has to happen before
            // the metadata is moved into the subject.
            it->second = MetadataValue::date(*captureDate);
        }
    }
    std::optional<std::string> bodyTag = bodies.bodyTag(serial, model);
    // An untagged body goes by its trimmed model, unless that is empty.
    if (!bodyTag && model && !model->empty()) bodyTag = model;
    return RenameSubject(std::move(name), std::move(folder), captureDate, model, std::move(bodyTag),
                         std::move(metadata));
}

std::vector<std::string> untaggedBodies(std::span<const RenameSubject> subjects, const CameraBodies& bodies) {
    std::set<std::string> seen;
    std::vector<std::string> result;
    for (const auto& subject : subjects) {
        const auto key = CameraBodies::bodyKey(subject.metadata);
        if (!key) continue;
        if (bodies.bodyTag(textOf(subject.metadata, MetadataKey::serial), textOf(subject.metadata, MetadataKey::model)))
            continue;
        // The lower-cased key only detects repeats; the result keeps the first photo's spelling,
        // so "X100" followed by "x100" gives just "X100".
        if (seen.insert(unicode::lowercased(*key)).second) result.push_back(*key);
    }
    return result;
}

std::vector<std::string> untaggedSerials(std::span<const RenameSubject> subjects, const CameraBodies& bodies) {
    std::set<std::string> seen;
    std::vector<std::string> result;
    for (const auto& subject : subjects) {
        const auto serial = textOf(subject.metadata, MetadataKey::serial);
        if (!serial) continue;
        const std::string_view trimmed = unicode::trimWhiteSpace(*serial);
        std::string key = unicode::lowercased(trimmed);
        if (key.empty() || bodies.tag(serial)) continue;
        // `trimmed` views the metadata, not `key`, so it stays valid after the move.
        if (seen.insert(std::move(key)).second) result.emplace_back(trimmed);
    }
    return result;
}

double proposedOffset(Instant shown, Instant actual, double current) {
    // In long double the difference of two nanosecond counts cannot overflow.
    const long double difference = static_cast<long double>(actual.time_since_epoch().count()) -
                                   static_cast<long double>(shown.time_since_epoch().count());
    // `shown` already includes `current`, so the difference is added to it: shown 10:00:00, actual
    // 10:00:30 and current 3600 give 3630.
    return static_cast<double>(std::round(difference / 1'000'000'000.0L + static_cast<long double>(current)));
}

double effectiveOffset(const Metadata& metadata, double offset) {
    return metadata.contains(MetadataKey::clockMark) ? 0 : offset;
}

Instant timeBeforeClockMark(Instant time, const Metadata& metadata) {
    const auto mark = clockMark(metadata);
    if (!mark) return time;
    // Negated as long double because the lowest 64-bit integer has no positive counterpart. A mark
    // of 3600 moves the time back one hour.
    return moved(time, -static_cast<long double>(*mark)).value_or(time);
}

std::optional<double> clockMarkShift(const Metadata& metadata) {
    const auto mark = clockMark(metadata);
    if (!mark) return std::nullopt;
    return static_cast<double>(*mark);
}

}  // namespace varnelt
