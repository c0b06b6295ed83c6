// Run by CTest also under other TZ values: every result must be the same in each.
#include "rename/counter.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/json_read.hpp"
#include "platform/json_writer.hpp"

namespace varnelt {
namespace {

using namespace std::chrono;

// 2024-03-07 at hh:mm GMT, plus whole days.
Instant at(int hour, int minute, int dayOffset = 0) {
    return Instant(sys_days(2024y / March / 7) + days(dayOffset) + hours(hour) + minutes(minute));
}

// Only the time and the folder vary, as these are what the reset keys and shooting days below
// depend on.
RenameSubject shotAt(std::optional<Instant> t, std::string folder = "/photos") {
    return RenameSubject(FileName::parse("IMG_1.CR2"), std::move(folder), t, std::nullopt, std::nullopt, {});
}

TEST(Counter, writesPaddedNumbersAndResetKeys) {
    struct Text {
        std::int64_t value, padding;
        std::string text;
    };
    // Padding counts digits and leaves the sign out, so -5 at 3 becomes -005. It is capped at 20
    // digits: a padding of 25 writes 19 zeros and the 5, and the 19-digit INT64_MAX gains a single
    // zero. A negative padding acts like none. INT64_MIN has no positive counterpart in 64 bits,
    // so its digits cannot come from a plain negation.
    const std::vector<Text> texts = {
        {7, 3, "007"},
        {-5, 3, "-005"},
        {1234, 2, "1234"},
        {5, 25, std::string(19, '0') + "5"},
        {0, 0, "0"},
        {3, -4, "3"},
        {INT64_MIN, 0, "-9223372036854775808"},
        {INT64_MAX, INT64_MAX, "09223372036854775807"},
    };
    for (const auto& t : texts) EXPECT_EQ((Counter{.padding = t.padding}.text(t.value)), t.text) << t.value;

    const Counter never{.reset = CounterReset::never}, perFolder{.reset = CounterReset::perFolder},
        perDay{.reset = CounterReset::perDay};
    const ShootingDay sixth = 2024y / March / 6;
    // The counter is held by reference, so the three counters above must outlive the table.
    struct Key {
        const Counter& counter;
        RenameSubject subject;
        std::optional<ShootingDay> day;
        std::string key;
    };
    // A shooting day passed in replaces the calendar day of the capture, so 01:30 on the 7th
    // counts under the 6th. Without a capture time the key is "undated" even when a day is given.
    // Month and day are written without leading zeros. 300 days after 7 March 2024 is 1 January
    // 2025, which checks the step into a new year.
    const std::vector<Key> keys = {
        {never, shotAt(at(10, 0)), std::nullopt, ""},
        {perFolder, shotAt(at(10, 0), "/a/b"), std::nullopt, "/a/b"},
        {perDay, shotAt(at(10, 0)), std::nullopt, "2024-3-7"},
        {perDay, shotAt(at(23, 30)), std::nullopt, "2024-3-7"},  // GMT, whatever the machine's zone
        {perDay, shotAt(at(1, 30)), sixth, "2024-3-6"},
        {perDay, shotAt(std::nullopt), sixth, "undated"},
        {perDay, shotAt(at(0, 0, 300)), std::nullopt, "2025-1-1"},
    };
    for (const auto& k : keys) EXPECT_EQ(k.counter.resetKey(k.subject, k.day), k.key) << k.key;
}

TEST(LongNight, assignsShootingDaysInTheCaptureCalendar) {
    const ShootingDay sixth = 2024y / March / 6, seventh = 2024y / March / 7, eighth = 2024y / March / 8;
    struct Case {
        const char* what;
        LongNight setting;
        std::vector<std::optional<Instant>> times;
        std::vector<std::optional<ShootingDay>> days;
    };
    // With a fixed hour, times before it belong to the previous day: at 5, 04:59 goes to the 6th
    // and 05:00 to the 7th, while at 24 even 23:59 goes back. A session takes the day of its first
    // shot and lasts until a gap longer than the pause. A negative pause acts like 0, and
    // INT64_MAX hours must not overflow when converted, so shots 400 days apart stay together. The
    // earliest Instant keeps its own date, as going back five hours would leave the range.
    const std::vector<Case> cases = {
        {"off", LongNight::off(), {at(1, 0), std::nullopt}, {std::nullopt, std::nullopt}},
        {"fixed hour", LongNight::fixedHour(5), {at(4, 59), at(5, 0), std::nullopt}, {sixth, seventh, std::nullopt}},
        {"fixed hour 0", LongNight::fixedHour(0), {at(0, 0)}, {seventh}},
        {"fixed hour 24", LongNight::fixedHour(24), {at(23, 59)}, {sixth}},
        // 20:00, 22:30, 01:00, 03:30 are one session; 07:00 (3.5 hours on) starts another. Given out
        // of order: the days follow the times.
        {"sessions",
         LongNight::sessions(3),
         {at(7, 0, 1), at(1, 0, 1), at(20, 0), std::nullopt, at(22, 30), at(3, 30, 1)},
         {eighth, seventh, seventh, std::nullopt, seventh, seventh}},
        {"sessions without pause",
         LongNight::sessions(0),
         {at(23, 0), at(0, 0, 1), at(23, 0)},
         {seventh, eighth, seventh}},
        {"negative pause", LongNight::sessions(-2), {at(23, 0), at(0, 0, 1)}, {seventh, eighth}},
        {"huge pause", LongNight::sessions(INT64_MAX), {at(1, 0), at(1, 0, 400)}, {seventh, seventh}},
        {"the earliest Instant", LongNight::fixedHour(5), {Instant::min()}, {1677y / September / 21}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<RenameSubject> subjects;
        for (const auto& t : c.times) subjects.push_back(shotAt(t));
        // The result has one entry per subject in the order given, though sessions are worked out
        // in time order; an undated subject gets no day.
        EXPECT_EQ(LongNight::day(subjects, c.setting), c.days);
    }

    // The time of day moves onto the shooting day; a day an Instant cannot hold leaves it.
    EXPECT_EQ(LongNight::placeOnDay(at(1, 30, 1) + nanoseconds(7), seventh), at(1, 30) + nanoseconds(7));
    // Nanoseconds in 64 bits end in the year 2262, so the year 3000 cannot be reached. 30 February
    // on the next line is no date at all, and the time is likewise returned unchanged.
    EXPECT_EQ(LongNight::placeOnDay(at(1, 30), 3000y / January / 1), at(1, 30));
    EXPECT_EQ(LongNight::placeOnDay(at(1, 30), 2024y / February / 30), at(1, 30));
    // The capture calendar stays at GMT, which is what makes the results independent of the
    // machine's TZ.
    EXPECT_EQ(RenameEngine::CaptureTime::calendar().secondsFromGMT(at(12, 0)), 0);
}

TEST(CounterJSON, writesAllFieldsAndReadsBackWhatItWrote) {
    // Sorted keys without spaces give one fixed text per value, so whole strings can be compared.
    const auto write = [](const auto& value) { return writeJson(nlohmann::json(value), JsonLayout::compactSorted()); };
    const Counter counter{.start = 42,
                          .step = -1,
                          .padding = 4,
                          .reset = CounterReset::perDay,
                          .position = InsertPosition::afterBlock(BlockRef::index(0)),
                          .continues = true};
    // An enum case becomes an object with the case name as its one key, and an unnamed value sits
    // under "_0". Nested cases repeat this, as in afterBlock holding index.
    EXPECT_EQ(write(counter),
              R"({"continues":true,"padding":4,"position":{"afterBlock":{"_0":{"index":{"_0":0}}}},"reset":"perDay",)"
              R"("start":42,"step":-1})");
    EXPECT_EQ(nlohmann::json::parse(write(counter)).get<Counter>(), counter);
    EXPECT_EQ(std::hash<Counter>{}(nlohmann::json::parse(write(counter)).get<Counter>()),
              std::hash<Counter>{}(counter));
    // A missing "continues" reads as false and an unknown key such as "note" is ignored, whereas
    // the other fields are required.
    const auto withoutContinues =
        nlohmann::json::parse(R"({"start":1,"step":1,"padding":0,"reset":"never","position":{"end":{}},"note":1})")
            .get<Counter>();
    EXPECT_FALSE(withoutContinues.continues);
    EXPECT_EQ(withoutContinues.position, InsertPosition::end());

    for (const auto& night : {LongNight::off(), LongNight::sessions(3), LongNight::fixedHour(5)})
        EXPECT_EQ(nlohmann::json::parse(write(night)).get<LongNight>(), night);
    EXPECT_EQ(write(LongNight::sessions(3)), R"({"sessions":{"pauseHours":3}})");
    EXPECT_EQ(write(LongNight::fixedHour(5)), R"({"fixedHour":{"_0":5}})");
    EXPECT_EQ(write(LongNight::off()), R"({"off":{}})");
    // The same number under two cases must still compare unequal.
    EXPECT_NE(LongNight::sessions(3), LongNight::fixedHour(3));

    // Two case names in one object are ambiguous. The message is compared too, so EXPECT_THROW
    // would not be enough, and ADD_FAILURE catches a parse that succeeds.
    try {
        nlohmann::json::parse(R"({"sessions":{"pauseHours":3},"off":{}})").get<LongNight>();
        ADD_FAILURE();
    } catch (const nlohmann::json::type_error& e) {
        EXPECT_EQ(JsonRead::description(e), "Invalid number of keys found, expected one.");
    }
    // In turn: a missing value, text where a number belongs, and null in place of the empty
    // object.
    for (const char* text : {R"({"sessions":{}})", R"({"fixedHour":{"_0":"5"}})", R"({"off":null})"})
        EXPECT_THROW(nlohmann::json::parse(text).get<LongNight>(), nlohmann::json::exception) << text;
    // The two long start values lie one step outside the signed 64-bit range. The parser reads the
    // first as unsigned and the second as floating point, so conversion must refuse them instead
    // of wrapping or rounding.
    for (const char* text : {
             R"({"start":1,"step":1,"reset":"never","position":{"end":{}}})",  // no padding
             R"({"start":1,"step":1,"padding":0,"reset":"daily","position":{"end":{}}})",
             R"({"start":1,"step":1,"padding":0,"reset":"never","position":{"end":{}},"continues":1})",
             R"({"start":9223372036854775808,"step":1,"padding":0,"reset":"never","position":{"end":{}}})",
             R"({"start":-9223372036854775809,"step":1,"padding":0,"reset":"never","position":{"end":{}}})",
             R"([])",
         })
        EXPECT_THROW(nlohmann::json::parse(text).get<Counter>(), nlohmann::json::exception) << text;
}

}  // namespace
}  // namespace varnelt
