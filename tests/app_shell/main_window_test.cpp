// The main window in this process: the inspector bound both ways to showsInspector, and files
// dropped anywhere on the window reaching the model in one open.
#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <chrono>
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

void waitUntil(const std::function<bool()>& done) { test::waitUntil(done, std::chrono::seconds(20)); }

TEST(MainWindow, InspectorFollowsShowsInspectorBothWays) {
    VarneltCreditApp app;
    ASSERT_TRUE(app.openWindow(VarneltCreditApp::mainID));
    auto* split = app.window(VarneltCreditApp::mainID)->findChild<MainWindow*>(QStringLiteral("MainWindow"));
    ASSERT_NE(split, nullptr);
    QWidget* inspector = split->widget(2);
    EXPECT_EQ(inspector->objectName(), QStringLiteral("TemplatePanel"));
    EXPECT_TRUE(inspector->isVisible());

    app.state().setShowsInspector(false);
    EXPECT_FALSE(inspector->isVisible());
    app.state().setShowsInspector(true);
    EXPECT_TRUE(inspector->isVisible());

    // Dragging the inspector shut is hiding it.
    split->setSizes({230, 1050, 0});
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
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString((dir / "two.jpg").string())),
                  QUrl::fromLocalFile(QString::fromStdString((dir / "one.jpg").string())),
                  QUrl(QStringLiteral("https://example.org/x.jpg"))});
    QDragEnterEvent enter(QPoint(20, 400), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(scene, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(20, 400), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(scene, &drop);
    EXPECT_TRUE(drop.isAccepted());
    waitUntil([&] { return app.model().rows().size() == 2 && !app.model().isReading(); });
    EXPECT_EQ(app.model().rows().size(), 2u);
    // Loose photos open their folder, which names the window.
    EXPECT_EQ(scene->windowTitle(), QString::fromStdString(dir.path().filename().string() + " \u2014 Global only"));
}

}  // namespace
}  // namespace varnelt
