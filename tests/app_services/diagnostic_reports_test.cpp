/*
 * Checks how DiagnosticReports finds the report belonging to a crash and what text it lets out.
 * Each test writes report files with chosen dates, or supplies journal entries through a callback,
 * points the scanner's public fields at them and compares the returned text. A search takes the
 * crash date and a later queueing date; the window runs from 60 s before the first to 600 s after
 * the second, and the earliest matching report wins. The static parsers are also tested alone,
 * without files.
 */
#include "app_services/diagnostic_reports.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/file_ops.hpp"
#include "support/test_support.hpp"

using namespace varnelt;
using std::chrono::seconds;

namespace {

// 2025-03-01 09:30:00 UTC, the same moment as the Date line of the apport fixture; the other
// report dates are offsets from it.
const Instant crashed = Instant(seconds(1'740'821'400));

// The search goes by file times, so they are set after the text is written; writing afterwards
// would move the date to the present. Fractions of a second are dropped.
void writeDated(const std::filesystem::path& file, const std::string& text, Instant date) {
    test::writeText(file, text);
    const auto s = std::chrono::duration_cast<seconds>(date.time_since_epoch()).count();
    struct timespec when {
        static_cast<time_t>(s), 0
    };
    // A failed ASSERT here leaves only this helper; the calling test goes on.
    ASSERT_EQ(fileops::setTimes(file, when, when), 0);
}

// The report has two lines, a header object and then the body with the process list. The parser
// reads the body from the second line, so the line break matters.
std::string jetsam(const std::string& processes) {
    return "{\"bug_type\":\"298\"}\n{\"processes\":[" + processes + "]}";
}

// Lines starting with a space continue the field above. CoreDump and ProcEnviron are blocks that
// must vanish with their continuation lines, while Stacktrace is a block that must stay with its
// own.
const char* const apportReport =
    "ProblemType: Crash\n"
    "CoreDump: base64\n"
    " H4sICAAAAAAC/0NvcmVEdW1wAA==\n"
    " AAAA\n"
    "Date: Sat Mar  1 09:30:00 2025\n"
    "ExecutablePath: /opt/varnelt/bin/varnelt\n"
    "ProcCmdline: /opt/varnelt/bin/varnelt /home/ann/Photos\n"
    "ProcCwd: /home/ann/Photos\n"
    "ProcEnviron:\n"
    " LANG=it_IT.UTF-8\n"
    " SHELL=/bin/bash\n"
    "Signal: 11\n"
    "Stacktrace:\n"
    " #0  0x000055d0c0de1234 in crash ()\n";

}  // namespace

TEST(DiagnosticReports, theWindowAndTheNamesDecideWhichCrashReportCounts) {
    struct Report {
        const char* name;
        int secondsAfterCrash;
    };
    struct Case {
        const char* title;
        // The order of this list is not the order of dates: in the two-day case the later report
        // comes first, so taking the first one written would fail.
        std::vector<Report> reports;
        int queuedAfterCrash;
        std::optional<std::string> expected;
    };
    // With the queueing date equal to the crash, +601 s lies one second outside the window. With
    // queueing two days later the window ends at 172,800 + 600 s, so reports at 86,400 s and
    // 86,460 s both lie inside and the earlier is taken. Names are matched with case, and
    // "varnelt" must be followed by the dash.
    const Case cases[] = {
        {"30 s before counts", {{"varnelt-2025-03-01-093000.ips", -30}}, 0, "varnelt-2025-03-01-093000.ips"},
        {"61 s before does not", {{"varnelt-a.ips", -61}}, 0, std::nullopt},
        {"queued two days later: one day after counts, the earlier wins",
         {{"varnelt-later.ips", 86'400 + 60}, {"varnelt-one-day.ips", 86'400}},
         2 * 86'400,
         "varnelt-one-day.ips"},
        {"600 s past the later date is the end", {{"varnelt-b.ips", 601}}, 0, std::nullopt},
        {"other extensions and processes do not count",
         {{"varnelt-c.IPS", 0}, {"varnelt-d.crash", 0}, {"varneltx-e.ips", 0}, {"other-f.ips", 0}},
         0,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        test::TempDir dir;
        // Each file holds its own name as text, so the returned text tells which file was chosen.
        for (const Report& r : c.reports) writeDated(dir / r.name, r.name, crashed + seconds(r.secondsAfterCrash));
        DiagnosticReports reports;
        reports.directory = dir.path();
        reports.processName = "varnelt";
        EXPECT_EQ(reports.crashReport(crashed, crashed + seconds(c.queuedAfterCrash)), c.expected);
    }
}

TEST(DiagnosticReports, outOfMemoryReasonsOfThisProcess) {
    const std::string longName = "VarneltRivodiApplication";  // 24 characters
    struct Case {
        std::string report;
        std::optional<std::string> reason;
    };
    // A process name cut to its first 15 characters still matches; one cut to 14 does not. An
    // entry without a reason is passed over for the next. Reasons keep ASCII letters, digits and
    // hyphens, so "per process. limité 2" becomes "perprocesslimit2"; if nothing is left the
    // answer is "unknown", and 50 letters are cut to 40. A body that is not JSON, or whose
    // processes is no array, gives nothing.
    const Case cases[] = {
        {jetsam(R"({"name":"VarneltRivodiAp","reason":"vm-pageshortage"})"), "vm-pageshortage"},  // 15 characters
        {jetsam(R"({"name":"VarneltRivodiA","reason":"x"})"), std::nullopt},                      // 14 characters
        {jetsam(R"({"name":"VarneltRivodiApplication","reason":"highwater"})"), "highwater"},
        {jetsam(R"({"name":"VarneltRivodiApplication"},{"name":"VarneltRivodiApplication","reason":"fc-thrashing"})"),
         "fc-thrashing"},
        {jetsam(R"({"name":"VarneltRivodiApplication","reason":"per process. limité 2"})"), "perprocesslimit2"},
        {jetsam(R"({"name":"VarneltRivodiApplication","reason":"éé ..."})"), "unknown"},
        {jetsam(R"({"name":"VarneltRivodiApplication","reason":")" + std::string(50, 'r') + "\"}"),
         std::string(40, 'r')},
        {"{\"processes\":[{\"name\":\"VarneltRivodiApplication\",\"reason\":\"x\"}]}", std::nullopt},  // no first line
        {"first\n{\"processes\":{}}", std::nullopt},
        {"first\nnot json", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(DiagnosticReports::jetsamReason(c.report, longName), c.reason) << c.report;
    // A name shorter than 15 characters is matched as it is.
    EXPECT_EQ(DiagnosticReports::jetsamReason(jetsam(R"({"name":"a","reason":"r"})"), "a"), "r");

    // In a folder: the reports in the window, oldest first; one without a second line is passed over.
    test::TempDir dir;
    // File 4 is 61 s before the crash and so outside the window, and file 1 has no body. Of the
    // other two, file 3 is dated +10 s and file 2 +20 s, so "early" wins although its file name
    // sorts later.
    writeDated(dir / "JetsamEvent-1.ips", "no second line", crashed + seconds(5));
    writeDated(dir / "JetsamEvent-2.ips", jetsam(R"({"name":"VarneltRivodiApplication","reason":"late"})"),
               crashed + seconds(20));
    writeDated(dir / "JetsamEvent-3.ips", jetsam(R"({"name":"VarneltRivodiApplication","reason":"early"})"),
               crashed + seconds(10));
    writeDated(dir / "JetsamEvent-4.ips", jetsam(R"({"name":"VarneltRivodiApplication","reason":"old"})"),
               crashed - seconds(61));
    DiagnosticReports reports;
    reports.systemDirectory = dir.path();
    reports.processName = longName;
    EXPECT_EQ(reports.jetsamReason(crashed, crashed), "early");
    EXPECT_EQ(DiagnosticReports::standard().jetsamReason(crashed, crashed), std::nullopt);  // no such source here
}

TEST(DiagnosticReports, linuxReportsLoseTheCoreTheEnvironmentAndTheCommandLine) {
    const std::filesystem::path exe = "/opt/varnelt/bin/varnelt";
    // What must remain, in the original order: the command line, working directory, environment
    // and core are gone, the stack trace is whole.
    const std::string kept =
        "ProblemType: Crash\nDate: Sat Mar  1 09:30:00 2025\nExecutablePath: /opt/varnelt/bin/varnelt\nSignal: 11\n"
        "Stacktrace:\n #0  0x000055d0c0de1234 in crash ()\n";
    EXPECT_EQ(DiagnosticReports::apportText(apportReport, exe), kept);
    EXPECT_EQ(DiagnosticReports::apportText(apportReport, "/usr/bin/other"), std::nullopt);

    // Fed in pieces of every size, the filter gives the same.
    for (std::size_t step : {1u, 3u, 17u}) {
        ApportFilter filter;
        std::string_view all(apportReport);
        // Pieces of 1 byte split every field name and line, so the filter has to carry its state
        // from one feed() to the next. substr() shortens the last piece by itself.
        for (std::size_t at = 0; at < all.size(); at += step) filter.feed(all.substr(at, step));
        EXPECT_EQ(filter.finish(), kept) << step;
    }

    test::TempDir dir;
    writeDated(dir / "_opt_varnelt_bin_varnelt.0.crash", apportReport, crashed + seconds(2));
    // This one is dated earlier than the matching report and also contains the right path, yet it
    // must not be the answer.
    writeDated(dir / "_usr_bin_other.0.crash", std::string(apportReport) + "ExecutablePath: /usr/bin/other\n", crashed);
    DiagnosticReports reports;
    reports.crashFolder = dir.path();
    reports.executable = exe;
    // The test creates the files, so they belong to the current user; raising the uid by one below
    // makes the same report foreign.
    reports.uid = ::getuid();
    EXPECT_EQ(reports.crashReport(crashed, crashed), kept);
    reports.uid = ::getuid() + 1;  // a report of another user is not ours
    EXPECT_EQ(reports.crashReport(crashed, crashed), std::nullopt);

    // Only MESSAGE may come out; the environment, command line and core are there to be left
    // behind. The last literal is split because E is a hex digit and would otherwise be read as
    // part of the \x7F escape.
    DiagnosticReports::JournalEntry entry{crashed + seconds(1),
                                          {{"MESSAGE", "Process 42 (varnelt) of user 1000 dumped core."},
                                           {"MESSAGE_ID", "fc2e22bc6ee647b6b90729ab34a250b1"},
                                           {"COREDUMP_EXE", exe.string()},
                                           {"COREDUMP_UID", "1000"},
                                           {"COREDUMP_ENVIRON", "HOME=/home/ann"},
                                           {"COREDUMP_CMDLINE", "varnelt /home/ann/Photos"},
                                           {"COREDUMP",
                                            "\x7F"
                                            "ELF core"}}};
    EXPECT_EQ(DiagnosticReports::coredumpMessage(entry, exe, 1000), "Process 42 (varnelt) of user 1000 dumped core.");
    // User and executable must both match; either one differing gives nothing.
    EXPECT_EQ(DiagnosticReports::coredumpMessage(entry, exe, 1001), std::nullopt);
    EXPECT_EQ(DiagnosticReports::coredumpMessage(entry, "/usr/bin/other", 1000), std::nullopt);

    // The journal's entry, dated before the apport report, is the earlier one.
    reports.uid = 1000;
    // Without a crash folder the journal is the only source left to answer.
    reports.crashFolder.reset();
    std::vector<std::pair<Instant, Instant>> asked;
    // Records the bounds of each query, so that the test can check the window itself and that one
    // search asks once.
    reports.journal = [&](Instant from, Instant to) {
        asked.emplace_back(from, to);
        return std::vector<DiagnosticReports::JournalEntry>{entry};
    };
    EXPECT_EQ(reports.crashReport(crashed, crashed + seconds(5)), "Process 42 (varnelt) of user 1000 dumped core.");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].first, crashed - seconds(60));
    // Queued 5 s after the crash, plus the 600 s allowed after that.
    EXPECT_EQ(asked[0].second, crashed + seconds(605));
}

TEST(DiagnosticReports, theStandardScannerLooksAtThisProcess) {
    auto reports = DiagnosticReports::standard();
    EXPECT_EQ(reports.crashFolder, std::filesystem::path("/var/crash"));
    // The path is resolved through the symlink, so it can be compared with the executable named in
    // a report.
    EXPECT_EQ(reports.executable, std::filesystem::read_symlink("/proc/self/exe"));
    EXPECT_EQ(reports.uid, ::getuid());
    EXPECT_FALSE(reports.directory.has_value());
    // Whatever the machine holds, the search finishes and gives text or nothing.
    (void)reports.crashReport(crashed, crashed);
}
