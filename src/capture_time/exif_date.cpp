/*
 * Reads, writes and shifts 19-character capture dates. Parsing settles the form from one
 * character, and the later operations carry that form through to their output. Arithmetic turns
 * components into seconds on the UTC calendar and then back into text, so a plain shift consults
 * no zone. The zoned shift finds the instant at which the zone's clocks show the date, moves that,
 * and applies the offset in force at the result. Odd days and second 60 stay in the components and
 * are carried over only on conversion to seconds.
 */
#include "capture_time/exif_date.hpp"

#include <cstdio>

namespace varnelt {

namespace {

namespace chrono = std::chrono;
using chrono::sys_seconds;

constexpr int kFirstYear = 1900;
constexpr int kLastYear = 9999;

// The one place a date is written: the form's separators around zero-padded components.
std::string write(const ExifDate::Components& c, bool iso) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, iso ? "%04d-%02d-%02dT%02d:%02d:%02d" : "%04d:%02d:%02d %02d:%02d:%02d",
                  c.year, c.month, c.day, c.hour, c.minute, c.second);
    return buffer;
}

// Components of a wall-clock time, or nothing outside the years 1900 to 9999.
std::optional<std::string> written(sys_seconds wallClock, bool iso) {
    // Floor rather than truncation keeps the time of day non-negative before 1970: -1 second
    // becomes 31 December 1969, 23:59:59.
    const auto day = chrono::floor<chrono::days>(wallClock);
    const chrono::year_month_day date(day);
    const chrono::hh_mm_ss<chrono::seconds> time(wallClock - day);
    const int y = static_cast<int>(date.year());
    if (y < kFirstYear || y > kLastYear) return std::nullopt;
    return write({y, static_cast<int>(static_cast<unsigned>(date.month())),
                  static_cast<int>(static_cast<unsigned>(date.day())), static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count())},
                 iso);
}

// Instants far outside the years any date can reach stay clear of overflow.
constexpr std::int64_t kReach = 400'000LL * 366 * 86'400;

std::optional<sys_seconds> plus(sys_seconds at, std::int64_t shift) {
    if (shift > kReach || shift < -kReach) return std::nullopt;
    return at + chrono::seconds(shift);
}

// Checks nothing itself: parse calls it after the length and every digit position have been
// verified.
int number(std::string_view text, std::size_t at, std::size_t count) {
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) value = value * 10 + (text[i] - '0');
    return value;
}

}  // namespace

std::optional<ExifDate> ExifDate::parse(std::string_view text) {
    if (text.size() != 19) return std::nullopt;
    const bool iso = text[4] == '-';
    const char separators[] = {iso ? '-' : ':', iso ? '-' : ':', iso ? 'T' : ' ', ':', ':'};
    const std::size_t positions[] = {4, 7, 10, 13, 16};
    for (std::size_t i = 0, s = 0; i < text.size(); ++i) {
        // The bound on s is tested first because s is 5 after the last colon, one past the end of
        // both arrays.
        if (s < 5 && i == positions[s]) {
            if (text[i] != separators[s++]) return std::nullopt;
        } else if (text[i] < '0' || text[i] > '9') {
            return std::nullopt;
        }
    }
    const Components c{number(text, 0, 4),  number(text, 5, 2),  number(text, 8, 2),
                       number(text, 11, 2), number(text, 14, 2), number(text, 17, 2)};
    if (c.year < kFirstYear || c.month < 1 || c.month > 12 || c.day < 1 || c.day > 31 || c.hour > 23 || c.minute > 59 ||
        c.second > 60)
        return std::nullopt;
    return ExifDate{c, iso};
}

std::string ExifDate::text() const { return write(components, iso); }

sys_seconds ExifDate::utcInstant() const {
    // The day is added as a duration to the first of the month, which is always a valid date:
    // 2023:02:30 becomes 1 February plus 29 days, so 2 March.
    const chrono::sys_days first =
        chrono::year{components.year} / chrono::month{static_cast<unsigned>(components.month)} / chrono::day{1};
    return first + chrono::days(components.day - 1) + chrono::hours(components.hour) +
           chrono::minutes(components.minute) + chrono::seconds(components.second);
}

std::optional<std::string> ExifDate::shifted(std::int64_t by) const {
    auto moved = plus(utcInstant(), by);
    if (!moved) return std::nullopt;
    return written(*moved, iso);
}

std::optional<std::string> ExifDate::shiftedInZone(std::int64_t by, const TimeZone& zone) const {
    auto moved = plus(instant(zone), by);
    if (!moved) return std::nullopt;
    // The offset is looked up at the moved instant, not the original one, so if clocks go forward
    // an hour in between, 12:00 moved by 86400 seconds reads 13:00.
    const sys_seconds wallClock = *moved + chrono::seconds(zone.offsetsAt(*moved).total());
    auto text = written(wallClock, iso);
    if (!text || !parse(*text)) return std::nullopt;
    return text;
}

std::int64_t ExifDate::seconds(const ExifDate& other) const { return (other.utcInstant() - utcInstant()).count(); }

sys_seconds ExifDate::instant(const TimeZone& zone) const {
    const sys_seconds utc = utcInstant();
    if (auto first = zone.firstInstantShowing(chrono::local_seconds(utc.time_since_epoch()))) return *first;
    // With a standard offset of 3600, a skipped 02:30 becomes 01:30 UTC, which clocks now at 7200
    // show as 03:30.
    return utc - chrono::seconds(zone.offsetsAt(utc).standard);
}

}  // namespace varnelt
