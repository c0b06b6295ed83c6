#include "photo_file/embedded_xmp.hpp"
#include "platform/byte_span.hpp"
#include "sidecar/xmp_text.hpp"

#include <algorithm>

#include "photo_file/bytes.hpp"
#include "photo_file/jpeg_segments.hpp"
#include "photo_file/photo_file_error.hpp"
#include "photo_file/photo_format.hpp"
#include "photo_file/tiff_structure.hpp"

namespace varnelt {

namespace {
std::optional<std::int64_t> lastTrailer(std::span<const std::uint8_t> packet) {
    auto text = asText(packet);
    auto at = text.rfind(kPacketTrailer);
    if (at == std::string_view::npos) return std::nullopt;
    return static_cast<std::int64_t>(at);
}

// The width of the padding's lines when, after its first byte, it is two or more lines of the
// same number of spaces (the last one may be shorter or end without a line break), as exiftool
// lays it out; absent for one run of spaces and for any other layout.
std::optional<std::size_t> paddingLineWidth(std::span<const std::uint8_t> packet) {
    auto t = lastTrailer(packet);
    if (!t) return std::nullopt;
    auto end = static_cast<std::size_t>(*t);
    auto s = end;
    while (s > 0 && isXMPWhitespace(packet[s - 1])) --s;
    if (end - s < 3) return std::nullopt;
    std::size_t width = 0, lines = 0, spaces = 0;
    for (std::size_t i = s + 1; i < end; ++i) {
        if (packet[i] == ' ') {
            ++spaces;
            continue;
        }
        if (packet[i] != '\n' || spaces == 0 || (lines > 0 && spaces != width)) return std::nullopt;
        width = spaces;
        ++lines;
        spaces = 0;
    }
    if (lines == 0 || spaces > width || (lines == 1 && spaces == 0)) return std::nullopt;
    return width;
}
}  // namespace

std::optional<std::string> embeddedXMP(std::span<const std::uint8_t> file) {
    Bytes bytes = Bytes::borrowing(file);
    auto format = sniffPhotoFormat(file);
    if (format == PhotoFormat::tiff) {
        TIFFStructure tiff(bytes, 0);
        const auto* entry = tiff.ifds.front().entry(TIFFTag::xmp);
        if (!entry || !entry->valueOffset) return std::nullopt;
        // No camera or editor writes a packet near this; a made-up one would hold the editors.
        if (entry->count > XMPText::maxTextBytes) throw PhotoFileError::malformed("pacchetto XMP troppo grande");
        auto value = bytes.view(*entry->valueOffset, entry->count);
        if (!value) return std::nullopt;
        return decodeUTF8Lossy(*value);
    }
    if (format == PhotoFormat::jpeg) {
        auto segments = JPEGSegments::parse(bytes);
        const auto* xmp = JPEGSegments::firstXMP(segments);
        if (!xmp) return std::nullopt;
        auto start = xmp->payloadStart() + static_cast<std::int64_t>(JPEGSegments::xmpSignature.size());
        return decodeUTF8Lossy(*bytes.view(start, xmp->end - start));
    }
    throw PhotoFileError::unsupportedFormat();
}

PlacedXMP placeXMP(std::span<const std::uint8_t> file, std::string_view packet) {
    auto format = sniffPhotoFormat(file);
    if (format == PhotoFormat::tiff) {
        TIFFStructure tiff(Bytes::borrowing(file), 0);
        bool hadNone = tiff.ifds.front().entry(TIFFTag::xmp) == nullptr;
        return {TIFFStructure::placeXMP(file, bytesOf(packet)), hadNone};
    }
    if (format == PhotoFormat::jpeg) return {JPEGSegments::placeXMP(file, bytesOf(packet)), false};
    if (format == PhotoFormat::heif) throw PhotoFileError::unsafe("XMP nei HEIF non ancora sicuro");
    throw PhotoFileError::unsupportedFormat();
}

std::vector<std::uint8_t> trimmingPadding(std::span<const std::uint8_t> packet) {
    std::vector<std::uint8_t> out(packet.begin(), packet.end());
    auto t = lastTrailer(packet);
    if (!t) {
        while (!out.empty() && isXMPWhitespace(out.back())) out.pop_back();
        return out;
    }
    std::int64_t s = *t;
    while (s > 0 && isXMPWhitespace(out[static_cast<std::size_t>(s - 1)])) --s;
    if (*t - s >= 2) {
        // Keep the run's first and last byte, typically the two line breaks around the padding.
        out.erase(out.begin() + s + 1, out.begin() + *t - 1);
    }
    return out;
}

std::vector<std::uint8_t> padded(std::span<const std::uint8_t> packet, std::int64_t target) {
    const auto width = paddingLineWidth(packet);
    auto out = trimmingPadding(packet);
    std::int64_t missing = target - static_cast<std::int64_t>(out.size());
    if (missing < 1) return out;
    auto t = lastTrailer(out);
    if (width && t) {
        // Whole lines first, so that a packet given back its old length gets its old padding.
        auto room = static_cast<std::size_t>(missing) + 1;
        std::vector<std::uint8_t> lines;
        lines.reserve(room);
        for (std::size_t left = room; left > 0;) {
            auto spaces = std::min(left, *width);
            lines.insert(lines.end(), spaces, std::uint8_t(' '));
            left -= spaces;
            if (left > 0) {
                lines.push_back(std::uint8_t('\n'));
                --left;
            }
        }
        out.erase(out.begin() + *t - 1, out.begin() + *t);
        out.insert(out.begin() + *t - 1, lines.begin(), lines.end());
        return out;
    }
    std::int64_t at = static_cast<std::int64_t>(out.size());
    if (t) {
        at = *t;
        if (*t > 1 && isXMPWhitespace(out[static_cast<std::size_t>(*t - 1)]) &&
            isXMPWhitespace(out[static_cast<std::size_t>(*t - 2)]))
            at = *t - 1;
    }
    out.insert(out.begin() + at, static_cast<std::size_t>(missing), std::uint8_t(' '));
    return out;
}

}  // namespace varnelt
