#pragma once
// A 19-character capture date without zone or fraction, in EXIF form (2024:05:17 14:03:09) or
// ISO form (2024-05-17T14:03:09), as photo files store it. Shifts are calendar arithmetic on
// the Gregorian calendar in UTC, so that no daylight-saving change ever applies, unless a zone
// is named.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dates.hpp"

namespace varnelt {

struct ExifDate {
    // As read from the text: the day is not checked against its month, and second 60 is kept.
    struct Components {
        int year = 0;
        int month = 0;
        int day = 0;
        int hour = 0;
        int minute = 0;
        int second = 0;
        bool operator==(const Components&) const = default;
    };

    Components components;
    bool iso = false;  // "yyyy-MM-ddTHH:mm:ss" rather than "yyyy:MM:dd HH:mm:ss"

    bool operator==(const ExifDate&) const = default;

    // The length of either form in bytes.
    static constexpr std::int64_t length = 19;

    // Exactly 19 bytes of either form, year 1900 or later; nothing otherwise.
    static std::optional<ExifDate> parse(std::string_view text);

    // The components written in the date's own form, as they are (not normalised).
    std::string text() const;

    // The wall-clock time on the UTC calendar. Lenient: a day past its month's end or second 60
    // carries into the next month or minute.
    std::chrono::sys_seconds utcInstant() const;

    // Moved by whole seconds on the UTC calendar, in its own form; nothing when the result
    // leaves the years 1900 to 9999.
    std::optional<std::string> shifted(std::int64_t seconds) const;
    // Taken as wall-clock time of the zone, moved as an instant, written back as wall-clock time
    // of that zone in its own form; nothing when the result leaves the years 1900 to 9999.
    std::optional<std::string> shiftedInZone(std::int64_t seconds, const TimeZone& zone) const;
    // The whole seconds from this date to the other, both read on the UTC calendar.
    std::int64_t seconds(const ExifDate& other) const;
    // The instant at which the zone's clocks show this date: the first one when clocks go back;
    // for a time skipped when clocks go forward, the time read with the zone's standard offset.
    std::chrono::sys_seconds instant(const TimeZone& zone) const;
};

}  // namespace varnelt
