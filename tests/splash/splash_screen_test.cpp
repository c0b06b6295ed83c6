// The splash card that keeps the windows off screen at launch.
#include "splash/splash_screen.hpp"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include "support/waiting.hpp"

using namespace varnelt;

namespace {

// The window has no parent, so it is a top-level one, and it stays hidden until the test shows it.
// The caller owns it.
std::unique_ptr<QWidget> window(const QString& name) {
    auto made = std::make_unique<QWidget>();
    made->setObjectName(name);
    made->resize(300, 200);
    return made;
}

bool waitUntil(const std::function<bool()>& condition, int milliseconds = 5000) {
    return test::waitUntil(condition, std::chrono::milliseconds(milliseconds));
}

}  // namespace

TEST(SplashScreenTest, theVersionLineNamesTheBuild) {
    const BuildStamp stamp{"1.0", "42", std::nullopt};
    EXPECT_EQ(SplashScreen::versionLine(true, stamp), QStringLiteral("Version 1.0 beta 42"));
    EXPECT_EQ(SplashScreen::versionLine(false, stamp), QStringLiteral("Version 1.0"));
    // A missing version and a missing build each show as a question mark, so the line keeps its
    // form.
    EXPECT_EQ(SplashScreen::versionLine(true, BuildStamp{}), QStringLiteral("Version ? beta ?"));
    EXPECT_EQ(mainBundleVersion().first, QString::fromStdString(BuildStamp::current().version));
    EXPECT_EQ(SplashScreen::cardOrigin(QRect(0, 25, 1440, 875)), QPoint(440, 293));
}

TEST(SplashScreenTest, keepsTheWindowsOffScreenUntilTheDelayOrAClick) {
    // This window is already visible when the card appears, so showing the card must also take
    // hold of windows that were there before it.
    auto before = window(QStringLiteral("main"));
    before->show();
    // A fully transparent window cannot be seen anyway. It must not be held, and its opacity must
    // still be 0 after the card has gone.
    auto clear = window(QStringLiteral("clear"));
    clear->setWindowOpacity(0);
    clear->show();

    // Thirty seconds is far more than the test needs, so it is the click below that ends the card
    // and not the delay.
    SplashScreen::show(AppIdentity::credit(), true, std::chrono::seconds(30));
    QWidget* card = SplashScreen::card();
    ASSERT_NE(card, nullptr);
    const QString artefacts = QStringLiteral(VARNELT_ARTEFACTS);
    std::filesystem::create_directories(artefacts.toStdString());
    card->grab().save(artefacts + QStringLiteral("/splash.png"));
    SplashScreen::show(AppIdentity::credit(), true, std::chrono::seconds(30));
    EXPECT_EQ(SplashScreen::card(), card);  // one card at a time

    auto during = window(QStringLiteral("settings"));
    during->show();
    // Shown and closed again while the card is up: not brought back.
    auto closed = window(QStringLiteral("guide"));
    closed->show();
    EXPECT_TRUE(SplashScreen::holds(closed.get()));
    closed->hide();
    EXPECT_TRUE(SplashScreen::holds(before.get()));
    EXPECT_TRUE(SplashScreen::holds(during.get()));
    // With this attribute Qt treats the widget as shown without putting it on the screen, so a
    // held window still counts as visible.
    EXPECT_TRUE(during->testAttribute(Qt::WA_DontShowOnScreen));
    EXPECT_FALSE(SplashScreen::holds(clear.get()));
    EXPECT_FALSE(SplashScreen::holds(card));

    QMouseEvent press(QEvent::MouseButtonPress, QPointF(20, 20), card->mapToGlobal(QPointF(20, 20)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers the press before it returns, so the card must be gone by the very next
    // line.
    QApplication::sendEvent(card, &press);
    EXPECT_EQ(SplashScreen::card(), nullptr);
    for (QWidget* shown : {before.get(), during.get()}) {
        EXPECT_FALSE(SplashScreen::holds(shown));
        EXPECT_TRUE(shown->isVisible());
        EXPECT_FALSE(shown->testAttribute(Qt::WA_DontShowOnScreen));
    }
    // The release must respect a window hidden in the meantime: it loses the attribute like the
    // others but is not shown again.
    EXPECT_FALSE(closed->isVisible());
    EXPECT_FALSE(closed->testAttribute(Qt::WA_DontShowOnScreen));
    EXPECT_EQ(clear->windowOpacity(), 0);
    SplashScreen::dismiss();  // nothing left to dismiss

    // The delay alone dismisses too.
    SplashScreen::show(AppIdentity::credit(), true, std::chrono::milliseconds(50));
    // No click is sent this time, so the hold on this window can end only through the 50 ms delay.
    auto late = window(QStringLiteral("main-2"));
    late->show();
    EXPECT_TRUE(SplashScreen::holds(late.get()));
    EXPECT_TRUE(waitUntil([] { return SplashScreen::card() == nullptr; }));
    EXPECT_FALSE(late->testAttribute(Qt::WA_DontShowOnScreen));
}

TEST(SplashScreenTest, aTestHostGetsNoCard) {
    // The variable is set only around the call to show and removed before the checks, so that
    // tests running later in this process can still get a card.
    qputenv("XCTestConfigurationFilePath", "/dev/null");
    SplashScreen::show(AppIdentity::credit(), true, std::chrono::seconds(30));
    qunsetenv("XCTestConfigurationFilePath");
    EXPECT_EQ(SplashScreen::card(), nullptr);
    auto main = window(QStringLiteral("main"));
    main->show();
    // Without a card nothing may be held, or the window would stay off screen with nothing to
    // release it.
    EXPECT_FALSE(SplashScreen::holds(main.get()));
}
