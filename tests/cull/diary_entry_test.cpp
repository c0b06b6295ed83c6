/*
 * Pins the text form of a diary entry in both directions. Entries built by viewed and everyField
 * go through line() and are compared byte for byte, then read back with decodeLine and compared as
 * values. Handwritten lines show what decodeLine accepts, and CullDiary::entries applies the same
 * reading to a whole buffer. The last test hands the lines to jq, a JSON reader that shares no
 * code with the diary.
 */
#include "cull/diary_entry.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "cull/cull_diary.hpp"
#include "platform/byte_span.hpp"
#include "support/test_support.hpp"

namespace varnelt {
namespace {

using namespace std::chrono_literals;

// A whole second, so that an entry with this time equals itself after being written and read.
const Instant kTime = *dates::parseISO8601("2024-05-17T09:30:12Z");

DiaryEntry viewed(std::string path, Instant time = kTime) {
    return {DiaryEntry::Kind::viewed, std::move(path), {}, time, {}, {}, {}, {}, {}};
}

// Sets each member, so a field lost in writing or reading breaks the comparison. The doubles have
// awkward fractions, and 0.1 has no exact binary form, so they also show that numbers are written
// short yet read back to the same value.
DiaryEntry everyField() {
    return {DiaryEntry::Kind::marks,
            "/Users/ann/A001.CR3",
            Marks(4, LabelColor::red, Flag::pick, 5),
            kTime,
            FileIdentity{123, 1715938212},
            SidecarStamp{456, "cbf29ce484222325", 1715938212.25},
            DiaryEntry::Origin::moved,
            1715938212.123456,
            0.1};
}

TEST(DiaryEntry, writesCompactSortedLinesWithEscapedSlashesAndWholeSeconds) {
    // Keys come in alphabetical order, fields without a value are left out, and the line feed
    // belongs to the line. diaryText and other callers rely on that when they join lines with
    // nothing between them.
    EXPECT_EQ(viewed("/x/y.jpg").line(),
              "{\"kind\":\"viewed\",\"path\":\"\\/x\\/y.jpg\",\"time\":\"2024-05-17T09:30:12Z\"}\n");
    EXPECT_EQ(
        everyField().line(),
        R"({"at":1715938212.123456,"identity":{"modified":1715938212,"size":123},"kind":"marks",)"
        R"("marks":{"color":"red","flag":1,"rotation":5,"stars":4},"origin":"moved","path":"\/Users\/ann\/A001.CR3",)"
        R"("stamp":{"hash":"cbf29ce484222325","modified":1715938212.25,"size":456},"time":"2024-05-17T09:30:12Z",)"
        R"("upTo":0.1})"
        "\n");
    // Empty marks are written whole; the fraction of a second of `time` is dropped, `at` keeps it.
    DiaryEntry cleared{DiaryEntry::Kind::marks, "a\"b\\c", Marks(), kTime + 999ms, {}, {}, {}, 1.5, {}};
    // Stars and flag are written even at zero, while a missing colour and rotation are left out.
    // That keeps cleared marks distinct from an entry with no marks at all.
    EXPECT_EQ(cleared.line(),
              R"({"at":1.5,"kind":"marks","marks":{"flag":0,"stars":0},"path":"a\"b\\c","time":"2024-05-17T09:30:12Z"})"
              "\n");
    auto back = DiaryEntry::decodeLine(cleared.line());
    ASSERT_TRUE(back);
    // The added 999 ms are cut off, not rounded up: the line says 09:30:12, not 09:30:13.
    EXPECT_EQ(back->time, kTime);
    EXPECT_EQ(back->at, 1.5);
    EXPECT_EQ(DiaryEntry::decodeLine(everyField().line()), everyField());
}

// Each step starts from a valid entry and spoils one field, so the exception can only come from
// that field. JSON has no form for NaN or infinity, and the byte 0xff never occurs in UTF-8.
TEST(DiaryEntry, refusesToEncodeWhatJSONCannotHold) {
    DiaryEntry entry = everyField();
    entry.at = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW((void)entry.line(), std::invalid_argument);
    entry = everyField();
    entry.upTo = std::numeric_limits<double>::infinity();
    EXPECT_THROW((void)entry.line(), std::invalid_argument);
    entry = everyField();
    entry.path = "/x/\xff.jpg";
    EXPECT_THROW((void)entry.line(), std::invalid_argument);
}

TEST(DiaryEntry, readsTheLinesThatAreEntriesAndSkipsEachOtherOnItsOwn) {
    struct Case {
        const char* line;
        bool reads;
    };
    // The accepted lines show the tolerance: a plain or escaped slash, a time with an offset,
    // unknown keys, null for a missing value, and whole numbers where a double is stored. The
    // refused ones show that a single bad field rejects the entire entry: a fraction in the time,
    // an unknown kind, origin or colour, a value of the wrong type, an identity or stamp with a
    // part missing. No partly filled entry is ever returned for them.
    const Case cases[] = {
        {R"({"kind":"viewed","path":"\/a.jpg","time":"2024-05-17T09:30:12Z"})", true},
        {R"({"kind":"viewed","path":"/a.jpg","time":"2024-05-17T11:30:12+02:00","note":"extra key"})", true},
        {R"({"kind":"marks","path":"a","time":"2024-05-17T09:30:12Z","origin":null,"marks":null,"at":null})", true},
        {R"({"kind":"marks","path":"a","time":"2024-05-17T09:30:12Z","at":17,"upTo":-3.5})", true},
        {R"({"kind":"viewed","path":"a","time":"2024-05-17T09:30:12.123Z"})", false},
        {R"({"kind":"rating","path":"a","time":"2024-05-17T09:30:12Z"})", false},
        {R"({"kind":"marks","path":"a","time":"2024-05-17T09:30:12Z","origin":"camera"})", false},
        {R"({"kind":"viewed","time":"2024-05-17T09:30:12Z"})", false},
        {R"({"kind":"viewed","path":"a"})", false},
        {R"({"path":"a","time":"2024-05-17T09:30:12Z"})", false},
        {R"({"kind":"viewed","path":7,"time":"2024-05-17T09:30:12Z"})", false},
        {R"({"kind":"marks","path":"a","time":"2024-05-17T09:30:12Z","at":"17"})", false},
        {R"({"kind":"marks","path":"a","time":"2024-05-17T09:30:12Z","marks":{"stars":"3"}})", false},
        {R"({"kind":"marks","path":"a","time":"2024-05-17T09:30:12Z","marks":{"color":"pink"}})", false},
        {R"({"kind":"marks","path":"a","time":"2024-05-17T09:30:12Z","identity":{"size":1}})", false},
        {R"({"kind":"sidecar","path":"a","time":"2024-05-17T09:30:12Z","stamp":{"size":1,"hash":"x"}})", false},
        {R"({"kind":"viewed","path":"a","time":"2024-05-17 09:30:12Z"})", false},
        {R"({"kind":"viewed","path":"a","time":"2024-05-17T09:30:12"})", false},
        {R"(["kind","viewed"])", false},
        {R"({"kind":"viewed","path":"a","time":"2024-05-17T09:30:12Z")", false},
        {"\xff\xfe", false},
    };
    for (const auto& c : cases) EXPECT_EQ(DiaryEntry::decodeLine(c.line).has_value(), c.reads) << c.line;
    // This line gives 11:30:12 at +02:00, which is 09:30:12 in UTC, so it is written again with
    // the same time text as kTime, and with its slash escaped.
    auto noted = DiaryEntry::decodeLine(cases[1].line);
    ASSERT_TRUE(noted);
    EXPECT_EQ(noted->line(), viewed("/a.jpg").line()) << "an unknown key is not written again";
}

TEST(DiaryEntry, aDiaryReadsAroundBlankAndBadLinesAndWithoutAFinalLineFeed) {
    const std::string a = viewed("/a").line(), b = viewed("/b").line(), c = viewed("/c").line();
    // Mixes blank lines, text that is not JSON, and valid JSON that is not an entry. The last
    // entry loses its line feed, as the end of the buffer also ends a line.
    const std::string text = "\n\n" + a + "garbage\n\n" + b +
                             R"({"kind":"rating"})"
                             "\n" +
                             c.substr(0, c.size() - 1);
    const auto found = CullDiary::entries(bytesOf(text));
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].path, "/a");
    EXPECT_EQ(found[1].path, "/b");
    EXPECT_EQ(found[2].path, "/c");
    // An empty buffer gives no entries and is not an error.
    EXPECT_TRUE(CullDiary::entries({}).empty());
}

TEST(DiaryEntry, jqReadsEveryLine) {
    test::TempDir dir;
    std::string text;
    DiaryEntry odd = everyField();
    // Spaces, quotes, a letter outside ASCII and a tab each need correct escaping or encoding to
    // come through another reader unchanged.
    odd.path = "/Volumes/Scatti di Anna \"2024\"/\u00c8 qui\t/IMG_0001.CR3";
    for (const auto& e : {viewed("/x/y.jpg"), everyField(), odd}) text += e.line();
    test::writeText(dir / "diario.jsonl", text);
    // Needs jq on the search path. It prints one path per line as JSON, with plain slashes, while
    // quotes and the tab stay escaped.
    const std::string out = test::run("jq -c '.path' " + (dir / "diario.jsonl").string());
    EXPECT_EQ(
        out,
        "\"/x/y.jpg\"\n\"/Users/ann/A001.CR3\"\n\"/Volumes/Scatti di Anna \\\"2024\\\"/\u00c8 qui\\t/IMG_0001.CR3\"\n");
}

}  // namespace
}  // namespace varnelt
