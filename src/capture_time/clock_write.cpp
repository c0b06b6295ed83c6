/*
 * Moves a photo's capture dates and records the move in a clock mark, keeping the two in step when
 * a write fails or is interrupted. plan() works out the shift and the new mark, apply() carries
 * them out under the photo's lock and verifies them, and undo() reverses them from the record
 * apply() returned. intent() captures the state on both sides of a planned write, from which
 * reconcile() can later finish it, roll it back or leave the files alone. The last functions
 * answer a narrower question, whether an image's mark is valid, without throwing.
 */
#include "capture_time/clock_write.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <cmath>
#include <set>

#include "capture_time/date_field.hpp"
#include "capture_time/embedded_marks.hpp"
#include "capture_time/exif_date.hpp"
#include "capture_time/xmp_helpers.hpp"
#include "photo_file/embedded_iptc.hpp"
#include "photo_file/file_head.hpp"
#include "photo_file/photo_file_error.hpp"
#include "photo_file/photo_format.hpp"
#include "photo_file/photo_lock.hpp"
#include "photo_file/safe_replace.hpp"
#include "platform/byte_span.hpp"
#include "platform/integer_text.hpp"
#include "platform/sys_seam.hpp"
#include "platform/unicode.hpp"
#include "sidecar/sidecar.hpp"
#include "sidecar/sidecar_writer_replace.hpp"
#include "vocabulary/lettura_sicura.hpp"

namespace varnelt::ClockWrite {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNotOurs = "il segno nel file è un altro";

PhotoFileError sharedSidecar() {
    return PhotoFileError::unsafe("il sidecar NOME.xmp è di un'altra foto con lo stesso nome");
}

std::string lowerStem(const fs::path& p) { return unicode::lowercased(p.stem().string()); }

std::string_view textOf(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::span<const std::uint8_t> bytesOfText(const std::string& text) { return bytesOf(text); }

// Runs the body while the photo's lock is held. The functions whose names end in Locked do not
// take the lock themselves and count on being called this way.
template <class Body>
auto underLock(const fs::path& photo, Body&& body) {
    return PhotoFileLock::runHeld(photo, PhotoFileLock::folder(), kLockWaitSeconds, std::forward<Body>(body));
}

std::optional<std::string> principalText(std::span<const std::uint8_t> bytes) {
    auto principal = DateField::principal(DateField::locate(bytes));
    if (!principal) return std::nullopt;
    return std::move(principal->value);
}

// A missing sidecar is fine, since write() then starts from the empty packet. Bytes that are not
// UTF-8 are an error, so a sidecar in an unknown encoding is not written over.
std::optional<std::string> decodedSidecar(const std::optional<ByteVector>& bytes) {
    if (!bytes) return std::nullopt;
    const auto text = textOf(*bytes);
    if (!unicode::isValidUTF8(text)) throw PhotoFileError::malformed("sidecar non leggibile");
    return std::string(text);
}

// The sidecar write every clock write uses: synced, the folder too.
void storeSidecar(const fs::path& sidecar, std::span<const std::uint8_t> bytes) {
    SidecarWriter::replace(bytes, sidecar, false);
}

// Removes the sidecar when it is a regular file; nothing there is fine.
void deleteSidecar(const fs::path& sidecar) {
    // lstat does not follow links, so a symbolic link at this path is refused below instead of
    // being deleted.
    struct stat st {};
    if (sys::lstat(sidecar.c_str(), &st) != 0) {
        if (errno == ENOENT) return;
        throw PhotoFileError::io("sidecar: " + std::string(std::strerror(errno)));
    }
    if (!S_ISREG(st.st_mode)) throw PhotoFileError::unsafe("percorso del registro non accettato");
    // The file may vanish between the two calls; it is gone either way, so ENOENT is no error.
    if (sys::unlink(sidecar.c_str()) != 0 && errno != ENOENT)
        throw PhotoFileError::io("sidecar: " + std::string(std::strerror(errno)));
}

// No earlier bytes means there was no sidecar before the write, so restoring that state means
// deleting the file.
void restoreSidecar(const fs::path& sidecar, const std::optional<ByteVector>& before) {
    if (before) storeSidecar(sidecar, *before);
    else deleteSidecar(sidecar);
}

bool isBareDNGFile(const fs::path& photo) { return EmbeddedState::isBareDNG(SafeReplace::readPhoto(photo).bytes); }

// Any of the clock properties in the texts, whether or not they read as a mark.
bool holdsClockProperty(std::string_view text) {
    for (auto name : {"varnelt:ClockOriginal", "varnelt:ClockOffset", "varnelt:ClockBody", "varnelt:ClockWritten",
                      "varnelt:ClockFile"})
        if (xmpValue(name, text)) return true;
    return false;
}

// Looks more widely than ClockMark::find(): a lone ClockBody or an offset that does not parse
// counts too. reconcileLocked() needs this, because find() reports such remains as no mark and
// they would be overwritten.
bool photoHoldsClockProperty(const ClockWriteIntent& intent, std::span<const std::uint8_t> bytes) {
    for (const auto& range : xmpPacketRanges(Bytes::borrowing(bytes)))
        if (holdsClockProperty(
                textOf(bytes.subspan(static_cast<std::size_t>(range.start), static_cast<std::size_t>(range.length())))))
            return true;
    // The sidecar recorded in the intent and the one the photo would use now can differ, so both
    // are examined.
    for (const auto& sidecar : {intent.sidecar.value_or(sidecarURL(intent.url)), sidecarURL(intent.url)}) {
        const auto read = LetturaSicura::leggi(sidecar);
        if (read.caso() == LetturaSicura::Case::letto && holdsClockProperty(textOf(*read.dati()))) return true;
        if (read.caso() == LetturaSicura::Case::illeggibile) return true;  // cannot tell: not ours to write
    }
    return false;
}

}  // namespace

// The offset is the total correction from the uncorrected time, not an addition to an earlier one.
// An empty result means there is nothing to do; a photo that cannot be corrected throws.
std::optional<ClockWritePlan> plan(const fs::path& photo, double offset, const std::optional<std::string>& body,
                                   Instant written, const TimeZone& zone) {
    const auto found = ClockMark::find(photo, zone);
    // When the date matches neither the mark's original nor its corrected time, the uncorrected
    // time is unknown and no shift can be derived from it.
    if (found && found->validity == ClockMark::Validity::inconsistent) throw PhotoFileError::inconsistentClockMark();
    std::optional<ClockMark> existing;
    // A stale mark is not taken as existing: the photo shows its original date, so it is planned
    // like an uncorrected one.
    if (found && found->validity == ClockMark::Validity::valid) existing = found->mark;
    const double rounded = std::round(offset);
    // Converting a double outside the 64-bit range to an integer is undefined, so values near the
    // limit of about 9.22e18 are refused first, along with infinity and NaN.
    if (!std::isfinite(rounded) || rounded < -9.2e18 || rounded > 9.2e18)
        throw PhotoFileError::malformed("spostamento non valido");
    const auto whole = static_cast<std::int64_t>(rounded);
    // Repeating the offset in force, or asking for 0 without a valid mark, changes nothing. Asking
    // for 0 over a mark of 3600 does go on, and moves the dates back by an hour.
    if (whole == (existing ? existing->offset : 0)) return std::nullopt;

    const ClockMarkPlace where = place(photo);
    const auto bytes = SafeReplace::readPhoto(photo).bytes;
    const auto current = principalText(bytes);
    if (!current) throw PhotoFileError::noCaptureDate();
    std::string uncorrected;
    if (existing) {
        // Keeping the first original through repeated corrections lets each new offset be measured
        // from the same starting point.
        uncorrected = existing->original;
    } else {
        auto iso = ClockMark::xmpDate(*current);
        if (!iso) throw PhotoFileError::noCaptureDate();
        uncorrected = std::move(*iso);
    }
    // A body given by the caller wins; otherwise the one in the existing mark is carried over.
    ClockMark mark{uncorrected, whole, body ? body : (existing ? existing->body : std::nullopt), written,
                   photo.filename().string()};

    const auto outOfRange = PhotoFileError::malformed("data fuori misura: " + *current);
    const auto from = ExifDate::parse(uncorrected);
    const auto target = from ? from->shiftedInZone(whole, zone) : std::nullopt;
    const auto targetDate = target ? ExifDate::parse(*target) : std::nullopt;
    const auto currentDate = ExifDate::parse(*current);
    if (!targetDate || !currentDate) throw outOfRange;
    // The shift is measured from what the photo shows now. With an original of 10:00:00, a mark of
    // 3600 in force and a new offset of 7200, the photo shows 11:00:00, the target is 12:00:00 and
    // the shift is 3600.
    const std::int64_t shift = currentDate->seconds(*targetDate);
    if (shift == 0) return std::nullopt;

    ClockWritePlan result;
    result.url = photo;
    result.time = CaptureTime::plan(photo, bytes, shift);
    result.existing = existing;
    result.mark = std::move(mark);
    result.place = where;
    // Only a stale mark in a sidecar is passed on, because the dates beside it may still carry the
    // old correction; sidecarText() moves them back first.
    if (found && found->validity == ClockMark::Validity::stale && found->source == ClockMark::Source::sidecar)
        result.stale = found->mark;
    result.timeZone = zone;
    return result;
}

ClockMarkPlace place(const fs::path& photo) {
    if (Sidecar::isRaw(photo)) return ClockMarkPlace::sidecar;
    try {
        // The head of the file usually settles the question without reading the whole photo. Any
        // failure here just leads to the full read.
        const auto head = FileHead::load(photo, FileHead::kDefaultLimit);
        if (EmbeddedState::writability(head.data, photo) != EmbeddedState::Writability::notInPlace)
            return ClockMarkPlace::embedded;
    } catch (const std::exception&) {
        // Decided on the whole file below.
    }
    const auto bytes = SafeReplace::readPhoto(photo).bytes;
    const auto format = sniffPhotoFormat(bytes);
    if (format == PhotoFormat::tiff) {
        // A TIFF longer than the head that the head could not answer for.
        try {
            if (EmbeddedState::writability(bytes, photo) != EmbeddedState::Writability::notInPlace)
                return ClockMarkPlace::embedded;
        } catch (const PhotoFileError&) {}
        // A TIFF that cannot be rewritten in place is accepted only as a bare DNG, whose mark goes
        // to a sidecar; others are refused.
        if (!EmbeddedState::isBareDNG(bytes)) throw PhotoFileError::unsupportedFormat();
    } else if (format != PhotoFormat::heif && format != PhotoFormat::png) {
        throw PhotoFileError::unsupportedFormat();
    }
    // RAW photos returned at the top, so this test covers just the other formats that use a
    // sidecar.
    if (sidecarTwin(photo)) throw sharedSidecar();
    return ClockMarkPlace::sidecar;
}

fs::path sidecarURL(const fs::path& photo) {
    // An existing sidecar is used only when its stem equals the photo's. For IMG_1.CR3 that
    // accepts IMG_1.xmp, but not IMG_1.CR3.xmp, whose stem is "IMG_1.CR3".
    if (auto existing = Sidecar::existing(photo); existing && lowerStem(*existing) == lowerStem(photo))
        return *existing;
    return Sidecar::url(photo);
}

// Absent and unreadable are kept apart: the first gives an empty result, the second throws, so
// callers do not replace a sidecar they could not read as if it were missing.
std::optional<ByteVector> readSidecar(const fs::path& sidecar) {
    const auto read = LetturaSicura::leggi(sidecar);
    switch (read.caso()) {
    case LetturaSicura::Case::letto: {
        const auto bytes = *read.dati();
        return ByteVector(bytes.begin(), bytes.end());
    }
    case LetturaSicura::Case::assente: return std::nullopt;
    case LetturaSicura::Case::illeggibile: break;
    }
    const auto* error = read.errore();
    const std::string reason =
        error && !error->errorDescription().empty() ? error->errorDescription() : sidecar.filename().string();
    throw PhotoFileError::io("sidecar non leggibile: " + reason);
}

std::optional<std::string> sidecarText(const ClockWritePlan& plan, const std::optional<ByteVector>& current,
                                       bool shiftSidecarDates) {
    auto text = decodedSidecar(current);
    if (plan.stale && shiftSidecarDates && text) {
        // Say a stale mark of 3600 left the sidecar at 11:00:00 while the photo is back at
        // 10:00:00. The sidecar returns to 10:00:00 here and loses the old mark, and a new
        // correction of 7200 then takes both to 12:00:00. Without this step the sidecar would end
        // an hour ahead. If the move back fails, the text goes on as it was.
        const std::int64_t staleShift = plan.stale->wallClockOffset(plan.timeZone).value_or(plan.stale->offset);
        if (auto back = ClockMark::write(*plan.stale, text, -staleShift, std::nullopt)) text = ClockMark::remove(*back);
    }
    if (shiftSidecarDates) return ClockMark::write(plan.mark, text, plan.time.shift, plan.time.dateAfter());
    // No shift and no capture date are passed, so the dates already in the sidecar stay as they
    // are.
    return ClockMark::write(plan.mark, text, 0, std::nullopt);
}

// Makes no change on disk. It needs the state before the write, so it has to be called before
// apply().
ClockWriteIntent intent(const ClockWritePlan& plan) {
    const auto before = plan.time.dateBefore();
    if (!before) throw PhotoFileError::noCaptureDate();
    const auto after = plan.time.dateAfter();
    if (!after) throw PhotoFileError::noCaptureDate();
    ClockWriteIntent result;
    result.url = plan.url;
    result.place = plan.place;
    result.shift = plan.time.shift;
    result.dateBefore = *before;
    result.dateAfter = *after;
    result.before = plan.existing;
    result.after = plan.mark;
    if (plan.place == ClockMarkPlace::sidecar) {
        // The same rule as in applyLocked(): a sidecar's own dates move with the photo's just for
        // RAW photos.
        result.shiftSidecarDates = Sidecar::isRaw(plan.url);
        result.sidecar = sidecarURL(plan.url);
        result.sidecarBefore = readSidecar(*result.sidecar);
        // If no text can be made, sidecarAfter stays empty. A rollback then has no digest to
        // compare and goes by the mark in the sidecar.
        if (auto text = sidecarText(plan, result.sidecarBefore, result.shiftSidecarDates))
            result.sidecarAfter = ByteVector(text->begin(), text->end());
    }
    return result;
}

ClockWriteRecord apply(const ClockWritePlan& plan) {
    auto record = underLock(plan.url, [&] { return applyLocked(plan); });
    // The lock has been released by now; verifyApplied() takes it again if it has to undo.
    verifyApplied(record, plan);
    return record;
}

ClockWriteRecord applyLocked(const ClockWritePlan& plan) {
    if (plan.place == ClockMarkPlace::sidecar) return applySidecar(plan, Sidecar::isRaw(plan.url));
    try {
        return applyEmbedded(plan);
    } catch (const PhotoFileError& error) {
        // A bare DNG refused as unsafe gets a second chance with a sidecar, provided no twin
        // shares it. Other errors and other formats keep the original failure.
        if (error.kind() != PhotoFileError::Case::unsafe) throw;
        if (!isBareDNGFile(plan.url)) throw;
        if (sidecarTwin(plan.url)) throw sharedSidecar();
        return applySidecar(plan, false);
    }
}

ClockWriteRecord applyEmbedded(const ClockWritePlan& plan) {
    // The mark goes in before the dates move. A stop between the two steps leaves the old date
    // with the new mark, a state reconcileLocked() recognises and rolls back.
    ClockMark::writeInside(plan.mark, plan.url);
    CaptureTimePlan now;
    try {
        const auto bytes = SafeReplace::readPhoto(plan.url).bytes;
        // Writing the packet can move data within the file, so the date fields are located again
        // instead of trusting positions planned on the earlier bytes.
        now = CaptureTime::plan(plan.url, bytes, plan.time.shift);
        const auto texts = [](const CaptureTimePlan& p) {
            std::set<std::string> set;
            for (const auto& f : p.fields) set.insert(f.value);
            return set;
        };
        // Distinct values are compared, not lists of fields, because writing the mark may add an
        // exif:DateTimeOriginal copied from xmp:CreateDate. Such an extra field with a known value
        // passes, while a value that appeared or vanished means the photo changed since it was
        // planned.
        if (now.dateBefore() != plan.time.dateBefore() || texts(now) != texts(plan.time))
            throw PhotoFileError::changedOnDisk();
        CaptureTime::apply(now.changes, now.url, now.format);
    } catch (...) {
        try {
            // Puts back the earlier mark, or takes the new one out when there was none.
            ClockMark::writeInside(plan.existing, plan.url);
        } catch (...) {
            // The error of the failed step is the one to report.
        }
        throw;
    }
    ClockWriteRecord record;
    record.url = plan.url;
    // The record takes the changes planned on the marked file, since those are the ones applied
    // and the ones an undo must revert.
    record.change = CaptureTimeChange{now.url, now.shift, now.changes};
    record.before = plan.existing;
    record.after = plan.mark;
    record.place = ClockMarkPlace::embedded;
    return record;
}

ClockWriteRecord applySidecar(const ClockWritePlan& plan, bool shiftSidecarDates) {
    const fs::path sidecar = sidecarURL(plan.url);
    // Read again under the lock instead of relying on the intent's copy. These bytes serve as the
    // base for the new text and as what is restored if the dates cannot be written.
    const auto current = readSidecar(sidecar);
    const auto text = sidecarText(plan, current, shiftSidecarDates);
    if (!text) throw PhotoFileError::malformed("sidecar senza rdf:Description");
    try {
        storeSidecar(sidecar, bytesOfText(*text));
    } catch (const std::exception& error) { throw PhotoFileError::io("sidecar: " + std::string(error.what())); }
    try {
        // The sidecar is already stored at this point, so a failure here must put it back before
        // the error goes on.
        CaptureTime::apply(plan.time.changes, plan.time.url, plan.time.format);
    } catch (...) {
        try {
            restoreSidecar(sidecar, current);
        } catch (...) {
            // The error of the date write is the one to report.
        }
        throw;
    }
    ClockWriteRecord record;
    record.url = plan.url;
    record.change = CaptureTimeChange{plan.time.url, plan.time.shift, plan.time.changes};
    record.before = plan.existing;
    record.after = plan.mark;
    record.place = ClockMarkPlace::sidecar;
    record.sidecar = sidecar;
    record.sidecarBefore = current;
    // The digest lets undoSidecar() tell later whether the sidecar still holds exactly what was
    // written here.
    record.sidecarAfterDigest = sidecarDigest(bytesOfText(*text));
    return record;
}

// Both results are read afresh from disk. A read that fails leaves its value empty, which then
// fails the check, unless the plan expected no date. On failure the write is undone and the error
// is thrown even if the undo fails too.
void verifyApplied(const ClockWriteRecord& record, const ClockWritePlan& plan) {
    std::optional<std::string> date;
    try {
        date = principalText(SafeReplace::readPhoto(plan.url).bytes);
    } catch (const std::exception&) {}
    std::optional<ClockMark> mark;
    try {
        mark = ClockMark::findValid(plan.url, plan.timeZone);
    } catch (const std::exception&) {}
    const auto expected = plan.time.dateAfter();
    const bool datesPass = !expected || (date && *date == *expected);
    const bool markPasses = mark && mark->offset == plan.mark.offset;
    if (datesPass && markPasses) return;
    try {
        underLock(plan.url, [&] { undoLocked(record); });
    } catch (...) {
        // The failed check is what the caller must hear about.
    }
    throw PhotoFileError::verificationFailed("ora o segno riletti diversi");
}

void undo(const ClockWriteRecord& record) {
    checkPaths(record);
    underLock(record.url, [&] { undoLocked(record); });
}

// The dates go back first. The recorded changes describe the file while it holds the new mark, and
// rewriting the packet beforehand could move the fields they point to.
void undoLocked(const ClockWriteRecord& record) {
    CaptureTime::revert(record.change);
    if (record.place == ClockMarkPlace::sidecar) undoSidecar(record);
    else ClockMark::writeInside(record.before, record.url);
}

void undoSidecar(const ClockWriteRecord& record) {
    if (!record.sidecar) return;
    const fs::path& sidecar = *record.sidecar;
    const auto bytes = readSidecar(sidecar);
    if (!bytes) {
        // With a digest, the sidecar was written and has since been deleted, and that deletion is
        // respected. Without one, the earlier contents are put back if there were any.
        if (!record.sidecarAfterDigest && record.sidecarBefore) storeSidecar(sidecar, *record.sidecarBefore);
        return;
    }
    // Nobody has touched the sidecar since the write, so the earlier bytes can return exactly as
    // they were.
    if (record.sidecarAfterDigest && *record.sidecarAfterDigest == sidecarDigest(*bytes)) {
        restoreSidecar(sidecar, record.sidecarBefore);
        return;
    }
    const auto text = textOf(*bytes);
    if (!unicode::isValidUTF8(text)) return;
    if (record.sidecarBefore && *record.sidecarBefore == *bytes) return;
    const auto mark = ClockMark::read(text);
    // A sidecar carrying another mark, or none, belongs to a later change and is left alone.
    if (!mark || mark->original != record.after.original || mark->offset != record.after.offset) return;
    std::string result(text);
    // From here on the sidecar has been edited since the write. Those edits are kept: just the
    // dates move back and the mark is replaced or removed.
    if (Sidecar::isRaw(record.url) && record.change.shift != 0) {
        // write() needs some mark to work with. The one given here does not have to last, since
        // the steps below remove it or set the earlier one again.
        auto back = ClockMark::write(record.before.value_or(record.after), result, -record.change.shift, std::nullopt);
        if (!back) throw PhotoFileError::malformed("sidecar");
        result = std::move(*back);
    }
    if (!record.before) {
        result = ClockMark::remove(result);
    } else {
        auto back = ClockMark::write(*record.before, result, 0, std::nullopt);
        if (!back) throw PhotoFileError::malformed("sidecar");
        result = std::move(*back);
    }
    storeSidecar(sidecar, bytesOfText(result));
}

ClockReconcileOutcome reconcile(const ClockWriteIntent& intent) {
    checkPaths(intent);
    return underLock(intent.url, [&] { return reconcileLocked(intent); });
}

// Take a write from 10:00:00 to 11:00:00. At 11:00:00 with the new mark it is complete; with the
// old mark or no trace of one, the mark is written now. At 10:00:00 with the old mark nothing
// happened; with the new mark, the mark is taken back. Any other combination is reported as
// unknown and nothing is written.
ClockReconcileOutcome reconcileLocked(const ClockWriteIntent& intent) {
    const auto bytes = SafeReplace::readPhoto(intent.url).bytes;
    const auto date = principalText(bytes);
    if (!date) return ClockReconcileOutcome::unknown("nessuna data nel file");
    const auto found = ClockMark::find(intent.url, TimeZone::current());
    const std::optional<ClockMark> now = found ? std::optional<ClockMark>(found->mark) : std::nullopt;

    if (*date == intent.dateAfter) {
        if (sameMark(now, intent.after)) {
            // The place comes from where the mark was found, not from the intent, because a bare
            // DNG planned as embedded may have ended up with a sidecar.
            const auto where =
                found->source == ClockMark::Source::sidecar ? ClockMarkPlace::sidecar : ClockMarkPlace::embedded;
            return ClockReconcileOutcome::complete(recordFromIntent(intent, where));
        }
        // Only a missing mark or the one this write replaces may be overwritten.
        const bool ours =
            now ? sameMark(now, intent.before) && (!now->file || *now->file == intent.url.filename().string())
                : !photoHoldsClockProperty(intent, bytes);
        if (!ours) return ClockReconcileOutcome::unknown(std::string(kNotOurs));
        const auto where = complete(intent);
        return ClockReconcileOutcome::completed(recordFromIntent(intent, where));
    }
    if (*date != intent.dateBefore)
        return ClockReconcileOutcome::unknown("la data nel file non è né quella di prima né quella nuova");
    if (sameMark(now, intent.before)) return ClockReconcileOutcome::untouched();
    if (!now || !sameMark(now, intent.after)) return ClockReconcileOutcome::unknown(std::string(kNotOurs));
    if (found->source == ClockMark::Source::sidecar) {
        ClockWriteRecord record;
        record.url = intent.url;
        // The photo's dates have not moved, so the list of changes is empty. The shift is kept for
        // a RAW photo because undoSidecar() uses it to move the sidecar's own dates back.
        record.change = CaptureTimeChange{intent.url, intent.shiftSidecarDates ? intent.shift : 0, {}};
        record.before = intent.before;
        record.after = intent.after;
        record.place = ClockMarkPlace::sidecar;
        record.sidecar = intent.sidecar.value_or(sidecarURL(intent.url));
        record.sidecarBefore = intent.sidecarBefore;
        if (intent.sidecarAfter) record.sidecarAfterDigest = sidecarDigest(*intent.sidecarAfter);
        undoSidecar(record);
    } else {
        ClockMark::writeInside(intent.before, intent.url);
    }
    return ClockReconcileOutcome::rolledBack();
}

// Two missing marks are the same, a missing and a present one are not. The body, the time of
// writing and the file name do not count.
bool sameMark(const std::optional<ClockMark>& a, const std::optional<ClockMark>& b) {
    if (!a || !b) return !a && !b;
    return a->original == b->original && a->offset == b->offset;
}

ClockWriteRecord recordFromIntent(const ClockWriteIntent& intent, ClockMarkPlace where) {
    const auto bytes = SafeReplace::readPhoto(intent.url).bytes;
    // The photo already shows the new dates, so the changes are planned backwards and each is
    // turned round. A step back from 11:00:00 to 10:00:00 is recorded as 10:00:00 to 11:00:00, in
    // the form CaptureTime::revert() is given elsewhere.
    const auto reverse = CaptureTime::plan(intent.url, bytes, -intent.shift);
    std::vector<CaptureTimePlan::Change> changes;
    changes.reserve(reverse.changes.size());
    for (const auto& back : reverse.changes) {
        CaptureTimePlan::Change forward;
        forward.field = back.field;
        forward.field.value = back.newValue;
        forward.newValue = back.field.value;
        changes.push_back(std::move(forward));
    }
    ClockWriteRecord record;
    record.url = intent.url;
    record.change = CaptureTimeChange{intent.url, intent.shift, std::move(changes)};
    record.before = intent.before;
    record.after = intent.after;
    record.place = where;
    if (where == ClockMarkPlace::sidecar) {
        record.sidecar = intent.sidecar.value_or(sidecarURL(intent.url));
        record.sidecarBefore = intent.sidecarBefore;
        const auto now = LetturaSicura::leggi(*record.sidecar);
        // Taken from the sidecar as it is on disk now. If it cannot be read the digest stays
        // empty, and a later undo goes by the mark.
        if (now.caso() == LetturaSicura::Case::letto) record.sidecarAfterDigest = sidecarDigest(*now.dati());
    }
    return record;
}

ClockMarkPlace complete(const ClockWriteIntent& intent) {
    if (intent.place == ClockMarkPlace::embedded) {
        try {
            ClockMark::writeInside(intent.after, intent.url);
            return ClockMarkPlace::embedded;
        } catch (const PhotoFileError& error) {
            if (error.kind() != PhotoFileError::Case::unsafe) throw;
            // The same fallback to a sidecar as in applyLocked(), except that a twin makes the
            // original error go on.
            if (!isBareDNGFile(intent.url) || sidecarTwin(intent.url)) throw;
        }
    }
    const fs::path sidecar = intent.sidecar.value_or(sidecarURL(intent.url));
    const auto text = decodedSidecar(readSidecar(sidecar));
    // A sidecar's dates and mark are stored in one write, so one still without the new mark has
    // not had its dates moved either, and the shift is applied here for RAW photos.
    const auto written = intent.shiftSidecarDates ? ClockMark::write(intent.after, text, intent.shift, intent.dateAfter)
                                                  : ClockMark::write(intent.after, text, 0, std::nullopt);
    if (!written) throw PhotoFileError::malformed("sidecar senza rdf:Description");
    storeSidecar(sidecar, bytesOfText(*written));
    return ClockMarkPlace::sidecar;
}

namespace {

std::optional<ImageProperties> propertiesOf(const fs::path& photo) {
    // A failure gives none instead of an error, so callers can go on to another source for the
    // date or the mark.
    try {
        return ImageProperties::read(SafeReplace::readPhoto(photo).bytes);
    } catch (const std::exception&) { return std::nullopt; }
}

// The date comes from the image properties when they have one, else from the principal date in the
// file's bytes. A mark that is stale or inconsistent is dropped, not returned with a verdict.
std::optional<ClockMark> judged(const ClockMark& mark, const fs::path& photo, const ImageProperties* source,
                                const TimeZone& zone) {
    std::optional<ImageProperties> made;
    if (!source) {
        made = propertiesOf(photo);
        source = made ? &*made : nullptr;
    }
    auto date = imageCaptureDate(source);
    if (!date) {
        try {
            date = principalText(SafeReplace::readPhoto(photo).bytes);
        } catch (const std::exception&) { return std::nullopt; }
    }
    if (!date || mark.validity(*date, zone) != ClockMark::Validity::valid) return std::nullopt;
    return mark;
}

}  // namespace

// Follows the same order as ClockMark::find(), but reads embedded marks through image properties,
// which the caller may already have. A null source makes it load them, and any error ends as no
// mark.
std::optional<ClockMark> imageValidMark(const fs::path& photo, const ImageProperties* source, const TimeZone& zone) {
    try {
        if (Sidecar::isRaw(photo)) {
            const auto mark = ClockMark::readNamedSidecar(photo);
            if (!mark || !mark->matchesFile(photo)) return std::nullopt;
            return judged(*mark, photo, source, zone);
        }
        std::optional<ImageProperties> made;
        if (!source) {
            made = propertiesOf(photo);
            source = made ? &*made : nullptr;
        }
        if (source) {
            // An embedded mark settles the answer: if it is not valid, the sidecar is not
            // consulted.
            if (auto mark = markFromImage(*source)) return judged(*mark, photo, source, zone);
        }
        const auto mark = ClockMark::readNamedSidecar(photo);
        if (!mark || !mark->matchesFile(photo)) return std::nullopt;
        const auto bytes = SafeReplace::readPhoto(photo).bytes;
        const auto format = sniffPhotoFormat(bytes);
        const bool sidecarFormat = format == PhotoFormat::heif || format == PhotoFormat::png ||
                                   (format == PhotoFormat::tiff && EmbeddedState::isBareDNG(bytes));
        if (!sidecarFormat) return std::nullopt;
        if (!mark->file) {
            std::optional<fs::path> twin;
            // A folder that cannot be listed counts as having no twin here, whereas find() lets
            // that error through.
            try {
                twin = sidecarTwin(photo);
            } catch (const std::exception&) {}
            if (twin) return std::nullopt;
        }
        return judged(*mark, photo, source, zone);
    } catch (...) { return std::nullopt; }
}

std::optional<ClockMark> markFromImage(const ImageProperties& properties) {
    const auto tags = properties.xmpTexts(ClockMark::namespaceURI);
    const auto original = tags.find("ClockOriginal");
    const auto offsetText = tags.find("ClockOffset");
    if (original == tags.end() || offsetText == tags.end()) return std::nullopt;
    // Line breaks around the number are trimmed as well, where ClockMark::read() trims just spaces
    // and tabs.
    const auto offset = parseInteger(unicode::trimWhiteSpaceAndNewlines(offsetText->second));
    if (!offset) return std::nullopt;
    ClockMark mark;
    mark.original = original->second;
    mark.offset = *offset;
    if (auto written = tags.find("ClockWritten"); written != tags.end())
        mark.written = dates::parseISO8601(written->second);
    if (auto body = tags.find("ClockBody"); body != tags.end()) mark.body = body->second;
    // The file name is left empty, so matchesFile() would accept this mark for any photo.
    return mark;
}

std::optional<std::string> imageCaptureDate(const ImageProperties* source) {
    if (!source) return std::nullopt;
    return source->exifCaptureDate();
}

}  // namespace varnelt::ClockWrite
