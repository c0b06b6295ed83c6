// Which keys a window takes: the stray-key guard of a question raised on its own, on a clock the
// test moves, and a window's Escape over its open popups.
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <functional>

#include <gtest/gtest.h>

#include "ui_kit/desktop.hpp"
#include "ui_kit/fakes.hpp"
#include "ui_kit/window_keys.hpp"

namespace varnelt {
namespace {

using namespace std::chrono_literals;

void settle() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The consent question's shape: "Send", default and focused, and "Don't Send"; a line edit in
// another window where the user types.
struct Question {
    std::chrono::steady_clock::time_point at{std::chrono::hours(1)};
    QWidget elsewhere;
    QLineEdit* author = new QLineEdit(&elsewhere);
    QDialog dialog;
    QPushButton* send = new QPushButton(QStringLiteral("&Send"), &dialog);
    QPushButton* dontSend = new QPushButton(QStringLiteral("Don't Send"), &dialog);
    int sent = 0;
    int notSent = 0;

    Question() {
        auto* layout = new QHBoxLayout(&dialog);
        layout->addWidget(send);
        layout->addWidget(dontSend);
        send->setDefault(true);
        QObject::connect(send, &QPushButton::clicked, [this] { ++sent; });
        QObject::connect(dontSend, &QPushButton::clicked, [this] { ++notSent; });
        elsewhere.show();
        new StrayKeyGuard(dialog, [this] { return at; });
        dialog.show();
        send->setFocus();
        settle();
    }
    int answers() const { return sent + notSent; }
    // Keys typed at a brisk pace, each 150 ms after the one before, into `where`.
    void type(QWidget* where, const QString& keys) {
        for (QChar c : keys) {
            at += 150ms;
            if (c == u'\n') QTest::keyClick(where, Qt::Key_Return);
            else if (c == u' ') QTest::keyClick(where, Qt::Key_Space, Qt::NoModifier);
            else QTest::keyClicks(where, QString(c));
        }
    }
    QWidget* focus() const { return dialog.focusWidget(); }
};

TEST(StrayKeyGuard, keysTypedAsTheQuestionComesUpAnswerNothingADeliberateKeyDoes) {
    Question q;
    // "Bruno⏎Bianchi" and "Ada Rossi⏎" typed on into the question as it appears.
    q.type(q.focus(), QStringLiteral("\nBianchi"));
    q.type(q.focus(), QStringLiteral("Ada Rossi\n"));
    EXPECT_EQ(q.answers(), 0);
    EXPECT_TRUE(q.dialog.isVisible());
    EXPECT_EQ(q.dialog.focusWidget(), q.send);
    EXPECT_TRUE(q.send->isDefault());

    // Long after it came up, Space and Return still answer nothing while the typing goes on.
    q.at += 5s;
    q.type(q.focus(), QStringLiteral("Bruno "));
    q.type(q.focus(), QStringLiteral("Bianchi\n"));
    EXPECT_EQ(q.answers(), 0);
    // Typing into the main window counts too.
    q.type(q.author, QStringLiteral("Ada"));
    q.at += 100ms;
    QTest::keyClick(q.focus(), Qt::Key_Return);
    EXPECT_EQ(q.answers(), 0);

    // A second of calm: Return presses the default button.
    q.at += 1s;
    QTest::keyClick(q.focus(), Qt::Key_Return);
    EXPECT_EQ(q.sent, 1);
}

TEST(StrayKeyGuard, aHeldBackPressIsNotReleasedLaterAndShortcutsWaitToo) {
    Question q;
    q.at += 500ms;
    QTest::keyPress(q.focus(), Qt::Key_Space);
    q.at += 2s;
    QTest::keyRelease(q.focus(), Qt::Key_Space);
    // The mnemonic goes through the shortcut map, which the guard also holds.
    QTest::keyClick(&q.dialog, Qt::Key_S, Qt::AltModifier);
    q.at += 100ms;
    QTest::keyClick(q.focus(), Qt::Key_Escape);
    EXPECT_EQ(q.answers(), 0);
    EXPECT_TRUE(q.dialog.isVisible());

    q.at += 1s;
    QTest::keyClick(&q.dialog, Qt::Key_S, Qt::AltModifier);
    QTest::qWait(300);  // a mnemonic clicks once its button's press has shown
    EXPECT_EQ(q.sent, 1);
}

TEST(StrayKeyGuard, tabAndTheArrowsAreNotTypingAndClicksWaitOnlyTheFirstSecond) {
    Question q;
    q.at += 300ms;
    QTest::mouseClick(q.dontSend, Qt::LeftButton);
    EXPECT_EQ(q.answers(), 0);
    q.at += 800ms;
    QTest::mouseClick(q.dontSend, Qt::LeftButton);
    EXPECT_EQ(q.notSent, 1);

    // Once calm, Tab moves to "Don't Send" and a Space right after it presses it.
    q.at += 2s;
    q.send->setFocus();
    QTest::keyClick(q.focus(), Qt::Key_Tab);
    ASSERT_EQ(q.focus(), q.dontSend);
    q.at += 200ms;
    QTest::keyClick(q.focus(), Qt::Key_Space);
    EXPECT_EQ(q.notSent, 2);

    // Shown again: its first second starts again.
    q.dialog.hide();
    q.at += 10s;
    q.dialog.show();
    q.send->setFocus();
    settle();
    q.at += 500ms;
    QTest::keyClick(q.focus(), Qt::Key_Return);
    EXPECT_EQ(q.sent, 0);
    q.at += 1s;
    QTest::keyClick(q.focus(), Qt::Key_Return);
    EXPECT_EQ(q.sent, 1);
}

// Acts on the next modal message box as soon as it shows.
void onNextBox(std::function<void(QMessageBox*)> act) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); box && box->isVisible()) {
            poll->stop();
            poll->deleteLater();
            act(box);
        }
    });
    poll->start(5);
}

TEST(StrayKeyGuard, thePresenterGuardsOnlyWhatComesUpOnItsOwn) {
    test::FakeFileDialogs dialogs;
    WidgetPresenter presenter(dialogs);
    const std::vector<std::string> buttons{"Send", "Don't Send"};
    for (const Raised raised : {Raised::byCommand, Raised::onItsOwn}) {
        SCOPED_TRACE(raised == Raised::onItsOwn ? "on its own" : "by command");
        bool stillOpen = false;
        onNextBox([&](QMessageBox* box) {
            QTest::keyClick(box->focusWidget(), Qt::Key_Return);
            stillOpen = box->isVisible();
            if (stillOpen) box->buttons().at(1)->click();
        });
        const auto answer = presenter.ask("Send crash reports?", "", buttons, 0, std::nullopt, raised);
        EXPECT_EQ(stillOpen, raised == Raised::onItsOwn);
        EXPECT_EQ(answer, raised == Raised::onItsOwn ? 1u : 0u);

        stillOpen = false;
        onNextBox([&](QMessageBox* box) {
            QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key_Return);
            stillOpen = box->isVisible();
            if (stillOpen) box->escapeButton()->click();
        });
        const bool page = presenter.showUpdate({"1.5", "215", "Faster.", QUrl("https://varnelt.example/1.5")}, raised);
        EXPECT_EQ(stillOpen, raised == Raised::onItsOwn);
        EXPECT_EQ(page, raised == Raised::byCommand);
    }
}

// A window with a combo box, a line edit with a completer and a context menu, closed by Escape.
struct PopupWindow {
    QWidget window;
    QComboBox* combo = new QComboBox(&window);
    QLineEdit* field = new QLineEdit(&window);
    QMenu* menu = new QMenu(&window);

    PopupWindow() {
        auto* layout = new QHBoxLayout(&window);
        layout->addWidget(combo);
        layout->addWidget(field);
        combo->addItems({QStringLiteral("Same as the system"), QStringLiteral("English"), QStringLiteral("Italiano")});
        auto* completer = new QCompleter(QStringList{QStringLiteral("Rossi"), QStringLiteral("Rossini")}, field);
        field->setCompleter(completer);
        menu->addAction(QStringLiteral("Copy"));
        closeOnEscape(window);
        window.show();
        QApplication::setActiveWindow(&window);
        settle();
    }
};

TEST(CloseOnEscape, anOpenPopupTakesTheFirstEscapeTheWindowTheNext) {
    const struct {
        const char* name;
        std::function<void(PopupWindow&)> open;
    } popups[] = {
        {"combo box list", [](PopupWindow& w) { w.combo->showPopup(); }},
        {"completer",
         [](PopupWindow& w) {
             w.field->setFocus();
             QTest::keyClicks(w.field, QStringLiteral("Ros"));
         }},
        {"menu", [](PopupWindow& w) { w.menu->popup(w.window.mapToGlobal(QPoint(10, 10))); }},
    };
    for (const auto& p : popups) {
        SCOPED_TRACE(p.name);
        PopupWindow w;
        p.open(w);
        settle();
        QWidget* popup = QApplication::activePopupWidget();
        ASSERT_NE(popup, nullptr);
        QTest::keyClick(popup->focusWidget() ? popup->focusWidget() : popup, Qt::Key_Escape);
        settle();
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        EXPECT_TRUE(w.window.isVisible());
        EXPECT_EQ(w.combo->currentIndex(), 0);

        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &w.window, Qt::Key_Escape);
        settle();
        EXPECT_FALSE(w.window.isVisible());
    }
}

}  // namespace
}  // namespace varnelt
