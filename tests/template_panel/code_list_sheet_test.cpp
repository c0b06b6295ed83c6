// The code list sheet: loading, the summary, imports in every encoding and the refusals, and
// saves that close the sheet only when they succeeded.
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "panel_fixture.hpp"
#include "support/spoken_language.hpp"
#include "template_panel/code_list_sheet.hpp"
#include "ui_kit/fakes.hpp"
#include "workspace/template_changes.hpp"

using namespace varnelt;
using namespace varnelt::test;

namespace {

// These tests drive the code list sheet through its own widgets, with keys typed into the editor
// and clicks on its button, then read what happened from the model or the library file. The
// fixture adds to the panel's one a sheet bound to the first project and file dialogs that hand
// back prepared paths. Text goes from the editor or an import into the summary, and reaches the
// model when the sheet is saved. The last test opens the sheet by another route: the window state
// names a project and the sheet appears as a child of the window.
class CodeListSheetTest : public PanelTest {
protected:
    // The caller owns the sheet, so it outlives its own closing and result() can still be read
    // afterwards.
    std::unique_ptr<CodeListSheet> sheet() {
        auto made = std::make_unique<CodeListSheet>(kProject, *model, dialogs);
        made->show();
        return made;
    }
    // The bytes come as a std::string so that a file may hold NULs; the same name used again
    // overwrites the file.
    std::filesystem::path file(const std::string& name, const std::string& bytes) {
        const auto path = dir / "photos" / name;
        writeText(path, bytes);
        return path;
    }
    // Reads the model, not the editor, so a list that was typed but not saved does not show here.
    // The project must exist, since its pointer is dereferenced.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : model->library().project(kProject)->codeList().entries())
            found.push_back(entry.code + "=" + entry.name());
        return found;
    }
    // A new line typed at the end of the text.
    static void typeLine(QPlainTextEdit* editor, const char* line) {
        // Control and End move the cursor behind the last character first; otherwise Return would
        // split the text wherever the cursor stands.
        QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(editor, Qt::Key_Return);
        QTest::keyClicks(editor, line);
    }
    FakeFileDialogs dialogs;
};

}  // namespace

// One code is one code, and the code's "%1" stays text.
TEST_F(CodeListSheetTest, theSummaryCountsInTheNumberOfTheCodes) {
    const struct {
        AppLanguage language;
        const char* one;
        const char* two;
    } cases[] = {
        {AppLanguage::english, "1 code · =12= → %1 Team", "2 codes · =12= → %1 Team"},
        {AppLanguage::italian, "1 codice · =12= → %1 Team", "2 codici · =12= → %1 Team"},
    };
    for (const auto& c : cases) {
        // Made before the sheet, so that the sheet is built in this language, and destroyed after
        // it.
        const SpokenLanguage spoken(c.language);
        auto open = sheet();
        QTest::keyClicks(open->editor(), "12;%1 Team");
        EXPECT_EQ(open->summary().toStdString(), c.one) << spoken.code();
        typeLine(open->editor(), "34;Blue Team");
        EXPECT_EQ(open->summary().toStdString(), c.two) << spoken.code();
    }
}

TEST_F(CodeListSheetTest, typedCodesShowTheirSummaryAndSaveWithControlReturn) {
    auto open = sheet();
    EXPECT_EQ(open->editor()->toPlainText(), "");
    EXPECT_EQ(open->summary(), "No codes yet");
    QTest::keyClicks(open->editor(), "12;Red Team");
    QTest::keyClick(open->editor(), Qt::Key_Return);
    QTest::keyClicks(open->editor(), "34;Blue Team");
    QTest::keyClick(open->editor(), Qt::Key_Return);
    // The third line repeats code 12: three lines make two codes, and the first name, Red Team, is
    // the one kept.
    QTest::keyClicks(open->editor(), "12;Again");
    EXPECT_EQ(open->summary(), "2 codes · =12= → Red Team");
    // Return added lines; nothing was saved yet.
    EXPECT_TRUE(open->isVisible());
    EXPECT_FALSE(model->library().project(kProject)->codes);

    QTest::keyClick(open->editor(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_FALSE(open->isVisible());
    EXPECT_EQ(open->result(), QDialog::Accepted);
    EXPECT_EQ(names(), (std::vector<std::string>{"12=Red Team", "34=Blue Team"}));
    EXPECT_EQ(jq(".projects[0].codes.entries | length"), "2\n");

    // Opened again it shows the list as text; Return outside the editor saves it, an empty list
    // removes "codes".
    auto again = sheet();
    // The text is rebuilt from the stored entries: tabs stand where semicolons were typed, and the
    // repeated 12 is gone.
    EXPECT_EQ(again->editor()->toPlainText(), "12\tRed Team\n34\tBlue Team");
    EXPECT_TRUE(again->saveButton()->isDefault());
    again->editor()->clear();
    // Inside the editor Return would add a line, so the focus has to leave it before the key can
    // reach the default button.
    again->saveButton()->setFocus();
    QTest::keyClick(again.get(), Qt::Key_Return);
    EXPECT_EQ(again->result(), QDialog::Accepted);
    EXPECT_EQ(jq(".projects[0] | has(\"codes\")"), "false\n");
}

TEST_F(CodeListSheetTest, cancelAndAFailedSaveLoseNothing) {
    change([](CreditLibrary& l) { workspace::setCodeList(l.projects[0], CreditCodeList::parse("7;Ann")); });
    auto open = sheet();
    typeLine(open->editor(), "8;Bo");
    QTest::keyClick(open->editor(), Qt::Key_Escape);
    EXPECT_EQ(open->result(), QDialog::Rejected);
    EXPECT_EQ(names(), (std::vector<std::string>{"7=Ann"}));

    auto failing = sheet();
    typeLine(failing->editor(), "8;Bo");
    // The library file is replaced after the sheet has opened and been typed into, so the save
    // itself is what fails.
    breakSaves();
    failing->saveButton()->click();
    // The sheet stays with what was typed; the model says why.
    EXPECT_TRUE(failing->isVisible());
    // The tab comes from the stored list and the semicolon from the keys, which shows that the
    // text was not loaded again.
    EXPECT_EQ(failing->editor()->toPlainText(), "7\tAnn\n8;Bo");
    ASSERT_TRUE(model->errorMessage());
    // rfind from position 0 can match at the start alone, so this tests the prefix and leaves the
    // reason after it open.
    EXPECT_EQ(model->errorMessage()->rfind("The templates could not be saved: ", 0), 0u);
}

TEST_F(CodeListSheetTest, importsReadEveryEncodingAndRefuseWhatIsNotText) {
    auto open = sheet();
    struct Case {
        std::string bytes;
        QString text;  // empty: refused
    };
    // Both lengths are given because a plain literal would end at its first NUL. After the
    // two-byte mark, four characters take two bytes each, low byte first: 31 00, 3B 00, 41 00, E9
    // 00.
    const std::string utf16 = std::string("\xFF\xFE", 2) + std::string("1\0;\0A\0\xE9\0", 8);
    // In the first case C9 is followed by a plain "q", which is not valid UTF-8, so the bytes have
    // to be read another way.
    const std::vector<Case> cases = {
        {"9;\xC9quipe For\xEAt\n", "9;Équipe Forêt\n"},  // Windows-1252
        {utf16, "1;Aé"},                                 // UTF-16 with its mark
        {"5;Zoe\n", "5;Zoe\n"},                          // UTF-8
        {std::string("1;A\0\0\x01", 6), {}},             // NUL bytes, no mark
    };
    for (const auto& [bytes, text] : cases) {
        // Known text before each import tells the outcomes apart: a refusal leaves "kept", a
        // success replaces it whole.
        open->editor()->setPlainText("kept");
        dialogs.files = {file("list.csv", bytes)};
        open->importFile();
        if (text.isEmpty()) {
            EXPECT_EQ(open->editor()->toPlainText(), "kept");
            EXPECT_FALSE(open->importError()->isHidden());
            EXPECT_TRUE(open->importError()->text().startsWith("This file could not be read: "));
        } else {
            EXPECT_EQ(open->editor()->toPlainText(), text);
            EXPECT_TRUE(open->importError()->isHidden());
        }
    }
    ASSERT_EQ(dialogs.requests.size(), cases.size());
    EXPECT_EQ(dialogs.requests.front().kind, FakeFileDialogs::Request::Kind::files);

    // Over 10 MiB: refused unread.
    open->editor()->setPlainText("kept");
    // One byte past the limit is enough for the refusal.
    dialogs.files = {file("huge.csv", std::string(CodeListSheet::importLimit + 1, 'a'))};
    open->importFile();
    EXPECT_EQ(open->editor()->toPlainText(), "kept");
    EXPECT_EQ(open->importError()->text(), "This file could not be read: the file is larger than 10 MB");
    // A cancelled dialog changes nothing; an import never saves.
    dialogs.files.clear();
    open->importFile();
    EXPECT_EQ(open->editor()->toPlainText(), "kept");
    EXPECT_FALSE(model->library().project(kProject)->codes);
}

TEST_F(CodeListSheetTest, theWindowStateOpensTheSheetAndItsEndClearsIt) {
    QWidget window;
    window.show();
    CodeListSheet::follow(state, *model, dialogs, window);
    state.setEditingCodeList(kProject);
    // The sheet may open in a later turn of the event loop, so the test waits for it, ten seconds
    // at most.
    ASSERT_TRUE(waitUntil([&] { return window.findChild<CodeListSheet*>() != nullptr; }));
    auto* open = window.findChild<CodeListSheet*>();
    EXPECT_TRUE(open->isModal() || open->windowModality() == Qt::WindowModal);
    open->reject();
    // Checked without waiting: the state has to be cleared by the time reject() returns.
    EXPECT_FALSE(state.editingCodeList());
}
