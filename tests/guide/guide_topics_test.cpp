/*
 * Checks the guide's real content against the rest of the program: the topics and their blocks,
 * the shortcut table against the bound keys, the screenshots, and the Italian translation.
 * guideTopics() hands out one shared list whose texts are resolved against the translators
 * installed at that moment, so the language in force is state that these tests share. The tests
 * that expect English wording rely on no Italian translator being left behind. Those that load
 * Italian therefore remove the translators and start the application in English again at their
 * end.
 */
#include "guide/guide_topics.hpp"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>

#include <QApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTranslator>

#include <gtest/gtest.h>

#include "app_services/app_language.hpp"
#include "app_services/user_defaults.hpp"
#include "photo_file/photo_file_error.hpp"
#include "template_panel/template_panel.hpp"
#include "ui_kit/appearance.hpp"
#include "ui_kit/appearance_guard.hpp"
#include "ui_kit/kit_text.hpp"
#include "ui_kit/palette.hpp"
#include "ui_kit/shortcuts.hpp"
#include "workspace/failure_text.hpp"
#include "workspace/field_catalogue.hpp"

namespace varnelt {
namespace {

// Flattens a block into its texts: one for a text, note or heading, one per item for steps and
// lists. Other kinds, such as shortcut tables and custom widgets, give an empty list, so a caller
// that needs their words must look into them itself.
std::vector<GuideText> textsOf(const GuideBlock& block) {
    std::vector<GuideText> texts;
    std::visit(
        [&](const auto& b) {
            using B = std::decay_t<decltype(b)>;
            // if constexpr compiles b.text and b.items only for the block types that have them; a
            // plain if would not build for the others.
            if constexpr (std::is_same_v<B, guide::Text> || std::is_same_v<B, guide::Note> ||
                          std::is_same_v<B, guide::Heading>)
                texts.push_back(b.text);
            else if constexpr (std::is_same_v<B, guide::Steps> || std::is_same_v<B, guide::List>)
                texts.insert(texts.end(), b.items.begin(), b.items.end());
        },
        block);
    return texts;
}

// Collects all keys of a row, not just its first, since a text may name a second binding.
// NativeText must match the form used in the guide's texts, because the comparison is between
// plain strings.
QStringList boundKeys() {
    QStringList keys;
    for (const shortcuts::Row& row : shortcuts::table())
        for (const QKeySequence& key : row.keys) keys << key.toString(QKeySequence::NativeText);
    return keys;
}

// Fixes the order, English titles, symbols and block counts, so adding or moving a topic or block
// means changing this table too.
TEST(GuideTopics, TopicsInOrderWithTheirBlocks) {
    struct Expected {
        const char* id;
        const char* title;
        const char* symbol;
        std::size_t blocks;
    };
    const std::vector<Expected> expected{
        {"start", "First steps", "flag", 7},
        {"check", "Are the photos in order?", "checkmark.seal", 4},
        {"global", "Global and projects", "square.stack", 6},
        {"photographers", "Other photographers", "person.2", 4},
        {"bibs", "Bib numbers and codes", "number", 4},
        {"licensing", "Licensing and AI", "checkmark.shield", 3},
        {"move", "Templates and the camera", "arrow.left.arrow.right", 1},
        {"watch", "A folder that fills itself", "eye", 2},
        {"modes", "How each field is written", "arrow.triangle.2.circlepath", 3},
        {"tokens", "Tokens", "curlybraces", 3},
        {"where", "Where it writes", "doc.badge.gearshape", 3},
        {"shortcuts", "Shortcuts", "keyboard", 1},
    };
    const auto& topics = guideTopics();
    // Must stop the test on a mismatch, because the loop uses one index for both lists.
    ASSERT_EQ(topics.size(), expected.size());
    for (std::size_t i = 0; i < topics.size(); ++i) {
        EXPECT_EQ(topics[i].id, QString::fromUtf8(expected[i].id));
        EXPECT_EQ(topics[i].title.resolved(), QString::fromUtf8(expected[i].title));
        EXPECT_EQ(topics[i].symbol, QString::fromUtf8(expected[i].symbol));
        EXPECT_EQ(topics[i].blocks.size(), expected[i].blocks) << expected[i].id;
        EXPECT_FALSE(topics[i].isWide);
    }
    // The same address on a second call shows that the list is built once, so references into it
    // stay good from call to call.
    EXPECT_EQ(&guideTopics(), &topics);
}

TEST(GuideTopics, ShortcutRowsAreTheMenuBindings) {
    using shortcuts::Command;
    // The table is the only block of the last topic; a topic added after it would break this
    // lookup.
    const auto& blocks = guideTopics().back().blocks;
    ASSERT_EQ(blocks.size(), 1U);
    const auto* table = std::get_if<guide::Shortcuts>(&blocks.front());
    ASSERT_NE(table, nullptr);
    const std::vector<std::pair<std::vector<Command>, const char*>> expected{
        {{Command::openFolder}, "Open Folder…"},
        {{Command::addPhotos}, "Add Photos…"},
        {{Command::includeSubfolders}, "Include Subfolders"},
        {{Command::reloadFolder}, "Reload Folder"},
        {{Command::clearList}, "Clear the List"},
        {{Command::showInFileManager}, "Show in File Manager"},
        {{Command::restore}, "Restore…"},
        {{Command::insertYear}, "Insert Year of the Shot"},
        {{Command::newProject}, "New Project"},
        {{Command::duplicateProject}, "Duplicate Project"},
        {{Command::newPhotographer}, "New Photographer"},
        {{Command::editGlobal}, "Edit the Global"},
        {{Command::fieldBackToGlobal}, "Field Back to the Global"},
        {{Command::takeFromPhoto}, "Take from This Photo"},
        {{Command::codeList}, "Bib and Code List…"},
        {{Command::readBibs}, "Read Bib Numbers"},
        {{Command::apply}, "Apply the Project"},
        {{Command::applyGlobalOnly}, "Apply the Global Only"},
        {{Command::filterAll, Command::filterChanging, Command::filterConflicts, Command::filterToFix},
         "All Photos, Only Those That Change, Only Conflicts, Only Photos to Fix"},
        {{Command::toggleProjectPanel}, "Show Project Panel"},
        {{Command::guide}, "Varnelt Rivodi Guide"},
        {{Command::reportProblem}, "Report a Problem…"},
    };
    // Checked before the loop, which walks the 22 expected rows and indexes the table with the
    // same number.
    ASSERT_EQ(table->rows.size(), 22U);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        QStringList keys;
        for (Command command : expected[i].first) {
            const QList<QKeySequence> bound = shortcuts::keys(command);
            // first() needs a non-empty list, so a command that lost its key stops the test here.
            ASSERT_FALSE(bound.isEmpty());
            // The guide shows one key for each command, the first, even where several are bound.
            keys << bound.first().toString(QKeySequence::NativeText);
        }
        // The filter row stands for four commands: their four keys are joined by single spaces, in
        // the order of the commands above.
        EXPECT_EQ(table->rows[i].keys, keys.join(u' ')) << i;
        EXPECT_EQ(table->rows[i].command.resolved(), QString::fromUtf8(expected[i].second)) << i;
    }
}

// Keys reach a text as arguments or typed within parentheses, and both are compared with the bound
// ones. The shortcut table is not covered here, as textsOf gives nothing for it.
TEST(GuideTopics, EveryKeyATextNamesIsBound) {
    const QStringList bound = boundKeys();
    // Outside macOS Qt writes modifiers as words, so one of these signs in a text was typed by
    // hand.
    const QRegularExpression macKeys(QStringLiteral("[⌘⌥⇧⌃]"));
    // Matches a parenthesis holding a plus sign, such as (Ctrl+O), or a lone function key, such as
    // (F1), and captures what is inside. A parenthesis with a plus sign for another purpose would
    // count as a key as well.
    const QRegularExpression mention(QStringLiteral("\\(([^()]*\\+[^()]*|F\\d+)\\)"));
    int mentions = 0;
    for (const GuideTopic& topic : guideTopics()) {
        for (const GuideBlock& block : topic.blocks) {
            for (const GuideText& text : textsOf(block)) {
                const QString shown = text.resolved();
                EXPECT_FALSE(shown.contains(macKeys)) << shown.toStdString();
                // A %1 still visible means a placeholder that received no argument.
                EXPECT_FALSE(shown.contains(QRegularExpression(QStringLiteral("%\\d")))) << shown.toStdString();
                for (const QString& arg : text.args) EXPECT_TRUE(bound.contains(arg)) << arg.toStdString();
                auto it = mention.globalMatch(shown);
                while (it.hasNext()) {
                    const QString keys = it.next().captured(1);
                    EXPECT_TRUE(bound.contains(keys)) << keys.toStdString() << " in " << shown.toStdString();
                    ++mentions;
                }
            }
        }
    }
    // Without a minimum the test would pass with nothing checked if the pattern stopped matching
    // the texts.
    EXPECT_GE(mentions, 10);
}

TEST(GuideShot, LanguageAndCaption) {
    const std::vector<std::pair<const char*, const char*>> languages{
        {"it", "it"}, {"it_CH", "it"}, {"it-IT", "it"}, {"en", "en"}, {"en_GB", "en"}, {"de", "en"}, {"", "en"}};
    // Only the language part counts: it_CH and it-IT both give it, while de and an empty name fall
    // back to en.
    for (const auto& [running, expected] : languages)
        EXPECT_EQ(guideLanguage(running), QString::fromUtf8(expected)) << running;
    EXPECT_EQ(guideShotPath(QStringLiteral("07-conferma"), QStringLiteral("it")),
              QStringLiteral(":/guide/Guida-07-conferma-it.png"));

    const QString caption =
        QStringLiteral("A caption long enough to need more than one line when the window is narrow.");
    // A shot that cannot be found has no picture but keeps its caption.
    GuideShot missing(QStringLiteral("no-such-shot"), caption);
    EXPECT_EQ(missing.picture(), nullptr);
    EXPECT_EQ(missing.caption()->text(), caption);

    GuideShot shot(QStringLiteral("02-finestra"), caption);
    EXPECT_EQ(shot.caption()->text(), caption);
    EXPECT_EQ(shot.caption()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(shot.caption()->wordWrap());
    // At 120 pixels the caption has to wrap. Needing more than two line heights at its actual
    // width shows that it follows the narrow widget and does not insist on a single line.
    shot.resize(120, 400);
    shot.show();
    QApplication::processEvents();
    const QFontMetrics metrics(shot.caption()->font());
    EXPECT_LE(shot.caption()->width(), 120);
    EXPECT_GT(shot.caption()->heightForWidth(shot.caption()->width()), 2 * metrics.height());
}

// The caption's grey is legible and follows a switch of the appearance made while the guide is
// open: light text on the dark window, dark on the light one.
TEST(GuideShot, TheCaptionFollowsALiveSwitchOfTheAppearance) {
    test::AppearanceGuard guard;
    Aspetto(Aspetto::light).applica();
    // The name matches no picture on purpose: the caption is all this test looks at, so it runs
    // the same in a build without screenshots.
    GuideShot shot(QStringLiteral("no-such-shot"), QStringLiteral("A caption."));
    shot.show();
    // Begins with dark because the widget was shown in light, so each round is a real switch.
    for (const auto caso : {Aspetto::dark, Aspetto::light}) {
        Aspetto(caso).applica();
        QApplication::processEvents();
        const QColor text = shot.caption()->palette().color(QPalette::WindowText);
        const QColor window = shot.caption()->palette().color(QPalette::Window);
        // One comparison covers both rounds: lightness above one half must be true in dark and
        // false in light.
        EXPECT_EQ(text.lightnessF() > 0.5, caso == Aspetto::dark) << caso;
        EXPECT_GE(Contrasto::rapporto(text.rgb() & 0xffffff, window.rgb() & 0xffffff), 4.5) << caso;
    }
}

TEST(GuideShot, EveryScreenshotExistsInBothLanguages) {
    GuideShot warmUp(QStringLiteral("02-finestra"), QString());  // registers the resources
    // One English picture stands for the whole set: without it the test is skipped, with it all
    // sixteen files, eight names in two languages, must be there.
    if (!QFile::exists(guideShotPath(QStringLiteral("02-finestra"), QStringLiteral("en"))))
        GTEST_SKIP() << "the screenshots are not in this build";
    for (const char* name : {"02-finestra", "03-da-sistemare", "04-globale", "05-progetto", "06-fotografo",
                             "07-conferma", "08-applicato", "09-riporta"})
        for (const char* language : {"en", "it"})
            EXPECT_TRUE(QFile::exists(guideShotPath(QString::fromUtf8(name), QString::fromUtf8(language))))
                << name << " " << language;
}

// The Italian is built into the program: the stored choice loads it, and the guide and the
// windows read their texts under the same contexts they were extracted with.
TEST(GuideTopics, ItalianIsBuiltIn) {
    // Keeps the language choice in memory, away from the user's stored settings.
    MemoryUserDefaults defaults;
    AppLanguage::apply(AppLanguage::italian, defaults);
    ASSERT_EQ(AppLanguage::start(*QCoreApplication::instance(), defaults), "it");
    // The strings are resolved while Italian is loaded and kept as finished text, so they can be
    // compared after the switch back to English.
    const std::vector<std::pair<QString, QString>> shown{
        {guideTopics().front().title.resolved(), QStringLiteral("Primi passi")},
        {guideTopics().back().title.resolved(), QStringLiteral("Scorciatoie")},
        {kitText(QT_TRANSLATE_NOOP("VarneltKit", "Show at launch")), QStringLiteral("Mostra all'avvio")},
        {TemplatePanel::tr("Bibs and codes"), QStringLiteral("Pettorali e codici")},
        // Texts the workspace and the token menu look up through helpers of their own.
        {QString::fromStdString(workspace::writeFailureText(
             std::filesystem::filesystem_error("", std::make_error_code(std::errc::no_such_file_or_directory)))),
         QStringLiteral("non si trova più (spostata o rinominata?)")},
        {QString::fromStdString(workspace::writeFailureText(PhotoFileError::notRegularFile())),
         QStringLiteral("non è un file normale (collegamento o più nomi)")},
        {QCoreApplication::translate("TokenCatalog", workspace::TokenCatalog::tokens().front().title),
         QStringLiteral("Anno dello scatto")},
    };
    // The second step of the first topic's third block. std::get throws if that block is no longer
    // a Steps, so reordering the topic shows up here.
    const QString step = std::get<guide::Steps>(guideTopics().front().blocks[2]).items[1].resolved();
    // The loaded translators are children of the application. findChildren returns a separate
    // list, so deleting them while walking it is sound; the cast is needed because
    // removeTranslator takes a pointer to non-const.
    for (const QTranslator* translator : QCoreApplication::instance()->findChildren<QTranslator*>()) {
        QCoreApplication::removeTranslator(const_cast<QTranslator*>(translator));
        delete translator;
    }
    AppLanguage::apply(AppLanguage::english, defaults);
    AppLanguage::start(*QCoreApplication::instance(), defaults);

    for (const auto& [text, italian] : shown) EXPECT_EQ(text, italian);
    // resolved() gives the text with its Markdown marks still in it, hence the asterisks. The next
    // check shows that the translated sentence also received the key of the command.
    EXPECT_TRUE(step.startsWith(QStringLiteral("**Apri le foto.**"))) << step.toStdString();
    EXPECT_TRUE(step.contains(QStringLiteral("(") + shortcuts::text(shortcuts::Command::openFolder) + u')'))
        << step.toStdString();
    // The same title was Italian at the top of the list above, so a topic does not hold on to the
    // language it was first read in.
    EXPECT_EQ(guideTopics().front().title.resolved(), QStringLiteral("First steps"));
}

// In the guide window at its size, every command of the shortcut table shows whole: each label is
// as tall as its wrapped text needs, in both languages.
TEST(GuideTopics, ShortcutCommandsShowWhole) {
    class NoOpener final : public UrlOpener {
    public:
        bool open(const QUrl&) override { return false; }
    } opener;
    // Book and view are made anew in each round, after the language has started, so the labels
    // carry that language's texts from the beginning.
    for (const auto language : {AppLanguage::english, AppLanguage::italian}) {
        MemoryUserDefaults defaults;
        AppLanguage::apply(language, defaults);
        AppLanguage::start(*QCoreApplication::instance(), defaults);
        const GuideBook book = guideBook();
        GuideView view(book, defaults, opener);
        view.resize(1000, 720);
        view.setTopic(guideTopics().back().id);
        view.show();
        // A null page would mean that the view did not find the topic by its id.
        ASSERT_NE(view.page(), nullptr);
        // Layout must have run before sizes are read; until then the labels do not have their
        // final width and height.
        QApplication::processEvents();
        const auto commands = view.page()->findChildren<QLabel*>(QStringLiteral("GuidePage.command"));
        // Keeps the loop below from passing on an empty list, for instance after the label's
        // object name changes.
        EXPECT_GE(commands.size(), 20);
        for (const QLabel* command : commands) {
            // heightForWidth is the height the wrapped text needs at the label's present width; a
            // lower label would cut off its last line.
            EXPECT_GE(command->height(), command->heightForWidth(command->width())) << command->text().toStdString();
            // Wrapping happens between words, so the column must at least hold the first one, such
            // as "Open" in "Open Folder…".
            EXPECT_GE(command->width(), command->fontMetrics().horizontalAdvance(command->text().section(u' ', 0, 0)))
                << command->text().toStdString();
        }
        // Done in both rounds, so the next start does not stack its translators on top of those
        // already installed.
        for (const QTranslator* translator : QCoreApplication::instance()->findChildren<QTranslator*>()) {
            QCoreApplication::removeTranslator(const_cast<QTranslator*>(translator));
            delete translator;
        }
    }
    // The last round was Italian and its translators are gone, so English is started once more for
    // the tests that follow.
    MemoryUserDefaults defaults;
    AppLanguage::apply(AppLanguage::english, defaults);
    AppLanguage::start(*QCoreApplication::instance(), defaults);
}

// Every text of every topic has its Italian: the topics are extracted under the context they are
// looked up with, so a text moved or retyped shows up here as English in the Italian guide.
TEST(GuideTopics, EveryTextIsTranslatedToItalian) {
    MemoryUserDefaults defaults;
    AppLanguage::apply(AppLanguage::italian, defaults);
    ASSERT_EQ(AppLanguage::start(*QCoreApplication::instance(), defaults), "it");
    // Kept in a variable because it serves twice: for the lookups, and at the end to remove the
    // same translators.
    const QList<QTranslator*> translators = QCoreApplication::instance()->findChildren<QTranslator*>();
    // Asks the translators directly because translate() returns an empty string for a missing
    // entry. The resolved text would not tell a missing entry from a word spelled alike in both
    // languages. The text's table is the context and its key the source string.
    const auto isTranslated = [&](const GuideText& text) {
        const QByteArray key = text.key.toUtf8();
        return std::any_of(translators.begin(), translators.end(), [&](const QTranslator* translator) {
            return !translator->translate(text.table, key.constData()).isEmpty();
        });
    };
    int texts = 0;
    std::vector<QString> italianCaptions;
    for (const GuideTopic& topic : guideTopics()) {
        // Gathers the title, the texts of each block and the shortcut commands, which textsOf
        // leaves out.
        std::vector<GuideText> all{topic.title};
        for (const GuideBlock& block : topic.blocks) {
            const std::vector<GuideText> inBlock = textsOf(block);
            all.insert(all.end(), inBlock.begin(), inBlock.end());
            if (const auto* table = std::get_if<guide::Shortcuts>(&block))
                for (const GuideShortcut& row : table->rows) all.push_back(row.command);
            if (const auto* custom = std::get_if<guide::Custom>(&block)) {
                // A custom block has no text to list: its caption exists only once make() has
                // built the widget, which the caller must delete, hence the unique_ptr.
                const std::unique_ptr<QWidget> widget(custom->make());
                // The cast needs a custom block of the guide to make a GuideShot. Captions are
                // stored in the order met, to be paired with the English ones later.
                italianCaptions.push_back(qobject_cast<GuideShot*>(widget.get())->caption()->text());
            }
        }
        for (const GuideText& text : all) {
            EXPECT_TRUE(isTranslated(text)) << topic.id.toStdString() << ": " << text.key.toStdString();
            ++texts;
        }
    }
    for (const QTranslator* translator : translators) {
        QCoreApplication::removeTranslator(const_cast<QTranslator*>(translator));
        delete translator;
    }
    AppLanguage::apply(AppLanguage::english, defaults);
    AppLanguage::start(*QCoreApplication::instance(), defaults);

    // The screenshots' captions are resolved when their widget is made.
    std::size_t caption = 0;
    // Walks the topics in the same order as before, so the nth English caption meets the nth
    // Italian one.
    for (const GuideTopic& topic : guideTopics())
        for (const GuideBlock& block : topic.blocks)
            if (const auto* custom = std::get_if<guide::Custom>(&block)) {
                const std::unique_ptr<QWidget> widget(custom->make());
                // Stops before the index below could run past the captions collected in Italian.
                ASSERT_LT(caption, italianCaptions.size());
                const std::string english = qobject_cast<GuideShot*>(widget.get())->caption()->text().toStdString();
                // An untranslated caption would come out in English both times, so two different
                // strings are the proof of a translation.
                EXPECT_NE(english, italianCaptions[caption++].toStdString()) << english;
            }
    // All eight captions must have been compared; otherwise a custom block that went missing would
    // go unnoticed.
    EXPECT_EQ(caption, 8U);
    // A lower bound, so the test cannot pass because the walk found few texts to check.
    EXPECT_GE(texts, 90);
}

}  // namespace
}  // namespace varnelt
