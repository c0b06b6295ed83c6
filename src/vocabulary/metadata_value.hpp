#pragma once
// Facts read from a photo that renaming rules and the camera-bodies table look at.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/dates.hpp"
#include "platform/hash.hpp"
#include "platform/unicode.hpp"

namespace varnelt {

enum class MetadataKey : std::uint8_t {
    created,
    modified,
    date,
    make,
    model,
    lens,
    serial,
    iso,
    shutter,
    aperture,
    focal,
    city,
    location,
    author,
    title,
    headline,
    duration,
    width,
    height,
    fps,
    codec,
    artist,
    album,
    track,
    year,
    pages,
    subject,
    bib,
    clockMark,
};

inline constexpr std::array<std::string_view, 29> kMetadataKeyNames = {
    "created", "modified", "date",     "make",   "model", "lens",     "serial",   "iso",   "shutter",   "aperture",
    "focal",   "city",     "location", "author", "title", "headline", "duration", "width", "height",    "fps",
    "codec",   "artist",   "album",    "track",  "year",  "pages",    "subject",  "bib",   "clockMark",
};

inline std::string_view toText(MetadataKey key) { return kMetadataKeyNames[static_cast<std::size_t>(key)]; }

inline std::optional<MetadataKey> metadataKeyFromText(std::string_view text) {
    for (std::size_t i = 0; i < kMetadataKeyNames.size(); ++i)
        if (kMetadataKeyNames[i] == text) return static_cast<MetadataKey>(i);
    return std::nullopt;
}

// One value: text, integer, number or date. Equal when the same case holds equal payloads
// (numbers by floating-point equality, so 0 equals -0).
struct MetadataValue {
    std::variant<std::string, std::int64_t, double, Instant> value;

    static MetadataValue text(std::string t) { return {std::move(t)}; }
    static MetadataValue integer(std::int64_t i) { return {i}; }
    static MetadataValue number(double d) { return {d}; }
    static MetadataValue date(Instant d) { return {d}; }

    // The text payload, or absent for every other case.
    const std::string* asText() const { return std::get_if<std::string>(&value); }
    // Texts are equal when canonically equivalent (composed and decomposed accents).
    bool operator==(const MetadataValue& other) const {
        const auto* a = asText();
        const auto* b = other.asText();
        if (a && b) return unicode::canonicallyEqual(*a, *b);
        return value == other.value;
    }
};

using Metadata = std::map<MetadataKey, MetadataValue>;

}  // namespace varnelt

// Agrees with equality: 0 and -0 hash alike.
template <>
struct std::hash<varnelt::MetadataValue> {
    std::size_t operator()(const varnelt::MetadataValue& v) const noexcept {
        std::size_t payload = 0;
        if (const auto* t = std::get_if<std::string>(&v.value))
            payload = std::hash<std::string>{}(varnelt::unicode::nfc(*t));
        else if (const auto* i = std::get_if<std::int64_t>(&v.value)) payload = std::hash<std::int64_t>{}(*i);
        else if (const auto* d = std::get_if<double>(&v.value)) payload = std::hash<double>{}(*d == 0 ? 0.0 : *d);
        else if (const auto* at = std::get_if<varnelt::Instant>(&v.value))
            payload = std::hash<varnelt::Instant::rep>{}(at->time_since_epoch().count());
        return varnelt::hashCombine(v.value.index(), payload);
    }
};
