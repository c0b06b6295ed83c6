/*
 * Stores tags, clock offsets, offset origins and camera numbers in maps keyed by text, and looks
 * up, edits, merges, encodes and hashes them. Single-key lookups pass through one scan that
 * normalizes both the asked and the stored key, while tags and offsets are merged by their exact
 * stored spelling. The editing methods are const and hand back a changed copy, so a caller has to
 * keep the result. Decoding fills a separate value and hands it over only when complete; its
 * refusals are JSON library exceptions, which decode turns into an absent result.
 */
#include "vocabulary/camera_bodies.hpp"

#include <cmath>
#include <set>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "platform/hash.hpp"
#include "platform/unicode.hpp"

namespace varnelt {

namespace {

// Keeps letter case, so this is the form written into the maps; normalized is for comparing only.
std::string trimmed(std::string_view key) { return std::string(unicode::trimWhiteSpace(key)); }

std::string normalized(std::string_view key) { return unicode::lowercased(unicode::trimWhiteSpace(key)); }

// Scans instead of using map.find, because the map orders keys by exact spelling: " ab1 " has to
// reach a stored "AB1". If several stored keys normalize alike, the first in map order wins. The
// pointer refers into the map and is valid only while that entry exists.
template <class Value>
const Value* find(const std::map<std::string, Value>& map, std::optional<std::string_view> key) {
    if (!key) return nullptr;
    std::string asked = normalized(*key);
    // A blank key means "unknown body" and must not match an entry stored under a blank key.
    if (asked.empty()) return nullptr;
    for (const auto& [stored, value] : map)
        if (normalized(stored) == asked) return &value;
    return nullptr;
}

// Copies the value out, so the result does not depend on the map staying alive or unchanged.
template <class Value>
std::optional<Value> lookup(const std::map<std::string, Value>& map, std::optional<std::string_view> key) {
    if (auto* value = find(map, key)) return *value;
    return std::nullopt;
}

std::optional<std::string> nonBlankTrimmed(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    std::string t = trimmed(*text);
    if (t.empty()) return std::nullopt;
    return t;
}

// Entries of top replace those of base under the identical key. Spellings that differ only in case
// or spaces remain separate entries.
template <class Value>
void overlay(std::map<std::string, Value>& base, const std::map<std::string, Value>& top) {
    for (const auto& [key, value] : top) base[key] = value;
}

// The JSON number as a double, or absent for other kinds and for numbers a double cannot hold.
std::optional<double> finiteNumber(const nlohmann::json& value) {
    if (!value.is_number()) return std::nullopt;
    double d = value.get<double>();
    if (!std::isfinite(d)) return std::nullopt;
    return d;
}

// Uses the library's own exception type so that decode, which catches nlohmann::json::exception,
// treats a refusal like any other decoding failure.
[[noreturn]] void refuse(const std::string& what) {
    throw nlohmann::json::type_error::create(302, "camera bodies: " + what, nullptr);
}

}  // namespace

std::string_view toText(CameraBodies::ClockOrigin origin) {
    return origin == CameraBodies::ClockOrigin::manual ? "manual" : "proposal";
}

std::optional<CameraBodies::ClockOrigin> clockOriginFromText(std::string_view text) {
    if (text == "manual") return CameraBodies::ClockOrigin::manual;
    if (text == "proposal") return CameraBodies::ClockOrigin::proposal;
    return std::nullopt;
}

void to_json(nlohmann::json& j, CameraBodies::ClockOrigin origin) { j = std::string(toText(origin)); }

void from_json(const nlohmann::json& j, CameraBodies::ClockOrigin& origin) {
    if (!j.is_string()) refuse("clock origin is not a text");
    auto parsed = clockOriginFromText(j.get_ref<const std::string&>());
    if (!parsed) refuse("unknown clock origin");
    origin = *parsed;
}

std::optional<std::string> CameraBodies::tag(std::optional<std::string_view> key) const { return lookup(tags, key); }
std::optional<double> CameraBodies::clockOffset(std::optional<std::string_view> key) const {
    return lookup(clockOffsets, key);
}
std::optional<CameraBodies::ClockOrigin> CameraBodies::clockOrigin(std::optional<std::string_view> key) const {
    return lookup(clockOrigins, key);
}
std::optional<std::int64_t> CameraBodies::cameraNumber(std::optional<std::string_view> key) const {
    return lookup(cameraNumbers, key);
}

// Only the outer white space goes; case is kept. A serial of "  " counts as missing, so the model
// is used.
std::optional<std::string> CameraBodies::bodyKey(std::optional<std::string_view> serial,
                                                 std::optional<std::string_view> model) {
    if (auto key = nonBlankTrimmed(serial)) return key;
    return nonBlankTrimmed(model);
}

std::optional<std::string> CameraBodies::bodyKey(const Metadata& metadata) {
    // The returned views point into the metadata's own text, which outlives the bodyKey call
    // below. A serial held as anything but text reads as missing and leads to the model.
    auto text = [&](MetadataKey key) -> std::optional<std::string_view> {
        auto it = metadata.find(key);
        if (it == metadata.end()) return std::nullopt;
        if (auto* t = it->second.asText()) return std::string_view(*t);
        return std::nullopt;
    };
    return bodyKey(text(MetadataKey::serial), text(MetadataKey::model));
}

// Falls back to the model whenever the serial has no tag, even if the serial has an offset. The
// offset methods choose their key differently, through offsetChoice.
std::optional<std::string> CameraBodies::bodyTag(std::optional<std::string_view> serial,
                                                 std::optional<std::string_view> model) const {
    if (auto t = tag(serial)) return t;
    return tag(model);
}

namespace {

// Picks one key for both bodyClockOffset and offsetKey, so that they agree. A tag alone is enough
// to settle on the serial: with serial "123" tagged but without an offset, and 60 seconds stored
// under the model, the answer is no offset, not 60.
std::optional<std::string_view> offsetChoice(const CameraBodies& bodies, std::optional<std::string_view> serial,
                                             std::optional<std::string_view> model) {
    if (bodies.tag(serial) || bodies.hasClockOffset(serial)) return serial;
    return model;
}

}  // namespace

std::optional<double> CameraBodies::bodyClockOffset(std::optional<std::string_view> serial,
                                                    std::optional<std::string_view> model) const {
    return clockOffset(offsetChoice(*this, serial, model));
}

std::optional<std::string> CameraBodies::offsetKey(std::optional<std::string_view> serial,
                                                   std::optional<std::string_view> model) const {
    auto key = offsetChoice(*this, serial, model);
    if (!key) return std::nullopt;
    std::string asked = normalized(*key);
    if (asked.empty()) return std::nullopt;
    // Walks the map in the same order as find, so the key returned belongs to the very entry whose
    // value bodyClockOffset gives.
    for (const auto& [stored, value] : clockOffsets)
        if (normalized(stored) == asked) return stored;
    return std::nullopt;
}

CameraBodies CameraBodies::setClockOffset(double seconds, std::optional<ClockOrigin> origin,
                                          std::string_view key) const {
    CameraBodies copy = *this;
    std::string asked = normalized(key);
    // Removes every spelling of the key first. Otherwise setting "ab1" beside a stored "AB1" would
    // leave two entries, and lookups would keep returning the one that sorts first.
    std::erase_if(copy.clockOffsets, [&](const auto& e) { return normalized(e.first) == asked; });
    std::erase_if(copy.clockOrigins, [&](const auto& e) { return normalized(e.first) == asked; });
    // Zero is represented by having no entry, so passing 0 deletes the offset together with its
    // origin. A nonzero offset given without an origin also drops the earlier origin, which
    // described the replaced value.
    if (seconds != 0) {
        std::string stored = trimmed(key);
        copy.clockOffsets[stored] = seconds;
        if (origin) copy.clockOrigins[stored] = *origin;
    }
    return copy;
}

// The first number given to a body stays: if any spelling of the key already has one, the copy
// comes back unchanged. The same happens for a blank key or a number below 1.
CameraBodies CameraBodies::assignCameraNumber(std::int64_t number, std::string_view key) const {
    CameraBodies copy = *this;
    std::string stored = trimmed(key);
    if (!stored.empty() && number > 0 && !cameraNumber(stored)) copy.cameraNumbers[stored] = number;
    return copy;
}

// Discards this value's own origins and takes over those of other whose offset is identical on
// both sides under the same exact key. An origin describes one particular offset: if other holds
// 60 as manual and this holds 90, no origin is carried over.
CameraBodies CameraBodies::keepingOrigins(const CameraBodies& other) const {
    CameraBodies copy = *this;
    copy.clockOrigins.clear();
    for (const auto& [key, origin] : other.clockOrigins) {
        auto mine = clockOffsets.find(key);
        auto theirs = other.clockOffsets.find(key);
        if (mine != clockOffsets.end() && theirs != other.clockOffsets.end() && mine->second == theirs->second)
            copy.clockOrigins[key] = origin;
    }
    return copy;
}

// Replays the difference between oldValue and newValue onto this value, leaving alone what did not
// differ. With old {A: 5}, new {A: 7} and this {A: 5, B: 2}, the offsets become {A: 7, B: 2}.
// Camera numbers take no part.
CameraBodies CameraBodies::applyingChanges(const CameraBodies& oldValue, const CameraBodies& newValue) const {
    CameraBodies copy = *this;
    // The union of both key sets is needed: removed keys appear only in the old value and added
    // keys only in the new one.
    std::set<std::string> tagKeys;
    for (const auto& [key, value] : oldValue.tags) tagKeys.insert(key);
    for (const auto& [key, value] : newValue.tags) tagKeys.insert(key);
    for (const auto& key : tagKeys) {
        auto before = oldValue.tags.find(key);
        auto after = newValue.tags.find(key);
        bool hadBefore = before != oldValue.tags.end(), hasAfter = after != newValue.tags.end();
        // Skips keys missing on both sides or equal on both, so a different value this object
        // holds under such a key survives.
        if (hadBefore == hasAfter && (!hasAfter || before->second == after->second)) continue;
        if (hasAfter) copy.tags[key] = after->second;
        else copy.tags.erase(key);
    }
    std::set<std::string> offsetKeys;
    for (const auto& [key, value] : oldValue.clockOffsets) offsetKeys.insert(key);
    for (const auto& [key, value] : newValue.clockOffsets) offsetKeys.insert(key);
    for (const auto& key : offsetKeys) {
        auto before = oldValue.clockOffsets.find(key);
        auto after = newValue.clockOffsets.find(key);
        bool hadBefore = before != oldValue.clockOffsets.end(), hasAfter = after != newValue.clockOffsets.end();
        if (hadBefore == hasAfter && (!hasAfter || before->second == after->second)) continue;
        if (hasAfter) copy.clockOffsets[key] = after->second;
        else copy.clockOffsets.erase(key);
        // The origin follows its changed offset. When the new value has none, the old origin is
        // erased so that it cannot describe the new number.
        auto origin = newValue.clockOrigins.find(key);
        if (origin != newValue.clockOrigins.end()) copy.clockOrigins[key] = origin->second;
        else copy.clockOrigins.erase(key);
    }
    return copy;
}

CameraBodies CameraBodies::merged(const CameraBodies& incoming) const {
    CameraBodies result;
    result.tags = incoming.tags;
    overlay(result.tags, tags);
    result.clockOffsets = incoming.clockOffsets;
    overlay(result.clockOffsets, clockOffsets);
    // An incoming origin is accepted only where this side has no offset under that key. If this
    // side's 60 has no origin and the incoming 90 is manual, 60 wins and must not be labelled
    // manual.
    for (const auto& [key, origin] : incoming.clockOrigins)
        if (!clockOffsets.contains(key)) result.clockOrigins[key] = origin;
    overlay(result.clockOrigins, clockOrigins);
    result.cameraNumbers = incoming.cameraNumbers;
    // Here the incoming side wins, and the check ignores case and spaces, so a body written "ab1"
    // on one side and "AB1" on the other does not end up with two numbers.
    for (const auto& [key, number] : cameraNumbers)
        if (!incoming.cameraNumber(key)) result.cameraNumbers[key] = number;
    return result;
}

void to_json(nlohmann::json& j, const CameraBodies& bodies) {
    // Starting from explicit objects makes an empty map encode as {} rather than null. Since j is
    // assigned only after the loops, an offset that is not finite throws before j changes.
    nlohmann::json tags = nlohmann::json::object(), offsets = nlohmann::json::object(),
                   origins = nlohmann::json::object(), numbers = nlohmann::json::object();
    for (const auto& [key, value] : bodies.tags) tags[key] = value;
    for (const auto& [key, value] : bodies.clockOffsets) {
        // JSON has no NaN or infinity; writing null would make the whole file undecodable.
        if (!std::isfinite(value)) throw std::domain_error("clock offset of \"" + key + "\" is not a finite number");
        offsets[key] = value;
    }
    for (const auto& [key, value] : bodies.clockOrigins) origins[key] = std::string(toText(value));
    for (const auto& [key, value] : bodies.cameraNumbers) numbers[key] = value;
    j = nlohmann::json::object();
    j["tags"] = std::move(tags);
    j["clockOffsets"] = std::move(offsets);
    j["clockOrigins"] = std::move(origins);
    j["cameraNumbers"] = std::move(numbers);
}

void from_json(const nlohmann::json& j, CameraBodies& bodies) {
    if (!j.is_object()) refuse("not an object");
    // Collects into a local value, so a refusal halfway leaves the caller's bodies as they were.
    CameraBodies decoded;
    // A key holding null counts as missing, as it does for the family's other readers.
    auto member = [&](const char* name) -> const nlohmann::json* {
        auto it = j.find(name);
        if (it == j.end() || it->is_null()) return nullptr;
        if (!it->is_object()) refuse(std::string(name) + " is not an object");
        return &*it;
    };
    if (auto* tags = member("tags")) {
        for (const auto& [key, value] : tags->items()) {
            if (!value.is_string()) refuse("a tag is not a text");
            decoded.tags[key] = value.get<std::string>();
        }
    }
    if (auto* offsets = member("clockOffsets")) {
        for (const auto& [key, value] : offsets->items()) {
            auto seconds = finiteNumber(value);
            if (!seconds) refuse("a clock offset is not a number");
            decoded.clockOffsets[key] = *seconds;
        }
    }
    if (auto* origins = member("clockOrigins")) {
        for (const auto& [key, value] : origins->items()) {
            if (!value.is_string()) refuse("a clock origin is not a text");
            // An unknown origin text is skipped and its offset stays, so one unfamiliar word does
            // not reject the whole value. Reading a lone ClockOrigin refuses such a text instead.
            if (auto origin = clockOriginFromText(value.get_ref<const std::string&>()))
                decoded.clockOrigins[key] = *origin;
        }
    }
    // Camera numbers never make the decoding fail: a malformed map is simply empty.
    if (auto it = j.find("cameraNumbers"); it != j.end() && it->is_object()) {
        // One entry that is not a finite number drops the whole map, which is why entries gather
        // here before being handed over.
        std::map<std::string, std::int64_t> numbers;
        bool wellFormed = true;
        for (const auto& [key, value] : it->items()) {
            auto number = finiteNumber(value);
            if (!number) {
                wellFormed = false;
                break;
            }
            // Numbers that are fractional or out of range are skipped singly: 3.0 is stored as 3,
            // while 2.5, 0 and 1000000 are left out. Testing the range before the cast keeps the
            // conversion to an integer well defined.
            if (std::trunc(*number) == *number && *number >= 1 && *number < 1000000)
                numbers[key] = static_cast<std::int64_t>(*number);
        }
        if (wellFormed) decoded.cameraNumbers = std::move(numbers);
    }
    bodies = std::move(decoded);
}

// Only JSON exceptions become an absent result; others, such as a failed allocation, reach the
// caller.
std::optional<CameraBodies> CameraBodies::decode(const nlohmann::json& json) {
    try {
        return json.get<CameraBodies>();
    } catch (const nlohmann::json::exception&) { return std::nullopt; }
}

}  // namespace varnelt

// Must agree with the defaulted equality: equal values give equal hashes. The maps iterate in key
// order, so the order of insertion has no effect.
std::size_t std::hash<varnelt::CameraBodies>::operator()(const varnelt::CameraBodies& bodies) const noexcept {
    std::size_t h = 0;
    auto mix = [&h](std::size_t v) { h = varnelt::hashCombine(h, v); };
    std::hash<std::string> text;
    for (const auto& [key, value] : bodies.tags) mix(text(key)), mix(text(value));
    // The constants mixed between the maps mark where one ends, so that moving an entry to the
    // neighbouring map changes the sequence being hashed.
    mix(0x7461);
    // -0.0 equals 0.0 but has other bits, so both are hashed as 0.0.
    for (const auto& [key, value] : bodies.clockOffsets)
        mix(text(key)), mix(std::hash<double>{}(value == 0 ? 0.0 : value));
    mix(0x6f66);
    for (const auto& [key, value] : bodies.clockOrigins) mix(text(key)), mix(static_cast<std::size_t>(value));
    mix(0x6f72);
    for (const auto& [key, value] : bodies.cameraNumbers) mix(text(key)), mix(std::hash<std::int64_t>{}(value));
    return h;
}
