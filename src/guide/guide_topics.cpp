/*
 * Builds the manual's content from constant tables and draws its screenshots. topicTable and
 * shortcutTable hold plain literals; on the first call of guideTopics, makeTopics walks the
 * topics, blockOf turns each entry into a block of the model and textOf puts in the key names of
 * the commands. Texts travel as English keys and are translated when shown. A screenshot becomes a
 * custom block whose function makes a GuideShot each time it is called; that widget picks the
 * image for the running language and lays a ShotPicture above its caption. guideBook joins the
 * topics with the application's name and colour.
 */
#include "guide/guide_topics.hpp"

#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QVBoxLayout>

#include <initializer_list>

#include "app_services/app_identity.hpp"
#include "app_services/app_language.hpp"
#include "ui_kit/kit_parts.hpp"
#include "ui_kit/palette.hpp"
#include "ui_kit/shortcuts.hpp"
#include "ui_kit/sizes_motion.hpp"

// The screenshots live in this module's resources, registered on first use.
static void initGuideResources() {
#ifdef VARNELT_GUIDE_SHOTS
    // Q_INIT_RESOURCE cannot be used inside a namespace, so this function has to stay outside
    // varnelt. Calling it again for each shot does no harm. Without VARNELT_GUIDE_SHOTS the
    // function is empty.
    Q_INIT_RESOURCE(guide_shots);
#endif
}

namespace varnelt {
namespace {

using shortcuts::Command;

// A text of the guide: its English key, extracted for translation under "Guide", and the commands
// whose keys fill its %1, %2, … when the topics are made.
struct LineEntry {
    const char* english;
    // In the order of the place markers: the first command gives %1, the second %2. The step about
    // **Apply** (%1) and **Restore…** (%2) lists apply, then restore. The compile-time check looks
    // at lines and shots, not at this count, so text and list have to be changed together.
    std::initializer_list<Command> keys = {};
};

// Each value needs a case in isWellFormed, which decides how many lines an entry may hold, and one
// in blockOf, which picks the model's type. There are fewer kinds than forms of GuideBlock:
// headings, questions and window pictures are not used by these tables.
enum class Kind { text, note, steps, list, shot, shortcuts };

// Text, note and shot hold one line (a shot's is its caption); steps and lists one per item; the
// shortcut table is made from shortcutTable.
struct BlockEntry {
    Kind kind;
    // An initializer_list owns nothing: its array lives as long as the list object it was first
    // written for. Here that object is part of a constexpr table at namespace scope, so the arrays
    // last for the whole run. An entry built as a local and returned would point at a dead array.
    std::initializer_list<LineEntry> lines = {};
    // The middle of the image's resource name, such as "02-finestra", without language or ending;
    // guideShotPath adds those. It stays null for the other kinds, and isWellFormed holds the
    // entries to that.
    const char* shot = nullptr;
};

struct TopicEntry {
    // What the book finds a topic by; unlike the title it is not marked for translation. It has to
    // be unique, because GuideBook::next goes by the first topic with the id: with a repeated one,
    // the later topic would lead on to whatever follows the earlier.
    const char* id;
    const char* title;
    const char* symbol;
    std::initializer_list<BlockEntry> blocks;
};

// One row of the shortcut table: the keys of its commands, side by side, and what they do.
struct ShortcutEntry {
    std::initializer_list<Command> keys;
    const char* command;
};

// The topics in sidebar order.
constexpr TopicEntry topicTable[] = {
    {"start",
     QT_TRANSLATE_NOOP("Guide", "First steps"),
     "flag",
     {
         {Kind::text,
          {{QT_TRANSLATE_NOOP("Guide",
                              "Varnelt Rivodi writes who took the photos and how they may be used: "
                              "author, copyright, credit line, contacts. Into many photos at once, "
                              "without ever touching the image.")}}},
         {Kind::shot,
          {{QT_TRANSLATE_NOOP("Guide",
                              "The window: the global, other photographers and projects on the left, "
                              "the photos in the middle, the fields of the global or the project on "
                              "the right. At the bottom, what will change and the Apply button.")}},
          "02-finestra"},
         {Kind::steps,
          {
              {QT_TRANSLATE_NOOP("Guide",
                                 "**Fill in the global.** Click **Global** on the left and write who "
                                 "you are: author, copyright, contacts. It's always valid.")},
              {QT_TRANSLATE_NOOP("Guide",
                                 "**Open the photos.** Drag a folder onto the window or choose File › "
                                 "**Open Folder…** (%1)."),
               {Command::openFolder}},
              {QT_TRANSLATE_NOOP("Guide",
                                 "**Choose a project, if you need one.** A project starts from the "
                                 "global and keeps only what changes for one job: client, event, "
                                 "place.")},
              {QT_TRANSLATE_NOOP("Guide",
                                 "**Apply.** Click **Apply** (%1). If it only fills empty fields it's "
                                 "written right away, with **Undo** at the bottom; if something would "
                                 "be replaced, you check and confirm first. Changed your mind later? "
                                 "Edit › **Restore…** (%2)."),
               {Command::apply, Command::restore}},
          }},
         {Kind::shot,
          {{QT_TRANSLATE_NOOP("Guide",
                              "Before replacing anything, Rivodi shows every field: "
                              "what's there now, what it becomes and in how many "
                              "photos.")}},
          "07-conferma"},
         {Kind::shot,
          {{QT_TRANSLATE_NOOP("Guide",
                              "After applying: the bar at the bottom says how it "
                              "went, with Undo next to it. The Rights column is "
                              "already updated.")}},
          "08-applicato"},
         {Kind::shot,
          {{QT_TRANSLATE_NOOP("Guide", "Edit › Restore… (%1): every application, ready to be undone."),
            {Command::restore}}},
          "09-riporta"},
         {Kind::note,
          {{QT_TRANSLATE_NOOP("Guide",
                              "Nothing is replaced or cleared without asking (and in Settings you "
                              "can have Rivodi always ask). Every photo is read back after writing, "
                              "and every application can be undone.")}}},
     }},
    {"check",
     QT_TRANSLATE_NOOP("Guide", "Are the photos in order?"),
     "checkmark.seal",
     {
         {Kind::text,
          {{QT_TRANSLATE_NOOP("Guide",
                              "As soon as a folder is read, the **Rights** column says how every "
                              "photo is now, before you apply anything:")}}},
         {Kind::list,
          {
              {QT_TRANSLATE_NOOP("Guide",
                                 "**✓** author and copyright are there, and the year matches the "
                                 "shooting date.")},
              {QT_TRANSLATE_NOOP("Guide", "**No author**, **No copyright**: the field is missing.")},
              {QT_TRANSLATE_NOOP("Guide",
                                 "**Wrong year**: the copyright says a year that isn't the year of "
                                 "the shot.")},
              {QT_TRANSLATE_NOOP("Guide",
                                 "**Another author**: the author is neither the global's nor the "
                                 "project's (a second shooter, files from a client).")},
              {QT_TRANSLATE_NOOP("Guide",
                                 "**Missing required fields**: the project's job type asks for "
                                 "something that's empty.")},
          }},
         {Kind::text,
          {{QT_TRANSLATE_NOOP("Guide",
                              "View › **Only Photos to Fix** (%1) shows just those, and the bar at "
                              "the bottom counts them. Useful before a delivery, even when there's "
                              "nothing to apply."),
            {Command::filterToFix}}}},
         {Kind::shot,
          {{QT_TRANSLATE_NOOP("Guide",
                              "Only Photos to Fix (%1): the photos without author, with the wrong "
                              "year or by someone else. The signed photo is left out, because "
                              "Rivodi doesn't write it."),
            {Command::filterToFix}}},
          "03-da-sistemare"},
     }},
    {"global",
     QT_TRANSLATE_NOOP("Guide", "Global and projects"),
     "square.stack",
     {
         {Kind::text,
          {{QT_TRANSLATE_NOOP("Guide",
                              "The **global** is who you are, and it's always valid. Apply it on the "
                              "fly with Project › **Apply the Global Only** (%1)."),
            {Command::applyGlobalOnly}}}},
         {Kind::shot,
          {{QT_TRANSLATE_NOOP("Guide",
                              "The global in the panel on the right: author, copyright "
                              "with {anno}, contacts. Empty fields say «Empty: left as "
                              "it is».")}},
          "04-globale"},
         {Kind::text,
          {{QT_TRANSLATE_NOOP("Guide",
                              "A **project** is one job. It starts from the global: its grey fields "
                              "come from there, and become the project's as soon as you write in "
                              "them. **Back to the Global** in the field's menu (%1) brings a field "
                              "back."),
            {Command::fieldBackToGlobal}}}},
         {Kind::shot,
          {{QT_TRANSLATE_NOOP("Guide",
                              "A project: client and job type at the top. The grey "
                              "fields come from the global, the black ones belong to "
                              "the project.")}},
          "05-progetto"},
         {Kind::list,
          {
              {QT_TRANSLATE_NOOP("Guide", "Project › **New Project** (%1), **Duplicate Project** (%2)."),
               {Command::newProject, Command::duplicateProject}},
              {QT_TRANSLATE_NOOP("Guide", "Finished jobs are archived: they stay to look at, out of the way.")},
              {QT_TRANSLATE_NOOP("Guide", "**Export…** and **Import…** move a project to another computer.")},
              {QT_TRANSLATE_NOOP("Guide",
                                 "**Take from This Photo** (%1) copies the fields of the selected "
                                 "photo."),
               {Command::takeFromPhoto}},
          }},
         {Kind::text,
          {{QT_TRANSLATE_NOOP("Guide",
                              "Every project has a **job type**: Editorial or agency, Stock, Web, "
                              "Private client. Each asks for its fields (marked with ✱ in the panel), "
                              "and Rivodi warns you before applying if some photos would still lack "
                              "them. It never stops you.")}}},
     }},
    {"photographers",
     QT_TRANSLATE_NOOP("Guide", "Other photographers"),
     "person.2",
     {
         {Kind::text,
          {{QT_TRANSLATE_NOOP("Guide",
                              "A second shooter at a wedding, colleagues at a race: their photos get "
                              "their name, not yours, without separate folders. Rivodi recognises "
                              "them from the camera body.")}}},
         {Kind::steps,
          {
              {QT_TRANSLATE_NOOP("Guide",
                                 "**Add the photographer.** Project › **New Photographer** (%1), or "
                                 "**Add a Second Photographer…** on the left."),
               {Command::newPhotographer}},
              {QT_TRANSLATE_NOOP("Guide",
                                 "**Give their bodies.** Write the tags you use in Varnelt Rename "
                                 "(QZ2), or the serial number or the model. With photos open, the "
                                 "bodies found are buttons: one click and they're theirs.")},
              {QT_TRANSLATE_NOOP("Guide",
                                 "**Fill only what changes.** The name becomes the author; copyright, "
                                 "email, credit line and the rest come from the global unless you "
                                 "write them. A copyright with **{fotografo}** becomes theirs by "
                                 "itself.")},
          }},
         {Kind::text,
          {{QT_TRANSLATE_NOOP("Guide",
                              "In the list, the **Photographer** column says whose every photo is. "
                              "The project's fields stay valid for everyone: «Photo: {fotografo} / "
                              "{cliente}» becomes the right name photo by photo.")}}},
         {Kind::shot,
          {{QT_TRANSLATE_NOOP("Guide",
                              "A second photographer: the name, the camera bodies "
                              "that are theirs, and only the fields that change. The "
                              "rest comes from the global.")}},
          "06-fotografo"},
     }},
    {"bibs",
     QT_TRANSLATE_NOOP("Guide", "Bib numbers and codes"),
     "number",
     {
         {Kind::text,
          {{QT_TRANSLATE_NOOP("Guide",
                              "At a race, every photo can get the names of the athletes in it. "
                              "Rivodi reads the bib numbers in the photos on this computer, without "
                              "the internet, and keeps only those in the list.")}}},
         {Kind::steps,
          {
              {QT_TRANSLATE_NOOP("Guide",
                                 "**Add the list to the project.** Project › **Bib and Code List…** "
                                 "(%1): paste it from a spreadsheet or import a CSV. One line per code: "
                                 "number, name, and other columns if you like (team)."),
               {Command::codeList}},
              {QT_TRANSLATE_NOOP("Guide",
                                 "**Write {nomi}** in the caption («{nomi} at the finish») or among "
                                 "the keywords (one keyword per athlete). **{pettorali}** writes the "
                                 "numbers.")},
              {QT_TRANSLATE_NOOP("Guide",
                                 "**Read the bib numbers.** Project › **Read Bib Numbers** (%1). The "
                                 "**Bibs** column shows them: click to correct, or type them by hand "
                                 "where a bib is hidden."),
               {Command::readBibs}},
              {QT_TRANSLATE_NOOP("Guide",
                                 "**Apply.** A photo without bib numbers from the list doesn't get the "
                                 "field with {nomi}: better nothing than a caption with a hole.")},
          }},
         {Kind::text,
          {{QT_TRANSLATE_NOOP("Guide",
                              "**=12=** in any field becomes the name of 12 in every photo, "
                              "**=12#2=** the second column: useful for names you write often, like "
                              "the code replacements of Photo Mechanic.")}}},
         {Kind::note,
          {{QT_TRANSLATE_NOOP("Guide",
                              "Reading looks only in photos without bib numbers yet; select some "
                              "photos to read them again. The numbers stay with the project, ready "
                              "for the next delivery.")}}},
     }},
    {"licensing",
     QT_TRANSLATE_NOOP("Guide", "Licensing and AI"),
     "checkmark.shield",
     {
         {Kind::text,
          {{QT_TRANSLATE_NOOP("Guide",
                              "The **Licensing and AI** fields are the ones agencies and stock sites "
                              "read (PLUS standard):")}}},
         {Kind::list,
          {
              {QT_TRANSLATE_NOOP("Guide",
                                 "**Licensor** and its web page: who grants the licence, if it isn't "
                                 "you.")},
              {QT_TRANSLATE_NOOP("Guide",
                                 "**Copyright owner**: when the copyright belongs to a studio or a "
                                 "client and not to the author.")},
              {QT_TRANSLATE_NOOP("Guide",
                                 "**AI and data mining**: tells who reads the file whether the photo "
                                 "may be used to train an AI. «No AI training» is the most common "
                                 "choice.")},
              {QT_TRANSLATE_NOOP("Guide",
                                 "**Model release** and **Property release**: whether people and "
                                 "places in the photo have signed.")},
          }},
         {Kind::text,
          {{QT_TRANSLATE_NOOP("Guide",
                              "**People in the photo** (in the Job group) takes the names: with "
                              "{nomi} it becomes the athletes of the bibs, one per name.")}}},
     }},
    {"move",
     QT_TRANSLATE_NOOP("Guide", "Templates and the camera"),
     "arrow.left.arrow.right",
     {
         {Kind::list,
          {
              {QT_TRANSLATE_NOOP("Guide",
                                 "Project › **Import Template from Photo Mechanic or Bridge…**: a "
                                 "Stationery Pad or a metadata template (.xmp) becomes a project, with "
                                 "the global under it.")},
              {QT_TRANSLATE_NOOP("Guide",
                                 "Project › **Export as XMP Template…**: the global or the project as "
                                 "a template for Bridge and Photo Mechanic, with this year in place of "
                                 "{anno}.")},
              {QT_TRANSLATE_NOOP("Guide",
                                 "Project › **Copyright for the Camera…**: author and copyright ready "
                                 "to type in the camera's menu, without accents or ©. Then even the "
                                 "photos you never open in Rivodi are born with your name.")},
          }},
     }},
    {"watch",
     QT_TRANSLATE_NOOP("Guide", "A folder that fills itself"),
     "eye",
     {
         {Kind::text,
          {{QT_TRANSLATE_NOOP("Guide",
                              "Shooting tethered, or downloading with another app? Project › "
                              "**Watch a Folder…**: while Rivodi is open, every new photo arriving "
                              "in that folder gets the global and the active project, **only in "
                              "empty fields**.")}}},
         {Kind::list,
          {
              {QT_TRANSLATE_NOOP("Guide",
                                 "It never replaces and never clears anything: a copyright set in the "
                                 "camera stays.")},
              {QT_TRANSLATE_NOOP("Guide",
                                 "Photos already in the folder when you start are left as they "
                                 "are.")},
              {QT_TRANSLATE_NOOP("Guide", "Every batch has its log: Edit › **Restore…** puts it back.")},
              {QT_TRANSLATE_NOOP("Guide",
                                 "At the bottom left you see the folder and how many photos were "
                                 "filled; **Stop Watching** in the Project menu, or the button next "
                                 "to it.")},
          }},
     }},
    {"modes",
     QT_TRANSLATE_NOOP("Guide", "How each field is written"),
     "arrow.triangle.2.circlepath",
     {
         {Kind::text, {{QT_TRANSLATE_NOOP("Guide", "Next to every field there's its mode:")}}},
         {Kind::list,
          {
              {QT_TRANSLATE_NOOP("Guide", "**Replace:** writes over what's there.")},
              {QT_TRANSLATE_NOOP("Guide",
                                 "**Only if empty:** writes only where the photo has nothing. Title "
                                 "and caption start like this, so nobody's text is lost.")},
              {QT_TRANSLATE_NOOP("Guide",
                                 "**Add:** keywords are added without duplicates; text is "
                                 "appended.")},
              {QT_TRANSLATE_NOOP("Guide",
                                 "**Clear:** deletes the field. It's the only way to delete: an empty "
                                 "field never touches the photo.")},
          }},
         {Kind::text,
          {{QT_TRANSLATE_NOOP("Guide",
                              "In the list, ⚠ marks photos that already have another value: you see "
                              "them before applying, and View › **Only Conflicts** (%1) shows just "
                              "those."),
            {Command::filterConflicts}}}},
     }},
    {"tokens",
     QT_TRANSLATE_NOOP("Guide", "Tokens"),
     "curlybraces",
     {
         {Kind::text,
          {{QT_TRANSLATE_NOOP("Guide",
                              "A field can contain tokens that become the value of each photo. Put "
                              "the cursor in a field and choose Edit › **Insert Token**; %1 inserts "
                              "the year."),
            {Command::insertYear}}}},
         {Kind::list,
          {
              {QT_TRANSLATE_NOOP("Guide",
                                 "**{anno}** the year of the shot: «© {anno} Tobiel» becomes «© 2026 "
                                 "Tobiel». Without a shooting date the field is not written.")},
              {QT_TRANSLATE_NOOP("Guide",
                                 "**{fotografo}**, **{progetto}**, **{cliente}**, **{evento}**, "
                                 "**{città}**, **{luogo}**.")},
              {QT_TRANSLATE_NOOP("Guide",
                                 "**{data}**, **{fotocamera}**, **{nomefile}**, **{numero}**, "
                                 "**{totale}**.")},
              {QT_TRANSLATE_NOOP("Guide",
                                 "**{corpo}** the camera body's tag (QZ1, QZ2…), the same ones you "
                                 "give in Varnelt Rename.")},
              {QT_TRANSLATE_NOOP("Guide",
                                 "**{nomi}** and **{pettorali}** the names and numbers of the bibs in "
                                 "the photo; **=12=** the name of code 12.")},
          }},
         {Kind::text,
          {{QT_TRANSLATE_NOOP("Guide",
                              "The panel's preview shows the selected photo with the tokens already "
                              "worked out.")}}},
     }},
    {"where",
     QT_TRANSLATE_NOOP("Guide", "Where it writes"),
     "doc.badge.gearshape",
     {
         {Kind::list,
          {
              {QT_TRANSLATE_NOOP("Guide",
                                 "**RAW** and **HEIF**: in the .xmp file next to them, the one "
                                 "Lightroom, Capture One and Photo Mechanic read. The RAW is never "
                                 "touched.")},
              {QT_TRANSLATE_NOOP("Guide",
                                 "**JPEG, TIFF and DNG**: inside the file. The image data stay "
                                 "identical, byte for byte.")},
              {QT_TRANSLATE_NOOP("Guide",
                                 "A HIF with its RAW next to it shares the RAW's .xmp, so the rights "
                                 "go to the RAW. A JPEG next to its RAW gets them inside the file, like "
                                 "any JPEG.")},
              {QT_TRANSLATE_NOOP("Guide",
                                 "Old EXIF and IPTC fields are updated only if they're already there; "
                                 "if a value doesn't fit, it stays and the bar at the bottom tells "
                                 "you.")},
          }},
         {Kind::note,
          {{QT_TRANSLATE_NOOP("Guide",
                              "Photos already in Lightroom: after applying, select them and choose "
                              "Metadata › Read Metadata from File.")}}},
         {Kind::text,
          {{QT_TRANSLATE_NOOP("Guide",
                              "Varnelt Rivodi works entirely offline: nothing goes on the "
                              "internet.")}}},
     }},
    {"shortcuts", QT_TRANSLATE_NOOP("Guide", "Shortcuts"), "keyboard", {{Kind::shortcuts}}},
};

// The rows appear in this order. The shortcuts topic has a single block without lines, and blockOf
// fills it from here. Nothing derives the rows from the Command type, so a new command gets a row
// only by being added to this table.
constexpr ShortcutEntry shortcutTable[] = {
    {{Command::openFolder}, QT_TRANSLATE_NOOP("Guide", "Open Folder…")},
    {{Command::addPhotos}, QT_TRANSLATE_NOOP("Guide", "Add Photos…")},
    {{Command::includeSubfolders}, QT_TRANSLATE_NOOP("Guide", "Include Subfolders")},
    {{Command::reloadFolder}, QT_TRANSLATE_NOOP("Guide", "Reload Folder")},
    {{Command::clearList}, QT_TRANSLATE_NOOP("Guide", "Clear the List")},
    {{Command::showInFileManager}, QT_TRANSLATE_NOOP("Guide", "Show in File Manager")},
    {{Command::restore}, QT_TRANSLATE_NOOP("Guide", "Restore…")},
    {{Command::insertYear}, QT_TRANSLATE_NOOP("Guide", "Insert Year of the Shot")},
    {{Command::newProject}, QT_TRANSLATE_NOOP("Guide", "New Project")},
    {{Command::duplicateProject}, QT_TRANSLATE_NOOP("Guide", "Duplicate Project")},
    {{Command::newPhotographer}, QT_TRANSLATE_NOOP("Guide", "New Photographer")},
    {{Command::editGlobal}, QT_TRANSLATE_NOOP("Guide", "Edit the Global")},
    {{Command::fieldBackToGlobal}, QT_TRANSLATE_NOOP("Guide", "Field Back to the Global")},
    {{Command::takeFromPhoto}, QT_TRANSLATE_NOOP("Guide", "Take from This Photo")},
    {{Command::codeList}, QT_TRANSLATE_NOOP("Guide", "Bib and Code List…")},
    {{Command::readBibs}, QT_TRANSLATE_NOOP("Guide", "Read Bib Numbers")},
    {{Command::apply}, QT_TRANSLATE_NOOP("Guide", "Apply the Project")},
    {{Command::applyGlobalOnly}, QT_TRANSLATE_NOOP("Guide", "Apply the Global Only")},
    {{Command::filterAll, Command::filterChanging, Command::filterConflicts, Command::filterToFix},
     QT_TRANSLATE_NOOP("Guide", "All Photos, Only Those That Change, Only Conflicts, Only Photos to Fix")},
    {{Command::toggleProjectPanel}, QT_TRANSLATE_NOOP("Guide", "Show Project Panel")},
    {{Command::guide}, QT_TRANSLATE_NOOP("Guide", "Varnelt Rivodi Guide")},
    {{Command::reportProblem}, QT_TRANSLATE_NOOP("Guide", "Report a Problem…")},
};

// Checks the shape blockOf relies on. It reads just the first line of a text, note or shot, so
// with zero lines it would read past an empty list, and a second line would vanish without a
// trace. Steps and lists need at least one item, and the shortcut table none, as its rows come
// from shortcutTable. An image name goes with a shot and with nothing else.
constexpr bool isWellFormed(const BlockEntry& block) {
    switch (block.kind) {
    case Kind::text:
    case Kind::note: return block.lines.size() == 1 && block.shot == nullptr;
    case Kind::shot: return block.lines.size() == 1 && block.shot != nullptr;
    case Kind::steps:
    case Kind::list: return block.lines.size() > 0 && block.shot == nullptr;
    case Kind::shortcuts: return block.lines.size() == 0 && block.shot == nullptr;
    }
    // Reached by a Kind that has no case above. Returning false makes the static_assert fail as
    // soon as a topic uses it, instead of letting it through to blockOf.
    return false;
}

constexpr bool topicTableIsWellFormed() {
    for (const TopicEntry& topic : topicTable)
        for (const BlockEntry& block : topic.blocks)
            if (!isWellFormed(block)) return false;
    return true;
}
// Stops the build on a bad block, so shotBlock and blockOf can dereference lines.begin() without a
// test of their own.
static_assert(topicTableIsWellFormed(), "a guide block holds the wrong number of lines");

// The key stays English until it is shown, but the arguments are final here: shortcuts::text is
// asked for each command and its answer kept as text. Since guideTopics keeps its result, the
// answers from its first call stay in the guide for the rest of the run. For the Apply step, args
// holds two texts, apply's and then restore's.
GuideText textOf(const LineEntry& line) {
    QStringList args;
    for (Command command : line.keys) args << shortcuts::text(command);
    return GuideText(line.english, std::move(args));
}

std::vector<GuideText> textsOf(std::initializer_list<LineEntry> lines) {
    std::vector<GuideText> texts;
    texts.reserve(lines.size());
    for (const LineEntry& line : lines) texts.push_back(textOf(line));
    return texts;
}

std::vector<GuideShortcut> shortcutRows() {
    std::vector<GuideShortcut> rows;
    for (const ShortcutEntry& entry : shortcutTable) {
        QStringList keys;
        for (Command command : entry.keys) keys << shortcuts::text(command);
        // The join puts a space between neighbours only: a row with one command is just that
        // command's text, while the filter row shows four texts in a line, in the order in which
        // its description names the four views.
        rows.push_back(GuideShortcut{keys.join(u' '), GuideText(entry.command)});
    }
    return rows;
}

// A shot becomes a Custom block, so its widget is made afresh on each call. The lambda keeps its
// own copies of the name and caption, so it does not depend on the entry, and copies of the book
// can carry it along. The caption is resolved inside the lambda, when the page is built, not when
// the topics are made. The widget comes without a parent, so whoever calls make has to take it
// over.
GuideBlock shotBlock(const BlockEntry& entry) {
    const QString shotName = QString::fromUtf8(entry.shot);
    const GuideText shotCaption = textOf(*entry.lines.begin());
    return guide::Custom{[shotName, shotCaption] { return new GuideShot(shotName, shotCaption.resolved()); }};
}

// Taking *begin() for the single-line kinds relies on the compile-time check of topicTable; an
// entry from elsewhere would need the same check first.
GuideBlock blockOf(const BlockEntry& entry) {
    switch (entry.kind) {
    case Kind::text: return guide::Text{textOf(*entry.lines.begin())};
    case Kind::note: return guide::Note{textOf(*entry.lines.begin())};
    case Kind::steps: return guide::Steps{textsOf(entry.lines)};
    case Kind::list: return guide::List{textsOf(entry.lines)};
    case Kind::shot: return shotBlock(entry);
    case Kind::shortcuts: return guide::Shortcuts{shortcutRows()};
    }
    // None of the listed kinds gets here, as each returns above. A new one without a case would
    // come out as an empty text.
    return guide::Text{};
}

// Keeps the order of the table. GuideBook::next follows that order, so moving a topic also changes
// which page it leads on to.
std::vector<GuideTopic> makeTopics() {
    std::vector<GuideTopic> topics;
    for (const TopicEntry& entry : topicTable) {
        std::vector<GuideBlock> blocks;
        for (const BlockEntry& block : entry.blocks) blocks.push_back(blockOf(block));
        // The values go by position and must follow the fields of GuideTopic: id, title, symbol,
        // isWide, blocks. The false is isWide, the same for each topic made here. blocks is moved
        // from, then declared anew on the next turn of the loop, so it starts empty.
        topics.push_back(GuideTopic{QString::fromUtf8(entry.id), GuideText(entry.title),
                                    QString::fromUtf8(entry.symbol), false, std::move(blocks)});
    }
    return topics;
}

// The picture of a screenshot: fitted to the width, rounded, with a hairline and a soft shadow.
class ShotPicture final : public QWidget {
public:
    ShotPicture(QPixmap pixmap, QWidget* parent) : QWidget(parent), pixmap_(std::move(pixmap)) {
        setObjectName(QStringLiteral("GuideShot.picture"));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // Lets the layout narrow the picture far below its sizeHint, down to one pixel.
        setMinimumWidth(1);
    }
    // Needed for a layout to ask heightForWidth at all: without a layout of its own, a QWidget
    // answers this from its size policy, where the flag is not set.
    bool hasHeightForWidth() const override { return true; }
    // The width between the side margins gives the height through the image's proportions, and the
    // margins are added back. For a 1200 × 800 picture at width 612: (612 - 12) × 800 / 1200 =
    // 400, plus 12 gives 412. Sizes are device-independent, so a 2400 × 1600 image with pixel
    // ratio 2 counts as 1200 × 800. A null pixmap has width 0 and returns 0 before the division.
    int heightForWidth(int width) const override {
        const QSizeF size = pixmap_.deviceIndependentSize();
        return size.width() <= 0 ? 0 : int(double(width - 2 * margin) * size.height() / size.width()) + 2 * margin;
    }
    // Natural size plus margins, with the height taken from the same formula so the two cannot
    // disagree: 1200 × 800 gives 1212 × 812.
    QSize sizeHint() const override {
        const int width = int(pixmap_.deviceIndependentSize().width()) + 2 * margin;
        return {width, heightForWidth(width)};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The frame is the widget less its margins, lifted by 2 to leave more room for the shadow
        // below. In a 612 × 412 widget it starts at (6, 4), measures 600 × 400 and ends 8 above
        // the lower edge. Its proportions match the image because the widget has the height from
        // heightForWidth; with another height the picture would be stretched.
        const QRectF frame = QRectF(rect()).adjusted(margin, margin - 2, -margin, -margin - 2);
        // A soft shadow 2 down: a few widening rounded rectangles of fading black.
        for (int i = 6; i >= 1; --i) {
            // The alpha is int(0.12 × 255 / 6) = int(5.1) = 5 per layer. Within the smallest
            // rectangle the six layers add up to about 11 % black; further out fewer overlap, and
            // that makes the fade.
            QColor shade(0, 0, 0, int(0.12 * 255 / 6));
            painter.setPen(Qt::NoPen);
            painter.setBrush(shade);
            // Rectangle i reaches i / 2 beyond the frame on each side, from 3 down to 0.5, and its
            // corner radius grows by the same amount so the corners stay parallel. Moved 2 down,
            // the widest ends 5 below the frame, inside the 8 left there.
            painter.drawRoundedRect(frame.translated(0, 2).adjusted(-i / 2.0, -i / 2.0, i / 2.0, i / 2.0), 10 + i / 2.0,
                                    10 + i / 2.0);
        }
        QPainterPath shape;
        shape.addRoundedRect(frame, 10, 10);
        // The clip cuts the image to the rounded corners. It has to be undone before the hairline
        // is drawn, because half of that line lies outside the shape and would be cut off.
        painter.save();
        painter.setClipPath(shape);
        // The source rectangle counts the image's stored pixels, so it uses size() and not the
        // device-independent size of heightForWidth. With the latter, an image of ratio 2 would
        // show just its upper left quarter, enlarged.
        painter.drawPixmap(frame, pixmap_, QRectF(QPointF(0, 0), pixmap_.size()));
        painter.restore();
        // The brush of the last shadow layer is still set, even after restore, and drawPath would
        // fill the shape with it and darken the picture slightly.
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Sistema::separatore().per(*this), 1));
        painter.drawPath(shape);
    }

private:
    // Shared by the size functions and paintEvent, which must agree on it. It also has to hold the
    // shadow, which reaches 3 beyond the frame at the sides and 5 below, where the lifted frame
    // leaves margin + 2 = 8.
    static constexpr int margin = 6;
    QPixmap pixmap_;
};

}  // namespace

// Built on the first call, not at program start, and kept from then on, so callers may hold the
// reference. C++ makes the initialisation of a local static thread-safe.
const std::vector<GuideTopic>& guideTopics() {
    static const std::vector<GuideTopic> topics = makeTopics();
    return topics;
}

// The fields go by position: name, topics, pdf, launch key, accent; nullopt means the book has no
// PDF. The topics are copied into each book together with the functions in their shot blocks,
// which works because those hold values and no pointer to the original.
GuideBook guideBook() {
    const AppColor brand = AppIdentity::credit().brandColor;
    return GuideBook{GuideText(QT_TRANSLATE_NOOP("Guide", "Varnelt Rivodi")), guideTopics(), std::nullopt,
                     QStringLiteral("showsGuideAtLaunch"),
                     QColor::fromRgbF(float(brand.red), float(brand.green), float(brand.blue), float(brand.alpha))};
}

// Looks at the first two characters only, in either case: "it", "IT" and "it-IT" give "it", while
// "en", "de", "i" and an empty string give "en". The length is tested before the indexing.
// Whatever comes in, the result is one of the two codes used in the image names.
QString guideLanguage(std::string_view running) {
    return running.size() >= 2 && (running[0] == 'i' || running[0] == 'I') && (running[1] == 't' || running[1] == 'T')
               ? QStringLiteral("it")
               : QStringLiteral("en");
}

// The name "02-finestra" with "it" gives ":/guide/Guida-02-finestra-it.png". Both values go into
// one arg call, which replaces the markers in a single pass, so a marker inside the name would not
// be filled in by mistake. The path is not checked here.
QString guideShotPath(const QString& name, const QString& language) {
    return QStringLiteral(":/guide/Guida-%1-%2.png").arg(name, language);
}

// The caption arrives already translated, since shotBlock resolves it right before the call; the
// widget keeps that text and its picture until a page is built again.
GuideShot::GuideShot(QString name, QString caption, QWidget* parent) : QWidget(parent), name_(std::move(name)) {
    // Has to come before the pixmap is loaded: with the resources not yet registered, it would be
    // null and the picture left out.
    initGuideResources();
    setObjectName(QStringLiteral("GuideShot"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(8);
    // The language is decided each time a shot is made, so a relaunch in another language shows
    // that language's pictures.
    const QPixmap pixmap(guideShotPath(name_, guideLanguage(AppLanguage::runningLanguage())));
    // A missing image is no error: the caption then stands alone and the page stays readable.
    if (!pixmap.isNull()) {
        picture_ = new ShotPicture(pixmap, this);
        picture_->setAccessibleName(caption);
        layout->addWidget(picture_);
    }
    // A kit label: its grey is resolved again when the appearance changes while the guide is open.
    caption_ = new kit::Etichetta(caption, Misure::font(Misure::Stile::richiamo), Tavolozza::secondario(), this);
    caption_->setObjectName(QStringLiteral("GuideShot.caption"));
    caption_->setWordWrap(true);
    // As with the picture, a minimum of one lets the label narrow with the page; with word wrap
    // on, its text then takes more lines instead.
    caption_->setMinimumWidth(1);
    // Lets the reader select and copy the caption. It is not passed through markdownToHtml on the
    // way here, and the shot captions in topicTable carry no ** marks.
    caption_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The picture already carries the caption for a screen reader.
    if (picture_) caption_->setAccessibleName(QString());
    layout->addWidget(caption_);
}

}  // namespace varnelt
