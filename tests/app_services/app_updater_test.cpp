/*
 * Runs the updater against a feed from a small HTTP server and checks what it logs, shows, opens
 * and fetches. Rig holds the services and fakes; make gives a new updater pointers to them, so the
 * updater must be gone before its Rig. Two kinds of waiting meet here: delays follow the fake
 * clock and end on advance, while network answers need a running event loop, which waitUntil
 * provides. Outcomes are mostly read back from the diary. The last test calls the Appcast
 * functions directly.
 */
#include "app_services/app_updater.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include "app_services/beta_diary.hpp"
#include "app_services/fakes.hpp"
#include "app_services/http_server.hpp"
#include "support/test_support.hpp"

using namespace varnelt;

namespace {

// The two items give their build in different forms: 1.4 in a version element, 1.5 in an attribute
// of its enclosure. The older one comes first, so the newest has to be found by comparing, not by
// position.
const char* const feed = R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">
  <channel>
    <title>Varnelt Rivodi</title>
    <item>
      <title>Version 1.4</title>
      <sparkle:version>212</sparkle:version>
      <sparkle:shortVersionString>1.4</sparkle:shortVersionString>
      <enclosure url="/download/Varnelt-1.4.zip" length="1" type="application/octet-stream"/>
    </item>
    <item>
      <title>Version 1.5</title>
      <link>https://varnelt.example/rivodi/1.5</link>
      <description><![CDATA[<p>Faster previews &amp; <b>fixes</b>.</p><ul><li>One</li></ul>]]></description>
      <sparkle:releaseNotesLink>/notes/1.5.html</sparkle:releaseNotesLink>
      <enclosure url="/download/Varnelt-1.5.zip" sparkle:version="215" sparkle:shortVersionString="1.5" length="1"/>
    </item>
  </channel>
</rss>)";

// Keeps the event loop turning in passes of up to 20 ms until done holds or 10 seconds have gone.
// The final call to done still counts a condition that came true in the last pass; false means a
// timeout.
bool waitUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 10'000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// dir stands before diary, whose path is built from it. Build 212 equals the feed's 1.4, so by
// default only 1.5 (215) is an update.
struct Rig {
    test::TempDir dir;
    MemoryUserDefaults defaults;
    test::FakeClock clock;
    test::FakeReachability network;
    test::FakePresenter presenter;
    test::FakeUrlOpener opener;
    BetaDiary diary{dir / "Beta/Diary.log"};
    test::HttpServer server;
    std::string build = "212";

    Rig() {
        server.handler = [](const test::HttpServer::Request& r) {
            if (r.path == "/appcast.xml") return test::HttpServer::Response{200, feed, {}};
            return test::HttpServer::Response{404, {}, {}};
        };
    }

    // Takes build as it stands now, so a test that changes it must do so before this call. The log
    // callback stamps its lines with the fake clock's time and refers to this Rig.
    std::unique_ptr<AppUpdater> make(const QUrl& feedURL, bool start = true, Environment environment = {}) {
        AppUpdater::Services services;
        services.defaults = &defaults;
        services.clock = &clock;
        services.reachability = &network;
        services.presenter = &presenter;
        services.urlOpener = &opener;
        services.environment = std::move(environment);
        services.feedURL = feedURL;
        services.build = build;
        return std::make_unique<AppUpdater>(
            start, [this](const std::string& line) { diary.record(line, clock.now()); }, services);
    }

    std::vector<std::string> events() const {
        std::vector<std::string> out;
        // Drops the time stamp, up to the first space. A line without a space stays whole, because
        // npos + 1 wraps to 0.
        for (const auto& line : diary.lines()) out.push_back(line.substr(line.find(' ') + 1));
        return out;
    }
    bool logged(const std::string& event) const {
        auto e = events();
        return std::find(e.begin(), e.end(), event) != e.end();
    }
    QUrl local() const { return server.url("/appcast.xml"); }
};

}  // namespace

TEST(AppUpdater, aLaunchCheckOfALocalFeedLogsTheReleaseItFinds) {
    Rig rig;
    rig.presenter.wantsPage = true;
    auto updater = rig.make(rig.local());
    // canCheck may turn true only after some events have run, so this comes before the launch
    // delay is timed.
    ASSERT_TRUE(waitUntil([&] { return updater->canCheck(); }));
    updater->checkAtLaunch(std::chrono::seconds(3));
    // One millisecond short of the delay; the next advance reaches 3 s exactly and the check
    // starts.
    rig.clock.advance(std::chrono::milliseconds(2999));
    EXPECT_TRUE(rig.events().empty());
    rig.clock.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(updater->canCheck());  // while checking
    ASSERT_TRUE(waitUntil([&] { return rig.logged("Update found: 1.5 (215)"); }));
    EXPECT_EQ(rig.events(), (std::vector<std::string>{"Update check at launch", "Update found: 1.5 (215)"}));
    EXPECT_NE(test::readText(rig.dir / "Beta/Diary.log").find(" Update found: 1.5 (215)\n"), std::string::npos);
    ASSERT_EQ(rig.presenter.updates.size(), 1u);
    // Inline tags vanish, the ampersand entity is decoded, and the list item starts a new line.
    EXPECT_EQ(rig.presenter.updates[0].notes, "Faster previews & fixes.\nOne");
    // Found on its own: keys typed meanwhile for a window must not answer it.
    EXPECT_EQ(rig.presenter.updatesRaised, std::vector<Raised>{Raised::onItsOwn});
    // The page opened is the item's link, not its release notes or its archive.
    EXPECT_EQ(rig.opener.opened, std::vector<QUrl>{QUrl("https://varnelt.example/rivodi/1.5")});
    // Only the feed is fetched: no notes, no archive.
    ASSERT_EQ(rig.server.requests.size(), 1u);
    EXPECT_EQ(rig.server.requests[0].path, "/appcast.xml");
    EXPECT_TRUE(waitUntil([&] { return updater->canCheck(); }));
}

TEST(AppUpdater, everyAnswerAndRefusalOfTheFeedIsLogged) {
    struct Case {
        const char* name;
        std::string build;
        test::HttpServer::Response response;
        std::string logged;
    };
    // Only a higher build is an update: the feed's 215 against a running 215 or 300 ends as the
    // latest version. Redirects to file or ftp are refused; their rows hold just the start of the
    // message, since the test compares by prefix.
    const Case cases[] = {
        {"latest", "215", {200, feed, {}}, "No update: this is the latest version"},
        {"newer build", "300", {200, feed, {}}, "No update: this is the latest version"},
        {"missing", "212", {404, {}, {}}, "Update check failed: the update feed answered with status 404"},
        {"not a feed",
         "212",
         {200, "<html><body>maintenance</body></html>", {}},
         "Update check failed: the update feed could not be read"},
        {"redirect to a file", "212", {302, {}, {{"Location", "file:///etc/passwd"}}}, "Update check failed: "},
        {"redirect to another scheme",
         "212",
         {301, {}, {{"Location", "ftp://127.0.0.1/appcast.xml"}}},
         "Update check failed: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.build = c.build;
        rig.server.handler = [&](const test::HttpServer::Request&) { return c.response; };
        auto updater = rig.make(rig.local());
        updater->checkFromMenu();
        ASSERT_TRUE(waitUntil([&] { return rig.events().size() == 2; }));
        EXPECT_EQ(rig.events()[0], "Update check from the menu");
        EXPECT_TRUE(rig.events()[1].starts_with(c.logged)) << rig.events()[1];
        EXPECT_EQ(rig.server.requests.size(), 1u);
        EXPECT_TRUE(rig.opener.opened.empty());
        if (c.logged.starts_with("No update")) {
            EXPECT_EQ(rig.presenter.noUpdates, 1);
        } else {
            EXPECT_EQ(rig.presenter.errors.size(), 1u);
        }
    }
}

TEST(AppUpdater, offlineSkipsARemoteFeedButChecksThisMachine) {
    {
        Rig rig;
        rig.network.online = false;
        auto updater = rig.make(QUrl("https://updates.varnelt.example/download/credit/appcast.xml"));
        EXPECT_TRUE(updater->isOffline());
        updater->checkAtLaunch(std::chrono::seconds(3));
        rig.clock.advance(std::chrono::seconds(3));
        EXPECT_EQ(rig.events(), std::vector<std::string>{"Update check at launch: offline, skipped"});
        updater->checkFromMenu();
        EXPECT_EQ(rig.events().back(), "Update check from the menu: offline");
        // The one alert is the menu check's; the launch check before it was skipped without
        // troubling the user.
        ASSERT_EQ(rig.presenter.alerts.size(), 1u);
        EXPECT_EQ(rig.presenter.alerts[0].first, "No internet connection");
        EXPECT_TRUE(updater->canCheck() || waitUntil([&] { return updater->canCheck(); }));
    }
    {
        Rig rig;
        rig.network.online = false;
        auto updater = rig.make(rig.local());
        // The network is reported down, yet a feed on this machine can still be reached, so the
        // updater does not count as offline.
        EXPECT_FALSE(updater->isOffline());
        updater->checkAtLaunch(std::chrono::seconds(3));
        rig.clock.advance(std::chrono::seconds(3));
        ASSERT_TRUE(waitUntil([&] { return rig.logged("Update found: 1.5 (215)"); }));
        EXPECT_EQ(rig.server.requests.size(), 1u);
    }
}

TEST(AppUpdater, whoStartsTheUpdaterAndWhatALaunchCheckMaySkip) {
    {
        Rig rig;
        auto updater = rig.make(rig.local());
        updater->setChecksAutomatically(false);
        EXPECT_EQ(rig.defaults.boolValue("automaticallyChecksForUpdates"), false);
        updater->checkAtLaunch(std::chrono::seconds(3));
        rig.clock.advance(std::chrono::seconds(3));
        EXPECT_EQ(rig.events(), std::vector<std::string>{"Update check at launch: off in Settings"});
        EXPECT_TRUE(rig.server.requests.empty());
    }
    {
        Rig rig;
        auto updater = rig.make(rig.local(), false);  // not started: the first menu check starts it
        EXPECT_FALSE(updater->avviato());
        updater->checkAtLaunch(std::chrono::seconds(3));
        rig.clock.advance(std::chrono::seconds(3));
        // An updater that was not started ignores the launch check without a line, unlike the
        // skips for being offline or for the setting, which are logged.
        EXPECT_TRUE(rig.events().empty());
        updater->checkFromMenu();
        EXPECT_TRUE(updater->avviato());
        EXPECT_TRUE(updater->controller().started());
        ASSERT_TRUE(waitUntil([&] { return rig.events().size() == 2; }));
        updater->checkFromMenu();
        EXPECT_TRUE(updater->avviato());
    }
    {
        Rig rig;
        // The variable in the environment makes this a test host, so the launch check stays silent
        // although start is true.
        auto updater = rig.make(rig.local(), true, {{"XCTestBundlePath", ""}});
        EXPECT_TRUE(updater->isTestHost());
        updater->checkAtLaunch(std::chrono::seconds(3));
        rig.clock.advance(std::chrono::seconds(3));
        EXPECT_TRUE(rig.events().empty());
        updater->checkFromMenu();  // still asks, without starting the updater
        EXPECT_FALSE(updater->controller().started());
        ASSERT_TRUE(waitUntil([&] { return rig.logged("Update found: 1.5 (215)"); }));
        // Asked for from the menu: the user is looking for it.
        EXPECT_EQ(rig.presenter.updatesRaised, std::vector<Raised>{Raised::byCommand});
    }
    {
        // The daily check runs once a day has passed since the last one.
        Rig rig;
        auto updater = rig.make(rig.local());
        // Puts the last check at the fake clock's present, so the next is due 24 hours on: nothing
        // at 23, one request after the further hour.
        rig.defaults.setValue("lastUpdateCheck", QString::fromStdString(dates::iso8601(rig.clock.now())));
        rig.clock.advance(std::chrono::hours(23));
        EXPECT_TRUE(rig.server.requests.empty());
        rig.clock.advance(std::chrono::hours(1));
        ASSERT_TRUE(waitUntil([&] { return rig.server.requests.size() == 1; }));
        ASSERT_TRUE(waitUntil([&] { return rig.presenter.updates.size() == 1; }));
        EXPECT_EQ(rig.presenter.updatesRaised, std::vector<Raised>{Raised::onItsOwn});
    }
    {
        // A redirect that keeps the scheme is followed.
        Rig rig;
        const QUrl target = rig.local();
        rig.server.handler = [&](const test::HttpServer::Request& r) {
            if (r.path == "/old.xml") return test::HttpServer::Response{301, {}, {{"Location", target.toEncoded()}}};
            return test::HttpServer::Response{200, feed, {}};
        };
        auto updater = rig.make(rig.server.url("/old.xml"));
        updater->checkFromMenu();
        ASSERT_TRUE(waitUntil([&] { return rig.logged("Update found: 1.5 (215)"); }));
        // One request for /old.xml and one for the address it points to.
        EXPECT_EQ(rig.server.requests.size(), 2u);
    }
    {
        // A plain HTTP feed elsewhere than this machine is never fetched.
        Rig rig;
        auto updater = rig.make(QUrl("http://varnelt.example/download/credit/appcast.xml"));
        updater->checkFromMenu();
        EXPECT_EQ(rig.events().back(),
                  "Update check failed: the update feed is not an HTTPS address: "
                  "http://varnelt.example/download/credit/appcast.xml");
    }
}

TEST(Appcast, itemsVersionsAndNotes) {
    auto items = Appcast::parse(feed);
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 2u);
    EXPECT_EQ((*items)[0].displayVersion, "1.4");
    EXPECT_EQ((*items)[1].version, "215");
    // No value means the text is no readable RSS feed: another root element, or XML that breaks
    // off. A well-formed feed whose only item has just a title gives an empty list instead, so
    // failure and nothing to offer stay apart.
    EXPECT_EQ(Appcast::parse("<feed/>"), std::nullopt);
    EXPECT_EQ(Appcast::parse("<rss><channel><item>"), std::nullopt);
    EXPECT_EQ(Appcast::parse("<rss><channel><item><title>x</title></item></channel></rss>")->size(), 0u);

    // Parts compare as numbers: 1.10 beats 1.9 since 10 is more than 9, 007 equals 7, and a
    // missing part counts as 0, so 1.5 equals 1.5.0. The b2 in 1.4b2 ranks it above 1.4, a lone ?
    // counts as 0, and twenty nines, too large for 64 bits, still rank above 9.
    const std::tuple<const char*, const char*, int> versions[] = {
        {"215", "212", 1}, {"1.10", "1.9", 1},  {"1.5", "1.5.0", 0}, {"2", "10", -1},
        {"007", "7", 0},   {"1.4b2", "1.4", 1}, {"?", "0", 0},       {"99999999999999999999", "9", 1},
    };
    for (auto [a, b, order] : versions) EXPECT_EQ(Appcast::compareVersions(a, b), order) << a << " " << b;
    EXPECT_EQ(Appcast::newestAfter(*items, "215"), std::nullopt);
    // The ? ranks as 0, so both items are newer; the result is the highest, 215, not the first in
    // the feed, 212.
    EXPECT_EQ(Appcast::newestAfter(*items, "?")->version, "215");
    // The decoded less-than sign must not be taken for the start of a tag. Entities are decoded
    // once, so a doubly escaped ampersand keeps one level, and the run of line breaks shrinks to
    // one blank line.
    EXPECT_EQ(Appcast::plainText("<p>a&lt;b</p>\n\n\n\n<p>c&amp;amp;</p>"), "a<b\n\nc&amp;");
}
