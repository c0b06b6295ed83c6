/*
 * Plans, writes and takes back a shift of the capture dates in one photo, addressing each date by
 * its byte offset. plan locates the dates and computes their new texts; apply reads the file
 * afresh, checks the changes against the dates located there, patches the bytes in memory and
 * hands them to SafeReplace with verifyRewrite as the check. revert goes through apply too, either
 * with old and new texts swapped or with a new plan for the opposite shift. The JSON functions
 * carry the record of a change that revert needs. As both directions write through apply, offsets
 * from a stored record are checked against the file before use.
 */
#include "capture_time/capture_time.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "capture_time/exif_date.hpp"
#include "capture_time/image_data.hpp"
#include "photo_file/bytes.hpp"
#include "photo_file/photo_file_error.hpp"
#include "photo_file/png_chunks.hpp"
#include "photo_file/safe_replace.hpp"
#include "platform/file_url.hpp"
#include "platform/image_properties.hpp"
#include "platform/json_read.hpp"

namespace varnelt {

namespace fs = std::filesystem;

namespace {

PhotoFileError invalidShift() { return PhotoFileError::malformed("spostamento non valido"); }

// The text of the 19 bytes at the offset, or nothing when they leave the bytes.
std::optional<std::string> dateTextAt(std::span<const std::uint8_t> bytes, std::int64_t offset) {
    const auto view = Bytes::borrowing(bytes).view(offset, ExifDate::length);
    if (!view) return std::nullopt;
    return decodeUTF8Lossy(*view);
}

// `written` picks the side to compare: the new texts or the old ones. A field past the end of the
// bytes has no text and so counts as different. An empty list gives true, which revert rules out
// beforehand.
bool allAt(std::span<const std::uint8_t> bytes, const std::vector<CaptureTimePlan::Change>& changes, bool written) {
    return std::all_of(changes.begin(), changes.end(), [&](const auto& c) {
        return dateTextAt(bytes, c.field.offset) == (written ? c.newValue : c.field.value);
    });
}

// The chunks whose data hold at least one of the offsets.
std::vector<PNGChunks::Chunk> chunksHolding(const Bytes& png, const std::vector<std::int64_t>& offsets) {
    std::vector<PNGChunks::Chunk> found;
    for (auto& chunk : PNGChunks::chunks(png)) {
        // The end is exclusive: with data from 100 to 150, an offset of 149 is inside, while 150
        // is the first checksum byte. A chunk with several dates is listed once.
        const bool holds = std::any_of(offsets.begin(), offsets.end(),
                                       [&](std::int64_t o) { return o >= chunk.dataStart() && o < chunk.dataEnd(); });
        if (holds) found.push_back(std::move(chunk));
    }
    return found;
}

std::vector<std::int64_t> offsetsOf(const std::vector<CaptureTimePlan::Change>& changes) {
    std::vector<std::int64_t> offsets;
    offsets.reserve(changes.size());
    for (const auto& c : changes) offsets.push_back(c.field.offset);
    return offsets;
}

// Each change must be one the located fields allow: same offset, tag and old text, and a new
// text of the same form. A change from a stored record can then never write anywhere else.
bool allowed(const std::vector<CaptureTimePlan::Change>& changes, const std::vector<DateField>& located) {
    for (const auto& change : changes) {
        // The binary search needs the located fields in ascending order of offset. It stops at the
        // first field at or after the offset, so equality still has to be tested.
        auto it = std::lower_bound(located.begin(), located.end(), change.field.offset,
                                   [](const DateField& f, std::int64_t offset) { return f.offset < offset; });
        if (it == located.end() || it->offset != change.field.offset || it->tag != change.field.tag ||
            it->value != change.field.value)
            return false;
        // Both texts must parse and have the same form. This is what lets apply copy the new text
        // over the old one without moving a byte.
        const auto before = ExifDate::parse(it->value);
        const auto after = ExifDate::parse(change.newValue);
        if (!before || !after || before->iso != after->iso) return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> CaptureTimePlan::dateBefore() const {
    auto principal = DateField::principal(fields);
    if (!principal) return std::nullopt;
    return principal->value;
}

std::optional<std::string> CaptureTimePlan::dateAfter() const {
    auto principal = DateField::principal(fields);
    if (!principal) return std::nullopt;
    for (const auto& change : changes)
        if (change.field == *principal) return change.newValue;
    // No change names the principal field, as in a plan for a shift of 0, so its text stays as it
    // is.
    return principal->value;
}

void to_json(nlohmann::ordered_json& j, const CaptureTimePlan::Change& change) {
    j = nlohmann::ordered_json::object();
    j["field"] = change.field;
    j["newValue"] = change.newValue;
}

void from_json(const nlohmann::json& j, CaptureTimePlan::Change& change) {
    change.field = j.at("field").get<DateField>();
    change.newValue = j.at("newValue").get<std::string>();
}

void from_json(const nlohmann::ordered_json& j, CaptureTimePlan::Change& change) {
    // Converted first, so that one decoder serves both kinds of JSON value.
    from_json(nlohmann::json(j), change);
}

void to_json(nlohmann::ordered_json& j, const CaptureTimeChange& change) {
    // Built aside: a path that is no absolute file URL throws before j is touched (a JSON
    // value under construction would not be destroyed).
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["url"] = FileURL::fromPath(change.url);
    out["shift"] = change.shift;
    out["changes"] = change.changes;
    j = std::move(out);
}

void from_json(const nlohmann::json& j, CaptureTimeChange& change) {
    const auto& url = j.at("url");
    auto path = FileURL::toPath(url.get<std::string>());
    if (!path) JsonRead::refuse("url is not an absolute file URL", url);
    change.url = std::move(*path);
    change.shift = JsonRead::requireInteger(j.at("shift"), "shift", false);
    const auto& changes = j.at("changes");
    if (!changes.is_array()) JsonRead::refuse("changes must be an array", changes);
    // The loop appends, so changes already in the record would otherwise stay in front of the
    // decoded ones.
    change.changes.clear();
    for (const auto& c : changes) change.changes.push_back(c.get<CaptureTimePlan::Change>());
}

void from_json(const nlohmann::ordered_json& j, CaptureTimeChange& change) { from_json(nlohmann::json(j), change); }

namespace CaptureTime {

std::optional<std::string> imageIODate(std::span<const std::uint8_t> bytes) {
    auto properties = ImageProperties::read(bytes);
    if (!properties) return std::nullopt;
    auto date = properties->text("Exif.Photo.DateTimeOriginal");
    if (date && date->empty()) return std::nullopt;  // an empty text is no date
    return date;
}

std::vector<DateField> fields(const fs::path& url) { return DateField::locate(SafeReplace::readPhoto(url).bytes); }

CaptureTimePlan planFile(const fs::path& url, double seconds) {
    const double rounded = std::round(seconds);             // halves away from zero
    constexpr double kLimit = 9'223'372'036'854'775'808.0;  // 2^63
    // Checked before the cast, because converting a double outside the range is undefined. 2^63 is
    // refused, as the largest 64-bit integer is one less, while -2^63 still fits. Halves go
    // outward: 0.5 becomes 1 and -0.5 becomes -1.
    if (!std::isfinite(rounded) || rounded >= kLimit || rounded < -kLimit) throw invalidShift();
    const auto file = SafeReplace::readPhoto(url);
    return plan(url, file.bytes, static_cast<std::int64_t>(rounded));
}

CaptureTimePlan plan(const fs::path& url, std::span<const std::uint8_t> bytes, std::int64_t shift) {
    const auto format = sniffPhotoFormat(bytes);
    if (!format) throw PhotoFileError::unsupportedFormat();
    CaptureTimePlan result;
    result.url = url;
    result.format = *format;
    result.shift = shift;
    result.fields = DateField::locate(bytes);
    // One date with a tag is enough: those with tag 0 are then shifted along with it, but cannot
    // carry a plan by themselves.
    if (std::none_of(result.fields.begin(), result.fields.end(), [](const DateField& f) { return f.tag != 0; }))
        throw PhotoFileError::noCaptureDate();
    // Placed after the check above, so a shift of 0 still lists the fields and still fails for a
    // photo without a capture date.
    if (shift == 0) return result;
    for (const auto& field : result.fields) {
        const auto date = ExifDate::parse(field.value);
        auto moved = date ? date->shifted(shift) : std::nullopt;
        // One date that cannot be moved gives up the whole plan, so the dates of a photo never
        // drift apart. With a shift of 3600, "2024:05:01 23:30:00" becomes "2024:05:02 00:30:00".
        if (!moved) throw PhotoFileError::malformed("data fuori misura: " + field.value);
        result.changes.push_back({field, std::move(*moved)});
    }
    if (*format == PhotoFormat::png) {
        // The checksum is the four bytes right after the data: a chunk whose data end at 150 adds
        // 150 to 153.
        for (const auto& chunk : chunksHolding(Bytes::borrowing(bytes), offsetsOf(result.changes)))
            for (std::int64_t i = 0; i < 4; ++i) result.extraBytes.insert(chunk.dataEnd() + i);
    }
    return result;
}

void apply(const std::vector<CaptureTimePlan::Change>& changes, const fs::path& url, PhotoFormat format) {
    if (changes.empty()) return;
    auto offsets = offsetsOf(changes);
    // Sorting puts equal offsets side by side, where adjacent_find sees them. With two texts for
    // one place, the last would be written but the first would be expected in the check.
    std::sort(offsets.begin(), offsets.end());
    if (std::adjacent_find(offsets.begin(), offsets.end()) != offsets.end()) throw invalidShift();

    auto file = SafeReplace::readPhoto(url);
    std::vector<DateField> located;
    try {
        located = DateField::locate(file.bytes);
    } catch (const PhotoFileError&) {
        throw PhotoFileError::changedOnDisk();  // it was read when it was planned
    }
    if (sniffPhotoFormat(file.bytes) != format || !allowed(changes, located)) throw PhotoFileError::changedOnDisk();

    // Taken before a byte changes: the re-read file must hold the same image data.
    const auto image = ImageData::fingerprint(file.bytes);
    std::map<std::int64_t, std::string> expected;
    for (const auto& change : changes) {
        // Only the copy in memory changes here; the file stays as it was until the replacement
        // below.
        std::copy(change.newValue.begin(), change.newValue.end(), file.bytes.begin() + change.field.offset);
        expected.emplace(change.field.offset, change.newValue);
    }
    if (format == PhotoFormat::png) {
        // This borrows the patched bytes instead of copying them, so the checksums cover the new
        // texts. It must come after all the copies, and the buffer must not be resized while it is
        // in use.
        const Bytes png = Bytes::borrowing(file.bytes);
        for (const auto& chunk : chunksHolding(png, offsetsOf(changes))) {
            // A PNG checksum covers the chunk's type and data but not its length field, hence the
            // 4 bytes skipped and the 4 added. For a chunk at 33 with 50 bytes of data, it covers
            // 54 bytes from 37 and is stored at 91.
            const std::uint32_t crc = PNGChunks::crc32(*png.view(chunk.offset + 4, 4 + chunk.length));
            // PNG stores the checksum with its highest byte first, so the shifts run 24, 16, 8, 0.
            for (int i = 0; i < 4; ++i)
                file.bytes[chunk.dataEnd() + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
        }
    }
    // The identity comes from the same read as the patched bytes, so both describe one state of
    // the file.
    SafeReplace::replace(
        url, file.bytes,
        [&](std::span<const std::uint8_t> reread) { verifyRewrite(reread, expected, imageIODate, image); },
        file.identity);
}

CaptureTimeChange applyPlan(const CaptureTimePlan& plan) {
    apply(plan.changes, plan.url, plan.format);
    // Reached only when apply did not throw, so a record exists only for a change that was made.
    return {plan.url, plan.shift, plan.changes};
}

void revert(const CaptureTimeChange& change) {
    // The lowest 64-bit integer has no positive counterpart, and negating it below would overflow.
    if (change.shift == std::numeric_limits<std::int64_t>::min()) throw invalidShift();
    const auto file = SafeReplace::readPhoto(change.url);
    const auto format = sniffPhotoFormat(file.bytes);
    if (!format) throw PhotoFileError::unsupportedFormat();
    // Reverting twice is harmless: the second call finds the old texts and stops here.
    if (change.changes.empty() || allAt(file.bytes, change.changes, false)) return;
    if (allAt(file.bytes, change.changes, true)) {
        std::vector<CaptureTimePlan::Change> back;
        for (const auto& c : change.changes) {
            DateField field = c.field;
            // The text that was written is now the one apply must find, and the old text becomes
            // the new one. A record of 10:00 to 11:00 turns into a change from 11:00 to 10:00.
            field.value = c.newValue;
            back.push_back({std::move(field), c.field.value});
        }
        apply(back, change.url, *format);
        return;
    }
    // The texts moved: another program rewrote the metadata. The same dates, wherever they
    // now stand, are shifted back; anything else is someone else's change.
    std::vector<std::string> now, written;
    // Names and texts are compared without offsets, and sorted because the order may have changed
    // too. A date added, removed or edited since then makes the lists differ.
    for (const auto& f : DateField::locate(file.bytes)) now.push_back(f.name + "=" + f.value);
    for (const auto& c : change.changes) written.push_back(c.field.name + "=" + c.newValue);
    std::sort(now.begin(), now.end());
    std::sort(written.begin(), written.end());
    if (now != written) throw PhotoFileError::changedOnDisk();
    // The plan is made from the present bytes, so its changes carry the offsets where the dates
    // now stand. A recorded shift of 3600 is planned as -3600.
    apply(plan(change.url, file.bytes, -change.shift).changes, change.url, *format);
}

void verifyRewrite(std::span<const std::uint8_t> reread, const std::map<std::int64_t, std::string>& expected,
                   const DateReader& imageDate, const std::optional<digest::SHA256Digest>& imageData) {
    if (imageData && ImageData::fingerprint(reread) != *imageData)
        throw PhotoFileError::verificationFailed("dati immagine diversi");
    // The fields are located again instead of just comparing bytes at the offsets: each text must
    // still be recognised as a date field where it stands.
    const auto located = DateField::locate(reread);
    for (const auto& entry : expected) {
        const bool found = std::any_of(located.begin(), located.end(), [&](const DateField& f) {
            return f.offset == entry.first && f.value == entry.second;
        });
        if (!found) throw PhotoFileError::verificationFailed("data a " + std::to_string(entry.first) + " non riletta");
    }
    // A second reader has its say here. If it reports a date, that must be one of the texts
    // written; if it finds none, the rewrite passes on the checks above.
    if (auto date = imageDate(reread); date && !date->empty()) {
        const bool known =
            std::any_of(expected.begin(), expected.end(), [&](const auto& entry) { return entry.second == *date; });
        if (!known) throw PhotoFileError::verificationFailed("ImageIO legge " + *date);
    }
}

}  // namespace CaptureTime

}  // namespace varnelt
