// The delegate and the application object in this process: open requests before the main window
// exists, the library file under CFFIXED_USER_HOME, the diary lines of leftovers, the library text.
#include <QApplication>
#include <QEventLoop>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app_shell/app_delegate.hpp"
#include "app_shell/varnelt_credit_app.hpp"
#include "support/test_support.hpp"
#include "support/waiting.hpp"

namespace fs = std::filesystem;

namespace varnelt {
namespace {

// receive() reaches no model while there is no main window; it adds the paths to the delegate's
// pending list, and openWindow() hands that list to the model and empties it.
TEST(VarneltCreditApp, OpensBeforeTheMainWindowArriveInOneOpenInArrivalOrder) {
    test::TempDir dir;
    // The names run against the alphabet, so a queue that sorted its paths would fail the
    // comparison with pending below.
    for (const char* name : {"b.jpg", "a.jpg"}) test::run("convert -size 8x8 xc:gray '" + (dir / name).string() + "'");
    VarneltCreditApp app;
    app.delegate().receive({dir / "b.jpg"});
    app.delegate().receive({dir / "a.jpg"});
    EXPECT_EQ(app.delegate().pending, (workspace::Paths{dir / "b.jpg", dir / "a.jpg"}));
    EXPECT_TRUE(app.model().rows().empty());

    ASSERT_TRUE(app.openWindow(VarneltCreditApp::mainID));
    EXPECT_TRUE(app.delegate().pending.empty());
    // Photos are read in the background, so the wait asks for the row count and for the end of
    // reading; the count alone could be met while a read is still going on.
    ASSERT_TRUE(test::waitUntil([&] { return app.model().rows().size() == 2 && !app.model().isReading(); },
                                std::chrono::seconds(20)));
    // Two rows show that both requests went in as one open. A later open replaces the list, as the
    // request for a.jpg below does, so two opens in a row would have left one row.
    ASSERT_EQ(app.model().rows().size(), 2u);
    EXPECT_EQ(app.delegate().model, &app.model());

    // Later requests, after the window closed and came back, still reach the one model.
    app.window(VarneltCreditApp::mainID)->hide();
    ASSERT_TRUE(app.openWindow(VarneltCreditApp::mainID));
    // The count has to fall from two rows to one, so the wait cannot be met by the rows of the
    // first open.
    app.delegate().receive({dir / "a.jpg"});
    ASSERT_TRUE(test::waitUntil([&] { return app.model().rows().size() == 1 && !app.model().isReading(); },
                                std::chrono::seconds(20)));
    EXPECT_EQ(app.model().rows().size(), 1u);
}

TEST(VarneltCreditApp, FirstSaveMakesTheLibraryUnderTheFixedHome) {
    // The variable has to be set before the test runs. The assertion stops here because a path
    // cannot be built from a null pointer.
    const char* home = std::getenv("CFFIXED_USER_HOME");
    ASSERT_NE(home, nullptr);
    const fs::path library = fs::path(home) / ".local/share/Varnelt/Metadati/Globale e progetti.json";
    // A file left by an earlier run would spoil the check that making the model writes nothing.
    // Removing a file that is not there is no error.
    fs::remove(library);
    auto model = VarneltCreditApp::makeModel();
    EXPECT_FALSE(fs::exists(library));
    // The file is checked right after this call with no wait, so updateLibrary() has to write
    // before it returns.
    model->updateLibrary([](CreditLibrary& l) { l.global.layer.setRule(FieldRule{"Ada", {}}, IPTCField::creator); });
    EXPECT_TRUE(fs::exists(library));
    const auto text = VarneltCreditApp::libraryText(model->library());
    ASSERT_TRUE(text);
    // Both sides are parsed first, so spacing and the order of keys do not count, just the values.
    EXPECT_EQ(nlohmann::json::parse(*text), nlohmann::json::parse(test::readText(library)));
}

TEST(VarneltCreditApp, LeftoversBecomeOneDiaryLineEach) {
    BetaDiary diary(std::nullopt);
    VarneltCreditApp::recordLeftovers({}, diary);
    EXPECT_TRUE(diary.lines().empty());
    LeftoverOutcome trashed;
    trashed.leftover = "/photos/.varnelt-IMG_1.jpg";
    trashed.action = LeftoverOutcome::Action::trashedLeftover;
    trashed.detail = "foto intatta";
    // No action is set on this one, so the word "unresolved" in its expected line comes from the
    // default of LeftoverOutcome.
    LeftoverOutcome open;
    open.leftover = "/photos/IMG_2.jpg.tmp";
    open.detail = "da vedere";
    VarneltCreditApp::recordLeftovers({trashed, open}, diary);
    ASSERT_EQ(diary.lines().size(), 2u);
    // The comparison takes the end of the line and leaves its beginning open. The folder is
    // dropped: /photos/.varnelt-IMG_1.jpg is written as .varnelt-IMG_1.jpg, then come the action
    // and the detail.
    EXPECT_TRUE(diary.lines()[0].ends_with(" temporaneo rimasto: .varnelt-IMG_1.jpg, trashedLeftover, foto intatta"));
    EXPECT_TRUE(diary.lines()[1].ends_with(" temporaneo rimasto: IMG_2.jpg.tmp, unresolved, da vedere"));
}

TEST(AppDelegate, LaunchArgumentsQueueOnlyExistingLocalPaths) {
    test::TempDir dir;
    test::writeText(dir / "one.jpg", "x");
    fs::create_directories(dir / "Folder");
    const QString base = QString::fromStdString(dir.path().string());
    struct Case {
        const char* name;
        QStringList arguments;
        workspace::Paths pending;
    };
    const std::vector<Case> cases = {
        {"relative file and folder", {"one.jpg", "Folder"}, {dir / "one.jpg", dir / "Folder"}},
        {"file URL", {"file://" + base + "/one.jpg"}, {dir / "one.jpg"}},
        {"web address and missing file", {"https://example.org", "gone.jpg"}, {}},
    };
    for (const Case& c : cases) {
        // A new delegate for each case keeps the pending paths of one case out of the next.
        AppDelegate delegate;
        delegate.receiveArguments(c.arguments, dir.path());
        EXPECT_EQ(delegate.pending, c.pending) << c.name;
    }
}

TEST(AppDelegate, QuitWithoutModelOrApplyAnswersNowWithoutAsking) {
    AppDelegate delegate;
    int asked = 0;
    // The comma expression counts the question and then answers no, so a delegate that did ask
    // would show up in the count as well as in its reply.
    delegate.confirmQuitWhileApplying = [&] { return ++asked, false; };
    EXPECT_EQ(delegate.shouldTerminate(), AppDelegate::TerminateReply::now);
    auto model = VarneltCreditApp::makeModel();
    delegate.model = model.get();
    EXPECT_EQ(delegate.shouldTerminate(), AppDelegate::TerminateReply::now);
    // The delegate was pointed at this model, so the next call covers a delegate that outlives its
    // model.
    model.reset();
    EXPECT_EQ(delegate.shouldTerminate(), AppDelegate::TerminateReply::now);
    EXPECT_EQ(asked, 0);
}

}  // namespace
}  // namespace varnelt
