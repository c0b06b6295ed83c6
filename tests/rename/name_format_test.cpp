/*
 * Tests how a NameFormat renders its template and how it passes through JSON. Rendering replaces
 * counter placeholders and, with hundredths on, extends the seconds in date formats; other
 * placeholders come back as they were. The JSON test settles which keys may be absent on reading
 * and which must be there.
 */
#include "rename/name_format.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace varnelt {
namespace {

// The cases hand the number in themselves, so start and step stay at 1 and padding is the counter
// setting they vary.
NameFormat format(std::string text, std::int64_t padding = 0, bool hundredths = false) {
    return NameFormat{std::move(text), Counter{.start = 1, .step = 1, .padding = padding}, LongNight::off(),
                      hundredths};
}

TEST(NameFormat, putsTheNumberWhereTheCounterStandsAndAdjustsDateFormats) {
    struct Case {
        NameFormat format;
        std::optional<std::int64_t> number;
        std::string rendered;
    };
    // A width in the placeholder wins over the padding: {counter:4} with padding 2 turns 7 into
    // 0007. A width of x, -2 or nothing falls back to the padding and gives 07. The minus sign is
    // not counted, so -7 becomes -07.
    const std::vector<Case> cases = {
        {format("{date:yyyyMMdd-HHmmss}_{contatore}", 3, true), 12, "{date:yyyyMMdd-HHmmssSS}_012"},
        {format("IMG_{counter:4}", 2), 7, "IMG_0007"},
        {format("IMG_{counter:x}", 2), 7, "IMG_07"},
        {format("IMG_{counter:-2}", 2), 7, "IMG_07"},
        {format("IMG_{counter:}", 2), 7, "IMG_07"},
        {format("IMG_{Counter}", 2), -7, "IMG_-07"},
        {format("IMG_{counter}_{CONTATORE:3}"), 5, "IMG_5_005"},
        {format("IMG_{counter}"), std::nullopt, "IMG_"},
        {format("{date}_{created:HH.mm.ss.SSS}_{modified:ss-ss}", 0, true), 1,
         "{date}_{created:HH.mm.ss.SSS}_{modified:ss-ssSS}"},
        {format("{data:HHmmss}_{model:ss}", 0, true), 1, "{data:HHmmssSS}_{model:ss}"},
        {format("{date:HHmmss}", 0, false), 1, "{date:HHmmss}"},
        {format("a{{b}}_{ x :y}"), 1, "a{{b}}_{ x :y}"},
        {format("a{b_{counter}"), 1, "a{b_{counter}"},  // never closed: unchanged
    };
    for (const auto& c : cases) EXPECT_EQ(c.format.renderWithNumber(c.number), c.rendered) << c.format.templateText;

    // The given text goes in as it is at both counters; the width 4 adds no zeros to it.
    EXPECT_EQ(format("x_{counter:4}_{counter}").renderWithCounterText("\uE000"), "x_\uE000_\uE000");
    EXPECT_TRUE(format("{Counter}").usesCounter());
    EXPECT_TRUE(format("{contatore}{").usesCounter());
    // Doubled braces are literal text, so the counter between them does not count.
    EXPECT_FALSE(format("counter_{{counter}}").usesCounter());
    EXPECT_TRUE(NameFormat::isTextName("Testo"));
    EXPECT_FALSE(NameFormat::isCounterName("count"));

    struct Hundredths {
        const char* format;
        const char* adjusted;
    };
    // SS goes after the last ss only, and a format that already has fractions or has no seconds
    // stays unchanged.
    const std::vector<Hundredths> hundredths = {
        {"HHmmss", "HHmmssSS"}, {"HH.mm.ss.SSS", "HH.mm.ss.SSS"}, {"yyyyMMdd", "yyyyMMdd"}, {"ss-ss", "ss-ssSS"}};
    for (const auto& h : hundredths) EXPECT_EQ(NameFormat::withHundredths(h.format), h.adjusted);
}

TEST(NameFormat, readsWithoutLongNightAndHundredthsAndWritesAllFour) {
    // Long night and hundredths differ from what an absent key reads as, so losing either on the
    // way would break the equality below.
    const NameFormat full{
        "{date}_{counter:3}",
        Counter{.start = 1, .step = 2, .padding = 3, .reset = CounterReset::perDay, .continues = true},
        LongNight::sessions(3), true};
    const nlohmann::json written = full;
    EXPECT_EQ(written.size(), 4u);
    EXPECT_EQ(written.get<NameFormat>(), full);
    EXPECT_EQ(std::hash<NameFormat>{}(written.get<NameFormat>()), std::hash<NameFormat>{}(full));

    // Leaves out both optional keys and adds an unknown one, "note", which reading ignores.
    const auto read = nlohmann::json::parse(R"({"template":"x","counter":{"start":1,"step":1,"padding":0,)"
                                            R"("reset":"never","position":{"end":{}}},"note":1})")
                          .get<NameFormat>();
    EXPECT_EQ(read.longNight, LongNight::off());
    EXPECT_FALSE(read.hundredths);
    // In turn: no template, no counter, an empty counter, and a template that is not a string.
    for (const char* text : {R"({"counter":{"start":1,"step":1,"padding":0,"reset":"never","position":{"end":{}}}})",
                             R"({"template":"x"})", R"({"template":"x","counter":{},"hundredths":true})",
                             R"({"template":1,"counter":{"start":1,"step":1,"padding":0,"reset":"never",)"
                             R"("position":{"end":{}}}})"})
        EXPECT_THROW(nlohmann::json::parse(text).get<NameFormat>(), nlohmann::json::exception) << text;
}

}  // namespace
}  // namespace varnelt
