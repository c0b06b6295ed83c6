/*
 * Checks the window that lists past applies from their journals and restores the photos of one of
 * them. The first tests call its text functions directly: the result message, the counts in two
 * languages and the dates. The others show a real view over a model. Loading and restoring finish
 * later than the call that starts them, so these tests wait on isLoading() or result() before they
 * look at the jobs, the labels or the files.
 */
#include "restore/history_view.hpp"

#include <QLabel>
#include <QPushButton>

#include <array>
#include <functional>

#include "support/spoken_language.hpp"
#include "workspace/apply_fixture.hpp"

namespace varnelt {
namespace {

namespace fs = std::filesystem;

class HistoryViewTest : public test::ApplyTest {};

TEST(HistoryViewMessage, JoinsThePartsThatCount) {
    // An outcome holds the number restored, the number changed afterwards and a list of failures.
    // The message uses only the length of that list: two entries give "2 could not be restored."
    // The restored part is written even at 0, while the other two are left out at 0.
    const std::vector<std::pair<workspace::UndoOutcome, const char*>> cases{
        {{10, 2, {"a.jpg: gone"}},
         "10 photos restored. 2 changed afterwards, left as they are. 1 could not be restored."},
        {{12, 0, {}}, "12 photos restored."},
        {{0, 0, {}}, "0 photos restored."},
        {{3, 0, {"a", "b"}}, "3 photos restored. 2 could not be restored."},
        {{3, 1, {}}, "3 photos restored. 1 changed afterwards, left as it is."},
    };
    for (const auto& [outcome, expected] : cases) EXPECT_EQ(HistoryView::message(outcome), QString::fromUtf8(expected));
}

// Each count of the window at 0, 1 and 2, in English and Italian, through the compiled catalogues:
// the noun and, in Italian, the words that agree with it follow the number.
TEST(HistoryViewCounts, AgreeWithTheirNumberInEnglishAndItalian) {
    struct Counted {
        const char* name;
        // A function and not a finished text, so that the words are built after the language has
        // been switched.
        std::function<QString(int)> text;
        // The index is the count itself: element 0 is the text for 0, element 1 the singular,
        // element 2 the plural.
        std::array<const char*, 3> english, italian;
    };
    const std::vector<Counted> table{
        {"a job's photos",
         [](int n) { return HistoryView::countText(n); },
         {"0 photos", "1 photo", "2 photos"},
         {"0 foto", "1 foto", "2 foto"}},
        {"the message",
         [](int n) {
             // One n feeds all three parts, so each sentence is tried in the singular and the
             // plural, and at 0 only the first remains.
             return HistoryView::message({n, n, std::vector<std::string>(std::size_t(n), "a.jpg: gone")});
         },
         {"0 photos restored.", "1 photo restored. 1 changed afterwards, left as it is. 1 could not be restored.",
          "2 photos restored. 2 changed afterwards, left as they are. 2 could not be restored."},
         {"0 foto ripristinate.",
          "1 foto ripristinata. 1 modificata dopo, lasciata com'è. 1 non si è potuta ripristinare.",
          "2 foto ripristinate. 2 modificate dopo, lasciate come sono. 2 non si sono potute ripristinare."}},
    };
    for (const AppLanguage language : {AppLanguage::english, AppLanguage::italian}) {
        const test::SpokenLanguage spoken(language);
        // Stops here if the language did not change, before every text below fails for that one
        // reason.
        ASSERT_EQ(spoken.code(), std::string(language.text()));
        for (const Counted& counted : table) {
            const auto& expected = language == AppLanguage::english ? counted.english : counted.italian;
            for (int n = 0; n <= 2; ++n)
                EXPECT_EQ(counted.text(n).toStdString(), expected[std::size_t(n)])
                    << counted.name << " at " << n << " in " << spoken.code();
        }
    }
}

TEST(HistoryViewDate, DayShortMonthYearAndTimeAfterTheLocale) {
    // Day 2 and month 1 differ, so a swapped order shows, and an afternoon hour tells 3:04 PM from
    // 15:04. The two English locales show that the territory matters as well as the language.
    const QDateTime when(QDate(2024, 1, 2), QTime(15, 4));
    EXPECT_EQ(HistoryView::dateText(when, QLocale(QLocale::English, QLocale::UnitedStates)),
              QStringLiteral("Jan 2, 2024 3:04 PM"));
    EXPECT_EQ(HistoryView::dateText(when, QLocale(QLocale::Italian, QLocale::Italy)),
              QStringLiteral("2 gen 2024 15:04"));
    EXPECT_EQ(HistoryView::dateText(when, QLocale(QLocale::English, QLocale::UnitedKingdom)),
              QStringLiteral("2 Jan 2024 15:04"));
}

TEST_F(HistoryViewTest, NoJournalsAndButtonsFollowTheApply) {
    auto model = makeModel(memory);
    HistoryView view(*model);
    view.show();
    // Even an empty history is loaded in the background, and the empty label is checked only once
    // that has ended.
    ASSERT_TRUE(waitUntil([&] { return !view.isLoading(); }));
    EXPECT_TRUE(view.jobs().empty());
    auto* empty = view.findChild<QLabel*>(QStringLiteral("HistoryView.empty"));
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->text(), QStringLiteral("Nothing to restore yet."));

    fs::create_directories(journals);
    CreditJournalEntry entry;
    entry.photo = "/shoot/a.NEF";
    entry.sidecar = "/shoot/a.xmp";
    entry.date = std::chrono::system_clock::now();
    CreditJournal(journals / "one.jsonl").append(entry);
    // The journal was written after the first load, so the list is read again, with a second wait.
    view.reload();
    ASSERT_TRUE(waitUntil([&] { return !view.isLoading(); }));
    ASSERT_EQ(view.jobs().size(), 1U);
    EXPECT_FALSE(empty->isVisible());
    auto* button = view.findChild<QPushButton*>(QStringLiteral("HistoryView.restore"));
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isEnabled());
    // The button must follow the model at once: nothing waits between the change and the check.
    model->setIsApplying(true);
    EXPECT_FALSE(button->isEnabled());
    model->setIsApplying(false);
    EXPECT_TRUE(button->isEnabled());
}

TEST_F(HistoryViewTest, ACleanRestoreRetiresTheJournal) {
    const auto originals = test::makeOriginals(dir.path());
    copies(originals.jpeg, photos, 12);
    auto model = openWithTemplate(photos);
    auto applied = model->apply();
    ASSERT_TRUE(finishedIn(applied));

    HistoryView view(*model);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return !view.isLoading(); }));
    // One apply makes one job, although it covers 12 photos.
    ASSERT_EQ(view.jobs().size(), 1U);
    // The path is copied, because the restore empties the list that holds the job.
    const fs::path journal = view.jobs().front().url;
    view.findChild<QPushButton*>(QStringLiteral("HistoryView.restore"))->click();
    ASSERT_TRUE(waitUntil([&] { return view.result().has_value(); }, std::chrono::seconds(120)));
    EXPECT_EQ(view.result(), QStringLiteral("12 photos restored."));
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("HistoryView.result"))->text(),
              QStringLiteral("12 photos restored."));
    // The result can be there before the list has been read again, so this waits separately.
    ASSERT_TRUE(waitUntil([&] { return !view.isLoading(); }));
    EXPECT_TRUE(view.jobs().empty());
    // A finished restore keeps the journal under the same stem with another extension, which takes
    // it out of the list without losing its content.
    EXPECT_FALSE(fs::exists(journal));
    EXPECT_TRUE(fs::exists(fs::path(journal).replace_extension(".riportato")));

    // A new showing forgets the message.
    view.hide();
    // The message must be gone as soon as the view is shown, without waiting for the new load.
    view.show();
    EXPECT_FALSE(view.result().has_value());
}

}  // namespace
}  // namespace varnelt
