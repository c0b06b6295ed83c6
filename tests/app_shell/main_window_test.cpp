// The main window in this process: the inspector bound both ways to showsInspector, and files
// dropped anywhere on the window reaching the model in one open.
#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "main_window/main_window.hpp"
#include "app_shell/varnelt_credit_app.hpp"
#include "support/test_support.hpp"
#include "support/waiting.hpp"

namespace fs = std::filesystem;

namespace varnelt {
namespace {

// With nothing open the drop zone sits in the middle of its column, 24 points in from the edges.
TEST(MainWindow, TheDropZoneIsCentredInItsColumn) {
    VarneltCreditApp app;
    ASSERT_TRUE(app.openWindow(VarneltCreditApp::mainID));
    QWidget* scene = app.window(VarneltCreditApp::mainID);
    auto* split = scene->findChild<MainWindow*>(QStringLiteral("MainWindow"));
    ASSERT_NE(split, nullptr);
    // The wide column has room for more than the zone's limit of 640, the narrow one has less than
    // that, so both the limit and the edge margins come into play.
    for (const int middle : {1000, 500}) {
        // QSplitter shares out its real width in proportion to these sizes, so they are requests.
        // The checks therefore measure against the holder's actual width. processEvents() lets the
        // new layout settle first.
        split->setSizes({230, middle, 300});
        QApplication::processEvents();
        auto* zone = scene->findChild<QWidget*>(QStringLiteral("FolderDropZone"));
        ASSERT_NE(zone, nullptr);
        ASSERT_TRUE(zone->isVisible());
        const QWidget* holder = zone->parentWidget();
        const int left = zone->x();
        // QRect::right() is the last column inside the rectangle, hence the extra 1. A zone 640
        // wide at x 180 has right() 819, and in a holder 1000 wide that leaves 1000 - 819 - 1 =
        // 180. The bottom margin works the same way.
        const int right = holder->width() - zone->geometry().right() - 1;
        EXPECT_GE(left, 24) << middle;
        // An odd remainder cannot be halved: 1001 - 640 = 361 splits into 180 and 181.
        EXPECT_LE(std::abs(left - right), 1) << middle << ": " << left << " " << right;
        EXPECT_EQ(zone->y(), 24);
        EXPECT_EQ(holder->height() - zone->geometry().bottom() - 1, 24);
        EXPECT_LE(zone->width(), 640);
    }
}

TEST(MainWindow, InspectorFollowsShowsInspectorBothWays) {
    VarneltCreditApp app;
    ASSERT_TRUE(app.openWindow(VarneltCreditApp::mainID));
    auto* split = app.window(VarneltCreditApp::mainID)->findChild<MainWindow*>(QStringLiteral("MainWindow"));
    ASSERT_NE(split, nullptr);
    // The inspector is the third pane, counted from zero; the object name checked next guards
    // against a change in the order of panes.
    QWidget* inspector = split->widget(2);
    EXPECT_EQ(inspector->objectName(), QStringLiteral("TemplatePanel"));
    EXPECT_TRUE(inspector->isVisible());

    app.state().setShowsInspector(false);
    EXPECT_FALSE(inspector->isVisible());
    app.state().setShowsInspector(true);
    EXPECT_TRUE(inspector->isVisible());

    // Dragging the inspector shut is hiding it.
    split->setSizes({230, 1050, 0});
    // setSizes() does not emit splitterMoved, which Qt keeps for a handle moved by the user, so
    // the test emits it. The position is the sum of the first two panes, 230 + 1050 = 1280, and 2
    // is the handle before the inspector.
    Q_EMIT split->splitterMoved(1280, 2);
    EXPECT_FALSE(app.state().showsInspector());
    EXPECT_FALSE(inspector->isVisible());
}

TEST(MainWindow, FilesDroppedAnywhereOpenTogether) {
    test::TempDir dir;
    for (const char* name : {"one.jpg", "two.jpg"})
        test::run("convert -size 8x8 xc:gray '" + (dir / name).string() + "'");
    VarneltCreditApp app;
    ASSERT_TRUE(app.openWindow(VarneltCreditApp::mainID));
    QWidget* scene = app.window(VarneltCreditApp::mainID);
    // Both events below hold just a pointer to this data, so it has to outlive them.
    QMimeData data;
    // Of the three URLs the web address adds no row, which is why two rows are expected.
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString((dir / "two.jpg").string())),
                  QUrl::fromLocalFile(QString::fromStdString((dir / "one.jpg").string())),
                  QUrl(QStringLiteral("https://example.org/x.jpg"))});
    // The point is 20 from the window's left edge, outside the drop zone, so the window itself has
    // to take the files. In a real drag the drop follows an accepted enter event, and the test
    // keeps that order.
    QDragEnterEvent enter(QPoint(20, 400), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(scene, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(20, 400), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(scene, &drop);
    EXPECT_TRUE(drop.isAccepted());
    // The drop returns before the photos are read, so the rows have to be waited for.
    ASSERT_TRUE(test::waitUntil([&] { return app.model().rows().size() == 2 && !app.model().isReading(); },
                                std::chrono::seconds(20)));
    EXPECT_EQ(app.model().rows().size(), 2u);
    // Loose photos open their folder, which names the window.
    EXPECT_EQ(scene->windowTitle(), QString::fromStdString(dir.path().filename().string() + " \u2014 Global only"));
}

}  // namespace
}  // namespace varnelt
