/*
 * Checks where symbols get their picture: from the desktop's icon theme if it has one, otherwise
 * from the bundled drawings, and tinted on request. The fixture swaps Qt's global theme settings
 * for a temporary folder, so results do not depend on the icons installed on the machine. Tests
 * start with a theme name that does not exist and call installTheme when they need one that does.
 * The last two tests need no theme: they scan the program's sources for symbol names and look each
 * one up in the table.
 */
#include "ui_kit/icons.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <QApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include "appearance_guard.hpp"
#include "ui_kit/appearance.hpp"
#include "ui_kit/palette.hpp"

namespace varnelt {
namespace {

namespace fs = std::filesystem;

// Points the icon loader at a folder of our own for the length of a test.
class IconTheme : public ::testing::Test {
protected:
    void SetUp() override {
        // The old settings are saved before the assertion below can fail. GoogleTest runs TearDown
        // even after a failed SetUp, and it would otherwise write empty values back.
        savedPaths_ = QIcon::themeSearchPaths();
        savedName_ = QIcon::themeName();
        savedFallback_ = QIcon::fallbackThemeName();
        ASSERT_TRUE(dir_.isValid());
        QIcon::setThemeSearchPaths({dir_.path()});
        // No folder of this name exists in the temporary directory, so neither the theme nor its
        // fallback can supply an icon until installTheme runs.
        QIcon::setFallbackThemeName(QStringLiteral("varnelt-none"));
        QIcon::setThemeName(QStringLiteral("varnelt-none"));
    }
    void TearDown() override {
        QIcon::setThemeSearchPaths(savedPaths_);
        QIcon::setFallbackThemeName(savedFallback_);
        QIcon::setThemeName(savedName_);
    }

    // A theme "varnelt-test" whose only icon is a red 16-pixel `name`.
    void installTheme(const QString& name) {
        const fs::path root = fs::path(dir_.path().toStdString()) / "varnelt-test";
        fs::create_directories(root / "16x16/places");
        // The stream is a temporary, so the index is flushed and closed at the end of this
        // statement, before Qt is told to use the theme. The index must list the folder and give
        // its size for the picture in it to be found.
        std::ofstream(root / "index.theme") << "[Icon Theme]\nName=Test\nDirectories=16x16/places\n\n"
                                               "[16x16/places]\nSize=16\nType=Fixed\n";
        QImage red(16, 16, QImage::Format_ARGB32);
        red.fill(Qt::red);
        // A failed assertion returns from this helper only; the calling test goes on and fails at
        // its own checks.
        ASSERT_TRUE(red.save(QString::fromStdString((root / "16x16/places").string()) + "/" + name + ".png"));
        // Selected last, when the index and the picture are both on disk.
        QIcon::setThemeName(QStringLiteral("varnelt-test"));
    }

    // Made anew with each test's fixture object and removed with it, which happens after TearDown
    // has pointed Qt back at the old paths.
    QTemporaryDir dir_;
    QStringList savedPaths_;
    QString savedName_;
    QString savedFallback_;
};

QColor centre(const QIcon& icon) {
    // The middle is taken from the size received, since QIcon may return a pixmap of another size
    // than the one asked for.
    const QImage image = icon.pixmap(16, 16).toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

TEST_F(IconTheme, EverySymbolDrawsFromTheBundleWithoutATheme) {
    for (const auto& entry : Icons::table()) {
        // Adds the symbol to any failure message, as the assertions in the loop do not name it.
        SCOPED_TRACE(std::string(entry.symbol));
        const QIcon icon = Icons::icon(entry.symbol);
        ASSERT_FALSE(icon.isNull());
        const QImage image = icon.pixmap(32, 32).toImage();
        ASSERT_FALSE(image.isNull());
        // An icon can be non-null and still paint nothing, so one pixel with some alpha is
        // required; the scan stops at the first.
        bool drawn = false;
        for (int y = 0; y < image.height() && !drawn; ++y)
            for (int x = 0; x < image.width() && !drawn; ++x) drawn = qAlpha(image.pixel(x, y)) > 0;
        EXPECT_TRUE(drawn);
    }
    // An unknown name gives a null result, not a placeholder picture.
    EXPECT_TRUE(Icons::icon("no.such.symbol").isNull());
    EXPECT_TRUE(Icons::tinted("no.such.symbol", Qt::red, 16).isNull());
}

// A bundled symbol on a button, grabbed as the screen shows it: its strongest pixel stands out
// from the button's background by at least 3:1 in both appearances, and after a live switch.
TEST_F(IconTheme, BundledSymbolsTakeTheTextColourOfEveryAppearance) {
    test::AppearanceGuard guard;
    QToolButton button;
    // A flat button has no raised frame, so the pixel near the corner can stand for the
    // background.
    button.setAutoRaise(true);
    button.setIcon(Icons::icon("plus"));
    button.setIconSize(QSize(20, 20));
    button.resize(32, 32);
    button.show();
    // Dark comes twice so that the last round follows a switch from light: a picture kept from the
    // earlier appearance would show up as low contrast.
    for (const auto caso : {Aspetto::dark, Aspetto::light, Aspetto::dark}) {
        Aspetto(caso).applica();
        // Lets queued palette and repaint events reach the button before it is grabbed.
        QApplication::processEvents();
        const QImage image = button.grab().toImage();
        const QRgb background = image.pixel(1, 1) & 0xffffff;
        // 1 is the ratio of a colour with itself, so a button with no visible symbol stays at 1
        // and fails.
        double best = 1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                best = std::max(best, Contrasto::rapporto(image.pixel(x, y) & 0xffffff, background));
        EXPECT_GE(best, 3.0) << (caso == Aspetto::dark ? "dark" : "light");
    }
}

TEST_F(IconTheme, TheThemesIconWinsWhereItHasOne) {
    installTheme(QStringLiteral("folder"));
    EXPECT_EQ(centre(Icons::icon("folder")), QColor(Qt::red));
    // The bundled folder is an outline: its centre is empty.
    EXPECT_EQ(centre(Icons::bundled("folder")).alpha(), 0);
    // A symbol the theme lacks still draws from the bundle.
    EXPECT_FALSE(Icons::icon("folder.badge.plus").isNull());
    EXPECT_EQ(centre(Icons::icon("folder.badge.plus")).alpha(), 0);
}

TEST_F(IconTheme, TintedPaintsTheShapeInTheColour) {
    const QColor colour(0x3a, 0x3a, 0x3c);
    const QPixmap pixmap = Icons::tinted("checkmark.circle.fill", colour, 20, 2.0);
    // 20 logical pixels at a ratio of 2.0 make 40 real ones.
    ASSERT_EQ(pixmap.size(), QSize(40, 40));
    EXPECT_EQ(pixmap.devicePixelRatio(), 2.0);
    const QImage image = pixmap.toImage();
    // Only fully opaque pixels are collected, because the soft edges may be rounded. Equality with
    // a set of one also fails if no pixel was opaque.
    std::set<QRgb> opaque;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) == 255) opaque.insert(image.pixel(x, y) & 0xffffff);
    EXPECT_EQ(opaque, std::set<QRgb>{colour.rgb() & 0xffffff});
    // The theme's icon is tinted the same way.
    installTheme(QStringLiteral("folder"));
    // The installed picture is solid red, so blue at its centre shows that only its shape is used.
    EXPECT_EQ(Icons::tinted("folder", Qt::blue, 16, 1.0).toImage().pixelColor(8, 8), QColor(Qt::blue));
}

// Symbol literals in the sources: the first argument of Icons::icon / Icons::tinted, or a text
// with the _symbol suffix.
std::set<std::string> symbolsUsedIn(const std::string& text) {
    std::set<std::string> found;
    // Takes the position of an opening quote. The call patterns end in that quote, hence at + size
    // - 1: for Icons::icon("eye") at 0 the quote is at 12, the closing one at 16, and three
    // characters are kept.
    auto literalAfter = [&](std::size_t quote) {
        const std::size_t end = text.find('"', quote + 1);
        // An empty literal is the suffix operator's own declaration.
        if (end != std::string::npos && end > quote + 1) found.insert(text.substr(quote + 1, end - quote - 1));
    };
    for (const std::string call : {"Icons::icon(\"", "Icons::tinted(\""})
        for (std::size_t at = text.find(call); at != std::string::npos; at = text.find(call, at + 1))
            literalAfter(at + call.size() - 1);
    const std::string suffix = "\"_symbol";
    for (std::size_t at = text.find(suffix); at != std::string::npos; at = text.find(suffix, at + 1)) {
        // The match starts at the closing quote, so the search for the opening one goes backwards
        // from the character before it.
        const std::size_t open = text.rfind('"', at - 1);
        if (open != std::string::npos) literalAfter(open);
    }
    return found;
}

TEST(Icons, TheScanFindsBothForms) {
    EXPECT_EQ(symbolsUsedIn(
                  R"(a = Icons::icon("eye"); b = Icons::tinted("plus", c, 3); d = "flag"_symbol; operator""_symbol)"),
              (std::set<std::string>{"eye", "flag", "plus"}));
}

TEST(Icons, EverySymbolUsedInTheSourcesIsInTheTable) {
    // Only src is walked, so the made-up names in these tests are not looked up. A missing folder
    // throws and fails the test instead of passing with nothing scanned.
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(VARNELT_SOURCE_DIR) / "src")) {
        const auto extension = entry.path().extension();
        if (extension != ".cpp" && extension != ".hpp") continue;
        std::ifstream in(entry.path());
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        for (const auto& symbol : symbolsUsedIn(text))
            EXPECT_TRUE(Icons::known(symbol)) << symbol << " in " << entry.path();
    }
}

}  // namespace
}  // namespace varnelt
