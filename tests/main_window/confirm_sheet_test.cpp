/*
 * Checks what the user is told before an apply and how the sheet closes. A model gets its library
 * and photos first and is waited for until its photos are judged; then a ConfirmSheet, or a
 * ConfirmPlan without a widget, is built from it. The sheet's labels are found by object name and
 * compared with the English texts, so renaming a label breaks these tests. Twelve rows held in
 * memory are enough for the texts; the last test writes to real JPEG copies and reads one back.
 */
#include "main_window/confirm_sheet.hpp"

#include <algorithm>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "workspace/apply_fixture.hpp"
#include "workspace/field_catalogue.hpp"

namespace varnelt {
namespace {

using test::readRow;
using test::rule;
using workspace::CreditModel;

// The id is fixed so that the project stored in the library and the one made active are the same,
// and a test can switch away and come back to it.
const std::string kGiornale = "44444444-4444-4444-8444-444444444444";

class ConfirmSheetTest : public test::ApplyTest {
protected:
    // The global writes the author; "Giornale", an editorial project, is active; 12 photos.
    std::unique_ptr<CreditModel> twelve(IPTCValues current = {}) {
        auto model = makeModel(memory);
        // The project has no rules of its own, so the author written by the global is the only
        // change here.
        model->updateLibrary([](CreditLibrary& library) {
            rule(library.global.layer, IPTCField::creator, "Bea");
            CreditProject project;
            project.id = kGiornale;
            project.name = "Giornale";
            project.kind = JobKind::editorial;
            library.projects.push_back(project);
        });
        model->setActiveProject(kGiornale);
        workspace::Rows rows;
        // All twelve photos start with the same values, so a line or a warning that concerns one
        // of them counts 12.
        for (int i = 1; i <= 12; ++i) rows.push_back(readRow(test::numbered("p", i, "jpg"), current));
        model->setRows(rows);
        // Judging may still be running when setRows returns. EXPECT is used because the ASSERT
        // macros return without a value, which a function returning the model cannot do.
        EXPECT_TRUE(test::waitJudged(*model));
        return model;
    }
    // A missing label gives an empty text, so a comparison with words fails instead of reading
    // through a null pointer. That a piece is absent is checked with findChild, since here absent
    // and empty look the same.
    static QString textOf(const QWidget& sheet, const char* name) {
        auto* label = sheet.findChild<QLabel*>(QString::fromUtf8(name));
        return label ? label->text() : QString();
    }
};

TEST_F(ConfirmSheetTest, TitleFollowsOnlyGlobalAndTheActiveProject) {
    auto model = twelve();
    // Asking for only the global wins over the active project: the title names the global and the
    // warnings of "Giornale" are not shown.
    ConfirmSheet global(*model, true, {});
    EXPECT_EQ(textOf(global, "ConfirmSheet.title"), QStringLiteral("Apply the global to 12 photos?"));
    EXPECT_EQ(global.findChild<QWidget*>(QStringLiteral("ConfirmSheet.warnings")), nullptr);

    ConfirmSheet project(*model, false, {});
    EXPECT_EQ(textOf(project, "ConfirmSheet.title"), QStringLiteral("Apply “Giornale” to 12 photos?"));

    // This id belongs to no project in the library, so the title falls back to the global even
    // though only the global was not asked for.
    model->setActiveProject(std::string("00000000-0000-4000-8000-000000000000"));
    ConfirmSheet unknown(*model, false, {});
    EXPECT_EQ(textOf(unknown, "ConfirmSheet.title"), QStringLiteral("Apply the global to 12 photos?"));

    // One photo is one photo, in the title and in the counts.
    model->setActiveProject(kGiornale);
    model->setRows({readRow(test::numbered("p", 1, "jpg"), {})});
    const ConfirmPlan one = ConfirmPlan::of(*model, false);
    EXPECT_EQ(one.title, QStringLiteral("Apply “Giornale” to 1 photo?"));
    EXPECT_EQ(ConfirmPlan::of(*model, true).title, QStringLiteral("Apply the global to 1 photo?"));
    ASSERT_FALSE(one.rows.empty());
    EXPECT_EQ(one.rows.front().count, QStringLiteral("1 photo"));
    EXPECT_NE(std::find(one.warnings.begin(), one.warnings.end(), QStringLiteral("Shooting date: 1 photo")),
              one.warnings.end());
}

TEST_F(ConfirmSheetTest, WarningsBySortedCaseNameAndApplyStaysEnabled) {
    auto model = twelve();
    ConfirmSheet sheet(*model, false, {});
    ASSERT_NE(sheet.findChild<QWidget*>(QStringLiteral("ConfirmSheet.warnings")), nullptr);
    EXPECT_EQ(textOf(sheet, "ConfirmSheet.warningsTitle.text"),
              QStringLiteral("Still missing for Editorial or agency:"));
    QStringList rows;
    for (QLabel* row : sheet.findChildren<QLabel*>(QStringLiteral("ConfirmSheet.warning"))) rows << row->text();
    // The names of the fields come from the function that localizes them, so what is tested here
    // is the order and the counts, not the wording of each name.
    const auto title = [](IPTCField field) { return QString::fromStdString(workspace::localizedTitle(field)); };
    // Case names in order: caption, city, country, credit; then the shooting date.
    EXPECT_EQ(rows, (QStringList{title(IPTCField::caption) + ": 12 photos", title(IPTCField::city) + ": 12 photos",
                                 title(IPTCField::country) + ": 12 photos", title(IPTCField::credit) + ": 12 photos",
                                 "Shooting date: 12 photos"}));
    // Warnings inform but do not block: the user may apply with fields still missing.
    EXPECT_TRUE(sheet.applyButton()->isEnabled());
}

TEST_F(ConfirmSheetTest, NothingToWriteDisablesApplyAndEscapeCloses) {
    // The photos already carry the very author the global would write, so no line is left to
    // confirm.
    auto model = twelve({{IPTCField::creator, "Bea"}});
    int closed = 0;
    auto* sheet = new ConfirmSheet(*model, true, [&] { ++closed; });
    // Qt deletes the sheet when it closes, so it has to be made with new; one on the stack would
    // be deleted twice.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    EXPECT_EQ(textOf(*sheet, "ConfirmSheet.nothing"),
              QStringLiteral("Nothing to write: these photos already say this."));
    EXPECT_FALSE(sheet->applyButton()->isEnabled());
    // With Apply disabled, Return must neither close the sheet nor start writing. Escape still
    // closes it, and the callback runs once.
    QTest::keyClick(sheet, Qt::Key_Return);
    EXPECT_EQ(closed, 0);
    EXPECT_FALSE(model->isApplying());
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_EQ(closed, 1);
}

TEST_F(ConfirmSheetTest, FilterNoticeCountsTheHiddenPhotos) {
    auto model = twelve();
    {
        // This sheet is gone at the end of the block, before the rows change under it.
        ConfirmSheet sheet(*model, false, {});
        EXPECT_EQ(sheet.findChild<QWidget*>(QStringLiteral("ConfirmSheet.filterNotice")), nullptr);
    }
    // Three photos already carry the author: "only those that change" hides them.
    workspace::Rows rows = model->rows();
    // These three already say "Bea", so the global changes 9 of the 12 and the filter hides 3.
    for (int i = 0; i < 3; ++i)
        rows[std::size_t(i)] = readRow(test::numbered("p", i + 1, "jpg"), {{IPTCField::creator, "Bea"}});
    model->setRows(rows);
    model->setFilter(workspace::PhotoFilter::changing);
    // Which photos are hidden depends on the new judgement, so the sheet is built only once that
    // is done.
    ASSERT_TRUE(test::waitJudged(*model));
    ConfirmSheet sheet(*model, true, {});
    EXPECT_EQ(textOf(sheet, "ConfirmSheet.filterNotice.text"),
              QStringLiteral("The filter is on: only the photos you see. 3 hidden photos are not touched."));
}

TEST_F(ConfirmSheetTest, LongChangesWrapWithoutBeingCut) {
    // The long name is on the old side of the author's line, the long caption below on the new
    // side: wrapping is tried on both.
    auto model = twelve({{IPTCField::creator, "Somebody with a rather long name who signed these photos first"}});
    model->updateLibrary([](CreditLibrary& library) {
        rule(library.global.layer, IPTCField::caption, "A caption long enough to wrap onto a second line in the sheet");
    });
    auto* sheet = new ConfirmSheet(*model, true, {});
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    // The heights are measured after the pending layout events have run.
    drainEvents();
    auto* lines = sheet->findChild<ConfirmLinesView*>();
    ASSERT_NE(lines, nullptr);
    ASSERT_EQ(lines->rows().size(), 2U);
    const auto rects = lines->rowRects();
    const int oneLine = QFontMetrics(lines->font()).height();
    for (const QRect& row : rects) EXPECT_GE(row.height(), 2 * oneLine);  // both wrap, neither is cut
    // QRect's bottom is the last row of pixels inside it: a rectangle from 0 with height 40 has
    // bottom 39, hence the 1 added.
    EXPECT_EQ(lines->height(), rects.back().bottom() + 1);
    EXPECT_EQ(lines->parentWidget()->parentWidget()->height(), lines->height());  // no scrolling for two rows
    std::filesystem::create_directories(VARNELT_ARTEFACTS);
    sheet->grab().save(QStringLiteral(VARNELT_ARTEFACTS "/confirm-long.png"));
    sheet->close();
}

TEST_F(ConfirmSheetTest, ChangeTextsByKind) {
    using Kind = CreditChange::Kind;
    using Tone = ConfirmPlan::Tone;
    using Line = workspace::ConfirmLine;
    // Each Line holds field, kind, old value, new value and number of photos. An empty old value
    // is shown as a dash. Without a field the line is an addition: "+" when it goes in, "Not
    // added" when its code is unknown.
    const std::vector<std::tuple<Line, QString, Tone>> cases{
        {Line{IPTCField::creator, Kind::write, "", "Bea", 1}, "— → Bea", Tone::normal},
        {Line{IPTCField::creator, Kind::replace, "Ada", "Bea", 1}, "Ada → Bea", Tone::normal},
        {Line{IPTCField::creator, Kind::kept, "Ada", "Bea", 1}, "⚠ Ada stays (only if empty)", Tone::amber},
        {Line{IPTCField::creator, Kind::clear, "Ada", "", 1}, "Ada → cleared", Tone::red},
        {Line{IPTCField::title, Kind::unknownCode, "", "{zzz}", 1}, "Not written: Rivodi doesn't know the code {zzz}.",
         Tone::amber},
        {Line{std::nullopt, Kind::unknownCode, "", "{zzz}", 1}, "Not added: “{zzz}” has a code Rivodi doesn't know.",
         Tone::amber},
        {Line{std::nullopt, std::nullopt, "", "sport, mare", 1}, "+ sport, mare", Tone::normal},
    };
    for (const auto& [line, expected, tone] : cases) {
        const auto [shown, shownTone] = ConfirmPlan::changeText(line);
        EXPECT_EQ(shown, expected);
        EXPECT_EQ(shownTone, tone) << expected.toStdString();
    }
}

TEST_F(ConfirmSheetTest, ABurstOfModelChangesRebuildsOnce) {
    auto model = twelve();
    ConfirmSheet sheet(*model, false, {});
    // Only the difference counts, however many builds the constructor made.
    const int before = sheet.builds();
    // No events are processed between the twenty signals, so the sheet can gather them into one
    // rebuild, which runs in drainEvents.
    for (int i = 0; i < 20; ++i) Q_EMIT model->rowsChanged();
    drainEvents();
    EXPECT_EQ(sheet.builds(), before + 1);
}

TEST_F(ConfirmSheetTest, ApplyClosesFirstThenWrites) {
    const auto originals = test::makeOriginals(dir.path());
    copies(originals.jpeg, photos, 2);
    auto model = openWithTemplate(photos);
    // Stays empty if the callback is not called, and an empty optional is not equal to false: the
    // check below fails both when the sheet never closes and when writing starts before it closes.
    std::optional<bool> applyingAtClose;
    auto* sheet = new ConfirmSheet(*model, false, [&] { applyingAtClose = model->isApplying(); });
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    ASSERT_TRUE(sheet->applyButton()->isEnabled());
    QTest::keyClick(sheet, Qt::Key_Return);
    EXPECT_EQ(applyingAtClose, false);
    EXPECT_TRUE(model->isApplying());
    ASSERT_TRUE(waitUntil([&] { return !model->isApplying(); }, std::chrono::seconds(120)));
    // exiftool with -s3 prints the bare value and a newline, so the expected author needs one too.
    const auto creator = std::get<1>(test::allFields().front());
    EXPECT_EQ(test::run("exiftool -s3 -XMP-dc:Creator '" + (photos / test::numbered("shoot", 1, "jpg")).string() + "'"),
              creator + "\n");
}

}  // namespace
}  // namespace varnelt
