/*
 * Runs the kit's dialogs, clipboard, file manager and desktop settings and checks both what they
 * show and what they return. A modal call blocks its caller, so a test first arms onNextModal with
 * an action and then makes the call; the action runs inside the dialog's own event loop, inspects
 * it and closes it, and the call's result is checked afterwards. The tests that switch language
 * change translators held by the one application object, so they take them out and start English
 * again before they end. Where the session bus matters, a connection to a socket that does not
 * exist stands for its absence.
 */
#include "ui_kit/desktop.hpp"

#include <functional>
#include <memory>

#include <sys/time.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDBusConnection>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>
#include <QTreeView>

#include <gtest/gtest.h>

#include "app_services/app_language.hpp"
#include "ui_kit/appearance.hpp"
#include "ui_kit/appearance_guard.hpp"
#include "ui_kit/fakes.hpp"
#include "support/test_support.hpp"
#include "support/waiting.hpp"

namespace varnelt {
namespace {

namespace fs = std::filesystem;

// Acts on the next modal dialog of type T as soon as it shows; the action closes it.
template <typename T>
void onNextModal(std::function<void(T*)> act) {
    // The timer has no parent and frees itself only once a matching dialog has shown, so a call
    // that opens a T must follow each use.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget()); dialog && dialog->isVisible()) {
            // Stopped before the action runs, because an action may wait on the event loop itself
            // and the next tick would then enter it a second time. The timer is freed with
            // deleteLater since this lambda belongs to its connection and is still running.
            poll->stop();
            poll->deleteLater();
            act(dialog);
        }
    });
    poll->start(5);
}

// The event goes to the dialog itself and not to the focused button, so it is the dialog's own
// handling of Return and Escape that is tested. sendEvent is synchronous: the dialog has already
// reacted when this returns.
void press(QWidget* widget, int key) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &down);
}

// A box may have no default or no escape button; the placeholder lets the table of cases expect
// that as plain text.
QString text(QAbstractButton* button) { return button ? button->text() : QStringLiteral("(none)"); }

// Each case checks the two special buttons and then the answer a real key press gives, as an index
// into the buttons passed in. The values seen are copied out in the action and compared once ask
// has returned.
TEST(WidgetPresenter, TheDefaultIsNeverTheDestructiveButtonUnlessAskedAndEscapeCancels) {
    struct Case {
        std::vector<std::string> buttons;
        // Index of the button the caller wants as default. It need not be valid: the fifth case
        // asks for 7 out of three buttons and gets the first one, "Keep Both".
        std::optional<std::size_t> asked;
        std::optional<std::size_t> destructive;
        QString expectedDefault;
        QString expectedEscape;
        int key;
        std::size_t expectedAnswer;
    };
    // With "Delete" destructive and no default asked for, the default moves on to "Cancel" and
    // Return answers 1; asking for 0 explicitly makes "Delete" the default and Return answers 0.
    // The last case has no cancel button, so its escape button is "(none)".
    const Case cases[] = {
        {{"Apply", "Cancel"}, std::nullopt, std::nullopt, "Apply", "Cancel", Qt::Key_Return, 0},
        {{"Apply", "Cancel"}, std::nullopt, std::nullopt, "Apply", "Cancel", Qt::Key_Escape, 1},
        {{"Delete", "Cancel"}, std::nullopt, 0, "Cancel", "Cancel", Qt::Key_Return, 1},
        {{"Delete", "Cancel"}, 0, 0, "Delete", "Cancel", Qt::Key_Return, 0},
        {{"Keep Both", "Replace", "Cancel"}, 7, 1, "Keep Both", "Cancel", Qt::Key_Escape, 2},
        {{"Replace", "Keep Both"}, 1, 0, "Keep Both", "(none)", Qt::Key_Return, 1},
    };
    test::FakeFileDialogs dialogs;
    WidgetPresenter presenter(dialogs);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.buttons.front() + " " + std::to_string(c.key));
        QString seenDefault, seenEscape, seenText, seenInformative;
        onNextModal<QMessageBox>([&](QMessageBox* box) {
            seenDefault = text(box->defaultButton());
            seenEscape = text(box->escapeButton());
            seenText = box->text();
            seenInformative = box->informativeText();
            press(box, c.key);
        });
        EXPECT_EQ(presenter.ask("Write 3 photos?", "Nothing else changes.", c.buttons, c.asked, c.destructive,
                                Raised::byCommand),
                  c.expectedAnswer);
        EXPECT_EQ(seenDefault, c.expectedDefault);
        EXPECT_EQ(seenEscape, c.expectedEscape);
        EXPECT_EQ(seenText, QStringLiteral("Write 3 photos?"));
        EXPECT_EQ(seenInformative, QStringLiteral("Nothing else changes."));
    }
}

// With one button, and that one destructive, there is no other to fall back on, so the box must
// have no default at all.
TEST(WidgetPresenter, ReturnDoesNotPressALoneDestructiveButton) {
    test::FakeFileDialogs dialogs;
    WidgetPresenter presenter(dialogs);
    bool stillOpen = false;
    onNextModal<QMessageBox>([&](QMessageBox* box) {
        EXPECT_EQ(box->defaultButton(), nullptr);
        press(box, Qt::Key_Return);
        // Read straight after the key press, while ask is still blocked, to show that Return did
        // not close the box.
        stillOpen = box->isVisible();
        // The click ends the box's loop; without it ask would not return.
        box->buttons().front()->click();
    });
    EXPECT_EQ(presenter.ask("Empty the list?", "", {"Empty"}, std::nullopt, 0, Raised::byCommand), 0u);
    EXPECT_TRUE(stillOpen);
}

TEST(WidgetPresenter, AQuestionEndedWithoutAClickAnswersNoButton) {
    // The box goes as its loop ends under it (a quit at SIGTERM or logout hides it): no button
    // was chosen, neither the default nor the cancel one.
    const std::vector<std::vector<std::string>> questions{{"Send", "Don't Send"}, {"Apply", "Cancel"}, {"OK"}};
    test::FakeFileDialogs dialogs;
    WidgetPresenter presenter(dialogs);
    for (const auto& buttons : questions) {
        SCOPED_TRACE(buttons.front());
        // Hiding a QDialog ends its exec loop without any button having been clicked.
        onNextModal<QMessageBox>([](QMessageBox* box) { box->hide(); });
        // Button 0 is asked for as the default, yet the answer is empty: a default counts only
        // when it is pressed.
        EXPECT_FALSE(presenter.ask("Send crash reports?", "", buttons, 0, std::nullopt, Raised::onItsOwn).has_value());
    }
    // A click is an answer.
    onNextModal<QMessageBox>([](QMessageBox* box) { box->buttons().at(1)->click(); });
    // The default is button 0 and the click is on the other one, so an answer of 1 can only come
    // from the click.
    EXPECT_EQ(presenter.ask("Send crash reports?", "", {"Send", "Don't Send"}, 0, std::nullopt, Raised::onItsOwn), 1u);
}

// These presenters answer with no dialog on screen. In each question the first button is the
// destructive one and the answer is 1, even where the caller asks for 0 as the default and where
// no button is labelled "Cancel".
TEST(WidgetPresenter, QuietFormsCancel) {
    SilentPresenter silent;
    EXPECT_EQ(silent.ask("m", "i", {"Delete", "Cancel"}, 0, 0, Raised::byCommand), 1u);
    EXPECT_EQ(silent.ask("m", "i", {"Replace", "Keep"}, std::nullopt, 0, Raised::byCommand), 1u);
    test::FakePresenter fake;
    EXPECT_EQ(fake.ask("m", "i", {"Delete", "Keep"}, std::nullopt, 0, Raised::byCommand), 1u);
    // An ASSERT, because front() on an empty vector is undefined behaviour.
    ASSERT_EQ(fake.questions.size(), 1u);
    EXPECT_EQ(fake.questions.front().destructive, 0u);
}

// The presenter does not open a chooser of its own: the proposed name reaches the file dialogs it
// was built with, and their answer comes back unchanged.
TEST(WidgetPresenter, TheSaveChooserGoesThroughTheFileDialogs) {
    test::FakeFileDialogs dialogs;
    dialogs.saveLocation = fs::path("/tmp/report.txt");
    WidgetPresenter presenter(dialogs);
    EXPECT_EQ(presenter.chooseSaveLocation("Varnelt Rivodi report.txt"), fs::path("/tmp/report.txt"));
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests.front().promptOrName, QStringLiteral("Varnelt Rivodi report.txt"));
}

// Real QFileDialogs run here on a temporary folder that is deleted with the QTemporaryDir. Each
// block checks how one call sets up its dialog, then accepts or rejects it and checks what is
// returned.
TEST(WidgetFileDialogs, EachDialogAsksWhatItIsToldAndCancelGivesNothing) {
    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    fs::create_directory(root / "Shoot");
    WidgetFileDialogs dialogs;

    onNextModal<QFileDialog>([&](QFileDialog* dialog) {
        // The first argument becomes the label of the accept button and the second the window's
        // title.
        EXPECT_EQ(dialog->labelText(QFileDialog::Accept), QStringLiteral("Open"));
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Choose the folder of photos"));
        EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
        EXPECT_EQ(fs::path(dialog->directory().absolutePath().toStdString()), root);
        dialog->selectFile(QString::fromStdString((root / "Shoot").string()));
        // QFileDialog declares accept() protected while QDialog has it public; calling through the
        // base still reaches the file dialog's own override.
        static_cast<QDialog*>(dialog)->accept();
    });
    EXPECT_EQ(dialogs.chooseFolder("Open", "Choose the folder of photos", root), root / "Shoot");

    onNextModal<QFileDialog>([&](QFileDialog* dialog) {
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
        // The proposed name is already selected inside the start folder, so accepting at once
        // saves there. value(0) gives an empty string, not a failed access, if nothing is
        // selected.
        EXPECT_EQ(dialog->selectedFiles().value(0), QString::fromStdString((root / "Templates.json").string()));
        static_cast<QDialog*>(dialog)->accept();
    });
    EXPECT_EQ(dialogs.chooseSaveLocation("Templates.json", "", root, QString()), root / "Templates.json");

    // A save names its file type, and a bare name gets the type's extension.
    onNextModal<QFileDialog>([&](QFileDialog* dialog) {
        EXPECT_EQ(dialog->nameFilters(), QStringList{"Projects (*.json)"});
        // The name chosen has no extension; the path returned below ends in ".json", taken from
        // the filter.
        dialog->selectFile(QString::fromStdString((root / "Wedding").string()));
        static_cast<QDialog*>(dialog)->accept();
    });
    EXPECT_EQ(dialogs.chooseSaveLocation("Wedding.json", "", root, "Projects (*.json)"), root / "Wedding.json");
    // The extension is compared without regard to case, so "Wedding.JSON" stays. The dot in "Race
    // 10.5 km" does not count as one, and ".json" alone is a name with no extension, so both get
    // ".json" added. With several patterns the first is used, and an empty filter leaves the path
    // alone.
    const struct {
        const char* chosen;
        const char* filter;
        const char* saved;
    } names[] = {
        {"/a/Wedding", "Projects (*.json)", "/a/Wedding.json"},
        {"/a/Wedding.JSON", "Projects (*.json)", "/a/Wedding.JSON"},
        {"/a/Race 10.5 km", "Projects (*.json)", "/a/Race 10.5 km.json"},
        {"/a/.json", "Projects (*.json)", "/a/.json.json"},
        {"/a/Global", "XMP templates (*.xmp *.XMP)", "/a/Global.xmp"},
        {"/a/Global", "", "/a/Global"},
    };
    for (const auto& row : names)
        EXPECT_EQ(withFilterExtension(row.chosen, QString::fromUtf8(row.filter)), fs::path(row.saved)) << row.chosen;

    // A cancelled choice of one file is an empty optional; a cancelled choice of several, further
    // down, is an empty list.
    onNextModal<QFileDialog>([&](QFileDialog* dialog) {
        EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
        static_cast<QDialog*>(dialog)->reject();
    });
    EXPECT_FALSE(dialogs.chooseFile("Import", "", {"Projects (*.json)"}, root));

    onNextModal<QFileDialog>([&](QFileDialog* dialog) {
        EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
        EXPECT_EQ(dialog->nameFilters(), QStringList{"Templates (*.json)"});
        static_cast<QDialog*>(dialog)->reject();
    });
    EXPECT_TRUE(dialogs.chooseFiles("Import", "", {"Templates (*.json)"}, root).empty());
}

// A dialog's message is a sentence; as the window's title it has no final full stop.
TEST(WidgetFileDialogs, TheTitleIsTheMessageWithoutItsFullStop) {
    // Spaces at the end go first and then one full stop, so "foto. " becomes "foto". An ellipsis
    // stays whole, whether it is one character or three dots, and a lone full stop leaves an empty
    // title.
    const struct {
        const char* message;
        const char* title;
    } titles[] = {
        {"Choose a folder of photos.", "Choose a folder of photos"},
        {"Scegli una cartella di foto. ", "Scegli una cartella di foto"},
        {"Choose a code list: CSV, tab-separated or plain text.",
         "Choose a code list: CSV, tab-separated or plain text"},
        {"Choose the folder of photos", "Choose the folder of photos"},
        {"Export…", "Export…"},
        {"Wait...", "Wait..."},
        {".", ""},
        {"", ""},
    };
    for (const auto& row : titles)
        EXPECT_EQ(dialogTitle(QString::fromUtf8(row.message)).toStdString(), row.title) << row.message;

    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    WidgetFileDialogs dialogs;
    // The same rule seen through a real dialog: the message passed in ends with a full stop and
    // the window's title does not.
    onNextModal<QFileDialog>([&](QFileDialog* dialog) {
        EXPECT_EQ(dialog->windowTitle().toStdString(), "Choose a folder of photos");
        static_cast<QDialog*>(dialog)->reject();
    });
    EXPECT_FALSE(dialogs.chooseFolder("Open", "Choose a folder of photos.", root));
}

// The detail view's row of a name, once the model has read the folder.
QModelIndex rowNamed(QTreeView& view, const QString& name) {
    // Stays invalid if the wait gives up before the row appears, so callers check isValid() before
    // they read cells.
    QModelIndex found;
    // QFileSystemModel reads folders in the background and its rows arrive while events are
    // processed, so the row is polled for and not looked up once.
    test::waitUntil([&] {
        const QAbstractItemModel* model = view.model();
        for (int row = 0; row < model->rowCount(view.rootIndex()); ++row) {
            const QModelIndex index = model->index(row, 0, view.rootIndex());
            // The name can be there before the rest of the row. A date in column 3 shows that the
            // file's details have come in, so the size and type cells can be read too.
            if (index.data().toString() == name && !model->index(row, 3, view.rootIndex()).data().toString().isEmpty())
                found = index;
        }
        return found.isValid();
    });
    return found;
}

// Every text the dialog shows or offers on hover, without mnemonics.
QStringList shownTexts(QFileDialog& dialog, QTreeView& view) {
    // Hidden labels, buttons and columns are left out, since a text in the wrong language matters
    // only where the user can see it.
    QStringList texts;
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        if (label->isVisible()) texts << label->text();
    for (const QAbstractButton* button : dialog.findChildren<QAbstractButton*>())
        if (button->isVisible()) texts << button->text() << button->toolTip();
    for (int column = 0; column < view.model()->columnCount(); ++column)
        if (!view.header()->isSectionHidden(column))
            texts << view.model()->headerData(column, Qt::Horizontal).toString();
    // Without this "&Open" would not equal "Open", and an untranslated button would slip past the
    // comparison with the English list.
    for (QString& text : texts) text.remove(u'&');
    texts.removeAll(QString());
    return texts;
}

// Sets access and modification time alike, to the whole second. The QDateTime is in local time and
// the dialog shows local time, so the hour expected in a cell holds in whatever time zone the test
// runs.
void setModified(const fs::path& path, const QDateTime& at) {
    const timeval times[2] = {{at.toSecsSinceEpoch(), 0}, {at.toSecsSinceEpoch(), 0}};
    ASSERT_EQ(::utimes(path.c_str(), times), 0);
}

// With Italian chosen on a system of another language, Qt's own dialog speaks Italian too: its
// labels and buttons, the type column (a name Qt's catalogue lacks) and the dates and sizes.
TEST(WidgetFileDialogs, SpeakTheProgramsLanguageNotTheSystems) {
    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    fs::create_directory(root / "Servizio");
    // 1536 bytes are exactly 1.5 KiB, which the size column must show as "1,50 KiB", with the
    // Italian decimal comma.
    test::writeText(root / "scatto.jpg", std::string(1536, 'x'));
    const QDateTime modified(QDate(2026, 3, 7), QTime(14, 5));
    setModified(root / "Servizio", modified);
    setModified(root / "scatto.jpg", modified);
    MemoryUserDefaults defaults;
    // The choice is stored first and start then reads it from the same defaults; the code it
    // returns shows that Italian was really taken up.
    AppLanguage::apply(AppLanguage::italian, defaults);
    ASSERT_EQ(AppLanguage::start(*QCoreApplication::instance(), defaults), "it");
    WidgetFileDialogs dialogs;
    // The English texts Qt's dialog can show. Any of them found on screen is one that was left
    // untranslated.
    const QStringList english{"Look in:",  "Directory:",  "File name:",       "Files of type:",
                              "Choose",    "Open",        "Cancel",           "Name",
                              "Size",      "Type",        "Date Modified",    "Folder",
                              "Back",      "Forward",     "Parent Directory", "Create New Folder",
                              "List View", "Detail View", "Directories"};

    onNextModal<QFileDialog>([&](QFileDialog* dialog) {
        auto* view = dialog->findChild<QTreeView*>();
        ASSERT_TRUE(view);
        const QModelIndex folder = rowNamed(*view, "Servizio");
        ASSERT_TRUE(folder.isValid());
        // Reads another cell of the folder's row; column 2 is the type and column 3 the date.
        const auto cell = [&](int column) { return folder.siblingAtColumn(column).data().toString(); };
        EXPECT_EQ(cell(2), QStringLiteral("Cartella"));
        // Italian short dates: day first, 24 hours.
        EXPECT_TRUE(cell(3).startsWith(QStringLiteral("07/03/26")) && cell(3).contains(QStringLiteral("14:05")))
            << cell(3).toStdString();
        for (const QString& text : shownTexts(*dialog, *view))
            EXPECT_FALSE(english.contains(text.trimmed())) << text.toStdString();
        // The longer Italian column titles are not cut.
        QHeaderView* header = view->header();
        for (int section = 0; section < header->count(); ++section) {
            if (header->isSectionHidden(section)) continue;
            // The widths may be settled only after the dialog has shown, so each column gets up to
            // two seconds to reach the width its title needs.
            EXPECT_TRUE(
                test::waitUntil([&] { return header->sectionSize(section) >= header->sectionSizeHint(section); },
                                std::chrono::seconds(2)))
                << header->model()->headerData(section, Qt::Horizontal).toString().toStdString();
        }
        std::filesystem::create_directories(VARNELT_ARTEFACTS);
        // The picture is only kept for a person to look at; nothing compares it.
        dialog->grab().save(QStringLiteral(VARNELT_ARTEFACTS "/file-dialog-it.png"));
        static_cast<QDialog*>(dialog)->reject();
    });
    EXPECT_FALSE(dialogs.chooseFolder("", "Scegli la cartella delle foto", root));

    // A second dialog, because the one that chooses a folder is not where a file's size is
    // checked.
    onNextModal<QFileDialog>([&](QFileDialog* dialog) {
        auto* view = dialog->findChild<QTreeView*>();
        ASSERT_TRUE(view);
        const QModelIndex photo = rowNamed(*view, "scatto.jpg");
        ASSERT_TRUE(photo.isValid());
        EXPECT_EQ(photo.siblingAtColumn(1).data().toString(), QStringLiteral("1,50 KiB"));
        static_cast<QDialog*>(dialog)->reject();
    });
    EXPECT_TRUE(dialogs.chooseFiles("", "", {}, root).empty());

    // The translators are children of the application object and would outlive this test. Each is
    // uninstalled and then deleted, and English is started again, so that later tests do not meet
    // Italian texts.
    for (QTranslator* translator : QCoreApplication::instance()->findChildren<QTranslator*>()) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    AppLanguage::apply(AppLanguage::english, defaults);
    AppLanguage::start(*QCoreApplication::instance(), defaults);
}

// In either language every column shows its title whole, and every column but the name what it
// holds ("JPEG Image", the date), inside the view: Qt's widths fit neither.
TEST(WidgetFileDialogs, ColumnsShowTheirTitlesAndValuesWhole) {
    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    fs::create_directory(root / "Servizio");
    test::writeText(root / "scatto.jpg", std::string(1536, 'x'));
    // Each language gets its own defaults and its own dialogs, so nothing chosen in the first
    // round carries over to the second.
    for (const AppLanguage language : {AppLanguage::english, AppLanguage::italian}) {
        MemoryUserDefaults defaults;
        AppLanguage::apply(language, defaults);
        const std::string code = AppLanguage::start(*QCoreApplication::instance(), defaults);
        WidgetFileDialogs dialogs;
        onNextModal<QFileDialog>([&](QFileDialog* dialog) {
            auto* view = dialog->findChild<QTreeView*>();
            ASSERT_TRUE(view);
            ASSERT_TRUE(rowNamed(*view, "scatto.jpg").isValid());
            QHeaderView* header = view->header();
            // QTreeView makes sizeHintForColumn protected; through the QAbstractItemView base it
            // is public and still calls the tree view's version.
            const QAbstractItemView& items = *view;
            // A column is whole when it is as wide as its title and, except for column 0, as its
            // widest value. Names can be of any length, so column 0 is held to its title alone.
            const auto whole = [&](int section) {
                return header->sectionSize(section) >= header->sectionSizeHint(section) &&
                       (section == 0 || header->sectionSize(section) >= items.sizeHintForColumn(section));
            };
            for (int section = 0; section < header->count(); ++section) {
                if (header->isSectionHidden(section)) continue;
                EXPECT_TRUE(test::waitUntil([&] { return whole(section); }, std::chrono::seconds(2)))
                    << code << ": " << header->model()->headerData(section, Qt::Horizontal).toString().toStdString()
                    << " " << header->sectionSize(section) << " < " << header->sectionSizeHint(section) << " or "
                    << items.sizeHintForColumn(section);
            }
            // The name gives up room it does not need: the date is not pushed out of the view.
            EXPECT_TRUE(
                test::waitUntil([&] { return header->length() <= view->viewport()->width(); }, std::chrono::seconds(2)))
                << code << ": " << header->length() << " > " << view->viewport()->width();
            std::filesystem::create_directories(VARNELT_ARTEFACTS);
            // The language code in the name keeps the second round from overwriting the first
            // one's picture.
            dialog->grab().save(QString::fromStdString(VARNELT_ARTEFACTS "/file-dialog-columns-" + code + ".png"));
            static_cast<QDialog*>(dialog)->reject();
        });
        EXPECT_TRUE(dialogs.chooseFiles("", "", {}, root).empty());
        // Done inside the loop, so that the next language starts with none of this one's
        // translators installed.
        for (QTranslator* translator : QCoreApplication::instance()->findChildren<QTranslator*>()) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
    }
    MemoryUserDefaults defaults;
    AppLanguage::apply(AppLanguage::english, defaults);
    AppLanguage::start(*QCoreApplication::instance(), defaults);
}

// The text holds a character outside ASCII, so a loss in encoding would show as well as a lost
// value.
TEST(SystemClipboard, KeepsTheText) {
    SystemClipboard clipboard;
    clipboard.setText(QStringLiteral("© 2026 Anna Rossi"));
    EXPECT_EQ(clipboard.text(), QStringLiteral("© 2026 Anna Rossi"));
}

// The socket path does not exist, so the connection returned is not connected, whatever bus the
// machine running the test has.
QDBusConnection noBus() {
    return QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/varnelt-bus"),
                                         QStringLiteral("varnelt-no-bus"));
}

// The two photos share a folder, so one URL is opened: the folder's, with its space as %20. The
// outcome is checked with no wait after reveal, so the signal must come within the call, with
// false since no file manager took part.
TEST(DBusFileManager, WithoutABusTheFolderGoesToTheUrlOpener) {
    test::FakeUrlOpener opener;
    DBusFileManager manager(opener, noBus(), std::chrono::seconds(2));
    std::vector<bool> outcomes;
    QObject::connect(&manager, &DBusFileManager::revealed,
                     [&](bool byFileManager) { outcomes.push_back(byFileManager); });
    manager.reveal({"/photos/Shoot 1/a.jpg", "/photos/Shoot 1/b.jpg"});
    EXPECT_EQ(opener.opened, std::vector<QUrl>{QUrl(QStringLiteral("file:///photos/Shoot%201"))});
    EXPECT_EQ(outcomes, std::vector<bool>{false});
    // An empty list opens nothing: the count stays at the one from before.
    manager.reveal({});
    EXPECT_EQ(opener.opened.size(), 1u);
}

TEST(DesktopSettings, WithoutABusTheDesktopIsLightWithMotion) {
    test::AppearanceGuard guard;
    DesktopSettings settings(noBus());
    // Checked straight after construction: with no bus there is no answer to wait for, and the
    // defaults count as final at once.
    EXPECT_TRUE(settings.settled());
    EXPECT_FALSE(settings.prefersDark());
    EXPECT_FALSE(settings.reducedMotion());
    Aspetto(Aspetto::system).applica();
    seguiDesktop(settings);
    // The window colour must be light, at least 0.5, but below 1.0: pure white would fail too.
    EXPECT_LT(QApplication::palette().color(QPalette::Window).lightnessF(), 1.0);
    EXPECT_GE(QApplication::palette().color(QPalette::Window).lightnessF(), 0.5);
}

}  // namespace
}  // namespace varnelt
