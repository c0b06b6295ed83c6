/*
 * Runs CrashReports from launch to upload: the consent question, the queueing of a redacted
 * report, the delayed send and the switch for automatic sending. A rig holds what lasts between
 * launches, such as the settings, the queue and the fake clock, and make() builds a new
 * CrashReports over them, so a second make() plays the next launch. Delays pass only when the fake
 * clock is advanced, but uploads are real traffic to a local server, so tests wait for sending()
 * to end before they count requests. One test starts a child process that dies of a real signal
 * and follows its report into the sent list.
 */
#include "app_services/crash_reports.hpp"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include "app_services/build_stamp.hpp"
#include "app_services/fakes.hpp"
#include "app_services/http_server.hpp"
#include "platform/file_ops.hpp"
#include "platform/uuid.hpp"
#include "support/child_environment.hpp"
#include "support/test_support.hpp"
#include "support/waiting.hpp"
#include "vocabulary/family_env.hpp"

using namespace varnelt;
using namespace std::chrono_literals;

namespace {

// jq's answer without its closing newline.
std::string jqLine(const std::string& filter, const std::filesystem::path& file) {
    // Strings keep their JSON quotes and escapes, so expectations have to include the quotes, and
    // a line feed inside a value shows as a backslash and an n.
    std::string out = test::jq(filter, file);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// Filled by position, so a field added in the middle of CrashPayload shifts the values behind it.
CrashPayload samplePayload(const std::string& crash = "Signal: SIGSEGV\n0 varnelt-rivodi main") {
    return {"Rivodi",
            "1.0",
            "7",
            "6.1.0",
            "?",
            "x86_64",
            "en",
            "E621E1F8-C36C-495A-93FC-0C247A3E6E5F",
            "2025-03-01T09:30:00Z",
            crash,
            std::nullopt};
}

// Members are built in the order declared, and later ones need earlier ones: settings needs home,
// defaults needs settings, and queue needs home and clock. services() hands out raw pointers and
// functions that capture the rig, so a rig must outlive each CrashReports made from it.
struct ReportsRig {
    test::FamilyHome home;
    test::FakeClock clock{Instant(std::chrono::seconds(1'740'821'400))};
    test::FakePresenter presenter;
    std::filesystem::path settings = home.dir / "settings.json";
    // Held by pointer so that store() can replace it and have the settings file read afresh.
    std::unique_ptr<FileUserDefaults> defaults = std::make_unique<FileUserDefaults>(settings);
    test::HttpServer server;
    CrashQueue queue{home.dir / "CrashQueue", clock};
    std::vector<std::string> languages;

    CrashReports::Services services(Environment environment = {}) {
        CrashReports::Services s;
        s.clock = &clock;
        s.presenter = &presenter;
        s.defaults = defaults.get();
        s.environment = std::move(environment);
        s.endpoint = server.url("/api/crash");
        // Reports take the system, model and architecture from here; their version and build come
        // from BuildStamp instead.
        s.probe = [] { return BetaReport::System{"1.4 (212)", "6.1.0", "Test Box", "x86_64", {}}; };
        // Reads the rig's list at the time of the call, so a test can change the languages after
        // make().
        s.languages = [this] { return languages; };
        s.redaction = [this] { return CrashRedaction::filtered({(home.dir / "home").string()}, {"Ada Lovelace"}); };
        return s;
    }
    std::unique_ptr<CrashReports> make(Environment environment = {}) {
        return std::make_unique<CrashReports>(AppIdentity::credit(), queue, services(std::move(environment)));
    }
    // The value is read from the file and not from the object, so pending changes have to be
    // written first. The key is quoted in the filter because jq would otherwise take its dot as a
    // step into a nested object. A missing key gives "null".
    std::string stored(const char* key) {
        defaults->sync();
        return jqLine(std::string(".\"") + key + "\"", settings);
    }
    // Call this before make(): services() passes on the raw pointer to the current defaults, and
    // this call frees that object.
    void store(const std::string& json) {
        test::writeText(settings, json);
        defaults = std::make_unique<FileUserDefaults>(settings);
    }
};

// The upload does not run on the fake clock, so advancing it cannot finish one; the test has to
// wait in real time.
bool waitIdle(const CrashReports& reports) {
    return test::waitUntil([&] { return !reports.sending(); });
}

}  // namespace

TEST(CrashReports, theConsentQuestionComesOnceAfterLaunchAndItsAnswerActs) {
    ReportsRig rig;
    rig.queue.enqueue(samplePayload());
    rig.queue.recordSent(samplePayload());
    auto reports = rig.make();
    // Means that there is no answer yet. The comparison with false further down means a stored
    // "no", which is a different state.
    EXPECT_FALSE(reports->consent());
    reports->askForConsent();
    // The question is due 2,600 ms after askForConsent(): nothing at 2,599, one question a
    // millisecond later.
    rig.clock.advance(2599ms);
    EXPECT_TRUE(rig.presenter.questions.empty());
    // The answer is the index of a button, so 1 is "Don't Send". It has to be set before the tick
    // that raises the question.
    rig.presenter.answer = 1;
    rig.clock.advance(1ms);
    ASSERT_EQ(rig.presenter.questions.size(), 1u);
    const auto& question = rig.presenter.questions[0];
    EXPECT_EQ(question.message, "Send crash reports to Varnelt automatically?");
    EXPECT_EQ(question.informative,
              "If the app closes unexpectedly, a short technical report is sent the next time it opens: the app "
              "version, the computer model, Linux and the point in the code where it stopped. No photos, no file or "
              "folder names, no personal data. You can change this in Settings.");
    EXPECT_EQ(question.buttons, (std::vector<std::string>{"Send", "Don't Send"}));
    EXPECT_EQ(question.defaultChoice, 0u);
    // Nobody asked for it: keys typed for the main window must not answer it.
    EXPECT_EQ(question.raised, Raised::onItsOwn);

    // "Don't Send": false stored as JSON, the waiting files gone, the sent list kept.
    EXPECT_EQ(reports->consent(), false);
    EXPECT_EQ(rig.stored("CrashReports.send"), "false");
    EXPECT_TRUE(rig.queue.list().empty());
    EXPECT_EQ(rig.queue.sentList().size(), 1u);
    EXPECT_TRUE(rig.server.requests.empty());

    // A stored answer asks nothing, true or false.
    for (const char* answer : {"true", "false"}) {
        // A new rig for each answer keeps the question counted above out of this check.
        ReportsRig again;
        again.store(std::string("{\"CrashReports.send\": ") + answer + "}");
        auto stored = again.make();
        stored->askForConsent();
        again.clock.advance(10s);
        EXPECT_TRUE(again.presenter.questions.empty()) << answer;
        EXPECT_EQ(stored->consent(), std::string_view(answer) == "true");
    }
}

TEST(CrashReports, onlyAChoiceIsConsentAndAnUnansweredQuestionComesBack) {
    ReportsRig rig;
    rig.store("{}");
    rig.queue.enqueue(samplePayload());
    {
        // The question ends under a quit: nothing stored, nothing sent, nothing deleted.
        auto reports = rig.make();
        reports->askForConsent();
        rig.presenter.unanswered = true;
        rig.clock.advance(2600ms);
        ASSERT_EQ(rig.presenter.questions.size(), 1u);
        EXPECT_FALSE(reports->consent());
        EXPECT_EQ(rig.stored("CrashReports.send"), "null");
        EXPECT_EQ(rig.queue.list().size(), 1u);
        // Ten seconds are more than the six that a pending send waits, so an upload started
        // without consent would show up here.
        rig.clock.advance(10s);
        EXPECT_TRUE(rig.server.requests.empty());
    }
    // The next launch asks again; "Send" stores true and sends what waits.
    rig.presenter.unanswered = false;
    rig.presenter.answer = 0;
    // The first CrashReports ended with its block. This one works on the same settings and queue,
    // as the next launch would.
    auto reports = rig.make();
    reports->askForConsent();
    rig.clock.advance(2600ms);
    // Two in all, because the presenter belongs to the rig and still holds the question of the
    // first launch.
    ASSERT_EQ(rig.presenter.questions.size(), 2u);
    EXPECT_EQ(reports->consent(), true);
    EXPECT_EQ(rig.stored("CrashReports.send"), "true");
    ASSERT_TRUE(waitIdle(*reports));
    EXPECT_EQ(rig.server.requests.size(), 1u);
}

TEST(CrashReports, theEnvironmentDecidesWhetherAnythingIsQueuedOrAsked) {
    // Asking and uploading are decided separately: the XCTest variables stop both, while
    // VARNELT_NO_CRASH_UPLOAD still lets the question come but blocks queueing and sending. A
    // variable counts by being present, as the empty values show.
    const struct {
        Environment environment;
        bool asks;
        bool allowed;
    } cases[] = {
        {{}, true, true},
        {{{"XCTestBundlePath", "/x"}}, false, false},
        {{{"XCTestConfigurationFilePath", ""}}, false, false},
        {{{"VARNELT_NO_CRASH_UPLOAD", ""}}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.environment.empty() ? "none" : c.environment.begin()->first);
        ReportsRig rig;
        auto reports = rig.make(c.environment);
        EXPECT_EQ(reports->uploadAllowed(), c.allowed);
        reports->askForConsent();
        rig.clock.advance(3s);  // the default answer: "Send"
        EXPECT_EQ(rig.presenter.questions.size(), c.asks ? 1u : 0u);
        EXPECT_TRUE(waitIdle(*reports));
        // In the XCTest rows nobody was asked, so consent is given by hand. If the queue then
        // stays empty, the environment alone is the reason.
        reports->setConsent(true);
        reports->queueSuddenQuit("Signal: SIGSEGV", rig.clock.now());
        EXPECT_EQ(rig.queue.list().size(), c.allowed ? 1u : 0u);
        reports->sendPending();
        // A pending send starts six seconds after sendPending(), so this step just reaches it.
        rig.clock.advance(6s);
        EXPECT_TRUE(waitIdle(*reports));
        EXPECT_EQ(rig.server.requests.size(), c.allowed ? 1u : 0u);
    }
}

TEST(CrashReports, anAnswerOfAnotherTypeIsErasedAtConstruction) {
    ReportsRig rig;
    rig.store(R"({"CrashReports.send": "yes", "other": 1})");
    auto reports = rig.make();
    EXPECT_FALSE(reports->consent());
    // has() tells a removed key from one that holds null; stored() gives "null" for both. The
    // unrelated key next to it has to survive.
    EXPECT_EQ(jqLine("has(\"CrashReports.send\")", rig.settings), "false");
    EXPECT_EQ(rig.stored("other"), "1");
}

TEST(CrashReports, aQueuedReportCarriesTheBuildTheSystemAndARedactedText) {
    ReportsRig rig;
    auto reports = rig.make();
    // There is no install identifier until a report needs one; the first queueSuddenQuit() creates
    // and stores it.
    EXPECT_FALSE(rig.defaults->contains(CrashReports::installKey));
    const std::string home = (rig.home.dir / "home").string();
    const Instant crashed = Instant(std::chrono::seconds(1'740'736'860));  // 2025-02-28T10:01:00Z
    reports->queueSuddenQuit("Rivodi 1.4 (212), started 2025-02-28T10:00:00Z\n\nSignal: SIGSEGV\nReading " + home +
                                 "/Pictures/Client X/IMG_0001.jpg: failed on Ada Lovelace's computer\n",
                             crashed);
    reports->queueSuddenQuit(" \n\t", crashed);  // absent consent still queues
    ASSERT_EQ(reports->pending().size(), 2u);
    // Refers into the pending list, so it must not be used once another report has been queued.
    const CrashPayload& first = reports->pending()[0].payload;
    EXPECT_EQ(first.app, AppIdentity::credit().wordmark);
    EXPECT_EQ(first.version, BuildStamp::current().version);
    EXPECT_EQ(first.build, BuildStamp::current().buildLabel());
    EXPECT_EQ(first.os, "6.1.0");
    EXPECT_EQ(first.model, "Test Box");
    EXPECT_EQ(first.arch, "x86_64");
    EXPECT_EQ(first.lang, "en");  // no localization and no language
    EXPECT_EQ(first.crashedAt, "2025-02-28T10:01:00Z");
    // The home folder becomes ~, and then everything from there to the end of the line goes except
    // the extension. The name in "failed on Ada Lovelace's computer" therefore disappears together
    // with the file name, and the closing line feed is trimmed.
    EXPECT_EQ(first.crash, "Rivodi 1.4 (212), started 2025-02-28T10:00:00Z\n\nSignal: SIGSEGV\nReading ~/\u2026.jpg");
    EXPECT_EQ(first.summary(), "Signal: SIGSEGV");
    EXPECT_FALSE(first.ips);
    // A text of nothing but white space is replaced by this phrase.
    EXPECT_EQ(reports->pending()[1].payload.crash, "Sudden quit");

    // One install identifier, upper case, for every report of this installation.
    EXPECT_EQ(uuidFromText(first.install), first.install);
    EXPECT_EQ(reports->pending()[1].payload.install, first.install);
    EXPECT_EQ(rig.stored(CrashReports::installKey.toUtf8().constData()), "\"" + first.install + "\"");

    // The empty entry is passed over, so the language comes from the second place.
    rig.languages = {"", "it"};
    reports->queueSuddenQuit("x", crashed);
    EXPECT_EQ(reports->pending().back().payload.lang, "it");

    // Consent false queues nothing.
    reports->setConsent(false);
    reports->queueSuddenQuit("x", crashed);
    // setConsent(false) leaves the three earlier reports in pending(), unlike
    // setSendsAutomatically(false), which empties it.
    EXPECT_EQ(reports->pending().size(), 3u);
}

TEST(CrashReports, homePathsLeaveOnlyTheirExtension) {
    // A path may contain spaces, so it ends only at a line feed or a quote, and text behind it
    // such as ": No such file" goes too. An ending as long as "verylongextension" is not kept as
    // an extension. The last row shows that a path already hidden stays as it is, so a second pass
    // changes nothing.
    const std::pair<const char*, const char*> cases[] = {
        {"open ~/Pictures/Client X/IMG_0001.jpg", "open ~/\u2026.jpg"},
        {"~/Pictures/a.CR3: No such file\nnext", "~/\u2026.CR3\nnext"},
        {"\"path\": \"~/Shoot/notes\", x", "\"path\": \"~/\u2026\", x"},
        {"~/.config/file.verylongextension", "~/\u2026"},
        {"/usr/lib/x.so and \u2026/Client.app/y", "/usr/lib/x.so and \u2026/Client.app/y"},
        {"~/\u2026.jpg", "~/\u2026.jpg"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(CrashRedaction::hideHomePaths(in), out) << in;
}

TEST(CrashReports, theToggleUploadsOnceAndSwitchedOffDeletesTheWaitingFiles) {
    ReportsRig rig;
    rig.queue.enqueue(samplePayload());
    rig.queue.recordSent(samplePayload("Signal: SIGABRT"));
    // Its name makes it a crash file, but its content does not decode.
    test::writeText(rig.queue.directory() / "crash-x.json", "not json");
    auto reports = rig.make();
    int sendingChanges = 0;
    QObject::connect(reports.get(), &CrashReports::sendingChanged, [&] { ++sendingChanges; });
    reports->refresh();
    ASSERT_EQ(reports->pending().size(), 1u);  // the undecodable file never shows
    EXPECT_TRUE(std::filesystem::exists(rig.queue.directory() / "crash-x.json"));

    reports->setSendsAutomatically(true);
    // The clock has not moved: the switch starts the upload at once, without the six seconds that
    // sendPending() waits.
    EXPECT_TRUE(reports->sending());
    reports->setSendsAutomatically(true);  // during the upload: no second one
    ASSERT_TRUE(waitIdle(*reports));
    // One change when the upload starts and one when it ends.
    EXPECT_EQ(sendingChanges, 2);
    // A single request shows both that the second call started no upload and that the undecodable
    // file was not posted.
    EXPECT_EQ(rig.server.requests.size(), 1u);
    EXPECT_EQ(rig.server.requests[0].path, "/api/crash");
    EXPECT_TRUE(reports->pending().empty());
    ASSERT_EQ(reports->sent().size(), 2u);
    EXPECT_EQ(reports->sent()[0].summary, "Signal: SIGSEGV");
    EXPECT_EQ(rig.stored("CrashReports.send"), "true");

    // This goes straight into the queue, past CrashReports, so pending() shows it only after
    // refresh().
    rig.queue.enqueue(samplePayload());
    reports->refresh();
    EXPECT_EQ(reports->pending().size(), 1u);
    reports->setSendsAutomatically(false);
    EXPECT_TRUE(reports->pending().empty());
    EXPECT_EQ(reports->sent().size(), 2u);
    EXPECT_TRUE(std::filesystem::exists(rig.queue.directory() / "Sent.json"));
    EXPECT_EQ(rig.server.requests.size(), 1u);
}

TEST(CrashReports, theLaunchRoadFromACrashedRunToTheSentList) {
    ReportsRig rig;
    const std::filesystem::path beta = rig.home.dir / "Beta";
    const std::filesystem::path executable = rig.home.dir / "home" / ".local" / "bin" / "varnelt-rivodi";
    // With consent already stored, the launch goes on to send without asking.
    rig.store(R"({"CrashReports.send": true})");
    std::string install;
    // Two rounds over the same settings and queue show that the install identifier lasts from one
    // launch to the next and that the sent list grows.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        // The previous run died of SIGSEGV.
        test::ChildEnvironment env(
            {"ASAN_OPTIONS=handle_segv=0:handle_abort=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:"
             "use_sigaltstack=0:detect_leaks=0:allow_user_segv_handler=1",
             "UBSAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_abort=0:handle_sigfpe=0:handle_sigill=0"});
        // The argument array takes pointers to writable characters, so each argument sits in a
        // string of its own that outlives the spawn.
        std::string program = VARNELT_CRASH_CHILD;
        std::string folder = beta.string();
        std::string how = "segv";
        char* argv[] = {program.data(), folder.data(), how.data(), nullptr};
        pid_t pid = -1;
        ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, env.get()), 0);
        int status = 0;
        (void)fileops::retryOnEINTR([&] { return ::waitpid(pid, &status, 0); });
        // Holds only because the environment above turns off the sanitizers' signal handling; a
        // sanitizer that caught the fault would end the child in its own way.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << status;

        test::FakeMailer mailer;
        test::FakeUrlOpener opener;
        BetaReporter::Services services;
        services.clock = &rig.clock;
        services.mailer = &mailer;
        services.urlOpener = &opener;
        services.presenter = &rig.presenter;
        services.executable = executable;
        // An empty function, so that the reporter does not put crash handlers into the test
        // process itself.
        services.installHandlers = [](const CrashWatch&) {};
        BetaReporter reporter(AppIdentity::credit(), beta, services);
        auto reports = rig.make();
        // Has to come before start(), which finds the crash of the previous run and passes it on
        // to be queued.
        reporter.setCrashReports(reports.get());
        reporter.start();

        ASSERT_EQ(reports->pending().size(), 1u);
        const std::vector<std::filesystem::path> files = rig.queue.list();
        ASSERT_EQ(files.size(), 1u);
        const std::string crash = jqLine(".crash", files[0]);
        EXPECT_NE(crash.find("\\nSignal: SIGSEGV\\n"), std::string::npos) << crash;
        // The log was written by a real process in a folder under the rig's home, so its path must
        // not appear in the queued text.
        EXPECT_EQ(crash.find(rig.home.dir.path().string()), std::string::npos) << crash;
        EXPECT_EQ(crash.find("Ada Lovelace"), std::string::npos);
        // The first round sets the identifier that both rounds are compared with.
        if (run == 0) install = jqLine(".install", files[0]);
        EXPECT_EQ(jqLine(".install", files[0]), install);

        // Six seconds later one POST; the 200 moves it to "Sent.json".
        rig.clock.advance(5999ms);
        EXPECT_FALSE(reports->sending());
        rig.clock.advance(1ms);
        EXPECT_TRUE(reports->sending());
        ASSERT_TRUE(waitIdle(*reports));
        EXPECT_EQ(rig.server.requests.size(), static_cast<std::size_t>(run + 1));
        EXPECT_TRUE(rig.queue.list().empty());
        EXPECT_EQ(jqLine(".[0].summary", rig.queue.directory() / "Sent.json"), "\"Signal: SIGSEGV\"");
        reporter.quit();
        // The second child should start without a marker; it writes its own and leaves it behind
        // when it dies. Removing a file that is already gone is no error here.
        std::filesystem::remove(beta / "Running");
    }
    EXPECT_EQ(jqLine("length", rig.queue.directory() / "Sent.json"), "2");
}

TEST(CrashReports, consentDecidesWhatACrashAtLaunchBecomes) {
    // Without an answer the report is kept for later but not sent; with a stored "no" it is not
    // queued at all.
    const struct {
        const char* settings;
        std::size_t queued;
    } cases[] = {{"{}", 1}, {R"({"CrashReports.send": false})", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        ReportsRig rig;
        rig.store(c.settings);
        auto reports = rig.make();
        reports->queueSuddenQuit("Signal: SIGSEGV", rig.clock.now());
        reports->sendPending();
        // One second more than a pending send waits, so an upload without consent would have
        // started by now.
        rig.clock.advance(7s);
        EXPECT_FALSE(reports->sending());
        EXPECT_EQ(rig.queue.list().size(), c.queued);
        EXPECT_TRUE(rig.server.requests.empty());
    }
}
