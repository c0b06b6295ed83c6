#pragma once
// One line of the cull diary: a marks change, a first view or a sidecar stamp of one photo.
// The diary is JSON lines: compact, keys sorted, "/" escaped, whole-second UTC times and one
// line feed after each entry, so that files written by any member of the family stay
// byte-compatible.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/dates.hpp"
#include "vocabulary/file_identity.hpp"
#include "vocabulary/marks.hpp"

namespace varnelt {

struct DiaryEntry {
    enum class Kind : std::uint8_t { marks, viewed, sidecar };
    enum class Origin : std::uint8_t { xmp, file, moved };

    Kind kind = Kind::marks;
    std::string path;  // the photo's path key, opaque to the diary
    std::optional<Marks> marks;
    Instant time;  // whole seconds in the file
    std::optional<FileIdentity> identity;
    std::optional<SidecarStamp> stamp;
    std::optional<Origin> origin;
    std::optional<double> at;    // seconds since 1970, full precision
    std::optional<double> upTo;  // seconds since 1970, full precision

    // Throws std::invalid_argument when `at` or `upTo` is not finite or the path is not UTF-8.
    nlohmann::json toJson() const;
    // Absent for an object that is not an entry (a required key missing, a wrong type, an
    // unknown kind or origin, a time with a fraction of a second or without a zone).
    static std::optional<DiaryEntry> fromJson(const nlohmann::json& object);

    // The line as the diary holds it, with its line feed. Throws as toJson does.
    std::string line() const;
    // One line's bytes without the line feed; absent when they are not an entry.
    static std::optional<DiaryEntry> decodeLine(std::string_view line);

    friend bool operator==(const DiaryEntry&, const DiaryEntry&) = default;
};

std::string_view toText(DiaryEntry::Kind kind);
std::string_view toText(DiaryEntry::Origin origin);
std::optional<DiaryEntry::Kind> diaryKindFromText(std::string_view text);
std::optional<DiaryEntry::Origin> diaryOriginFromText(std::string_view text);

// Seconds since 1970 with their fraction, and back; absent for a number no date can hold.
double secondsSince1970(Instant at);
std::optional<Instant> instantFromSeconds(double seconds);

// The pieces of a diary between line feeds, empty pieces left out, in file order.
std::vector<std::string_view> diaryLines(std::span<const std::uint8_t> bytes);

}  // namespace varnelt
