#pragma once
// The capture-date texts inside a photo file, byte for byte: where each begins, which EXIF tag
// holds it (0 for XMP) and the 19 characters there, so that they can be compared and later
// overwritten in place by texts of the same length.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace varnelt {

struct DateField {
    std::int64_t offset = 0;  // of the text's first byte, from the start of the file
    std::uint16_t tag = 0;    // 36867, 36868, or 0 for a date in an XMP packet
    std::string name;
    std::string value;  // the 19 characters at the offset

    DateField() = default;
    // Without a name, the name follows from the tag.
    DateField(std::int64_t offset, std::uint16_t tag, std::string value,
              std::optional<std::string> name = std::nullopt);

    bool operator==(const DateField&) const = default;

    static constexpr std::uint16_t dateTimeOriginal = 36867;
    static constexpr std::uint16_t dateTimeDigitized = 36868;
    // The capture-date tags. DateTime (306) is the modification date and never one of them.
    static constexpr std::array<std::uint16_t, 2> exifDateTags = {dateTimeOriginal, dateTimeDigitized};

    // "DateTimeOriginal", "CreateDate" or "?".
    static std::string nameForTag(std::uint16_t tag);

    // Every date field of a photo's bytes, at most one per offset, in ascending offset order.
    // Each EXIF block is read only within its container (APP1 segment, eXIf chunk, CMT box, RAF
    // raw block, HEIF top-level box; a TIFF file's own block within the file), so no field is
    // ever taken from bytes outside it, and none from image data (ImageData::ranges): a date of
    // a preview's own block or packet there is left out. Throws PhotoFileError:
    // unsupportedFormat for bytes of no known format; malformed for a damaged TIFF file, CR3 box
    // structure, PNG chunk or RAF header, and "data a " + offset + " nei dati dell'immagine"
    // when the file's own directories place a date in its image data. A damaged EXIF block
    // inside a JPEG, HEIF or preview is skipped.
    static std::vector<DateField> locate(std::span<const std::uint8_t> bytes);

    // The first DateTimeOriginal, else the first field with any EXIF tag; XMP dates never.
    static std::optional<DateField> principal(const std::vector<DateField>& fields);
};

// {"offset": ..., "tag": ..., "name": ..., "value": ...} in that order. Decoding requires the
// four keys, an offset that fits 64 bits and a tag that fits 16; else json::other_error.
void to_json(nlohmann::ordered_json& j, const DateField& field);
void from_json(const nlohmann::ordered_json& j, DateField& field);
void from_json(const nlohmann::json& j, DateField& field);

}  // namespace varnelt

template <>
struct std::hash<varnelt::DateField> {
    std::size_t operator()(const varnelt::DateField& field) const noexcept;
};
