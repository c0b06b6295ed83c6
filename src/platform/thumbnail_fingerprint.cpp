#include "platform/thumbnail_fingerprint.hpp"

#include <cinttypes>
#include <cstdio>
#include <vector>

#include "platform/box_reduction.hpp"
#include "platform/digest.hpp"
#include "platform/tiff_rows.hpp"

namespace varnelt {

namespace {

constexpr std::uint32_t kLongestSide = 256;

std::string hexWithoutLeadingZeros(std::uint64_t value) {
    char buf[17];
    std::snprintf(buf, sizeof buf, "%" PRIx64, value);
    return buf;
}

}  // namespace

std::optional<std::string> thumbnailFingerprint(std::span<const std::uint8_t> tiffBytes) {
    return detail::thumbnailFingerprint(tiffBytes, detail::defaultBandBytes);
}

std::optional<std::string> thumbnailFingerprint(const detail::ByteSource& tiff) {
    // Read from a file so that memory stays small: then the band of rows should be too.
    constexpr std::uint64_t kBandBytes = 8ull << 20;
    return detail::thumbnailFingerprint(tiff, kBandBytes);
}

std::optional<std::string> detail::thumbnailFingerprint(std::span<const std::uint8_t> tiffBytes,
                                                        std::uint64_t bandBytes, std::uint64_t maxPixels) {
    return thumbnailFingerprint(ByteSource::of(tiffBytes), bandBytes, maxPixels);
}

std::optional<std::string> detail::thumbnailFingerprint(const ByteSource& tiffBytes, std::uint64_t bandBytes,
                                                        std::uint64_t maxPixels) {
    // Storage order, without the orientation tag: the fingerprint must not move when only the
    // orientation in the metadata changes.
    std::optional<BoxReduction> cells;
    const auto start = [&](std::uint32_t w, std::uint32_t h) {
        const auto [tw, th] = BoxReduction::fitting(w, h, kLongestSide);
        cells.emplace(w, h, tw, th, 4);
        return true;
    };
    if (!decodeTIFFRows(tiffBytes, bandBytes, maxPixels, start, [&](const std::uint8_t* row) { cells->addRow(row); }))
        return std::nullopt;
    const auto pixels = cells->take();
    return std::to_string(cells->outWidth()) + "x" + std::to_string(cells->outHeight()) + "-" +
           hexWithoutLeadingZeros(digest::fnv1a64(pixels));
}

}  // namespace varnelt
