/*
 * Turns the first bytes of a CR3 file into a property dictionary without reading through the raw
 * data. read() gets a head from readHead(), which reads again until neededLength() is satisfied;
 * properties() then goes from "moov" to the Canon box inside it and on to that box's CMT children.
 * Each tag reader gives an absent value for a missing tag, which only leaves its key out, but
 * throws Unsure for a tag that is there and unreadable. properties() turns that into no answer at
 * all, so one doubtful tag discards the whole dictionary.
 */
#include "capture_time/cr3_header.hpp"

#include <algorithm>
#include <array>

#include <fcntl.h>

#include "photo_file/photo_file_error.hpp"
#include "platform/file_descriptor.hpp"
#include "platform/sys_seam.hpp"

namespace varnelt::CR3Header {

namespace {

// These 16 bytes open the content of the "uuid" box that carries the XMP packet, so the packet
// itself starts 16 bytes after contentStart().
constexpr std::array<std::uint8_t, 16> kXMPUUID = {0xBE, 0x7A, 0xCF, 0xCB, 0x97, 0xA9, 0x42, 0xE8,
                                                   0x9C, 0x71, 0x99, 0x94, 0x91, 0xE3, 0xAF, 0xAC};

// Plain ASCII ranges keep the locale out of it: a byte from 0x80 up is never a letter.
bool isLetter(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// A colon is not among these, so the backward walk in xmpPrefixesKnown() stops at an earlier
// colon.
bool isNameCharacter(std::uint8_t c) {
    return isLetter(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

void put(Dictionary& dictionary, const char* key, auto&& value) {
    if (value) dictionary[key] = Value{*value};
}

}  // namespace

std::optional<Dictionary> read(const std::filesystem::path& url) {
    try {
        auto head = readHead(url);
        if (!head) return std::nullopt;
        return properties(Bytes(std::move(*head)));
    } catch (...) {
        return std::nullopt;  // no memory for the head: the image library answers instead
    }
}

// The length needed may only become known step by step, as each longer head shows more boxes. A
// "moov" of 200,000 bytes starting at 24 ends at 200,024, past the first 131,072 bytes, so a
// second read asks for exactly 200,024 and is then long enough.
std::optional<std::vector<std::uint8_t>> readHead(const std::filesystem::path& url) {
    const auto fd = fileops::openFile(url, O_RDONLY | O_CLOEXEC);
    if (!fd) return std::nullopt;
    // The raw data after the head is never wanted.
    (void)::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_RANDOM);
    auto bytes = readPrefix(headSize, fd.get());
    for (int check = 1; bytes; ++check) {
        const auto needed = neededLength(Bytes::borrowing(*bytes));
        if (!needed) return std::nullopt;
        if (static_cast<std::int64_t>(bytes->size()) >= *needed) return bytes;
        // A file that ends before the length needed comes back short each time; the count of
        // checks stops it here instead of reading for ever.
        if (check == 3 || *needed > maxHeadSize) return std::nullopt;
        // The longer head is read afresh from offset 0 and replaces the shorter one; nothing is
        // appended.
        bytes = readPrefix(*needed, fd.get());
    }
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> readPrefix(std::int64_t count, int fd) {
    // The count can come from box sizes in the file, so it is bounded before any memory is
    // allocated for it.
    if (count <= 0 || count > maxHeadSize) return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
    const ssize_t got = sys::pread(fd, bytes.data(), bytes.size(), 0);
    if (got <= 0) return std::nullopt;
    // pread may give fewer bytes than asked. The vector shrinks to what was read, because
    // readHead() takes its size as the true length of the head.
    bytes.resize(static_cast<std::size_t>(got));
    return bytes;
}

// Walks the top-level boxes and keeps in end the furthest end of the "moov" and XMP boxes met so
// far. A result larger than the head means "read this much and ask again".
std::optional<std::int64_t> neededLength(const Bytes& head) {
    if (!head.matches(4, "ftyp") || !head.matches(8, "crx ")) return std::nullopt;
    bool moovSeen = false, xmpSeen = false;
    std::int64_t end = 0;
    for (std::int64_t b = 0;;) {
        // Until "moov" is met, 16 bytes at b are asked for, enough for a header with a 64-bit
        // size. If an earlier box ends at 150,024, beyond the head, the answer is 150,040.
        if (!head.contains(b, 8)) return moovSeen ? end : b + 16;
        std::uint64_t size = *head.uint32(b, true);
        // In this box format a 32-bit size of 1 means that the real size follows the type as 64
        // bits.
        if (size == 1) {
            auto large = head.uint64BigEndian(b + 8);
            if (!large) return b + 16;
            size = *large;
        }
        // Tested before the size limit, since the raw data may well be larger than maxHeadSize and
        // its size does not matter here. Metadata that would only come after it is not looked for.
        if (head.matches(b + 4, "mdat")) return moovSeen ? std::optional(end) : std::nullopt;
        // This also refuses size 0, a box that runs to the end of the file. With at least 8 bytes
        // a box, b moves forward on every turn and the loop ends.
        if (size < 8 || size > static_cast<std::uint64_t>(maxHeadSize)) return std::nullopt;
        const std::int64_t boxEnd = b + static_cast<std::int64_t>(size);
        if (head.matches(b + 4, "moov")) {
            end = std::max(end, boxEnd);
            moovSeen = true;
        } else if (head.matches(b + 4, "uuid")) {
            // The 8 bytes of header and the 16 of the identifier must be there before the box can
            // be told apart.
            if (!head.contains(b + 8, 16)) return std::max(end, b + 24);
            if (head.matches(b + 8, std::span<const std::uint8_t>(kXMPUUID))) {
                end = std::max(end, boxEnd);
                xmpSeen = true;
            } else if (moovSeen) {
                // Another "uuid" box after "moov" ends the search: if the XMP box came before it,
                // end is complete, otherwise the file is not handled.
                return xmpSeen ? std::optional(end) : std::nullopt;
            }
        }
        b = boxEnd;
    }
}

std::optional<Dictionary> properties(const Bytes& head) {
    const auto needed = neededLength(head);
    if (!needed || head.count() < *needed) return std::nullopt;
    try {
        // The walk stops at the needed length, so a later box that the head holds only in part is
        // not parsed.
        const auto top = ISOBoxes::boxes(head, 0, *needed);
        auto moov = std::find_if(top.begin(), top.end(), [](const auto& b) { return b.type == "moov"; });
        if (moov == top.end()) return std::nullopt;
        const auto moovChildren = ISOBoxes::boxes(head, moov->contentStart(), moov->end());
        auto canon = std::find_if(moovChildren.begin(), moovChildren.end(), [&](const auto& b) {
            return b.type == "uuid" &&
                   head.matches(b.contentStart(), std::span<const std::uint8_t>(ISOBoxes::canonCR3UUID));
        });
        if (canon == moovChildren.end()) return std::nullopt;
        // The content of a "uuid" box begins with its 16-byte identifier; the child boxes start
        // after it.
        const auto children = ISOBoxes::boxes(head, canon->contentStart() + 16, canon->end());

        auto xmp = std::find_if(top.begin(), top.end(), [&](const auto& b) {
            return b.type == "uuid" && head.matches(b.contentStart(), std::span<const std::uint8_t>(kXMPUUID));
        });
        // A file without an XMP box passes; only a packet with an unknown prefix is refused.
        if (xmp != top.end() && !xmpPrefixesKnown(head, xmp->contentStart() + 16, xmp->end())) return std::nullopt;

        const auto cmt1 = fields("CMT1", children, head);
        const auto cmt2 = fields("CMT2", children, head);
        // Both blocks are required, whereas a missing CMT3 below only leaves its dictionary out.
        if (!cmt1 || !cmt2) return std::nullopt;
        // Location data are not modelled: only a GPS block with nothing but its version passes.
        if (const auto gps = fields("CMT4", children, head)) {
            if (std::any_of(gps->ifd.entries.begin(), gps->ifd.entries.end(), [](const auto& e) { return e.tag != 0; }))
                return std::nullopt;
        }

        Dictionary root, tiff, exif;
        // The same for every file answered here; it is not read from the head.
        root["ProfileName"] = Value{std::string("Display P3")};
        put(root, "PixelWidth", integer(256, *cmt1));
        put(root, "PixelHeight", integer(257, *cmt1));
        put(root, "Orientation", integer(274, *cmt1));
        const std::pair<const char*, std::uint16_t> tiffTexts[] = {
            {"Make", 271},   {"Model", 272},       {"Software", 305},         {"DateTime", 306},
            {"Artist", 315}, {"Copyright", 33432}, {"ImageDescription", 270},
        };
        for (auto [key, tag] : tiffTexts) put(tiff, key, text(tag, *cmt1));
        const std::pair<const char*, std::uint16_t> exifTexts[] = {
            {"DateTimeOriginal", 36867}, {"DateTimeDigitized", 36868}, {"SubsecTimeOriginal", 37521},
            {"BodySerialNumber", 42033}, {"LensModel", 42036},         {"LensSerialNumber", 42037},
        };
        for (auto [key, tag] : exifTexts) put(exif, key, text(tag, *cmt2));
        const std::pair<const char*, std::uint16_t> exifRationals[] = {
            {"ExposureTime", 33434}, {"FNumber", 33437}, {"ExposureBiasValue", 37380}, {"FocalLength", 37386}};
        for (auto [key, tag] : exifRationals) put(exif, key, rational(tag, *cmt2));
        const std::pair<const char*, std::uint16_t> exifIntegers[] = {
            {"FocalLenIn35mmFilm", 41989}, {"ExposureProgram", 34850}, {"ExposureMode", 41986},
            {"MeteringMode", 37383},       {"Flash", 37385},           {"WhiteBalance", 41987},
            {"ColorSpace", 40961},
        };
        for (auto [key, tag] : exifIntegers) put(exif, key, integer(tag, *cmt2));
        if (const auto maker = fields("CMT3", children, head)) {
            if (auto colorSpace = integer(180, *maker))
                root["{MakerCanon}"] = Value{Dictionary{{"ColorSpace", Value{*colorSpace}}}};
        }
        if (auto iso = integer(34855, *cmt2)) {
            // A value of 0, or of 65,535 and above, gives up the whole dictionary and not just
            // this key.
            if (*iso < 1 || *iso > 65534) return std::nullopt;
            exif["ISOSpeed"] = Value{*iso};
        }
        root["{TIFF}"] = Value{std::move(tiff)};
        root["{Exif}"] = Value{std::move(exif)};
        return root;
    } catch (const PhotoFileError&) { return std::nullopt; } catch (const Unsure&) {
        return std::nullopt;
    }
}

std::optional<Fields> fields(std::string_view type, const std::vector<ISOBoxes::Box>& children, const Bytes& head) {
    auto box = std::find_if(children.begin(), children.end(), [&](const auto& b) { return b.type == type; });
    if (box == children.end()) return std::nullopt;
    try {
        // The block ends with its box: no pointer inside reaches past it.
        const Bytes bounded =
            Bytes::borrowing(head.data().first(static_cast<std::size_t>(std::min(box->end(), head.count()))));
        TIFFStructure tiff(bounded, box->contentStart());
        if (tiff.ifds.empty()) return std::nullopt;
        // Copied while tiff still holds its directories, because the next line moves tiff away.
        TIFFStructure::IFD first = tiff.ifds.front();
        return Fields{std::move(tiff), std::move(first)};
    } catch (const PhotoFileError&) { return std::nullopt; }
}

std::optional<std::int64_t> integer(std::uint16_t tag, const Fields& fields) {
    const auto* entry = fields.ifd.entry(tag);
    if (!entry) return std::nullopt;
    // An entry without values is not treated like a missing tag: it makes the answer unsure.
    if (entry->count == 0) throw Unsure{};
    const auto value = fields.tiff.integer(*entry);
    if (!value) throw Unsure{};
    return *value;
}

std::optional<std::string> text(std::uint16_t tag, const Fields& fields) {
    const auto* entry = fields.ifd.entry(tag);
    if (!entry) return std::nullopt;
    // Type 2 is ASCII in TIFF.
    if (entry->type != 2 || !entry->valueOffset) throw Unsure{};
    const auto bytes = fields.tiff.bytes.view(*entry->valueOffset, entry->count);
    if (!bytes) throw Unsure{};
    std::string out;
    for (std::uint8_t c : *bytes) {
        // The text ends at its first NUL and whatever follows is not looked at: "abc", NUL, 0xFF
        // gives "abc". A text that begins with NUL is present but empty, so its key is still put
        // in.
        if (c == 0) break;
        if (c >= 0x80) throw Unsure{};
        out.push_back(static_cast<char>(c));
    }
    return out;
}

std::optional<double> rational(std::uint16_t tag, const Fields& fields) {
    const auto* entry = fields.ifd.entry(tag);
    if (!entry) return std::nullopt;
    // Types 5 and 10 are the unsigned and signed rationals of TIFF, each a pair of 32-bit numbers.
    // Only the first pair is read, so 1 and 250 give 0.004.
    if (entry->count == 0 || (entry->type != 5 && entry->type != 10) || !entry->valueOffset) throw Unsure{};
    const auto& bytes = fields.tiff.bytes;
    const auto numerator = bytes.uint32(*entry->valueOffset, fields.tiff.big);
    const auto denominator = bytes.uint32(*entry->valueOffset + 4, fields.tiff.big);
    if (!numerator || !denominator || *denominator == 0) throw Unsure{};
    // The sign has to be restored before dividing: 0xFFFFFFFF over 3 is -1/3 here, but would be
    // about 1.4 thousand million if taken as unsigned.
    if (entry->type == 10)
        return static_cast<double>(static_cast<std::int32_t>(*numerator)) /
               static_cast<double>(static_cast<std::int32_t>(*denominator));
    return static_cast<double>(*numerator) / static_cast<double>(*denominator);
}

// Looks for prefixes in the plain text without parsing the XML. Words in a value can therefore
// pass for a prefix, which leads to a refusal and never to a wrong yes.
bool xmpPrefixesKnown(const Bytes& head, std::int64_t start, std::int64_t end) {
    static constexpr std::string_view kKnown[] = {"x", "rdf", "xmp", "xmlns", "xml"};
    end = std::min(end, head.count());
    if (start < 0 || start >= end) return true;
    const auto data = head.data();
    auto at = [&](std::int64_t i) { return data[static_cast<std::size_t>(i)]; };
    for (std::int64_t i = start; i < end; ++i) {
        const std::uint8_t c = at(i);
        if (c == 0) return true;
        if (c != ':' || i == start || i + 1 >= end || !(isLetter(at(i + 1)) || at(i + 1) == '_')) continue;
        std::int64_t p = i;
        while (p > start && isNameCharacter(at(p - 1))) --p;
        if (p == i) continue;
        // A prefix counts only after white space, "<" or "/", or at the very start. In ="uuid:ab
        // the quote before the word shows that it belongs to a value.
        if (p > start) {
            const std::uint8_t before = at(p - 1);
            if (before != '\t' && before != '\n' && before != '\r' && before != ' ' && before != '/' && before != '<')
                continue;
        }
        // In xmlns:dc="..." the prefix found is xmlns, so declaring a namespace is accepted; using
        // it, as in <dc:title>, is not.
        const std::string_view prefix(reinterpret_cast<const char*>(data.data()) + p, static_cast<std::size_t>(i - p));
        if (std::find(std::begin(kKnown), std::end(kKnown), prefix) == std::end(kKnown)) return false;
    }
    return true;
}

}  // namespace varnelt::CR3Header
