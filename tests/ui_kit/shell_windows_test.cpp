// The kit's windows around the main window: bringing it back and placing it where it was left.
#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "app_services/user_defaults.hpp"
#include "ui_kit/main_window_keeper.hpp"
#include "ui_kit/window_frame_placer.hpp"

using namespace varnelt;

namespace {

using Step = MainWindowKeeper::Step;
using Candidate = MainWindowKeeper::Candidate;

// Shows, moves and resizes arrive as events, and handling one can post another, so the queue is
// run five times. Each pass lasts at most 10 ms, about 50 ms in all.
void settle() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The widget has no parent, so it counts as a top-level window, and the lookups go by its object
// name. It comes back hidden, and the caller owns it: once the pointer leaves its block, no later
// lookup can find the window.
std::unique_ptr<QWidget> window(const QString& name) {
    auto made = std::make_unique<QWidget>();
    made->setObjectName(name);
    made->resize(300, 200);
    return made;
}

}  // namespace

TEST(MainWindowKeeperTest, choosesAndDecidesByTheTable) {
    EXPECT_EQ(MainWindowKeeper::choose({}), std::nullopt);
    const struct {
        // The first flag of a candidate is visible, the second minimised.
        std::vector<Candidate> candidates;
        // An index into `candidates`. Equal candidates go to the earliest, as the last row shows
        // with two hidden windows.
        std::size_t chosen;
    } choices[] = {
        {{{false, true}, {true, false}}, 1},   // the visible one before a minimised one
        {{{false, false}, {false, true}}, 1},  // a minimised one before a hidden one
        {{{false, false}, {false, false}}, 0},
    };
    for (const auto& c : choices) EXPECT_EQ(MainWindowKeeper::choose(c.candidates), c.chosen);

    // Without a window the other flags count for nothing, so {false, true, true} reopens.
    // Minimised then goes before visible, because a minimised window may still call itself
    // visible: {true, true, true} restores.
    const struct {
        bool found, visible, minimized;
        Step step;
    } steps[] = {
        {true, true, true, Step::restore},       {true, false, true, Step::restore},
        {true, true, false, Step::bringForward}, {true, false, false, Step::reopen},
        {false, false, false, Step::reopen},     {false, true, true, Step::reopen},
    };
    for (const auto& c : steps) EXPECT_EQ(MainWindowKeeper::step(c.found, c.visible, c.minimized), c.step);

    // A name has to begin with the wanted one, which lets numbered windows such as
    // "main-AppWindow-2" through, and "mainly" with them. A missing name matches nothing.
    const QString main = QStringLiteral("main");
    EXPECT_TRUE(MainWindowKeeper::matches(QStringLiteral("main"), main));
    EXPECT_TRUE(MainWindowKeeper::matches(QStringLiteral("main-AppWindow-2"), main));
    EXPECT_TRUE(MainWindowKeeper::matches(QStringLiteral("mainly"), main));
    EXPECT_FALSE(MainWindowKeeper::matches(QStringLiteral("settings"), main));
    EXPECT_FALSE(MainWindowKeeper::matches(std::nullopt, main));
}

TEST(MainWindowKeeperTest, bringsTheMainWindowBackWhateverBecameOfIt) {
    // Each case has its own block, so its windows are destroyed before the next case looks for
    // one.
    const QString title = QStringLiteral("Varnelt Rivodi");
    {
        SCOPED_TRACE("a minimised and a visible window: the visible one comes forward");
        auto docked = window(QStringLiteral("main-1"));
        auto shown = window(QStringLiteral("main-2"));
        docked->showMinimized();
        shown->show();
        EXPECT_EQ(MainWindowKeeper::window(QStringLiteral("main")), shown.get());
        EXPECT_EQ(MainWindowKeeper::bringBack(QStringLiteral("main"), title), Step::bringForward);
        EXPECT_TRUE(docked->isMinimized());
    }
    {
        SCOPED_TRACE("a single minimised window is restored");
        auto docked = window(QStringLiteral("main"));
        docked->showMinimized();
        // Qt's isVisible() stays true for a minimised window, so isShowing has to take the
        // minimised state into account as well.
        EXPECT_FALSE(MainWindowKeeper::isShowing(QStringLiteral("main")));
        EXPECT_EQ(MainWindowKeeper::bringBack(QStringLiteral("main"), title), Step::restore);
        EXPECT_FALSE(docked->isMinimized());
        EXPECT_TRUE(MainWindowKeeper::isShowing(QStringLiteral("main")));
    }
    {
        SCOPED_TRACE("a hidden window: the reopen action, else the window itself");
        auto hidden = window(QStringLiteral("main"));
        int reopened = 0;
        // The callback replaces showing the window: it runs once and the window stays hidden.
        // Without a callback, bringBack shows the window itself. Both report Step::reopen, so the
        // step doesn't tell which way was taken.
        EXPECT_EQ(MainWindowKeeper::bringBack(QStringLiteral("main"), title, [&] { ++reopened; }), Step::reopen);
        EXPECT_EQ(reopened, 1);
        EXPECT_FALSE(hidden->isVisible());
        EXPECT_EQ(MainWindowKeeper::bringBack(QStringLiteral("main"), title), Step::reopen);
        EXPECT_TRUE(hidden->isVisible());
    }
    {
        SCOPED_TRACE("no window: the window menu's item of that title, else nothing");
        QMainWindow other;
        other.setObjectName(QStringLiteral("settings"));
        QMenu* menu = other.menuBar()->addMenu(QStringLiteral("Window"));
        menu->setObjectName(QStringLiteral("windowMenu"));
        int chosen = 0;
        // The items add different amounts, so the sum tells which ran: 1 is the exact title once,
        // 10 the longer title instead, 11 both.
        menu->addAction(QStringLiteral("Varnelt Rivodi (old)"), [&] { chosen += 10; });
        menu->addAction(title, [&] { ++chosen; });
        EXPECT_EQ(MainWindowKeeper::bringBack(QStringLiteral("main"), title), Step::reopen);
        EXPECT_EQ(chosen, 1);
        // No item has this title, yet the result is still Step::reopen: it reports the decision,
        // not that a window came up.
        EXPECT_EQ(MainWindowKeeper::bringBack(QStringLiteral("main"), QStringLiteral("Nothing")), Step::reopen);
        EXPECT_EQ(chosen, 1);
        EXPECT_FALSE(other.isVisible());
    }
}

TEST(WindowFramePlacerTest, namesParsesAndJudgesSavedFramesByTheTable) {
    const struct {
        // A non-empty autosave name wins. Otherwise the identifier is cut at "-AppWindow-", so
        // "main-AppWindow-2" gives "main". When nothing is left, as with "-AppWindow-1", there is
        // no name.
        QString autosave;
        std::optional<QString> identifier;
        std::optional<QString> name;
    } names[] = {
        {QStringLiteral("Inspector"), QStringLiteral("main-AppWindow-2"), QStringLiteral("Inspector")},
        {QString(), QStringLiteral("main-AppWindow-2"), QStringLiteral("main")},
        {QString(), QStringLiteral("prefs"), QStringLiteral("prefs")},
        {QString(), QStringLiteral("-AppWindow-1"), std::nullopt},
        {QString(), QString(), std::nullopt},
        {QString(), std::nullopt, std::nullopt},
    };
    for (const auto& c : names) EXPECT_EQ(WindowFramePlacer::frameName(c.autosave, c.identifier), c.name);

    // The first four numbers are x, y, width and height. More numbers may follow, but not a word.
    // A zero or negative size, "nan", or a value too large for an int, such as 1e300, gives no
    // frame.
    const struct {
        const char* text;
        std::optional<QRect> frame;
    } texts[] = {
        {"100 200 800 600 0 0 1440 875 ", QRect(100, 200, 800, 600)},
        {"  100  200 800 600", QRect(100, 200, 800, 600)},
        {"100 200 800", std::nullopt},
        {"100 200 0 600", std::nullopt},
        {"100 200 800 -1", std::nullopt},
        {"100 200 800 600 wide", std::nullopt},
        {"100 200 nan 600", std::nullopt},
        {"1e300 200 800 600", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : texts) EXPECT_EQ(WindowFramePlacer::parse(QString::fromLatin1(c.text)), c.frame) << c.text;

    // Enough of the title strip's width must be on screen. With the edge at 1440, a frame at 1380
    // shows 60 pixels, too few, and one at 1300 shows 140. A frame just 60 wide passes when all of
    // it shows. At the top, y = -20 still leaves part of the strip, -28 none.
    const std::vector<QRect> screen = {QRect(0, 0, 1440, 875)};
    const struct {
        QRect frame;
        bool reachable;
    } frames[] = {
        {QRect(1380, 200, 800, 600), false},  // 60 pixels of its title strip on screen
        {QRect(1300, 200, 800, 600), true},   // 140
        {QRect(1400, 200, 60, 600), false},   // 40 of a 60-pixel frame
        {QRect(1300, 200, 60, 600), true},   {QRect(100, 900, 800, 600), false},  // below the available area
        {QRect(100, -20, 800, 600), true},   {QRect(100, -28, 800, 600), false},  // title strip just off the top
    };
    for (const auto& c : frames) EXPECT_EQ(WindowFramePlacer::isReachable(c.frame, screen), c.reachable) << c.frame.x();
    EXPECT_FALSE(WindowFramePlacer::isReachable(QRect(100, 100, 800, 600), {}));
}

TEST(WindowFramePlacerTest, theMainWindowGoesBackWhereItWasLeftOnceAndOnlyWhereItCanBeGrabbed) {
    MemoryUserDefaults defaults;
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    {
        auto main = window(QStringLiteral("main"));
        // keep comes before the show, the move and the resize, and those later changes are what
        // the store must hold. The block then ends, so the value is read after the window is gone.
        WindowFramePlacer::keep(main.get(), defaults);
        main->show();
        main->move(area.topLeft() + QPoint(40, 50));
        main->resize(420, 310);
        settle();
    }
    const QString saved = defaults.value(WindowFramePlacer::key(QStringLiteral("main"))).toString();
    EXPECT_EQ(WindowFramePlacer::parse(saved), QRect(area.topLeft() + QPoint(40, 50), QSize(420, 310)))
        << saved.toStdString();

    auto again = window(QStringLiteral("main"));
    WindowFramePlacer::restore(again.get(), defaults);
    EXPECT_EQ(again->pos(), area.topLeft() + QPoint(40, 50));
    EXPECT_EQ(again->size(), QSize(420, 310));

    // Saved on a screen that is gone: the window keeps its own frame.
    defaults.setValue(WindowFramePlacer::key(QStringLiteral("main")), QStringLiteral("90000 90000 420 310"));
    auto lost = window(QStringLiteral("main"));
    lost->move(area.topLeft() + QPoint(5, 5));
    WindowFramePlacer::restore(lost.get(), defaults);
    EXPECT_EQ(lost->pos(), area.topLeft() + QPoint(5, 5));

    // Placed once: moved after its first show, it stays where it was moved.
    static MemoryUserDefaults standard;
    standard.setValue(WindowFramePlacer::key(QStringLiteral("placed")),
                      QStringLiteral("%1 %2 300 200").arg(area.x() + 10).arg(area.y() + 10));
    // install is given the store alone. The window below is not passed to keep or restore, so
    // showing it is what places it.
    WindowFramePlacer::install(standard);
    auto placed = window(QStringLiteral("placed"));
    placed->show();
    EXPECT_EQ(placed->pos(), area.topLeft() + QPoint(10, 10));
    placed->hide();
    placed->move(area.topLeft() + QPoint(70, 70));
    placed->show();
    EXPECT_EQ(placed->pos(), area.topLeft() + QPoint(70, 70));
}

TEST(WindowFramePlacerTest, fitsAFrameAndItsDecorationInsideTheAvailableArea) {
    // Left, top, right, bottom. Sizes leave the decoration out, while positions are those of the
    // decorated corner. So 1280x720 has room for 1280 - 2 = 1278 by 720 - 25 = 695, and a window
    // 1100 wide starts at 1280 - 1102 = 178 at the furthest.
    const QMargins openbox(1, 20, 1, 5);
    // The minimum wins over the area: on the 800-pixel screen 798 would fit, but the width stays
    // 993 and x goes to the left edge.
    const QSize smallest(993, 334);
    const QRect laptop(0, 0, 1280, 720);
    const struct {
        const char* what;
        QRect frame;
        QRect area;
        QRect fitted;
    } cases[] = {
        {"the first launch's size", {0, 0, 1280, 800}, laptop, {0, 0, 1278, 695}},
        {"saved on a 1920x1080 screen", {300, 200, 1600, 900}, laptop, {0, 0, 1278, 695}},
        {"already inside", {100, 50, 1100, 600}, laptop, {100, 50, 1100, 600}},
        {"the exact fit", {0, 0, 1278, 695}, laptop, {0, 0, 1278, 695}},
        {"over the right edge", {400, 50, 1100, 600}, laptop, {178, 50, 1100, 600}},
        {"above the top", {100, -40, 1100, 600}, laptop, {100, 0, 1100, 600}},
        {"a panel on the left and at the top", {0, 0, 1280, 800}, {48, 27, 1232, 693}, {48, 27, 1230, 668}},
        // Never below its smallest size; what cannot fit keeps its title bar on screen.
        {"a screen smaller than the window's minimum", {100, 100, 1280, 800}, {0, 0, 800, 600}, {0, 0, 993, 575}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WindowFramePlacer::fitted(c.frame, openbox, c.area, smallest), c.fitted) << c.what;
}

TEST(WindowFramePlacerTest, aKeptWindowIsFittedToItsScreenBeforeItFirstShows) {
    MemoryUserDefaults defaults;
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize room = area.size().shrunkBy(WindowFramePlacer::usualDecoration);
    // Larger than the screen at its first launch, and saved so on a larger screen.
    for (const std::optional<QString>& saved :
         {std::optional<QString>(),
          std::optional(QStringLiteral("%1 %2 1600 900 0 0 1920 1080").arg(area.x() + 300).arg(area.y() + 200))}) {
        // Both passes share one store. The second writes the key itself, so whatever the first
        // left there doesn't matter.
        if (saved) defaults.setValue(WindowFramePlacer::key(QStringLiteral("main")), *saved);
        auto main = window(QStringLiteral("main"));
        main->resize(area.width() + 200, area.height() + 100);
        WindowFramePlacer::keep(main.get(), defaults);
        // Room for the usual decoration, or for the one a window of this process showed with.
        EXPECT_LT(main->width(), area.width()) << saved.value_or(QString()).toStdString();
        EXPECT_LT(main->height(), area.height());
        // The lower bounds catch a window shrunk more than its decoration calls for. They rely on
        // a screen with no room for 1600x900, since a saved frame that fits would not be enlarged
        // to fill it.
        EXPECT_GE(main->width(), room.width());
        EXPECT_GE(main->height(), room.height());
        if (saved) { EXPECT_EQ(main->pos(), area.topLeft()); }
    }
}
