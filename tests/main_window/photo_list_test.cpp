// The photo list in this process: cell texts, the bib cell's saves, columns, the selection the
// context menu acts on, the bottom bar's texts and buttons, and the outcome line.
#include <QApplication>
#include <QFocusEvent>
#include <QHeaderView>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QPointer>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTextDocument>

#include <algorithm>

#include <gtest/gtest.h>

#include "main_window/bottom_bar.hpp"
#include "main_window/outcome_text.hpp"
#include "main_window/photo_cells.hpp"
#include "main_window/photo_list.hpp"
#include "ui_kit/appearance.hpp"
#include "ui_kit/appearance_guard.hpp"
#include "ui_kit/icons.hpp"
#include "ui_kit/palette.hpp"
#include "ui_kit/kit_text.hpp"
#include "workspace/template_changes.hpp"
#include "workspace/workspace_fixture.hpp"

namespace varnelt {
namespace {

using workspace::RowState;

// What a tooltip shows: a text Qt takes for markup is read as markup.
QString shownTip(const QString& tip) {
    // Qt applies the same test to a tooltip whose format is automatic. A plain text comes back
    // unchanged, so callers can compare with the literal characters in both cases.
    if (!Qt::mightBeRichText(tip)) return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText().replace(QChar::LineSeparator, u'\n');
}

QStringList texts(const CellPieces& pieces) {
    QStringList out;
    for (const auto& piece : pieces) out << piece.text;
    return out;
}

TEST(PhotoCells, WhereAndAfterTexts) {
    EXPECT_EQ(whereText(CreditTarget::sidecar("/a.xmp")), ".xmp");
    EXPECT_EQ(whereText(CreditTarget::embedded()), "in the file");
    EXPECT_EQ(whereText(CreditTarget::twinOfRaw()), "with the RAW");
    EXPECT_EQ(whereText(CreditTarget::signed_()), "signed");
    EXPECT_EQ(whereText(CreditTarget::unsupported()), "\u2014");

    // In changed(a, b) the first number counts fields and the second conflicts. (1, 0) gives one
    // piece in the singular, (3, 2) gives two pieces, and (0, 2) leaves out the zero and keeps
    // only the warning. The reason given to unreadable does not appear in the cell's text.
    const struct {
        RowState state;
        QStringList shown;
    } cases[] = {
        {RowState::changed(1, 0), {"1 field"}},
        {RowState::changed(3, 2), {"3 fields", "\u26A0 2"}},
        {RowState::changed(0, 2), {"\u26A0 2"}},
        {RowState::unreadable("any reason"), {"Unreadable"}},
        {RowState::of(RowState::Case::reading), {"\u2026"}},
        {RowState::of(RowState::Case::twin), {"RAW twin"}},
        {RowState::of(RowState::Case::signed_), {"Signed (C2PA)"}},
        {RowState::of(RowState::Case::unsupported), {"Not supported"}},
        {RowState::of(RowState::Case::same), {"No change"}},
    };
    for (const auto& [state, shown] : cases)
        EXPECT_EQ(texts(StateCell{state}.pieces()), shown) << shown.join("|").toStdString();
    const auto conflicts = StateCell{RowState::changed(3, 2)}.pieces();
    // A piece holds a pointer to its palette entry, so this compares addresses and not colour
    // values.
    EXPECT_EQ(conflicts[1].colour, &Tavolozza::ambra());
    EXPECT_EQ(conflicts[1].toolTip, "Another value stays (only if empty), or is replaced");
    EXPECT_EQ(StateCell{RowState::unreadable("x")}.pieces()[0].symbol, "exclamationmark.triangle");
}

TEST(PhotoCells, RightsCellTellsIssuesAndCopyright) {
    // With two issues the cell shows only the first as its text, while the tooltip lists both with
    // a middle dot between them.
    const RightsCell issues{std::vector{RightsIssue::noCopyright, RightsIssue::wrongYear}, {}};
    const auto pieces = issues.pieces();
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].text, "No copyright");
    EXPECT_EQ(pieces[0].colour, &Tavolozza::ambra());
    EXPECT_EQ(pieces[0].toolTip, "No copyright \u00B7 Wrong year");

    // An empty list means checked with nothing found, and gives the tick. The std::nullopt further
    // down means not checked, and gives no tick, so the two must stay distinct.
    const auto fine = RightsCell{std::vector<RightsIssue>{}, "© 2026 Ada"}.pieces();
    ASSERT_EQ(fine.size(), 2u);
    EXPECT_EQ(fine[0].symbol, "checkmark.circle.fill");
    EXPECT_EQ(fine[0].toolTip, "Author and copyright in place");
    EXPECT_EQ(fine[1].text, "© 2026 Ada");
    // Not checked: the copyright alone.
    EXPECT_EQ(texts(RightsCell{std::nullopt, "© Ada"}.pieces()), QStringList{"© Ada"});

    EXPECT_EQ(title(RightsIssue::otherAuthor), "Another author");
    EXPECT_EQ(countText(RightsIssue::missingRequired, 4), "4 missing required fields");
}

TEST(PhotoCells, BibCellPromptAndTooltip) {
    EXPECT_EQ(BibCell::prompt(), "\u2014");
    BibCell cell;
    EXPECT_EQ(cell.toolTip(), "Type the bib numbers, separated by spaces");
    cell.names = {"Ada", "Bruno"};
    EXPECT_EQ(cell.toolTip(), "Ada, Bruno");
    // Names from a code list are the user's text, never markup, in the list and in the editor.
    cell.names = {"<b>Ada</b>", "Bruno & Co"};
    // plainTip has to bring the tags through as visible characters: the text is read back the way
    // a tooltip would show it and must equal the raw names.
    EXPECT_EQ(shownTip(plainTip(cell.toolTip())), "<b>Ada</b>, Bruno & Co");
    // A text without markup passes through plainTip unchanged.
    EXPECT_EQ(plainTip(QStringLiteral("Ada, Bruno")), "Ada, Bruno");
    // The editor gets the same protection by itself, without the caller using plainTip.
    BibEditor editor(cell);
    EXPECT_EQ(shownTip(editor.toolTip()), "<b>Ada</b>, Bruno & Co");
}

// Sets up a project "Race" with rows a, b and c, where only a.jpg has codes, 12 and 34. Row 0
// therefore opens with text in its bib cell and row 1 opens empty. The tests change the model or
// type into an editor, then compare the stored codes and the number of saves.
class PhotoListTest : public test::WorkspaceTest {
protected:
    PhotoListTest() {
        model = makeModel(memory);
        project = model->newProject("Race");
        model->updateLibrary([&](CreditLibrary& library) {
            workspace::CreditModel::updateProject(library, project, [&](CreditProject& changed) {
                workspace::setCodeList(changed, CreditCodeList({{"12", {"Ada"}}, {"34", {"Bruno"}}}));
                workspace::setPhotoCodes(changed, {"/shoot/a.jpg"}, {"12", "34"});
            });
        });
        model->setActiveProject(project);
        model->setRows({test::readRow("a.jpg"), test::readRow("b.jpg"), test::readRow("c.jpg")});
        list = std::make_unique<PhotoList>(*model, state);
        list->resize(900, 400);
        // Brings the table up to date within this call, so a test can check it without running the
        // event loop.
        list->refreshNow();
        // Connected last, so the changes made by the set-up above are not counted and each test
        // starts at 0.
        QObject::connect(model.get(), &workspace::CreditModel::libraryChanged, [this] { ++saves; });
    }

    std::string stored() {
        // The alternative {} makes a project without photoCodes read the same as one with an empty
        // map. The loop below then drops jq's final newline, so that results compare with plain
        // literals.
        std::string text = jq(".projects[0].photoCodes // {}");
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }
    // Opens the bib cell of a row and returns the delegate's editor for it. The result is null if
    // no editor opened, so callers assert on it before use.
    BibEditor* openEditor(int row) {
        list->table().edit(list->tableModel().index(row, PhotoTableModel::bibs));
        return list->delegate().editor();
    }
    static void focus(QWidget* widget, bool in) {
        // The event goes straight to the widget, which runs its focus handling without needing a
        // shown, active window. The application's real focus does not move.
        QFocusEvent event(in ? QEvent::FocusIn : QEvent::FocusOut, Qt::MouseFocusReason);
        QApplication::sendEvent(widget, &event);
    }
    static void type(BibEditor* editor, const QString& text) {
        editor->setText(text);
        // QLineEdit::setText emits textChanged but not textEdited, so the signal is sent by hand
        // to make the change count as the user's typing.
        Q_EMIT editor->textEdited(text);
    }

    std::unique_ptr<workspace::CreditModel> model;
    workspace::WindowState state;
    std::string project;
    // The list holds on to model and state, so it is declared after both and destroyed before
    // them.
    std::unique_ptr<PhotoList> list;
    int saves = 0;
};

TEST_F(PhotoListTest, BibCellSavesOnlyChangedCodes) {
    BibEditor* editor = openEditor(0);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), "12 34");
    EXPECT_EQ(editor->toolTip(), "Ada, Bruno");
    focus(editor, true);

    // With the repeated 12 dropped this is 12 34, just what is stored, so Return has nothing to
    // save.
    type(editor, "12 12 34");
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(saves, 0);
    // If closing the editor had been put off to the event loop, it would happen here; the check
    // that follows would then fail.
    QCoreApplication::processEvents();
    ASSERT_EQ(list->delegate().editor(), editor);  // still open, with the typed text
    EXPECT_EQ(editor->text(), "12 12 34");

    // The same two codes in another order count as a change: order is kept and saved.
    type(editor, "34 12");
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(stored(), R"({"/shoot/a.jpg":["34","12"]})");
    // Return, then a click elsewhere: one save.
    focus(editor, false);
    EXPECT_EQ(saves, 1);

    focus(editor, true);
    type(editor, "");
    QTest::keyClick(editor, Qt::Key_Return);
    // Clearing the text removes the photo's entry altogether; an empty list left behind would show
    // up here as a key with [].
    EXPECT_EQ(stored(), "{}");
    EXPECT_EQ(saves, 2);
}

TEST_F(PhotoListTest, EscapeInTheBibCellDropsTheTyping) {
    const std::string before = stored();
    BibEditor* editor = openEditor(0);
    ASSERT_NE(editor, nullptr);
    focus(editor, true);
    type(editor, "99");
    QTest::keyClick(editor, Qt::Key_Escape);
    // The field closing takes the focus from it, as hiding it does in a window.
    if (QPointer<BibEditor> still = editor) focus(still, false);
    // Runs whatever Escape has put off, so a late save would be caught by the count below.
    QCoreApplication::processEvents();
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(stored(), before);
    // The stored file and the model in memory are checked separately, since either could have
    // taken the 99 alone.
    EXPECT_EQ(model->codesForPhoto("/shoot/a.jpg"), (std::vector<std::string>{"12", "34"}));

    // Opened again, the field shows the stored codes, not the dropped text.
    editor = openEditor(0);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), "12 34");
}

TEST_F(PhotoListTest, TypedTextSurvivesAReadingAndIsSavedBeforeAReset) {
    BibEditor* editor = openEditor(1);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), "");
    EXPECT_EQ(editor->placeholderText(), "\u2014");
    EXPECT_EQ(editor->toolTip(), "Type the bib numbers, separated by spaces");
    focus(editor, true);
    type(editor, "99");
    // A bib reading stores numbers for the photo being typed in.
    model->updateLibrary([&](CreditLibrary& library) {
        // Stores 12 for b.jpg while its editor holds the unsaved 99. The refresh after it must not
        // put the stored value over the typing.
        workspace::CreditModel::storeBibCodes(library, project, {{"/shoot/b.jpg", std::vector<std::string>{"12"}}});
    });
    list->refreshNow();
    EXPECT_EQ(editor->text(), "99");

    // Other photos: a reset; the typed text is saved first.
    model->setRows({test::readRow("b.jpg"), test::readRow("d.jpg")});
    list->refreshNow();
    EXPECT_EQ(model->codesForPhoto("/shoot/b.jpg"), std::vector<std::string>{"99"});
}

TEST_F(PhotoListTest, ColumnsFollowPhotographersAndCodes) {
    auto& table = list->table();
    const auto shown = [&] {
        QStringList titles;
        for (int column = 0; column < PhotoTableModel::columnCount_; ++column)
            if (!table.isColumnHidden(column)) titles << PhotoTableModel::columnTitle(column);
        return titles;
    };
    // No photographer exists yet, so that column is hidden; Bibs shows because a project is
    // active.
    EXPECT_EQ(shown(), (QStringList{"Name", "Rights", "Bibs", "After", "Where"}));
    model->newPhotographer("Ada", {"Canon EOS R5"});
    list->refreshNow();
    EXPECT_EQ(shown(), (QStringList{"Name", "Rights", "Photographer", "Bibs", "After", "Where"}));
    // Without an active project the Bibs column goes, while Photographer stays, as it depends on
    // the photographers and not on the project.
    model->setActiveProject(std::nullopt);
    list->refreshNow();
    EXPECT_EQ(shown(), (QStringList{"Name", "Rights", "Photographer", "After", "Where"}));
    // No column shrinks below its minimum.
    table.horizontalHeader()->resizeSection(PhotoTableModel::name, 20);
    // A width of 20 was asked for and the column stops at 170.
    EXPECT_EQ(table.columnWidth(PhotoTableModel::name), 170);
}

TEST_F(PhotoListTest, SameRowsKeepSelectionAndHiddenRowsStaySelected) {
    model->setSelection({"/shoot/a.jpg", "/shoot/c.jpg"});
    list->refreshNow();
    EXPECT_EQ(list->table().selectionModel()->selectedRows().size(), 2);
    // Current values change, the photos stay: no reset.
    int resets = 0;
    QObject::connect(&list->tableModel(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    // The three paths are the same and only a value of a.jpg differs, so the table must update in
    // place. A model reset would make a Qt view drop its selection and close an open editor.
    model->setRows(
        {test::readRow("a.jpg", {{IPTCField::creator, "Ada"}}), test::readRow("b.jpg"), test::readRow("c.jpg")});
    list->refreshNow();
    EXPECT_EQ(resets, 0);
    // Photos the table does not show stay selected when b is clicked.
    model->setRows({test::readRow("a.jpg"), test::readRow("b.jpg")});
    model->setSelection({"/shoot/a.jpg", "/shoot/c.jpg", "/shoot/z.jpg"});
    list->refreshNow();
    // a.jpg is visible and gives way to b.jpg as in a normal click. c.jpg has left the rows and
    // z.jpg was never among them, so the table cannot know about them and they must be kept: {a,
    // c, z} becomes {b, c, z}.
    list->table().selectRow(1);
    EXPECT_EQ(model->selection(), (workspace::Selection{"/shoot/b.jpg", "/shoot/c.jpg", "/shoot/z.jpg"}));
}

TEST_F(PhotoListTest, RightClickLeavesTheSelectionForTheMenu) {
    list->show();
    model->setSelection({"/shoot/a.jpg"});
    list->refreshNow();
    auto& table = list->table();
    const QRect second = table.visualRect(list->tableModel().index(1, PhotoTableModel::where));
    // Qt's item views normally select the row under a right press too. Here b is pressed while a
    // is selected, and a must stay, because the menu acts on the selection and not on the row
    // under the pointer.
    QTest::mousePress(table.viewport(), Qt::RightButton, {}, second.center());
    QTest::mouseRelease(table.viewport(), Qt::RightButton, {}, second.center());
    EXPECT_EQ(model->selection(), workspace::Selection{"/shoot/a.jpg"});

    const auto takeEnabled = [&] {
        // rowMenu() hands over a menu made for the current selection, and the caller deletes it.
        // Asking again after each setSelection therefore shows the new state.
        std::unique_ptr<QMenu> menu(list->rowMenu());
        QStringList titles;
        for (QAction* action : menu->actions())
            if (!action->isSeparator()) titles << action->text();
        EXPECT_EQ(titles, (QStringList{"Take from This Photo", "Show in File Manager", "Read Bib Numbers",
                                       "Remove Bib Numbers"}));
        return menu->actions().front()->isEnabled();
    };
    // Take from This Photo needs exactly one selected photo: one enables it, none or two disable
    // it.
    EXPECT_TRUE(takeEnabled());
    model->setSelection({});
    EXPECT_FALSE(takeEnabled());
    model->setSelection({"/shoot/a.jpg", "/shoot/b.jpg"});
    EXPECT_FALSE(takeEnabled());

    // Remove Bib Numbers takes the selection in one save.
    std::unique_ptr<QMenu> menu(list->rowMenu());
    // The last action is Remove Bib Numbers, as the title list above has checked. It covers a.jpg,
    // which has codes, and b.jpg, which has none, and still saves once.
    menu->actions().back()->trigger();
    EXPECT_EQ(stored(), "{}");
    EXPECT_EQ(saves, 1);
}

// ---- the bottom bar and the outcome line --------------------------------------------------------

TEST(BottomBarText, SummaryPrecedenceAndProgress) {
    // In order: photos, changing, unchanged, with another value, a count that is 0 here and adds
    // no text, and signed. The 4 passed beside it becomes "to fix".
    const workspace::StateCounts counts{12, 3, 9, 2, 0, 1};
    EXPECT_EQ(BottomBar::summary(counts, 4),
              "12 photos \u00B7 3 changing \u00B7 9 unchanged \u00B7 \u26A0 2 with another value \u00B7 1 signed, not "
              "written \u00B7 4 to fix");
    // Parts that are zero are left out, except "changing", which stays as "0 changing". In the
    // next case the zero for unchanged disappears, and a single photo gets the singular.
    EXPECT_EQ(BottomBar::summary({2, 0, 2, 0, 0, 0}, 0), "2 photos \u00B7 0 changing \u00B7 2 unchanged");
    EXPECT_EQ(BottomBar::summary({1, 1, 0, 0, 0, 0}, 0), "1 photo \u00B7 1 changing");
    // The author count of 1 comes before the 5 although it is written second: neither the size of
    // a count nor its place in this list sets the order.
    EXPECT_EQ(BottomBar::rightsSummary({{RightsIssue::otherAuthor, 5}, {RightsIssue::noCreator, 1}}),
              "1 without author \u00B7 5 by another author");
    EXPECT_EQ(BottomBar::writingText({0, 0}, false), "Writing 0 of 0…");
    // A total of zero must give 0 and not a division by zero.
    EXPECT_EQ(BottomBar::fraction({0, 0}), 0.0);
    EXPECT_EQ(BottomBar::writingText({3, 10}, true), "Stopping after this photo…");
    EXPECT_EQ(BottomBar::bibText({2, 8}), "Reading bib numbers: 2 of 8…");

    using S = BottomBar::Status;
    // Both have five photos, but none has nothing changing; with it, the last flag of the input
    // chooses between the start hint and the summary. Zero photos or no counts at all give no
    // text.
    const workspace::StateCounts some{5, 2, 3, 0, 0, 0}, none{5, 0, 5, 0, 0, 0};
    // The first status that applies wins, and weaker flags are left on to prove it. The order is
    // applying, reading bibs, outcome, bib message, undo message, and then the hint or the
    // summary.
    const struct {
        BottomBar::Input input;
        S status;
    } cases[] = {
        {{true, true, true, true, true, some, true}, S::applying},
        {{false, true, true, true, true, some, true}, S::readingBibs},
        {{false, false, true, false, true, some, true}, S::bibMessage},
        {{false, false, true, true, true, some, true}, S::outcome},  // the bib message waits
        {{false, false, false, false, true, some, true}, S::undoMessage},
        {{false, false, false, false, false, none, false}, S::startHint},
        {{false, false, false, false, false, none, true}, S::summary},
        {{false, false, false, false, false, workspace::StateCounts{}, false}, S::none},
        {{false, false, false, false, false, std::nullopt, false}, S::none},
    };
    for (const auto& [input, status] : cases) EXPECT_EQ(BottomBar::status(input), status) << int(status);
}

TEST(OutcomeLine, ItemsColoursAndTooltips) {
    workspace::ApplyOutcome onlySigned;
    onlySigned.signed_ = 1;
    // A signed photo left alone is no failure, so the line keeps its tick although nothing was
    // written.
    EXPECT_EQ(OutcomeText::symbol(onlySigned), "checkmark.circle.fill");
    auto items = OutcomeText::items(onlySigned);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].text, "Nothing written.");
    EXPECT_EQ(items[1].text, "1 signed (C2PA), left as it is.");
    EXPECT_EQ(items[1].colour, &Tavolozza::grigio());
    EXPECT_EQ(items[1].toolTip, "Signed with Content Credentials: writing inside would break the signature");

    workspace::ApplyOutcome failing;
    failing.written = 3;
    failing.stopped = 2;
    for (int i = 0; i < 25; ++i) failing.failed.push_back("p" + std::to_string(i) + ".jpg: full");
    EXPECT_EQ(OutcomeText::symbol(failing), "exclamationmark.triangle.fill");
    items = OutcomeText::items(failing);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].text, "Written to 3 photos, all read back.");
    EXPECT_EQ(items[1].text, "Stopped: 2 not written.");
    EXPECT_EQ(items[2].text, "25 not written.");
    // The text counts all 25 failures, while the tooltip stops after the first 20, p0 to p19, one
    // to a line.
    EXPECT_EQ(items[2].toolTip.split('\n').size(), 20);
    EXPECT_EQ(items[2].toolTip.split('\n').back(), "p19.jpg: full");

    // A file name that looks like markup is shown as it is, line breaks kept, after the whole line.
    workspace::ApplyOutcome marked;
    // One name has a complete pair of tags and the other an opening tag without its end; both must
    // come through as typed.
    marked.failed = {"<b>a</b>.jpg: full", "<i>b.jpg: full"};
    const OutcomeText line(marked);
    const auto labels = line.findChildren<QLabel*>(QStringLiteral("OutcomeText.item"));
    ASSERT_FALSE(labels.isEmpty());
    const QString shown = shownTip(labels.back()->toolTip());
    EXPECT_TRUE(shown.startsWith(OutcomeText::items(marked).front().text)) << shown.toStdString();
    // The empty line separates the text of the whole outcome line from the list of failures below
    // it.
    EXPECT_TRUE(shown.endsWith("\n\n<b>a</b>.jpg: full\n<i>b.jpg: full")) << shown.toStdString();
}

// Reuses the project, rows and model of PhotoListTest under a test suite name of its own.
class BottomBarTest : public PhotoListTest {};

TEST_F(BottomBarTest, ButtonsFollowRowsAndTheTemplate) {
    BottomBar bar(*model, state);
    // The widgets are looked up by object name. The test that drives the real program clicks this
    // button by the same name, so a rename has to be made there too.
    auto* apply = bar.findChild<QPushButton*>("BottomBar.apply");
    auto* global = bar.findChild<QPushButton*>("BottomBar.applyGlobalOnly");
    auto* text = bar.findChild<QLabel*>("BottomBar.text");
    EXPECT_EQ(apply->text(), "Apply Project");
    EXPECT_FALSE(apply->isDefault());
    // Nothing to change and no author or copyright rule: the hint.
    EXPECT_EQ(text->text(), "Write Author and Copyright on the right to start");
    EXPECT_FALSE(apply->isEnabled());
    // Applying only the global layer stays possible as long as there are rows, even when Apply
    // Project has nothing to do. With the rows gone, below, both buttons are off and the text is
    // hidden.
    EXPECT_TRUE(global->isEnabled());

    model->setRows({});
    bar.refresh();
    EXPECT_FALSE(apply->isEnabled());
    EXPECT_FALSE(global->isEnabled());
    EXPECT_TRUE(text->isHidden());
}

// Coloured pieces on a selected row stay readable: each piece, painted alone on the highlight,
// reaches 4.5:1 against it at its strongest pixel, in both appearances.
TEST(PhotoCells, ColouredPiecesOnTheSelectionAreReadable) {
    test::AppearanceGuard guard;
    const CellPieces pieces{{"exclamationmark.triangle.fill"_symbol, {}, &Tavolozza::ambra(), {}},
                            {{}, QStringLiteral("\u26A0 2"), &Tavolozza::ambra(), {}},
                            {{}, QStringLiteral("Unreadable"), &Tavolozza::ambra(), {}},
                            {{}, QStringLiteral("\u00A9 2024 Ada"), &Tavolozza::grigio(), {}}};
    for (const auto caso : {Aspetto::light, Aspetto::dark}) {
        Aspetto(caso).applica();
        QStyleOptionViewItem option;
        // Read after applica(), so that the highlight and the painted pieces belong to the same
        // appearance.
        option.palette = QApplication::palette();
        option.font = QApplication::font();
        option.state = QStyle::State_Selected | QStyle::State_Enabled;
        // The mask drops the alpha byte, as is done for the pixels below, so only red, green and
        // blue are compared.
        const QRgb highlight = option.palette.color(QPalette::Highlight).rgb() & 0xffffff;
        for (const CellPiece& piece : pieces) {
            QImage image(200, 24, QImage::Format_RGB32);
            image.fill(highlight);
            {
                // The inner block ends the painter before the pixels are read.
                QPainter painter(&image);
                paintPieces(painter, image.rect(), {piece}, option);
            }
            // 1 is the contrast of a colour with itself. Smoothed edges blend into the highlight,
            // so only the strongest pixel tells the piece's real colour. A piece that paints
            // nothing stays at 1 and fails.
            double strongest = 1;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    strongest = std::max(strongest, Contrasto::rapporto(image.pixel(x, y) & 0xffffff, highlight));
            EXPECT_GE(strongest, 4.5) << caso << " " << piece.text.toStdString() << piece.symbol;
        }
    }
}

}  // namespace
}  // namespace varnelt
