/*
 * Compares the subject and text of a report, character by character, for problems, ideas and
 * crashes, and checks the system data that goes into its head. The table test starts each case
 * from the same sample and lets a small function change it, so a case shows just what differs. The
 * expected texts also fix the order of the sections: comment, screen message, sudden quit,
 * details, diary. A section with nothing to show is left out, except the comment, which then reads
 * "(none)".
 */
#include "app_services/beta_report.hpp"

#include <gtest/gtest.h>

using namespace varnelt;

namespace {

// The kind keeps its default, which the first case shows to be a problem. Details are included by
// default too, as the last crash case prints them without asking.
BetaReport sampleReport() {
    BetaReport report;
    report.identity = AppIdentity::credit();
    report.system = {"1.4 (212 \u00B7 3f9c2ab)", "6.1.0", "?", "x86_64", {"it-IT", "en-GB"}};
    report.comment = "The preview froze.";
    return report;
}

}  // namespace

TEST(BetaReport, subjectsAndTextsOfEachKindOfReport) {
    struct Case {
        const char* name;
        std::function<void(BetaReport&)> change;
        std::string subjectEnd;
        std::string text;
    };
    const std::string head = "Varnelt Rivodi 1.4 (212 \u00B7 3f9c2ab)\nLinux 6.1.0, ?, x86_64, it-IT en-GB\n\n";
    // The Decoding line holds a path in the user's home, so it appears only when details are
    // included. The spare newlines at the end come down to one in both crash cases.
    const std::string crashLog =
        "Varnelt Rivodi 1.4, started 2025-03-01T09:30:00Z\nDecoding: /home/ann/x.CR3\n\nSignal: SIGSEGV\n\n\n";
    const Case cases[] = {
        {"plain problem", [](BetaReport&) {}, ": problem report", head + "\u2014 Comment\nThe preview froze.\n"},
        {"idea", [](BetaReport& r) { r.kind = BetaReport::Kind::idea; }, ": idea or request",
         head + "\u2014 Idea or request\nThe preview froze.\n"},
        {"blank comment", [](BetaReport& r) { r.comment = " \n\t"; }, ": problem report",
         head + "\u2014 Comment\n(none)\n"},
        {"idea with a crash, without details",
         [&](BetaReport& r) {
             // A crash outweighs the kind: the subject ends in "crash report" and the section is
             // headed Comment, not Idea or request.
             r.kind = BetaReport::Kind::idea;
             r.crash = crashLog;
             r.includesDetails = false;
             r.details = "library";
             r.diary = {"2025-03-01T09:30:00Z Launched"};
             r.context = "The templates could not be saved";
         },
         ": crash report",
         head + "\u2014 Comment\nThe preview froze.\n\n\u2014 On screen\nThe templates could not be saved\n\n"
                "\u2014 Sudden quit\nVarnelt Rivodi 1.4, started 2025-03-01T09:30:00Z\n\nSignal: SIGSEGV\n"},
        {"crash with details and diary",
         [&](BetaReport& r) {
             r.crash = crashLog;
             r.details = "library";
             r.diary = {"2025-03-01T09:30:00Z Launched", "2025-03-01T09:31:00Z Quit"};
         },
         ": crash report",
         head + "\u2014 Comment\nThe preview froze.\n\n\u2014 Sudden quit\nVarnelt Rivodi 1.4, started "
                "2025-03-01T09:30:00Z\n"
                "Decoding: /home/ann/x.CR3\n\nSignal: SIGSEGV\n\n\u2014 Details\nlibrary\n\n\u2014 What happened\n"
                "2025-03-01T09:30:00Z Launched\n2025-03-01T09:31:00Z Quit\n"},
        {"empty diary and no languages", [](BetaReport& r) { r.system.languages.clear(); }, ": problem report",
         "Varnelt Rivodi 1.4 (212 \u00B7 3f9c2ab)\nLinux 6.1.0, ?, x86_64, \n\n\u2014 Comment\nThe preview froze.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BetaReport report = sampleReport();
        c.change(report);
        EXPECT_EQ(report.subject(), "Varnelt Rivodi 1.4 (212 \u00B7 3f9c2ab)" + c.subjectEnd);
        EXPECT_EQ(report.text(), c.text);
    }
}

TEST(BetaReport, theSystemProbeReadsKernelNumbersAndNeverFails) {
    // Reading stops at the first part that is not a number, and missing places become 0: "4.x.9"
    // gives 4.0.0 without using the 9. A number too large is held at 999999999, and the parts
    // after it are still read.
    const std::pair<const char*, const char*> releases[] = {
        {"6.1.0-18-amd64", "6.1.0"},
        {"5.15", "5.15.0"},
        {"6.8.12+rpt-rpi-v8", "6.8.12"},
        {"", "0.0.0"},
        {"4.x.9", "4.0.0"},
        {"99999999999999999999.1.2", "999999999.1.2"},
    };
    for (auto [release, expected] : releases)
        EXPECT_EQ(BetaReport::System::versionNumbers(release), expected) << release;

    BetaReport::System system = BetaReport::System::current();
    EXPECT_FALSE(system.model.empty());
    // The probe already reduces the release to three numbers, so reducing it again must change
    // nothing.
    EXPECT_EQ(system.os, BetaReport::System::versionNumbers(system.os));
    EXPECT_NE(system.app.find(" ("), std::string::npos);
    EXPECT_FALSE(system.architecture.empty());
}

TEST(BetaReport, kindsReadAndWriteTheirTexts) {
    EXPECT_EQ(toText(BetaReport::Kind::idea), "idea");
    EXPECT_EQ(betaReportKindFromText("problem"), BetaReport::Kind::problem);
    // The match is case-sensitive, and an unknown text gives no kind instead of a default one.
    EXPECT_EQ(betaReportKindFromText("Idea"), std::nullopt);
}
