#include "credit/credit_writer.hpp"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <span>
#include <system_error>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include "credit/credit_write_error.hpp"
#include "photo_file/content_credentials.hpp"
#include "photo_file/embedded_iptc.hpp"
#include "photo_file/photo_file_error.hpp"
#include "photo_file/photo_lock.hpp"
#include "photo_file/safe_replace.hpp"
#include "platform/byte_span.hpp"
#include "platform/file_ops.hpp"
#include "platform/lease_wait.hpp"
#include "platform/path_text.hpp"
#include "platform/sys_seam.hpp"
#include "platform/trash.hpp"
#include "platform/unicode.hpp"
#include "sidecar/sidecar.hpp"
#include "sidecar/sidecar_iptc.hpp"
#include "sidecar/sidecar_writer_replace.hpp"
#include "sidecar/xmp_text.hpp"
#include "vocabulary/casa_comune.hpp"

namespace varnelt {

namespace {

namespace fs = std::filesystem;
using Case = CreditWriteError::Case;

constexpr const char* kReadOnlySidecar = "sidecar in sola lettura";
constexpr const char* kUneditable = "XMP con un campo IPTC in una forma che non si sa cambiare";

// The path a journal records: absolute and standardized, as given (links not followed).
std::string journalPath(const fs::path& path) {
    std::error_code ec;
    const auto absolute = fs::absolute(path, ec);
    return standardizedPath(ec ? path : absolute).string();
}

bool existsOnDisk(const fs::path& path) {
    struct stat st {};
    return sys::lstat(path.c_str(), &st) == 0;
}

IPTCFields fieldsOf(const std::optional<std::string>& text) { return text ? SidecarIPTC::read(*text) : IPTCFields(); }

void replaceSidecar(const std::string& text, const fs::path& sidecar) {
    SidecarWriter::replace(bytesOf(text), sidecar, /*barrier=*/false);
}

// A failed write's entry is cancelled in the journal; an error of that append changes nothing
// about the error the caller gets.
void appendVoided(CreditJournal* journal, const CreditJournalEntry& entry) noexcept {
    if (!journal) return;
    try {
        journal->append(entry.voidedCopy());
    } catch (...) {}
}

bool readOnly(const fs::path& sidecar) {
    return sys::access(sidecar.c_str(), W_OK) != 0 || fileops::isImmutableOrAppendOnly(sidecar);
}

CreditJournalEntry newEntry(const fs::path& photo, const IPTCPatch& patch, Instant date) {
    CreditJournalEntry entry;
    entry.photo = journalPath(photo);
    entry.written = patch;
    entry.date = std::chrono::floor<std::chrono::seconds>(date);
    return entry;
}

// An in-file write's entry, completed and journalled just before the photo is replaced.
struct Inside {
    CreditJournalEntry entry;
    bool filled = false;
    bool journalled = false;

    void fill(const EmbeddedIPTC::Written& w) {
        entry.embedded = w.before;
        entry.notes = w.notes;
        filled = true;
    }
};

// What a failed in-file write gives its caller: a signed photo's refusal as the credit error,
// anything else as it came, after voiding a journalled entry; but when the new bytes are in
// place and the old ones elsewhere (originalKept), the entry must stay restorable.
std::exception_ptr failedInside(std::exception_ptr error, CreditJournal* journal, const Inside& inside) {
    try {
        std::rethrow_exception(error);
    } catch (const PhotoFileError& e) {
        if (e == ContentCredentials::refusal()) return std::make_exception_ptr(CreditWriteError(Case::signed_));
        if (e.kind() == PhotoFileError::Case::originalKept) return error;
    } catch (...) {}
    if (inside.journalled) appendVoided(journal, inside.entry);
    return error;
}

// The unchanged check of an in-file write, run by the write on the bytes it reads anyway; the
// patch and the expected values must outlive the write.
EmbeddedIPTC::CheckCurrent unchangedSince(const IPTCPatch& patch, const std::optional<IPTCFields>& expected) {
    if (!expected) return {};
    return [&patch, &expected](const IPTCFields& now) { CreditWriter::checkUnchanged(patch, now, *expected); };
}

std::optional<CreditJournalEntry> writeInside(const fs::path& photo, const IPTCPatch& patch, Instant date,
                                              const std::optional<IPTCFields>& expected, CreditJournal* journal,
                                              CreditJournalEntry entry) {
    Inside inside{std::move(entry)};
    try {
        const auto written = EmbeddedIPTC::write(
            patch, date, photo,
            [&](const EmbeddedIPTC::Written& w) {
                inside.fill(w);
                if (journal) journal->append(inside.entry);
                inside.journalled = true;
            },
            unchangedSince(patch, expected));
        if (!written) return std::nullopt;
        return std::move(inside.entry);
    } catch (...) { std::rethrow_exception(failedInside(std::current_exception(), journal, inside)); }
}

std::optional<CreditJournalEntry> writeSidecar(const fs::path& sidecar, const IPTCPatch& patch, Instant date,
                                               const std::optional<IPTCFields>& expected, CreditJournal* journal,
                                               CreditJournalEntry entry) {
    const auto old = CreditWriter::readSidecar(sidecar);
    if (expected) CreditWriter::checkUnchanged(patch, fieldsOf(old), *expected);
    if (old && readOnly(sidecar)) throw PhotoFileError::unsafe(kReadOnlySidecar);
    const auto text = SidecarIPTC::apply(patch, date, old);
    if (!text) throw PhotoFileError::malformed(kUneditable);
    if (old ? *text == *old : *text == SidecarPatch::templateText) return std::nullopt;

    entry.sidecar = journalPath(sidecar);
    entry.before = old;
    entry.after = text;
    if (journal) journal->append(entry);
    try {
        replaceSidecar(*text, sidecar);
    } catch (...) {
        appendVoided(journal, entry);
        throw;
    }
    try {
        EmbeddedIPTC::verifyPatch(patch, fieldsOf(CreditWriter::readSidecar(sidecar)));
        return entry;
    } catch (...) {
        bool rolledBack = true;
        try {
            CreditWriter::rollBack(old, sidecar);
        } catch (...) {
            // The sidecar still holds the journalled text: the entry stays restorable.
            rolledBack = false;
        }
        if (rolledBack) appendVoided(journal, entry);
        throw;
    }
}

void restoreSidecar(const CreditJournalEntry& entry, const fs::path& photo) {
    const fs::path sidecar = *entry.sidecar;
    const auto present = CreditWriter::readSidecar(sidecar);
    if (!present) {
        // A sidecar the write made and someone removed since: nothing left to undo.
        if (!entry.before && existsOnDisk(photo)) return;
        throw CreditWriteError(Case::missing);
    }
    try {
        EmbeddedIPTC::verifyPatch(entry.written, SidecarIPTC::read(*present));
    } catch (const PhotoFileError&) { throw CreditWriteError(Case::changedSince); }

    if (entry.after && *present == *entry.after) {
        if (entry.before) replaceSidecar(*entry.before, sidecar);
        else (void)Trash::trashItem(sidecar);
        return;
    }
    // Changed since, but still holding what was written: undo only the written fields.
    const auto undo = entry.written.inverse(fieldsOf(entry.before));
    const auto text = SidecarIPTC::apply(undo, std::chrono::system_clock::now(), present);
    if (!text) throw PhotoFileError::malformed(kUneditable);
    if (*text == *present) return;
    replaceSidecar(*text, sidecar);
    EmbeddedIPTC::verifyPatch(undo, fieldsOf(CreditWriter::readSidecar(sidecar)));
}

void restoreInside(const CreditJournalEntry& entry, const fs::path& photo) {
    if (!existsOnDisk(photo)) throw CreditWriteError(Case::missing);
    try {
        EmbeddedIPTC::verifyPatch(entry.written, EmbeddedIPTC::read(photo).fields);
    } catch (const PhotoFileError& e) {
        if (e.kind() != PhotoFileError::Case::verificationFailed) throw;
        throw CreditWriteError(Case::changedSince);
    }
    if (!entry.embedded) throw CreditWriteError(Case::missing);
    try {
        EmbeddedIPTC::restore(*entry.embedded, entry.written, photo);
    } catch (const PhotoFileError& e) {
        if (e == ContentCredentials::refusal()) throw CreditWriteError(Case::signed_);
        throw;
    }
}

// An absolute path of plain names: no ".", "..", or NUL that would make it name another file.
bool plainAbsolute(const std::string& path) {
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) return false;
    for (const auto& part : fs::path(path))
        if (part == "." || part == "..") return false;
    return true;
}

// A journal stores the path as text: a name that is not UTF-8 could not be found again by an
// undo, so that photo is refused before anything is locked, read or grouped.
void refuseUnstorableName(const fs::path& photo) {
    if (!isStorableAsText(photo)) throw CreditWriteError(Case::unstorableName);
}

// The target, after the checks of what is at the photo's path now: a photo gone since it was
// read is missing (a RAW's sidecar would otherwise be written for nothing), and one written in
// place must be a file of its own, not a folder or a link put in its place.
CreditTarget targetOf(const fs::path& photo, bool sidecarOnly) {
    struct stat st {};
    const bool found = sys::lstat(photo.c_str(), &st) == 0;
    if (!found && (errno == ENOENT || errno == ENOTDIR)) throw CreditWriteError(Case::missing);
    auto target = CreditTarget::of(photo);
    if (target.caso() == CreditTarget::Case::embedded) {
        if (found && !S_ISREG(st.st_mode)) throw PhotoFileError::notRegularFile();
        try {
            if (ContentCredentials::isPresent(photo)) target = CreditTarget::signed_();
        } catch (const fs::filesystem_error& e) {
            // Another program's lease on the photo outlasted the wait: as one holding it open.
            if (e.code() == std::errc::operation_would_block) throw PhotoFileError::openForWriting();
            throw;
        }
    }
    if (sidecarOnly && (target.caso() == CreditTarget::Case::embedded || target.caso() == CreditTarget::Case::signed_))
        target = CreditTarget::sidecar(Sidecar::url(photo));
    return target;
}

}  // namespace

namespace CreditWriter {

std::optional<CreditJournalEntry> write(const IPTCPatch& patch, const fs::path& photo, CreditJournal* journal,
                                        Instant date, const std::optional<IPTCFields>& expected, bool sidecarOnly) {
    if (patch.isEmpty()) return std::nullopt;
    refuseUnstorableName(photo);
    // Every open of the photo waits for another program's lease on it within one wait.
    fileops::LeaseWait wait(SafeReplace::writerWait());
    const auto target = targetOf(photo, sidecarOnly);
    return PhotoFileLock::runRequired(photo, PhotoFileLock::folder(), lockTimeoutSeconds, [&](bool timedOut) {
        return writeLocked(timedOut, photo, patch, date, target, expected, journal);
    });
}

std::optional<CreditJournalEntry> writeLocked(bool timedOut, const fs::path& photo, const IPTCPatch& patch,
                                              Instant date, const CreditTarget& target,
                                              const std::optional<IPTCFields>& expected, CreditJournal* journal) {
    if (timedOut) throw CreditWriteError(Case::busy);
    refuseUnstorableName(photo);
    CreditJournalEntry entry = newEntry(photo, patch, date);
    switch (target.caso()) {
    case CreditTarget::Case::twinOfRaw: throw CreditWriteError(Case::twinOfRaw);
    case CreditTarget::Case::signed_: throw CreditWriteError(Case::signed_);
    case CreditTarget::Case::unsupported: throw CreditWriteError(Case::unsupported);
    case CreditTarget::Case::embedded: return writeInside(photo, patch, date, expected, journal, std::move(entry));
    case CreditTarget::Case::sidecar:
        return writeSidecar(target.sidecarURL(), patch, date, expected, journal, std::move(entry));
    }
    throw CreditWriteError(Case::unsupported);
}

std::vector<BatchResult> writeAll(const std::vector<BatchItem>& items, CreditJournal* journal, Instant date,
                                  const std::function<bool()>& stopped, std::uint64_t groupBytes) {
    // One wait for all the photos other programs hold, not one each in turn.
    fileops::LeaseWait wait(SafeReplace::writerWait());
    // The target of each photo to write, or why there is none; photos with nothing to write
    // take no lock.
    std::vector<std::optional<CreditTarget>> targets(items.size());
    std::vector<std::exception_ptr> targetErrors(items.size());
    std::vector<fs::path> locked;
    std::vector<std::size_t> lockOf(items.size(), 0);
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].patch.isEmpty()) continue;
        try {
            refuseUnstorableName(items[i].photo);
            targets[i] = targetOf(items[i].photo, false);
        } catch (...) {
            targetErrors[i] = std::current_exception();
            continue;
        }
        lockOf[i] = locked.size();
        locked.push_back(items[i].photo);
    }
    return PhotoFileLock::runRequiredAll(
        locked, PhotoFileLock::folder(), lockTimeoutSeconds, [&](const std::vector<PhotoFileLock::LockState>& locks) {
            std::vector<BatchResult> results;
            results.reserve(items.size());
            // The in-file writes, replaced together once every photo is journalled.
            std::vector<Inside> inside;
            inside.reserve(items.size());
            std::vector<std::size_t> resultOf;
            std::vector<EmbeddedIPTC::WriteJob> jobs;
            std::uint64_t heldBytes = 0;
            const auto replaceGroup = [&] {
                if (jobs.empty()) return;
                // Every entry of the group in one synced append, before the first photo is replaced.
                const auto outcomes = EmbeddedIPTC::writeAll(jobs, date, [&] {
                    std::vector<CreditJournalEntry> entries;
                    for (const auto& in : inside)
                        if (in.filled) entries.push_back(in.entry);
                    if (journal) journal->appendAll(entries);
                    for (auto& in : inside) in.journalled = in.filled;
                });
                for (std::size_t k = 0; k < jobs.size(); ++k) {
                    auto& result = results[resultOf[k]];
                    if (outcomes[k].error) result.error = failedInside(outcomes[k].error, journal, inside[k]);
                    else if (outcomes[k].written) result.entry = std::move(inside[k].entry);
                }
                inside.clear();
                resultOf.clear();
                jobs.clear();
                heldBytes = 0;
            };
            for (std::size_t i = 0; i < items.size(); ++i) {
                if (stopped && stopped()) break;
                const auto& item = items[i];
                auto& result = results.emplace_back();
                if (item.patch.isEmpty()) continue;
                if (targetErrors[i]) {
                    result.error = targetErrors[i];
                    continue;
                }
                const auto& lock = locks[lockOf[i]];
                try {
                    if (!lock.unavailable.empty()) throw PhotoFileLock::unavailable(lock.unavailable);
                    if (lock.timedOut || targets[i]->caso() != CreditTarget::Case::embedded) {
                        result.entry = writeLocked(lock.timedOut, item.photo, item.patch, date, *targets[i],
                                                   item.expected, journal);
                        continue;
                    }
                } catch (...) {
                    result.error = std::current_exception();
                    continue;
                }
                // Every temporary of a group is on disk before the first exchange: a group stops
                // growing at groupBytes of photos, which bounds the room it needs beside them.
                std::error_code unknown;
                const std::uintmax_t size = fs::file_size(item.photo, unknown);
                const std::uint64_t bytes = unknown ? 0 : static_cast<std::uint64_t>(size);
                if (!jobs.empty() && heldBytes + bytes > groupBytes) replaceGroup();
                heldBytes += bytes;
                inside.push_back({newEntry(item.photo, item.patch, date)});
                resultOf.push_back(results.size() - 1);
                jobs.push_back({item.photo, item.patch,
                                [&inside, k = inside.size() - 1](const auto& w) { inside[k].fill(w); },
                                unchangedSince(item.patch, item.expected)});
            }
            replaceGroup();
            return results;
        });
}

void restore(const CreditJournalEntry& entry) {
    checkJournalPaths(entry);
    fileops::LeaseWait wait(SafeReplace::writerWait());
    const fs::path photo = entry.photo;
    PhotoFileLock::runRequired(photo, PhotoFileLock::folder(), lockTimeoutSeconds,
                               [&](bool timedOut) { restoreLocked(timedOut, entry, photo); });
}

void restoreLocked(bool timedOut, const CreditJournalEntry& entry, const fs::path& photo) {
    checkJournalPaths(entry);
    if (timedOut) throw CreditWriteError(Case::busy);
    if (entry.sidecar) restoreSidecar(entry, photo);
    else restoreInside(entry, photo);
}

void checkUnchanged(const IPTCPatch& patch, const IPTCFields& now, const IPTCFields& expected) {
    for (const auto& [field, value] : patch.values) {
        (void)value;
        if (unicode::trimWhiteSpaceAndNewlines(now.value(field)) !=
            unicode::trimWhiteSpaceAndNewlines(expected.value(field)))
            throw CreditWriteError(Case::changedOnDisk);
    }
}

void rollBack(const std::optional<std::string>& oldText, const fs::path& sidecar) {
    if (oldText) replaceSidecar(*oldText, sidecar);
    else if (existsOnDisk(sidecar)) (void)Trash::trashItem(sidecar);
}

void checkJournalPaths(const CreditJournalEntry& entry) {
    const auto refuse = [] { throw PhotoFileError::unsafe("percorso del registro non accettato"); };
    if (!plainAbsolute(entry.photo)) refuse();
    // An in-file entry may only name a file the writer would have written in place.
    if (!entry.sidecar) {
        if (CreditTarget::of(entry.photo).caso() != CreditTarget::Case::embedded) refuse();
        return;
    }
    const fs::path photo = entry.photo;
    const fs::path sidecar = *entry.sidecar;
    if (!plainAbsolute(*entry.sidecar) || sidecar.parent_path() != photo.parent_path()) refuse();
    if (unicode::lowercased(pathExtension(sidecar)) != "xmp") refuse();
    if (unicode::lowercased(deletingPathExtension(sidecar.filename()).string()) !=
        unicode::lowercased(deletingPathExtension(photo.filename()).string()))
        refuse();
}

}  // namespace CreditWriter

}  // namespace varnelt
