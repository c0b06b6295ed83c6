/*
 * Checks the codes in braces that a text may hold and that the details of a shot replace.
 * makeContext supplies one base context, and the tests vary it by argument or by changing a copy.
 * expand writes the values in, while codes, emptyCodes and unknownCodes scan the text and report
 * what they find. The two sides read nested braces differently: expand takes a name from the first
 * open brace, the scanners from the innermost one. Names are folded before lookup, so case and
 * diacritics don't matter, but spaces do.
 */
#include "vocabulary/iptc_codes.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <nlohmann/json.hpp>

namespace varnelt {
namespace {

using namespace IPTCCodes;
using Names = std::vector<std::string>;

// 2024-03-05 08:07 in a zone one hour east of UTC.
const TimeZone& rome() {
    // A fixed offset has no daylight saving, so the expected hours hold for any date. The static
    // keeps the returned reference valid after the call.
    static const TimeZone zone = TimeZone::fixedOffset(3600);
    return zone;
}
Instant shot() {
    using namespace std::chrono;
    // 07:07:30 UTC, which is 08:07 in the zone above; the time code writes no seconds.
    return sys_days{year{2024} / 3 / 5} + hours{7} + minutes{7} + seconds{30};
}

// Defaults fill from the right, so a test that changes the number must also pass the date, camera
// and named values before it. The file name and zone are no parameters; tests that need others set
// them on the context.
Context makeContext(std::optional<Instant> date = shot(), std::optional<std::string> camera = "Canon EOS R5",
                    std::map<std::string, std::string> named = {}, std::optional<std::int64_t> number = 7,
                    std::optional<std::int64_t> total = 120) {
    return Context(date, std::move(camera), "IMG_0001.CR3", number, rome(), total, named);
}

TEST(IPTCCodes, listsTheSevenCodesWithTheirTokensAndDateNeeds) {
    struct Row {
        Code code;
        const char* name;
        const char* token;
        bool needsDate;
    };
    // The rows follow the order of allCodes(), which the loop compares by index. The second column
    // is the name used in text and JSON, the third the token put into a text; they differ in
    // language, and neither is accepted in place of the other.
    const Row rows[] = {
        {Code::date, "date", "{data}", true},
        {Code::time, "time", "{ora}", true},
        {Code::camera, "camera", "{fotocamera}", false},
        {Code::fileName, "fileName", "{nomefile}", false},
        {Code::number, "number", "{numero}", false},
        {Code::year, "year", "{anno}", true},
        {Code::total, "total", "{totale}", false},
    };
    ASSERT_EQ(allCodes().size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(allCodes()[i], rows[i].code);
        EXPECT_EQ(toText(rows[i].code), rows[i].name);
        EXPECT_EQ(token(rows[i].code), rows[i].token);
        EXPECT_EQ(needsDate(rows[i].code), rows[i].needsDate);
        EXPECT_EQ(codeFromText(rows[i].name), rows[i].code);
        EXPECT_EQ(nlohmann::json(rows[i].code), rows[i].name);
        EXPECT_EQ(nlohmann::json(rows[i].name).get<Code>(), rows[i].code);
    }
    // codeFromText wants the exact name. The looser spellings, such as "anno" or "filename", work
    // through aliases() and folding inside braces.
    for (const char* text : {"filename", "Date", "anno", "", "{data}"})
        EXPECT_EQ(codeFromText(text), std::nullopt) << text;
    EXPECT_THROW(nlohmann::json("anno").get<Code>(), nlohmann::json::exception);
}

TEST(IPTCCodes, aliasesHoldTheItalianAndEnglishNamesOfEachCode) {
    // Keys are in folded form, hence "filename" in lower case: a name from a text is folded before
    // it is looked up, so a key with a capital would never be found.
    const std::map<std::string, Code> expected = {
        {"data", Code::date},         {"date", Code::date},         {"ora", Code::time},
        {"time", Code::time},         {"fotocamera", Code::camera}, {"camera", Code::camera},
        {"nomefile", Code::fileName}, {"filename", Code::fileName}, {"file", Code::fileName},
        {"numero", Code::number},     {"number", Code::number},     {"anno", Code::year},
        {"year", Code::year},         {"totale", Code::total},      {"total", Code::total},
    };
    EXPECT_EQ(aliases(), expected);
    // The same address twice shows that the map is not built anew for each call.
    EXPECT_EQ(&aliases(), &aliases());
}

TEST(IPTCCodes, foldingRemovesCaseAndDiacriticsButNoSpaces) {
    EXPECT_EQ(foldName("DATA"), foldName("data"));
    EXPECT_EQ(foldName("Data"), foldName("data"));
    // Both sides lose case and accent: U+00E0 folds like a plain A.
    EXPECT_EQ(foldName("citt\u00E0"), foldName("CITTA"));
    EXPECT_EQ(foldName("CITT\u00C0"), foldName("citta"));
    // Since the spaces stay, "{ anno }" is not read as the year code.
    EXPECT_EQ(foldName(" anno "), " anno ");
}

TEST(IPTCCodes, contextFoldsTheKeysOfNamedValues) {
    const auto context = makeContext(shot(), "R5", {{"Fotografo", "Ada"}, {"Citt\u00E0", "Roma"}});
    EXPECT_EQ(context.named, (std::map<std::string, std::string>{{"fotografo", "Ada"}, {"citta", "Roma"}}));
    // Keys folding alike leave one entry holding one of the values.
    const auto merged = makeContext(shot(), "R5", {{"Evento", "A"}, {"EVENTO", "B"}});
    ASSERT_EQ(merged.named.size(), 1u);
    EXPECT_TRUE(merged.named.at("evento") == "A" || merged.named.at("evento") == "B");
}

TEST(IPTCCodes, contextsAreEqualOnlyWhenAllSevenFieldsAre) {
    const auto base = makeContext();
    EXPECT_EQ(base, makeContext());
    EXPECT_NE(base, makeContext(shot() + std::chrono::seconds(1)));
    EXPECT_NE(base, makeContext(std::nullopt));
    EXPECT_NE(base, makeContext(shot(), "Nikon Z8"));
    EXPECT_NE(base, makeContext(shot(), "Canon EOS R5", {{"a", "b"}}));
    EXPECT_NE(base, makeContext(shot(), "Canon EOS R5", {}, 8));
    EXPECT_NE(base, makeContext(shot(), "Canon EOS R5", {}, 7, 121));
    // The file name and the zone are changed on copies, as makeContext has no parameters for them.
    auto otherName = base;
    otherName.fileName = "IMG_0002.CR3";
    EXPECT_NE(base, otherName);
    auto otherZone = base;
    otherZone.timeZone = TimeZone::utc();
    EXPECT_NE(base, otherZone);
}

TEST(IPTCCodes, valuesOfBuiltInCodesFollowTheContext) {
    const auto context = makeContext();
    EXPECT_EQ(context.value(Code::date), "2024-03-05");
    EXPECT_EQ(context.value(Code::time), "08:07");
    EXPECT_EQ(context.value(Code::year), "2024");
    EXPECT_EQ(context.value(Code::camera), "Canon EOS R5");
    EXPECT_EQ(context.value(Code::fileName), "IMG_0001.CR3");
    EXPECT_EQ(context.value(Code::number), "7");
    EXPECT_EQ(context.value(Code::total), "120");

    // A missing date, camera, number or total gives the empty text rather than an error. The file
    // name is a plain string and is still there.
    const auto bare = makeContext(std::nullopt, std::nullopt, {}, std::nullopt, std::nullopt);
    for (auto code : {Code::date, Code::time, Code::year, Code::camera, Code::number, Code::total})
        EXPECT_EQ(bare.value(code), "") << toText(code);
    EXPECT_EQ(bare.value(Code::fileName), "IMG_0001.CR3");

    EXPECT_EQ(makeContext(shot(), "R5", {}, -3).value(Code::number), "-3");
    EXPECT_EQ(makeContext(shot(), "R5", {}, 0).value(Code::number), "0");
    // The lowest 64-bit value has no positive counterpart in the same type, so a conversion that
    // first flips the sign would overflow.
    EXPECT_EQ(makeContext(shot(), "R5", {}, std::numeric_limits<std::int64_t>::min()).value(Code::number),
              "-9223372036854775808");
    // The camera name is trimmed at both ends, including the no-break space U+00A0; the space
    // inside it stays.
    EXPECT_EQ(makeContext(shot(), "\t Canon R5 \u00A0").value(Code::camera), "Canon R5");
}

TEST(IPTCCodes, datesAreWrittenInTheContextsTimeZone) {
    using namespace std::chrono;
    // 23:30 UTC on New Year's Eve is already the next day and year one hour east.
    const Instant lateShot = sys_days{year{2023} / 12 / 31} + hours{23} + minutes{30};
    auto context = makeContext(lateShot);
    EXPECT_EQ(expand("{data} {ora} {anno}", context), "2024-01-01 00:30 2024");
    // The zone is applied at expansion, not when the context is built, so changing it on the same
    // context moves the date, hour and year.
    context.timeZone = TimeZone::utc();
    EXPECT_EQ(expand("{data} {ora} {anno}", context), "2023-12-31 23:30 2023");
    // Nine hours ahead, 23:30 UTC becomes 08:30 the next day. An unknown zone gives an empty
    // optional, and the branch below reports that instead of dereferencing it.
    if (auto tokyo = TimeZone::named("Asia/Tokyo")) {
        context.timeZone = *tokyo;
        EXPECT_EQ(expand("{date} {time}", context), "2024-01-01 08:30");
    } else {
        ADD_FAILURE() << "the time zone Asia/Tokyo is unknown";
    }
}

TEST(IPTCCodes, expandReplacesCodesByAnyAliasInAnyCase) {
    // The camera is two spaces, which trims to nothing and gives "[]" below. "anno" is also a
    // built-in alias, so its named value must never show.
    const auto context =
        makeContext(shot(), "  ", {{"anno", "named year"}, {"fotografo", "  Ada"}, {"Citt\u00E0", "Roma"}});
    // A group whose name is unknown stays with its braces, and so does an unclosed brace. In
    // "{a{anno}" the name read is "a{anno" and in "{{anno}}" it is "{anno"; neither exists, so the
    // year inside is not filled in.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{anno}", "2024"},
        {"{YEAR}", "2024"},
        {"{Data}", "2024-03-05"},
        {"{ora}", "08:07"},
        {"{ANNO}", "2024"},  // a built-in code wins over a named value folding alike
        {"{file}|{FileName}|{nomefile}", "IMG_0001.CR3|IMG_0001.CR3|IMG_0001.CR3"},
        {"{numero}/{TOTALE}", "7/120"},
        {"[{fotocamera}]", "[]"},
        {"{CITTA}, {citt\u00E0}", "Roma, Roma"},
        {"Foto:{fotografo}", "Foto:  Ada"},  // a named value stays untrimmed inside the text
        {"{fotografo}", "Ada"},              // and loses its spaces at the ends of the result
        {"{ anno }", "{ anno }"},
        {"{}", "{}"},
        {"{sconosciuto} {anno}", "{sconosciuto} 2024"},
        {"a { b", "a { b"},
        {"{anno} {x", "2024 {x"},
        {"{a{b}", "{a{b}"},
        {"{a{anno}", "{a{anno}"},  // the name runs from the first brace
        {"}{anno}}", "}2024}"},
        {"{{anno}}", "{{anno}}"},
        {"\t {anno} \n", "2024 \n"},  // only white space is trimmed, a line feed stays
        {" {x} ", "{x}"},             // trimmed even when nothing was replaced
    };
    // Tabs and spaces are trimmed from the ends of the finished text, so spaces brought in by a
    // value can go as well.
    for (const auto& [text, expected] : cases) EXPECT_EQ(expand(text, context), expected) << text;
}

TEST(IPTCCodes, expandLeavesATextWithoutBracesUntouched) {
    // Without an opening brace the text comes back byte for byte: its outer spaces are not
    // trimmed, a lone closing brace doesn't count, and bytes that are not valid UTF-8 pass
    // through.
    const auto context = makeContext();
    for (const char* text : {"  Ada Lovelace  ", "", "\t}\n", "\xFF\xFE broken"})
        EXPECT_EQ(expand(text, context), text);
}

TEST(IPTCCodes, expandWithoutADateEmptiesTheDateCodes) {
    const auto context = makeContext(std::nullopt);
    for (const char* text : {"{anno}", "{YEAR}", "{Data}", "{ora}"}) EXPECT_EQ(expand(text, context), "") << text;
    // Names come back as they were typed, without braces and in text order. {numero} is left out
    // because the context holds 7.
    EXPECT_EQ(emptyCodes("{anno} {YEAR} {Data} {ora} {numero}", context), (Names{"anno", "YEAR", "Data", "ora"}));
}

TEST(IPTCCodes, emptyNameIsAGroupOfItsOwnWhenNamedValuesHoldIt) {
    // The empty key turns "{}" into a code with a value. Without it the group is unknown and stays
    // as typed, as the last line shows.
    const auto context = makeContext(shot(), "R5", {{"", "vuoto"}});
    EXPECT_EQ(expand("<{}>", context), "<vuoto>");
    EXPECT_EQ(unknownCodes("{}", context), Names{});
    EXPECT_EQ(unknownCodes("{}", makeContext()), Names{"{}"});
}

TEST(IPTCCodes, codesListsBuiltInCodesInTextOrderWithRepeats) {
    // Two aliases of one code give the same entry twice; repeats are not merged.
    EXPECT_EQ(codes("{anno} - {nomefile} - {YEAR}"), (std::vector<Code>{Code::year, Code::fileName, Code::year}));
    // Only built-in codes are listed, so {fotografo} is passed over, and "{ anno }" fails for its
    // spaces.
    EXPECT_EQ(codes("{fotografo} {Ora} { anno }"), std::vector<Code>{Code::time});
    EXPECT_EQ(codes("no codes here"), std::vector<Code>{});
    // Scanners only see groups without an inner brace.
    EXPECT_EQ(codes("{a{anno}"), std::vector<Code>{Code::year});
}

TEST(IPTCCodes, emptyCodesNameBuiltInAndNamedCodesWithBlankValues) {
    // A value counts as empty when trimming white space leaves nothing: the camera and "progetto"
    // do, the missing number does too. "evento" holds a line feed, which is not trimmed, so it
    // counts as filled. {ignoto} has no value at all and belongs to unknownCodes.
    const auto context =
        makeContext(shot(), " \t", {{"progetto", " "}, {"evento", "\n"}, {"fotografo", "Ada"}}, std::nullopt);
    EXPECT_EQ(
        emptyCodes("{Fotocamera} {progetto} {evento} {fotografo} {numero} {nomefile} {ignoto} {PROGETTO}", context),
        (Names{"Fotocamera", "progetto", "numero", "PROGETTO"}));
    auto noName = context;
    noName.fileName = "";
    EXPECT_EQ(emptyCodes("{file}", noName), Names{"file"});
    EXPECT_EQ(emptyCodes("no braces", context), Names{});
}

TEST(IPTCCodes, unknownCodesReturnEachUnresolvedGroupWithItsBraces) {
    // {PROGETTO} resolves by folding and is not reported. From "{a{b}" the scanner takes the
    // innermost group "{b}", and {cliente} is listed once for each time it occurs.
    const auto context = makeContext(shot(), "R5", {{"Progetto", "Nozze"}});
    EXPECT_EQ(unknownCodes("{ anno } {anno} {PROGETTO} {cliente} {cliente} {a{b} {}", context),
              (Names{"{ anno }", "{cliente}", "{cliente}", "{b}", "{}"}));
    EXPECT_EQ(unknownCodes("plain } text", context), Names{});
    // A brace that is never closed forms no group, so nothing is reported.
    EXPECT_EQ(unknownCodes("{ unclosed", context), Names{});
}

TEST(IPTCCodes, scannersKeepNamesWithMultiByteLettersWhole) {
    const auto context = makeContext(shot(), "R5", {{"citt\u00E0", ""}});
    const std::string text = "\u00A9 {CITT\u00C0} \u2014 {n\u00F2me} \U0001F4F7{anno}";
    EXPECT_EQ(emptyCodes(text, context), Names{"CITT\u00C0"});
    EXPECT_EQ(unknownCodes(text, context), Names{"{n\u00F2me}"});
    EXPECT_EQ(expand(text, context), "\u00A9  \u2014 {n\u00F2me} \U0001F4F72024");
}

}  // namespace
}  // namespace varnelt
