// Every text of the main window that counts photos (the outcome line, the bottom bar and its
// messages, the confirm sheet, the photo list, the watch row) at 0, 1 and 2, in English and
// Italian, through the compiled catalogues the program installs: the noun and, in Italian, the
// words that agree with it follow the number.
#include <QString>

#include <array>
#include <functional>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "main_window/bottom_bar.hpp"
#include "main_window/confirm_sheet.hpp"
#include "main_window/outcome_text.hpp"
#include "main_window/photo_cells.hpp"
#include "main_window/sidebar.hpp"
#include "support/spoken_language.hpp"
#include "workspace/count_texts.hpp"

namespace varnelt {
namespace {

using Texts = std::array<const char*, 3>;  // at 0, 1 and 2; "" where nothing is shown

// One text as a function of the number, with what it must say in each language. The position in
// Texts is the number itself: the third entry is the text at 2. The name only tells which row
// failed.
struct Counted {
    const char* name;
    std::function<QString(int)> text;
    Texts english;
    Texts italian;
};

// For texts that count failures by the length of the list: 2 gives two equal entries, 0 an empty
// list. The count must not be negative, since it becomes an unsigned size.
std::vector<std::string> failures(int count) { return std::vector<std::string>(std::size_t(count), "a.jpg: gone"); }

// The item of the outcome line after "Nothing written.", where there is one.
QString outcomeItem(const workspace::ApplyOutcome& outcome) {
    // Nothing is written in these outcomes, so the first item is the "Nothing written." one and
    // the item under test is the last. With stopped at 2 there are two items and the second is
    // returned; at 0 only the first is there and the result is empty, as the table expects.
    const auto items = OutcomeText::items(outcome);
    return items.size() > 1 ? items.back().text : QString();
}

// No pieces means that the cell shows nothing, which the table writes as an empty text; front() on
// an empty list would be undefined.
QString firstPiece(const CellPieces& pieces) { return pieces.empty() ? QString() : pieces.front().text; }

// The table is built once, at the first call, and serves both languages because it holds
// functions, not finished texts: each text is made when the test calls it, with the language
// installed at that moment. Calling them while the table is built would fix the first language for
// both passes.
const std::vector<Counted>& countedTexts() {
    using workspace::ApplyOutcome;
    // Some rows test more than the plural. The project named "%1 Giornale" must come out
    // unchanged, so the number must not land in the name's own placeholder. The import text ends
    // with a space, which is part of the expected text. The file kinds are joined by "or" at 1 and
    // by "and" at 0 and 2. The watch row's calls vary one count and keep the others at zero, so
    // each line is seen alone. At 0 the filled line does not vanish but says what new photos will
    // get.
    static const std::vector<Counted> table{
        {"outcome: written",
         [](int n) {
             // The written count is in the first item, so it is read directly: outcomeItem would
             // give an empty text, as this outcome has no second item.
             ApplyOutcome outcome;
             outcome.written = n;
             return OutcomeText::items(outcome).front().text;
         },
         {"Nothing written.", "Written to 1 photo, all read back.", "Written to 2 photos, all read back."},
         {"Niente scritto.", "Scritto in 1 foto, riletta.", "Scritto in 2 foto, tutte rilette."}},
        {"outcome: stopped",
         [](int n) {
             ApplyOutcome outcome;
             outcome.stopped = n;
             return outcomeItem(outcome);
         },
         {"", "Stopped: 1 not written.", "Stopped: 2 not written."},
         {"", "Interrotto: 1 non scritta.", "Interrotto: 2 non scritte."}},
        {"outcome: unreadable",
         [](int n) {
             ApplyOutcome outcome;
             outcome.unreadable = n;
             return outcomeItem(outcome);
         },
         {"", "1 unreadable, not touched.", "2 unreadable, not touched."},
         {"", "1 illeggibile, non toccata.", "2 illeggibili, non toccate."}},
        {"outcome: signed",
         [](int n) {
             // In English the noun is left out and the number shows only in "it is" and "they
             // are"; in Italian the participles change as well, "firmata, lasciata" against
             // "firmate, lasciate".
             ApplyOutcome outcome;
             outcome.signed_ = n;
             return outcomeItem(outcome);
         },
         {"", "1 signed (C2PA), left as it is.", "2 signed (C2PA), left as they are."},
         {"", "1 firmata (C2PA), lasciata com'è.", "2 firmate (C2PA), lasciate come sono."}},
        {"outcome: failed",
         [](int n) {
             // There is no number to set here: the text counts the entries, and their own words do
             // not appear in it.
             ApplyOutcome outcome;
             outcome.failed = failures(n);
             return outcomeItem(outcome);
         },
         {"", "1 not written.", "2 not written."},
         {"", "1 non scritta.", "2 non scritte."}},
        {"outcome: notes",
         [](int n) {
             // The ending stays the same at 1 and 2 because it speaks of the old EXIF or IIM, not
             // of the photos. In Italian "lasciati" is plural even for one photo.
             ApplyOutcome outcome;
             outcome.notes = n;
             return outcomeItem(outcome);
         },
         {"", "1 with old EXIF or IIM left as it was.", "2 with old EXIF or IIM left as it was."},
         {"", "1 con vecchi EXIF o IIM lasciati com'erano.", "2 con vecchi EXIF o IIM lasciati com'erano."}},
        {"outcome: the disk gone",
         [](int n) { return workspace::diskGoneText(n); },
         {"0 photos not written: the disk is no longer connected.",
          "1 photo not written: the disk is no longer connected.",
          "2 photos not written: the disk is no longer connected."},
         {"0 foto non scritte: il disco non è più collegato.", "1 foto non scritta: il disco non è più collegato.",
          "2 foto non scritte: il disco non è più collegato."}},
        {"bottom bar: summary",
         [](int n) {
             // Seven values, all equal to n, bring out the seven parts of the summary together. At
             // 0 the photos and the changing ones stay, while the other five parts disappear.
             return BottomBar::summary({n, n, n, n, n, n}, n);
         },
         {"0 photos · 0 changing",
          "1 photo · 1 changing · 1 unchanged · ⚠ 1 with another value · 1 skipped · 1 signed, not written · 1 to fix",
          "2 photos · 2 changing · 2 unchanged · ⚠ 2 with another value · 2 skipped · 2 signed, not written · 2 to "
          "fix"},
         {"0 foto · 0 cambiano",
          "1 foto · 1 cambia · 1 invariata · ⚠ 1 con un altro valore · 1 saltata · 1 firmata, non scritta · 1 da "
          "sistemare",
          "2 foto · 2 cambiano · 2 invariate · ⚠ 2 con un altro valore · 2 saltate · 2 firmate, non scritte · 2 da "
          "sistemare"}},
        {"bottom bar: rights",
         [](int n) {
             // The map gets an entry for each issue, so at 0 it is full of zeros, not empty, and
             // the text must still be empty. An issue added to allRightsIssues would lengthen the
             // text at 1 and 2, and this row would have to follow.
             std::map<RightsIssue, int> counts;
             for (const RightsIssue issue : allRightsIssues()) counts[issue] = n;
             return BottomBar::rightsSummary(counts);
         },
         {"",
          "1 without author · 1 without copyright · 1 with the wrong year · 1 by another author · 1 missing required "
          "fields",
          "2 without author · 2 without copyright · 2 with the wrong year · 2 by another author · 2 missing required "
          "fields"},
         {"",
          "1 senza autore · 1 senza copyright · 1 con l'anno sbagliato · 1 di un altro autore · 1 con campi "
          "obbligatori mancanti",
          "2 senza autore · 2 senza copyright · 2 con l'anno sbagliato · 2 di un altro autore · 2 con campi "
          "obbligatori mancanti"}},
        {"bottom bar: undo",
         [](int n) {
             // The values are the photos restored, those changed afterwards and those that failed,
             // the last counted by the length of the list. At 0 only the first sentence is left.
             return workspace::undoMessageText({n, n, failures(n)});
         },
         {"0 photos back as they were.",
          "1 photo back as it was. 1 changed afterwards, left as it is. 1 could not be restored.",
          "2 photos back as they were. 2 changed afterwards, left as they are. 2 could not be restored."},
         {"0 foto tornate com'erano.",
          "1 foto tornata com'era. 1 modificata dopo, lasciata com'è. 1 non si è potuta ripristinare.",
          "2 foto tornate com'erano. 2 modificate dopo, lasciate come sono. 2 non si sono potute ripristinare."}},
        {"bottom bar: bibs",
         [](int n) { return workspace::bibMessageText(n, n, n); },
         {"Bib numbers found in 0 of 0 photos.", "Bib numbers found in 1 of 1 photo. 1 could not be read.",
          "Bib numbers found in 2 of 2 photos. 2 could not be read."},
         {"Pettorali trovati in 0 foto su 0.", "Pettorali trovati in 1 foto su 1. 1 non si è potuta leggere.",
          "Pettorali trovati in 2 foto su 2. 2 non si sono potute leggere."}},
        {"import",
         [](int n) { return workspace::importedText(n); },
         {"0 templates imported. ", "1 template imported. ", "2 templates imported. "},
         {"0 modelli importati. ", "1 modello importato. ", "2 modelli importati. "}},
        {"confirm: title of the global",
         [](int n) { return ConfirmPlan::titleText(n); },
         {"Apply the global to 0 photos?", "Apply the global to 1 photo?", "Apply the global to 2 photos?"},
         {"Applicare il globale a 0 foto?", "Applicare il globale a 1 foto?", "Applicare il globale a 2 foto?"}},
        {"confirm: title of a project",
         [](int n) { return ConfirmPlan::titleText(n, QStringLiteral("%1 Giornale")); },
         {"Apply “%1 Giornale” to 0 photos?", "Apply “%1 Giornale” to 1 photo?", "Apply “%1 Giornale” to 2 photos?"},
         {"Applicare “%1 Giornale” a 0 foto?", "Applicare “%1 Giornale” a 1 foto?",
          "Applicare “%1 Giornale” a 2 foto?"}},
        {"confirm: photos of a line",
         [](int n) { return ConfirmPlan::photosText(n); },
         {"0 photos", "1 photo", "2 photos"},
         {"0 foto", "1 foto", "2 foto"}},
        {"confirm: hidden",
         [](int n) { return ConfirmPlan::hiddenText(n); },
         {"The filter is on: only the photos you see. 0 hidden photos are not touched.",
          "The filter is on: only the photos you see. 1 hidden photo is not touched.",
          "The filter is on: only the photos you see. 2 hidden photos are not touched."},
         {"Il filtro è attivo: solo le foto che vedi. 0 foto nascoste non vengono toccate.",
          "Il filtro è attivo: solo le foto che vedi. 1 foto nascosta non viene toccata.",
          "Il filtro è attivo: solo le foto che vedi. 2 foto nascoste non vengono toccate."}},
        {"confirm: sidecars",
         [](int n) { return ConfirmPlan::destinationText(n, true); },
         {"0 RAW and HEIF → in the .xmp file next to them", "1 RAW or HEIF → in the .xmp file next to it",
          "2 RAW and HEIF → in the .xmp file next to them"},
         {"0 RAW e HEIF → nel file .xmp accanto", "1 RAW o HEIF → nel file .xmp accanto",
          "2 RAW e HEIF → nel file .xmp accanto"}},
        {"confirm: inside the file",
         [](int n) { return ConfirmPlan::destinationText(n, false); },
         {"0 JPEG, TIFF and DNG → inside the file (the image is not touched)",
          "1 JPEG, TIFF or DNG → inside the file (the image is not touched)",
          "2 JPEG, TIFF and DNG → inside the file (the image is not touched)"},
         {"0 JPEG, TIFF e DNG → dentro il file (l'immagine non viene toccata)",
          "1 JPEG, TIFF o DNG → dentro il file (l'immagine non viene toccata)",
          "2 JPEG, TIFF e DNG → dentro il file (l'immagine non viene toccata)"}},
        {"photo list: fields",
         [](int n) { return firstPiece(StateCell::changesText(n, 0)); },
         {"", "1 field", "2 fields"},
         {"", "1 campo", "2 campi"}},
        {"watch row: filled",
         [](int n) { return WatchRow::lines(std::nullopt, true, n, 0, {}).filled; },
         {"New photos get the empty fields filled", "1 photo filled", "2 photos filled"},
         {"Le nuove foto ricevono i campi vuoti compilati", "1 foto compilata", "2 foto compilate"}},
        {"watch row: partial",
         [](int n) { return WatchRow::lines(std::nullopt, true, 0, n, {}).partial; },
         {"", "1 without date or bib numbers: some fields left empty",
          "2 without date or bib numbers: some fields left empty"},
         {"", "1 senza data o pettorali: alcuni campi lasciati vuoti",
          "2 senza data o pettorali: alcuni campi lasciati vuoti"}},
        {"watch row: not written",
         [](int n) { return WatchRow::lines(std::nullopt, true, 0, 0, failures(n)).failed; },
         {"", "1 not written", "2 not written"},
         {"", "1 non scritta", "2 non scritte"}},
    };
    return table;
}

// Zero is tried beside 1 and 2 because it takes the plural in both languages, and because many
// texts disappear there. In Italian "foto" is the same in singular and plural, so a wrong form
// shows only in the words around it, as in "1 foto nascosta" and "2 foto nascoste".
TEST(CountedTexts, AgreeWithTheirNumberInEnglishAndItalian) {
    for (const AppLanguage language : {AppLanguage::english, AppLanguage::italian}) {
        // Made inside the loop, so the object for one language is destroyed before the next one is
        // made.
        const test::SpokenLanguage spoken(language);
        // If the language spoken is not the one asked for, the test stops here instead of failing
        // on row after row of the table.
        ASSERT_EQ(spoken.code(), std::string(language.text()));
        for (const Counted& counted : countedTexts()) {
            // Anything but English is compared with the Italian column, so a third language in the
            // loop needs a column of its own.
            const Texts& expected = language == AppLanguage::english ? counted.english : counted.italian;
            // The number is also the index into the expected texts, so the loop must stay within
            // the three entries of Texts. EXPECT lets the loop go on after a mismatch, and one run
            // reports all the wrong texts with their name, number and language.
            for (int n = 0; n <= 2; ++n)
                EXPECT_EQ(counted.text(n).toStdString(), expected[std::size_t(n)])
                    << counted.name << " at " << n << " in " << spoken.code();
        }
    }
}

}  // namespace
}  // namespace varnelt
