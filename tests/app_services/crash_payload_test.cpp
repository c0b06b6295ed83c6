/*
 * Checks the crash report in the form it is sent: its JSON, its size limit and the cleaning of its
 * texts. One sample payload is compared with a stored file in both directions, and other tests
 * change single fields of it. Fitting shortens the system report first and the crash text when
 * there is no system report, using the same truncation mark that cut is tested for.
 */
#include "app_services/crash_payload.hpp"

#include <gtest/gtest.h>

#include "support/test_support.hpp"

using namespace varnelt;

namespace {

// The quotes, line breaks, tab and characters beyond ASCII are there to exercise the JSON
// escaping. A change here needs the same change in crash_payload.json, which is compared byte for
// byte.
CrashPayload samplePayload() {
    CrashPayload p;
    p.app = "credit";
    p.version = "1.4";
    p.build = "212 \u00B7 3f9c2ab";
    p.os = "6.1.0";
    p.model = "ThinkPad \"X1\"";
    p.arch = "x86_64";
    p.lang = "it";
    p.install = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
    p.crashedAt = "2025-03-01T09:30:00Z";
    p.crash =
        "Varnelt Rivodi 1.4 (212 \u00B7 3f9c2ab), started 2025-03-01T09:30:00Z, load address 0x55d0c0de0000\n\n"
        "Signal: SIGSEGV\n/usr/lib/x86_64-linux-gnu/libc.so.6(+0x3bfd0)";
    p.ips = "Process 4242 (varnelt) of user 1000 dumped core.\n\tStack trace: \u00E9";
    return p;
}

std::string text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

}  // namespace

TEST(CrashPayload, encodesToTheGoldenBytesAndReadsThemBack) {
    const auto golden = test::readBytes(std::string(VARNELT_FIXTURES) + "/crash_payload.json");
    EXPECT_EQ(text(samplePayload().encoded()), text(golden));
    EXPECT_EQ(CrashPayload::decode(golden), samplePayload());

    // A missing system report leaves its key out, while an empty one is written as an empty text,
    // so the two stay distinct.
    CrashPayload without = samplePayload();
    without.ips.reset();
    EXPECT_EQ(text(without.encoded()).find("\"ips\""), std::string::npos);
    without.ips = "";
    EXPECT_NE(text(without.encoded()).find("\"ips\":\"\""), std::string::npos);
}

TEST(CrashPayload, readingNeedsTheTenTextsAndIgnoresOtherKeys) {
    // The closing brace is left off so that each case can add keys; used alone, as in the last
    // case, it is broken JSON.
    const std::string full =
        R"({"app":"a","arch":"b","build":"c","crash":"d","crashedAt":"e","install":"f","lang":"g","model":"h","os":"i","version":"j")";
    struct Case {
        std::string json;
        bool readable;
        std::optional<std::string> ips;
    };
    // A null ips reads like a missing one, but a number there makes the whole payload unreadable.
    const Case cases[] = {
        {full + "}", true, std::nullopt},
        {full + R"(,"ips":null,"extra":[1]})", true, std::nullopt},
        {full + R"(,"ips":"r"})", true, "r"},
        {full + R"(,"ips":3})", false, std::nullopt},
        {R"({"app":"a"})", false, std::nullopt},
        {R"({"app":1,"arch":"b","build":"c","crash":"d","crashedAt":"e","install":"f","lang":"g","model":"h","os":"i","version":"j"})",
         false, std::nullopt},
        {"[]", false, std::nullopt},
        {full, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        auto payload =
            CrashPayload::decode(std::span(reinterpret_cast<const std::uint8_t*>(c.json.data()), c.json.size()));
        ASSERT_EQ(payload.has_value(), c.readable);
        if (payload) { EXPECT_EQ(payload->ips, c.ips); }
    }
}

TEST(CrashPayload, aSystemReportOf600000BytesIsCutToFitAndTheCrashStays) {
    CrashPayload p = samplePayload();
    p.ips = std::string(600'000, 'x');
    CrashPayload fitted = p.fitted(CrashPayload::sizeLimit);
    EXPECT_EQ(fitted.crash, p.crash);
    ASSERT_TRUE(fitted.ips);
    EXPECT_TRUE(fitted.ips->ends_with("\n[truncated]"));
    EXPECT_LE(fitted.encoded().size(), CrashPayload::sizeLimit);

    // Without a system report the crash text gives way.
    CrashPayload big = samplePayload();
    big.ips.reset();
    // The limit applies to the encoded size: these 700,000 characters come to 4,200,000 bytes, so
    // measuring the plain text would let far too much through.
    big.crash = std::string(700'000, '\x01');  // escaped as \u0001: six bytes each
    CrashPayload cut = big.fitted(CrashPayload::sizeLimit);
    EXPECT_LE(cut.encoded().size(), CrashPayload::sizeLimit);
    EXPECT_TRUE(cut.crash.ends_with("\n[truncated]"));
    EXPECT_EQ(samplePayload().fitted(CrashPayload::sizeLimit), samplePayload());
}

TEST(CrashPayload, cuttingNeverSplitsACharacterNorPilesUpMarks) {
    struct Case {
        std::string text;
        std::size_t dropping;
        std::string expected;
    };
    const Case cases[] = {
        {"abc\n[truncated]", 0, "abc\n[truncated]"},
        {"caff\u00E9", 0, "caff\n[truncated]"},
        {"caff\u00E9", 1, "caff\n[truncated]"},
        {"a\u20ACb", 1, "a\n[truncated]"},
        {"short", 99, "\n[truncated]"},
        {"abcdef", 2, "abcd\n[truncated]"},
        {"\xC3", 0, "\n[truncated]"},
    };
    for (const Case& c : cases) EXPECT_EQ(CrashPayload::cut(c.text, c.dropping), c.expected) << c.text;
}

TEST(CrashPayload, cleaningKeepsSixtyFourVisibleCharactersOrGivesAQuestionMark) {
    const std::string hundred(100, 'a');
    // Control and invisible characters are removed, not replaced by spaces, and the ends are
    // trimmed. A letter with its combining accent counts as one character, so the last case keeps
    // 64 characters in 65 code points and loses the x.
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {std::nullopt, "?"},
        {" \t \t", "?"},
        {"\x01\x02\u200B", "?"},
        {hundred, std::string(64, 'a')},
        {"Think\nPad\t X1 ", "ThinkPad X1"},
        {"  it\u200E", "it"},
        {std::string(63, 'e') + "e\u0301x", std::string(63, 'e') + "e\u0301"},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(CrashPayload::clean(input), expected) << input.value_or("<none>");
}

TEST(CrashPayload, summaryAndCrashLinesReadWholeLines) {
    struct Case {
        std::string crash;
        std::string summary;
        bool hasCrashLine;
    };
    // A crash line must begin its line with the exact word, so a leading space or a small letter
    // rules it out. A Memory line counts as one but gives no summary. Lines end at \n alone, which
    // leaves the \r in the last summary.
    const Case cases[] = {
        {"Varnelt Rivodi 1.4, started 2025-03-01T09:30:00Z", "Sudden quit", false},
        {"header\n\nException: std::runtime_error: boom\nframes\n\nSignal: SIGABRT\n",
         "Exception: std::runtime_error: boom", true},
        {"header\nMemory: out of memory", "Sudden quit", true},
        {"header\n Signal: SIGSEGV\nsignal: SIGBUS", "Sudden quit", false},
        {"header\nSignal: SIGSEGV\r\n", "Signal: SIGSEGV\r", true},
    };
    for (const Case& c : cases) {
        CrashPayload p = samplePayload();
        p.crash = c.crash;
        EXPECT_EQ(p.summary(), c.summary) << c.crash;
        EXPECT_EQ(p.hasCrashLine(), c.hasCrashLine) << c.crash;
    }
}
