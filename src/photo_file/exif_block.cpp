/*
 * Finds the TIFF structure that holds a photo's EXIF and reads or overwrites the orientation in
 * its first directory. Reading and writing both go through exifTIFF(), which picks the start by
 * format. The write also asks exifRange() how far a value may lie, then replaces two bytes, so the
 * photo's length and all other bytes stay the same.
 */
#include "photo_file/exif_block.hpp"

#include <algorithm>
#include <string>

#include "photo_file/jpeg_segments.hpp"
#include "photo_file/photo_file_error.hpp"
#include "photo_file/photo_format.hpp"

namespace varnelt {

namespace {
// The TIFF header sits after the segment's marker, length and the 6-byte Exif signature.
constexpr std::int64_t kExifTIFFStart = 4 + 6;
}

std::optional<TIFFStructure> exifTIFF(const Bytes& photo) {
    auto format = sniffPhotoFormat(photo);
    if (format == PhotoFormat::jpeg) {
        auto segments = JPEGSegments::parse(photo);
        const auto* exif = JPEGSegments::firstExif(segments);
        if (!exif) return std::nullopt;
        // Offsets inside the block count from this header, not from the file's start: an Exif
        // segment at 2 gives 12.
        return TIFFStructure(photo, exif->offset + kExifTIFFStart);
    }
    if (format == PhotoFormat::tiff) return TIFFStructure(photo, 0);
    throw PhotoFileError::unsupportedFormat();
}

ByteRange exifRange(std::span<const std::uint8_t> photo) {
    if (sniffPhotoFormat(photo) == PhotoFormat::jpeg) {
        auto segments = JPEGSegments::parse(Bytes::borrowing(photo));
        const auto* exif = JPEGSegments::firstExif(segments);
        if (!exif) return {0, 0};
        return {exif->offset + kExifTIFFStart, exif->end};
    }
    return {0, static_cast<std::int64_t>(photo.size())};
}

std::optional<std::uint32_t> readOrientation(std::span<const std::uint8_t> photo) {
    auto exif = exifTIFF(Bytes::borrowing(photo));
    if (!exif) return std::nullopt;
    const auto* entry = exif->ifds.front().entry(TIFFTag::orientation);
    if (!entry) return std::nullopt;
    // The stored number is returned unchecked, so it may lie outside the 1 to 8 that
    // setOrientation() accepts.
    return exif->integer(*entry);
}

std::vector<std::uint8_t> writeOrientation(std::uint32_t value, std::span<const std::uint8_t> photo) {
    std::vector<std::uint8_t> out(photo.begin(), photo.end());
    setOrientation(value, out);
    return out;
}

void setOrientation(std::uint32_t value, std::span<std::uint8_t> photo) {
    if (value < 1 || value > 8) throw PhotoFileError::malformed("orientamento " + std::to_string(value));
    const std::span<const std::uint8_t> bytes(photo);
    auto exif = exifTIFF(Bytes::borrowing(bytes));
    if (!exif) return;
    const auto* entry = exif->ifds.front().entry(TIFFTag::orientation);
    if (!entry || entry->type != 3 || !entry->valueOffset) return;
    auto range = exifRange(bytes);
    std::int64_t v = *entry->valueOffset;
    // A JPEG's value offset could lead past the Exif segment into other data. The end is
    // exclusive: with a range of 12 to 100, the last position accepted is 98.
    if (v < range.start || v + 2 > range.end) throw PhotoFileError::malformed("EXIF che punta fuori dal suo segmento");
    auto encoded = exif->encode16(static_cast<std::uint16_t>(value));
    std::copy(encoded.begin(), encoded.end(), photo.begin() + v);
}

}  // namespace varnelt
