#pragma once
// Clock writes: a camera clock offset applied to one photo. Every capture date inside the file
// moves, and a clock mark says what was done, inside the photo's packet (JPEG, TIFF, DNG) or in
// its sidecar (RAW, HEIF, PNG, a DNG without XMP). Plan and intent only read; apply, undo and
// reconcile write under the photo lock and refuse to write without it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "capture_time/clock_mark.hpp"
#include "capture_time/clock_write_records.hpp"
#include "platform/dates.hpp"
#include "platform/image_properties.hpp"

namespace varnelt::ClockWrite {

// How long apply, undo and reconcile wait for the photo lock.
inline constexpr double kLockWaitSeconds = 10;

// What correcting the photo by the offset (seconds to add to the camera's time) would do; none
// when nothing needs to change. Throws inconsistentClockMark, noCaptureDate,
// malformed("data fuori misura: " + date), the place's errors and those of reading the photo.
std::optional<ClockWritePlan> plan(const std::filesystem::path& photo, double offset,
                                   const std::optional<std::string>& body, Instant written, const TimeZone& zone);

// Inside the file for a JPEG, a TIFF named .tif/.tiff or a DNG with XMP; the sidecar for RAW,
// HEIF, PNG and a DNG without XMP. unsafe("il sidecar NOME.xmp è di un'altra foto con lo stesso
// nome") when another photo would share that sidecar; unsupportedFormat for anything else.
ClockMarkPlace place(const std::filesystem::path& photo);
// The photo's base-name sidecar, existing or new; never a full-name one.
std::filesystem::path sidecarURL(const std::filesystem::path& photo);
// The bytes, none when there is no file; io("sidecar non leggibile: " + reason).
std::optional<ByteVector> readSidecar(const std::filesystem::path& sidecar);
// The planned sidecar text over the current bytes; none when the mark cannot be placed.
// malformed("sidecar non leggibile") for bytes that are not UTF-8.
std::optional<std::string> sidecarText(const ClockWritePlan& plan, const std::optional<ByteVector>& current,
                                       bool shiftSidecarDates);
ClockWriteIntent intent(const ClockWritePlan& plan);

// Applies the plan under the photo lock, then checks the photo without it; a photo that does not
// show the write is undone and verificationFailed("ora o segno riletti diversi") thrown.
ClockWriteRecord apply(const ClockWritePlan& plan);
ClockWriteRecord applyLocked(const ClockWritePlan& plan);
ClockWriteRecord applyEmbedded(const ClockWritePlan& plan);
ClockWriteRecord applySidecar(const ClockWritePlan& plan, bool shiftSidecarDates);
void verifyApplied(const ClockWriteRecord& record, const ClockWritePlan& plan);

// Dates back first, then the previous mark; a sidecar changed by others since keeps their edits.
void undo(const ClockWriteRecord& record);
void undoLocked(const ClockWriteRecord& record);
void undoSidecar(const ClockWriteRecord& record);

// What became of an intent whose write may have been interrupted, finishing or taking back the
// mark where that is safe; the photo's dates are never changed here.
ClockReconcileOutcome reconcile(const ClockWriteIntent& intent);
ClockReconcileOutcome reconcileLocked(const ClockWriteIntent& intent);
// Both absent, or equal original and offset.
bool sameMark(const std::optional<ClockMark>& a, const std::optional<ClockMark>& b);
ClockWriteRecord recordFromIntent(const ClockWriteIntent& intent, ClockMarkPlace place);
ClockMarkPlace complete(const ClockWriteIntent& intent);

// The photo's mark when it is valid for its present date, asking the caller's properties of the
// photo first; never throws.
std::optional<ClockMark> imageValidMark(const std::filesystem::path& photo, const ImageProperties* source,
                                        const TimeZone& zone);
std::optional<ClockMark> markFromImage(const ImageProperties& properties);
std::optional<std::string> imageCaptureDate(const ImageProperties* source);

}  // namespace varnelt::ClockWrite
