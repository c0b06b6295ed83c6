/*
 * Runs the reporter through launch, crash recovery, mailing, saving and quitting with a fake
 * clock, mailer, URL opener and presenter, so no mail leaves and no dialog opens. On start the
 * reporter looks for what the last run left in its folder, then writes its own marker and crash
 * log; quit removes the marker. Whether the executable lies in an installed place decides if crash
 * reports are queued and sent, while the crash itself is kept for the user's report either way.
 * The last test covers the mailer's command line and the real process launcher.
 */
#include "app_services/beta_reporter.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app_services/build_info.hpp"
#include "app_services/fakes.hpp"
#include "platform/file_ops.hpp"
#include "platform/regex.hpp"
#include "support/test_support.hpp"
#include "vocabulary/family_env.hpp"

using namespace varnelt;

namespace {

// Stands in for the sender of crash reports and notes what the reporter hands over.
class RecordingCrashReports final : public CrashReportsSeam {
public:
    std::vector<std::pair<std::string, Instant>> queued;
    int sends = 0;
    void queueSuddenQuit(const std::string& text, Instant date) override { queued.emplace_back(text, date); }
    void sendPending() override { ++sends; }
};

// Holds everything a reporter borrows. The services point into this object, so it must be declared
// before the reporter, outlive it and stay where it is in memory.
struct BetaRig {
    test::FamilyHome home;
    test::FakeClock clock{Instant(std::chrono::seconds(1'740'821'400))};  // 2025-03-01T09:30:00Z
    test::FakeMailer mailer;
    test::FakeUrlOpener opener;
    test::FakePresenter presenter;
    RecordingCrashReports crashReports;
    int handlersInstalled = 0;

    // The defaults describe an installed program under a test host. Passing {} empties the
    // environment, so the reporter behaves as in an ordinary run; a path such as /tmp/varnelt
    // makes it count as not installed.
    BetaReporter::Services services(Environment environment = {{"XCTestBundlePath", "/x"}},
                                    std::filesystem::path executable = "/usr/bin/varnelt-rivodi") {
        BetaReporter::Services s;
        s.clock = &clock;
        s.environment = std::move(environment);
        s.mailer = &mailer;
        s.urlOpener = &opener;
        s.presenter = &presenter;
        s.executable = std::move(executable);
        s.probe = [] { return BetaReport::System{"1.4 (212)", "6.1.0", "?", "x86_64", {"it-IT"}}; };
        // Counting replaces the real installation, which would change the signal handling of the
        // test process itself.
        s.installHandlers = [this](const CrashWatch&) { ++handlersInstalled; };
        return s;
    }
    std::filesystem::path folder() const { return home.dir / "Beta"; }
};

// Cuts the time off each line by taking what follows the first space. A line without a space stays
// whole, because npos + 1 wraps round to 0.
std::vector<std::string> events(const BetaDiary& diary) {
    std::vector<std::string> out;
    for (const auto& line : diary.lines()) out.push_back(line.substr(line.find(' ') + 1));
    return out;
}

}  // namespace

TEST(BetaReporter, anExplicitFolderRunsTheWholeLaunchAndQuitEvenUnderATestHost) {
    BetaRig rig;
    BetaReporter reporter(AppIdentity::credit(), rig.folder(),
                          rig.services({{"XCTestBundlePath", ""}}, "/tmp/varnelt"));
    // The receiver has to be set before start, which queues a found crash and sends the waiting
    // reports within that call.
    reporter.setCrashReports(&rig.crashReports);
    EXPECT_FALSE(reporter.usesDefaultDirectory());
    EXPECT_EQ(reporter.crashQueue().directory(), rig.folder() / "CrashQueue");
    EXPECT_FALSE(std::filesystem::exists(rig.folder()));  // nothing before start

    reporter.start();
    EXPECT_EQ(test::readText(rig.folder() / "Running"), std::to_string(::getpid()));
    const std::string header = test::readText(rig.folder() / "Crash.txt");
    // The whole file must be this one line. The load address differs from run to run, and a
    // question mark stands where it could not be found.
    EXPECT_TRUE(Regex(R"(Varnelt Rivodi 1\.4 \(212\), started 2025-03-01T09:30:00Z, load address (0x[0-9a-f]+|\?)\n)")
                    .matchesWhole(header))
        << header;
    EXPECT_EQ(rig.handlersInstalled, 1);
    EXPECT_EQ(events(reporter.diary()),
              std::vector<std::string>{"Launched 1.4 (212) on Linux 6.1.0, outside Applications"});
    EXPECT_EQ(rig.crashReports.sends, 0);  // outside the installed places nothing is sent

    // The life sign moves the log's modification time every 60 seconds.
    rig.clock.advance(std::chrono::seconds(60));
    struct stat st {};
    ASSERT_EQ(::stat((rig.folder() / "Crash.txt").c_str(), &st), 0);
    // The time comes from the fake clock, not the system: 1740821400 plus 60 seconds.
    EXPECT_EQ(st.st_mtime, 1'740'821'460);

    reporter.quit();
    EXPECT_FALSE(reporter.hasLifeSigns());
    EXPECT_FALSE(std::filesystem::exists(rig.folder() / "Running"));
    EXPECT_EQ(events(reporter.diary()).back(), "Quit");
    EXPECT_NE(test::readText(rig.folder() / "Diary.log").find("Z Quit\n"), std::string::npos);
}

TEST(BetaReporter, theDefaultFolderUnderATestHostDoesNothing) {
    BetaRig rig;
    BetaReporter reporter(AppIdentity::credit(), std::nullopt, rig.services());
    // The queue's path is worked out even here; it is start that must leave the disk alone.
    EXPECT_EQ(reporter.crashQueue().directory(), AppIdentity::credit().supportDirectory() / "CrashQueue");
    reporter.start();
    reporter.quit();
    EXPECT_FALSE(std::filesystem::exists(AppIdentity::credit().betaFolder()));
    EXPECT_EQ(rig.handlersInstalled, 0);
    EXPECT_FALSE(reporter.hasLifeSigns());
    EXPECT_TRUE(reporter.diary().lines().empty());
}

TEST(BetaReporter, aSuddenQuitIsQueuedOnlyWhenInstalledAndAlwaysReported) {
    for (const char* executable : {"/usr/bin/varnelt-rivodi", "/srv/varnelt"}) {
        SCOPED_TRACE(executable);
        BetaRig rig;
        std::filesystem::create_directories(rig.folder());
        // A marker still there at launch means the last run never reached quit. Its content need
        // not be a process number for the crash to be found.
        test::writeText(rig.folder() / "Running", "dead");
        test::writeText(rig.folder() / "Crash.txt", "Varnelt Rivodi 1.3 (200), started 2025-02-28T10:00:00Z\n");
        // 2025-02-28T10:01:00Z, one minute after the start in the log, as if the life sign had
        // moved the time once. It must be set after the text is written, which would renew it, and
        // before start, which begins a new log.
        struct timespec when {
            1'740'736'860, 0
        };
        fileops::setTimes(rig.folder() / "Crash.txt", when, when);

        BetaReporter reporter(AppIdentity::credit(), rig.folder(), rig.services({}, executable));
        reporter.setCrashReports(&rig.crashReports);
        int changes = 0;
        QObject::connect(&reporter, &BetaReporter::crashChanged, [&] { ++changes; });
        reporter.start();
        ASSERT_TRUE(reporter.crash());
        EXPECT_EQ(changes, 1);
        const bool installed = std::string_view(executable).starts_with("/usr/");
        if (installed) {
            ASSERT_EQ(rig.crashReports.queued.size(), 1u);
            EXPECT_EQ(rig.crashReports.queued[0].first, *reporter.crash());
            // The date handed over is the old log's modification time, the last sign of life, and
            // not the time of this launch.
            EXPECT_EQ(rig.crashReports.queued[0].second, std::chrono::system_clock::from_time_t(1'740'736'860));
            EXPECT_EQ(rig.crashReports.sends, 1);
            EXPECT_EQ(events(reporter.diary()).back(), "Launched 1.4 (212) on Linux 6.1.0 after a sudden quit");
        } else {
            EXPECT_TRUE(rig.crashReports.queued.empty());
            EXPECT_EQ(rig.crashReports.sends, 0);
            EXPECT_EQ(events(reporter.diary()).back(),
                      "Launched 1.4 (212) on Linux 6.1.0, outside Applications after a sudden quit");
        }
        reporter.setContext("The templates could not be saved");
        BetaReport report = reporter.report("It stopped.", "details");
        EXPECT_EQ(report.subject(), "Varnelt Rivodi 1.4 (212): crash report");
        // The reporter adds the crash, the context and the diary itself; the caller gives only the
        // comment and the details.
        EXPECT_EQ(report.crash, reporter.crash());
        EXPECT_EQ(report.context, "The templates could not be saved");
        EXPECT_EQ(report.diary, reporter.diary().lines());
        reporter.forget();
        // The second call has nothing left to forget and so must not signal a change: one signal
        // from start and one from the first forget make 2.
        reporter.forget();
        EXPECT_EQ(changes, 2);
        EXPECT_FALSE(reporter.report("x", std::nullopt).crash);
    }

    // Installed without a previous crash, the waiting reports are still sent.
    BetaRig rig;
    BetaReporter reporter(AppIdentity::credit(), rig.folder(), rig.services({}));
    reporter.setCrashReports(&rig.crashReports);
    reporter.start();
    EXPECT_TRUE(rig.crashReports.queued.empty());
    EXPECT_EQ(rig.crashReports.sends, 1);
}

TEST(BetaReporter, theInstalledPlacesAndTheTestHostRule) {
    // Places are matched by whole folder names, so /usr2 and .localx do not pass for /usr and
    // .local. The path is normalised first, which turns /usr/../tmp/varnelt into /tmp/varnelt. The
    // home folder may end in a slash.
    const std::pair<const char*, bool> cases[] = {
        {"/usr/bin/varnelt", true},
        {"/usr/local/bin/varnelt", true},
        {"/opt/varnelt/bin/varnelt", true},
        {"/app/bin/varnelt", true},
        {"/home/ann/.local/bin/varnelt", true},
        {"/home/ann/bin/varnelt", false},
        {"/usr2/bin/varnelt", false},
        {"/tmp/Varnelt.AppImage", false},
        {"/usr/../tmp/varnelt", false},
        {"/home/ann/.localx/varnelt", false},
    };
    for (auto [path, inside] : cases)
        EXPECT_EQ(BetaReporter::outsideApplicationsSuffix(path, "/home/ann/"), inside ? "" : ", outside Applications")
            << path;
    // The variable counts by being present, even when empty. With false as the first argument it
    // does not count at all, and the upload switch alone does not make a test host.
    EXPECT_TRUE(BetaReporter::isTestHost(true, {{"XCTestConfigurationFilePath", ""}}));
    EXPECT_FALSE(BetaReporter::isTestHost(false, {{"XCTestBundlePath", "x"}}));
    EXPECT_FALSE(BetaReporter::isTestHost(true, {{"VARNELT_NO_CRASH_UPLOAD", "1"}}));
    EXPECT_TRUE(BetaReporter::loadAddress() == "?" || BetaReporter::loadAddress().starts_with("0x"));
}

TEST(BetaReporter, mailingAttachesThePrivateReportAndFallsBackToAMailtoAddress) {
    BetaRig rig;
    BetaReporter reporter(AppIdentity::credit(), rig.folder(), rig.services({}));
    const auto folder = reporter.attachmentFolder();
    EXPECT_EQ(folder, rig.home.dir / "home/.cache/Varnelt Rivodi/Reports");
    std::filesystem::create_directories(folder);
    test::writeText(folder / "Varnelt Rivodi report old.txt", "old");
    // Two days before the fake clock's time. Mailing clears such old reports out of the folder, so
    // the file must be gone afterwards.
    struct timespec old {
        1'740'821'400 - 2 * 86'400, 0
    };
    fileops::setTimes(folder / "Varnelt Rivodi report old.txt", old, old);

    BetaReport report = reporter.report("", std::nullopt);
    ASSERT_TRUE(reporter.mail(report));
    ASSERT_EQ(rig.mailer.drafts.size(), 1u);
    const MailDraft& draft = rig.mailer.drafts[0];
    EXPECT_EQ(draft.to, buildInfo::feedbackAddress);
    EXPECT_EQ(draft.subject, "Varnelt Rivodi 1.4 (212): problem report");
    EXPECT_EQ(draft.body, "The details are in the attached file.");
    // The time in the name comes from the fake clock, with dots in place of the colons.
    EXPECT_EQ(draft.attachment, folder / "Varnelt Rivodi report 2025-03-01T09.30.00.txt");
    EXPECT_EQ(test::readText(draft.attachment), report.text());
    struct stat st {};
    ASSERT_EQ(::stat(draft.attachment.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    // The folder existed before mail was called, so the private mode has to hold for a folder that
    // mail did not make.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_FALSE(std::filesystem::exists(folder / "Varnelt Rivodi report old.txt"));
    EXPECT_EQ(events(reporter.diary()), std::vector<std::string>{"Report sent to Mail"});

    // Only an empty comment is left out of the mail body: two spaces are kept there, while the
    // report's text treats them as blank and prints "(none)".
    report.comment = "  ";
    reporter.mail(report);
    EXPECT_EQ(rig.mailer.drafts[1].body, "  \n\nThe details are in the attached file.");
    EXPECT_NE(report.text().find("(none)"), std::string::npos);

    // Without a mail program: a mailto: address with the subject and the first 6000 characters.
    rig.mailer.result = false;
    // The signs at the front have a meaning in an address: a bare & or # would end the body early.
    // The 7000 letters push the text past the limit of 6000.
    report.comment = "a+b & c #1 = d/e?f " + std::string(7000, 'x');
    ASSERT_TRUE(reporter.mail(report));
    ASSERT_EQ(rig.opener.opened.size(), 1u);
    const QByteArray url = rig.opener.opened[0].toEncoded();
    EXPECT_TRUE(url.startsWith("mailto:" + QByteArray(buildInfo::feedbackAddress) +
                               "?subject=Varnelt%20Rivodi%201.4%20%28212%29%3A%20problem%20report&body="))
        << url.left(200).toStdString();
    EXPECT_NE(url.indexOf("a%2Bb%20%26%20c%20%231%20%3D%20d%2Fe%3Ff"), -1);
    // The limit counts characters before encoding, so the address itself is longer. Searching for
    // "&body=" is sound because an & within the subject or text is encoded.
    const QString body = QUrl::fromPercentEncoding(url.mid(url.indexOf("&body=") + 6));
    EXPECT_EQ(body.size(), 6000);
    EXPECT_TRUE(body == QString::fromStdString(report.text()).left(6000));
    EXPECT_EQ(reporter.diary().lines().size(), 1u);  // the fallback writes no line (the repeat none either)
    // With neither a mail program nor a way to open the address, mail has to report the failure.
    rig.opener.result = false;
    EXPECT_FALSE(reporter.mail(report));
}

TEST(BetaReporter, savingWritesWhereTheUserChose) {
    BetaRig rig;
    BetaReporter reporter(AppIdentity::credit(), rig.folder(), rig.services({}));
    BetaReport report = reporter.report("Saved.", std::nullopt);
    // No save location is set in the presenter yet, which is how it plays a cancelled dialog; the
    // name is proposed all the same.
    reporter.save(report);  // cancelled
    EXPECT_EQ(rig.presenter.proposedNames, std::vector<std::string>{"Varnelt Rivodi report.txt"});
    rig.presenter.saveLocation = rig.home.dir / "mine.txt";
    reporter.save(report);
    EXPECT_EQ(test::readText(rig.home.dir / "mine.txt"), report.text());
    EXPECT_TRUE(reporter.diary().lines().empty());
}

TEST(Mailer, xdgEmailGetsAnArgumentListAndAMissingProgramFails) {
    test::FakeLauncher launcher;
    XdgEmailMailer mailer(launcher);
    // Signs that a shell would act on must arrive unchanged, each text as one argument. The
    // address comes last, after the options.
    const MailDraft draft{"feedback@varnelt.example", "Subject; rm -rf ~", "Body `x` $(y)", "/tmp/a report.txt"};
    EXPECT_TRUE(mailer.compose(draft));
    ASSERT_EQ(launcher.calls.size(), 1u);
    EXPECT_EQ(launcher.calls[0].program, "xdg-email");
    EXPECT_EQ(launcher.calls[0].arguments,
              (std::vector<std::string>{"--utf8", "--subject", "Subject; rm -rf ~", "--body", "Body `x` $(y)",
                                        "--attach", "/tmp/a report.txt", "feedback@varnelt.example"}));
    const ProcessResult failures[] = {{ProcessResult::State::notStarted, 127},
                                      {ProcessResult::State::exited, 1},
                                      {ProcessResult::State::killedBySignal, -1}};
    for (const auto& failure : failures) {
        launcher.runResult = failure;
        EXPECT_FALSE(mailer.compose(draft));
    }
    // Still running when the wait ends counts as success, unlike a program that did not start,
    // returned an error or was killed.
    launcher.runResult = {ProcessResult::State::stillRunning, -1};
    EXPECT_TRUE(mailer.compose(draft));

    // The real launcher: a program that does not exist, one that fails, one that succeeds.
    ProcessLauncher& system = ProcessLauncher::system();
    EXPECT_EQ(system.run("varnelt-no-such-program", {}, std::chrono::seconds(5)).state,
              ProcessResult::State::notStarted);
    EXPECT_EQ(system.run("false", {}, std::chrono::seconds(5)), (ProcessResult{ProcessResult::State::exited, 1}));
    EXPECT_EQ(system.run("sh", {"-c", "exit 0"}, std::chrono::seconds(5)),
              (ProcessResult{ProcessResult::State::exited, 0}));
    // The wait is far shorter than the five seconds of sleep, so run has to come back without
    // waiting for the end.
    EXPECT_EQ(system.run("sleep", {"5"}, std::chrono::milliseconds(100)).state, ProcessResult::State::stillRunning);
}
