#include "photo_file/embedded_iptc.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>

#include "photo_file/content_credentials.hpp"
#include "photo_file/embedded_xmp.hpp"
#include "photo_file/file_head.hpp"
#include "photo_file/head_write.hpp"
#include "photo_file/jpeg_segments.hpp"
#include "photo_file/legacy_rights.hpp"
#include "photo_file/photo_file_error.hpp"
#include "photo_file/photo_format.hpp"
#include "photo_file/safe_replace.hpp"
#include "photo_file/tiff_structure.hpp"
#include "platform/byte_span.hpp"
#include "platform/digest.hpp"
#include "platform/file_descriptor.hpp"
#include "platform/file_ops.hpp"
#include "platform/lease_wait.hpp"
#include "platform/sys_seam.hpp"
#include "platform/thumbnail_fingerprint.hpp"
#include "platform/unicode.hpp"
#include "sidecar/sidecar_iptc.hpp"
#include "sidecar/xmp_text.hpp"

namespace varnelt {

namespace EmbeddedState {

namespace {
constexpr std::uint16_t kDNGVersionTag = 50706;
}

std::string_view toText(Writability writability) {
    switch (writability) {
    case Writability::inPlaceJPEG: return "inPlaceJPEG";
    case Writability::inPlaceTIFF: return "inPlaceTIFF";
    case Writability::notInPlace: return "notInPlace";
    }
    return {};
}

Writability writability(std::span<const std::uint8_t> photo, const std::filesystem::path& url) {
    auto format = sniffPhotoFormat(photo);
    if (format == PhotoFormat::jpeg) return Writability::inPlaceJPEG;
    if (format != PhotoFormat::tiff) return Writability::notInPlace;
    try {
        TIFFStructure tiff(Bytes::borrowing(photo), 0);
        if (tiff.bytes.uint16(2, tiff.big) != 42) return Writability::notInPlace;
        if (tiff.ifds.front().entry(kDNGVersionTag)) return Writability::inPlaceTIFF;
    } catch (const PhotoFileError&) { return Writability::notInPlace; }
    auto extension = unicode::lowercased(url.extension().string());
    return extension == ".tif" || extension == ".tiff" ? Writability::inPlaceTIFF : Writability::notInPlace;
}

ImageData imageData(std::span<const std::uint8_t> photo) {
    Bytes bytes = Bytes::borrowing(photo);
    auto format = sniffPhotoFormat(photo);
    if (format == PhotoFormat::jpeg) {
        auto segments = JPEGSegments::parse(bytes);
        const std::int64_t start = segments.empty() ? 2 : segments.back().end;
        return {*bytes.view(start, bytes.count() - start)};
    }
    if (format == PhotoFormat::tiff) {
        TIFFStructure tiff(bytes, 0);
        ImageData blocks;
        for (const auto& range : tiff.imageDataRanges()) blocks.push_back(*bytes.view(range.start, range.length()));
        return blocks;
    }
    throw PhotoFileError::unsupportedFormat();
}

bool sameImageData(const ImageData& a, const ImageData& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](auto x, auto y) { return std::equal(x.begin(), x.end(), y.begin(), y.end()); });
}

std::optional<std::string> thumbnailPixels(std::span<const std::uint8_t> photo) { return thumbnailFingerprint(photo); }

}  // namespace EmbeddedState

namespace EmbeddedIPTC {

namespace {

namespace fs = std::filesystem;
using LegacyRights::IIMOutcome;

constexpr std::string_view kUnknownForm = "XMP con un campo IPTC in una forma che non si sa cambiare";
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

void refuseSigned(std::span<const std::uint8_t> bytes, const fs::path& photo) {
    if (ContentCredentials::inData(bytes) || ContentCredentials::besideFile(photo)) throw ContentCredentials::refusal();
}

IPTCFields fieldsOf(const std::optional<std::string>& packet) {
    return packet ? SidecarIPTC::read(*packet) : IPTCFields{};
}

std::string trimmed(std::string_view text) { return std::string(unicode::trimWhiteSpaceAndNewlines(text)); }

std::optional<IPTCField> fieldOfExifTag(std::uint16_t tag) {
    if (tag == LegacyRights::kArtistTag) return IPTCField::creator;
    if (tag == LegacyRights::kCopyrightTag) return IPTCField::copyright;
    return std::nullopt;
}

// What the IIM should read for each IIM field of the patch: the trimmed value cut to its limit.
void checkIIMValues(const IPTCPatch& patch, const IPTCFields& found) {
    for (const auto& [field, value] : patch.values) {
        auto limit = IIMLimit::bytes(field);
        if (!LegacyRights::iimDataSet(field) || !limit) continue;
        auto expected = decodeUTF8Lossy(LegacyRights::clip(trimmed(value), *limit));
        if (expected != found.value(field)) throw PhotoFileError::verificationFailed("IIM riletto diverso");
    }
}

bool isJPEG(std::span<const std::uint8_t> bytes) { return sniffPhotoFormat(bytes) == PhotoFormat::jpeg; }

// Where a TIFF's packet value can take an old packet of exactly its length, or absent.
std::optional<std::int64_t> packetPlaceOfSameLength(std::span<const std::uint8_t> tiff,
                                                    std::span<const std::uint8_t> packet) {
    TIFFStructure structure(Bytes::borrowing(tiff), 0);
    const auto* entry = structure.ifds.front().entry(TIFFTag::xmp);
    if (entry && (entry->type == 1 || entry->type == 7) && entry->valueOffset && entry->count == packet.size())
        return *entry->valueOffset;
    return std::nullopt;
}

// Puts an old packet back exactly as it was stored (its own padding and length), so that an
// untouched write comes undone byte for byte; falls back to the ordinary placement when the
// packet's old place cannot be told.
std::vector<std::uint8_t> puttingBackPacket(std::vector<std::uint8_t> bytes, const std::string& packet) {
    const auto packetBytes = bytesOf(packet);
    if (isJPEG(bytes)) {
        auto segments = JPEGSegments::parse(Bytes::borrowing(bytes));
        const bool extended = std::any_of(segments.begin(), segments.end(), [](const auto& s) {
            return s.marker == JPEGSegments::APP1 && s.payloadBeginsWith(JPEGSegments::extendedXMPSignature);
        });
        const auto* xmp = JPEGSegments::firstXMP(segments);
        if (xmp && !extended && static_cast<std::int64_t>(packetBytes.size()) <= JPEGSegments::kMaxPacketLength) {
            auto segment = JPEGSegments::app1Segment(packetBytes);
            const std::int64_t start = xmp->offset, end = xmp->end;
            if (static_cast<std::int64_t>(segment.size()) != end - start) JPEGSegments::checkMPF(start, segments);
            LegacyRights::replaceRange(bytes, start, end, segment);
            return bytes;
        }
    } else if (auto at = packetPlaceOfSameLength(bytes, packetBytes)) {
        std::copy(packetBytes.begin(), packetBytes.end(), bytes.begin() + *at);
        return bytes;
    }
    return placeXMP(bytes, packet).bytes;
}

std::string writtenDigest(std::span<const std::uint8_t> bytes) { return digest::hex(digest::sha256(bytes)); }

// The original bytes wherever the written file differs (differences closer than a few bytes
// share one span), and the original's tail when the written file is shorter. Only the ranges
// given are compared: the files are equal elsewhere. The digest of the written file is left to
// the caller.
EmbeddedSnapshot::ExactUndo exactSpans(std::span<const std::uint8_t> original, std::span<const std::uint8_t> written,
                                       std::span<const ByteRange> where) {
    constexpr std::size_t kJoin = 16;
    EmbeddedSnapshot::ExactUndo undo;
    undo.length = original.size();
    const std::size_t common = std::min(original.size(), written.size());
    for (const auto& range : where) {
        std::size_t i = static_cast<std::size_t>(std::max<std::int64_t>(range.start, 0));
        const std::size_t stop = std::min(common, static_cast<std::size_t>(std::max<std::int64_t>(range.end, 0)));
        auto old = original.first(stop);
        while (i < stop) {
            i = static_cast<std::size_t>(std::mismatch(old.begin() + static_cast<std::ptrdiff_t>(i), old.end(),
                                                       written.begin() + static_cast<std::ptrdiff_t>(i))
                                             .first -
                                         old.begin());
            if (i == stop) break;
            std::size_t end = i + 1;
            for (std::size_t j = end; j < stop && j < end + kJoin; ++j)
                if (original[j] != written[j]) end = j + 1;
            undo.spans.push_back({i,
                                  {original.begin() + static_cast<std::ptrdiff_t>(i),
                                   original.begin() + static_cast<std::ptrdiff_t>(end)}});
            i = end;
        }
    }
    if (original.size() > common)
        undo.spans.push_back({common, {original.begin() + static_cast<std::ptrdiff_t>(common), original.end()}});
    return undo;
}

EmbeddedSnapshot::ExactUndo exactUndo(std::span<const std::uint8_t> original, std::span<const std::uint8_t> written) {
    const ByteRange all{0, static_cast<std::int64_t>(std::min(original.size(), written.size()))};
    auto undo = exactSpans(original, written, {&all, 1});
    undo.written = writtenDigest(written);
    return undo;
}

// The original bytes of a write that nobody touched since, or absent.
std::optional<std::vector<std::uint8_t>> undoneExactly(const EmbeddedSnapshot& snapshot,
                                                       std::span<const std::uint8_t> current) {
    const auto& exact = snapshot.exact;
    if (!exact || exact->length > current.size() || writtenDigest(current) != exact->written) return std::nullopt;
    std::vector<std::uint8_t> bytes(current.begin(), current.begin() + static_cast<std::ptrdiff_t>(exact->length));
    for (const auto& span : exact->spans)
        std::copy(span.bytes.begin(), span.bytes.end(), bytes.begin() + static_cast<std::ptrdiff_t>(span.offset));
    return bytes;
}

Current readHead(const fs::path& photo) {
    auto head = FileHead::load(photo, FileHead::kDefaultLimit);
    if (EmbeddedState::writability(head.data, photo) == EmbeddedState::Writability::notInPlace)
        throw PhotoFileError::unsupportedFormat();
    Current current;
    current.packet = embeddedXMP(head.data);
    current.fields = fieldsOf(current.packet);
    return current;
}

}  // namespace

void verifyPatch(const IPTCPatch& patch, const IPTCFields& fields) {
    for (const auto& [field, value] : patch.values)
        if (trimmed(value) != fields.value(field))
            throw PhotoFileError::verificationFailed(std::string(toText(field)) + " riletto diverso");
    for (const auto& keyword : patch.addKeywords)
        if (std::find(fields.keywords.begin(), fields.keywords.end(), keyword) == fields.keywords.end())
            throw PhotoFileError::verificationFailed("parola chiave mancante");
}

namespace {

// The image data of the new file is the original's: the same bytes, or for a file seen in part
// the same ranges with no change falling on them.
void checkImageData(const std::optional<PlannedCheck>& planned, const EmbeddedState::ImageData& expected,
                    std::span<const std::uint8_t> reread) {
    if (planned) {
        if (planned->imageTouched ||
            TIFFStructure(Bytes::borrowing(reread), 0).imageDataRanges() != planned->imageRanges)
            throw PhotoFileError::verificationFailed("dati immagine diversi");
    } else if (!EmbeddedState::sameImageData(EmbeddedState::imageData(reread), expected)) {
        throw PhotoFileError::verificationFailed("dati immagine diversi");
    }
}

}  // namespace

void planImageData(PlannedCheck& planned, const Bytes& original,
                   std::span<const SafeReplace::NewFile::Overwrite> overwrites) {
    planned.imageRanges = TIFFStructure(original, 0).imageDataRanges();
    for (const auto& o : overwrites) {
        const ByteRange changed{o.offset, o.offset + static_cast<std::int64_t>(o.bytes.size())};
        for (const auto& r : planned.imageRanges)
            if (changed.start < r.end && r.start < changed.end) planned.imageTouched = true;
    }
}

void verifyImage(const std::optional<PlannedCheck>& planned, const EmbeddedState::ImageData& imageData,
                 const std::optional<std::string>& thumbnail, std::span<const std::uint8_t> reread) {
    checkImageData(planned, imageData, reread);
    const auto rendered = [&] { return planned ? planned->thumbnail : EmbeddedState::thumbnailPixels(reread); };
    if (thumbnail && rendered() != thumbnail)
        throw PhotoFileError::unsafe("con l'XMP aggiunto ImageIO non rende più la foto uguale");
}

void verifyWrite(const WriteCheck& check, std::span<const std::uint8_t> reread) {
    verifyImage(check.planned, check.imageData, check.thumbnail, reread);

    verifyPatch(check.patch, fieldsOf(embeddedXMP(reread)));

    std::vector<std::uint16_t> tags;
    for (const auto& [tag, text] : check.exif) tags.push_back(tag);
    for (const auto& value : LegacyRights::exifSnapshot(reread, tags)) {
        auto field = fieldOfExifTag(value.tag);
        const bool noted = field && std::find(check.notes.begin(), check.notes.end(),
                                              EmbeddedNote::exifTooShort(*field)) != check.notes.end();
        // A tag without room takes no text, and the writer passes it over without a note.
        if (noted || value.bytes.empty()) continue;
        if (LegacyRights::exifText(value.bytes) != check.exif.at(value.tag))
            throw PhotoFileError::verificationFailed("EXIF riletto diverso");
    }

    if (check.iim.kind == IIMOutcome::Case::rewritten) {
        if (auto found = LegacyRights::iimFields(reread)) checkIIMValues(check.patch, *found);
    }
}

void verifyRestore(const RestoreCheck& check, std::span<const std::uint8_t> reread) {
    checkImageData(check.planned, check.imageData, reread);
    if (fieldsOf(embeddedXMP(reread)) != check.expected)
        throw PhotoFileError::verificationFailed("IPTC riletto diverso da quello di prima");
    if (check.iimInverse) checkIIMValues(*check.iimInverse, LegacyRights::iimFields(reread).value_or(IPTCFields{}));
    if (check.iimWhole && check.snapshot.iim) {
        auto segment = LegacyRights::readIIM(reread);
        auto view = segment ? segment->bytes.view(segment->offset, segment->end - segment->offset) : std::nullopt;
        if (!view || !std::equal(view->begin(), view->end(), check.snapshot.iim->begin(), check.snapshot.iim->end()))
            throw PhotoFileError::verificationFailed("IIM riletto diverso da quello di prima");
    }
}

namespace {

// EXIF Artist and Copyright follow the creator and copyright of the patch.
std::map<std::uint16_t, std::string> exifOf(const IPTCPatch& patch) {
    std::map<std::uint16_t, std::string> exif;
    if (auto it = patch.values.find(IPTCField::creator); it != patch.values.end())
        exif[LegacyRights::kArtistTag] = trimmed(it->second);
    if (auto it = patch.values.find(IPTCField::copyright); it != patch.values.end())
        exif[LegacyRights::kCopyrightTag] = trimmed(it->second);
    return exif;
}

// The note an IIM rewrite leaves: skipped, or the fields it had to clip.
std::optional<EmbeddedNote> iimNote(const IIMOutcome& iim, const IPTCPatch& patch) {
    if (iim.kind == IIMOutcome::Case::skipped) return EmbeddedNote::iimSkipped(iim.reason);
    if (iim.kind != IIMOutcome::Case::rewritten) return std::nullopt;
    // Measured on the value as written, trimmed, so that trailing blanks never count.
    std::vector<IPTCField> clipped;
    for (const auto& [field, value] : patch.values)
        if (LegacyRights::iimDataSet(field) && IIMLimit::tooLong(field, trimmed(value))) clipped.push_back(field);
    std::sort(clipped.begin(), clipped.end(), [](auto a, auto b) { return toText(a) < toText(b); });
    if (clipped.empty()) return std::nullopt;
    return EmbeddedNote::iimClipped(std::move(clipped));
}

// What a restore does with the packet: only what we wrote taken back when someone changed the
// packet since (with the inverse patch), otherwise the snapshot's packet put back, or none.
struct PacketBack {
    enum class Kind : std::uint8_t { none, place, putBack, remove } kind = Kind::none;
    std::string text;
    std::optional<IPTCPatch> inverse;
};

PacketBack packetBack(const EmbeddedSnapshot& snapshot, const std::optional<IPTCPatch>& written,
                      const std::optional<std::string>& current, RestoreCheck& check) {
    using Kind = PacketBack::Kind;
    if (written && current && (!snapshot.afterXMP || *current != *snapshot.afterXMP)) {
        if (current->find(kReplacementCharacter) != std::string::npos)
            throw PhotoFileError::unsafe("XMP con caratteri non UTF-8");
        IPTCPatch inverse = written->inverse(check.expected);
        auto text = SidecarIPTC::apply(inverse, std::chrono::system_clock::now(), current);
        if (!text) throw PhotoFileError::malformed(std::string(kUnknownForm));
        check.expected = SidecarIPTC::read(*text);
        return {*text != *current ? Kind::place : Kind::none, std::move(*text), std::move(inverse)};
    }
    if (snapshot.xmp) {
        if (!current || *current != *snapshot.xmp) return {Kind::putBack, *snapshot.xmp, std::nullopt};
    } else if (current) {
        return {Kind::remove, {}, std::nullopt};
    }
    return {};
}

// The packet change on the bytes in memory.
void restoreXMP(const PacketBack& back, std::vector<std::uint8_t>& working) {
    switch (back.kind) {
    case PacketBack::Kind::none: return;
    case PacketBack::Kind::place: working = placeXMP(working, back.text).bytes; return;
    case PacketBack::Kind::putBack: working = puttingBackPacket(std::move(working), back.text); return;
    case PacketBack::Kind::remove: {
        bool removed = false;
        if (isJPEG(working)) {
            auto segments = JPEGSegments::parse(Bytes::borrowing(working));
            if (const auto* xmp = JPEGSegments::firstXMP(segments)) {
                try {
                    JPEGSegments::checkMPF(xmp->offset, segments);
                    working = JPEGSegments::removingXMP(working);
                    removed = true;
                } catch (const PhotoFileError& e) {
                    if (e.kind() != PhotoFileError::Case::unsafe) throw;
                }
            }
        }
        if (!removed) working = placeXMP(working, SidecarPatch::templateText).bytes;
        return;
    }
    }
}

// The same change to a TIFF as the bytes it writes over the file and appends to it.
TIFFStructure::Edit packetEdit(const PacketBack& back, std::span<const std::uint8_t> tiff) {
    switch (back.kind) {
    case PacketBack::Kind::none: return {};
    case PacketBack::Kind::putBack:
        if (auto at = packetPlaceOfSameLength(tiff, bytesOf(back.text))) {
            const auto packet = bytesOf(back.text);
            TIFFStructure::Edit edit;
            edit.overwrites.push_back({*at, {packet.begin(), packet.end()}});
            return edit;
        }
        return TIFFStructure::xmpEdit(tiff, bytesOf(back.text));
    case PacketBack::Kind::place: return TIFFStructure::xmpEdit(tiff, bytesOf(back.text));
    case PacketBack::Kind::remove: return TIFFStructure::xmpEdit(tiff, bytesOf(SidecarPatch::templateText));
    }
    return {};
}

// The IIM block of a restore: the snapshot's segment whole while the block is still exactly what
// the write made of it, otherwise only what we wrote taken back.
void restoreIIMBlock(const std::vector<std::uint8_t>& snapshotIIM, const std::optional<IPTCPatch>& written, bool merge,
                     std::span<const std::uint8_t> original, RestoreCheck& check, std::vector<std::uint8_t>& working) {
    if (!merge && written) {
        std::vector<std::uint8_t> rebuilt(original.begin(), original.end());
        LegacyRights::restoreIIM(snapshotIIM, rebuilt);
        (void)LegacyRights::rewriteIIM(*written, rebuilt);
        auto a = LegacyRights::readIIM(rebuilt);
        auto b = LegacyRights::readIIM(original);
        auto bytesOf = [](const JPEGSegments::Segment& s) { return *s.bytes.view(s.offset, s.end - s.offset); };
        const bool same = (!a && !b) || (a && b && std::ranges::equal(bytesOf(*a), bytesOf(*b)));
        merge = !same;
    }
    if (!merge) {
        LegacyRights::restoreIIM(snapshotIIM, working);
        check.iimWhole = true;
        return;
    }
    std::vector<std::uint8_t> old(original.begin(), original.end());
    LegacyRights::restoreIIM(snapshotIIM, old);
    auto iimInverse = written->inverse(LegacyRights::iimFields(old).value_or(IPTCFields{}));
    auto outcome = LegacyRights::rewriteIIM(iimInverse, working);
    if (outcome.kind == IIMOutcome::Case::skipped)
        throw PhotoFileError::unsafe("IIM da rimettere solo in parte: " + outcome.reason);
    check.iimInverse = std::move(iimInverse);
}

// The new TIFF on the canvas: the original where known, with the edit applied.
std::span<std::uint8_t> buildOnCanvas(const detail::TIFFCanvas& canvas, std::span<const std::uint8_t> original,
                                      const TIFFStructure::Edit& edit) {
    const auto length = static_cast<std::int64_t>(original.size());
    auto working = canvas.make(edit.newLength(length));
    for (const auto& range : canvas.known)
        std::copy(original.begin() + range.start, original.begin() + range.end, working.begin() + range.start);
    edit.applyTo(working, length);
    return working;
}

// Whether the canvas holds the original unchanged (it reads the same wherever anything was read).
bool sameOnCanvas(const detail::TIFFCanvas& canvas, std::span<const std::uint8_t> original,
                  std::span<const std::uint8_t> working) {
    return working.size() == original.size() && std::ranges::all_of(canvas.known, [&](const ByteRange& r) {
               return std::equal(original.begin() + r.start, original.begin() + r.end, working.begin() + r.start);
           });
}

}  // namespace

namespace detail {

std::optional<PreparedWrite> prepareWrite(const IPTCPatch& patch, Instant date, std::span<const std::uint8_t> original,
                                          const fs::path& url, const TIFFCanvas* canvas,
                                          const CheckCurrent& checkCurrent) {
    if (EmbeddedState::writability(original, url) == EmbeddedState::Writability::notInPlace) {
        if (sniffPhotoFormat(original) == PhotoFormat::heif)
            throw PhotoFileError::unsafe("XMP nei HEIF non ancora sicuro");
        throw PhotoFileError::unsupportedFormat();
    }
    const auto current = embeddedXMP(original);
    // The packet's fields, read once for the check and the patch where there is a check.
    std::optional<IPTCFields> fields;
    if (checkCurrent) {
        if (current) fields = SidecarIPTC::readIfReadable(*current);
        checkCurrent(fields ? *fields : IPTCFields{});
    }
    refuseSigned(original, url);

    if (current && current->find(kReplacementCharacter) != std::string::npos)
        throw PhotoFileError::unsafe("XMP con caratteri non UTF-8");

    const auto text =
        fields ? SidecarIPTC::apply(patch, date, current, *fields) : SidecarIPTC::apply(patch, date, current);
    if (!text) throw PhotoFileError::malformed(std::string(kUnknownForm));

    PreparedWrite prepared;
    std::span<std::uint8_t> working;
    const bool unchanged = current ? *text == *current : *text == SidecarPatch::templateText;
    const bool onCanvas = canvas && sniffPhotoFormat(original) == PhotoFormat::tiff;
    if (onCanvas) {
        TIFFStructure::Edit edit;
        if (!unchanged) edit = TIFFStructure::xmpEdit(original, bytesOf(*text));
        working = buildOnCanvas(*canvas, original, edit);
        prepared.canvas = working;
        prepared.ifd0HadNoXMP = edit.ifd0HadNoXMP;
    } else if (unchanged) {
        prepared.bytes.assign(original.begin(), original.end());
        working = prepared.bytes;
    } else {
        auto placed = placeXMP(original, *text);
        prepared.bytes = std::move(placed.bytes);
        prepared.ifd0HadNoXMP = placed.ifd0HadNoXMP;
        working = prepared.bytes;
    }

    std::map<std::uint16_t, std::string> exif = exifOf(patch);
    std::vector<std::uint16_t> tags;
    for (const auto& [tag, value] : exif) tags.push_back(tag);
    std::vector<EmbeddedSnapshot::ExifValue> exifBefore;
    if (!tags.empty()) exifBefore = LegacyRights::exifSnapshot(original, tags);

    std::vector<EmbeddedNote> notes;
    for (auto tag : LegacyRights::writeExifStrings(exif, working))
        notes.push_back(EmbeddedNote::exifTooShort(*fieldOfExifTag(tag)));

    std::optional<std::vector<std::uint8_t>> iimBefore;
    try {
        if (auto segment = LegacyRights::readIIM(original))
            iimBefore = segment->bytes.bytes(segment->offset, segment->end - segment->offset);
    } catch (const PhotoFileError&) {
        // An unreadable block counts as none here; the rebuild below decides what to do with it.
    }

    // Only a JPEG carries an IIM block we rewrite; a TIFF's stays untouched.
    const auto iim = onCanvas ? IIMOutcome::untouched() : LegacyRights::rewriteIIM(patch, prepared.bytes);
    if (auto note = iimNote(iim, patch)) notes.push_back(std::move(*note));
    if (!onCanvas) working = prepared.bytes;

    const bool same = onCanvas ? sameOnCanvas(*canvas, original, working) : std::ranges::equal(working, original);
    if (same) return std::nullopt;

    auto& before = prepared.written.before;
    before.xmp = current;
    before.exif = std::move(exifBefore);
    if (iim.kind == IIMOutcome::Case::rewritten) before.iim = std::move(iimBefore);
    before.afterXMP = embeddedXMP(working);
    if (onCanvas) before.exact = exactSpans(original, working, canvas->known);
    else if (!isJPEG(original)) before.exact = exactUndo(original, working);
    prepared.written.notes = notes;

    prepared.check.patch = patch;
    prepared.check.exif = std::move(exif);
    prepared.check.notes = std::move(notes);
    prepared.check.iim = iim;
    return prepared;
}

std::optional<PreparedRestore> prepareRestore(const EmbeddedSnapshot& snapshot, const std::optional<IPTCPatch>& written,
                                              std::span<const std::uint8_t> original, const fs::path& url,
                                              const TIFFCanvas* canvas) {
    if (EmbeddedState::writability(original, url) == EmbeddedState::Writability::notInPlace)
        throw PhotoFileError::unsupportedFormat();
    refuseSigned(original, url);

    const auto current = embeddedXMP(original);
    PreparedRestore prepared;
    auto& check = prepared.check;
    auto& working = prepared.bytes;
    check.expected = fieldsOf(snapshot.xmp);
    check.snapshot = snapshot;
    const bool onCanvas = canvas && sniffPhotoFormat(original) == PhotoFormat::tiff;
    if (onCanvas) {
        if (snapshot.exact && canvas->isWritten && canvas->isWritten(*snapshot.exact)) {
            prepared.exact = true;
            return prepared;
        }
    } else if (auto exact = undoneExactly(snapshot, original)) {
        working = std::move(*exact);
        return prepared;
    }

    // The packet first: whether it was merged decides how the IIM block goes back.
    const PacketBack back = packetBack(snapshot, written, current, check);
    if (onCanvas) {
        prepared.canvas = buildOnCanvas(*canvas, original, packetEdit(back, original));
        LegacyRights::restoreExif(snapshot.exif, prepared.canvas);
        // A TIFF has no IIM segment to put one back into.
        if (snapshot.iim) throw PhotoFileError::verificationFailed("IIM sparito");
        if (sameOnCanvas(*canvas, original, prepared.canvas)) return std::nullopt;
        return prepared;
    }
    working.assign(original.begin(), original.end());
    restoreXMP(back, working);

    LegacyRights::restoreExif(snapshot.exif, working);

    if (snapshot.iim) restoreIIMBlock(*snapshot.iim, written, back.inverse.has_value(), original, check, working);

    if (std::ranges::equal(working, original)) return std::nullopt;
    return prepared;
}

}  // namespace detail

namespace {

// A file that cannot be read and memory that runs out end a write as every other failure does,
// so that the callers that sort failures by their case see them all. A photo whose open another
// program's lease held up past the wait is theirs for now, as one they hold open for writing.
template <class Work>
auto asPhotoFileError(Work&& work) -> decltype(work()) {
    try {
        return work();
    } catch (const std::filesystem::filesystem_error& e) {
        if (e.code() == std::errc::operation_would_block) throw PhotoFileError::openForWriting();
        throw PhotoFileError::io(e.code().message());
    } catch (const std::bad_alloc&) { throw PhotoFileError::io("memoria insufficiente"); }
}

using HeadWrite::JPEGHead;
using HeadWrite::overwritesOf;
using HeadWrite::readAt;
using HeadWrite::readJPEGHead;
using HeadWrite::readTIFFDirectories;
using HeadWrite::TIFFDirectories;

// A write made ready in memory: what was read of the photo (a JPEG's head, a TIFF's directories
// and values, or the whole file), the prepared new bytes and what the verification checks.
struct ReadyFile {
    std::vector<std::uint8_t> original;
    fileops::OnDiskIdentity identity;
    std::optional<std::int64_t> tailFrom;  // a JPEG's image data, copied from the file itself
    std::optional<TIFFDirectories> tiff;   // a TIFF's original, read in part
    std::unique_ptr<FileHead::ZeroPages> canvas;
    std::vector<SafeReplace::NewFile::Overwrite> overwrites;
    detail::PreparedWrite prepared;

    std::span<const std::uint8_t> originalBytes() const {
        return tiff ? tiff->read.data.data() : std::span<const std::uint8_t>(original);
    }
    SafeReplace::NewFile newFile() const {
        if (!tiff) return {prepared.bytes, tailFrom, {}, {}};
        return {{}, 0, overwrites, prepared.canvas.subspan(static_cast<std::size_t>(tiff->size))};
    }
    // The new file of a TIFF as the decoder and the digest read it.
    varnelt::detail::ByteSource newTIFF() const {
        return SafeReplace::newFileSource(newFile(), tiff->fd.get(), tiff->size);
    }
};

// The digest of the whole file, read once in chunks; absent when it ends early.
std::optional<std::string> digestOf(const varnelt::detail::ByteSource& file) {
    constexpr std::size_t kChunk = 1 << 20;
    const auto chunk = std::make_unique_for_overwrite<std::uint8_t[]>(kChunk);
    digest::SHA256 sha;
    for (std::uint64_t at = 0; at < file.size;) {
        const auto got =
            file.read(at, chunk.get(), static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, file.size - at)));
        // As any failed read of the photo reports it.
        if (got < 0) throw PhotoFileError::io(std::strerror(errno));
        if (got == 0) return std::nullopt;
        sha.update({chunk.get(), static_cast<std::size_t>(got)});
        at += static_cast<std::uint64_t>(got);
    }
    return digest::hex(sha.finish());
}

// A canvas over a TIFF read in part, made in `room`: zero pages, which cost only what is written.
detail::TIFFCanvas canvasOver(const TIFFDirectories& tiff, std::unique_ptr<FileHead::ZeroPages>& room) {
    return {tiff.read.read, [&room](std::int64_t length) { return HeadWrite::zeroCanvas(room, length); }};
}

// The rendering of a file read from disk. A read that fails is the disk's fault, told with the
// system's text so that a retry is offered, never taken for an image that cannot be rendered.
// The decoder hears of it as the file's end: libtiff takes a failed read for a count of bytes.
std::optional<std::string> renderingOf(const varnelt::detail::ByteSource& file) {
    int failure = 0;
    const varnelt::detail::ByteSource watched{
        file.size, [&](std::uint64_t offset, std::uint8_t* into, std::size_t count) -> std::int64_t {
            if (failure != 0) return 0;
            const auto got = file.read(offset, into, count);
            if (got >= 0) return got;
            failure = errno != 0 ? errno : EIO;
            return 0;
        }};
    auto fingerprint = thumbnailFingerprint(watched);
    if (failure != 0) throw PhotoFileError::io(std::strerror(failure));
    return fingerprint;
}

// A TIFF's write on a canvas: the original read in part, changed bytes found and the new file's
// digest and (for its first packet) rendering taken from the file, once.
std::optional<ReadyFile> readyTIFF(ReadyFile file, const IPTCPatch& patch, Instant date, const fs::path& photo,
                                   const CheckCurrent& checkCurrent) {
    const detail::TIFFCanvas canvas = canvasOver(*file.tiff, file.canvas);
    auto prepared = detail::prepareWrite(patch, date, file.originalBytes(), photo, &canvas, checkCurrent);
    if (!prepared) return std::nullopt;
    file.prepared = std::move(*prepared);
    file.overwrites = overwritesOf(file.originalBytes(), file.prepared.canvas, file.tiff->read.read);
    auto digest = digestOf(file.newTIFF());
    if (!digest) throw PhotoFileError::io(std::strerror(EIO));
    file.prepared.written.before.exact->written = std::move(*digest);
    auto& check = file.prepared.check;
    if (file.prepared.ifd0HadNoXMP) {
        const int fd = file.tiff->fd.get();
        check.thumbnail =
            renderingOf(varnelt::detail::ByteSource{static_cast<std::uint64_t>(file.tiff->size),
                                                    [fd](std::uint64_t offset, std::uint8_t* into, std::size_t count) {
                                                        return readAt(fd, offset, into, count);
                                                    }});
        if (!check.thumbnail) throw PhotoFileError::unsafe("la foto senza XMP non si può verificare con ImageIO");
        check.planned.emplace().thumbnail = renderingOf(file.newTIFF());
    }
    return file;
}

// A JPEG's write reads and rewrites only its head: the image data after it is copied from the
// original by the safe replacement and compared with it there, so it is the original's by
// construction and by the byte comparison. A TIFF's reads its directories and values, and its
// new file is the original with a few bytes written over it and more appended, copied and
// compared the same way. Absent when no byte would change; every refusal is thrown here,
// before the journal hears of the write.
std::optional<ReadyFile> ready(const IPTCPatch& patch, Instant date, const fs::path& photo,
                               const CheckCurrent& checkCurrent) {
    ReadyFile file;
    auto read = HeadWrite::read(photo);
    file.original = std::move(read.bytes);
    file.identity = read.identity;
    file.tailFrom = read.tailFrom;
    if (read.tiff) {
        file.tiff = std::move(read.tiff);
        return readyTIFF(std::move(file), patch, date, photo, checkCurrent);
    }
    auto prepared = detail::prepareWrite(patch, date, file.original, photo, nullptr, checkCurrent);
    if (!prepared) return std::nullopt;
    file.prepared = std::move(*prepared);
    auto& check = file.prepared.check;
    if (file.prepared.ifd0HadNoXMP) {
        check.thumbnail = EmbeddedState::thumbnailPixels(file.original);
        if (!check.thumbnail) throw PhotoFileError::unsafe("la foto senza XMP non si può verificare con ImageIO");
    }
    return file;
}

// What the verification compares the image data with, taken after the journal heard of the
// write as a malformed image is reported there. A TIFF's changes must miss its image data, whose
// bytes the safe replacement copies and compares.
void expectImageData(ReadyFile& file) {
    auto& check = file.prepared.check;
    if (!file.tiff) {
        check.imageData = EmbeddedState::imageData(file.original);
        return;
    }
    planImageData(check.planned ? *check.planned : check.planned.emplace(), file.tiff->read.data, file.overwrites);
}

// A TIFF is checked on its canvas, which the byte comparison shows to be the file where it
// matters; the bytes handed in are then only the (empty) head.
SafeReplace::VerifyOperation verifying(const ReadyFile& file) {
    if (file.tiff)
        return [&file](std::span<const std::uint8_t>) { verifyWrite(file.prepared.check, file.prepared.canvas); };
    return [&check = file.prepared.check](std::span<const std::uint8_t> written) { verifyWrite(check, written); };
}

std::optional<Written> writeFile(const IPTCPatch& patch, Instant date, const fs::path& photo,
                                 const WillReplace& willReplace, const CheckCurrent& checkCurrent) {
    auto file = ready(patch, date, photo, checkCurrent);
    if (!file) return std::nullopt;
    willReplace(file->prepared.written);
    expectImageData(*file);
    SafeReplace::replace(photo, file->newFile(), false, SafeReplace::swapFiles, SafeReplace::moveFile, verifying(*file),
                         file->identity);
    return std::move(file->prepared.written);
}

// The restore of a TIFF read in part. Untouched since the write, the file becomes the original
// again by cutting what the write appended and putting the recorded spans back, the rest copied
// from the file itself; its directories, read from the new file before it is written, are what
// the verification looks at. Otherwise the values go back on a canvas as a write puts them there.
void restoreTIFF(const EmbeddedSnapshot& snapshot, const std::optional<IPTCPatch>& written, const fs::path& photo,
                 const TIFFDirectories& tiff, const fileops::OnDiskIdentity& identity) {
    const int fd = tiff.fd.get();
    std::unique_ptr<FileHead::ZeroPages> room;
    auto canvas = canvasOver(tiff, room);
    canvas.isWritten = [&](const EmbeddedSnapshot::ExactUndo& exact) {
        if (exact.length > static_cast<std::uint64_t>(tiff.size)) return false;
        const auto digest = digestOf(
            {static_cast<std::uint64_t>(tiff.size), [fd](std::uint64_t offset, std::uint8_t* into, std::size_t count) {
                 return readAt(fd, offset, into, count);
             }});
        return digest == exact.written;
    };
    const auto original = tiff.read.data.data();
    auto prepared = detail::prepareRestore(snapshot, written, original, photo, &canvas);
    if (!prepared) return;
    auto& check = prepared->check;
    SafeReplace::NewFile content;
    std::vector<SafeReplace::NewFile::Overwrite> overwrites;
    std::optional<FileHead::Directories> restored;
    SafeReplace::VerifyOperation verify;
    if (prepared->exact) {
        for (const auto& span : snapshot.exact->spans)
            overwrites.push_back({static_cast<std::int64_t>(span.offset), span.bytes});
        content = {{}, 0, overwrites};
        content.tailTo = static_cast<std::int64_t>(snapshot.exact->length);
        restored = FileHead::loadDirectories(SafeReplace::newFileSource(content, fd, tiff.size), photo);
        verify = [&](std::span<const std::uint8_t>) {
            // Spans that made something else of the file are rejected as its image data would be.
            if (!restored) throw PhotoFileError::unsupportedFormat();
            verifyRestore(check, restored->data.data());
        };
    } else {
        overwrites = overwritesOf(original, prepared->canvas, tiff.read.read);
        content = {{}, 0, overwrites, prepared->canvas.subspan(static_cast<std::size_t>(tiff.size))};
        verify = [&](std::span<const std::uint8_t>) { verifyRestore(check, prepared->canvas); };
    }
    planImageData(check.planned.emplace(), tiff.read.data, overwrites);
    SafeReplace::replace(photo, content, false, SafeReplace::swapFiles, SafeReplace::moveFile, verify, identity);
}

// A JPEG's restore rewrites only its head, as its write does. A TIFF's reads only its
// directories and values. Any other file, and a JPEG whose record holds spans (our JPEG writes
// record none), is read whole.
void restoreFile(const EmbeddedSnapshot& snapshot, const std::optional<IPTCPatch>& written, const fs::path& photo) {
    std::optional<JPEGHead> head;
    if (!snapshot.exact) head = readJPEGHead(photo);
    if (head) {
        auto prepared = detail::prepareRestore(snapshot, written, head->bytes, photo);
        if (!prepared) return;
        auto& check = prepared->check;
        check.imageData = EmbeddedState::imageData(head->bytes);
        SafeReplace::replace(
            photo, SafeReplace::NewFile{prepared->bytes, static_cast<std::int64_t>(head->bytes.size())}, false,
            SafeReplace::swapFiles, SafeReplace::moveFile,
            [&](std::span<const std::uint8_t> newHead) { verifyRestore(check, newHead); }, head->identity);
        return;
    }
    fileops::OnDiskIdentity identity;
    if (auto tiff = readTIFFDirectories(photo, identity)) return restoreTIFF(snapshot, written, photo, *tiff, identity);
    const auto file = SafeReplace::readPhoto(photo);
    const auto& original = file.bytes;
    auto prepared = detail::prepareRestore(snapshot, written, original, photo);
    if (!prepared) return;
    auto& check = prepared->check;
    check.imageData = EmbeddedState::imageData(original);
    SafeReplace::replace(
        photo, prepared->bytes, [&](std::span<const std::uint8_t> reread) { verifyRestore(check, reread); },
        file.identity);
}

}  // namespace

Current read(const fs::path& photo) {
    return asPhotoFileError([&] { return readHead(photo); });
}

std::optional<Written> write(const IPTCPatch& patch, Instant date, const fs::path& photo,
                             const WillReplace& willReplace, const CheckCurrent& checkCurrent) {
    // The read waits for another program's lease on the photo within the replacement's wait.
    fileops::LeaseWait wait(SafeReplace::writerWait());
    return asPhotoFileError([&] { return writeFile(patch, date, photo, willReplace, checkCurrent); });
}

void restore(const EmbeddedSnapshot& snapshot, const std::optional<IPTCPatch>& written, const fs::path& photo) {
    fileops::LeaseWait wait(SafeReplace::writerWait());
    asPhotoFileError([&] { restoreFile(snapshot, written, photo); });
}

std::vector<WriteOutcome> writeAll(const IPTCPatch& patch, Instant date, const std::vector<fs::path>& photos,
                                   const WillReplace& willReplace) {
    std::vector<WriteJob> jobs;
    jobs.reserve(photos.size());
    for (const auto& photo : photos) jobs.push_back({photo, patch, willReplace});
    return writeAll(jobs, date);
}

std::vector<WriteOutcome> writeAll(const std::vector<WriteJob>& jobs, Instant date,
                                   const std::function<void()>& beforeReplace) {
    // One wait for the group's photos that other programs hold, from their reads to their exchanges.
    fileops::LeaseWait wait(SafeReplace::writerWait());
    std::vector<WriteOutcome> outcomes(jobs.size());
    std::vector<std::optional<ReadyFile>> files(jobs.size());
    // Each photo's temporary is written as soon as its bytes are ready, so the disk works while the
    // next is prepared; nothing is exchanged before beforeReplace has run.
    SafeReplace::Batch batch;
    std::vector<std::size_t> itemOf;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const auto& job = jobs[i];
        try {
            asPhotoFileError([&] {
                files[i] = ready(job.patch, date, job.photo, job.checkCurrent);
                if (!files[i]) return;
                job.willReplace(files[i]->prepared.written);
                expectImageData(*files[i]);
            });
        } catch (...) {
            outcomes[i].error = std::current_exception();
            files[i].reset();
            continue;
        }
        if (!files[i]) continue;
        const auto& file = *files[i];
        batch.add({job.photo, file.newFile(), verifying(file), file.identity});
        itemOf.push_back(i);
    }
    // Every temporary's sync is under way: beforeReplace (a journal's write and sync) runs while
    // they go on, not after them. Its failure is handed to the commit, which then exchanges
    // nothing and fails every photo still to be replaced with it.
    std::exception_ptr notReady;
    if (beforeReplace && !itemOf.empty()) {
        try {
            beforeReplace();
        } catch (...) { notReady = std::current_exception(); }
    }
    std::vector<std::exception_ptr> replaced;
    try {
        replaced = asPhotoFileError([&] {
            return batch.commit([&] {
                if (notReady) std::rethrow_exception(notReady);
            });
        });
    } catch (...) { replaced.assign(itemOf.size(), std::current_exception()); }
    for (std::size_t k = 0; k < itemOf.size(); ++k) {
        auto& outcome = outcomes[itemOf[k]];
        if (!replaced[k]) {
            outcome.written = std::move(files[itemOf[k]]->prepared.written);
            continue;
        }
        try {
            asPhotoFileError([&] { std::rethrow_exception(replaced[k]); });
        } catch (...) { outcome.error = std::current_exception(); }
    }
    return outcomes;
}

}  // namespace EmbeddedIPTC

}  // namespace varnelt
