// The crash reports window with its switch, the report-a-problem window and the beta terms,
// offscreen, on models with fake clocks, presenters and mailers.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "app_services/beta_agreement.hpp"
#include "app_services/build_stamp.hpp"
#include "app_services/fakes.hpp"
#include "support/test_support.hpp"
#include "support/waiting.hpp"
#include "crash_windows/beta_agreement_view.hpp"
#include "crash_windows/crash_reports_toggle.hpp"
#include "crash_windows/crash_reports_view.hpp"
#include "ui_kit/kit_parts.hpp"
#include "crash_windows/report_problem_view.hpp"
#include "vocabulary/family_env.hpp"

using namespace varnelt;

namespace {

// The crash time is plain text and is not checked here, which lets a test queue a report dated
// "yesterday".
CrashPayload payload(const std::string& crashedAt, const std::string& crash) {
    return {"credit",  "1.0", "7",         "6.1.0", "?", "x86_64", "en", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F",
            crashedAt, crash, std::nullopt};
}

// A picture of the widget beside the tests, to be looked at.
void keep(QWidget& widget, const std::string& name) {
    // Does nothing when the folder is already there. The result of save is not looked at, so a
    // picture that cannot be written does not fail a test.
    std::filesystem::create_directories(VARNELT_ARTEFACTS);
    widget.grab().save(QString::fromStdString(std::string(VARNELT_ARTEFACTS) + "/" + name + ".png"));
}

// Handling one event can post another, such as a layout request that leads to a resize, so a
// single round may stop too early. No time is waited for; only what is already pending gets
// handled.
void settle() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// Searches the whole tree below the parent by object name and finds hidden widgets too. The result
// is null when the name is absent or the widget is not a T, so a caller that dereferences it
// relies on the widget being there.
template <typename T = QWidget>
T* child(const QWidget& parent, const QString& name) {
    return parent.findChild<T*>(name);
}

// The marker text keeps a missing label apart from one that is there but empty.
QString textOf(const QWidget& parent, const QString& name) {
    auto* label = child<QLabel>(parent, name);
    return label ? label->text() : QStringLiteral("<none>");
}

// Qt counts a widget as visible only when its parents are shown as well, so the view must be shown
// before this is asked. A missing widget and a hidden one both give false.
bool shows(const QWidget& parent, const QString& name) {
    QWidget* found = child(parent, name);
    return found && found->isVisible();
}

// The queue is built from the home folder and the clock and must therefore stay declared after
// them. The model from make() receives pointers to the fakes, so the rig has to outlive it; the
// tests ensure this by declaring the rig first.
struct CrashRig {
    test::FamilyHome home;
    test::FakeClock clock;
    test::FakePresenter presenter;
    MemoryUserDefaults defaults;
    CrashQueue queue{home.dir / "CrashQueue", clock};

    std::unique_ptr<CrashReports> make() {
        CrashReports::Services s;
        s.clock = &clock;
        s.presenter = &presenter;
        s.defaults = &defaults;
        s.environment = {{"VARNELT_NO_CRASH_UPLOAD", ""}};  // the answer is kept, nothing leaves
        s.probe = [] { return BetaReport::System{"1.0 (7)", "6.1.0", "?", "x86_64", {}}; };
        return std::make_unique<CrashReports>(AppIdentity::credit(), queue, std::move(s));
    }
};

}  // namespace

TEST(CrashReportsView, anEmptyWindowSaysSoWithoutAFooter) {
    CrashRig rig;
    auto reports = rig.make();
    CrashReportsView view(*reports);
    view.show();
    settle();
    EXPECT_EQ(view.minimumSize(), QSize(480, 420));
    EXPECT_GE(view.height(), 420);
    EXPECT_EQ(view.sizeHint().width(), 540);
    EXPECT_EQ(textOf(view, "crashReportsTitle"), "Crash Reports");
    EXPECT_EQ(textOf(view, "intro"),
              "When Varnelt Rivodi closes unexpectedly, a technical report can leave by itself the next time it "
              "opens, when there is a network: the version, the computer model, Linux and the point in the code. No "
              "photos, file or folder names, or personal data.");
    EXPECT_EQ(textOf(view, "nothingWaiting"), "Nothing waiting.");
    EXPECT_EQ(textOf(view, "nothingSent"), "Nothing sent yet.");
    // Tests for absence, not for being hidden: a hidden footer would still be found by name.
    EXPECT_FALSE(child(view, "waitingFooter"));
    keep(view, "crash-reports-empty");
    // The view's toggle is a widget of its own, and that widget's toggle is the button that gets
    // clicked.
    EXPECT_EQ(view.toggle().toggle().text(), "Send crash reports");
    EXPECT_EQ(view.toggle().explanation().text(),
              "If the app closes unexpectedly, the version, the computer model, Linux and the point in the code are "
              "sent to crash.varnelt.example at the next launch. No photos, file or folder names, or personal data. "
              "Without a network they wait and nothing slows down.");
}

TEST(CrashReportsView, waitingRowsOpenOneAtATimeToTheQueuedBytes) {
    CrashRig rig;
    rig.queue.enqueue(payload("2025-03-01T09:30:00Z", "Signal: SIGSEGV\n0 main"));
    // Puts the two reports a second apart on the fake clock; the checks below take files[0] as the
    // older one.
    rig.clock.advance(std::chrono::seconds(1));
    rig.queue.enqueue(payload("yesterday", "Sudden quit"));
    rig.queue.recordSent(payload("2025-02-01T08:00:00Z", "Exception: std::bad_alloc"));
    // A file that does not decode: list() counts it, giving three, but pending() does not, giving
    // two. The row names below use the first two entries, so this one has to be listed last.
    test::writeText(rig.queue.directory() / "crash-x.json", "{");
    auto reports = rig.make();
    CrashReportsView view(*reports);
    view.show();  // showing refreshes
    settle();
    const auto files = rig.queue.list();
    ASSERT_EQ(files.size(), 3u);
    ASSERT_EQ(reports->pending().size(), 2u);
    // A waiting row is named after its file in the queue, which ties each row on screen to the
    // bytes on disk.
    const QString first = QStringLiteral("waiting:") + QString::fromStdString(files[0].filename().string());
    const QString second = QStringLiteral("waiting:") + QString::fromStdString(files[1].filename().string());
    // Both rows are dereferenced from here on, so a missing one has to stop the test.
    ASSERT_TRUE(child(view, first));
    ASSERT_TRUE(child(view, second));
    EXPECT_FALSE(child(view, "nothingWaiting"));

    // Times: ISO 8601 in the locale's short form, anything else as written.
    EXPECT_EQ(textOf(*child(view, second), "crashedAt"), "yesterday");
    // The formatted text depends on the locale, so the check is only that the raw ISO text is
    // gone.
    EXPECT_NE(textOf(*child(view, first), "crashedAt"), "2025-03-01T09:30:00Z");
    EXPECT_EQ(textOf(*child(view, first), "version"), "1.0 (7)");
    // The summary is the first line of the crash text: "Signal: SIGSEGV\n0 main" loses its second
    // line.
    EXPECT_EQ(child<QLabel>(*child(view, first), "summary")->toolTip(), "Signal: SIGSEGV");
    EXPECT_EQ(child<QLabel>(*child(view, second), "summary")->toolTip(), "Sudden quit");

    // Sent rows read "Sent <date>".
    ASSERT_EQ(reports->sent().size(), 1u);
    EXPECT_TRUE(textOf(view, "sentAt").startsWith("Sent "));
    EXPECT_EQ(textOf(view, "sentAt"), "Sent " + CrashReportsView::timeText(dates::iso8601(reports->sent()[0].sentAt)));

    // The footer while consent is not true.
    EXPECT_EQ(textOf(view, "waitingFooter"), "They leave only with automatic sending on.");

    // Opening a row must show the file exactly as it is stored, not a fresh encoding of the
    // decoded report, hence the comparison with the file's own text.
    child<QToolButton>(*child(view, first), "disclosure")->click();
    settle();
    auto payloads = view.findChildren<QPlainTextEdit*>("payload");
    ASSERT_EQ(payloads.size(), 1);
    EXPECT_EQ(payloads[0]->toPlainText().toStdString(), test::readText(files[0]));
    EXPECT_TRUE(payloads[0]->isReadOnly());
    // A long report scrolls instead of stretching the window: the height is capped at the allowed
    // number of text lines, and the 40 pixels leave room for what surrounds them.
    EXPECT_LE(payloads[0]->height(), CrashReportsView::maxPayloadLines * payloads[0]->fontMetrics().lineSpacing() + 40);
    // The first row is still open here. Finding a single payload afterwards shows that opening the
    // second row took the first one's editor away.
    child<QToolButton>(*child(view, second), "disclosure")->click();
    settle();
    payloads = view.findChildren<QPlainTextEdit*>("payload");
    ASSERT_EQ(payloads.size(), 1);
    EXPECT_EQ(payloads[0]->toPlainText().toStdString(), test::readText(files[1]));
    EXPECT_EQ(view.shown(), QString::fromStdString(files[1].filename().string()));
    child<QToolButton>(*child(view, first), "disclosure")->click();
    settle();
    keep(view, "crash-reports-open");

    // Switched on, the footer goes; a second toggle on the model agrees.
    CrashReportsToggle other(*reports);
    // The click changes the consent in the model, and the other toggle, which was never touched,
    // has to follow from there.
    view.toggle().toggle().click();
    settle();
    EXPECT_EQ(reports->consent(), true);
    EXPECT_TRUE(other.toggle().isChecked());
    EXPECT_FALSE(child(view, "waitingFooter"));

    // Switched off from the other toggle: nothing waits, the undecodable file and the sent list stay.
    other.toggle().click();
    settle();
    EXPECT_FALSE(view.toggle().toggle().isChecked());
    EXPECT_EQ(reports->consent(), false);
    // Withdrawing consent also empties the list of waiting reports, and the open payload
    // disappears with its row.
    EXPECT_EQ(textOf(view, "nothingWaiting"), "Nothing waiting.");
    EXPECT_TRUE(view.findChildren<QPlainTextEdit*>("payload").isEmpty());
    EXPECT_TRUE(textOf(view, "sentAt").startsWith("Sent "));
    EXPECT_TRUE(std::filesystem::exists(rig.queue.directory() / "Sent.json"));
}

namespace {

// Order matters here: the cache path comes from the home folder, and the fakes stand before the
// reporter and the reports, which are given pointers to them. Members are destroyed in reverse, so
// both models go before the fakes they use.
struct ReportRig {
    test::FamilyHome home;
    test::ScopedEnv cache{"XDG_CACHE_HOME", home.dir.path().string() + "/cache"};
    test::FakeClock clock;
    test::FakeMailer mailer;
    test::FakeUrlOpener opener;
    test::FakePresenter presenter;
    MemoryUserDefaults defaults;
    std::unique_ptr<BetaReporter> reporter;
    std::unique_ptr<CrashReports> reports;
    int detailsCalls = 0;

    // With crashed set, the rig leaves the files of a run that ended badly, and the reporter then
    // offers the sudden-quit form. An empty consent stores no answer at all, which is a different
    // state from a stored false.
    explicit ReportRig(bool crashed = false, std::optional<bool> consent = std::nullopt) {
        const auto beta = home.dir / "Beta";
        if (crashed) {
            // The traces of the earlier run have to be on disk before the reporter is made and
            // started further down.
            std::filesystem::create_directories(beta);
            test::writeText(beta / "Running", "999999");
            test::writeText(beta / "Crash.txt",
                            "Varnelt Rivodi 1.0 (7), started 2025-03-01T09:30:00Z\n\nSignal: SIGSEGV\n");
        }
        BetaReporter::Services s;
        s.clock = &clock;
        s.mailer = &mailer;
        s.urlOpener = &opener;
        s.presenter = &presenter;
        s.executable = "/srv/varnelt";
        s.probe = [] { return BetaReport::System{"1.0 (7)", "6.1.0", "Test Box", "x86_64", {"en"}}; };
        // An empty function, so starting the reporter installs no crash handlers in the test
        // process.
        s.installHandlers = [](const CrashWatch&) {};
        reporter = std::make_unique<BetaReporter>(AppIdentity::credit(), beta, s);
        // Stored before the reports model is built on the same defaults, so the model begins with
        // this answer.
        if (consent) defaults.setValue(CrashReports::sendKey, *consent);
        CrashReports::Services c;
        c.clock = &clock;
        c.presenter = &presenter;
        c.defaults = &defaults;
        c.environment = {{"VARNELT_NO_CRASH_UPLOAD", ""}};
        reports = std::make_unique<CrashReports>(AppIdentity::credit(), CrashQueue(home.dir / "Q", clock), c);
        reporter->start();
    }
    // The view refers to the reporter and the reports, and its callback captures the rig, so it
    // must be destroyed before the rig. The fixed JSON stands for the user's templates and is what
    // the preview test searches for.
    std::unique_ptr<ReportProblemView> view() {
        return std::make_unique<ReportProblemView>(
            *reporter, AppIdentity::credit(),
            [this]() -> std::optional<std::string> {
                ++detailsCalls;
                return "{\"templates\": []}";
            },
            reports.get());
    }
};

}  // namespace

TEST(ReportProblemView, theOrdinaryFormAndAnIdea) {
    ReportRig rig;
    auto view = rig.view();
    view->show();
    settle();
    EXPECT_GE(view->minimumWidth(), 480);
    EXPECT_GE(view->minimumHeight(), 420);
    EXPECT_EQ(view->sizeHint().width(), 520);
    EXPECT_EQ(textOf(*view, "reportTitle"), "Report a Problem");
    EXPECT_EQ(textOf(*view, "headerLine"), "Varnelt Rivodi is in beta. Every report helps make it better.");
    EXPECT_TRUE(shows(*view, "kindPicker"));
    EXPECT_TRUE(child<QPushButton>(*view, "kindProblem")->isChecked());
    EXPECT_EQ(child<QPushButton>(*view, "kindProblem")->text(), "A problem");
    EXPECT_EQ(textOf(*view, "question"), "What happened?");
    EXPECT_EQ(textOf(*view, "hint"),
              "What you did, what you expected, what you saw instead. The camera and the file type help too.");
    EXPECT_FALSE(shows(*view, "contextRow"));
    // Looked up by the common base class, so the check does not depend on which kind of button the
    // view uses.
    EXPECT_EQ(child<QAbstractButton>(*view, "cancel")->text(), "Cancel");
    EXPECT_EQ(child<QAbstractButton>(*view, "sendByEmail")->text(), "Send by Email\u2026");
    EXPECT_EQ(child<QAbstractButton>(*view, "saveReport")->text(), "Save Report\u2026");
    EXPECT_EQ(textOf(*view, "note"),
              "Nothing is sent by itself: the report opens in your mail app, and you decide whether to send it.");
    EXPECT_EQ(child<QCheckBox>(*view, "includesDetails")->toolTip(),
              "The app version, Linux, and the last actions in the app. File names may appear in error messages. It "
              "also sends your templates, with the names and contacts in them.");

    keep(*view, "report-problem");
    child<QPushButton>(*view, "kindIdea")->click();
    settle();
    EXPECT_EQ(view->kind(), BetaReport::Kind::idea);
    EXPECT_EQ(textOf(*view, "question"), "What would make it better?");
    EXPECT_EQ(textOf(*view, "hint"),
              "A missing command, a slow step, something that works better in another app: every note counts.");
    // The version in the subject comes from the probe in the rig, not from the running build.
    EXPECT_EQ(view->currentReport().subject(), "Varnelt Rivodi 1.0 (7): idea or request");

    // The message on screen shows between the comment and the switch.
    rig.reporter->setContext("The templates could not be saved");
    settle();
    EXPECT_TRUE(shows(*view, "contextRow"));
    EXPECT_EQ(textOf(*view, "context"), "The templates could not be saved");
}

TEST(ReportProblemView, thePreviewIsWhatIsSavedAndFollowsTheSwitch) {
    ReportRig rig;
    // The path that the fake presenter gives back when the view asks where to save.
    rig.presenter.saveLocation = rig.home.dir / "saved.txt";
    // Inside a window of its own, as the application shows it.
    QWidget window;
    auto* around = new QVBoxLayout(&window);
    around->setContentsMargins(0, 0, 0, 0);
    auto view = rig.view();
    // The layout makes the window the view's parent, while the unique_ptr still owns it. The view
    // is declared after the window, so it is destroyed first and leaves the window's children; the
    // other way round it would be deleted twice.
    around->addWidget(view.get());
    window.resize(520, 560);
    window.show();
    child<QPlainTextEdit>(*view, "comment")->setPlainText("It stopped.");
    auto* disclosure = child<QToolButton>(*view, "showsReport");
    EXPECT_EQ(disclosure->text(), "What will be sent");
    disclosure->click();
    settle();
    auto* preview = child<QPlainTextEdit>(*view, "preview");
    ASSERT_TRUE(preview->isVisible());
    EXPECT_EQ(preview->height(), 180);
    // The window started at 560 high, and with the preview open the view must still get at least
    // the minimum its layout asks for, or its parts would be squeezed.
    EXPECT_GE(view->height(), view->layout()->minimumSize().height()) << window.height();  // the window grew
    const QString withDetails = preview->toPlainText();
    EXPECT_TRUE(withDetails.contains("It stopped."));
    EXPECT_TRUE(withDetails.contains("{\"templates\": []}"));

    keep(*view, "report-problem-preview");
    child<QCheckBox>(*view, "includesDetails")->click();
    // Read without settling first: the preview has to be rebuilt during the click itself.
    const QString without = preview->toPlainText();
    EXPECT_NE(without, withDetails);
    EXPECT_FALSE(without.contains("{\"templates\": []}"));

    child<QPushButton>(*view, "saveReport")->click();
    settle();
    // The details are switched off by now, so the comparison also shows that the saved file
    // follows the switch and not the first preview.
    EXPECT_EQ(test::readText(rig.home.dir / "saved.txt"), preview->toPlainText().toStdString());
    EXPECT_TRUE(view->isVisible());  // saving leaves the window open
}

TEST(ReportProblemView, mailClosesOnlyWhenHandedOverAndClosingForgetsTheSuddenQuit) {
    // A crash in the last run and consent already given: the only setup here in which the note
    // says that the technical report leaves by itself.
    ReportRig rig(true, true);
    // If the rig's files were not recognised as a crash, the checks of the sudden-quit form below
    // would mean nothing.
    ASSERT_TRUE(rig.reporter->crash());
    rig.reporter->setContext("Something went wrong");
    auto view = rig.view();
    view->show();
    settle();
    EXPECT_EQ(textOf(*view, "reportTitle"), "Varnelt Rivodi closed unexpectedly");
    EXPECT_EQ(textOf(*view, "headerLine"), "Last time the app quit suddenly. Sending the report helps find the cause.");
    EXPECT_EQ(child<kit::Simbolo>(*view, "symbol")->simbolo(), "exclamationmark.octagon.fill");
    EXPECT_FALSE(shows(*view, "kindPicker"));
    EXPECT_EQ(textOf(*view, "question"), "What were you doing when it closed?");
    EXPECT_EQ(child<QAbstractButton>(*view, "cancel")->text(), "Not Now");
    keep(*view, "report-sudden-quit");
    EXPECT_EQ(textOf(*view, "note"),
              "This report opens in your mail app, and you decide whether to send it. The technical crash report "
              "leaves by itself, as chosen in Settings.");
    // Changed on the model while the form is open; the note must follow at once, with no event
    // round in between.
    rig.reports->setConsent(false);
    EXPECT_EQ(textOf(*view, "note"),
              "Nothing is sent by itself: the report opens in your mail app, and you decide whether to send it.");

    // Both the mailer and the URL opener are made to fail, so the send attempted further down
    // cannot succeed by either way.
    rig.mailer.result = false;
    rig.opener.result = false;
    child<QPlainTextEdit>(*view, "comment")->setPlainText("Renaming a folder.");
    // Sent to the text field and not to the view, because the field has the keyboard while someone
    // types and Escape must close the form from there too.
    QTest::keyClick(child<QPlainTextEdit>(*view, "comment"), Qt::Key_Escape, Qt::NoModifier, 0);
    settle();
    // Escape closed it and forgot the sudden quit and the message.
    EXPECT_FALSE(view->isVisible());
    EXPECT_FALSE(rig.reporter->crash());
    EXPECT_FALSE(rig.reporter->context());
    // The same view object is shown again, so it has to take its state from the reporter anew and
    // not keep the old form or comment.
    view->show();
    settle();
    EXPECT_EQ(textOf(*view, "reportTitle"), "Report a Problem");  // reopened, the form is ordinary
    EXPECT_TRUE(child<QPlainTextEdit>(*view, "comment")->toPlainText().isEmpty());
    EXPECT_TRUE(shows(*view, "kindPicker"));

    // A failing mailer keeps the window and the comment.
    child<QPlainTextEdit>(*view, "comment")->setPlainText("Renaming a folder.");
    child<QPushButton>(*view, "sendByEmail")->click();
    settle();
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(child<QPlainTextEdit>(*view, "comment")->toPlainText(), "Renaming a folder.");
    // The fake records the draft even when it reports failure, which is why the successful mail
    // below is the second one, drafts[1].
    ASSERT_EQ(rig.mailer.drafts.size(), 1u);

    // The opener still fails, so a successful mailer alone is enough to close the window.
    rig.mailer.result = true;
    child<QPushButton>(*view, "sendByEmail")->click();
    settle();
    EXPECT_FALSE(view->isVisible());
    ASSERT_EQ(rig.mailer.drafts.size(), 2u);
    EXPECT_EQ(rig.mailer.drafts[1].body, "Renaming a folder.\n\nThe details are in the attached file.");
}

// No consent is stored in this rig, so even after a crash the note promises that nothing is sent
// by itself. Return pressed on the view acts as the email button, and an empty comment does not
// hold the mail back.
TEST(ReportProblemView, afterASuddenQuitTheMailClearsItAndReturnSends) {
    ReportRig rig(true);
    auto view = rig.view();
    view->show();
    settle();
    EXPECT_EQ(textOf(*view, "note"),
              "Nothing is sent by itself: the report opens in your mail app, and you decide whether to send it.");
    QTest::keyClick(view.get(), Qt::Key_Return);
    settle();
    ASSERT_EQ(rig.mailer.drafts.size(), 1u);
    EXPECT_EQ(rig.mailer.drafts[0].subject, "Varnelt Rivodi 1.0 (7): crash report");
    EXPECT_FALSE(view->isVisible());
    // A mail that was handed over forgets the sudden quit just as closing with Escape does.
    EXPECT_FALSE(rig.reporter->crash());
}

namespace {

// The version is the part that matters for acceptance, since it belongs to the settings key, as in
// betaTermsAccepted.v3. The two points are counted in the view test.
BetaTerms terms(int version) {
    return {version,  "Beta terms", "Read this first.", {"It may fail.", "Keep copies."}, "I understand",
            "Accept", "Quit"};
}

}  // namespace

TEST(BetaAgreement, whatCountsAsAccepted) {
    // Under the key of the current version a dictionary counts even when it is empty, while a text
    // does not. Without a record, XCTestConfigurationFilePath in the environment is enough, but
    // XCTestBundlePath alone is not.
    const struct {
        const char* name;
        QVariant stored;
        Environment environment;
        bool accepted;
    } cases[] = {
        {"nothing", QVariant(), {}, false},
        {"a v2 record for v3", QVariant(), {}, false},
        {"an empty dictionary", QVariantMap(), {}, true},
        {"a text", QStringLiteral("yes"), {}, false},
        {"a test configuration alone", QVariant(), {{"XCTestConfigurationFilePath", ""}}, true},
        {"a test bundle alone", QVariant(), {{"XCTestBundlePath", "/x"}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryUserDefaults defaults;
        // An invalid QVariant means that the row stores nothing, unlike the empty dictionary,
        // which is valid and gets written.
        if (c.stored.isValid()) defaults.setValue("betaTermsAccepted.v3", c.stored);
        // Accepting version 2 writes under that version's key, so version 3 still has to be
        // accepted. The string_view makes this a comparison of the text; two char pointers would
        // compare addresses.
        if (std::string_view(c.name) == "a v2 record for v3")
            BetaAgreement::recordAcceptance(terms(2), defaults, Instant(std::chrono::seconds(1'740'821'400)));
        EXPECT_EQ(BetaAgreement::isAccepted(terms(3), defaults, c.environment), c.accepted);
    }
}

TEST(BetaAgreementView, acceptIsDisabledUntilTickedAndASecondAcceptanceReplacesTheDate) {
    test::TempDir dir;
    const auto file = dir / "settings.json";
    FileUserDefaults defaults(file);
    test::FakeClock clock(Instant(std::chrono::seconds(1'740'821'400)));
    test::FakeQuit quit;
    int accepted = 0;
    // The view reads this variable through the callback each time, so the test moves time on by
    // adding to it and never sleeps. It serves the timing of keys only; the recorded date comes
    // from the fake clock.
    auto steady = std::chrono::steady_clock::time_point(std::chrono::hours(1));
    BetaAgreementView view(AppIdentity::credit(), terms(3), [&] { ++accepted; },
                           {&defaults, &clock, &quit, [&] { return steady; }});
    view.show();
    settle();
    EXPECT_EQ(view.width(), 560);
    EXPECT_EQ(view.findChildren<QLabel*>("point").size(), 2);
    EXPECT_FALSE(view.acceptButton().isEnabled());
    keep(view, "beta-terms");
    steady += std::chrono::seconds(2);  // past the keys that may have been typed for another window
    // Enough time has passed for the key to count, so it is the unticked box alone that stops the
    // acceptance.
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(accepted, 0);
    EXPECT_FALSE(defaults.contains("betaTermsAccepted.v3"));

    view.checkbox().click();
    EXPECT_TRUE(view.acceptButton().isEnabled());
    // Puts a second of rest before Return, since keys that come too soon are ignored.
    steady += std::chrono::seconds(1);
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(accepted, 1);
    // Written out to the file first, because jq reads the file and not the object.
    defaults.sync();
    // jq lists keys in sorted order, so the record holds exactly these two, in whatever order they
    // were written.
    EXPECT_EQ(test::run("jq -c '.\"betaTermsAccepted.v3\" | keys' '" + file.string() + "'"), "[\"app\",\"date\"]\n");
    EXPECT_EQ(test::run("jq -r '.\"betaTermsAccepted.v3\".date' '" + file.string() + "'"), "2025-03-01T09:30:00Z\n");

    clock.advance(std::chrono::hours(24));
    // The button stays usable after the first acceptance. A click needs no pause, unlike a key, so
    // only the clock for the date was moved. The new record replaces the old one: 1 March becomes
    // 2 March.
    view.acceptButton().click();
    defaults.sync();
    EXPECT_EQ(test::run("jq -r '.\"betaTermsAccepted.v3\".date' '" + file.string() + "'"), "2025-03-02T09:30:00Z\n");
    EXPECT_EQ(test::run("jq -r '.\"betaTermsAccepted.v3\".app' '" + file.string() + "'"),
              BuildStamp::current().version + " (" + BuildStamp::current().build + ")\n");

    steady += std::chrono::seconds(1);
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_EQ(quit.requests, 1);
}

TEST(BetaAgreementView, keysTypedAsTheTermsComeUpNeitherAcceptNorQuit) {
    MemoryUserDefaults defaults;
    test::FakeClock clock;
    test::FakeQuit quit;
    int accepted = 0;
    auto steady = std::chrono::steady_clock::time_point(std::chrono::hours(1));
    BetaAgreementView view(AppIdentity::credit(), terms(3), [&] { ++accepted; },
                           {&defaults, &clock, &quit, [&] { return steady; }});
    view.show();
    // Puts the keyboard on the box, where Space would tick it if the view let the key through.
    view.checkbox().setFocus();
    settle();
    // Typing on from another window: Space would tick the box, Return accept, Escape quit.
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Escape, Qt::Key_Space, Qt::Key_Return}) {
        // Each key comes 300 ms after the last, so the keys never rest for the second that is used
        // below. Counting one second from the opening would not do: the fourth key arrives after
        // 1200 ms and would tick the box. Each ignored key has to start the wait again.
        steady += std::chrono::milliseconds(300);
        QTest::keyClick(view.focusWidget(), key);
    }
    EXPECT_FALSE(view.checkbox().isChecked());
    EXPECT_EQ(accepted, 0);
    EXPECT_EQ(quit.requests, 0);
    EXPECT_FALSE(defaults.contains("betaTermsAccepted.v3"));

    // Deliberately, after a second of calm: Space ticks, and Return accepts once the keys rest.
    steady += std::chrono::seconds(1);
    QTest::keyClick(view.focusWidget(), Qt::Key_Space);
    EXPECT_TRUE(view.checkbox().isChecked());
    // The Space that ticked the box was a key as well, so Return needs its own second of rest.
    steady += std::chrono::seconds(1);
    QTest::keyClick(view.focusWidget(), Qt::Key_Return);
    EXPECT_EQ(accepted, 1);
}
