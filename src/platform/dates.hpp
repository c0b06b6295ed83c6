#pragma once
// Dates over ICU: fixed-format patterns with the en_US_POSIX locale (Gregorian calendar,
// Western digits) in a given time zone, and ISO 8601 text.
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace varnelt {

using Instant = std::chrono::system_clock::time_point;

class TimeZone {
public:
    static TimeZone utc();
    static TimeZone current();  // the machine's zone
    static TimeZone fixedOffset(int secondsFromGMT);
    // An Olson name such as "Europe/Rome"; absent when ICU does not know it.
    static std::optional<TimeZone> named(std::string_view identifier);

    const std::string& identifier() const { return id_; }
    // The zone's offset at that instant, daylight saving included.
    int secondsFromGMT(Instant at) const;

    // Standard and daylight-saving seconds east of GMT at an instant to the second, which
    // reaches years an Instant cannot (it spans about 1678 to 2262).
    struct Offsets {
        int standard = 0;
        int daylight = 0;
        int total() const { return standard + daylight; }
        bool operator==(const Offsets&) const = default;
    };
    Offsets offsetsAt(std::chrono::sys_seconds at) const;
    // The first instant at which the zone's clocks show the wall-clock time: the earlier of the
    // two when clocks go back; absent for a time the zone skips when clocks go forward.
    std::optional<std::chrono::sys_seconds> firstInstantShowing(std::chrono::local_seconds wallClock) const;
    bool operator==(const TimeZone&) const = default;

private:
    explicit TimeZone(std::string id) : id_(std::move(id)) {}
    std::string id_;
};

// A formatter for one fixed pattern in one zone, made once and shared: format() may be called from
// several threads at once. A pattern ICU refuses (an unclosed quote) formats every date to "".
class DateFormatter {
public:
    DateFormatter(std::string_view pattern, const TimeZone& zone);
    ~DateFormatter();
    DateFormatter(const DateFormatter&) = delete;
    DateFormatter& operator=(const DateFormatter&) = delete;

    std::string format(Instant at) const;
    bool isValid() const { return format_ != nullptr; }

private:
    struct Handle;
    std::unique_ptr<Handle> format_;
    mutable std::mutex mutex_;  // an ICU formatter keeps its calendar as working state
};

namespace dates {

// Formats with an ICU pattern such as "yyyy-MM-dd HH:mm".
std::string format(Instant at, std::string_view pattern, const TimeZone& zone);

// The Gregorian calendar fields of an instant in a zone, as format() writes them, without a
// formatter: for code that shows the same few fields of many dates.
struct CivilTime {
    int year;
    unsigned month, day, hour, minute, second;
    bool operator==(const CivilTime&) const = default;
};
CivilTime civil(Instant at, const TimeZone& zone);
// Parses the whole text with the pattern (strict); absent when it does not fit.
std::optional<Instant> parse(std::string_view text, std::string_view pattern, const TimeZone& zone);

// "2024-03-05T08:07:09Z" in UTC, or with "+hh:mm" in another zone; fractionalSeconds adds ".SSS".
std::string iso8601(Instant at, const TimeZone& zone = TimeZone::utc(), bool fractionalSeconds = false);
// Accepts "yyyy-MM-ddTHH:mm:ss" with optional fraction and "Z", "+hh:mm", "-hh:mm" or "+hhmm".
std::optional<Instant> parseISO8601(std::string_view text);
// The internet date-time with whole seconds only: "yyyy-MM-ddTHH:mm:ss" and "Z" or "+hh:mm",
// "-hh:mm". A fraction of a second, a "+hhmm" offset or anything else is refused.
std::optional<Instant> parseISO8601WholeSeconds(std::string_view text);

}  // namespace dates
}  // namespace varnelt
