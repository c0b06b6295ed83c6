/*
 * Recognizes a photo's format from its leading bytes alone and converts formats to and from their
 * short text names, which are also the JSON form. Signatures are tried from the most specific to
 * the plain TIFF header, and data that matches none gives nullopt.
 */
#include "photo_file/photo_format.hpp"

#include <array>
#include <string>

#include <nlohmann/json.hpp>

#include "photo_file/bytes.hpp"
#include "photo_file/tiff_structure.hpp"

namespace varnelt {

namespace {
// Indexed by the numeric value of PhotoFormat, in both directions, so the order here must follow
// the enumerators.
constexpr std::array<std::string_view, 6> kTexts = {"tiff", "cr3", "raf", "jpeg", "heif", "png"};
}  // namespace

std::string_view toText(PhotoFormat format) { return kTexts[static_cast<std::size_t>(format)]; }

// The comparison is exact, so "JPEG" is not recognized.
std::optional<PhotoFormat> photoFormatFromText(std::string_view text) {
    for (std::size_t i = 0; i < kTexts.size(); ++i)
        if (kTexts[i] == text) return static_cast<PhotoFormat>(i);
    return std::nullopt;
}

std::optional<PhotoFormat> sniffPhotoFormat(std::span<const std::uint8_t> data) {
    Bytes b = Bytes::borrowing(data);
    if (b.matches(0, "FUJIFILMCCD-RAW ")) return PhotoFormat::raf;
    if (b.matches(0, "\xFF\xD8\xFF")) return PhotoFormat::jpeg;
    if (b.matches(0, "\x89PNG\r\n\x1A\n")) return PhotoFormat::png;
    if (b.matches(4, "ftyp")) {
        // The match at offset 4 proves that the first eight bytes exist, so this read cannot come
        // back empty.
        std::int64_t size = *b.uint32(0, true);
        // The box must hold its fixed 16 bytes and end within the data. With size 24, the brands
        // at 8, 16 and 20 are tested.
        if (size >= 16 && size <= b.count()) {
            // Major brand at 8, minor version at 12, compatible brands from 16 to the box end.
            auto anyBrand = [&](auto&& isWanted) {
                if (isWanted(8)) return true;
                for (std::int64_t at = 16; at + 4 <= size; at += 4)
                    if (isWanted(at)) return true;
                return false;
            };
            // Tested before the HEIF brands, so a file that lists both kinds is a cr3.
            if (anyBrand([&](std::int64_t at) { return b.matches(at, "crx "); })) return PhotoFormat::cr3;
            static constexpr std::array<std::string_view, 8> heif = {"heic", "heix", "heim", "heis",
                                                                     "mif1", "msf1", "hevc", "hevx"};
            if (anyBrand([&](std::int64_t at) {
                    for (auto brand : heif)
                        if (b.matches(at, brand)) return true;
                    return false;
                }))
                return PhotoFormat::heif;
            return std::nullopt;  // an ISO file of another kind is never taken for a TIFF
        }
    }
    // The byte order mark decides how the magic number after it is read.
    if (auto big = b.byteOrder(0)) {
        if (auto magic = b.uint16(2, *big); magic && TIFFStructure::isMagic(*magic)) return PhotoFormat::tiff;
    }
    return std::nullopt;
}

void to_json(nlohmann::json& j, PhotoFormat format) { j = std::string(toText(format)); }

// Throws for an unknown name, and get throws for a value that is not a string; format is assigned
// only on success.
void from_json(const nlohmann::json& j, PhotoFormat& format) {
    auto parsed = photoFormatFromText(j.get<std::string>());
    if (!parsed) throw nlohmann::json::other_error::create(501, "unknown photo format " + j.dump(), &j);
    format = *parsed;
}

}  // namespace varnelt
