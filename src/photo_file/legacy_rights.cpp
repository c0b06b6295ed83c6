/*
 * Reads, overwrites and puts back ASCII strings in the first IFD of a photo's EXIF, without
 * changing the size or position of anything. Each function that takes a photo parses it with
 * exifTIFF, looks the tag up in the first IFD, and then works on the raw bytes at the entry's
 * value offset. To make a write reversible, exifSnapshot must run before writeExifStrings;
 * restoreExif can then copy the saved bytes back, because the directory's counts and offsets are
 * never touched.
 */
#include "photo_file/legacy_rights.hpp"

#include <algorithm>

#include "photo_file/bytes.hpp"
#include "photo_file/exif_block.hpp"
#include "photo_file/photo_file_error.hpp"
#include "photo_file/tiff_structure.hpp"
#include "platform/unicode.hpp"

namespace varnelt::LegacyRights {

namespace {

constexpr std::uint16_t kASCII = 2;

// Both writers call this, so that an entry pointing elsewhere in the photo cannot make them
// overwrite other data. The end is exclusive: with a range of 100 to 200, position 190 with count
// 10 passes and count 11 throws.
void checkInside(std::int64_t position, std::int64_t count, const ByteRange& range) {
    // count is at most 2^32 and positions lie inside the buffer, so the sum cannot overflow.
    if (position < range.start || position + count > range.end)
        throw PhotoFileError::malformed("EXIF che punta fuori dal suo segmento");
}

// The editor's part of a Copyright value: the bytes after the first zero up to the next one.
std::span<const std::uint8_t> editorPart(std::span<const std::uint8_t> value) {
    // "Ann\0Bob\0" gives "Bob"; a value with no zero, or with nothing between its first two zeros,
    // gives an empty span. Without a second zero the part runs to the end of the value.
    auto first = std::find(value.begin(), value.end(), std::uint8_t(0));
    if (first == value.end()) return {};
    auto from = first + 1;
    auto to = std::find(from, value.end(), std::uint8_t(0));
    return {from, to};
}

}  // namespace

std::vector<EmbeddedSnapshot::ExifValue> exifSnapshot(std::span<const std::uint8_t> photo,
                                                      std::span<const std::uint16_t> tags) {
    std::vector<EmbeddedSnapshot::ExifValue> values;
    Bytes bytes = Bytes::borrowing(photo);
    auto exif = exifTIFF(bytes);
    if (!exif) return values;
    const auto& ifd0 = exif->ifds.front();
    for (auto tag : tags) {
        const auto* entry = ifd0.entry(tag);
        if (!entry || entry->type != kASCII || !entry->valueOffset) continue;
        // The count serves as a byte length only because ASCII units are one byte each.
        auto value = bytes.bytes(*entry->valueOffset, entry->count);
        if (!value) continue;
        values.push_back({tag, std::move(*value)});
    }
    return values;
}

std::vector<std::uint16_t> writeExifStrings(const std::map<std::uint16_t, std::string>& texts,
                                            std::span<std::uint8_t> photo) {
    std::vector<std::uint16_t> tooShort;
    if (texts.empty()) return tooShort;
    // The walk is done before any byte changes; values are only overwritten in place, so the
    // buffer never moves under the borrowed view.
    auto exif = exifTIFF(Bytes::borrowing(photo));
    if (!exif) return tooShort;
    const auto range = exifRange(photo);
    const auto& ifd0 = exif->ifds.front();

    for (const auto& [tag, text] : texts) {  // std::map: ascending tags
        const auto* entry = ifd0.entry(tag);
        if (!entry || entry->count == 0 || !entry->valueOffset || entry->type != kASCII) continue;
        const std::int64_t at = *entry->valueOffset;
        const std::int64_t count = entry->count;
        // Tags are written as the loop goes, so when this throws, lower-numbered tags may already
        // hold their new text.
        checkInside(at, count, range);
        const std::vector<std::uint8_t> current(photo.begin() + at, photo.begin() + at + count);

        std::vector<std::uint8_t> fresh(text.begin(), text.end());
        // With count 12, "Ann\0Bob\0" and the new text "Eva Li" give 6 + 1 + 3 = 10 bytes, then
        // two zeros of padding. With count 10 the same text is refused, since no closing zero
        // would remain.
        if (tag == kCopyrightTag) {
            auto editor = editorPart(current);
            if (!editor.empty()) {
                fresh.push_back(0);
                fresh.insert(fresh.end(), editor.begin(), editor.end());
            }
        }
        // At least one zero byte must stay to end the text.
        if (static_cast<std::int64_t>(fresh.size()) >= count) {
            tooShort.push_back(tag);
            continue;
        }
        // The padding also wipes the tail of a longer old text.
        fresh.resize(static_cast<std::size_t>(count), 0);
        if (std::equal(fresh.begin(), fresh.end(), current.begin())) continue;
        std::copy(fresh.begin(), fresh.end(), photo.begin() + at);
    }
    return tooShort;
}

std::string exifText(std::span<const std::uint8_t> value) {
    auto end = std::find(value.begin(), value.end(), std::uint8_t(0));
    auto decoded = decodeUTF8Lossy({value.begin(), end});
    return std::string(unicode::trimWhiteSpace(decoded));
}

void restoreExif(const std::vector<EmbeddedSnapshot::ExifValue>& values, std::span<std::uint8_t> photo) {
    if (values.empty()) return;
    auto exif = exifTIFF(Bytes::borrowing(photo));
    if (!exif) return;
    const auto range = exifRange(photo);
    const auto& ifd0 = exif->ifds.front();
    for (const auto& value : values) {
        const auto* entry = ifd0.entry(value.tag);
        // A snapshot holds exactly count bytes, so a different count means the entry is not the
        // one that was saved.
        if (!entry || !entry->valueOffset || entry->count != value.bytes.size())
            throw PhotoFileError::verificationFailed("EXIF " + std::to_string(value.tag) + " non si rimette");
        checkInside(*entry->valueOffset, entry->count, range);
        std::copy(value.bytes.begin(), value.bytes.end(), photo.begin() + *entry->valueOffset);
    }
}

}  // namespace varnelt::LegacyRights
