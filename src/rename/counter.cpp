/*
 * Formats counter numbers, derives the key under which numbering restarts, and assigns photos to
 * shooting days. Time arithmetic rests on split(), which separates an Instant into day and time of
 * day, and on helpers that check for overflow before using a result. LongNight::day gives one
 * optional day per subject, in the form Counter::resetKey accepts; without such a day the key
 * falls back to the subject's own date. The JSON functions share the name tables at the top.
 */
#include "rename/counter.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <numeric>

#include <nlohmann/json.hpp>

#include "platform/hash.hpp"
#include "rename/case_fields.hpp"

namespace varnelt {

namespace CaseFields {

// These specializations name the JSON field of each payload. They have to stand before the first
// use of Fields for the same type, since a later explicit specialization would be ill-formed.
template <>
struct Fields<LongNight::Sessions> {
    static constexpr auto list = std::make_tuple(field("pauseHours", &LongNight::Sessions::pauseHours));
};
template <>
struct Fields<LongNight::FixedHour> {
    static constexpr auto list = std::make_tuple(field("_0", &LongNight::FixedHour::hour));
};

}  // namespace CaseFields

namespace {

using namespace std::chrono;

// Same order as CounterReset, because toText indexes this array with the enum value.
constexpr std::array<std::string_view, 3> kResetNames = {"never", "perFolder", "perDay"};
// Same order as the alternatives of LongNight::payload.
constexpr std::array<std::string_view, 3> kLongNightNames = {"off", "sessions", "fixedHour"};

using Nanos = Instant::duration;

constexpr std::int64_t kNanosPerDay = duration_cast<Nanos>(days{1}).count();

// Days since 1970 and nanoseconds into the day, GMT. By hand: chrono's floor overflows near
// the ends of what an Instant holds.
struct DayAndTime {
    std::int64_t day;
    std::int64_t nanos;
};

DayAndTime split(Instant t) {
    const std::int64_t count = t.time_since_epoch().count();
    DayAndTime out{count / kNanosPerDay, count % kNanosPerDay};
    // Division truncates toward zero, so times before 1970 leave a negative remainder. One
    // nanosecond before the epoch gives day 0 and -1; the correction makes it day -1 and the last
    // nanosecond of that day.
    if (out.nanos < 0) {
        out.nanos += kNanosPerDay;
        out.day -= 1;
    }
    return out;
}

ShootingDay dayOf(Instant t) { return ShootingDay{sys_days(days(split(t).day))}; }

// `t` moved by whole days, or absent when that leaves what an Instant holds.
std::optional<Instant> movedByDays(Instant t, std::int64_t count) {
    std::int64_t shift = 0, moved = 0;
    // Both the product and the sum can leave 64 bits, and signed overflow would be undefined,
    // hence a check on each step.
    if (__builtin_mul_overflow(count, kNanosPerDay, &shift)) return std::nullopt;
    if (__builtin_add_overflow(t.time_since_epoch().count(), shift, &moved)) return std::nullopt;
    return Instant(Nanos(moved));
}

// Whether `later` follows `earlier` by no more than `hours` hours (negative: 0).
bool withinHours(Instant earlier, Instant later, std::int64_t hours) {
    std::int64_t gap = 0;
    // The gap itself does not fit in 64 bits, so the two times count as apart whatever the hours.
    if (__builtin_sub_overflow(later.time_since_epoch().count(), earlier.time_since_epoch().count(), &gap))
        return false;
    std::int64_t seconds = 0, limit = 0;
    // A limit too large for 64 bits exceeds any gap that did fit, so the answer is yes.
    if (__builtin_mul_overflow(std::max<std::int64_t>(hours, 0), std::int64_t{3600}, &seconds)) return true;
    if (__builtin_mul_overflow(seconds, std::int64_t{1'000'000'000}, &limit)) return true;
    // The limit is inclusive: with 3 hours, a pause of exactly 3:00:00 still belongs to the
    // session.
    return gap <= limit;
}

}  // namespace

TimeZone RenameEngine::CaptureTime::calendar() {
    static const TimeZone gmt = TimeZone::utc();
    return gmt;
}

std::string Counter::text(std::int64_t value) const {
    // Negating as unsigned also handles the smallest int64, whose magnitude has no signed
    // counterpart.
    const std::uint64_t magnitude =
        value < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    std::string digits = std::to_string(magnitude);
    // Zero or negative padding adds nothing, as the width never exceeds the digit count. Value -7
    // with padding 3 becomes "007" and then "-007".
    const std::int64_t width = std::min<std::int64_t>(padding, 20);
    if (width > static_cast<std::int64_t>(digits.size()))
        digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
    return value < 0 ? "-" + digits : digits;
}

std::string Counter::resetKey(const RenameSubject& subject, const std::optional<ShootingDay>& day) const {
    switch (reset) {
    case CounterReset::never: return {};
    case CounterReset::perFolder: return subject.folder();
    case CounterReset::perDay: {
        const auto date = subject.effectiveDate();
        // Tested before the given day is looked at, so subjects without a date share one key even
        // when a day is passed.
        if (!date) return "undated";
        const ShootingDay d = day ? *day : dayOf(*date);
        return std::to_string(static_cast<int>(d.year())) + "-" + std::to_string(static_cast<unsigned>(d.month())) +
               "-" + std::to_string(static_cast<unsigned>(d.day()));
    }
    }
    return {};
}

std::vector<std::optional<ShootingDay>> LongNight::day(std::span<const RenameSubject> subjects,
                                                       const LongNight& setting) {
    std::vector<const RenameSubject*> addresses;
    addresses.reserve(subjects.size());
    for (const auto& subject : subjects) addresses.push_back(&subject);
    return day(addresses, setting);
}

// The fixed-hour rule judges each photo alone, while sessions depend on the neighbours in time and
// need a sorted pass. With the off setting neither branch runs and the result keeps its empty
// entries.
std::vector<std::optional<ShootingDay>> LongNight::day(std::span<const RenameSubject* const> subjects,
                                                       const LongNight& setting) {
    std::vector<std::optional<ShootingDay>> result(subjects.size());
    if (const auto* fixed = std::get_if<FixedHour>(&setting.payload)) {
        for (std::size_t i = 0; i < subjects.size(); ++i) {
            const auto t = subjects[i]->effectiveDate();
            if (!t) continue;
            // Whole hours since midnight GMT. With a fixed hour of 5, 04:59 gives 4 and counts for
            // the day before; 05:00 gives 5 and stays.
            const auto hour = split(*t).nanos / duration_cast<Nanos>(hours{1}).count();
            Instant counted = *t;
            if (hour < fixed->hour) counted = movedByDays(*t, -1).value_or(*t);
            result[i] = dayOf(counted);
        }
    } else if (const auto* sessions = std::get_if<Sessions>(&setting.payload)) {
        // Each time carries its subject's index, so the days found in time order can be written
        // back in the subjects' order.
        std::vector<std::pair<std::size_t, Instant>> dated;
        for (std::size_t i = 0; i < subjects.size(); ++i)
            if (const auto t = subjects[i]->effectiveDate()) dated.emplace_back(i, *t);
        std::stable_sort(dated.begin(), dated.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
        std::optional<Instant> previous;
        std::optional<ShootingDay> sessionDay;
        for (const auto& [index, t] : dated) {
            // The pause is measured from the previous photo, not from the session's start. With 3
            // hours, photos at 22:00, 00:30 and 03:00 are each 2.5 hours apart and all get the
            // first one's day.
            if (!(previous && sessionDay && withinHours(*previous, t, sessions->pauseHours))) sessionDay = dayOf(t);
            result[index] = sessionDay;
            previous = t;
        }
    }
    return result;
}

Instant LongNight::placeOnDay(Instant time, ShootingDay day) {
    // An impossible date such as 30 February has no dependable day number, so the time is returned
    // unchanged.
    if (!day.ok()) return time;
    // Only whole days are added, which keeps the time of day: 01:30 on 8 March placed on 7 March
    // shifts by -1 and stays 01:30.
    const std::int64_t shift = std::int64_t{sys_days(day).time_since_epoch().count()} - split(time).day;
    return movedByDays(time, shift).value_or(time);
}

std::string_view toText(CounterReset reset) { return kResetNames[static_cast<std::size_t>(reset)]; }
std::optional<CounterReset> counterResetFromText(std::string_view text) {
    return CaseFields::fromName<CounterReset>(kResetNames, text);
}

void to_json(nlohmann::json& j, CounterReset reset) { j = std::string(toText(reset)); }
void from_json(const nlohmann::json& j, CounterReset& reset) {
    reset = CaseFields::readName<CounterReset>(j, kResetNames, "a counter reset");
}

void to_json(nlohmann::json& j, const Counter& counter) {
    j = {{"start", counter.start}, {"step", counter.step},         {"padding", counter.padding},
         {"reset", counter.reset}, {"position", counter.position}, {"continues", counter.continues}};
}

void from_json(const nlohmann::json& j, Counter& counter) {
    if (!j.is_object()) throw nlohmann::json::type_error::create(302, "a counter must be an object", &j);
    // Read into a separate value, so a field that throws leaves the caller's counter as it was.
    Counter read;
    CaseFields::readValue(j, "start", read.start);
    CaseFields::readValue(j, "step", read.step);
    CaseFields::readValue(j, "padding", read.padding);
    CaseFields::readValue(j, "reset", read.reset);
    CaseFields::readValue(j, "position", read.position);
    if (j.contains("continues")) CaseFields::readValue(j, "continues", read.continues);
    counter = std::move(read);
}

void to_json(nlohmann::json& j, const LongNight& longNight) {
    j = CaseFields::writeCase(longNight.payload, kLongNightNames);
}
void from_json(const nlohmann::json& j, LongNight& longNight) {
    longNight.payload =
        CaseFields::readCase<LongNight::Off, LongNight::Sessions, LongNight::FixedHour>(j, kLongNightNames);
}

}  // namespace varnelt

// Mixes in the same fields that operator== compares. Adding anything that equality ignores would
// let equal counters hash differently and break lookups.
std::size_t std::hash<varnelt::Counter>::operator()(const varnelt::Counter& c) const noexcept {
    using varnelt::hashCombine;
    std::size_t h = std::hash<std::int64_t>{}(c.start);
    h = hashCombine(h, std::hash<std::int64_t>{}(c.step));
    h = hashCombine(h, std::hash<std::int64_t>{}(c.padding));
    h = hashCombine(h, static_cast<std::size_t>(c.reset));
    h = hashCombine(h, std::hash<varnelt::InsertPosition>{}(c.position));
    return hashCombine(h, c.continues ? 1 : 0);
}

std::size_t std::hash<varnelt::LongNight>::operator()(const varnelt::LongNight& n) const noexcept {
    return varnelt::CaseFields::hashCase(n.payload);
}
