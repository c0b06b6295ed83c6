/*
 * Finds which bytes of a photo are image data, as half-open ranges in file offsets, and builds an
 * overlap test and a SHA-256 digest on them. The format sniffed from the bytes picks one collector
 * per container, and the ranges are then sorted by start. Where a JPEG, a RAF raw block or a HEIF
 * item list cannot be interpreted, the collector claims the whole of it as image data rather than
 * leaving it out. The digest covers positions as well as contents, so it changes when image data
 * moves.
 */
#include "capture_time/image_data.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "photo_file/heif_exif.hpp"
#include "photo_file/iso_boxes.hpp"
#include "photo_file/jpeg_segments.hpp"
#include "photo_file/photo_file_error.hpp"
#include "photo_file/photo_format.hpp"
#include "photo_file/png_chunks.hpp"
#include "photo_file/tiff_structure.hpp"

namespace varnelt::ImageData {

namespace {

// The raw block's private directory and its strip, as the maker's own readers find them.
constexpr std::uint16_t kRAFRawIFD = 0xF000;
constexpr std::uint16_t kRAFStripOffset = 0xF007;
constexpr std::uint16_t kRAFStripLength = 0xF008;
// The uuid of a CR3's preview box.
constexpr std::array<std::uint8_t, 16> kCR3PreviewUUID = {0xEA, 0xF4, 0x2B, 0x5E, 0x1C, 0x98, 0x4B, 0x88,
                                                          0xB9, 0xFB, 0xB7, 0xDC, 0x40, 0x6E, 0x4D, 0x16};

// A JPEG's compressed data: everything after its header segments. A JPEG whose segments do not
// walk is image data whole.
void jpegScans(const Bytes& file, std::int64_t start, std::int64_t length, std::vector<ByteRange>& out) {
    // Stays at the start when parsing throws or finds no segments, so the whole stretch counts.
    // The caller must pass a stretch inside the file, because the view is dereferenced unchecked.
    std::int64_t scans = start;
    try {
        const auto segments = JPEGSegments::parse(Bytes::borrowing(*file.view(start, length)));
        // Segment ends count from the start of the borrowed view: for a JPEG at 1000 whose last
        // segment ends at 600, the scans begin at 1600.
        if (!segments.empty()) scans = start + segments.back().end;
    } catch (const PhotoFileError&) {}
    if (scans < start + length) out.push_back({scans, start + length});
}

// The RAF raw block: what it places when it is a TIFF (its strips and tiles, the strip of its
// private directory), else all of it.
void rafRawBlock(const Bytes& file, std::int64_t start, std::int64_t length, std::vector<ByteRange>& out) {
    // Remembers how many ranges were there already, so that a failure midway can drop what this
    // block added and keep the preview's ranges.
    const std::size_t before = out.size();
    try {
        // The view begins at byte 0 of the file but stops at the block's end. Positions therefore
        // stay file offsets, while reads past the raw block are out of bounds.
        const Bytes block = Bytes::borrowing(file.data().first(static_cast<std::size_t>(start + length)));
        const TIFFStructure tiff(block, start);
        for (const auto& range : tiff.imageDataRanges()) out.push_back(range);
        const auto* pointer = tiff.ifds.front().entry(kRAFRawIFD);
        const auto at = pointer ? tiff.integer(*pointer) : std::nullopt;
        // Without a readable private directory, the ranges of the TIFF itself stand alone. Once
        // that directory is found, a missing or out-of-bounds strip throws to the handler below,
        // and the whole block is taken instead.
        if (const auto raw = at ? tiff.readIFD(start + *at) : std::nullopt) {
            const auto* offset = raw->entry(kRAFStripOffset);
            const auto* size = raw->entry(kRAFStripLength);
            if (!offset || !size) throw PhotoFileError::malformed("RAF");
            const auto o = tiff.integer(*offset);
            const auto n = tiff.integer(*size);
            if (!o || !n || !block.contains(start + *o, *n)) throw PhotoFileError::malformed("RAF");
            out.push_back({start + *o, start + *o + *n});
        }
        return;
    } catch (const PhotoFileError&) {}
    out.resize(before);
    out.push_back({start, start + length});
}

std::vector<ByteRange> rafRanges(const Bytes& file) {
    const auto header = PhotoFileError::malformed("intestazione RAF");
    // The preview's offset and length are the four-byte fields at 84 and 88, hence 92 bytes. The
    // raw block's fields at 100 and 104 need 108, and a shorter file simply yields no raw range.
    if (file.count() < 92) throw header;
    const std::int64_t jpegOffset = *file.uint32(84, true), jpegLength = *file.uint32(88, true);
    if (!file.contains(jpegOffset, jpegLength)) throw header;
    std::vector<ByteRange> out;
    jpegScans(file, jpegOffset, jpegLength, out);
    if (file.count() >= 108) {
        const std::int64_t rawOffset = *file.uint32(100, true), rawLength = *file.uint32(104, true);
        // An absent or misplaced raw block is skipped without an error, unlike a misplaced
        // preview, which throws.
        if (rawOffset != 0 && rawLength != 0 && file.contains(rawOffset, rawLength))
            rafRawBlock(file, rawOffset, rawLength, out);
    }
    return out;
}

// Every item but the metadata ones; a file whose items cannot be placed is image data whole.
std::vector<ByteRange> heifRanges(const Bytes& file) {
    const auto items = HEIFExif::items(file);
    if (!items) return {{0, file.count()}};
    std::vector<ByteRange> out;
    for (const auto& item : *items) {
        // XMP travels as a mime item. Leaving both metadata types out lets their contents change
        // without touching the image ranges.
        if (item.type == "Exif" || item.type == "mime") continue;
        if (item.extents) out.insert(out.end(), item.extents->begin(), item.extents->end());
    }
    return out;
}

// The media data, the preview box and the thumbnail beside the metadata boxes.
std::vector<ByteRange> cr3Ranges(const Bytes& file) {
    std::vector<ByteRange> out;
    for (const auto& box : ISOBoxes::boxes(file, 0, file.count())) {
        if (box.type == "mdat" || (box.type == "uuid" && file.matches(box.contentStart(), kCR3PreviewUUID)))
            out.push_back({box.contentStart(), box.end()});
        if (box.type != "moov") continue;
        for (const auto& canon : ISOBoxes::boxes(file, box.contentStart(), box.end())) {
            if (canon.type != "uuid" || !file.matches(canon.contentStart(), ISOBoxes::canonCR3UUID)) continue;
            // A uuid box's content opens with its 16-byte identifier, so the child boxes start
            // after it.
            for (const auto& inside : ISOBoxes::boxes(file, canon.contentStart() + 16, canon.end()))
                if (inside.type == "THMB") out.push_back({inside.contentStart(), inside.end()});
        }
    }
    return out;
}

}  // namespace

std::vector<ByteRange> ranges(std::span<const std::uint8_t> photo) {
    const Bytes file = Bytes::borrowing(photo);
    const auto format = sniffPhotoFormat(photo);
    if (!format) throw PhotoFileError::unsupportedFormat();
    std::vector<ByteRange> out;
    switch (*format) {
    case PhotoFormat::tiff: out = TIFFStructure(file, 0).imageDataRanges(); break;
    case PhotoFormat::jpeg: jpegScans(file, 0, file.count(), out); break;
    case PhotoFormat::png:
        // The range covers the chunk's data without its length, type and checksum; fdAT holds the
        // later frames of an animated PNG.
        for (const auto& chunk : PNGChunks::chunks(file))
            if (chunk.type == "IDAT" || chunk.type == "fdAT") out.push_back({chunk.dataStart(), chunk.dataEnd()});
        break;
    case PhotoFormat::raf: out = rafRanges(file); break;
    case PhotoFormat::heif: out = heifRanges(file); break;
    case PhotoFormat::cr3: out = cr3Ranges(file); break;
    }
    // Sorting makes the result, and so the digest, independent of the order in which directories
    // or items list their data. Ranges are not merged.
    std::sort(out.begin(), out.end(), [](const ByteRange& a, const ByteRange& b) { return a.start < b.start; });
    return out;
}

bool overlaps(const std::vector<ByteRange>& ranges, std::int64_t start, std::int64_t length) {
    // Touching ends do not overlap: against 100 to 200, a start of 200 fails the first test. A
    // zero length at 150 counts as overlapping, but at 100 it does not.
    return std::any_of(ranges.begin(), ranges.end(),
                       [&](const ByteRange& r) { return start < r.end && r.start < start + length; });
}

digest::SHA256Digest fingerprint(std::span<const std::uint8_t> photo) {
    digest::SHA256 sum;
    for (const auto& range : ranges(photo)) {
        // The place goes in ahead of the bytes, as in "100-200;", so equal data at another offset,
        // or split differently, gives another digest.
        const std::string place = std::to_string(range.start) + "-" + std::to_string(range.end) + ";";
        sum.update({reinterpret_cast<const std::uint8_t*>(place.data()), place.size()});
        sum.update(photo.subspan(static_cast<std::size_t>(range.start), static_cast<std::size_t>(range.length())));
    }
    return sum.finish();
}

}  // namespace varnelt::ImageData
