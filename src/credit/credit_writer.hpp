#pragma once
// Writes the credit of one photo (inside the file or into its XMP sidecar) under the photo's
// lock, journals the write before anything is replaced, reads the result back, and puts it back
// from a journal entry. One write keeps one order: lock, target checks, the unchanged check, new
// text or bytes, journal append, replace, read back and verify, and on failure roll back and the
// voided copy. CreditWriter::readSidecar lives with the photo reading (credit_photo.hpp).
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "credit/credit_journal.hpp"
#include "credit/credit_photo.hpp"
#include "credit/credit_target.hpp"
#include "platform/dates.hpp"
#include "sidecar/iptc_patch.hpp"
#include "vocabulary/iptc_fields.hpp"

namespace varnelt::CreditWriter {

// How long a write or restore waits for the photo's lock before it fails with busy.
inline constexpr double lockTimeoutSeconds = 10;

// Writes the patch into the photo's target (its sidecar always, with sidecarOnly) and returns
// the journal entry; none when the patch is empty or no byte would change. With expected values
// a field to be written that no longer holds its expected value fails with changedOnDisk. The
// entry is appended to the journal, when there is one, before the file is replaced. Throws
// CreditWriteError, PhotoFileError (also when no photo lock can be set up), std::system_error
// and TrashError; nothing is left changed then, except where PhotoFileError originalKept says
// where the previous bytes are. A path that is not UTF-8 is refused with unstorableName before
// anything is locked or read; a photo no longer there with missing, and a folder or link where
// a photo written in place was with PhotoFileError notRegularFile.
std::optional<CreditJournalEntry> write(const IPTCPatch& patch, const std::filesystem::path& photo,
                                        CreditJournal* journal, Instant date, const std::optional<IPTCFields>& expected,
                                        bool sidecarOnly = false);

// Many photos written together, for a caller that writes many at once. Each photo keeps the
// order of write(): its target; then, under the locks of all the photos (taken together in one
// fixed order), the target refusals, the unchanged check and the journal entry before anything
// is replaced. Photos written in the file are journalled in one synced append and replaced as
// one group (one sync per folder, not per photo); sidecars are written one by one as write()
// does, so their entries come before the group's. Every temporary of a group is on disk before
// the first exchange: a group closes before its photos' file sizes pass groupBytes and the next
// begins.
// `stopped` is asked before each photo: once it answers true no further photo is started, while
// those already journalled are still replaced, so each photo ends old or new. One result per
// photo started, in order: the entry (none when nothing changed) or what write() would throw;
// a photo whose path is not UTF-8 fails alone with unstorableName and never joins a group.
struct BatchItem {
    std::filesystem::path photo;
    IPTCPatch patch;
    std::optional<IPTCFields> expected;
};
struct BatchResult {
    std::optional<CreditJournalEntry> entry;
    std::exception_ptr error;
};
inline constexpr std::uint64_t groupByteLimit = 256ull << 20;
std::vector<BatchResult> writeAll(const std::vector<BatchItem>& items, CreditJournal* journal, Instant date,
                                  const std::function<bool()>& stopped = {}, std::uint64_t groupBytes = groupByteLimit);

// Puts one photo back as the entry says, unless the values it wrote are no longer all there
// (changedSince). Entries whose paths are not those a write records are refused first.
void restore(const CreditJournalEntry& entry);

// The body of write for a caller that holds the photo's lock itself, taken with
// PhotoFileLock::runRequired (photo_file/photo_lock.hpp) so that it never runs unlocked:
//
//     PhotoFileLock::runRequired(photo, PhotoFileLock::folder(), CreditWriter::lockTimeoutSeconds,
//         [&](bool timedOut) { return CreditWriter::writeLocked(timedOut, photo, patch, date, target,
//                                                               expected, journal); });
std::optional<CreditJournalEntry> writeLocked(bool timedOut, const std::filesystem::path& photo, const IPTCPatch& patch,
                                              Instant date, const CreditTarget& target,
                                              const std::optional<IPTCFields>& expected, CreditJournal* journal);

// The body of restore, for a caller that holds the photo's lock.
void restoreLocked(bool timedOut, const CreditJournalEntry& entry, const std::filesystem::path& photo);

// Fails with changedOnDisk at the first field the patch writes whose value now differs from the
// expected one (both trimmed of white space and newlines, absent as empty).
void checkUnchanged(const IPTCPatch& patch, const IPTCFields& now, const IPTCFields& expected);

// Writes the old text back, or moves a sidecar the write made to the Trash.
void rollBack(const std::optional<std::string>& oldText, const std::filesystem::path& sidecar);

// A journal is outside input: its photo must be an absolute path without "." or ".." (and
// without a NUL), its sidecar one in the photo's folder named as the photo (letter case aside)
// with the extension xmp in any case; an entry without a sidecar must name a photo the writer
// writes in place (CreditTarget::of embedded). Anything else throws
// PhotoFileError::unsafe("percorso del registro non accettato").
void checkJournalPaths(const CreditJournalEntry& entry);

}  // namespace varnelt::CreditWriter
