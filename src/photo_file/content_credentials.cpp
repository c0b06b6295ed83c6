/*
 * Detects whether a photo carries content credentials, either in a file beside it or inside its
 * own structure. The side file is checked first because that needs no reading of the photo;
 * otherwise the head is loaded, its format sniffed and the matching walker run. The checks look
 * for the presence of marks and verify no signature.
 */
#include "photo_file/content_credentials.hpp"

#include <algorithm>
#include <string>

#include "photo_file/bytes.hpp"
#include "photo_file/file_head.hpp"
#include "photo_file/iso_boxes.hpp"
#include "photo_file/jpeg_segments.hpp"
#include "photo_file/photo_format.hpp"
#include "photo_file/png_chunks.hpp"
#include "photo_file/tiff_structure.hpp"
#include "platform/byte_span.hpp"

namespace varnelt::ContentCredentials {

namespace {

constexpr std::string_view kDublinCoreTerms = "http://purl.org/dc/terms/";

// The packet is searched as text, not parsed as XML. The second test catches a packet that binds
// the Dublin Core terms to another prefix, such as dct:provenance. Lossy decoding keeps one bad
// byte from hiding the rest.
bool mentionsProvenance(std::span<const std::uint8_t> packet) {
    auto text = decodeUTF8Lossy(packet);
    return text.find("dcterms:provenance") != std::string::npos ||
           (text.find(kDublinCoreTerms) != std::string::npos && text.find(":provenance") != std::string::npos);
}

bool jpegSigned(const Bytes& bytes) {
    for (const auto& s : JPEGSegments::parse(bytes)) {
        if (s.marker == JPEGSegments::APP11) {
            // A JUMBF box: "JP" common identifier, then the superbox type "jumb" 12 bytes in;
            // its description box carries the label.
            const std::int64_t payload = s.payloadStart();
            if (s.payloadLength() >= 16 && bytes.matches(payload, "JP") && bytes.matches(payload + 12, "jumb")) {
                // The label is sought only in the 64 bytes after the box type, cut at the
                // segment's end so that a match cannot come from the next segment.
                const std::int64_t from = payload + 16, to = std::min(payload + 80, s.end);
                if (bytes.find(bytesOf(c2paLabel), from, to)) return true;
            }
        } else if (s.marker == JPEGSegments::APP1 && s.payloadBeginsWith(JPEGSegments::xmpSignature)) {
            if (mentionsProvenance(*bytes.view(s.payloadStart(), s.payloadLength()))) return true;
        }
    }
    return false;
}

bool tiffSigned(const Bytes& bytes) {
    TIFFStructure tiff(bytes, 0);
    const auto& ifd0 = tiff.ifds.front();
    // The dedicated tag settles it by its presence alone; its value is not read. Only without it
    // is the XMP packet searched.
    if (ifd0.entry(TIFFTag::c2pa)) return true;
    const auto* xmp = ifd0.entry(TIFFTag::xmp);
    if (!xmp || !xmp->valueOffset) return false;
    // A packet reaching past the loaded bytes gives no view and counts as unmarked.
    auto value = bytes.view(*xmp->valueOffset, xmp->count);
    return value && mentionsProvenance(*value);
}

bool isoSigned(const Bytes& bytes) {
    // Only top-level boxes are walked, and a uuid box counts only if its content begins with the
    // C2PA identifier.
    for (const auto& box : ISOBoxes::boxes(bytes, 0, bytes.count()))
        if (box.type == "uuid" && bytes.matches(box.contentStart(), std::span<const std::uint8_t>(ISOBoxes::c2paUUID)))
            return true;
    return false;
}

}  // namespace

bool inData(std::span<const std::uint8_t> photo) {
    // Borrowing is enough, as the view does not outlive this call.
    Bytes bytes = Bytes::borrowing(photo);
    try {
        // An unrecognised format is handled like raf, for which no marks are looked for, so the
        // answer is false.
        switch (sniffPhotoFormat(photo).value_or(PhotoFormat::raf)) {
        case PhotoFormat::jpeg: return jpegSigned(bytes);
        case PhotoFormat::tiff: return tiffSigned(bytes);
        case PhotoFormat::png:
            for (const auto& chunk : PNGChunks::chunks(bytes))
                if (chunk.type == "caBX") return true;
            return false;
        case PhotoFormat::cr3:
        case PhotoFormat::heif: return isoSigned(bytes);
        case PhotoFormat::raf: return false;
        }
    } catch (const PhotoFileError&) {
        return false;  // a structure that cannot be walked carries no marks we can trust
    }
    return false;
}

bool besideFile(const std::filesystem::path& photo) {
    // Both spellings are tried because a file system may distinguish case. For photo.jpg these are
    // photo.c2pa and photo.C2PA; an error while looking counts as absent.
    for (const char* extension : {"c2pa", "C2PA"}) {
        std::error_code ec;
        if (std::filesystem::exists(std::filesystem::path(photo).replace_extension(extension), ec)) return true;
    }
    return false;
}

bool isPresent(const std::filesystem::path& photo) {
    if (besideFile(photo)) return true;
    // The load is outside the try block of inData, so an exception from it reaches the caller
    // instead of reading as "no credentials".
    auto head = FileHead::load(photo, FileHead::kDefaultLimit);
    return inData(head.data);
}

PhotoFileError refusal() { return PhotoFileError::unsafe(std::string(refusalText)); }

}  // namespace varnelt::ContentCredentials
