/*
 * Checks how metadata, author credits, frame numbers and dates become the text that goes into a
 * file name. A result is a value, a missing value, or an invalid format that still carries the
 * text written without that format. Dates can take two paths: a numeric shortcut for plain
 * patterns, or a pattern engine for the rest, and the two are compared over many instants and
 * zones. The last tests cover the shared cache of formatters, its emptying and its use from
 * several threads.
 */
#include "rename/variable_format.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "rename/printers.hpp"

namespace varnelt {
namespace {

using namespace std::chrono;
using V = VariableValue;
using K = MetadataKey;

// Half past eleven at night in UTC is already 8 March in Tokyo, so the day written shows which
// calendar was used.
const Instant kShot = Instant(sys_days(2024y / March / 7) + hours(23) + minutes(30) + seconds(5));

TEST(VariableFormat, writesMetadataValuesByTheirKindAndKey) {
    struct Case {
        MetadataKey key;
        MetadataValue value;
        // No format and an empty format are different inputs: for iso the first writes 400 and the
        // second is invalid, while for a date the empty format writes an empty value.
        std::optional<std::string> format;
        VariableValue expected;
    };
    const auto num = MetadataValue::number;
    const auto integer = MetadataValue::integer;
    const auto text = MetadataValue::text;
    // Integer widths pad with zeros, leave the sign out of the count (-5 at width 3 is -005) and
    // stop at 20 digits: width 25 gives 17 zeros and 400. A shutter of 0.004 is written as 1-250,
    // since 1 / 0.004 = 250. Durations are rounded to whole seconds before they are split, so 59.6
    // becomes 00-01-00 and not 00-00-60, and 3725.4 becomes 3600 + 120 + 5, or 01-02-05. Hours may
    // pass two digits.
    const std::vector<Case> cases = {
        {K::iso, integer(400), std::nullopt, V::value("400")},
        {K::iso, integer(400), "5", V::value("00400")},
        {K::iso, integer(400), "+5", V::value("00400")},
        {K::iso, integer(400), "x", V::invalidFormat("400")},
        {K::iso, integer(400), "-1", V::invalidFormat("400")},
        {K::iso, integer(400), "", V::invalidFormat("400")},
        {K::iso, integer(400), "9223372036854775808", V::invalidFormat("400")},
        {K::iso, integer(400), "25", V::value(std::string(17, '0') + "400")},
        {K::track, integer(-5), "3", V::value("-005")},
        {K::shutter, num(0.004), std::nullopt, V::value("1-250")},
        {K::shutter, num(0.3), std::nullopt, V::value("0.3")},
        {K::shutter, num(2), std::nullopt, V::value("2")},
        {K::shutter, num(0), std::nullopt, V::value("0")},
        {K::shutter, num(1e-10), std::nullopt, V::missing()},
        {K::aperture, num(2.8), std::nullopt, V::value("2.8")},
        {K::aperture, num(8.0), std::nullopt, V::value("8")},
        {K::aperture, num(2.8), "1", V::invalidFormat("2.8")},
        {K::focal, num(49.5), std::nullopt, V::value("50")},
        {K::fps, num(29.97), std::nullopt, V::value("29.97")},
        {K::fps, num(25.0), std::nullopt, V::value("25")},
        {K::fps, num(1e9), std::nullopt, V::missing()},
        {K::fps, num(std::nan("")), std::nullopt, V::missing()},
        {K::duration, num(59.6), std::nullopt, V::value("00-01-00")},
        {K::duration, num(3725.4), std::nullopt, V::value("01-02-05")},
        {K::duration, num(360000), std::nullopt, V::value("100-00-00")},
        {K::duration, num(59.6), "s", V::value("60")},
        {K::duration, num(59.6), "m", V::invalidFormat("00-01-00")},
        {K::date, MetadataValue::date(kShot), std::nullopt, V::value("2024-03-07")},
        {K::date, MetadataValue::date(kShot), "yyyyMMdd", V::value("20240307")},
        {K::date, MetadataValue::date(kShot), "dd/MM HH:mm", V::value("07/03 23:30")},  // cleaned later
        {K::date, MetadataValue::date(kShot), "", V::value("")},
        {K::created, MetadataValue::date(kShot), "yyyy-MM-dd HH", V::value("2024-03-08 08")},  // the file calendar
        {K::author, text("Mario Rossi"), "cognome", V::value("Rossi")},
        {K::author, text("Mario Rossi"), "INITIALS", V::value("MR")},
        {K::author, text("Mario Rossi"), "upper", V::invalidFormat("Mario Rossi")},
        {K::author, text("\u00A9 2024"), "surname", V::missing()},
        {K::city, text("Rome"), std::nullopt, V::value("Rome")},
        {K::city, text("Rome"), "upper", V::invalidFormat("Rome")},
    };
    // The zone matters only to the created case: 23:30 moves nine hours on to 08:30 the next day.
    // The date cases get the same zone and still write 7 March, 23:30.
    const TimeZone tokyo = *TimeZone::named("Asia/Tokyo");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(toText(c.key)) + " " + c.format.value_or("(none)"));
        EXPECT_EQ(VariableFormat::metadata(c.key, c.value, c.format, tokyo), c.expected);
    }
}

TEST(VariableFormat, writesAuthorsFramesAndReadsIntegers) {
    using VariableFormat::AuthorStyle;
    // The sign, the year and "Photo by" are dropped, which leaves three words. Joined capitalises
    // and runs them together, surname takes the last, initials the first letter of each.
    const std::string credit = "\u00A9 2024 Photo by anna maria rossi";
    EXPECT_EQ(VariableFormat::authorText(credit, AuthorStyle::joined), "AnnaMariaRossi");
    EXPECT_EQ(VariableFormat::authorText(credit, AuthorStyle::surname), "Rossi");
    EXPECT_EQ(VariableFormat::authorText(credit, AuthorStyle::initials), "AMR");
    EXPECT_EQ(VariableFormat::authorText("(C) Copyright : \u00E9mile\u00A9zola", AuthorStyle::joined),
              "\u00C9mileZola");
    // Only a sign and numerals, some of them not ASCII, are left here, so there is no name to
    // write.
    EXPECT_EQ(VariableFormat::authorText("\u00A9 2024 \u0662\u0660", AuthorStyle::joined), std::nullopt);
    // Style names are accepted in Italian and English, without regard to case. An unknown one
    // gives nothing, which the metadata table above sees as an invalid format.
    EXPECT_EQ(VariableFormat::authorStyle("Unito"), AuthorStyle::joined);
    EXPECT_EQ(VariableFormat::authorStyle("iniziali"), AuthorStyle::initials);
    EXPECT_EQ(VariableFormat::authorStyle("upper"), std::nullopt);

    struct Frame {
        const char* base;
        std::optional<std::string> format;
        VariableValue expected;
    };
    // The last run of digits counts, so DSC01234-2 gives 2. Without a format its zeros are kept;
    // with a width the number is padded afresh, so 0423 at width 3 becomes 423. Unlike the
    // metadata integers, a width of 21 is refused rather than cut to 20. A name without digits is
    // missing even when the format is good.
    const std::vector<Frame> frames = {
        {"IMG_0423", std::nullopt, V::value("0423")},
        {"IMG_0423", "3", V::value("423")},
        {"IMG_0423", "6", V::value("000423")},
        {"IMG_0423", "0", V::invalidFormat("0423")},
        {"IMG_0423", "21", V::invalidFormat("0423")},
        {"IMG_0423", "", V::invalidFormat("0423")},
        {"DSC01234-2", std::nullopt, V::value("2")},
        {"IMG_ABCD", "4", V::missing()},
        {"IMG_\u0661\u0662", std::nullopt, V::missing()},  // other numerals are no digits
    };
    for (const auto& f : frames) EXPECT_EQ(VariableFormat::frame(f.base, f.format), f.expected) << f.base;

    struct Integer {
        const char* text;
        std::optional<std::int64_t> value;
    };
    // The whole text must be one number with at most one sign. One past either tested upper bound
    // is refused, not clamped: 9223372036854775807 is read, 9223372036854775808 is not.
    const std::vector<Integer> integers = {
        {"42", 42},
        {"+7", 7},
        {"-0", 0},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {" 1", std::nullopt},
        {"1e3", std::nullopt},
        {"\u0661", std::nullopt},
        {"+-1", std::nullopt},
    };
    for (const auto& i : integers) EXPECT_EQ(VariableFormat::readInteger(i.text), i.value) << i.text;
}

// The numeric shortcut must write exactly what the pattern engine writes, or step aside.
TEST(VariableFormat, writesNumericDatesAsThePatternEngineDoes) {
    // These hold only field lengths that the shortcut takes, with digits and punctuation copied as
    // they stand. A pattern it declines belongs in the list at the end of this test.
    const std::vector<std::string> patterns = {"yyyyMMdd-HHmmssSS", "yyyy-MM-dd", "yy.M.d H:m:s", "y_MM_dd HHmm",
                                               "S SS SSS",          "dd/MM/yyyy", "HH:mm #1+2"};
    // The instants sit on edges: the last millisecond of a year, which is already the next year in
    // Tokyo; times before 1970, where the count is negative and must be rounded down to find the
    // day; and 999'999 nanoseconds, just short of a millisecond.
    const std::vector<Instant> instants = {
        kShot,
        Instant(sys_days(2024y / December / 31) + hours(23) + minutes(59) + seconds(59) + milliseconds(999)),
        Instant(sys_days(2000y / January / 1) + milliseconds(7)),
        Instant(sys_days(1969y / July / 20) + hours(20) + minutes(17) + milliseconds(40)),
        Instant(sys_days(1700y / January / 1) + hours(12)),
        Instant(sys_days(2262y / January / 1) + hours(1) + nanoseconds(999'999)),
    };
    const std::vector<TimeZone> zones = {TimeZone::utc(), *TimeZone::named("Asia/Tokyo"),
                                         *TimeZone::named("America/Los_Angeles"), TimeZone::fixedOffset(-5400)};
    for (const auto& pattern : patterns)
        for (const auto& at : instants)
            for (const auto& zone : zones) {
                const auto fast = VariableFormat::numericDate(pattern, at, zone);
                const std::string engine = dates::format(at, pattern, zone);
                // This must stop the test, because the next line reads the optional.
                ASSERT_TRUE(fast) << pattern;
                EXPECT_EQ(*fast, engine) << pattern;
            }
    // Names of months and days, quoted text, other letters and counts, other scripts and the
    // empty pattern go to the engine.
    for (const std::string pattern :
         {"MMM", "EEE", "'at' HH", "yyy", "yyyyy", "hh", "SSSS", "ddd", "a", "d\u00B7M", ""})
        EXPECT_FALSE(VariableFormat::numericDate(pattern, kShot, TimeZone::utc())) << pattern;
}

TEST(DateFormatterCache, isEmptiedWhenItGrowsPastSixtyFourFormatters) {
    const TimeZone zone = TimeZone::utc();
    // Fill it from wherever other tests left it: 65 new patterns at most leave it full or emptied.
    for (int i = 0; i < 66 && DateFormatterCache::size() != 65; ++i)
        DateFormatterCache::formatter("'fill " + std::to_string(i) + "'", zone);
    // The cache can rest at 65; only the next new pattern empties it, and that formatter is then
    // stored alone, which makes the size 1.
    ASSERT_EQ(DateFormatterCache::size(), 65u);
    const auto kept = DateFormatterCache::formatter("'one more'", zone);
    EXPECT_EQ(DateFormatterCache::size(), 1u);
    EXPECT_EQ(DateFormatterCache::formatter("'one more'", zone), kept);  // found, not made again
    EXPECT_EQ(kept->format(kShot), "one more");
}

// Formatters are shared between threads once made; the ThreadSanitizer build runs this too.
TEST(DateFormatterCache, servesSeveralThreadsAtOnce) {
    const TimeZone zone = TimeZone::utc();
    // The number is quoted text, so each i makes a distinct pattern and shows up in the output.
    // Seventy patterns exceed what the cache holds, so it is emptied while other threads are
    // formatting, and a formatter already handed out must stay usable.
    const auto pattern = [](int i) { return "yyyy-MM-dd '" + std::to_string(i) + "' HH:mm:ss"; };
    std::vector<std::thread> threads;
    // Each thread counts in its own element, so no lock is needed, and the vector is read only
    // after every join.
    std::vector<int> wrong(8, 0);
    for (int t = 0; t < 8; ++t) {
        // t is captured by value because the loop changes it while the threads run.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round)
                for (int i = 0; i < 70; ++i)
                    if (DateFormatterCache::formatter(pattern(i), zone)->format(kShot) !=
                        "2024-03-07 " + std::to_string(i) + " 23:30:05")
                        ++wrong[t];
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong, std::vector<int>(8, 0));
}

}  // namespace
}  // namespace varnelt
