/*
 * Checks the date code against fixed instants: formatting, strict parsing, ISO 8601 in both
 * directions, zone offsets, calendar fields and wall-clock lookups. Expected instants are built in
 * UTC, and a named zone that cannot be loaded ends the test with an exception. Several tests hold
 * one path against another: a reusable formatter against the one-shot call, reading against
 * writing, and calendar fields against formatted text. The TZ test changes the environment of the
 * whole process, so nothing else may read or set variables while it runs.
 */
#include "platform/dates.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace varnelt;
using namespace std::chrono;

namespace {

// The parts are added as plain durations with no zone applied, so an hour past 23 would run into
// the next day rather than fail.
Instant utcInstant(int y, unsigned mo, unsigned d, int h, int mi, int s) {
    return Instant(sys_days(year{y} / month{mo} / day{d}) + hours(h) + minutes(mi) + seconds(s));
}

// Turns an unknown zone into an exception carrying its name, so the test stops there instead of
// dereferencing an empty result.
TimeZone zone(const char* name) {
    auto z = TimeZone::named(name);
    if (!z) throw std::runtime_error(name);
    return *z;
}

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    // The old value is copied into a string before the change, because setenv and unsetenv may
    // invalidate the memory getenv points to. A null value removes the variable.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    // An empty old_ means the variable did not exist before, so it is removed again rather than
    // set to an empty string.
    ~ScopedEnv() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass literals.
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace

TEST(Dates, formatsWithAPatternInTheGivenZone) {
    const Instant at = utcInstant(2024, 3, 5, 7, 7, 9);
    struct Case {
        const char* zone;
        const char* pattern;
        const char* expected;
    };
    // All rows show 07:07:09 UTC on 5 March. Rome is one hour ahead and New York five behind,
    // while Pago Pago, eleven behind, is still at 20:07 on the 4th.
    const std::vector<Case> cases = {
        {"Europe/Rome", "yyyy-MM-dd HH:mm", "2024-03-05 08:07"},
        {"Europe/Rome", "yyyy", "2024"},
        {"America/New_York", "yyyy-MM-dd HH:mm:ss", "2024-03-05 02:07:09"},
        {"Asia/Tokyo", "EEEE d MMMM yyyy h a", "Tuesday 5 March 2024 4 PM"},
        {"Pacific/Kiritimati", "yyyy-MM-dd", "2024-03-05"},
        {"Pacific/Pago_Pago", "yyyy-MM-dd HH", "2024-03-04 20"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dates::format(at, c.pattern, zone(c.zone)), c.expected) << c.zone;
        // A formatter made once gives the same text.
        const DateFormatter formatter(c.pattern, zone(c.zone));
        EXPECT_TRUE(formatter.isValid());
        EXPECT_EQ(formatter.format(at), c.expected) << c.zone;
    }
    // Summer time in Rome.
    EXPECT_EQ(dates::format(utcInstant(2024, 7, 1, 10, 0, 0), "HH:mm", zone("Europe/Rome")), "12:00");
}

TEST(Dates, parsesTheWholeTextStrictly) {
    const TimeZone rome = zone("Europe/Rome");
    // The zone's offset on that date is taken off the wall time: one hour in March, two in July on
    // the next line.
    EXPECT_EQ(dates::parse("2024-03-05 08:07", "yyyy-MM-dd HH:mm", rome), utcInstant(2024, 3, 5, 7, 7, 0));
    EXPECT_EQ(dates::parse("2024-07-01 12:00", "yyyy-MM-dd HH:mm", rome), utcInstant(2024, 7, 1, 10, 0, 0));
    EXPECT_EQ(dates::parse("2024:03:05 08:07:09", "yyyy:MM:dd HH:mm:ss", TimeZone::utc()),
              utcInstant(2024, 3, 5, 8, 7, 9));
    // A trailing space, a missing time, 30 February and hour 25 each fail: leftover text is not
    // ignored and impossible fields do not roll over.
    for (const char* bad : {"2024-03-05 08:07 ", "2024-03-05", "2024-02-30 10:00", "2024-03-05 25:00", "", "oggi"})
        EXPECT_FALSE(dates::parse(bad, "yyyy-MM-dd HH:mm", rome)) << bad;
    // Outside what an Instant can hold.
    EXPECT_FALSE(dates::parse("0024-03-05", "yyyy-MM-dd", rome));
}

TEST(Dates, writesISO8601WithZOrAnOffset) {
    const Instant at = utcInstant(2024, 3, 5, 8, 7, 9) + milliseconds(45);
    // Without the fraction flag the 45 ms are dropped; with it they are padded to three digits, as
    // .045.
    EXPECT_EQ(dates::iso8601(at), "2024-03-05T08:07:09Z");
    EXPECT_EQ(dates::iso8601(at, TimeZone::utc(), true), "2024-03-05T08:07:09.045Z");
    EXPECT_EQ(dates::iso8601(at, zone("Europe/Rome")), "2024-03-05T09:07:09+01:00");
    // The offset is -12600 seconds, and 08:07:09 less three and a half hours is 04:37:09.
    EXPECT_EQ(dates::iso8601(at, TimeZone::fixedOffset(-(3 * 3600 + 30 * 60))), "2024-03-05T04:37:09-03:30");
}

TEST(Dates, readsISO8601BackToTheSameInstant) {
    const Instant at = utcInstant(2024, 3, 5, 8, 7, 9) + milliseconds(45);
    for (const TimeZone& z :
         {TimeZone::utc(), zone("Europe/Rome"), zone("Asia/Kolkata"), TimeZone::fixedOffset(-36000)}) {
        EXPECT_EQ(dates::parseISO8601(dates::iso8601(at, z, true)), at) << z.identifier();
        // This text holds whole seconds, so reading it back gives an instant 45 ms earlier.
        EXPECT_EQ(dates::parseISO8601(dates::iso8601(at, z)), at - milliseconds(45)) << z.identifier();
    }
    const Instant base = utcInstant(2024, 3, 5, 8, 7, 9);
    EXPECT_EQ(dates::parseISO8601("2024-03-05T10:07:09+0200"), base);
    EXPECT_EQ(dates::parseISO8601("2024-03-05T08:07:09.5Z"), base + milliseconds(500));
    // Digits past the ninth are cut off, so twelve digits give 123456789 ns.
    EXPECT_EQ(dates::parseISO8601("2024-03-05T08:07:09.123456789123Z"), base + nanoseconds(123456789));
    for (const char* bad : {"2024-03-05T08:07:09", "2024-03-05 08:07:09Z", "2024-03-05T08:07Z", "2024-13-05T08:07:09Z",
                            "2024-02-30T08:07:09Z", "2024-03-05T24:00:00Z", "2024-03-05T08:07:09.Z",
                            "2024-03-05T08:07:09+2", "2024-03-05T08:07:09Zx", "0024-03-05T08:07:09Z", ""})
        EXPECT_FALSE(dates::parseISO8601(bad)) << bad;
}

// This reader takes whole seconds followed by Z or an offset with a colon. It refuses +0200, which
// parseISO8601 accepts, and also .000 and a lowercase z.
TEST(Dates, readsWholeSecondInternetDatesOnly) {
    const Instant base = utcInstant(2024, 3, 5, 8, 7, 9);
    EXPECT_EQ(dates::parseISO8601WholeSeconds("2024-03-05T08:07:09Z"), base);
    EXPECT_EQ(dates::parseISO8601WholeSeconds("2024-03-05T10:07:09+02:00"), base);
    EXPECT_EQ(dates::parseISO8601WholeSeconds("2024-03-05T04:37:09-03:30"), base);
    EXPECT_EQ(dates::parseISO8601WholeSeconds(dates::iso8601(base)), base);
    for (const char* bad : {"2024-03-05T08:07:09.5Z", "2024-03-05T08:07:09.000Z", "2024-03-05T10:07:09+0200",
                            "2024-03-05T08:07:09", "2024-03-05T08:07:09z", "2024-03-05T08:07:09Z ", ""})
        EXPECT_FALSE(dates::parseISO8601WholeSeconds(bad)) << bad;
}

TEST(Dates, knowsZonesByNameAndOffset) {
    EXPECT_FALSE(TimeZone::named("Nowhere/Land"));
    EXPECT_FALSE(TimeZone::named(""));
    EXPECT_EQ(zone("Europe/Rome").identifier(), "Europe/Rome");
    EXPECT_EQ(zone("Europe/Rome").secondsFromGMT(utcInstant(2024, 1, 1, 0, 0, 0)), 3600);
    EXPECT_EQ(zone("Europe/Rome").secondsFromGMT(utcInstant(2024, 7, 1, 0, 0, 0)), 7200);
    EXPECT_EQ(TimeZone::fixedOffset(5 * 3600 + 45 * 60).identifier(), "GMT+05:45");
    EXPECT_EQ(TimeZone::fixedOffset(-3600).secondsFromGMT(Instant{}), -3600);
    EXPECT_EQ(TimeZone::fixedOffset(0), TimeZone::utc());
    EXPECT_EQ(TimeZone::utc().secondsFromGMT(Instant{}), 0);
    // An offset of 19 hours, 68400 seconds, throws rather than being clamped.
    EXPECT_THROW(TimeZone::fixedOffset(19 * 3600), std::invalid_argument);
}

TEST(Dates, givesTheCalendarFieldsTheFormatterWrites) {
    // Around daylight-saving changes (the remembered offset span must end exactly there), in
    // zones with half-hour and odd offsets, before 1970 and far ahead.
    std::vector<Instant> instants = {
        utcInstant(2024, 3, 31, 0, 59, 59), utcInstant(2024, 3, 31, 1, 0, 0),   utcInstant(2024, 10, 27, 0, 59, 59),
        utcInstant(2024, 10, 27, 1, 0, 0),  utcInstant(2024, 12, 31, 23, 0, 0), utcInstant(1969, 12, 31, 23, 59, 59),
        utcInstant(1916, 6, 3, 23, 0, 0),   utcInstant(2100, 2, 28, 23, 30, 0), utcInstant(2024, 4, 6, 15, 59, 59),
    };
    // 4391 hours are 182 days and 23 hours, so each step moves about half a year on and the hour
    // of day back by one. The 400 samples run from 1900 to late 2099 and meet both winter and
    // summer offsets.
    for (int i = 0; i < 400; ++i)
        instants.push_back(utcInstant(1900, 1, 1, 0, 0, 0) + hours(i * 4391) + seconds(i * 37));
    for (const char* name : {"Europe/Rome", "America/New_York", "Australia/Lord_Howe", "Asia/Kathmandu", "UTC"}) {
        const auto z = zone(name);
        for (const auto at : instants) {
            // The fields are padded to the widths of the pattern below, so both paths can be
            // compared as text.
            const auto t = dates::civil(at, z);
            char text[64];
            std::snprintf(text, sizeof text, "%04d-%02u-%02u %02u:%02u:%02u", t.year, t.month, t.day, t.hour, t.minute,
                          t.second);
            EXPECT_EQ(text, dates::format(at, "yyyy-MM-dd HH:mm:ss", z)) << name;
        }
    }
    // Taking an hour from 00:30 on 1 January crosses midnight, the month and the year at once.
    EXPECT_EQ(dates::civil(utcInstant(2024, 1, 1, 0, 30, 0), TimeZone::fixedOffset(-3600)),
              (dates::CivilTime{2023, 12, 31, 23, 30, 0}));
}

TEST(Dates, takesTheCurrentZoneFromTZ) {
    {
        ScopedEnv tz("TZ", "America/New_York");
        EXPECT_EQ(TimeZone::current().identifier(), "America/New_York");
    }
    {
        // POSIX lets TZ start with a colon; the identifier must come back without it.
        ScopedEnv tz("TZ", ":Asia/Tokyo");
        EXPECT_EQ(TimeZone::current().identifier(), "Asia/Tokyo");
    }
}

TEST(Dates, findsTheInstantOfAWallClockTimeAcrossDaylightSavingChanges) {
    const auto rome = zone("Europe/Rome");
    // A wall time is a local_seconds, tied to no zone, while utc below gives a sys_seconds, so the
    // compiler keeps the two from being mixed.
    auto wall = [](int y, unsigned mo, unsigned d, int h, int mi) {
        return local_seconds(local_days(year{y} / month{mo} / day{d}) + hours(h) + minutes(mi));
    };
    auto utc = [](int y, unsigned mo, unsigned d, int h, int mi) {
        return sys_seconds(sys_days(year{y} / month{mo} / day{d}) + hours(h) + minutes(mi));
    };
    EXPECT_EQ(rome.firstInstantShowing(wall(2024, 6, 1, 12, 0)), utc(2024, 6, 1, 10, 0));
    EXPECT_EQ(rome.firstInstantShowing(wall(2024, 1, 1, 12, 0)), utc(2024, 1, 1, 11, 0));
    // Clocks go forward from 02:00 to 03:00: 02:30 never shows.
    EXPECT_FALSE(rome.firstInstantShowing(wall(2024, 3, 31, 2, 30)));
    // 03:00 is the first reading after the gap and falls at 01:00 UTC, the moment of the change.
    EXPECT_EQ(rome.firstInstantShowing(wall(2024, 3, 31, 3, 0)), utc(2024, 3, 31, 1, 0));
    // Clocks go back from 03:00 to 02:00: 02:30 shows twice, first still in summer time.
    EXPECT_EQ(rome.firstInstantShowing(wall(2024, 10, 27, 2, 30)), utc(2024, 10, 27, 0, 30));
    // Standard offset and daylight addition are kept apart: 3600 and 3600 make the two hours in
    // force in July.
    EXPECT_EQ(rome.offsetsAt(utc(2024, 7, 1, 0, 0)), (TimeZone::Offsets{3600, 3600}));
    EXPECT_EQ(rome.offsetsAt(utc(9999, 12, 31, 0, 0)).standard, 3600);
    EXPECT_EQ(rome.offsetsAt(utc(1900, 1, 1, 0, 0)).total(), rome.offsetsAt(utc(1900, 1, 1, 0, 0)).standard);
    // Whole seconds reach the year 9999, whereas a 64-bit count of nanoseconds from 1970 ends in
    // 2262.
    EXPECT_EQ(TimeZone::utc().firstInstantShowing(wall(9999, 12, 31, 23, 59)), utc(9999, 12, 31, 23, 59));
}
