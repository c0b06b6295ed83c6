#include "capture_time/date_field.hpp"

#include <algorithm>

#include "capture_time/exif_date.hpp"
#include "capture_time/image_data.hpp"
#include "capture_time/xmp_helpers.hpp"
#include "photo_file/bytes.hpp"
#include "photo_file/iso_boxes.hpp"
#include "photo_file/photo_file_error.hpp"
#include "photo_file/photo_format.hpp"
#include "photo_file/png_chunks.hpp"
#include "photo_file/tiff_structure.hpp"
#include "platform/hash.hpp"
#include "platform/json_read.hpp"

namespace varnelt {

namespace {

constexpr std::string_view kExifSignature{"Exif\0\0", 6};

// The same bytes, ending where their container ends: whatever a TIFF block inside points to
// beyond that end is out of its reach. Offsets stay those of the file.
Bytes upTo(const Bytes& file, std::int64_t end) {
    return Bytes::borrowing(
        file.data().first(static_cast<std::size_t>(std::clamp<std::int64_t>(end, 0, file.count()))));
}

void inTIFF(const TIFFStructure& tiff, std::vector<DateField>& out) {
    for (const auto& ifd : tiff.ifds) {
        for (const auto& entry : ifd.entries) {
            if (entry.tag != DateField::dateTimeOriginal && entry.tag != DateField::dateTimeDigitized) continue;
            if (entry.type != 2 || entry.count < ExifDate::length || !entry.valueOffset) continue;
            const auto text = tiff.bytes.view(*entry.valueOffset, ExifDate::length);
            if (!text) continue;
            std::string value = decodeUTF8Lossy(*text);
            auto date = ExifDate::parse(value);
            if (!date || date->iso) continue;
            out.emplace_back(*entry.valueOffset, entry.tag, std::move(value));
        }
    }
}

// The end of the top-level box that holds the offset, or nothing. A box that does not fit ends
// the walk: what follows it lies in no box.
std::optional<std::int64_t> topLevelBoxEnd(const Bytes& file, std::int64_t offset) {
    std::int64_t p = 0;
    while (file.contains(p, 8)) {
        std::uint64_t size = *file.uint32(p, true);
        std::int64_t header = 8;
        if (size == 0) {
            size = static_cast<std::uint64_t>(file.count() - p);
        } else if (size == 1) {
            auto large = file.uint64BigEndian(p + 8);
            if (!large) return std::nullopt;
            size = *large;
            header = 16;
        }
        if (size < static_cast<std::uint64_t>(header) || size > static_cast<std::uint64_t>(file.count() - p))
            return std::nullopt;
        const std::int64_t end = p + static_cast<std::int64_t>(size);
        if (offset < end) return offset >= p + header ? std::optional(end) : std::nullopt;
        p = end;
    }
    return std::nullopt;
}

// EXIF blocks found by their signature anywhere in the file. In JPEG-like places the signature
// must open an APP1 segment, which then bounds the block; in a HEIF the top-level box does.
void inExifBlocks(const Bytes& file, bool app1Only, std::vector<DateField>& out) {
    for (const std::int64_t j : file.offsets(kExifSignature, 0)) {
        std::int64_t end = 0;
        if (app1Only) {
            if (j < 4 || file.byte(j - 4) != 0xFF || file.byte(j - 3) != 0xE1) continue;
            const auto length = file.uint16(j - 2, true);
            if (!length || *length < 16 || !file.contains(j - 2, *length)) continue;
            end = j - 2 + *length;
        } else {
            auto boxEnd = topLevelBoxEnd(file, j);
            if (!boxEnd) continue;
            end = *boxEnd;
        }
        const Bytes block = upTo(file, end);
        if (!block.byteOrder(j + 6)) continue;
        try {
            inTIFF(TIFFStructure(block, j + 6), out);
        } catch (const PhotoFileError&) {
            // A damaged block of a preview or an item does not make the file unreadable.
        }
    }
}

void inRAF(const Bytes& file, std::vector<DateField>& out, std::vector<DateField>& inBlocks) {
    const auto header = PhotoFileError::malformed("intestazione RAF");
    if (file.count() < 92) throw header;
    const std::int64_t jpegOffset = *file.uint32(84, true), jpegLength = *file.uint32(88, true);
    if (!file.contains(jpegOffset, jpegLength) || file.byte(jpegOffset) != 0xFF || file.byte(jpegOffset + 1) != 0xD8)
        throw header;
    inExifBlocks(file, true, inBlocks);
    // The raw block, a TIFF in newer files, with its offset at byte 100 and length at 104.
    if (file.count() < 108) return;
    const std::int64_t rawOffset = *file.uint32(100, true), rawLength = *file.uint32(104, true);
    if (rawOffset == 0 || !file.contains(rawOffset, rawLength)) return;
    const Bytes block = upTo(file, rawOffset + rawLength);
    if (!block.byteOrder(rawOffset)) return;
    try {
        inTIFF(TIFFStructure(block, rawOffset), out);
    } catch (const PhotoFileError&) {
        // A raw block that does not parse holds no dates we can trust.
    }
}

}  // namespace

DateField::DateField(std::int64_t offset_, std::uint16_t tag_, std::string value_, std::optional<std::string> name_)
    : offset(offset_), tag(tag_), name(name_ ? std::move(*name_) : nameForTag(tag_)), value(std::move(value_)) {}

std::string DateField::nameForTag(std::uint16_t tag) {
    if (tag == dateTimeOriginal) return "DateTimeOriginal";
    if (tag == dateTimeDigitized) return "CreateDate";
    return "?";
}

std::vector<DateField> DateField::locate(std::span<const std::uint8_t> data) {
    const Bytes file = Bytes::borrowing(data);
    const auto format = sniffPhotoFormat(data);
    if (!format) throw PhotoFileError::unsupportedFormat();
    // The file's own directories (own) must never place a date in its image data: such a file
    // is refused. Blocks found by their signature and XMP packets may be a preview's own, inside
    // its image data: their dates are left alone.
    std::vector<DateField> own, found;
    switch (*format) {
    case PhotoFormat::tiff:
        inTIFF(TIFFStructure(file, 0), own);
        inExifBlocks(file, true, found);
        break;
    case PhotoFormat::cr3:
        for (const auto& box : ISOBoxes::cr3CMTBoxes(file)) {
            if (!file.byteOrder(box.contentStart())) continue;
            inTIFF(TIFFStructure(upTo(file, box.end()), box.contentStart()), own);
        }
        inExifBlocks(file, true, found);
        break;
    case PhotoFormat::raf: inRAF(file, own, found); break;
    case PhotoFormat::jpeg: inExifBlocks(file, true, found); break;
    case PhotoFormat::heif: inExifBlocks(file, false, found); break;
    case PhotoFormat::png:
        for (const auto& chunk : PNGChunks::chunks(file))
            if (chunk.type == "eXIf") inTIFF(TIFFStructure(upTo(file, chunk.dataEnd()), chunk.dataStart()), own);
        break;
    }
    auto xmp = xmpDateFields(data);
    found.insert(found.end(), std::make_move_iterator(xmp.begin()), std::make_move_iterator(xmp.end()));
    const auto image = ImageData::ranges(data);
    std::vector<DateField> fields;
    for (auto& field : own) {
        if (ImageData::overlaps(image, field.offset, ExifDate::length))
            throw PhotoFileError::malformed("data a " + std::to_string(field.offset) + " nei dati dell'immagine");
        fields.push_back(std::move(field));
    }
    for (auto& field : found)
        if (!ImageData::overlaps(image, field.offset, ExifDate::length)) fields.push_back(std::move(field));
    // Container fields come first, so at a shared offset the EXIF field is the one kept.
    std::stable_sort(fields.begin(), fields.end(), [](const auto& a, const auto& b) { return a.offset < b.offset; });
    fields.erase(
        std::unique(fields.begin(), fields.end(), [](const auto& a, const auto& b) { return a.offset == b.offset; }),
        fields.end());
    return fields;
}

std::optional<DateField> DateField::principal(const std::vector<DateField>& fields) {
    for (const auto& f : fields)
        if (f.tag == dateTimeOriginal) return f;
    for (const auto& f : fields)
        if (f.tag != 0) return f;
    return std::nullopt;
}

void to_json(nlohmann::ordered_json& j, const DateField& field) {
    j = nlohmann::ordered_json{
        {"offset", field.offset}, {"tag", field.tag}, {"name", field.name}, {"value", field.value}};
}

void from_json(const nlohmann::json& j, DateField& field) {
    const std::int64_t tag = JsonRead::requireInteger(j.at("tag"), "tag", false);
    if (tag < 0 || tag > 0xFFFF) throw nlohmann::json::other_error::create(501, "tag out of range", &j);
    field.offset = JsonRead::requireInteger(j.at("offset"), "offset", false);
    field.tag = static_cast<std::uint16_t>(tag);
    field.name = j.at("name").get<std::string>();
    field.value = j.at("value").get<std::string>();
}

void from_json(const nlohmann::ordered_json& j, DateField& field) { from_json(nlohmann::json(j), field); }

}  // namespace varnelt

std::size_t std::hash<varnelt::DateField>::operator()(const varnelt::DateField& field) const noexcept {
    std::size_t seed = std::hash<std::int64_t>{}(field.offset);
    seed = varnelt::hashCombine(seed, std::hash<std::uint16_t>{}(field.tag));
    seed = varnelt::hashCombine(seed, std::hash<std::string>{}(field.name));
    return varnelt::hashCombine(seed, std::hash<std::string>{}(field.value));
}
