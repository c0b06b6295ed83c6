// The template panel typed into key by key: what reaches the library file, what stays on screen,
// the field editors, tokens, the preview, the photographer header and the codes section.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

#include "panel_fixture.hpp"
#include "ui_kit/appearance.hpp"
#include "ui_kit/appearance_guard.hpp"
#include "ui_kit/palette.hpp"
#include "template_panel/job_kind_text.hpp"
#include "workspace/field_catalogue.hpp"
#include "workspace/template_changes.hpp"

using namespace varnelt;
using namespace varnelt::test;
using workspace::TemplateScope;

namespace {

using test::trimmed;

// These tests work the template panel as a user does, with keys, menu actions, picks and clicks,
// and compare three places: the widgets, the model and the library file. An edit goes from a
// widget through the model to the file, and the changed library comes back to the widgets, which
// must not disturb text still being typed. The scope set on the model decides which template is
// edited and which sections exist, so widgets are fetched from the panel after a scope change. The
// helpers here reach a row's line editor and its mode menu; the fixture's jq() settles pending
// saves before it reads the file.
QLineEdit* lineOf(FieldEditor* row) { return qobject_cast<QLineEdit*>(row->textEditor()); }

// Actions without a text, such as separators, are left out, so the expected lists hold words
// alone.
QStringList menuTexts(FieldEditor* row) {
    QStringList texts;
    for (QAction* action : row->modeMenu()->actions())
        if (!action->text().isEmpty()) texts << action->text();
    return texts;
}

// The name must equal the action's text exactly: without a match the result is null, and the tests
// call trigger() on it directly.
QAction* modeAction(FieldEditor* row, const QString& name) {
    for (QAction* action : row->modeMenu()->actions())
        if (action->text() == name) return action;
    return nullptr;
}

}  // namespace

// ---- Typing

TEST_F(PanelTest, typedTextIsSavedAtEveryKeyAndStaysOnScreenAsTyped) {
    showPanel();
    // Taken after the panel is shown, so the first build is already counted and a later difference
    // means a rebuild.
    const int builds = panel->builds();
    QLineEdit* keywords = panel->keywords()->field()->line();
    keywords->setFocus();
    QTest::keyClicks(keywords, "a;b ");
    // The stored list is split at the semicolon and trimmed, while the line below still holds the
    // four characters typed, last space included.
    EXPECT_EQ(trimmed(jq(".global.layer.keywords")), R"(["a","b"])");
    EXPECT_EQ(keywords->text(), "a;b ");
    EXPECT_EQ(keywords->cursorPosition(), 4);
    EXPECT_TRUE(keywords->hasFocus());
    // Each key saved and republished the library, yet the form was never built again.
    EXPECT_EQ(panel->builds(), builds);

    // Deleting everything stores an empty list.
    keywords->selectAll();
    QTest::keyClick(keywords, Qt::Key_Delete);
    EXPECT_EQ(trimmed(jq(".global.layer.keywords")), "[]");
    EXPECT_EQ(keywords->text(), "");

    model->setScope(TemplateScope::photographer(kPhotographer));
    // The header belongs to the photographer's form, so it is fetched after the scope has changed.
    QLineEdit* bodies = panel->photographerHeader()->bodies()->line();
    QTest::keyClicks(bodies, "QZ1;QZ2");
    EXPECT_EQ(trimmed(jq(".global.photographers[0].bodies")), R"(["QZ1","QZ2"])");
    EXPECT_EQ(bodies->text(), "QZ1;QZ2");

    QLineEdit* name = panel->photographerHeader()->name()->line();
    name->selectAll();
    QTest::keyClicks(name, "Ada  ");
    // The stored name loses its two trailing spaces but the field keeps them; cutting them while
    // typing would make a name of two words impossible to enter.
    EXPECT_EQ(trimmed(jq(".global.photographers[0].name")), R"("Ada")");
    EXPECT_EQ(name->text(), "Ada  ");
    // Cleared, the name is stored empty and shows empty.
    name->selectAll();
    QTest::keyClick(name, Qt::Key_Backspace);
    // A photographer may have an empty name, unlike a project, whose empty name is ignored in the
    // next test.
    EXPECT_EQ(trimmed(jq(".global.photographers[0].name")), R"("")");
    EXPECT_EQ(name->text(), "");
}

TEST_F(PanelTest, aProjectNameClientAndJobTypeSaveAsTheirOwnRulesSay) {
    model->setScope(TemplateScope::project(kProject));
    showPanel();
    QLineEdit* client = panel->client();
    QTest::keyClicks(client, " ACME ");
    // The client is stored exactly as typed, outer spaces included, where names are trimmed.
    EXPECT_EQ(model->library().project(kProject)->client, " ACME ");

    QLineEdit* name = panel->projectName()->line();
    name->selectAll();
    // With the whole name selected one Backspace empties the field at once, so no shortened name
    // is stored on the way.
    QTest::keyClick(name, Qt::Key_Backspace);
    // An empty name is ignored: the stored one shows again.
    EXPECT_EQ(model->library().project(kProject)->name, "Marathon");
    EXPECT_EQ(name->text(), "Marathon");
    // The keys continue the restored "Marathon". After the space the stored name is still
    // "Marathon" but the field has to keep the space, or the 2 would give "Marathon2".
    QTest::keyClicks(name, " 2");
    EXPECT_EQ(model->library().project(kProject)->name, "Marathon 2");
    EXPECT_EQ(name->text(), "Marathon 2");

    QComboBox* kind = panel->jobType();
    EXPECT_EQ(kind->currentText(), "General");
    EXPECT_TRUE(panel->jobHint()->isHidden());
    // Emits the signal a user's pick would send. Setting the index from code would not emit
    // activated, so the panel would store nothing.
    kind->activated(2);
    EXPECT_EQ(trimmed(jq(".projects[0].kind")), R"("stock")");
    EXPECT_EQ(panel->jobHint()->text(), jobKindHint(JobKind::stock));
    EXPECT_FALSE(panel->jobHint()->isHidden());
    kind->activated(0);
    // General is stored as no "kind" at all; has() tells a missing key from one holding null.
    EXPECT_EQ(trimmed(jq(".projects[0] | has(\"kind\")")), "false");
}

TEST_F(PanelTest, anotherProgramsSaveAndAFailedSaveShowTheStoredText) {
    showPanel();
    QLineEdit* keywords = panel->keywords()->field()->line();
    QTest::keyClicks(keywords, "a;b");
    // The typed keywords must be in the file before the other program writes, or a save still on
    // its way could land after that write.
    settle();
    // A second process saves; this one reads the file again.
    CreditLibraryFile other = libraryFile();
    other.update([](CreditLibrary& library) { library.global.layer.keywords = {"x", "y"}; });
    model->reloadLibrary();
    // The text changes from the typed "a;b" to the stored list joined with commas, because the
    // library now holds other keywords than those typed here.
    EXPECT_EQ(keywords->text(), "x, y");

    FieldEditor* creator = panel->editor(IPTCField::creator);
    QTest::keyClicks(lineOf(creator), "Bea");
    // "Bea" has to be saved before saving breaks: it is the text the field falls back to below.
    settle();
    breakSaves();
    QTest::keyClicks(lineOf(creator), "x");
    // The failure arrives with the answer to the save, so neither the message nor the restored
    // text can be checked before this.
    settle();
    ASSERT_TRUE(model->errorMessage());
    EXPECT_EQ(model->errorMessage()->rfind("The templates could not be saved: ", 0), 0u);
    EXPECT_EQ(lineOf(creator)->text(), "Bea");
    // A second field is tried after the failure: its ";z" is dropped as well and the stored
    // keywords show again.
    QTest::keyClicks(keywords, ";z");
    settle();
    EXPECT_EQ(keywords->text(), "x, y");
}

// ---- Field editors

// A switch to dark while the panel shows: a picker's text stands out from its button at once.
TEST_F(PanelTest, aLiveSwitchRecoloursThePickers) {
    test::AppearanceGuard guard;
    // Starting from light makes the first switch to dark a real change.
    Aspetto(Aspetto::light).applica();
    // In a project: one picker grey with the inherited value, one that had it and now has its own.
    change([](CreditLibrary& l) {
        rule(l.global.layer, IPTCField::copyrightStatus, "True");
        rule(l.global.layer, IPTCField::dataMining, "True");
    });
    model->setScope(TemplateScope::project(kProject));
    showPanel();
    QComboBox* inherited = panel->editor(IPTCField::copyrightStatus)->picker();
    QComboBox* own = panel->editor(IPTCField::dataMining)->picker();
    ASSERT_TRUE(inherited && own);
    own->activated(1);
    // Each step differs from the one before, and dark comes twice, so colours left over from an
    // earlier switch would show.
    for (const auto caso : {Aspetto::dark, Aspetto::light, Aspetto::dark}) {
        Aspetto(caso).applica();
        // Lets the change of appearance reach the widgets before their palettes are read.
        QApplication::processEvents();
        for (const QComboBox* picker : {inherited, own}) {
            const QPalette shown = picker->palette();
            // The mask leaves the six hex digits of red, green and blue, since a QRgb carries
            // alpha in its top byte.
            EXPECT_GE(Contrasto::rapporto(shown.color(QPalette::ButtonText).rgb() & 0xffffff,
                                          shown.color(QPalette::Button).rgb() & 0xffffff),
                      4.5)
                << caso << " " << picker->currentText().toStdString();
        }
    }
}

TEST_F(PanelTest, picksFollowTheStoredTextAndStoreTheirValues) {
    showPanel();
    QComboBox* status = panel->editor(IPTCField::copyrightStatus)->picker();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->currentText(), "Unknown");
    change([](CreditLibrary& l) { rule(l.global.layer, IPTCField::copyrightStatus, "True"); });
    EXPECT_EQ(status->currentText(), "Protected by copyright");
    // A stored text that is none of the choices shows as Unknown here; the data mining picker
    // below gives such a text an entry of its own.
    change([](CreditLibrary& l) { rule(l.global.layer, IPTCField::copyrightStatus, "maybe"); });
    EXPECT_EQ(status->currentText(), "Unknown");
    status->activated(1);
    EXPECT_EQ(model->library().global.layer.rule(IPTCField::copyrightStatus).value, "True");
    status->activated(0);
    // The first entry stands for no value, so picking it takes the value out of the rule.
    EXPECT_FALSE(model->library().global.layer.rule(IPTCField::copyrightStatus).value);

    QComboBox* mining = panel->editor(IPTCField::dataMining)->picker();
    const std::string elsewhere = "https://example.com/own-terms";
    change([&](CreditLibrary& l) { rule(l.global.layer, IPTCField::dataMining, elsewhere); });
    const int count = static_cast<int>(workspace::choices(IPTCField::dataMining)->size());
    // With n choices the picker has n + 2 entries: the dash at 0, the choices from 1 to n, and the
    // unlisted address at n + 1, which is the current one.
    ASSERT_EQ(mining->count(), count + 2);
    EXPECT_EQ(mining->itemText(0), "—");
    EXPECT_EQ(mining->currentIndex(), count + 1);
    EXPECT_EQ(mining->currentText().toStdString(), elsewhere);
    mining->activated(0);
    EXPECT_FALSE(model->library().global.layer.rule(IPTCField::dataMining).value);
    // Once the address is no longer stored its extra entry goes too, leaving the dash and the n
    // choices.
    EXPECT_EQ(mining->count(), count + 1);
    EXPECT_EQ(mining->currentIndex(), 0);
}

TEST_F(PanelTest, theWriteMenuShowsTheModeAndOffersWhatTheFieldTakes) {
    showPanel();
    // The two fields differ in "Add", which the caption offers and the email does not.
    EXPECT_EQ(menuTexts(panel->editor(IPTCField::email)), (QStringList{"Write", "Replace", "Only if empty", "Clear"}));
    EXPECT_EQ(menuTexts(panel->editor(IPTCField::caption)),
              (QStringList{"Write", "Replace", "Only if empty", "Add", "Clear"}));
    // The global has no "Back to the Global".
    EXPECT_FALSE(panel->editor(IPTCField::caption)->backToGlobal());

    FieldEditor* title = panel->editor(IPTCField::title);
    EXPECT_FALSE(title->modeButton()->showsBadge());
    // Without a rule of its own the title still names the mode that applies, and the missing badge
    // says that nobody chose it.
    EXPECT_EQ(title->modeButton()->toolTip(), "Only if empty");
    // The mode is stored although the title has no value, so a rule may consist of a mode alone.
    modeAction(title, "Replace")->trigger();
    EXPECT_EQ(model->library().global.layer.rule(IPTCField::title).mode, WriteMode::replace);
    EXPECT_TRUE(title->modeButton()->showsBadge());
    EXPECT_EQ(title->modeButton()->toolTip(), "Replace");
    EXPECT_TRUE(modeAction(title, "Replace")->isChecked());

    FieldEditor* city = panel->editor(IPTCField::city);
    modeAction(city, "Clear")->trigger();
    EXPECT_EQ(lineOf(city)->placeholderText(), "Emptied in the photos");
    EXPECT_EQ(city->modeButton()->toolTip(), "Clear");
    EXPECT_TRUE(city->modeButton()->showsBadge());
    // The button is drawn into an image and the row of pixels at half its height is searched for
    // red. A pixel counts when its red exceeds its green by more than 40, so grey, with equal
    // channels, does not; one such pixel is enough.
    const QImage badge = city->modeButton()->grab().toImage();
    bool reddish = false;
    for (int x = 0; x < badge.width(); ++x) {
        const QColor pixel = badge.pixelColor(x, badge.height() / 2);
        if (pixel.red() > pixel.green() + 40) reddish = true;
    }
    EXPECT_TRUE(reddish);

    // Spaces alone are no value.
    FieldEditor* region = panel->editor(IPTCField::region);
    QTest::keyClicks(lineOf(region), "   ");
    // No rule may be left behind, not even one with a blank value, because in a project a rule
    // would hide the inherited one.
    EXPECT_FALSE(model->library().global.layer.rules.contains(IPTCField::region));
    EXPECT_EQ(lineOf(region)->text(), "");
    EXPECT_EQ(lineOf(region)->placeholderText(), "Empty: left as it is");
}

TEST_F(PanelTest, aProjectFieldShowsTheInheritedValueUntilItHasItsOwn) {
    change([](CreditLibrary& l) { rule(l.global.layer, IPTCField::caption, "At the finish"); });
    model->setScope(TemplateScope::project(kProject));
    showPanel();
    FieldEditor* caption = panel->editor(IPTCField::caption);
    // The caption is edited in a box of several lines, for which lineOf would return null.
    auto* text = qobject_cast<QPlainTextEdit*>(caption->textEditor());
    ASSERT_TRUE(text);
    EXPECT_EQ(text->toPlainText(), "");
    // The inherited text is a placeholder, so the editor itself stays empty and the project stores
    // nothing by showing it.
    EXPECT_EQ(text->placeholderText(), "At the finish");
    ASSERT_TRUE(caption->backToGlobal());
    // In a project the action exists from the start, but there is nothing to go back from until
    // the project has its own value.
    EXPECT_FALSE(caption->backToGlobal()->isEnabled());

    QTest::keyClicks(text, "x");
    EXPECT_EQ(model->library().project(kProject)->overrides.rule(IPTCField::caption).value, "x");
    EXPECT_TRUE(caption->backToGlobal()->isEnabled());
    caption->backToGlobal()->trigger();
    // Going back removes the project's rule instead of emptying it, which lets the global's text
    // show through again.
    EXPECT_FALSE(model->library().project(kProject)->overrides.rules.contains(IPTCField::caption));
    EXPECT_EQ(text->toPlainText(), "");
    EXPECT_EQ(text->placeholderText(), "At the finish");
}

TEST_F(PanelTest, requiredFieldsOfTheJobTypeCarryTheMark) {
    // projects[0] is the project with the id kProject, which the fixture adds first.
    change([](CreditLibrary& l) {
        rule(l.global.layer, IPTCField::credit, "Bea Photo");
        l.projects[0].kind = JobKind::editorial;
    });
    model->setScope(TemplateScope::project(kProject));
    showPanel();
    std::vector<IPTCField> marked;
    // Fields without a row in this scope give null and are skipped; the others are collected in
    // the order of allIPTCFields(), which the expected list follows.
    for (const IPTCField field : allIPTCFields())
        if (FieldEditor* row = panel->editor(field); row && !row->requiredMark()->isHidden()) marked.push_back(field);
    EXPECT_EQ(marked,
              (std::vector<IPTCField>{IPTCField::credit, IPTCField::caption, IPTCField::city, IPTCField::country}));
    // Credit counts as filled through the value inherited from the global, though the project has
    // none of its own; city is empty in both and gets the longer tip.
    kit::Simbolo* filled = panel->editor(IPTCField::credit)->requiredMark();
    EXPECT_EQ(filled->toolTip(), "Required for this job type");
    EXPECT_EQ(filled->accessibleName(), "Required");
    EXPECT_EQ(panel->editor(IPTCField::city)->requiredMark()->toolTip(),
              "Required for this job type, and empty here: the photos must already have it.");
    // Finds the darkest nearly opaque pixel of the drawn mark. Smoothed edges blend into the
    // background, so the darkest pixel comes closest to the mark's real colour; with no such pixel
    // the result is white.
    const auto colourOf = [](QWidget* widget) {
        const QImage image = widget->grab().toImage();
        QColor darkest = Qt::white;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y).alpha() > 200 && image.pixelColor(x, y).value() < darkest.value())
                    darkest = image.pixelColor(x, y);
        return darkest;
    };
    const QColor grey = colourOf(filled);
    const QColor amber = colourOf(panel->editor(IPTCField::city)->requiredMark());
    // Grey has nearly equal channels, so red and blue may differ by less than 20. Amber needs over
    // 60 more red than blue: 200 against 100 would pass, 150 against 100 would not.
    EXPECT_LT(std::abs(grey.red() - grey.blue()), 20);
    EXPECT_GT(amber.red(), amber.blue() + 60);

    // The global has no job type, so nothing is required there. It has a row for each field in the
    // list, and the loop relies on that by not checking for null.
    model->setScope(TemplateScope::global());
    for (const IPTCField field : allIPTCFields())
        EXPECT_TRUE(panel->editor(field)->requiredMark()->isHidden()) << toText(field);
}

// ---- The form

TEST_F(PanelTest, eachKindOfTemplateShowsItsOwnSections) {
    showPanel();
    EXPECT_EQ(panel->sectionTitles(), (QStringList{"Rights", "Licensing and AI", "Credit", "Contact", "Job"}));
    EXPECT_EQ(panel->findChild<QLabel*>("TemplatePanel.globalTitle")->text(), "Global");
    EXPECT_EQ(panel->findChild<QLabel*>("TemplatePanel.globalNote")->text(),
              "Who you are. Always valid, and every project starts from here.");
    ASSERT_TRUE(panel->keywords());
    // In the global the line about inherited keywords exists but stays hidden, as there is nothing
    // above to inherit from.
    EXPECT_TRUE(panel->keywords()->inheritedLine()->isHidden());
    EXPECT_FALSE(panel->codesSection());

    model->setScope(TemplateScope::photographer(kPhotographer));
    EXPECT_EQ(panel->sectionTitles(), (QStringList{"Rights", "Licensing and AI", "Credit", "Contact"}));
    // A missing editor is null, not hidden: for a photographer the rows for creator and caption do
    // not exist.
    EXPECT_FALSE(panel->editor(IPTCField::creator));
    EXPECT_FALSE(panel->editor(IPTCField::caption));
    EXPECT_FALSE(panel->keywords());
    EXPECT_FALSE(panel->codesSection());
    EXPECT_TRUE(panel->photographerHeader());

    // The keywords are set before the scope changes, so the project's form can name them as
    // inherited.
    change([](CreditLibrary& l) { l.global.layer.keywords = {"run", "race"}; });
    model->setScope(TemplateScope::project(kProject));
    EXPECT_EQ(panel->sectionTitles(),
              (QStringList{"Rights", "Licensing and AI", "Credit", "Contact", "Job", "Bibs and codes"}));
    EXPECT_EQ(panel->keywords()->inheritedLine()->text(), "From the global: run, race");
    EXPECT_FALSE(panel->keywords()->inheritedLine()->isHidden());

    // A project gone from the library shows the global's header, and edits change nothing.
    change([](CreditLibrary& l) { workspace::removeProject(l, kProject); });
    model->setScope(TemplateScope::project(kProject));
    EXPECT_TRUE(panel->findChild<QLabel*>("TemplatePanel.globalTitle"));
    // With no project to hold a list, the section for bibs and codes is missing as well.
    EXPECT_EQ(panel->sectionTitles(), (QStringList{"Rights", "Licensing and AI", "Credit", "Contact", "Job"}));
}

// ---- Tokens

TEST_F(PanelTest, aTokenGoesIntoTheFocusedFieldAfterItsValue) {
    change([](CreditLibrary& l) { rule(l.global.layer, IPTCField::caption, "At the finish", WriteMode::add); });
    model->setScope(TemplateScope::project(kProject));
    showPanel();
    // No field has had the focus: the token waits.
    state.setPendingToken("{anno}");
    EXPECT_EQ(state.pendingToken(), "{anno}");
    EXPECT_FALSE(model->library().project(kProject)->overrides.rules.contains(IPTCField::caption));
    // The waiting token is taken back, or it would still be pending when a field gets the focus
    // below.
    state.setPendingToken(std::nullopt);

    panel->editor(IPTCField::caption)->textEditor()->setFocus();
    EXPECT_EQ(state.focusedField(), IPTCField::caption);
    state.setPendingToken("{anno}");
    const FieldRule caption = model->library().project(kProject)->overrides.rule(IPTCField::caption);
    // The project had no caption, so the token is put behind the inherited text, and "At the
    // finish" plus "{anno}" becomes the project's own value.
    EXPECT_EQ(caption.value, "At the finish{anno}");
    // The token stores a value and leaves the mode unset, so the global's "add" still applies, as
    // the resolved rules show.
    EXPECT_FALSE(caption.mode);
    EXPECT_EQ(model->scopeResolved().rules.at(IPTCField::caption).mode, WriteMode::add);
    // A token that was inserted is cleared from the state, so it cannot go in twice.
    EXPECT_FALSE(state.pendingToken());

    lineOf(panel->editor(IPTCField::event))->setFocus();
    EXPECT_EQ(state.focusedField(), IPTCField::event);
    state.setPendingToken("{anno}");
    // With neither an own nor an inherited value, the token becomes the whole text.
    EXPECT_EQ(model->library().project(kProject)->overrides.rule(IPTCField::event).value, "{anno}");
    EXPECT_EQ(lineOf(panel->editor(IPTCField::event))->text(), "{anno}");

    // A picker takes no part in the focus.
    panel->editor(IPTCField::copyrightStatus)->picker()->setFocus();
    // Moving to a picker clears the focused field, so a later token does not land in the event
    // field left behind.
    EXPECT_FALSE(state.focusedField());
}

// ---- Preview and header

TEST_F(PanelTest, thePreviewSaysWhatTheFirstSelectedPhotoWouldGet) {
    change([](CreditLibrary& l) {
        rule(l.global.layer, IPTCField::title, "Finish line");
        rule(l.global.layer, IPTCField::copyrightStatus, "True");
    });
    showPanel();
    auto preview = [&] { return panel->preview()->texts(); };
    EXPECT_TRUE(panel->findChild<QWidget*>("TemplatePanel.preview")->isHidden());

    workspace::Rows rows = {readRow("b.jpg", {{IPTCField::title, "Old"}, {IPTCField::copyrightStatus, "False"}}),
                            readRow("a.jpg", {{IPTCField::title, "Finish line"}, {IPTCField::copyrightStatus, "True"}}),
                            readRow("c.jpg")};
    // Both halves are emptied to make c.jpg a photo whose metadata has not been read, which
    // differs from one read and found empty.
    rows[2].current.reset();
    rows[2].stored.reset();
    model->setRows(rows);
    // The selection names a.jpg first, yet b.jpg is previewed: the first photo is taken in the
    // order of the rows.
    model->setSelection({rows[1].url, rows[0].url});
    EXPECT_FALSE(panel->findChild<QWidget*>("TemplatePanel.preview")->isHidden());
    EXPECT_EQ(panel->findChild<QLabel*>("TemplatePanel.previewTitle")->text(), "Preview: b.jpg");
    // The texts come in pairs, field and outcome. "Old" survives because the title is written only
    // if empty, while the status is replaced; its values "False" and "True" appear under their
    // picker labels.
    EXPECT_EQ(preview(), (QStringList{"Title", "⚠ Old stays (only if empty)", "Status",
                                      "Public domain → Protected by copyright"}));
    model->setSelection({rows[1].url});
    // a.jpg already holds both values, so neither field is listed.
    EXPECT_EQ(preview(), (QStringList{"Nothing changes in this photo."}));
    model->setSelection({rows[2].url});
    EXPECT_EQ(preview(), (QStringList{"Not read yet."}));
    // The preview follows the library at once.
    model->setSelection({rows[1].url});
    change([](CreditLibrary& l) { l.global.layer.keywords = {"run"}; });
    EXPECT_EQ(preview(), (QStringList{"+ run"}));
}

TEST_F(PanelTest, unlistedBodiesOfThePhotosCanBeClaimedWithOneClick) {
    // The body is listed in small letters while the photos below report "QZ9", so the comparison
    // must ignore case.
    change([](CreditLibrary& l) { l.global.photographers[0].bodies = {"qz9"}; });
    workspace::Rows rows;
    // Seven unlisted bodies, one to seven photos each, and one listed in another case.
    for (int body = 1; body <= 8; ++body)
        for (int photo = 0; photo < body; ++photo) {
            auto row = readRow("p" + std::to_string(body) + "-" + std::to_string(photo) + ".jpg");
            // Body n appears in n photos. The eighth has the most, so it would head the buttons
            // with 8 if it were not recognised as listed.
            row.facts.body = body == 8 ? "QZ9" : "B" + std::to_string(body);
            rows.push_back(row);
        }
    model->setRows(rows);
    model->setScope(TemplateScope::photographer(kPhotographer));
    showPanel();
    // Asks the header again at every call, because the buttons change when a body is claimed.
    const auto titles = [&] {
        QStringList texts;
        for (QPushButton* button : panel->photographerHeader()->bodyButtons()) texts << button->text();
        return texts;
    };
    // The most frequent bodies come first and five are offered, so B2 and B1 are left out.
    EXPECT_EQ(titles(), (QStringList{"B7 (7)", "B6 (6)", "B5 (5)", "B4 (4)", "B3 (3)"}));
    EXPECT_EQ(panel->photographerHeader()->bodyButtons().front()->toolTip(), "Photos from this body become Bea's");
    // The second button is B6; claiming one from the middle shows that the clicked body is taken,
    // not simply the first.
    panel->photographerHeader()->bodyButtons()[1]->click();
    EXPECT_EQ(model->library().global.photographers[0].bodies, (std::vector<std::string>{"qz9", "B6"}));
    // B6 is now listed and leaves the buttons, and B2 moves up into the free fifth place.
    EXPECT_EQ(titles(), (QStringList{"B7 (7)", "B5 (5)", "B4 (4)", "B3 (3)", "B2 (2)"}));
    EXPECT_EQ(panel->photographerHeader()->bodies()->line()->text(), "qz9, B6");

    model->setRows({});
    EXPECT_TRUE(panel->photographerHeader()->bodiesRow()->isHidden());
}

// ---- Codes

TEST_F(PanelTest, theCodesSectionSaysHowLongTheListIsAndOpensIt) {
    model->setScope(TemplateScope::project(kProject));
    showPanel();
    CodesSection* codes = panel->codesSection();
    EXPECT_EQ(codes->count()->text(), "No list");
    EXPECT_EQ(codes->editButton()->text(), "Add List…");
    EXPECT_TRUE(codes->readButton()->isHidden());
    codes->editButton()->click();
    // The click only puts the project's id into the window state; opening a sheet for it is the
    // work of CodeListSheet::follow, which is not connected here.
    EXPECT_EQ(state.editingCodeList(), kProject);

    change([](CreditLibrary& l) { workspace::setCodeList(l.projects[0], CreditCodeList::parse("1;Ann")); });
    // The singular comes from the English catalogue, which the test program loads at its start.
    EXPECT_EQ(codes->count()->text(), "1 code in the list");
    change([](CreditLibrary& l) { workspace::setCodeList(l.projects[0], CreditCodeList::parse("1;Ann\n2;Bo\n3;Cy")); });
    EXPECT_EQ(codes->count()->text(), "3 codes in the list");
    EXPECT_EQ(codes->editButton()->text(), "Edit List…");
    // A list alone does not bring up the button: it stays hidden until the project is the active
    // one.
    EXPECT_TRUE(codes->readButton()->isHidden());
    model->setActiveProject(kProject);
    // Fetched again, because a form built anew would leave the old pointer dangling.
    codes = panel->codesSection();
    EXPECT_FALSE(codes->readButton()->isHidden());
    // The active project shows the button, but without photos it stays disabled; the single row
    // set below is enough to enable it.
    EXPECT_FALSE(codes->readButton()->isEnabled());
    EXPECT_TRUE(codes->readButton()->toolTip().endsWith("on this computer"));
    model->setRows({readRow("a.jpg")});
    EXPECT_TRUE(codes->readButton()->isEnabled());
}
