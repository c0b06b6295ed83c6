/*
 * Drives a CreditJournal through real files in temporary folders: entries built by two helpers are
 * appended, then compared with the raw text, with what jq sees and with what entries() gives back.
 * Reading is tried on text written by hand, which can hold torn, blank and undecodable lines in
 * chosen places. The order of syncs is checked through hooks that see the system calls and can
 * make an fsync fail. A hook is installed by a ScopedHook, so the setup done before that one is
 * neither recorded nor failed.
 */
#include "credit/credit_journal.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/regex.hpp"
#include "platform/sys_seam.hpp"
#include "support/scripted_hook.hpp"
#include "support/test_support.hpp"
#include "support/test_values.hpp"

namespace varnelt {
namespace {

namespace fs = std::filesystem;
using F = IPTCField;

using test::at;

// The sidecar path is built from entry.photo because the parameter has been moved from by then:
// "/f/A.CR3" gives "/f/A.CR3.xmp". The fields left unset get no key in the JSON, while the empty
// notes are still written.
CreditJournalEntry sidecarEntry(std::string photo, const char* date) {
    CreditJournalEntry entry;
    entry.photo = std::move(photo);
    entry.sidecar = entry.photo + ".xmp";
    entry.after = "<x/>";
    entry.written = IPTCPatch({{F::creator, "Mario Rossi"}}, {"gara"});
    entry.date = at(date);
    return entry;
}

// The snapshot has an empty optional inside it, so the count of nulls in the JSON also covers one
// nested below the top level.
CreditJournalEntry embeddedEntry(std::string photo, const char* date) {
    CreditJournalEntry entry;
    entry.photo = std::move(photo);
    entry.embedded = EmbeddedSnapshot{"<x:xmpmeta/>", {{315, {'A', 0}}}, std::nullopt, "<x:xmpmeta a='1'/>"};
    entry.notes = {EmbeddedNote::exifTooShort(F::creator), EmbeddedNote::iimClipped({F::caption})};
    entry.written = IPTCPatch({{F::caption, "Gara"}}, {});
    entry.date = at(date);
    return entry;
}

TEST(CreditJournal, namesItsFileAndWritesSortedLinesWithPlainSlashes) {
    test::TempDir dir;
    const auto folder = dir / "a" / "registro";
    // Neither "a" nor "registro" exists yet, so create has to make both levels.
    const auto journal = CreditJournal::create(folder, at("2026-03-07T13:05:09Z"));
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_FALSE(fs::exists(journal->url()));  // made by the first append
    // Only the shape is checked, not the digits of the instant given to create, so the test holds
    // whichever zone the name is written in.
    EXPECT_TRUE(Regex(R"(\d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d [0-9A-F]{8}\.jsonl)")
                    .matchesWhole(journal->url().filename().string()));
    EXPECT_EQ(CreditJournal::folder().filename(), "registro");

    const auto first = sidecarEntry("/foto/gara/IMG_1.CR3", "2026-03-07T13:05:09Z");
    const auto second = embeddedEntry("/foto/gara/IMG_2.jpg", "2026-03-07T13:05:10Z");
    journal->append(first);
    journal->append(second);
    const auto text = test::readText(journal->url());
    // The first line feed has to be the one right after the brace that closes the first object.
    // One at the start or inside that object would be found earlier.
    EXPECT_EQ(text.find('\n'), text.find("}\n{") + 1);  // no leading line feed, one per line
    EXPECT_EQ(text.back(), '\n');
    // JSON lets a slash be escaped and decodes both forms alike, so only the raw text can show the
    // difference.
    EXPECT_EQ(text.find("\\/"), std::string::npos);
    const auto quoted = "'" + journal->url().string() + "'";
    // keys_unsorted lists the keys in file order; the plain keys filter of jq would sort them and
    // hide a wrong order.
    EXPECT_EQ(test::run("jq -c 'keys_unsorted' " + quoted),
              "[\"after\",\"date\",\"notes\",\"photo\",\"sidecar\",\"written\"]\n"
              "[\"date\",\"embedded\",\"notes\",\"photo\",\"written\"]\n");
    EXPECT_EQ(test::run("jq -r '.date' " + quoted), "2026-03-07T13:05:09Z\n2026-03-07T13:05:10Z\n");
    EXPECT_EQ(test::run("jq '[.. | nulls] | length' " + quoted), "0\n0\n");
    EXPECT_EQ(journal->entries(), (std::vector<CreditJournalEntry>{first, second}));
}

TEST(CreditJournal, readsTornBlankUnreadableAndVoidedLines) {
    test::TempDir dir;
    const auto a = sidecarEntry("/f/A.CR3", "2026-03-07T13:05:09Z");
    const auto b = sidecarEntry("/f/B.CR3", "2026-03-07T13:05:09Z");
    const auto aLater = sidecarEntry("/f/A.CR3", "2026-03-07T13:06:00Z");
    // The text has to match what append writes byte for byte, as the torn line check below
    // compares a whole file with it. dump() without an indent puts no line feed inside the object.
    const auto line = [](const CreditJournalEntry& e) { return nlohmann::json(e).dump() + "\n"; };
    struct Case {
        const char* what;
        std::string text;
        std::optional<std::vector<CreditJournalEntry>> entries;  // none: unreadableLines
        std::size_t unreadable = 0;
    };
    // A line that is not valid JSON is skipped wherever it stands. A complete object that does not
    // decode fails the whole read, unless it is the last line. The voided copy of a takes a out
    // but leaves aLater, which has the same photo and a later date, so the photo alone does not
    // decide the match.
    const Case cases[] = {
        {"torn last line", line(a) + "{\"photo\":\"/f/B", std::vector{a}},
        {"blank lines", "\n" + line(a) + "\n\n" + line(b), std::vector{a, b}},
        {"complete object that does not decode", line(a) + "{\"photo\":1}\n" + line(b), std::nullopt, 1},
        {"the same object last", line(a) + line(b) + "{\"photo\":1}\n", std::vector{a, b}},
        {"torn line in the middle", line(a) + "{\"photo\":\n" + line(b), std::vector{a, b}},
        {"voided copy", line(a) + line(aLater) + line(b) + line(a.voidedCopy()), std::vector{aLater, b}},
    };
    for (const auto& c : cases) {
        const auto path = dir / "j.jsonl";
        test::writeText(path, c.text);
        CreditJournal journal(path);
        if (c.entries) {
            EXPECT_EQ(journal.entries(), *c.entries) << c.what;
        } else {
            try {
                (void)journal.entries();
                ADD_FAILURE() << c.what;
            } catch (const CreditJournalError& e) {
                EXPECT_EQ(e.count(), c.unreadable);
                // The count is spelled out in this text, so a case with more than one unreadable
                // line needs its own message.
                EXPECT_STREQ(e.what(),
                             "Il registro ha 1 righe che non si leggono: niente \u00e8 stato rimesso com'era.");
            }
        }
    }
    // The next append closes a torn line first.
    const auto path = dir / "torn.jsonl";
    // The torn text stays in the file and gets a line feed before b is written. Without it b would
    // be glued to the torn text and entries() would lose it.
    test::writeText(path, line(a) + "{\"photo\":\"/f/B");
    CreditJournal journal(path);
    journal.append(b);
    EXPECT_EQ(test::readText(path), line(a) + "{\"photo\":\"/f/B\n" + line(b));
    EXPECT_EQ(journal.entries(), (std::vector{a, b}));

    // The copy drops the snapshots but still tells what had been written.
    const auto voided = a.voidedCopy();
    EXPECT_EQ(voided.voided, true);
    EXPECT_FALSE(voided.after || voided.before || voided.embedded);
    EXPECT_EQ(voided.written, a.written);
}

TEST(CreditJournal, syncsTheFileAndThenItsFolderWhenTheFirstLineMakesIt) {
    test::TempDir dir;
    CreditJournal journal(dir / "j.jsonl");
    std::vector<sys::Call> calls;
    test::ScriptedHook hook;
    // An empty Fault lets the real call go ahead, so the journal works on disk while the calls are
    // recorded in order.
    hook.script = [&](sys::Call call) {
        calls.push_back(call);
        return sys::Fault{};
    };
    const auto syncs = [&] { return std::count(calls.begin(), calls.end(), sys::Call::fsync); };
    {
        sys::ScopedHook scoped(hook);
        journal.append(sidecarEntry("/f/A.CR3", "2026-03-07T13:05:09Z"));
        EXPECT_EQ(syncs(), 2);  // the file, then the folder opened after it
        // Searches in stages: the first write, the first fsync after it, then an open after that.
        // A stage that finds nothing leaves the next one an empty range, so the last check fails
        // too.
        const auto write = std::find(calls.begin(), calls.end(), sys::Call::write);
        const auto firstSync = std::find(write, calls.end(), sys::Call::fsync);
        EXPECT_NE(std::find(firstSync, calls.end(), sys::Call::open), calls.end());
        calls.clear();
        journal.append(sidecarEntry("/f/B.CR3", "2026-03-07T13:05:09Z"));
        // The folder already lists the file by now, so the second line needs just its own sync.
        EXPECT_EQ(syncs(), 1);
    }
    // A folder sync that failed is tried again by every append until one succeeds.
    {
        CreditJournal later(dir / "k.jsonl");
        bool folderFails = true;
        int appendSyncs = 0;
        test::ScriptedHook failing;
        // In one append the first fsync is the file's and the second the folder's, so a count of 2
        // picks the folder. The increment stands first in the condition, so syncs are counted even
        // when none is to fail.
        failing.script = [&](sys::Call call) {
            if (call != sys::Call::fsync) return sys::Fault{};
            return ++appendSyncs == 2 && folderFails ? sys::Fault{EIO} : sys::Fault{};
        };
        sys::ScopedHook scoped(failing);
        struct Step {
            const char* photo;
            bool folderFails;
            int syncs;
            bool throws;
        };
        const Step steps[] = {
            {"/f/A.CR3", true, 2, true},    // the line that makes the file; its folder sync fails
            {"/f/B.CR3", true, 2, true},    // tried again, failing again
            {"/f/C.CR3", false, 2, false},  // tried again, and done
            {"/f/D.CR3", false, 1, false},
        };
        std::vector<CreditJournalEntry> appended;
        for (const auto& step : steps) {
            SCOPED_TRACE(step.photo);
            folderFails = step.folderFails;
            appendSyncs = 0;
            // Recorded before the append, because one that throws here has already written its
            // line: the error comes from the folder sync that follows.
            appended.push_back(sidecarEntry(step.photo, "2026-03-07T13:05:09Z"));
            if (step.throws) EXPECT_THROW(later.append(appended.back()), std::system_error);
            else EXPECT_NO_THROW(later.append(appended.back()));
            EXPECT_EQ(appendSyncs, step.syncs);
        }
        EXPECT_EQ(later.entries(), appended);  // every line is in the file
    }
    // A failed sync is an error of the append.
    test::FailFromNth failSync(1, EIO, {sys::Call::fsync});
    // The file of this journal exists and its folder was synced above, so the fsync that fails
    // here is the one for the line itself.
    sys::ScopedHook scoped(failSync);
    EXPECT_THROW(journal.append(sidecarEntry("/f/C.CR3", "2026-03-07T13:05:09Z")), std::system_error);
}

TEST(CreditJournal, refusesAPathThatIsNotUTF8BeforeTouchingTheFile) {
    test::TempDir dir;
    CreditJournal journal(dir / "j.jsonl");
    // The byte 0xFF cannot occur in UTF-8, so the path has no JSON form. The entry must be encoded
    // before the file is opened, or the refused append would leave an empty file behind.
    EXPECT_ANY_THROW(journal.append(sidecarEntry("/f/\xff.CR3", "2026-03-07T13:05:09Z")));
    EXPECT_FALSE(fs::exists(dir / "j.jsonl"));
}

}  // namespace
}  // namespace varnelt
