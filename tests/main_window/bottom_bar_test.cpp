// The bottom bar along one apply on real photos, slowed between photos: the summary, the progress
// with Stop, stopping, the outcome with Undo, then the undo message.
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTranslator>

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "app_services/app_language.hpp"
#include "main_window/bottom_bar.hpp"
#include "credit/credit_writer.hpp"
#include "ui_kit/appearance.hpp"
#include "ui_kit/appearance_guard.hpp"
#include "ui_kit/palette.hpp"
#include "workspace/apply_fixture.hpp"

namespace varnelt {
namespace {

class BottomBarApply : public test::ApplyTest {};

TEST_F(BottomBarApply, SummaryProgressStopOutcomeAndUndo) {
    const auto originals = test::makeOriginals(dir.path());
    copies(originals.jpeg, photos, 10);
    auto model = openWithTemplate(photos, false);
    ASSERT_EQ(model->rows().size(), 10u);
    std::atomic<int> started{0};
    std::atomic<bool> release{false};
    model->photoWriter = workspace::creditPhotoWriter();
    model->beforeEachPhoto = [&] {
        // The fourth photo waits until the test lets it go.
        if (++started == 4)
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    workspace::WindowState state;
    BottomBar bar(*model, state);
    auto* text = bar.findChild<QLabel*>("BottomBar.text");
    auto* apply = bar.findChild<QPushButton*>("BottomBar.apply");
    auto* stop = bar.findChild<QPushButton*>("BottomBar.stop");
    auto* undo = bar.findChild<QPushButton*>("BottomBar.undo");
    EXPECT_TRUE(text->text().startsWith("10 photos \u00B7 10 changing")) << text->text().toStdString();
    EXPECT_EQ(apply->text(), "Apply Global");
    ASSERT_TRUE(apply->isEnabled());

    apply->click();
    if (state.isConfirming()) model->apply(state.confirmsOnlyGlobal());
    ASSERT_TRUE(waitUntil([&] { return started == 4; }));
    bar.refresh();
    EXPECT_EQ(text->text(), "Writing 0 of 10…");  // progress moves a batch of 16 at a time
    EXPECT_TRUE(stop->isVisibleTo(&bar));
    EXPECT_TRUE(stop->isEnabled());
    EXPECT_TRUE(stop->toolTip().endsWith("(also in Project › Stop Applying, Ctrl+.)")) << stop->toolTip().toStdString();
    EXPECT_FALSE(apply->isEnabled());

    stop->click();
    bar.refresh();
    EXPECT_EQ(text->text(), "Stopping after this photo…");
    EXPECT_FALSE(stop->isEnabled());
    release = true;
    ASSERT_TRUE(waitUntil([&] { return !model->isApplying(); }, std::chrono::seconds(120)));
    bar.refresh();
    QStringList items;
    for (auto* item : bar.findChildren<QLabel*>("OutcomeText.item")) items << item->text();
    EXPECT_EQ(items, (QStringList{"Written to 3 photos, all read back.", "Stopped: 7 not written."}));
    EXPECT_TRUE(undo->isVisibleTo(&bar));
    EXPECT_FALSE(stop->isVisibleTo(&bar));

    undo->click();
    ASSERT_TRUE(waitUntil([&] { return model->undoMessage() && !model->isApplying(); }, std::chrono::seconds(120)));
    bar.refresh();
    EXPECT_EQ(text->text(), QString::fromStdString(*model->undoMessage()));
    EXPECT_TRUE(bar.findChildren<QLabel*>("OutcomeText.item").isEmpty());
    EXPECT_FALSE(undo->isVisibleTo(&bar));
}

// The summary's grey follows a switch of the appearance made while the window is open: light
// grey on the dark window, dark grey on the light one, legible on both.
TEST_F(BottomBarApply, TheLineIsRecolouredByALiveSwitchOfTheAppearance) {
    test::AppearanceGuard guard;
    Aspetto(Aspetto::light).applica();
    const auto originals = test::makeOriginals(dir.path());
    copies(originals.jpeg, photos, 2);
    auto model = openWithTemplate(photos, false);
    workspace::WindowState state;
    BottomBar bar(*model, state);
    bar.show();
    auto* text = bar.findChild<QLabel*>("BottomBar.text");
    ASSERT_TRUE(text->isVisible());
    for (const auto caso : {Aspetto::dark, Aspetto::light}) {
        Aspetto(caso).applica();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        const QColor ink = text->palette().color(QPalette::WindowText);
        const QColor window = bar.palette().color(QPalette::Window);
        EXPECT_EQ(ink.lightnessF() > 0.5, caso == Aspetto::dark) << caso;
        EXPECT_GE(Contrasto::rapporto(ink.rgb() & 0xffffff, window.rgb() & 0xffffff), 4.5) << caso;
    }
}

// An outcome with every kind of item keeps the bar narrow: the items give up width (cut at their
// end) and the whole line is in each item's tooltip, in both languages.
TEST_F(BottomBarApply, TheOutcomeLineNeverWidensTheWindow) {
    workspace::ApplyOutcome outcome;
    outcome.written = 1234;
    outcome.stopped = 56;
    outcome.unreadable = 78;
    outcome.signed_ = 9;
    outcome.notes = 10;
    outcome.failed = {"a very long file name from a camera card, renamed by hand.jpg: the disk is full"};
    outcome.journal = dir / "journal";
    for (const auto language : {AppLanguage::english, AppLanguage::italian}) {
        MemoryUserDefaults defaults;
        AppLanguage::apply(language, defaults);
        AppLanguage::start(*QCoreApplication::instance(), defaults);
        auto model = makeModel(memory);
        model->setLastOutcome(outcome);
        workspace::WindowState state;
        BottomBar bar(*model, state);
        bar.refresh();
        const auto items = bar.findChildren<QLabel*>("OutcomeText.item");
        ASSERT_EQ(items.size(), 6);
        EXPECT_LT(bar.minimumSizeHint().width(), 700) << language;
        bar.resize(700, bar.sizeHint().height());
        bar.show();
        QCoreApplication::processEvents();
        EXPECT_LE(bar.width(), 700);
        for (const QLabel* item : items) {
            for (const QLabel* other : items)
                EXPECT_TRUE(item->toolTip().contains(other->text().toHtmlEscaped())) << item->toolTip().toStdString();
        }
        for (QTranslator* translator : QCoreApplication::instance()->findChildren<QTranslator*>()) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
    }
    MemoryUserDefaults defaults;
    AppLanguage::apply(AppLanguage::english, defaults);
    AppLanguage::start(*QCoreApplication::instance(), defaults);
}

}  // namespace
}  // namespace varnelt
