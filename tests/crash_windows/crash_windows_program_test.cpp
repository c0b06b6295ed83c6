// The crash reports and report-a-problem windows of the real application on an X display: two
// reports waiting, one sent and a crash log of the previous run, opened from the Help menu, with
// keys sent by xdotool where a user would press them; screenshots kept beside the tests.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "app_services/app_identity.hpp"
#include "app_services/crash_queue.hpp"
#include "support/driver_session.hpp"
#include "support/test_support.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using varnelt::test::DriverSession;

namespace varnelt {
namespace {

using test::trimmed;

CrashPayload programPayload(const std::string& crashedAt, const std::string& crash) {
    return {"credit",  "0.1.0", "1",         "6.1.0", "?", "x86_64", "en", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F",
            crashedAt, crash,   std::nullopt};
}

std::string text(DriverSession& app, const std::string& name) { return app.find(name).value("text", std::string()); }

TEST(CrashWindowsProgram, CrashReportsAndBothFormsOfReportAProblem) {
    // What earlier runs left: two waiting reports, one sent, and a crash log without a quit.
    const AppIdentity& identity = AppIdentity::credit();
    CrashQueue queue(identity.supportDirectory() / "CrashQueue");
    queue.enqueue(programPayload("2025-03-01T09:30:00Z", "Signal: SIGSEGV\n0 varnelt-rivodi main"));
    std::this_thread::sleep_for(5ms);
    queue.enqueue(programPayload("2025-03-02T10:00:00Z", "Sudden quit"));
    queue.recordSent(programPayload("2025-02-01T08:00:00Z", "Exception: std::bad_alloc"));
    fs::create_directories(identity.betaFolder());
    test::writeText(identity.betaFolder() / "Running", "2147483646");
    test::writeText(identity.betaFolder() / "Crash.txt",
                    "Varnelt Rivodi 0.1.0 (1), started 2025-03-02T09:59:00Z\n\nSignal: SIGSEGV\n");

    DriverSession app({});
    ASSERT_TRUE(app.waitUntilVisible("main"));

    app.click("action.crashReports");
    ASSERT_TRUE(app.waitUntilVisible("crashes"));
    EXPECT_EQ(app.find("crashes").value("title", ""), "Crash Reports");
    EXPECT_EQ(text(app, "crashReportsTitle"), "Crash Reports");
    // Consent is false in the test session: the reports wait, and say why.
    EXPECT_EQ(text(app, "waitingFooter"), "They leave only with automatic sending on.");
    EXPECT_FALSE(app.find("nothingWaiting").value("visible", false));
    EXPECT_EQ(text(app, "sentAt").rfind("Sent ", 0), 0u);
    EXPECT_FALSE(app.find("sendCrashReports").value("checked", false));
    const std::string crashes =
        trimmed(test::run("timeout 30 xdotool search --sync --name '^Crash Reports$' | head -n 1"));
    ASSERT_FALSE(crashes.empty());
    std::this_thread::sleep_for(300ms);
    app.screenshot("crash-reports.png");
    app.click("disclosure");
    ASSERT_TRUE(app.waitUntilVisible("payload"));
    std::this_thread::sleep_for(300ms);
    app.screenshot("crash-reports-open.png");

    // After the crash of the previous run the report is the sudden-quit form.
    app.click("action.reportProblem");
    ASSERT_TRUE(app.waitUntilVisible("report"));
    EXPECT_EQ(text(app, "reportTitle"), "Varnelt Rivodi closed unexpectedly");
    EXPECT_EQ(text(app, "question"), "What were you doing when it closed?");
    EXPECT_FALSE(app.find("kindPicker").value("visible", true));
    EXPECT_EQ(app.find("cancel").value("text", ""), "Not Now");
    const std::string report =
        trimmed(test::run("timeout 30 xdotool search --sync --name '^Report a Problem$' | head -n 1"));
    ASSERT_FALSE(report.empty());
    std::this_thread::sleep_for(300ms);
    app.screenshot("report-sudden-quit.png");

    // Escape closes it, as "Not Now" would; the next opening is the ordinary form.
    test::run("xdotool windowactivate --sync " + report + " >/dev/null 2>&1; xdotool windowfocus --sync " + report +
              " key Escape");
    ASSERT_TRUE(app.waitUntil([&] { return !app.find("report").value("visible", true); }));
    app.click("action.reportProblem");
    ASSERT_TRUE(app.waitUntilVisible("report"));
    EXPECT_EQ(text(app, "reportTitle"), "Report a Problem");
    EXPECT_EQ(text(app, "question"), "What happened?");
    EXPECT_TRUE(app.find("kindPicker").value("visible", false));
    EXPECT_EQ(app.find("cancel").value("text", ""), "Cancel");
    app.click("kindIdea");
    EXPECT_TRUE(app.waitUntil([&] { return text(app, "question") == "What would make it better?"; }));
    app.click("showsReport");
    ASSERT_TRUE(app.waitUntilVisible("preview"));
    // The window grew to hold the preview.
    EXPECT_TRUE(app.waitUntil([&] {
        return app.find("report").value("height", 0) >= app.find("ReportProblemView").value("minimumHeight", 1);
    })) << app.find("report").dump()
        << app.find("ReportProblemView").dump();
    std::this_thread::sleep_for(300ms);
    app.screenshot("report-idea.png");
}

}  // namespace
}  // namespace varnelt
