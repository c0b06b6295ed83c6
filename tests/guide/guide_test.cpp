/*
 * Drives the guide's data and widgets with small books built in memory: topic lookup, the Markdown
 * conversion, a single page, then the whole view. Links end in an opener that only records them,
 * and the launch choice lives in a defaults object owned by the test. Widgets are found by object
 * name, so those names must stay as they are for these tests to find anything. Openers and
 * defaults are declared before the widgets that take them, and so outlive them.
 */
#include "guide/guide.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>

#include <gtest/gtest.h>

#include <algorithm>

#include "guide/guide_markdown.hpp"
#include "ui_kit/appearance.hpp"
#include "ui_kit/appearance_guard.hpp"
#include "ui_kit/palette.hpp"

namespace varnelt {
namespace {

// Keeps the addresses in the order they were asked for, so comparing the whole list shows both
// what was let through and what was held back.
class RecordingOpener final : public UrlOpener {
public:
    std::vector<QUrl> opened;
    bool open(const QUrl& url) override {
        opened.push_back(url);
        return true;
    }
};

// The id doubles as the title, which is why a test can expect "two" on a button or in a title
// label. The page is not wide unless the test sets isWide afterwards.
GuideTopic topic(const char* id, std::vector<GuideBlock> blocks = {}) {
    return GuideTopic{QString::fromUtf8(id), GuideText(id), QStringLiteral("flag"), false, std::move(blocks)};
}

// There is no PDF address here, so a view of this book has no PDF button. The last string is the
// defaults key under which the launch checkbox keeps its state.
GuideBook book(std::vector<GuideTopic> topics) {
    return GuideBook{GuideText("Varnelt Rivodi"), std::move(topics), std::nullopt, QStringLiteral("showsGuideAtLaunch"),
                     QColor(Qt::darkGray)};
}

// findChildren searches the whole subtree by default, so a label nested inside inner frames is
// found too.
template <typename W>
QList<W*> named(const QWidget& root, const char* name) {
    return root.findChildren<W*>(QString::fromUtf8(name));
}

// The topic after the first match is returned, or null when the id is last or unknown. With a, x,
// a, y and a question after a, the answer is x at index 1, not y at index 3.
TEST(GuideBook, NextFollowsTheFirstMatchingId) {
    struct Case {
        const char* name;
        std::vector<const char*> ids;
        const char* after;
        std::optional<int> expected;  // index of the topic returned
    };
    const std::vector<Case> cases{
        {"no topics", {}, "start", std::nullopt},       {"last topic", {"a", "b"}, "b", std::nullopt},
        {"first of two", {"a", "b"}, "a", 1},           {"unknown id", {"a", "b"}, "c", std::nullopt},
        {"duplicate id", {"a", "x", "a", "y"}, "a", 1},
    };
    for (const Case& c : cases) {
        std::vector<GuideTopic> topics;
        for (const char* id : c.ids) topics.push_back(topic(id));
        const GuideBook b = book(std::move(topics));
        const GuideTopic* found = b.next(QString::fromUtf8(c.after));
        if (!c.expected) {
            EXPECT_EQ(found, nullptr) << c.name;
        } else {
            // Addresses are compared, not ids: the result must point into the book's own topics,
            // and an equal copy would not pass.
            EXPECT_EQ(found, &b.topics[std::size_t(*c.expected)]) << c.name;
        }
    }
}

// Unclosed marks, block marks such as # and underscores inside a word stay as typed, and HTML is
// escaped. The https link becomes an anchor, while the javascript and file ones remain plain text.
TEST(GuideMarkdown, MarksAndWhatShowsAsWritten) {
    // pre-wrap keeps runs of spaces, such as the two in "a  b", which rich text would otherwise
    // fold into one.
    const QString open = QStringLiteral("<span style=\"white-space:pre-wrap\">");
    const QString close = QStringLiteral("</span>");
    const std::vector<std::pair<QString, QString>> cases{
        {QStringLiteral("**a**"), QStringLiteral("<b>a</b>")},
        {QStringLiteral("**a"), QStringLiteral("**a")},
        {QStringLiteral("**"), QStringLiteral("**")},
        {QStringLiteral("# x"), QStringLiteral("# x")},
        {QStringLiteral("<b>x</b>"), QStringLiteral("&lt;b&gt;x&lt;/b&gt;")},
        {QStringLiteral("*a* and _b_"), QStringLiteral("<i>a</i> and <i>b</i>")},
        {QStringLiteral("file_name_here"), QStringLiteral("file_name_here")},
        {QStringLiteral("`**x**`"), QStringLiteral("<code>**x**</code>")},
        {QStringLiteral("**Open *now* here**"), QStringLiteral("<b>Open <i>now</i> here</b>")},
        {QStringLiteral("a  b\n- c"), QStringLiteral("a  b<br/>- c")},
        {QStringLiteral("[site](https://example.com/x)"), QStringLiteral("<a href=\"https://example.com/x\">site</a>")},
        {QStringLiteral("[x](javascript:alert(1))"), QStringLiteral("[x](javascript:alert(1))")},
        {QStringLiteral("[x](file:///etc/passwd)"), QStringLiteral("[x](file:///etc/passwd)")},
        {QStringLiteral("«{anno}» ⌘ & \"q\""), QStringLiteral("«{anno}» ⌘ &amp; &quot;q&quot;")},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(guide::markdownToHtml(input).toStdString(), (open + expected + close).toStdString());
}

TEST(GuidePage, BlocksAsTheyAreDrawn) {
    RecordingOpener opener;
    GuideTopic shown = topic(
        "one", {guide::Steps{{"a", "b", "c"}}, guide::Window{QString(), {"x", "y", "z"}},
                guide::Shortcuts{{{"F1", "Guide"}, {"F2", "Two"}, {"F3", "Three"}}}, guide::Shortcuts{{{"F4", "Four"}}},
                guide::Heading{"**kept**"}, guide::Text{"[site](https://example.com/) **b**"}});
    // A named local, because the page is given its address and not a copy.
    GuideTopic following = topic("two");
    std::vector<QString> went;
    GuidePage page(
        GuideText("App"), Qt::red, shown, &following, [&](const QString& id) { went.push_back(id); }, opener);

    QStringList badges;
    for (QLabel* badge : named<QLabel>(page, "GuidePage.badge")) badges << badge->text();
    EXPECT_EQ(badges, (QStringList{"1", "2", "3"}));

    auto* legend = page.findChild<QWidget*>(QStringLiteral("GuidePage.legend"));
    ASSERT_NE(legend, nullptr);
    auto* grid = qobject_cast<QGridLayout*>(legend->layout());
    ASSERT_NE(grid, nullptr);
    // Three entries fill the legend row by row in two columns: x at 0,0, y at 0,1, and z wraps to
    // 1,0.
    std::vector<std::pair<int, int>> cells;
    for (int i = 0; i < grid->count(); ++i) {
        int row = 0, column = 0, rows = 0, columns = 0;
        grid->getItemPosition(i, &row, &column, &rows, &columns);
        cells.emplace_back(row, column);
    }
    EXPECT_EQ(cells, (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {1, 0}}));

    const auto tables = named<QWidget>(page, "GuidePage.shortcuts");
    ASSERT_EQ(tables.size(), 2);
    // Dividers stand between rows and not after the last: three rows give two, a single row gives
    // none.
    EXPECT_EQ(named<QFrame>(*tables[0], "GuidePage.shortcutDivider").size(), 2);
    EXPECT_EQ(named<QFrame>(*tables[1], "GuidePage.shortcutDivider").size(), 0);

    auto* heading = page.findChild<QLabel*>(QStringLiteral("GuidePage.heading"));
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->textFormat(), Qt::PlainText);
    EXPECT_EQ(heading->text(), QStringLiteral("**kept**"));
    // With AutoText Qt guesses whether a string is rich text, so a plain title holding tags could
    // be rendered as markup. Each label must therefore state its format.
    for (QLabel* label : page.findChildren<QLabel*>()) EXPECT_NE(label->textFormat(), Qt::AutoText);

    auto* text = page.findChild<QLabel*>(QStringLiteral("GuidePage.text"));
    ASSERT_NE(text, nullptr);
    // Emitting the label's signal stands for a click and also reaches the handler with an address
    // the Markdown conversion would not turn into a link. The file address must not get to the
    // opener.
    Q_EMIT text->linkActivated(QStringLiteral("https://example.com/"));
    Q_EMIT text->linkActivated(QStringLiteral("file:///etc/passwd"));
    EXPECT_EQ(opener.opened, (std::vector<QUrl>{QUrl(QStringLiteral("https://example.com/"))}));

    auto* next = page.findChild<QAbstractButton*>(QStringLiteral("GuidePage.next"));
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->text(), QStringLiteral("Next: two"));
    next->click();
    EXPECT_EQ(went, (std::vector<QString>{QStringLiteral("two")}));
}

// The strongest contrast of a grabbed widget's pixels against the given background.
double strongest(QWidget& widget, QRgb background) {
    // grab() paints the widget's present content off screen, so an icon still coloured for the
    // former appearance shows its old pixels.
    const QImage image = widget.grab().toImage();
    // Starts from the ratio of two equal colours, so a blank widget stays at 1 and fails the 3.0
    // asked for below.
    double best = 1;
    // The mask drops the alpha byte, leaving only red, green and blue to compare.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            best = std::max(best, Contrasto::rapporto(image.pixel(x, y) & 0xffffff, background & 0xffffff));
    return best;
}

// A switch of appearance while the page shows repaints its heading symbol and its bullets.
TEST(GuidePage, ALiveSwitchRecoloursTheSymbolAndTheBullets) {
    // Declared first, so it is destroyed last, after the page has gone.
    test::AppearanceGuard guard;
    Aspetto(Aspetto::light).applica();
    RecordingOpener opener;
    GuidePage page(GuideText("App"), Qt::red, topic("one", {guide::List{{"first"}}}), nullptr, {}, opener);
    page.resize(700, 400);
    page.show();
    QApplication::processEvents();
    // The page was shown in light, so going to dark and then back makes both rounds a real change.
    for (const auto caso : {Aspetto::dark, Aspetto::light}) {
        Aspetto(caso).applica();
        QApplication::processEvents();
        const QRgb background = page.palette().color(QPalette::Window).rgb();
        // Looked up again in each round, so the test holds whether the page recolours its labels
        // or builds new ones.
        auto* symbol = page.findChild<QLabel*>(QStringLiteral("GuidePage.symbol"));
        auto* bullet = page.findChild<QLabel*>(QStringLiteral("GuidePage.bullet"));
        ASSERT_NE(symbol, nullptr);
        ASSERT_NE(bullet, nullptr);
        EXPECT_GE(strongest(*symbol, background), 3.0) << caso;
        EXPECT_GE(
            Contrasto::rapporto(bullet->palette().color(QPalette::WindowText).rgb() & 0xffffff, background & 0xffffff),
            3.0)
            << caso;
    }
}

TEST(GuidePage, LastPageHasNoNextAndWidthFollowsIsWide) {
    RecordingOpener opener;
    GuideTopic last = topic("last");
    GuidePage narrow(GuideText("App"), Qt::red, last, nullptr, {}, opener);
    EXPECT_EQ(narrow.findChild<QAbstractButton*>(QStringLiteral("GuidePage.next")), nullptr);
    EXPECT_EQ(narrow.findChild<QFrame*>(QStringLiteral("GuidePage.nextDivider")), nullptr);
    EXPECT_EQ(narrow.content()->maximumWidth(), 640);
    // Only this flag differs between the two pages, so the step from 640 to 900 comes from it
    // alone.
    last.isWide = true;
    GuidePage wide(GuideText("App"), Qt::red, last, nullptr, {}, opener);
    EXPECT_EQ(wide.content()->maximumWidth(), 900);
}

TEST(GuideView, ShowAtLaunchAndNextSelectsTheRow) {
    RecordingOpener opener;
    MemoryUserDefaults defaults;
    {
        GuideView view(book({topic("a"), topic("b")}), defaults, opener);
        // Nothing is stored yet, so this is the default state of the checkbox.
        EXPECT_TRUE(view.showAtLaunch()->isChecked());
        EXPECT_EQ(view.findChild<QAbstractButton*>(QStringLiteral("GuideView.pdf")), nullptr);
        // No gap for the missing link: the checkbox is the footer's first item.
        auto* footer = view.findChild<QWidget*>(QStringLiteral("GuideView.footer"));
        ASSERT_NE(footer, nullptr);
        EXPECT_EQ(footer->layout()->itemAt(0)->widget(), view.showAtLaunch());
        EXPECT_EQ(view.topic(), QStringLiteral("a"));
        EXPECT_EQ(view.list()->currentRow(), 0);

        // The page is fetched from the view at each use, so nothing here relies on the page of a
        // surviving the move to b.
        view.page()->findChild<QAbstractButton*>(QStringLiteral("GuidePage.next"))->click();
        EXPECT_EQ(view.topic(), QStringLiteral("b"));
        EXPECT_EQ(view.list()->currentRow(), 1);
        EXPECT_EQ(view.page()->findChild<QLabel*>(QStringLiteral("GuidePage.title"))->text(), QStringLiteral("b"));

        view.showAtLaunch()->setChecked(false);
        EXPECT_EQ(defaults.boolValue(QStringLiteral("showsGuideAtLaunch")), false);

        // An id the book lacks clears both sides: no page, and -1, which is Qt's row for no
        // current item.
        view.setTopic(QStringLiteral("nothing"));
        EXPECT_EQ(view.page(), nullptr);
        EXPECT_EQ(view.list()->currentRow(), -1);
    }
    // The first view is already destroyed, so the unchecked box can only come from the shared
    // defaults. An empty book has no topic to open with, hence no id and no page.
    GuideView again(book({}), defaults, opener);
    EXPECT_FALSE(again.showAtLaunch()->isChecked());
    EXPECT_EQ(again.topic(), std::nullopt);
    EXPECT_EQ(again.page(), nullptr);
}

TEST(GuideView, PdfLinkGoesThroughTheOpener) {
    RecordingOpener opener;
    MemoryUserDefaults defaults;
    GuideBook withPdf = book({topic("a")});
    // Setting the address is what makes the button appear; the click must hand it to the opener
    // unchanged.
    withPdf.pdf = QUrl(QStringLiteral("https://varnelt.example/guide.pdf"));
    GuideView view(std::move(withPdf), defaults, opener);
    auto* pdf = view.findChild<QAbstractButton*>(QStringLiteral("GuideView.pdf"));
    ASSERT_NE(pdf, nullptr);
    pdf->click();
    EXPECT_EQ(opener.opened, (std::vector<QUrl>{QUrl(QStringLiteral("https://varnelt.example/guide.pdf"))}));
}

}  // namespace
}  // namespace varnelt
