#pragma once
// A photo's pixels made small for reading them, as 8-bit RGB turned upright: the file's own
// preview, or a reduction of the full image, at most a given longer side and never enlarged.
// JPEG through libjpeg-turbo (scaled DCT decode, the EXIF thumbnail as its preview), TIFF through
// libtiff, RAW and DNG through LibRaw (the embedded preview, or a half-size decode; a DNG LibRaw
// refuses is read as a TIFF), HEIF through libheif (its thumbnail, or the primary image).
// Every decoder checks the image's size against a fixed cap before it allocates.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace varnelt {

struct ImagePixels {
    enum class Format : std::uint8_t { jpeg, tiff, raw, heif };
    enum class Source : std::uint8_t {
        previewOrImage,  // the file's own preview when it has one, else the full image
        image,           // always the full image
    };

    // Files larger than this are not read.
    static constexpr std::uint64_t maxFileBytes = 4ull << 30;

    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgb;  // rows top to bottom, 3 bytes a pixel
    bool fromPreview = false;       // made from the file's own preview

    // The image of the bytes in that format at most `longest` pixels on its longer side; absent
    // when the bytes do not decode.
    static std::optional<ImagePixels> decode(std::span<const std::uint8_t> bytes, Format format, std::uint32_t longest,
                                             Source source);
    // The file decoded: RAW and HEIF through their libraries' file readers, which read only what
    // they decode; JPEG and TIFF read whole. A RAW LibRaw refuses is still read as a TIFF.
    static std::optional<ImagePixels> load(const std::filesystem::path& file, Format format, std::uint32_t longest,
                                           Source source);
    // JPEG, TIFF or HEIF by the bytes' signature; RAW formats cannot be told this way.
    static std::optional<Format> sniff(std::span<const std::uint8_t> bytes);

    // The same image as the EXIF orientation 1 to 8 shows it; other values leave it as it is.
    ImagePixels turned(int exifOrientation) const;

    bool operator==(const ImagePixels&) const = default;
};

namespace detail {
// decode() refusing images of more than maxPixels; fuzzing keeps decodes small.
std::optional<ImagePixels> decodeImage(std::span<const std::uint8_t> bytes, ImagePixels::Format format,
                                       std::uint32_t longest, ImagePixels::Source source, std::uint64_t maxPixels);
}  // namespace detail

}  // namespace varnelt
