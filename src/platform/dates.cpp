/*
 * Formats and parses dates through ICU, finds zone offsets, and reads ISO 8601 text by hand. Zones
 * travel as identifier strings, from which ICU objects are opened per call, kept in per-thread
 * caches, or held by a DateFormatter behind its lock. Instants go to ICU as milliseconds since
 * 1970 and come back through a range check. ICU errors while formatting or reading offsets become
 * exceptions, while text that does not parse gives an absent value.
 */
#include "platform/dates.hpp"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <tuple>

#include <unicode/basictz.h>
#include <unicode/tztrans.h>
#include <unicode/ucal.h>
#include <unicode/udat.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

namespace varnelt {

namespace {

constexpr const char* posixLocale = "en_US_POSIX";

std::u16string toUTF16(std::string_view text) {
    // ICU counts lengths in int32_t, so a longer text would be mangled by the cast below.
    if (text.size() > static_cast<std::size_t>(INT32_MAX)) throw std::length_error("text too long");
    icu::UnicodeString s =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    return std::u16string(reinterpret_cast<const char16_t*>(s.getBuffer()), static_cast<std::size_t>(s.length()));
}

std::string toUTF8(const UChar* units, int32_t length) {
    std::string out;
    icu::UnicodeString(units, length).toUTF8String(out);
    return out;
}

void check(UErrorCode status, const char* what) {
    // U_FAILURE is false for ICU's warnings, such as a fallback to default locale data, so those
    // pass without an exception.
    if (U_FAILURE(status)) throw std::runtime_error(std::string(what) + ": " + u_errorName(status));
}

UDate toUDate(Instant at) {
    // Floor, not truncation, so times before 1970 round the same way as later ones: -1.5 ms
    // becomes -2, not -1.
    const auto ms = std::chrono::floor<std::chrono::milliseconds>(at.time_since_epoch()).count();
    return static_cast<UDate>(ms);
}

// An Instant spans only about 292 years either side of 1970; a date beyond that is absent.
std::optional<Instant> fromMilliseconds(double ms) {
    using namespace std::chrono;
    constexpr double limit = static_cast<double>(duration_cast<milliseconds>(Instant::duration::max()).count()) - 1;
    // Infinities and NaN must go before llround, which has no usable result for them. The limit
    // keeps the conversion to Instant's finer unit from overflowing.
    if (!std::isfinite(ms) || ms > limit || ms < -limit) return std::nullopt;
    return Instant(duration_cast<Instant::duration>(milliseconds(static_cast<std::int64_t>(std::llround(ms)))));
}

// Deleters let a unique_ptr close the ICU object on each way out, including when check throws.
struct FormatClose {
    void operator()(UDateFormat* f) const { udat_close(f); }
};
struct CalendarClose {
    void operator()(UCalendar* c) const { ucal_close(c); }
};
using FormatPtr = std::unique_ptr<UDateFormat, FormatClose>;

// The formatters are strict, as the platform's fixed-format formatters are by default.
FormatPtr openFormatter(std::string_view pattern, const std::string& zone) {
    const std::u16string p = toUTF16(pattern);
    const std::u16string z = toUTF16(zone);
    UErrorCode status = U_ZERO_ERROR;
    // UDAT_PATTERN in both style arguments makes ICU use the pattern passed further on instead of
    // a predefined date or time style.
    FormatPtr f(udat_open(UDAT_PATTERN, UDAT_PATTERN, posixLocale, reinterpret_cast<const UChar*>(z.data()),
                          static_cast<int32_t>(z.size()), reinterpret_cast<const UChar*>(p.data()),
                          static_cast<int32_t>(p.size()), &status));
    check(status, "cannot open date format");
    // A lenient formatter would roll 31 February over into March when parsing; a strict one
    // reports an error, which parse turns into an absent value.
    udat_setLenient(f.get(), false);
    return f;
}

// Opening a formatter loads locale data; each thread keeps the few (pattern, zone) pairs it uses.
UDateFormat* formatter(std::string_view pattern, const std::string& zone) {
    // Being per thread, these formatters need no lock, unlike the one inside DateFormatter.
    thread_local std::map<std::pair<std::string, std::string>, FormatPtr, std::less<>> formatters;
    auto key = std::make_pair(std::string(pattern), zone);
    if (auto it = formatters.find(key); it != formatters.end()) return it->second.get();
    FormatPtr f = openFormatter(pattern, zone);
    // A full cache is dropped whole, so a returned pointer may be used only until the next call on
    // the same thread. The new formatter is opened before this, so a refused pattern throws and
    // leaves the cache as it was.
    if (formatters.size() >= 64) formatters.clear();
    return formatters.emplace(std::move(key), std::move(f)).first->second.get();
}

std::string formatWith(const UDateFormat* f, Instant at) {
    UErrorCode status = U_ZERO_ERROR;
    UChar buf[256];
    int32_t n = udat_format(f, toUDate(at), buf, 256, nullptr, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        // ICU calls return at once when handed a failing status, so it must be reset before the
        // second try. The first call has already told the needed length in n; one unit more leaves
        // room for the terminator.
        status = U_ZERO_ERROR;
        std::u16string big(static_cast<std::size_t>(n) + 1, u'\0');
        n = udat_format(f, toUDate(at), reinterpret_cast<UChar*>(big.data()), n + 1, nullptr, &status);
        check(status, "cannot format date");
        return toUTF8(reinterpret_cast<const UChar*>(big.data()), n);
    }
    check(status, "cannot format date");
    return toUTF8(buf, n);
}

std::optional<std::string> systemZoneID(std::string_view identifier) {
    if (identifier.empty()) return std::nullopt;
    const std::u16string id = toUTF16(identifier);
    UChar canonical[128];
    UBool isSystem = false;
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = ucal_getCanonicalTimeZoneID(reinterpret_cast<const UChar*>(id.data()),
                                                  static_cast<int32_t>(id.size()), canonical, 128, &isSystem, &status);
    // A failing status means an unknown zone here, so it gives an absent value and does not go
    // through check.
    if (U_FAILURE(status) || n <= 0) return std::nullopt;
    // A known zone keeps the name it was asked by; a custom "GMT+hh:mm" takes ICU's spelling.
    if (isSystem) return std::string(identifier);
    return toUTF8(canonical, n);
}

std::string offsetID(int seconds) {
    if (seconds == 0) return "GMT";
    // The sign is taken off first, because dividing a negative number would leave a minus on the
    // minutes too. -12600 becomes "GMT-03:30", and 3661 becomes "GMT+01:01:01".
    const char sign = seconds < 0 ? '-' : '+';
    const int a = std::abs(seconds);
    char buf[32];
    if (a % 60 != 0) std::snprintf(buf, sizeof buf, "GMT%c%02d:%02d:%02d", sign, a / 3600, (a / 60) % 60, a % 60);
    else std::snprintf(buf, sizeof buf, "GMT%c%02d:%02d", sign, a / 3600, (a / 60) % 60);
    return buf;
}

}  // namespace

TimeZone TimeZone::utc() { return TimeZone("GMT"); }

TimeZone TimeZone::current() {
    // ICU reads TZ only once per process; read it here so a changed TZ is honoured.
    if (const char* tz = std::getenv("TZ"); tz && *tz) {
        std::string_view name(tz);
        // TZ may start with a colon and may hold a file path: ":/usr/share/zoneinfo/Europe/Rome"
        // is cut down to "Europe/Rome".
        if (name.front() == ':') name.remove_prefix(1);
        for (std::string_view prefix : {"/usr/share/zoneinfo/", "/usr/lib/zoneinfo/", "/etc/zoneinfo/"}) {
            if (name.substr(0, prefix.size()) == prefix) {
                name.remove_prefix(prefix.size());
                break;
            }
        }
        // A value that ICU does not know as a zone, such as a path outside these directories,
        // falls through to ICU's own default.
        if (auto zone = named(name)) return *zone;
    }
    UChar buf[128];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = ucal_getDefaultTimeZone(buf, 128, &status);
    if (U_FAILURE(status) || n <= 0) return utc();
    std::string id = toUTF8(buf, n);
    // ICU's name for a zone it could not determine; it is treated as UTC.
    if (id == "Etc/Unknown") return utc();
    return TimeZone(std::move(id));
}

TimeZone TimeZone::fixedOffset(int secondsFromGMT) {
    // Exactly 18 hours either way still passes.
    if (secondsFromGMT < -18 * 3600 || secondsFromGMT > 18 * 3600)
        throw std::invalid_argument("time zone offset beyond 18 hours");
    return TimeZone(offsetID(secondsFromGMT));
}

std::optional<TimeZone> TimeZone::named(std::string_view identifier) {
    if (auto id = systemZoneID(identifier)) return TimeZone(std::move(*id));
    return std::nullopt;
}

namespace {

// A zone's offset holds from one of its transitions to the next. Each thread remembers the span
// it last met in each zone, so the dates of one shoot ask ICU once.
struct OffsetSpan {
    // Half-open: from already has this offset, until already has the next one.
    UDate from, until;
    int32_t milliseconds;
};

int32_t offsetMilliseconds(const std::string& id, UDate at) {
    thread_local std::map<std::string, OffsetSpan, std::less<>> spans;
    if (const auto it = spans.find(id); it != spans.end() && at >= it->second.from && at < it->second.until)
        return it->second.milliseconds;
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id)));
    if (!zone) throw std::runtime_error("cannot open time zone " + id);
    UErrorCode status = U_ZERO_ERROR;
    int32_t raw = 0, dst = 0;
    // The false argument says that the time is GMT, not the zone's wall clock.
    zone->getOffset(at, false, raw, dst, status);
    check(status, "cannot read zone offset");
    // A zone that tells no transitions is trusted for this millisecond only.
    OffsetSpan span{at, at + 1, raw + dst};
    if (const auto* basic = dynamic_cast<const icu::BasicTimeZone*>(zone.get())) {
        icu::TimeZoneTransition transition;
        // The previous transition may equal the given time and the next one must be later, so the
        // time always lies inside the span, even exactly on a change of clocks. A side without a
        // transition is unbounded, so a zone with a constant offset is looked up once while its
        // entry stays cached.
        span.from = basic->getPreviousTransition(at, true, transition) ? transition.getTime() : -HUGE_VAL;
        span.until = basic->getNextTransition(at, false, transition) ? transition.getTime() : HUGE_VAL;
    }
    if (spans.size() >= 16) spans.clear();
    // Replaces the zone's older span, so dates that swing between summer and winter ask ICU again
    // at each swing.
    spans.insert_or_assign(id, span);
    return span.milliseconds;
}

using CalendarPtr = std::unique_ptr<UCalendar, CalendarClose>;

CalendarPtr openCalendar(const std::string& zone) {
    const std::u16string z = toUTF16(zone);
    UErrorCode status = U_ZERO_ERROR;
    CalendarPtr cal(ucal_open(reinterpret_cast<const UChar*>(z.data()), static_cast<int32_t>(z.size()), posixLocale,
                              UCAL_GREGORIAN, &status));
    check(status, "cannot open calendar");
    return cal;
}

TimeZone::Offsets offsetsAtMillis(const std::string& zone, UDate at) {
    auto cal = openCalendar(zone);
    UErrorCode status = U_ZERO_ERROR;
    ucal_setMillis(cal.get(), at, &status);
    const int32_t standard = ucal_get(cal.get(), UCAL_ZONE_OFFSET, &status);
    const int32_t daylight = ucal_get(cal.get(), UCAL_DST_OFFSET, &status);
    // One check covers the three calls above, since ICU does nothing once the status has failed.
    check(status, "cannot read zone offset");
    return {standard / 1000, daylight / 1000};
}

}  // namespace

int TimeZone::secondsFromGMT(Instant at) const { return offsetMilliseconds(id_, toUDate(at)) / 1000; }

TimeZone::Offsets TimeZone::offsetsAt(std::chrono::sys_seconds at) const {
    // Multiplying as a double avoids integer overflow for far years, and skipping Instant keeps
    // its narrower range out of the way.
    return offsetsAtMillis(id_, static_cast<UDate>(at.time_since_epoch().count()) * 1000.0);
}

std::optional<std::chrono::sys_seconds> TimeZone::firstInstantShowing(std::chrono::local_seconds wallClock) const {
    // ICU reads the calendar's time as the wall-clock time here and answers the offsets that
    // hold then; for a repeated time "former" picks the first occurrence.
    auto cal = openCalendar(id_);
    UErrorCode status = U_ZERO_ERROR;
    ucal_setMillis(cal.get(), static_cast<UDate>(wallClock.time_since_epoch().count()) * 1000.0, &status);
    int32_t standard = 0, daylight = 0;
    ucal_getTimeZoneOffsetFromLocal(cal.get(), UCAL_TZ_LOCAL_FORMER, UCAL_TZ_LOCAL_FORMER, &standard, &daylight,
                                    &status);
    check(status, "cannot read zone offset");
    const std::chrono::seconds offset((standard + daylight) / 1000);
    const std::chrono::sys_seconds instant{wallClock.time_since_epoch() - offset};
    // A skipped time has no instant: the offsets found do not hold at the instant they give.
    if (offsetsAt(instant).total() != offset.count()) return std::nullopt;
    return instant;
}

// Keeps ICU's types out of the header. The destructor is defined after this struct because
// unique_ptr needs the complete type to delete it.
struct DateFormatter::Handle {
    FormatPtr format;
};

DateFormatter::DateFormatter(std::string_view pattern, const TimeZone& zone) {
    // A formatter that fails to open leaves the handle null, whereas dates::format lets the same
    // exception reach its caller.
    try {
        format_ = std::make_unique<Handle>(Handle{openFormatter(pattern, zone.identifier())});
    } catch (const std::exception&) { format_.reset(); }
}

DateFormatter::~DateFormatter() = default;

std::string DateFormatter::format(Instant at) const {
    if (!format_) return {};
    // Held through the whole of formatWith, including its second try. The null test needs no lock,
    // as the handle is set only in the constructor.
    const std::lock_guard lock(mutex_);
    return formatWith(format_->format.get(), at);
}

namespace dates {

std::string format(Instant at, std::string_view pattern, const TimeZone& zone) {
    return formatWith(formatter(pattern, zone.identifier()), at);
}

CivilTime civil(Instant at, const TimeZone& zone) {
    using namespace std::chrono;
    const auto utc = floor<milliseconds>(at.time_since_epoch());
    // Adding the offset gives a count that reads as wall-clock time when treated as UTC: 23:30 GMT
    // in a zone two hours ahead becomes 01:30 on the next day.
    const auto local = utc + milliseconds(offsetMilliseconds(zone.identifier(), toUDate(at)));
    // Floor keeps the time of day from going negative before 1970: one hour before the epoch is
    // day -1 at 23:00.
    const auto day = floor<days>(local);
    // chrono's calendar is Gregorian throughout, while ICU's is Julian before 1582. An Instant
    // does not reach back that far, so these fields agree with format().
    const year_month_day date{sys_days(day)};
    const hh_mm_ss<milliseconds> time(local - day);
    return {static_cast<int>(date.year()),
            static_cast<unsigned>(date.month()),
            static_cast<unsigned>(date.day()),
            static_cast<unsigned>(time.hours().count()),
            static_cast<unsigned>(time.minutes().count()),
            static_cast<unsigned>(time.seconds().count())};
}

std::optional<Instant> parse(std::string_view text, std::string_view pattern, const TimeZone& zone) {
    UDateFormat* f = formatter(pattern, zone.identifier());
    const std::u16string t = toUTF16(text);
    UErrorCode status = U_ZERO_ERROR;
    int32_t position = 0;
    const UDate d =
        udat_parse(f, reinterpret_cast<const UChar*>(t.data()), static_cast<int32_t>(t.size()), &position, &status);
    // ICU stops quietly where the pattern ends, so trailing text shows only in the position: ten
    // characters of date followed by "x" stop at 10 of 11 and are refused. Both numbers count
    // UTF-16 units, not bytes of the input.
    if (U_FAILURE(status) || position != static_cast<int32_t>(t.size())) return std::nullopt;
    return fromMilliseconds(d);
}

std::string iso8601(Instant at, const TimeZone& zone, bool fractionalSeconds) {
    // XXX writes "Z" for a zero offset and a form like "+05:30" otherwise.
    return format(at, fractionalSeconds ? "yyyy-MM-dd'T'HH:mm:ss.SSSXXX" : "yyyy-MM-dd'T'HH:mm:ssXXX", zone);
}

namespace {

// Reads exactly count digits, without sign or space, and writes out only on success. It checks the
// bounds itself, so callers may pass a position at or past the end.
bool digits(std::string_view s, std::size_t at, std::size_t count, int& out) {
    if (at + count > s.size()) return false;
    int v = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    out = v;
    return true;
}

std::optional<Instant> readISO8601(std::string_view s, bool strict) {
    using namespace std::chrono;
    int y, mo, d, h, mi, se;
    // The length test comes before the separators are indexed; 19 is the length of the part up to
    // the seconds.
    if (!digits(s, 0, 4, y) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
        !digits(s, 8, 2, d) || s[10] != 'T' || !digits(s, 11, 2, h) || s[13] != ':' || !digits(s, 14, 2, mi) ||
        s[16] != ':' || !digits(s, 17, 2, se))
        return std::nullopt;
    const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    // Refuses days the month does not have, such as 31 February, as well as hour 24 and a leap
    // second written as 60.
    if (!ymd.ok() || h > 23 || mi > 59 || se > 59) return std::nullopt;
    std::size_t i = 19;
    nanoseconds fraction{0};
    // In strict mode the point is left in place and then refused below, where a zone is expected.
    if (i < s.size() && s[i] == '.' && !strict) {
        ++i;
        const std::size_t first = i;
        // The scale starts at tenths of a second, so ".25" gives 200,000,000 + 50,000,000 ns.
        // After nine digits it has fallen to 0, so further digits add nothing and cannot overflow.
        std::int64_t ns = 0, scale = 100'000'000;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            // Digits beyond nanoseconds are read and dropped.
            ns += (s[i] - '0') * scale;
            scale /= 10;
            ++i;
        }
        if (i == first) return std::nullopt;
        fraction = nanoseconds(ns);
    }
    // The zone is required; a bare local time is refused.
    if (i >= s.size()) return std::nullopt;
    int offset = 0;
    if (s[i] == 'Z') {
        ++i;
    } else if (s[i] == '+' || s[i] == '-') {
        const int sign = s[i] == '-' ? -1 : 1;
        int oh, om;
        if (!digits(s, i + 1, 2, oh)) return std::nullopt;
        if (i + 3 < s.size() && s[i + 3] == ':') {
            if (!digits(s, i + 4, 2, om)) return std::nullopt;
            i += 6;
        } else {
            if (strict || !digits(s, i + 3, 2, om)) return std::nullopt;
            i += 5;
        }
        if (oh > 23 || om > 59) return std::nullopt;
        offset = sign * (oh * 3600 + om * 60);
    } else {
        return std::nullopt;
    }
    if (i != s.size()) return std::nullopt;
    const std::int64_t secs =
        static_cast<std::int64_t>(sys_days(ymd).time_since_epoch().count()) * 86400 + h * 3600 + mi * 60 + se - offset;
    const auto instant = fromMilliseconds(static_cast<double>(secs) * 1000.0);
    if (!instant) return std::nullopt;
    // Added after the conversion, because fromMilliseconds rounds to whole milliseconds and would
    // lose the finer digits.
    return *instant + duration_cast<Instant::duration>(fraction);
}

}  // namespace

std::optional<Instant> parseISO8601(std::string_view text) { return readISO8601(text, false); }

std::optional<Instant> parseISO8601WholeSeconds(std::string_view text) { return readISO8601(text, true); }

}  // namespace dates
}  // namespace varnelt
