/*
 * Checks how capture dates are parsed and shifted in two text forms, one with colons and a space,
 * the other with dashes and a T. Tables of cases go from text through parse to a shifted text or a
 * refusal, first on a calendar without clock changes, then on the wall clock of a named zone. One
 * test changes the TZ variable and puts it back, because the environment is shared by the whole
 * process.
 */
#include "capture_time/exif_date.hpp"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace varnelt {
namespace {

TimeZone rome() { return *TimeZone::named("Europe/Rome"); }

TEST(ExifDate, readsBothFormsAndNothingElse) {
    struct Case {
        std::string text;
        std::optional<ExifDate> date;
    };
    // The flag is true for the dash and T form. The limits come in pairs: second 60 parses and 61
    // does not, 1900 parses and 1899 does not.
    const Case cases[] = {
        {"2024:05:17 14:03:09", ExifDate{{2024, 5, 17, 14, 3, 9}, false}},
        {"2024-05-17T14:03:09", ExifDate{{2024, 5, 17, 14, 3, 9}, true}},
        {"2024:02:31 10:00:00", ExifDate{{2024, 2, 31, 10, 0, 0}, false}},  // the day is not checked
        {"1900:01:01 00:00:60", ExifDate{{1900, 1, 1, 0, 0, 60}, false}},
        {"2024:05:17T14:03:09", std::nullopt},  // mixed separators
        {"2024-05-17 14:03:09", std::nullopt},
        {"2024-05-17T14:03:09Z", std::nullopt},
        {"2024:05:17 14:03:0", std::nullopt},
        {"1899:12:31 23:59:59", std::nullopt},
        {"2024:13:01 00:00:00", std::nullopt},
        {"2024:00:01 00:00:00", std::nullopt},
        {"2024:01:00 00:00:00", std::nullopt},
        {"2024:01:32 00:00:00", std::nullopt},
        {"2024:01:01 24:00:00", std::nullopt},
        {"2024:01:01 00:60:00", std::nullopt},
        {"2024:01:01 00:00:61", std::nullopt},
        {"    :  :     :  :  ", std::nullopt},
        {"2024:01:01 0a:00:00", std::nullopt},
        {"+024:01:01 00:00:00", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ExifDate::parse(c.text), c.date) << c.text;
    EXPECT_EQ(ExifDate::parse("2024-05-17T14:03:09")->text(), "2024-05-17T14:03:09");
}

TEST(ExifDate, shiftsOnTheUTCCalendarInItsOwnForm) {
    struct Case {
        std::string text;
        std::int64_t seconds;
        std::optional<std::string> shifted;
    };
    // A result outside 1900 to 9999 is refused. The last shift fits easily in 64 bits, but its
    // 8099 * 366 = 2964234 days run several thousand past the end of 9999.
    const Case cases[] = {
        {"2024:12:31 23:30:00", 3600, "2025:01:01 00:30:00"},
        {"2024-12-31T23:30:00", 3600, "2025-01-01T00:30:00"},
        {"2024:03:31 01:30:00", 3600, "2024:03:31 02:30:00"},  // no daylight saving on UTC
        {"2024:10:27 02:30:00", -3600, "2024:10:27 01:30:00"},
        {"2024:02:28 12:00:00", 86400, "2024:02:29 12:00:00"},
        {"2024:02:31 10:00:00", 0, "2024:03:02 10:00:00"},  // lenient carry, even without a shift
        {"2024:12:31 23:59:60", 0, "2025:01:01 00:00:00"},
        {"9999:12:31 23:59:59", 1, std::nullopt},
        {"9999:12:31 23:00:00", 3600, std::nullopt},
        {"1900:01:01 00:00:00", -1, std::nullopt},
        {"2024:01:01 00:00:00", INT64_MAX, std::nullopt},
        {"2024:01:01 00:00:00", INT64_MIN, std::nullopt},
        {"1900:01:01 00:00:00", (9999LL - 1900) * 366 * 86400, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExifDate::parse(c.text)->shifted(c.seconds), c.shifted) << c.text << " " << c.seconds;
}

TEST(ExifDate, doesNotDependOnTheMachinesZone) {
    const char* old = std::getenv("TZ");
    // Copied before setenv, which may invalidate the pointer that getenv returned.
    const std::string saved = old ? old : "";
    ::setenv("TZ", "Europe/Rome", 1);
    const auto spring = ExifDate::parse("2024:03:31 01:00:00");
    // Rome's clocks skip 02:00 on this day, so a calculation in local time could not give this
    // text.
    EXPECT_EQ(spring->shifted(3600), "2024:03:31 02:00:00");
    // The result is the argument minus the date itself; in Rome's time these two readings lie only
    // 3600 seconds apart.
    EXPECT_EQ(spring->seconds(*ExifDate::parse("2024:03:31 03:00:00")), 7200);
    EXPECT_EQ(ExifDate::parse("2024:10:27 03:00:00")->seconds(*ExifDate::parse("2024:10:27 02:00:00")), -3600);
    EXPECT_EQ(ExifDate::parse("2024-10-27T01:30:00")->shifted(3600), "2024-10-27T02:30:00");
    // An unset TZ is not the same as an empty one, so the two are restored differently.
    if (old) ::setenv("TZ", saved.c_str(), 1);
    else ::unsetenv("TZ");
}

TEST(ExifDate, movesWallClockTimesOfAZoneAcrossItsChanges) {
    struct Case {
        std::string text;
        std::int64_t seconds;
        std::string shifted;
    };
    const Case cases[] = {
        // 01:30 + 1 h is 03:30 when clocks go forward at 02:00.
        {"2024:03:31 01:30:00", 3600, "2024:03:31 03:30:00"},
        // 02:30 never shows; read with the standard offset it is 03:30 summer time.
        {"2024:03:31 02:30:00", 0, "2024:03:31 03:30:00"},
        {"2024-03-31T02:30:00", 3600, "2024-03-31T04:30:00"},
        // 02:30 shows twice; the first is in summer time, an hour later it is 02:30 again.
        {"2024:10:27 02:30:00", 3600, "2024:10:27 02:30:00"},
        {"2024:10:27 01:30:00", 7200, "2024:10:27 02:30:00"},
        {"2024:06:01 10:00:00", -86400, "2024:05:31 10:00:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExifDate::parse(c.text)->shiftedInZone(c.seconds, rome()), c.shifted) << c.text;
    // 23:00 in Rome is 22:00 UTC, so an hour later UTC is still in 9999 but Rome's wall clock has
    // reached the year 10000.
    EXPECT_FALSE(ExifDate::parse("9999:12:31 23:00:00")->shiftedInZone(3600, rome()));
    using namespace std::chrono;
    // The first 02:30 is summer time, two hours ahead of UTC, hence 00:30 UTC.
    EXPECT_EQ(ExifDate::parse("2024:10:27 02:30:00")->instant(rome()),
              sys_seconds(sys_days(year{2024} / 10 / 27) + minutes(30)));
    // The skipped 02:30 is read one hour ahead of UTC, hence 01:30 UTC.
    EXPECT_EQ(ExifDate::parse("2024:03:31 02:30:00")->instant(rome()),
              sys_seconds(sys_days(year{2024} / 3 / 31) + hours(1) + minutes(30)));
}

}  // namespace
}  // namespace varnelt
