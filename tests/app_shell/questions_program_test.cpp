// The real program on an X display with a window manager, typed into with xdotool as a new user
// would: the questions it raises on its own (crash-report consent, the update offer, beta terms)
// are answered only by a deliberate key or click, never by keys typed for the main window.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/driver_session.hpp"
#include "support/managed_display.hpp"
#include "support/test_support.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using varnelt::test::DriverSession;

namespace varnelt {
namespace {

using test::trimmed;

const std::string consent = "Send crash reports to Varnelt automatically?";

fs::path questionSettings() { return fs::path(std::getenv("XDG_CONFIG_HOME")) / "Varnelt Rivodi" / "settings.json"; }

// A home where nobody has answered yet.
void neverAsked(const std::string& more = {}) {
    test::writeText(questionSettings(), R"({"automaticallyChecksForUpdates": false)" + more + "}");
}

std::string storedConsent() {
    return trimmed(test::run("jq -c '.\"CrashReports.send\"' '" + questionSettings().string() + "'"));
}

std::string modalText(DriverSession& app) { return app.ask({{"op", "modal"}}).value("text", std::string()); }

bool asks(DriverSession& app, const std::string& text) {
    return app.waitUntil([&] { return modalText(app) == text; });
}

// Keys as xdotool types them into whatever has the keyboard focus: key names, or text.
void keys(const std::string& arguments) { test::run("xdotool " + arguments); }

void clickOn(DriverSession& app, const std::string& button) {
    const auto where = app.ask({{"op", "buttonInModal"}, {"text", button}});
    ASSERT_TRUE(where.value("found", false)) << button;
    keys("mousemove --sync " + std::to_string(where.at("x").get<int>()) + " " +
         std::to_string(where.at("y").get<int>()) + " click 1");
}

TEST(QuestionsProgram, KeysTypedAsTheConsentQuestionComesUpAnswerNothing) {
    const test::ManagedDisplay display(QSize(1440, 900));
    ::setenv("VARNELT_NO_CRASH_UPLOAD", "1", 1);  // nothing leaves the machine
    const struct {
        const char* before;              // typed into the Author field before the question comes up
        std::vector<std::string> after;  // typed on as it comes up, in xdotool's words
        bool click;                      // then answered by a click, else by a deliberate Return
    } cases[] = {
        {"Ada", {"type --delay 80 ' Rossi'", "key Return"}, true},
        {"Bruno", {"key Return", "type --delay 80 Bianchi"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        neverAsked();
        DriverSession app({});
        ASSERT_TRUE(app.waitUntilVisible("FieldEditor.creator.editor"));
        const auto author = [&] { return app.find("FieldEditor.creator.editor").value("text", std::string()); };
        const std::string earlier = author();  // the library keeps what the previous launch typed
        // The guide tells a new user to type their name: the Author field has the keys.
        ASSERT_TRUE(app.ask({{"op", "focus"}, {"name", "FieldEditor.creator.editor"}}).value("ok", false));
        std::this_thread::sleep_for(200ms);
        keys(std::string("type --delay 80 ") + c.before);
        ASSERT_TRUE(asks(app, consent));
        for (const std::string& typed : c.after) keys(typed);
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(storedConsent(), "null");
        EXPECT_EQ(modalText(app), consent);
        const auto send = app.ask({{"op", "buttonInModal"}, {"text", "Send"}});
        EXPECT_TRUE(send.value("default", false)) << "Send stays the default button";
        if (c.click) app.screenshot("consent-typed-on.png");

        // After a second of calm the answer is the user's.
        std::this_thread::sleep_for(1500ms);
        if (c.click) clickOn(app, "Send");
        else keys("key Return");
        EXPECT_TRUE(app.waitUntil([&] { return storedConsent() == "true"; }, 10s)) << storedConsent();
        EXPECT_TRUE(app.waitUntil([&] { return modalText(app).empty(); }, 10s));
        // The keys typed at the question went nowhere else.
        const std::string typed = author();
        EXPECT_TRUE((earlier + c.before).starts_with(typed) && typed.starts_with(earlier)) << typed;
    }
}

TEST(QuestionsProgram, TheUpdateOfferAndTheBetaTermsHoldBackStrayKeysInEveryLook) {
    const test::ManagedDisplay display(QSize(1440, 900));
    ::setenv("VARNELT_NO_CRASH_UPLOAD", "1", 1);
    for (const std::string language : {"en", "it"}) {
        for (const std::string appearance : {"light", "dark"}) {
            const std::string look = language + "-" + appearance;
            SCOPED_TRACE(look);
            neverAsked(R"(, "appLanguage": ")" + language + R"(", "appearance": ")" + appearance + R"(")");
            DriverSession app({});
            ASSERT_TRUE(app.waitUntil([&] { return !modalText(app).empty(); }));
            const std::string question = modalText(app);
            std::this_thread::sleep_for(300ms);
            app.screenshot("question-consent-" + look + ".png");
            std::this_thread::sleep_for(1200ms);
            keys("key Return");
            ASSERT_TRUE(app.waitUntil([&] { return storedConsent() == "true"; }, 10s));

            // The offer of a release a background check found: typing on answers nothing.
            ASSERT_TRUE(app.ask({{"op", "offerUpdate"}}).value("ok", false));
            ASSERT_TRUE(app.waitUntil([&] { return !modalText(app).empty(); }));
            const std::string offer = modalText(app);
            keys("type --delay 60 Ada");
            keys("key Return");
            std::this_thread::sleep_for(300ms);
            EXPECT_EQ(modalText(app), offer);
            app.screenshot("question-update-" + look + ".png");
            std::this_thread::sleep_for(1200ms);
            keys("key Escape");  // "Later"
            EXPECT_TRUE(app.waitUntil([&] { return modalText(app).empty(); }, 10s));

            // The beta terms: a Space would tick, Return accept, Escape quit.
            ASSERT_TRUE(app.ask({{"op", "showBetaTerms"}}).value("ok", false));
            ASSERT_TRUE(app.waitUntilVisible("betaTerms"));
            const auto terms = app.find("betaTerms");
            ASSERT_TRUE(terms.contains("xid"));
            keys("windowactivate --sync " + std::to_string(terms.at("xid").get<unsigned long long>()) +
                 " >/dev/null 2>&1; xdotool type --delay 60 Ada; xdotool key space Return Escape");
            std::this_thread::sleep_for(500ms);
            EXPECT_TRUE(app.find("betaTerms").value("visible", false));
            EXPECT_FALSE(app.find("confirm").value("checked", true));
            EXPECT_EQ(trimmed(test::run("jq -c '.\"betaTermsAccepted.v1\"' '" + questionSettings().string() + "'")),
                      "null");
            app.screenshot("question-beta-terms-" + look + ".png");
            EXPECT_EQ(app.exitCode(100ms), -1) << "still running";
        }
    }
}

}  // namespace
}  // namespace varnelt
