#pragma once
// Moving every capture date inside one photo file by the same number of seconds, in place:
// each date text is overwritten by a text of the same 19 bytes, so that no other byte moves
// (a PNG chunk holding a date gets its checksum again). A plan locates the fields and computes
// the new texts; apply checks the file still holds the old ones and replaces it safely,
// verifying the re-read dates; a kept change can be reverted.
//
// Callers hold the photo's cross-application lock around apply and revert.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "capture_time/date_field.hpp"
#include "photo_file/photo_format.hpp"
#include "platform/digest.hpp"

namespace varnelt {

struct CaptureTimePlan {
    struct Change {
        DateField field;       // as located, its current text as value
        std::string newValue;  // 19 bytes, in the same form as field.value
        bool operator==(const Change&) const = default;
    };

    std::filesystem::path url;
    PhotoFormat format = PhotoFormat::jpeg;
    std::int64_t shift = 0;  // whole seconds, positive is later
    std::vector<DateField> fields;
    std::vector<Change> changes;  // one per field, none for a shift of 0
    // Bytes outside the date texts that the plan also changes: the checksums of PNG chunks.
    std::set<std::int64_t> extraBytes;

    bool operator==(const CaptureTimePlan&) const = default;

    // The principal field's text now, and after the plan.
    std::optional<std::string> dateBefore() const;
    std::optional<std::string> dateAfter() const;
};

struct CaptureTimeChange {
    std::filesystem::path url;
    std::int64_t shift = 0;
    std::vector<CaptureTimePlan::Change> changes;  // old text in field.value, written text in newValue
    bool operator==(const CaptureTimeChange&) const = default;
};

// {"field": {...}, "newValue": "..."} and {"url": "file:///...", "shift": 3600, "changes": [...]},
// keys in that order. Decoding throws nlohmann::json::exception for a missing key, a value of
// the wrong kind, a number outside its range, or a url that is not an absolute file URL.
void to_json(nlohmann::ordered_json& j, const CaptureTimePlan::Change& change);
void from_json(const nlohmann::json& j, CaptureTimePlan::Change& change);
void from_json(const nlohmann::ordered_json& j, CaptureTimePlan::Change& change);
void to_json(nlohmann::ordered_json& j, const CaptureTimeChange& change);
void from_json(const nlohmann::json& j, CaptureTimeChange& change);
void from_json(const nlohmann::ordered_json& j, CaptureTimeChange& change);

namespace CaptureTime {

// The capture date an image library reads from a photo's bytes: EXIF DateTimeOriginal of the
// first image as text; nothing when the bytes cannot be read as an image or it has none.
std::optional<std::string> imageIODate(std::span<const std::uint8_t> bytes);
using DateReader = std::function<std::optional<std::string>(std::span<const std::uint8_t>)>;

// The date fields of the file. Throws std::filesystem::filesystem_error when it cannot be read,
// and the errors of DateField::locate.
std::vector<DateField> fields(const std::filesystem::path& url);

// The plan of the file's bytes for a shift rounded to whole seconds (halves away from zero).
// A shift that is not finite or does not fit 64 bits is malformed("spostamento non valido"),
// before the file is read.
CaptureTimePlan planFile(const std::filesystem::path& url, double seconds);

// Throws PhotoFileError: unsupportedFormat; noCaptureDate when no date has an EXIF tag;
// malformed("data fuori misura: " + text) for a date the shift takes out of 1900 to 9999; the
// errors of locating and, for a PNG, of its chunk walk.
CaptureTimePlan plan(const std::filesystem::path& url, std::span<const std::uint8_t> bytes, std::int64_t shift);

// Writes the changes. Nothing is read for no changes; two changes at one offset are
// malformed("spostamento non valido") before anything is read. Every change must name a date
// field located in the bytes just read, at its offset with its old text and tag, and bring a
// new 19-byte date of the same form; otherwise changedOnDisk and nothing is written. Then the
// safe replacement, with the re-read image data and dates verified (verifyRewrite): its errors
// come back as it reports them (verificationFailed, originalKept, changedOnDisk, io, ...).
void apply(const std::vector<CaptureTimePlan::Change>& changes, const std::filesystem::path& url, PhotoFormat format);

// apply of the plan's changes, and the record of what was done.
CaptureTimeChange applyPlan(const CaptureTimePlan& plan);

// Puts the dates back as they were before the change: nothing when they already are; the old
// texts over the new ones when those stand where they were written; the opposite shift when the
// same dates moved elsewhere in the file (another program rewrote its metadata); changedOnDisk
// when any date differs. A shift with no opposite is malformed("spostamento non valido").
void revert(const CaptureTimeChange& change);

// The check of a rewrite on the re-read bytes: when the original's image-data fingerprint is
// given, the same image data (else verificationFailed "dati immagine diversi"); every expected
// text located at its offset (else "data a " + offset + " non riletta"); and the date the image
// reader reports, if any (an empty text is none), one of them (else "ImageIO legge " + date).
void verifyRewrite(std::span<const std::uint8_t> reread, const std::map<std::int64_t, std::string>& expected,
                   const DateReader& imageDate = imageIODate,
                   const std::optional<digest::SHA256Digest>& imageData = std::nullopt);

}  // namespace CaptureTime

}  // namespace varnelt
