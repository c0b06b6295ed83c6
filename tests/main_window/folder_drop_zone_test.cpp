/*
 * Sends made-up drag, drop and key events to a FolderDropZone in a small window and checks what
 * comes out of its two outlets: the open callback, which gets one folder, and the optional drop
 * action, which gets the list of local paths. Zona records both in vectors, so a test sends its
 * input and then reads them. The keyboard tests wait for an active window before they send Return.
 * The border test grabs the painted zone and measures its top edge pixel by pixel.
 */
#include "main_window/folder_drop_zone.hpp"

#include <filesystem>
#include <fstream>

#include <QLineEdit>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "ui_kit/fakes.hpp"
#include "ui_kit/kit_test_util.hpp"
#include "ui_kit/palettes.hpp"

namespace varnelt {
namespace {

namespace fs = std::filesystem;

// Members are destroyed in reverse order, so window, which deletes the zone as its child, goes
// before the dialogs and vectors the zone's callbacks refer to. Keep window declared after them.
struct Zona {
    test::FakeFileDialogs dialogs;
    std::vector<fs::path> opened;
    std::vector<std::vector<fs::path>> dropped;
    std::optional<bool> dropAnswer;  // none: no drop action
    QWidget window;
    FolderDropZone* zone;

    explicit Zona(std::optional<bool> answer = std::nullopt) : dropAnswer(answer) {
        FolderDropZone::Drop drop;
        // Without an answer, drop stays default-constructed: this is the case in which the zone
        // has no drop action and uses the open callback.
        if (dropAnswer)
            drop = [this](const std::vector<fs::path>& files) {
                dropped.push_back(files);
                return *dropAnswer;
            };
        zone = new FolderDropZone(QStringLiteral("Drag a folder of photos here"), QStringLiteral("or choose one"),
                                  dialogs, drop, [this](const fs::path& folder) { opened.push_back(folder); });
        auto* layout = new QVBoxLayout(&window);
        // The layout belongs to window, so this makes the zone a child of window, which then owns
        // it.
        layout->addWidget(zone);
        window.setPalette(test::chiara());
        window.resize(560, 320);
        window.show();
    }

    // Whether the zone took the drop.
    bool drop(const QList<QUrl>& urls) {
        // Both events below only point to this object, so it has to outlive the two sendEvent
        // calls.
        QMimeData data;
        data.setUrls(urls);
        const QPointF centre = QRectF(zone->rect()).center();
        QDragEnterEvent enter(centre.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // The enter goes first, as in a real drag. Its own answer is not looked at; the drop alone
        // decides the result.
        QApplication::sendEvent(zone, &enter);
        QDropEvent event(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(zone, &event);
        // sendEvent has already delivered the event when it returns, so the zone's answer can be
        // read here. An accepted event whose action is IgnoreAction still counts as refused.
        return event.isAccepted() && event.dropAction() != Qt::IgnoreAction;
    }
};

QUrl file(const fs::path& path) { return QUrl::fromLocalFile(QString::fromStdString(path.string())); }

TEST(FolderDropZone, DropsOpenTheFirstFolderOrGoToTheDropAction) {
    QTemporaryDir here;
    const fs::path root = here.path().toStdString();
    for (const char* name : {"A", "B", "C"}) fs::create_directory(root / name);
    for (const char* name : {"1.jpg", "2.jpg"}) std::ofstream(root / name) << "x";

    {
        Zona zona;
        EXPECT_TRUE(zona.drop({file(root / "A"), file(root / "B"), file(root / "C")}));
        // Three folders were dropped and the callback ran once, with the first in the order of the
        // list.
        EXPECT_EQ(zona.opened, std::vector<fs::path>{root / "A"});
        EXPECT_FALSE(zona.zone->isTargeted());
    }
    {
        Zona zona;
        EXPECT_FALSE(zona.drop({file(root / "1.jpg"), file(root / "2.jpg")}));
        EXPECT_TRUE(zona.opened.empty());
    }
    {
        // What stat cannot read is no folder; URLs other than local files are ignored.
        Zona zona;
        // B comes last but is the first usable entry: the web address, the path that does not
        // exist and the plain file are passed over.
        EXPECT_TRUE(zona.drop({QUrl(QStringLiteral("https://example.com/folder/")), file(root / "gone"),
                               file(root / "1.jpg"), file(root / "B")}));
        EXPECT_EQ(zona.opened, std::vector<fs::path>{root / "B"});
        EXPECT_FALSE(zona.drop({QUrl(QStringLiteral("https://example.com/folder/"))}));
    }
    // With a drop action set, files and folders go to it together in their order, less the sftp
    // URL, and its bool becomes the zone's answer. Folder A does not reach the open callback even
    // when the answer is false.
    for (const bool answer : {true, false}) {
        Zona zona(answer);
        EXPECT_EQ(zona.drop({file(root / "1.jpg"), QUrl(QStringLiteral("sftp://host/x")), file(root / "A")}), answer);
        ASSERT_EQ(zona.dropped.size(), 1u);
        EXPECT_EQ(zona.dropped[0], (std::vector<fs::path>{root / "1.jpg", root / "A"}));
        EXPECT_TRUE(zona.opened.empty());
    }
}

TEST(FolderDropZone, ReturnOpensTheDialogOnlyAsTheDefaultAction) {
    Zona zona;
    zona.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&zona.window));
    // The fake answers with this path at once. Resetting it, as done below, stands for a cancelled
    // dialog.
    zona.dialogs.folder = "/home/user/Shoot";

    QTest::keyClick(&zona.window, Qt::Key_Return);
    ASSERT_EQ(zona.dialogs.requests.size(), 1u);
    EXPECT_EQ(zona.dialogs.requests[0].kind, test::FakeFileDialogs::Request::Kind::folder);
    // The zone's title doubles as the dialog's message.
    EXPECT_EQ(zona.dialogs.requests[0].message, "Drag a folder of photos here");
    EXPECT_EQ(zona.opened, std::vector<fs::path>{"/home/user/Shoot"});
    EXPECT_FALSE(zona.zone->isImporting());

    // Set on the window, this reaches the zone inside it: neither Return nor the keypad's Enter
    // asks, and the count stays at 1.
    setFolderDropZoneIsDefaultAction(zona.window, false);
    QTest::keyClick(&zona.window, Qt::Key_Return);
    QTest::keyClick(&zona.window, Qt::Key_Enter);
    EXPECT_EQ(zona.dialogs.requests.size(), 1u);
    zona.zone->click();  // a click still asks
    EXPECT_EQ(zona.dialogs.requests.size(), 2u);

    // The nearest setting wins; a cancelled dialog opens nothing.
    setFolderDropZoneIsDefaultAction(*zona.zone, true);
    zona.dialogs.folder.reset();
    QTest::keyClick(&zona.window, Qt::Key_Return);
    EXPECT_EQ(zona.dialogs.requests.size(), 3u);
    // The two are from the first Return and the click; the cancelled third request adds none.
    EXPECT_EQ(zona.opened.size(), 2u);
}

TEST(FolderDropZone, ReturnInATextFieldBelongsToTheField) {
    Zona zona;
    auto* author = new QLineEdit(&zona.window);
    zona.window.layout()->addWidget(author);
    int returns = 0;
    // Counting the field's own signal shows that both keys arrived there, and not just that the
    // zone stayed quiet.
    QObject::connect(author, &QLineEdit::returnPressed, [&] { ++returns; });
    zona.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&zona.window));
    zona.dialogs.folder = "/home/user/Shoot";

    author->setFocus();
    QTest::keyClicks(author, "Ada");
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) QTest::keyClick(author, key);
    EXPECT_EQ(returns, 2);
    EXPECT_TRUE(zona.dialogs.requests.empty());
    EXPECT_FALSE(zona.zone->answersReturn());

    // Out of the field, Return is the zone's again.
    zona.zone->setFocus();
    EXPECT_TRUE(zona.zone->answersReturn());
    QTest::keyClick(&zona.window, Qt::Key_Return);
    EXPECT_EQ(zona.dialogs.requests.size(), 1u);
}

// Alternating runs of border and background along the top edge's straight part.
std::vector<int> runs(const QImage& image, const QColor& background, int left, int right) {
    std::vector<int> lengths;
    bool ink = false;
    for (int x = left; x < right; ++x) {
        const bool here = !test::vicino(image.pixelColor(x, 0), background, 12);
        // The empty test opens the first run even when it is background, which equals the starting
        // value of ink; without it back() would be called on an empty vector. Border, border,
        // background, border gives {2, 1, 1}.
        if (lengths.empty() || here != ink) lengths.push_back(0);
        ink = here;
        ++lengths.back();
    }
    return lengths;
}

TEST(FolderDropZone, DashedAtRestSolidWhenHighlighted) {
    Zona zona;
    zona.window.setContentsMargins(0, 0, 0, 0);
    zona.window.layout()->setContentsMargins(0, 0, 0, 0);
    FolderDropZone& zone = *zona.zone;
    const QColor background = test::chiara().color(QPalette::Window);

    const FolderDropZone::Border rest = zone.border();
    EXPECT_DOUBLE_EQ(rest.width, 1.5);
    EXPECT_NEAR(rest.colour.alphaF(), 0.45, 0.01);
    EXPECT_EQ(rest.dashes, (QList<qreal>{6, 5}));
    const std::vector<int> dashed = runs(zone.grab().toImage(), background, 40, zone.width() - 40);
    // Keeps the loop below from passing on an edge with hardly any runs.
    ASSERT_GE(dashed.size(), 20u);
    // Dashes of 6 and gaps of 5 pixels average 5.5, and the tolerance lets whole runs of 4 to 7
    // pixels pass. The first and last run are left out because the ends of the scan may cut them.
    // If 6 and 5 were taken as multiples of the 1.5 pen width, as QPen does, runs would be about 9
    // and 7.5 and fail.
    for (std::size_t i = 1; i + 1 < dashed.size(); ++i) EXPECT_NEAR(dashed[i], 5.5, 1.6) << i;

    test::entra(zone);
    test::finisci(zone);
    EXPECT_TRUE(zone.isHighlighted());
    const FolderDropZone::Border lit = zone.border();
    EXPECT_DOUBLE_EQ(lit.width, 2);
    EXPECT_NEAR(lit.colour.alphaF(), 0.9, 0.01);
    EXPECT_TRUE(lit.dashes.isEmpty());
    EXPECT_EQ(runs(zone.grab().toImage(), background, 40, zone.width() - 40).size(), 1u);
    EXPECT_NEAR(zone.capsuleScale(), 1.05, 1e-6);
    EXPECT_NEAR(zone.capsuleShadow().alphaF(), 0.4, 0.01);

    // Reduced motion: the look changes at once and the capsule keeps its size.
    test::esce(zone);
    test::finisci(zone);
    test::Riduci riduci(true);
    test::entra(zone);
    // There is no finisci between entra and this check, unlike above: the highlight has to be
    // complete already.
    EXPECT_DOUBLE_EQ(zone.highlight(), 1);
    EXPECT_DOUBLE_EQ(zone.capsuleScale(), 1);
}

}  // namespace
}  // namespace varnelt
