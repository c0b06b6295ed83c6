// Writing one photo's credit (inside a JPEG, into a RAW's sidecar), journalling it, and putting
// it back; read back by exiftool where another program's view matters.
#include "credit/credit_writer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <functional>
#include <map>
#include <thread>

#include <linux/fs.h>
#include <nlohmann/json.hpp>
#include <sys/wait.h>
#include <unistd.h>

#include "credit/credit_write_error.hpp"
#include "photo_file/photo_file_error.hpp"
#include "platform/atomic_replace.hpp"
#include "photo_file/safe_replace.hpp"
#include "platform/sys_seam.hpp"
#include "sidecar/sidecar_iptc.hpp"
#include "support/other_program.hpp"
#include "support/scripted_hook.hpp"
#include "support/test_support.hpp"
#include "vocabulary/family_env.hpp"
#include "vocabulary/photo_file_lock.hpp"
#include "support/test_values.hpp"

namespace varnelt {
namespace {

namespace fs = std::filesystem;
using F = IPTCField;
using WE = CreditWriteError::Case;

using test::at;
// A whole second, so it compares equal to the date of an entry, which keeps no fraction.
const Instant kDate = at("2026-03-07T13:05:09Z");

// Three fields and one keyword, with letters outside ASCII so that a wrong text encoding shows up
// when exiftool reads the values back.
const IPTCPatch kPatch({{F::creator, "Anna Rossì"}, {F::copyright, "© 2026 Anna Rossì"}, {F::city, "Genova"}},
                       {"porto"});

// A family home, a folder of photos and a journal, all inside one temporary folder.
struct Desk {
    // Declared first because the folder and the journal take their paths from it. Members are
    // built in this order and destroyed in reverse, so the home outlives both.
    test::FamilyHome home;
    fs::path folder = home.dir / "Scatti";
    // Creating the journal object leaves no file yet: the first entry does. Many tests below rely
    // on this and take a missing journal file as proof that nothing was journalled.
    std::unique_ptr<CreditJournal> journal = CreditJournal::create(home.dir / "registro", kDate);
    Desk() { fs::create_directories(folder); }

    // Makes a real 8 by 8 JPEG and, if asked, has exiftool add metadata. Overwriting in place
    // keeps exiftool from leaving its backup copy in the folder, where the listings of file names
    // would count it.
    fs::path jpeg(const std::string& name, const std::string& exiftoolArguments = "") const {
        const auto path = folder / name;
        test::run("convert -size 8x8 xc:gray '" + path.string() + "'");
        if (!exiftoolArguments.empty())
            test::run("exiftool -q -overwrite_original " + exiftoolArguments + " '" + path.string() + "'");
        return path;
    }
    // The content is no real RAW. That is enough where the credit goes to a sidecar or the write
    // is refused, and it makes any change to the photo easy to spot. Tests use it for other
    // extensions as well.
    fs::path raw(const std::string& name) const {
        test::writeText(folder / name, "raw bytes");
        return folder / name;
    }
    // A sidecar as another program left it, with a creator and a title.
    fs::path sidecar(const std::string& name) const {
        const auto path = folder / name;
        // With no existing text to start from, apply builds a whole sidecar. Its creator and
        // keyword differ from those of kPatch, so a write has something to replace and a restore
        // something to bring back; the title is a field that kPatch leaves alone.
        test::writeText(path,
                        *SidecarIPTC::apply(IPTCPatch({{F::creator, "Bruno Verdi"}, {F::title, "Molo"}}, {"mare"}),
                                            at("2020-01-01T00:00:00Z"), std::nullopt));
        return path;
    }
    // A journal without a file counts as empty, so callers need not check for it first.
    std::vector<CreditJournalEntry> entries() const {
        return fs::exists(journal->url()) ? journal->entries() : std::vector<CreditJournalEntry>{};
    }
    std::string journalText() const { return fs::exists(journal->url()) ? test::readText(journal->url()) : ""; }
};

// Reads one tag as another program sees it. The IPTC charset is stated so that IIM text is decoded
// as UTF-8.
std::string exifTag(const fs::path& file, const std::string& tag) {
    const auto json =
        nlohmann::json::parse(test::run("exiftool -j -charset iptc=UTF8 -" + tag + " '" + file.string() + "'"))[0];
    // The JSON key has no group name: "XMP-dc:Creator" is found under "Creator". For a tag without
    // a colon, npos + 1 wraps to 0 and the whole tag is the key.
    const auto key = tag.substr(tag.find(':') + 1);
    // An absent tag reads as empty text. For a list, such as several creators, the first item
    // stands for it.
    if (!json.contains(key)) return "";
    return json[key].is_array() ? json[key][0].get<std::string>() : json[key].get<std::string>();
}

// Runs the work and gives the case of its CreditWriteError, or nullopt if it ran through. Other
// exceptions pass on and fail the test, so a refusal of the wrong type is not mistaken for the
// expected one.
template <class Work>
std::optional<CreditWriteError::Case> writeError(Work work) {
    try {
        work();
    } catch (const CreditWriteError& e) { return e.caso(); }
    return std::nullopt;
}

TEST(CreditWriter, writesAJPEGThatExiftoolReadsAndRestoresItByteForByte) {
    Desk desk;
    // EXIF Artist and an IIM block as a camera and an earlier tool leave them, with room to spare.
    const auto photo = desk.jpeg("IMG_1.jpg",
                                 "-DateTimeOriginal='2026:03:07 14:00:00' -Artist='Mario Bianchi Verdi'"
                                 " -IPTC:CodedCharacterSet=UTF8 -IPTC:By-line='Mario Bianchi'");
    // The bytes are kept from before the write, because the restore is held to the exact file and
    // not just to equal tag values.
    const auto original = test::readBytes(photo);

    // The extra 700 milliseconds check that the entry's date is cut to the second. The last
    // argument is the photo's fields as the plan saw them, which the write compares with the file
    // before changing it.
    const auto entry = CreditWriter::write(kPatch, photo, desk.journal.get(), kDate + std::chrono::milliseconds(700),
                                           CreditPhoto::currentFields(photo));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->photo, photo.string());
    EXPECT_EQ(entry->sidecar, std::nullopt);
    EXPECT_TRUE(entry->embedded);
    EXPECT_EQ(entry->date, kDate) << "whole seconds";
    EXPECT_EQ(desk.entries(), std::vector{*entry});
    // The creator is checked in XMP, EXIF and IIM. This photo had an older name in the last two,
    // and a reader that prefers one of those would go on showing it if the write changed XMP
    // alone.
    EXPECT_EQ(exifTag(photo, "XMP-dc:Creator"), "Anna Rossì");
    EXPECT_EQ(exifTag(photo, "EXIF:Artist"), "Anna Rossì");
    EXPECT_EQ(exifTag(photo, "IPTC:By-line"), "Anna Rossì");
    EXPECT_EQ(exifTag(photo, "XMP-photoshop:City"), "Genova");

    // Writing the same again changes no byte: nothing is replaced or journalled.
    EXPECT_EQ(CreditWriter::write(kPatch, photo, desk.journal.get(), kDate, std::nullopt), std::nullopt);
    EXPECT_EQ(desk.entries().size(), 1u);

    // The restore works from the entry as read back from the journal file, so what it needs must
    // survive being stored as text.
    CreditWriter::restore(desk.entries().front());
    EXPECT_EQ(test::readBytes(photo), original);

    // A packet exiftool wrote comes back as it was, its padding included.
    const auto packeted = desk.jpeg("IMG_2.jpg", "-XMP-dc:Title=Molo -XMP-photoshop:City=Roma");
    const auto packetedBytes = test::readBytes(packeted);
    // This photo already has an XMP packet, so its metadata is changed where the first photo's was
    // added. The restore must bring back the old packet and not just remove the new one.
    const auto second =
        CreditWriter::write(kPatch, packeted, desk.journal.get(), kDate, CreditPhoto::currentFields(packeted));
    ASSERT_TRUE(second);
    EXPECT_EQ(exifTag(packeted, "XMP-photoshop:City"), "Genova");
    CreditWriter::restore(*second);
    EXPECT_EQ(test::readBytes(packeted), packetedBytes);
}

TEST(CreditWriter, givesARawANewSidecarAndTrashesItOnRestore) {
    Desk desk;
    const auto photo = desk.raw("IMG.CR3");
    // The plan is empty fields because the RAW has no sidecar yet, which matches what is on disk.
    const auto entry = CreditWriter::write(kPatch, photo, desk.journal.get(), kDate, IPTCFields());
    ASSERT_TRUE(entry);
    const auto sidecar = desk.folder / "IMG.xmp";
    EXPECT_EQ(entry->sidecar, sidecar.string());
    // An absent before text is what marks the sidecar as made by this write. The restore then
    // moves the file to the trash, having no older text to put back.
    EXPECT_EQ(entry->before, std::nullopt);
    EXPECT_EQ(entry->after, test::readText(sidecar));
    EXPECT_EQ(test::readText(photo), "raw bytes");
    EXPECT_EQ(exifTag(sidecar, "XMP-dc:Creator"), "Anna Rossì");
    // The journal text parses as one JSON value because it holds a single line at this point.
    const auto line = nlohmann::json::parse(desk.journalText());
    EXPECT_TRUE(line.contains("after"));
    // A missing before is left out of the line altogether, not stored as null.
    EXPECT_FALSE(line.contains("before"));

    CreditWriter::restore(*entry);
    EXPECT_FALSE(fs::exists(sidecar));
    // The home of this test has its own trash, laid out as the desktop standard has it: the file
    // under files, and a note of its old path under info.
    const auto trash = desk.home.dir / "home/.local/share/Trash";
    EXPECT_TRUE(fs::exists(trash / "files/IMG.xmp"));
    EXPECT_NE(test::readText(trash / "info/IMG.xmp.trashinfo").find("Path=" + sidecar.string()), std::string::npos);

    // An existing sidecar comes back byte for byte; sidecarOnly sends a JPEG's credit there too.
    const auto jpeg = desk.jpeg("J.jpg");
    const auto jpegBytes = test::readBytes(jpeg);
    // The upper-case extension checks that an existing sidecar is found whatever its letter case.
    // Missing it would leave two sidecars, J.XMP and J.xmp, for one photo.
    const auto existing = desk.sidecar("J.XMP");
    const auto before = test::readText(existing);
    // The last argument is sidecarOnly. Without it a JPEG's credit goes into the file, whose bytes
    // are checked below to be untouched.
    const auto second = CreditWriter::write(kPatch, jpeg, desk.journal.get(), kDate, std::nullopt, true);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->sidecar, existing.string()) << "the sidecar's name as it is on disk";
    EXPECT_EQ(second->before, before);
    EXPECT_EQ(exifTag(existing, "XMP-dc:Title"), "Molo");
    EXPECT_EQ(test::readBytes(jpeg), jpegBytes);
    CreditWriter::restore(*second);
    EXPECT_EQ(test::readText(existing), before);
}

TEST(CreditWriter, writesNothingWhenNothingWouldChange) {
    Desk desk;
    const auto raw = desk.raw("R.CR3");
    const auto held = desk.raw("H.NEF");
    desk.sidecar("H.xmp");
    // Compared at the end to show that a write with no effect leaves the sidecar's text alone, the
    // date inside it included.
    const auto heldText = test::readText(desk.folder / "H.xmp");
    struct Case {
        const char* name;
        IPTCPatch patch;
        fs::path photo;
    };
    // Three ways to have no effect: nothing asked for, the values already there, and a creator
    // cleared where there was none. The last must not create a sidecar that says nothing.
    const Case cases[] = {
        {"empty patch", IPTCPatch(), raw},
        {"value already there", IPTCPatch({{F::creator, "Bruno Verdi"}}, {"mare"}), held},
        {"no sidecar, template unchanged", IPTCPatch({{F::creator, ""}}, {}), raw},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CreditWriter::write(c.patch, c.photo, desk.journal.get(), kDate, CreditPhoto::currentFields(c.photo)),
                  std::nullopt);
    }
    EXPECT_FALSE(fs::exists(desk.folder / "R.xmp"));
    EXPECT_EQ(test::readText(desk.folder / "H.xmp"), heldText);
    EXPECT_FALSE(fs::exists(desk.journal->url()));

    // An empty patch does not even take the lock: a lock folder that cannot be made is no matter.
    test::ScopedEnv noLock("VARNELT_LOCK_DIR", (desk.folder / "R.CR3" / "locks").string());
    // The lock folder would lie below R.CR3, which is a regular file, so creating it must fail.
    // Getting nullopt instead of an exception shows that the empty patch returned before any
    // locking.
    EXPECT_EQ(CreditWriter::write(IPTCPatch(), raw, desk.journal.get(), kDate, std::nullopt), std::nullopt);
}

TEST(CreditWriter, refusesAFieldAnotherProgramChangedSinceThePlan) {
    Desk desk;
    const auto jpeg = desk.jpeg("C.jpg", "-XMP-dc:Creator=Bruno");
    const auto raw = desk.raw("C.CR3");
    desk.sidecar("C.xmp");
    const IPTCPatch creator({{F::creator, "Anna Rossì"}}, {});
    // Each pair is the photo and the file that holds its values: the JPEG itself, or the RAW's
    // sidecar. The same check has to hold for both.
    for (const auto& [photo, file] : {std::pair{jpeg, jpeg}, std::pair{raw, desk.folder / "C.xmp"}}) {
        SCOPED_TRACE(photo.filename().string());
        // Taken once and used for both writes, so it still has the first creator when the second
        // write compares it with the file.
        const auto planned = CreditPhoto::currentFields(photo);
        // A field the patch does not write may change: the write goes on (and is undone).
        test::run("exiftool -q -overwrite_original -XMP-photoshop:City=Roma '" + file.string() + "'");
        const auto entry = CreditWriter::write(creator, photo, desk.journal.get(), kDate, planned);
        ASSERT_TRUE(entry);
        // Puts the creator back to the planned one, so that the refusal further down comes from
        // exiftool's edit and not from the first write.
        CreditWriter::restore(*entry);

        test::run("exiftool -q -overwrite_original -XMP-dc:Creator=Carla '" + file.string() + "'");
        const auto bytes = test::readBytes(file);
        const auto journal = desk.journalText();
        const fs::path& target = photo;  // a lambda takes no structured binding
        // The file now says Carla where the plan saw another name. Going on would overwrite an
        // edit that nobody had seen when the plan was made.
        EXPECT_EQ(writeError([&] { CreditWriter::write(creator, target, desk.journal.get(), kDate, planned); }),
                  WE::changedOnDisk);
        EXPECT_EQ(test::readBytes(file), bytes);
        EXPECT_EQ(desk.journalText(), journal) << "nothing journalled";
    }

    // Only written fields count, trimmed, absent as empty; keywords never.
    const auto fields = [](std::initializer_list<std::pair<const F, std::string>> values) {
        // Builds fields from a short list, so that the calls below show just the values that
        // matter.
        IPTCFields f;
        for (const auto& [field, text] : values) f.setValue(field, text);
        f.keywords = {"x"};
        return f;
    };
    const IPTCPatch patch({{F::creator, "A"}, {F::city, ""}}, {"y"});
    // Nothing here counts as a change: " Bo" with a newline equals "Bo" once trimmed, an absent
    // city equals a blank one, and the title differs but the patch does not write it.
    EXPECT_NO_THROW(CreditWriter::checkUnchanged(patch, fields({{F::creator, " Bo\n"}, {F::title, "T"}}),
                                                 fields({{F::creator, "Bo"}, {F::city, " "}})));
    // The patch clears the city, and clearing is writing too: Roma on one side and nothing on the
    // other is a change.
    EXPECT_EQ(writeError([&] {
                  CreditWriter::checkUnchanged(patch, fields({{F::city, "Roma"}}), IPTCFields());
              }),
              WE::changedOnDisk);
}

TEST(CreditWriter, refusesAReadOnlySidecarAndAJournalThatCannotBeWrittenBeforeTouchingAnything) {
    Desk desk;
    const auto raw = desk.raw("A.CR3");
    const auto sidecar = desk.sidecar("A.xmp");
    const auto jpeg = desk.jpeg("B.jpg");
    const auto readOnly = PhotoFileError::unsafe("sidecar in sola lettura");
    struct Case {
        const char* name;
        std::function<sys::Fault(sys::Call)> script;
        std::optional<unsigned> flags;
    };
    // The first case fails the access check through the hook, and the other two have the hook
    // report the file's attribute flags. No real permission or attribute is set, so the cases do
    // not depend on the user or the file system.
    const Case cases[] = {
        {"not writable", [](sys::Call c) { return c == sys::Call::access ? sys::Fault{EACCES} : sys::Fault{}; }, {}},
        {"immutable", {}, FS_IMMUTABLE_FL},
        {"append only", {}, FS_APPEND_FL},
    };
    const auto before = test::readBytes(sidecar);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScriptedHook hook;
        hook.script = c.script;
        hook.flags = c.flags;
        // The hook is in place for this round of the loop only; it goes before the files are
        // compared below.
        sys::ScopedHook scoped(hook);
        try {
            CreditWriter::write(kPatch, raw, desk.journal.get(), kDate, std::nullopt);
            // Reaching this line means the write went through without an exception.
            ADD_FAILURE();
        } catch (const PhotoFileError& e) { EXPECT_EQ(e, readOnly); }
    }
    EXPECT_EQ(test::readBytes(sidecar), before);
    // The refusal comes before journalling, so no entry is left that would need voiding.
    EXPECT_FALSE(fs::exists(desk.journal->url()));

    // A journal that cannot take the entry stops the write before the file is replaced.
    test::writeText(desk.home.dir / "file", "");
    // The journal's path lies below a regular file, so it can never be opened for writing.
    CreditJournal broken(desk.home.dir / "file" / "x.jsonl");
    const auto jpegBytes = test::readBytes(jpeg);
    // An existing sidecar, a photo written inside and a new sidecar are each tried, since all
    // three must journal first. A file replaced without an entry could not be put back.
    EXPECT_THROW(CreditWriter::write(kPatch, raw, &broken, kDate, std::nullopt), std::system_error);
    EXPECT_THROW(CreditWriter::write(kPatch, jpeg, &broken, kDate, std::nullopt), std::system_error);
    EXPECT_THROW(CreditWriter::write(kPatch, desk.raw("New.CR3"), &broken, kDate, std::nullopt), std::system_error);
    EXPECT_EQ(test::readBytes(sidecar), before);
    EXPECT_EQ(test::readBytes(jpeg), jpegBytes);
    EXPECT_FALSE(fs::exists(desk.folder / "New.xmp"));
    // The full listing also shows that no temporary file stays behind after the failed writes.
    EXPECT_EQ(test::namesIn(desk.folder), (std::vector<std::string>{"A.CR3", "A.xmp", "B.jpg", "New.CR3"}));

    // So does a path the journal cannot encode.
    const auto latin1 = desk.raw("Citt\xe0.CR3");
    // The name has the single byte E0, which is not valid UTF-8 at that place, so it cannot be
    // stored as JSON text. Any exception will do here; what matters is that no sidecar and no
    // entry appear.
    EXPECT_ANY_THROW(CreditWriter::write(kPatch, latin1, desk.journal.get(), kDate, std::nullopt));
    EXPECT_FALSE(fs::exists(desk.folder / "Citt\xe0.xmp"));
    EXPECT_FALSE(fs::exists(desk.journal->url()));
}

// One rule for a photo written inside and for a sidecar: the new file keeps the owner and group
// (root here may give them), a writer that may not give them (the refusal through the seam, as a
// plain user meets it) writes neither and hears whose file it is, and on a card whose file system
// keeps no owners or modes both are written.
TEST(CreditWriter, keepsTheOwnerOfPhotosAndSidecarsOrWritesNeither) {
    // Only root can hand a file to an arbitrary owner, and the expected ids below depend on that.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the files another owner";
    constexpr std::uint64_t ext4 = 0xEF53, vfat = 0x4d44;
    enum class Way { kept, refused, card };
    for (const Way way : {Way::kept, Way::refused, Way::card}) {
        SCOPED_TRACE(static_cast<int>(way));
        Desk desk;
        const auto raw = desk.raw("A.CR3");
        const auto sidecar = desk.sidecar("A.xmp");
        const auto jpeg = desk.jpeg("B.jpg");
        // Done before the bytes are read and the hook is set, so the files really belong to
        // someone else when the write meets them.
        for (const auto& file : {sidecar, jpeg}) ASSERT_EQ(::chown(file.c_str(), 1234, 5678), 0);
        const auto sidecarBefore = test::readBytes(sidecar), jpegBefore = test::readBytes(jpeg);
        test::ScriptedHook hook;
        hook.fileSystem = way == Way::card ? vfat : ext4;
        // Giving the owner fails with the same EPERM in the refused way and on the card. What sets
        // the two apart is the reported file system, which decides whether the failure stops the
        // write. The card also fails to set the mode.
        hook.script = [way](sys::Call c) {
            if (way == Way::refused && c == sys::Call::fchown) return sys::Fault{EPERM};
            if (way == Way::card && c == sys::Call::fchown) return sys::Fault{EPERM};
            if (way == Way::card && c == sys::Call::fchmod) return sys::Fault{ENOSYS};
            return sys::Fault{};
        };
        // The two writes report the same refusal by different types: a PhotoFileError for the
        // photo and OwnerNotKept for the sidecar, so each is caught on its own.
        std::optional<PhotoFileError> jpegError;
        bool sidecarRefused = false;
        {
            sys::ScopedHook scoped(hook);
            try {
                CreditWriter::write(kPatch, jpeg, desk.journal.get(), kDate, std::nullopt);
            } catch (const PhotoFileError& e) { jpegError = e; }
            try {
                CreditWriter::write(kPatch, raw, desk.journal.get(), kDate, std::nullopt);
            } catch (const fileops::OwnerNotKept&) { sidecarRefused = true; }
        }
        if (way == Way::refused) {
            EXPECT_EQ(jpegError, PhotoFileError::anotherOwner());
            EXPECT_TRUE(sidecarRefused);
            EXPECT_EQ(test::readBytes(jpeg), jpegBefore);
            EXPECT_EQ(test::readBytes(sidecar), sidecarBefore);
            EXPECT_EQ(test::namesIn(desk.folder), (std::vector<std::string>{"A.CR3", "A.xmp", "B.jpg"}));
            // The entries were journalled before the replacement failed. Voiding them keeps a
            // later restore from trying to undo writes that never took place.
            EXPECT_TRUE(desk.entries().empty()) << "each entry voided";
            // The checks after this are for the two ways in which both files are written.
            continue;
        }
        EXPECT_EQ(jpegError, std::nullopt);
        EXPECT_FALSE(sidecarRefused);
        EXPECT_EQ(exifTag(jpeg, "XMP-dc:Creator"), "Anna Rossì");
        EXPECT_EQ(exifTag(sidecar, "XMP-dc:Creator"), "Anna Rossì");
        for (const auto& file : {sidecar, jpeg}) {
            struct stat st {};
            // The ids are those of the new file under the old name. A replacement that skipped the
            // owner would show root's here.
            ASSERT_EQ(::lstat(file.c_str(), &st), 0);
            // On the card the owner is the one the file system gives every file.
            if (way == Way::kept) { EXPECT_EQ(std::make_pair(st.st_uid, st.st_gid), std::make_pair(1234u, 5678u)); }
        }
    }
}

TEST(CreditWriter, putsASidecarBackAndVoidsTheEntryWhenItsReReadFails) {
    Desk desk;
    const auto existing = desk.raw("E.CR3");
    const auto sidecar = desk.sidecar("E.xmp");
    const auto before = test::readBytes(sidecar);
    // One photo has a sidecar and the other has none, so both ways of undoing are tried: putting
    // the old text back and taking the new file away.
    const auto fresh = desk.raw("N.CR3");
    for (const auto& photo : {existing, fresh}) {
        SCOPED_TRACE(photo.filename().string());
        // The first read after the sidecar took its new name (the re-read) fails.
        bool renamed = false, failed = false;
        test::ScriptedHook hook;
        // Counts from the moment the new file takes the name, whichever of the three calls does
        // it. Reads before that pass, so the fault hits the re-read and not the planning.
        hook.script = [&](sys::Call c) {
            if (c == sys::Call::rename || c == sys::Call::renameNoReplace || c == sys::Call::exchange) renamed = true;
            if (c == sys::Call::read && renamed && !failed) {
                // The fault is given once. Putting the sidecar back may have to read as well, and
                // it must be able to.
                failed = true;
                return sys::Fault{EIO};
            }
            return sys::Fault{};
        };
        {
            sys::ScopedHook scoped(hook);
            EXPECT_EQ(writeError([&] { CreditWriter::write(kPatch, photo, desk.journal.get(), kDate, std::nullopt); }),
                      WE::unreadableSidecar);
        }
        // Without this the test could pass for another reason, with the fault never reached.
        EXPECT_TRUE(failed);
    }
    // Checked after the loop, when both photos have been through their failed write.
    EXPECT_EQ(test::readBytes(sidecar), before);
    EXPECT_FALSE(fs::exists(desk.folder / "N.xmp"));
    EXPECT_TRUE(fs::exists(desk.home.dir / "home/.local/share/Trash/files/N.xmp"));
    // Each entry is followed by its voided copy: nothing is left to restore.
    const auto text = desk.journalText();
    // Two photos with two lines each, the entry and its voided copy, make four. The journal is
    // added to and not rewritten, and reading its entries leaves out the voided ones.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);
    EXPECT_TRUE(desk.entries().empty());
}

TEST(CreditWriter, restoresOnlyWhatItWroteAndLeavesLaterChanges) {
    Desk desk;
    const auto photo = desk.raw("P.CR3");
    const auto sidecar = desk.sidecar("P.xmp");
    const auto entry = CreditWriter::write(kPatch, photo, desk.journal.get(), kDate, std::nullopt);
    ASSERT_TRUE(entry);

    // Another program adds a field: only the entry's fields go back, the new one stays.
    test::run("exiftool -q -overwrite_original -XMP-photoshop:Headline=Regata '" + sidecar.string() + "'");
    // The sidecar no longer has the exact text the entry recorded, so putting the old text back
    // would lose the headline. The restore goes field by field instead.
    CreditWriter::restore(*entry);
    const auto after = SidecarIPTC::read(test::readText(sidecar));
    // The creator and the keyword go back to their old values, and the city, absent before the
    // write, is cleared. The title was not part of the patch and stays.
    EXPECT_EQ(after.value(F::creator), "Bruno Verdi");
    EXPECT_EQ(after.value(F::city), "");
    EXPECT_EQ(after.value(F::title), "Molo");
    EXPECT_EQ(after.keywords, std::vector<std::string>{"mare"});
    EXPECT_EQ(exifTag(sidecar, "XMP-photoshop:Headline"), "Regata");

    // Cases where nothing may change.
    const auto again = CreditWriter::write(kPatch, photo, desk.journal.get(), kDate, std::nullopt);
    ASSERT_TRUE(again);
    // The creator is one of the fields the entry wrote, so its value on disk is no longer the one
    // to be undone.
    test::run("exiftool -q -overwrite_original -XMP-dc:Creator=Carla '" + sidecar.string() + "'");
    const auto handEdited = test::readBytes(sidecar);
    // One changed field refuses the whole restore: the city still has the written value, yet it is
    // not put back either.
    EXPECT_EQ(writeError([&] { CreditWriter::restore(*again); }), WE::changedSince);
    EXPECT_EQ(test::readBytes(sidecar), handEdited);

    fs::remove(sidecar);
    EXPECT_EQ(writeError([&] { CreditWriter::restore(*again); }), WE::missing) << "its sidecar existed before";
    // The sidecar was deleted just above, so this write makes a new one, and its entry has no
    // before text.
    const auto made = CreditWriter::write(kPatch, photo, desk.journal.get(), kDate, std::nullopt);
    ASSERT_TRUE(made);
    fs::remove(sidecar);
    // The state before the write was no sidecar, and that is already so. The entry before this one
    // had an older text to return to, which is why the same deletion is an error there.
    EXPECT_NO_THROW(CreditWriter::restore(*made)) << "a sidecar the write made, deleted since";
    EXPECT_FALSE(fs::exists(sidecar));

    // In the file: a photo signed since, a photo gone, an entry without its snapshot.
    const auto jpeg = desk.jpeg("S.jpg");
    const auto inFile = CreditWriter::write(kPatch, jpeg, desk.journal.get(), kDate, std::nullopt);
    ASSERT_TRUE(inFile);
    // A manifest beside the photo under the same base name counts as a signature. Even going back
    // to the old bytes would change a file that has been signed since.
    test::writeText(desk.folder / "S.c2pa", "manifest");
    EXPECT_EQ(writeError([&] { CreditWriter::restore(*inFile); }), WE::signed_);
    fs::remove(desk.folder / "S.c2pa");
    auto bare = *inFile;
    // Without the embedded snapshot there is nothing to rebuild the old metadata from, although
    // the photo itself is still there.
    bare.embedded.reset();
    EXPECT_EQ(writeError([&] { CreditWriter::restore(bare); }), WE::missing);
    fs::remove(jpeg);
    EXPECT_EQ(writeError([&] { CreditWriter::restore(*inFile); }), WE::missing);
}

TEST(CreditWriter, refusesSignedTwinAndUnsupportedTargets) {
    Desk desk;
    const auto signedPhoto = desk.jpeg("S.jpg");
    // The upper-case extension checks that the manifest is recognised whatever its letter case.
    test::writeText(desk.folder / "S.C2PA", "manifest");
    // This RAW has the same base name as the HEIC after it, which makes the HEIC its twin and gets
    // it refused.
    desk.raw("T.NEF");
    const auto twin = desk.raw("T.HEIC");
    const auto movie = desk.raw("V.mov");
    const std::pair<fs::path, WE> cases[] = {
        {signedPhoto, WE::signed_}, {twin, WE::twinOfRaw}, {movie, WE::unsupported}};
    for (const auto& c : cases)
        EXPECT_EQ(writeError([&] { CreditWriter::write(kPatch, c.first, desk.journal.get(), kDate, std::nullopt); }),
                  c.second)
            << c.first;
    EXPECT_FALSE(fs::exists(desk.journal->url()));
    // A lock that timed out comes before the target's refusal.
    EXPECT_EQ(writeError([&] {
                  // The first argument says that the wait for the lock ran out. The target would
                  // be refused as a twin, so getting busy shows which check comes first.
                  CreditWriter::writeLocked(true, twin, kPatch, kDate, CreditTarget::twinOfRaw(), std::nullopt,
                                            nullptr);
              }),
              WE::busy);
}

TEST(CreditWriter, refusesCraftedJournalPathsAndALockFolderThatCannotBeMade) {
    Desk desk;
    const auto photo = desk.raw("IMG.CR3");
    const auto entry = CreditWriter::write(kPatch, photo, desk.journal.get(), kDate, std::nullopt);
    ASSERT_TRUE(entry);
    fs::create_directories(desk.home.dir / "Altro");
    const auto elsewhere = desk.home.dir / "Altro" / "IMG.xmp";
    // The decoys hold exactly the text the entry says it wrote. A restore that looked at the
    // contents alone would accept them, so the check of the paths is what must stop it.
    test::writeText(elsewhere, *entry->after);
    test::writeText(desk.folder / "IMG.txt", *entry->after);
    test::writeText(desk.folder / "Other.xmp", *entry->after);
    // Collects the contents of all regular files under the home, so a change made anywhere in it
    // shows, not just one to the files named in a case.
    const auto snapshot = [&] {
        std::vector<std::vector<std::uint8_t>> all;
        for (const auto& e : fs::recursive_directory_iterator(desk.home.dir.path()))
            if (e.is_regular_file()) all.push_back(test::readBytes(e.path()));
        return all;
    };
    const auto bytes = snapshot();
    // Copies the real entry and swaps the two paths, keeping its date and texts. A case then
    // differs from a valid entry in its paths alone. No sidecar path means an entry for a write
    // inside the photo.
    const auto with = [&](std::string photoPath, std::optional<std::string> sidecarPath) {
        auto crafted = *entry;
        crafted.photo = std::move(photoPath);
        crafted.sidecar = std::move(sidecarPath);
        return crafted;
    };
    const std::string folder = desk.folder.string();
    // Some of these paths lead to the right file once resolved, such as the one with ./ in it.
    // They are refused all the same: a path has to be absolute and already in its plain form.
    const std::pair<const char*, CreditJournalEntry> cases[] = {
        {"sidecar in another folder", with(photo.string(), elsewhere.string())},
        {"../ in the sidecar", with(photo.string(), folder + "/../Altro/IMG.xmp")},
        {"../ in the photo", with(folder + "/../Scatti/IMG.CR3", folder + "/IMG.xmp")},
        {"./ in the photo", with(folder + "/./IMG.CR3", folder + "/IMG.xmp")},
        {"another base name", with(photo.string(), folder + "/Other.xmp")},
        {"a .txt", with(photo.string(), folder + "/IMG.txt")},
        {"a relative photo", with("Scatti/IMG.CR3", std::nullopt)},
        {"an in-file entry for a text file", with(folder + "/IMG.txt", std::nullopt)},
        {"an in-file entry for a RAW", with(photo.string(), std::nullopt)},
        {"a relative sidecar", with(photo.string(), "IMG.xmp")},
        {"a NUL inside", with(photo.string() + std::string(1, '\0') + "x", folder + "/IMG.xmp")},
    };
    const auto refusal = PhotoFileError::unsafe("percorso del registro non accettato");
    for (const auto& [name, crafted] : cases) {
        SCOPED_TRACE(name);
        try {
            CreditWriter::restore(crafted);
            ADD_FAILURE();
        } catch (const PhotoFileError& e) { EXPECT_EQ(e, refusal); }
        // The step that runs under the lock is called directly here, to show that it makes the
        // check itself and does not count on its caller. The false says the lock did not time out.
        EXPECT_THROW(CreditWriter::restoreLocked(false, crafted, photo), PhotoFileError);
    }
    // Compared once after all the cases, so a single restored or trashed file in any of them would
    // show.
    EXPECT_EQ(snapshot(), bytes);
    // Letter case of the name and the extension is no matter.
    EXPECT_NO_THROW(CreditWriter::checkJournalPaths(with(photo.string(), folder + "/img.XMP")));

    // No lock, no write or restore.
    const auto jpeg = desk.jpeg("L.jpg");
    test::ScopedEnv noLock("VARNELT_LOCK_DIR", (photo / "locks").string());
    // A write inside a photo, a write that would make a sidecar and a restore: none may go on
    // unprotected when the lock cannot be had.
    for (const auto& work : std::vector<std::function<void()>>{
             [&] { CreditWriter::write(kPatch, jpeg, desk.journal.get(), kDate, std::nullopt); },
             [&] { CreditWriter::write(kPatch, desk.raw("Z.CR3"), desk.journal.get(), kDate, std::nullopt); },
             [&] { CreditWriter::restore(*entry); }}) {
        try {
            work();
            ADD_FAILURE();
        } catch (const PhotoFileError& e) {
            EXPECT_EQ(e.kind(), PhotoFileError::Case::unsafe);
            // The beginning of the text is compared, because the rest is the system's own reason
            // for the failure.
            EXPECT_EQ(e.why().rfind("blocco della foto non disponibile: ", 0), 0u) << e.why();
        }
    }
    EXPECT_FALSE(fs::exists(desk.folder / "Z.xmp"));
    // The one entry is from the write at the top; the refused ones added nothing.
    EXPECT_EQ(desk.entries(), std::vector{*entry});
}

// What a write gave: its error, or its entry with the paths cut to names (the same set of photos
// lies in two folders).
std::string outcomeOf(const std::optional<CreditJournalEntry>& entry, std::exception_ptr error) {
    // An exception_ptr does not tell its type, so it is thrown again and sorted by handler. The
    // first handler that fits is taken, which is why the general one comes last.
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const CreditWriteError& e) {
            return std::string("credit error ") + e.what();
        } catch (const PhotoFileError& e) { return "photo file error " + e.why(); } catch (const std::exception& e) {
            return std::string("error ") + e.what();
        }
    }
    // No error and no entry is the result of a write that had nothing to change.
    if (!entry) return "nothing";
    return "entry " + fs::path(entry->photo).filename().string() +
           (entry->sidecar ? " sidecar " + fs::path(*entry->sidecar).filename().string() : " in the file");
}

// The group form gives every photo what write() gives it, byte for byte in the files and entry
// for entry in the journal, stops between photos, and its journal puts every file back.
TEST(CreditWriter, writesABatchAsWriteWritesEachPhoto) {
    Desk desk;
    // The same creator and keyword that the sidecar of H.NEF already has, so that photo's outcome
    // is nothing.
    const IPTCPatch creator({{F::creator, "Bruno Verdi"}}, {"mare"});
    struct Photo {
        const char* name;
        IPTCPatch patch;
        bool planChanged;  // the plan was made from another creator than the file's
    };
    // The set mixes photos that are written with ones that are refused or need no change. A
    // failure in the middle must stay with its photo: E.jpg comes after several and is still
    // written.
    const Photo set[] = {
        {"A.jpg", kPatch, false},      {"B.CR3", kPatch, false},       {"C.jpg", kPatch, true},
        {"D.jpg", IPTCPatch(), false}, {"caf\xE9.jpg", kPatch, false},  // a Latin-1 name, as old cards write
        {"E.jpg", kPatch, false},      {"H.NEF", creator, false},      {"S.jpg", kPatch, false},
        {"V.mov", kPatch, false},
    };
    // The JPEGs of all the copies come from this one file, so the folders can be compared byte for
    // byte after the writes.
    const auto jpeg = desk.jpeg("J.jpg", "-XMP-dc:Creator=Bruno -Artist=Bruno");
    // One copy of the set for each form, and one to stop in.
    const auto layOut = [&](const std::string& sub) {
        fs::create_directories(desk.folder / sub);
        std::vector<CreditWriter::BatchItem> items;
        for (const auto& p : set) {
            const std::string name = sub + "/" + p.name;
            const std::string ext = fs::path(p.name).extension().string();
            const auto photo = desk.folder / name;
            if (ext == ".jpg") fs::copy_file(jpeg, photo);
            else desk.raw(name);
            std::optional<IPTCFields> expected;
            if (ext == ".jpg") expected = CreditPhoto::currentFields(photo);
            // Needs an expected value, which only the JPEGs get above. A photo in the set with a
            // changed plan must therefore have the .jpg extension.
            if (p.planChanged) expected->setValue(F::creator, "Zeno");
            items.push_back({photo, p.patch, expected});
        }
        desk.sidecar(sub + "/H.xmp");
        test::writeText(desk.folder / sub / "S.C2PA", "manifest");
        return items;
    };
    // Gives the contents of a folder by file name, so that an additional file, such as a temporary
    // one left behind, makes two folders differ as much as a changed one.
    const auto filesIn = [&](const std::string& sub) {
        std::map<std::string, std::vector<std::uint8_t>> files;
        for (const auto& name : test::namesIn(desk.folder / sub))
            files[name] = test::readBytes(desk.folder / sub / name);
        return files;
    };
    const auto oneByOne = layOut("one"), batch = layOut("batch"), stopped = layOut("stopped");
    const auto before = filesIn("batch");

    std::vector<std::string> expected;
    for (const auto& item : oneByOne) {
        std::optional<CreditJournalEntry> entry;
        std::exception_ptr error;
        try {
            // The error is kept, not examined, so both forms go through the same wording and a
            // difference between them shows as text.
            entry = CreditWriter::write(item.patch, item.photo, desk.journal.get(), kDate, item.expected);
        } catch (...) { error = std::current_exception(); }
        expected.push_back(outcomeOf(entry, error));
    }
    // Fixed outcomes for a few photos. Without them, both forms failing in the same way for all
    // photos would still compare as equal.
    ASSERT_EQ(expected[0], "entry A.jpg in the file");
    ASSERT_EQ(expected[2], "credit error changedOnDisk");
    ASSERT_EQ(expected[4], "credit error unstorableName");  // that photo alone, in both forms
    ASSERT_EQ(expected[5], "entry E.jpg in the file");

    // Takes off the folders, which differ between the copies, and puts the entries in one order,
    // so what remains must be equal between the two journals.
    const auto named = [](std::vector<CreditJournalEntry> entries) {
        for (auto& e : entries) {
            e.photo = fs::path(e.photo).filename().string();
            if (e.sidecar) e.sidecar = fs::path(*e.sidecar).filename().string();
        }
        // Sidecars are written as they come, photos written in the file all together after them.
        std::ranges::sort(entries, {}, &CreditJournalEntry::photo);
        return entries;
    };
    // One group, and a group for each photo (a byte limit that no photo fits in).
    for (const std::uint64_t groupBytes : {CreditWriter::groupByteLimit, std::uint64_t{1}}) {
        SCOPED_TRACE("group bytes " + std::to_string(groupBytes));
        // Each group size has its own journal, so its entries can be compared with those of the
        // single writes without the other round's.
        const auto journal = CreditJournal::create(desk.home.dir / ("registro-" + std::to_string(groupBytes)), kDate);
        const auto results = CreditWriter::writeAll(batch, journal.get(), kDate, {}, groupBytes);
        std::vector<std::string> got;
        for (const auto& r : results) got.push_back(outcomeOf(r.entry, r.error));
        EXPECT_EQ(got, expected);
        EXPECT_EQ(filesIn("batch"), filesIn("one"));
        EXPECT_EQ(named(journal->entries()), named(desk.entries()));

        auto entries = journal->entries();
        // The newest entry goes back first, so a file written twice would pass through its states
        // in reverse.
        std::reverse(entries.begin(), entries.end());
        for (const auto& entry : entries) CreditWriter::restore(entry);
        // Also needed by the second round, which writes to the same folder and has to start from
        // the same bytes.
        EXPECT_EQ(filesIn("batch"), before);
    }

    // Stop is asked before each photo: the first two are written, the rest never started.
    const auto untouched = filesIn("stopped");
    // The answer is no for the first and second photo and yes when asked before the third, so the
    // result has two items and not nine. There is no journal here, which the call accepts.
    int asked = 0;
    const auto part = CreditWriter::writeAll(stopped, nullptr, kDate, [&] { return ++asked > 2; });
    ASSERT_EQ(part.size(), 2u);
    EXPECT_EQ(outcomeOf(part[0].entry, part[0].error), "entry A.jpg in the file");
    EXPECT_EQ(outcomeOf(part[1].entry, part[1].error), "entry B.CR3 sidecar B.xmp");
    auto now = filesIn("stopped");
    EXPECT_NE(now["A.jpg"], untouched.at("A.jpg"));
    EXPECT_TRUE(now.count("B.xmp"));
    // The two files that should differ are taken out of the comparison. The rest must match the
    // listing from before, so nothing was begun for the photos after the stop.
    now.erase("A.jpg");
    now.erase("B.xmp");
    auto rest = untouched;
    rest.erase("A.jpg");
    EXPECT_EQ(now, rest);

    // No lock, nothing written: each photo hears why.
    test::ScopedEnv noLock("VARNELT_LOCK_DIR", (desk.folder / "one" / "A.jpg" / "locks").string());
    const auto refused = CreditWriter::writeAll(batch, desk.journal.get(), kDate);
    ASSERT_EQ(refused.size(), batch.size());
    for (std::size_t i = 0; i < refused.size(); ++i) {
        const auto outcome = outcomeOf(refused[i].entry, refused[i].error);
        // D.jpg has an empty patch and needs no lock. The photo at index 4 has a name that cannot
        // be stored and is refused for that. The others are told of the lock, even the signed one
        // and the film, whose own refusals would come later.
        if (batch[i].patch.isEmpty()) EXPECT_EQ(outcome, "nothing");
        else if (i == 4) EXPECT_EQ(outcome, "credit error unstorableName");
        else EXPECT_NE(outcome.find("blocco della foto non disponibile"), std::string::npos) << outcome;
    }
    EXPECT_EQ(filesIn("batch"), before);
}

// Photos that other programs hold open for writing, or hold a lease on (a file server's oplock),
// are waited for once for the whole group, not each in turn: those let go in time are written,
// those still held when the wait is over are refused as open for writing in another program,
// and the rest are written as ever.
TEST(CreditWriter, waitsOnceForTheWholeGroupForPhotosOtherProgramsHold) {
    constexpr auto wait = std::chrono::milliseconds(500);
    struct Shorter {
        // Setting the wait gives back the one before it, and the destructor restores that, so the
        // shorter wait does not reach other tests even if an assertion leaves this one early.
        explicit Shorter(std::chrono::milliseconds to) : before(SafeReplace::setWriterWait(to)) {}
        ~Shorter() { SafeReplace::setWriterWait(before); }
        std::chrono::milliseconds before;
    } shorter(wait);
    Desk desk;
    const auto jpeg = desk.jpeg("model.jpg");
    enum class Held { no, openForWriting, leaseGivenUp, leaseKept };
    // Nine photos: two that are free, one whose lease is given up in time, one whose lease is kept
    // and five open for writing. Six are refused, and free ones stand at both ends to show that
    // the group goes on around them.
    const std::vector<Held> held = {Held::no,        Held::leaseGivenUp,   Held::openForWriting, Held::openForWriting,
                                    Held::leaseKept, Held::openForWriting, Held::openForWriting, Held::openForWriting,
                                    Held::no};
    std::vector<CreditWriter::BatchItem> items;
    std::vector<fs::path> holding;
    std::vector<test::OtherProgram> others;
    for (std::size_t i = 0; i < held.size(); ++i) {
        const auto photo = desk.folder / ("IMG_" + std::to_string(i) + ".jpg");
        fs::copy_file(jpeg, photo);
        items.push_back({photo, kPatch, std::nullopt});
        if (held[i] == Held::openForWriting) holding.push_back(photo);
        // Given up after a quarter of the wait, 125 of 500 milliseconds, so well before the group
        // stops waiting.
        if (held[i] == Held::leaseGivenUp) others.push_back(test::OtherProgram::holdingWriteLease(photo, wait / 4));
        if (held[i] == Held::leaseKept) others.push_back(test::OtherProgram::holdingWriteLease(photo, std::nullopt));
    }
    // A single program holds all five files open, while each lease has a program of its own.
    others.push_back(test::OtherProgram::holdingOpenForWriting(holding));
    // The holders must have their files before the write starts, or it could slip in ahead of
    // them.
    for (const auto& other : others) ASSERT_TRUE(other.ready());
    const auto untouched = test::readBytes(jpeg);

    // The limit checked at the end is four waits, 2000 milliseconds. The six refused photos waited
    // for in turn would take 3000, so the two ways can be told apart with room for a slow machine.
    const auto start = std::chrono::steady_clock::now();
    const auto results = CreditWriter::writeAll(items, desk.journal.get(), kDate);
    const auto took = std::chrono::steady_clock::now() - start;
    // The others are ended before any check, so a failed assertion does not leave them holding the
    // files.
    for (auto& other : others) other.end();

    ASSERT_EQ(results.size(), items.size());
    for (std::size_t i = 0; i < held.size(); ++i) {
        const auto name = items[i].photo.filename().string();
        const bool refused = held[i] == Held::openForWriting || held[i] == Held::leaseKept;
        EXPECT_EQ(
            outcomeOf(results[i].entry, results[i].error),
            refused ? "photo file error aperto in scrittura da un altro programma" : "entry " + name + " in the file");
        // A refused photo must have the model's bytes still, and a written one must not, so one
        // comparison covers both.
        EXPECT_EQ(test::readBytes(items[i].photo) == untouched, refused) << name;
    }
    // Waits in turn would take at least five times as long.
    EXPECT_LT(took, wait * 4);
}

TEST(CreditWriter, saysBusyAfterTenSecondsWhileAnotherProcessHoldsThePhoto) {
    Desk desk;
    const auto photo = desk.raw("B.CR3");
    // The child tells the parent through this pipe that it has the lock.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t other = ::fork();
    if (other == 0) {
        // The child is first to ask, so it needs no wait. The byte is sent from inside the
        // callback, when the lock is already held.
        PhotoFileLock::run(photo, PhotoFileLock::folder(), 0, [&](bool) {
            char c = 'L';
            (void)!::write(ready[1], &c, 1);
            // Longer than the ten seconds the writer waits, so the lock cannot come free just
            // before the writer gives up.
            std::this_thread::sleep_for(std::chrono::seconds(12));
        });
        ::_exit(0);
    }
    char c = 0;
    // Blocks until the child has sent its byte. Starting the clock earlier would count the child's
    // start as waiting, or let the write take the lock first.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(writeError([&] { CreditWriter::write(kPatch, photo, desk.journal.get(), kDate, std::nullopt); }),
              WE::busy);
    const auto waited = std::chrono::steady_clock::now() - start;
    // A little under ten seconds, to allow for rounding in the timers. A writer that gave up at
    // once or after a shorter wait would fail here.
    EXPECT_GE(waited, std::chrono::milliseconds(9900));
    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    // Being busy is found before anything else is done, so neither a sidecar nor a journal file
    // appears.
    EXPECT_FALSE(fs::exists(desk.folder / "B.xmp"));
    EXPECT_FALSE(fs::exists(desk.journal->url()));
}

}  // namespace
}  // namespace varnelt
