#pragma once
// Numbered names: the counter setting, the keys under which numbering starts again, and the
// shooting days of photos taken past midnight. Capture times are read in one calendar fixed at
// GMT, so days and hours never depend on the machine's time zone.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/dates.hpp"
#include "rename/rename_operation.hpp"
#include "rename/rename_subject.hpp"

namespace varnelt {

namespace RenameEngine::CaptureTime {

// The Gregorian calendar at 0 seconds from GMT in which every capture time is read.
TimeZone calendar();

}  // namespace RenameEngine::CaptureTime

// A year, month and day without a time.
using ShootingDay = std::chrono::year_month_day;

// When a counter starts again.
enum class CounterReset : std::uint8_t { never, perFolder, perDay };

// Built with every field named (designated initializers); only `continues` has a default.
struct Counter {
    std::int64_t start = 0;
    std::int64_t step = 0;
    std::int64_t padding = 0;  // minimum digits, at most 20 count
    CounterReset reset = CounterReset::never;
    InsertPosition position = InsertPosition::end();  // where a counter action inserts the number
    // Inside a name format: continue after the highest number names in the folder already use.
    bool continues = false;

    // The number's digits padded with "0"; a minus sign does not count toward the padding.
    std::string text(std::int64_t value) const;
    // What a subject's number is counted under: "", its folder, or its day ("2024-3-7"; the
    // shooting day when given; "undated" without a date).
    std::string resetKey(const RenameSubject& subject, const std::optional<ShootingDay>& day) const;

    bool operator==(const Counter& other) const = default;
};

// How capture times are assigned to shooting days.
struct LongNight {
    enum class Case : std::uint8_t { off, sessions, fixedHour };
    struct Off {
        bool operator==(const Off&) const = default;
    };
    // A pause longer than this many hours starts a new session; a session's day is its first photo's.
    struct Sessions {
        std::int64_t pauseHours;
        bool operator==(const Sessions&) const = default;
    };
    // A photo taken before this hour counts for the day before.
    struct FixedHour {
        std::int64_t hour;
        bool operator==(const FixedHour&) const = default;
    };

    static constexpr std::int64_t defaultPauseHours = 3;
    static constexpr std::int64_t defaultFixedHour = 5;

    std::variant<Off, Sessions, FixedHour> payload;

    static LongNight off() { return {Off{}}; }
    static LongNight sessions(std::int64_t pauseHours) { return {Sessions{pauseHours}}; }
    static LongNight fixedHour(std::int64_t hour) { return {FixedHour{hour}}; }
    Case kind() const { return static_cast<Case>(payload.index()); }

    // One shooting day per subject, in their order; none for a subject without a date, and none
    // for every subject when the setting is off.
    static std::vector<std::optional<ShootingDay>> day(std::span<const RenameSubject> subjects,
                                                       const LongNight& setting);
    static std::vector<std::optional<ShootingDay>> day(std::span<const RenameSubject* const> subjects,
                                                       const LongNight& setting);
    // The time of day of `time` on `day`; `time` itself when that lies outside what an Instant holds.
    static Instant placeOnDay(Instant time, ShootingDay day);

    bool operator==(const LongNight& other) const = default;
};

std::string_view toText(CounterReset reset);
std::optional<CounterReset> counterResetFromText(std::string_view text);

// A counter is {"start","step","padding","reset","position","continues"}; "continues" may be
// absent (false). A long night is {"off":{}}, {"sessions":{"pauseHours":3}} or {"fixedHour":{"_0":5}}.
void to_json(nlohmann::json& j, CounterReset reset);
void from_json(const nlohmann::json& j, CounterReset& reset);
void to_json(nlohmann::json& j, const Counter& counter);
void from_json(const nlohmann::json& j, Counter& counter);
void to_json(nlohmann::json& j, const LongNight& longNight);
void from_json(const nlohmann::json& j, LongNight& longNight);

}  // namespace varnelt

template <>
struct std::hash<varnelt::Counter> {
    std::size_t operator()(const varnelt::Counter& counter) const noexcept;
};
template <>
struct std::hash<varnelt::LongNight> {
    std::size_t operator()(const varnelt::LongNight& longNight) const noexcept;
};
