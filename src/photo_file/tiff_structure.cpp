/*
 * Parses TIFF directories held in a byte buffer into a map of offsets, and works out how to place
 * an XMP packet in such a buffer without moving existing bytes. The constructor reads the header,
 * then walks the directory graph, turning each table into entries through readIFD and finding
 * further tables through pointerValues. The value readers and imageDataRanges go back to the same
 * buffer through the offsets stored in the entries, so they depend on the byte order and base
 * fixed during construction. For writing, xmpEdit parses the input and describes the change as
 * overwrites plus an appended tail, which placeXMP applies to a copy.
 */
#include "photo_file/tiff_structure.hpp"

#include <algorithm>
#include <deque>
#include <string>
#include <unordered_set>

#include "photo_file/embedded_xmp.hpp"
#include "photo_file/photo_file_error.hpp"

namespace varnelt {

namespace {
// The count field is 16 bits wide and could say 65535; a table claiming more than this is treated
// as unreadable by readIFD.
constexpr std::int64_t kMaxEntries = 999;
constexpr std::int64_t kMaxTIFFEnd = 4'294'967'294;  // two below 2^32: offsets must fit 32 bits
}  // namespace

bool TIFFStructure::isMagic(std::uint16_t magic) {
    return magic == 42 || magic == 0x55 || magic == 0x4F52 || magic == 0x5352;
}

// The result points into `entries`, so it is valid only while that vector is neither changed nor
// destroyed.
const TIFFStructure::Entry* TIFFStructure::IFD::entry(std::uint16_t tag) const {
    for (const auto& e : entries)
        if (e.tag == tag) return &e;
    return nullptr;
}

std::int64_t TIFFStructure::typeSize(std::uint16_t type) {
    switch (type) {
    case 1:
    case 2:
    case 6:
    case 7: return 1;
    case 3:
    case 8: return 2;
    case 4:
    case 9:
    case 11:
    case 13: return 4;
    case 5:
    case 10:
    case 12: return 8;
    default: return 0;
    }
}

TIFFStructure::TIFFStructure(Bytes data, std::int64_t baseOffset) : bytes(std::move(data)), base(baseOffset) {
    // The byte order has to be settled first, since each later multi-byte read takes `big`.
    // Relative to base, the mark is at 0, the magic at 2 and the offset of the first directory at
    // 4.
    auto order = bytes.byteOrder(base);
    if (!order) throw PhotoFileError::malformed("intestazione TIFF");
    big = *order;
    auto magic = bytes.uint16(base + 2, big);
    if (!magic || !isMagic(*magic)) throw PhotoFileError::malformed("intestazione TIFF");
    auto first = bytes.uint32(base + 4, big);
    if (!first) throw PhotoFileError::malformed("intestazione TIFF");

    // Breadth-first over the directory graph; an offset is taken once, which breaks loops, and
    // the number of directories is capped so that crafted pointer fans stay cheap.
    std::deque<std::pair<std::int64_t, bool>> queue;
    std::unordered_set<std::int64_t> seen;
    // `required` decides what an unreadable directory means once it is dequeued: the first
    // directory and an EXIF one abort the parse, while chained and sub-directories are skipped.
    auto enqueue = [&](std::int64_t offset, bool required) {
        if (seen.size() >= kMaxIFDs || !seen.insert(offset).second) return;
        queue.emplace_back(offset, required);
    };
    // Being queued first and required, IFD0 is `ifds.front()` whenever construction succeeds;
    // xmpEdit relies on that.
    enqueue(base + *first, true);
    while (!queue.empty()) {
        auto [offset, required] = queue.front();
        queue.pop_front();
        auto ifd = readIFD(offset);
        if (!ifd) {
            if (required) throw PhotoFileError::malformed("IFD a " + std::to_string(offset));
            continue;
        }
        // The link to the next directory follows the table: with 3 entries at offset 8 it is at 8
        // + 2 + 36 = 46. A link of zero ends the chain.
        auto nextAt = offset + 2 + 12 * static_cast<std::int64_t>(ifd->entries.size());
        if (auto next = bytes.uint32(nextAt, big); next && *next != 0) enqueue(base + *next, false);
        for (const auto& e : ifd->entries) {
            if (e.tag == TIFFTag::subIFDs) {
                for (auto p : pointerValues(e)) enqueue(p, false);
            } else if (e.tag == TIFFTag::exifIFD) {
                auto pointers = pointerValues(e);
                // No pointers come back when the entry has a type other than 4 or 13, a count of
                // zero, or a value outside the data.
                if (pointers.empty()) throw PhotoFileError::malformed("puntatore EXIF");
                enqueue(pointers.front(), true);
            }
        }
        ifds.push_back(std::move(*ifd));
    }
}

std::optional<TIFFStructure::IFD> TIFFStructure::readIFD(std::int64_t offset) const {
    auto n = bytes.uint16(offset, big);
    if (!n || *n < 1 || *n > kMaxEntries) return std::nullopt;
    std::int64_t count = *n;
    // Covers the count, all entries and the 4-byte link after them, which is what allows the reads
    // in the loop to be dereferenced without a check.
    if (!bytes.contains(offset, 2 + 12 * count + 4)) return std::nullopt;
    IFD ifd;
    ifd.offset = offset;
    ifd.entries.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) {
        std::int64_t e = offset + 2 + 12 * i;
        Entry entry;
        entry.tag = *bytes.uint16(e, big);
        entry.type = *bytes.uint16(e + 2, big);
        entry.count = *bytes.uint32(e + 4, big);
        entry.entryOffset = e;
        if (auto size = typeSize(entry.type)) {
            std::int64_t total = size * static_cast<std::int64_t>(entry.count);  // at most 2^35
            // A value of up to four bytes sits in the entry itself: two SHORTs (4 bytes) are at e
            // + 8, whereas for three (6 bytes) that field holds an offset from base.
            if (total <= 4) {
                entry.valueOffset = e + 8;
            } else {
                std::int64_t at = base + static_cast<std::int64_t>(*bytes.uint32(e + 8, big));
                if (bytes.contains(at, total)) entry.valueOffset = at;
            }
        }
        // Entries with an unknown type or an unreachable value are kept too, so that
        // `entries.size()` equals the count on disk. The position of the next-directory link is
        // computed from it.
        ifd.entries.push_back(entry);
    }
    return ifd;
}

std::optional<std::uint32_t> TIFFStructure::integer(const Entry& entry) const {
    if (!entry.valueOffset) return std::nullopt;
    if (entry.type == 4) return bytes.uint32(*entry.valueOffset, big);
    if (entry.type == 3) {
        if (auto v = bytes.uint16(*entry.valueOffset, big)) return *v;
    }
    return std::nullopt;
}

std::vector<std::uint32_t> TIFFStructure::integers(const Entry& entry) const {
    std::vector<std::uint32_t> values;
    // An unsuitable entry gives an empty list, not an error, and the limit on count bounds the
    // reservation below.
    if (!entry.valueOffset || entry.count >= 100'000 || (entry.type != 3 && entry.type != 4)) return values;
    values.reserve(entry.count);
    for (std::int64_t i = 0; i < entry.count; ++i) {
        if (entry.type == 4) {
            if (auto v = bytes.uint32(*entry.valueOffset + 4 * i, big)) values.push_back(*v);
        } else if (auto v = bytes.uint16(*entry.valueOffset + 2 * i, big)) {
            values.push_back(*v);
        }
    }
    return values;
}

// Base is added here, unlike in integers(), so the results can be queued as directory positions
// directly.
std::vector<std::int64_t> TIFFStructure::pointerValues(const Entry& entry) const {
    std::vector<std::int64_t> values;
    if ((entry.type != 4 && entry.type != 13) || !entry.valueOffset || entry.count == 0) return values;
    std::int64_t n = std::min<std::int64_t>(entry.count, 64);
    for (std::int64_t i = 0; i < n; ++i)
        if (auto v = bytes.uint32(*entry.valueOffset + 4 * i, big)) values.push_back(base + *v);
    return values;
}

std::vector<ByteRange> TIFFStructure::imageDataRanges() const {
    static constexpr std::pair<std::uint16_t, std::uint16_t> pairs[] = {
        {TIFFTag::stripOffsets, TIFFTag::stripByteCounts},
        {TIFFTag::tileOffsets, TIFFTag::tileByteCounts},
        {TIFFTag::jpegInterchangeFormat, TIFFTag::jpegInterchangeFormatLength},
    };
    std::vector<ByteRange> ranges;
    for (const auto& ifd : ifds) {
        for (auto [offsetTag, lengthTag] : pairs) {
            const Entry* offsetEntry = ifd.entry(offsetTag);
            const Entry* lengthEntry = ifd.entry(lengthTag);
            if (!offsetEntry || !lengthEntry) continue;
            auto offsets = integers(*offsetEntry);
            auto lengths = integers(*lengthEntry);
            // Offsets and lengths are paired by index; surplus values in the longer list are
            // ignored.
            for (std::size_t i = 0; i < std::min(offsets.size(), lengths.size()); ++i) {
                // Skipped before the bounds check, so an empty strip with a meaningless offset
                // does not reject the file.
                if (lengths[i] == 0) continue;
                std::int64_t start = base + offsets[i];
                if (!bytes.contains(start, lengths[i]))
                    throw PhotoFileError::malformed("dati dell'immagine oltre la fine del file (copia a metà?)");
                if (ranges.size() >= kMaxImageDataRanges)
                    throw PhotoFileError::malformed("dati dell'immagine in troppi pezzi");
                // The end is exclusive: offset 1000 with length 200 and base 0 gives 1000 to 1200.
                ranges.push_back({start, start + lengths[i]});
            }
        }
    }
    return ranges;
}

std::array<std::uint8_t, 2> TIFFStructure::encode16(std::uint16_t v) const {
    std::uint8_t hi = std::uint8_t(v >> 8), lo = std::uint8_t(v);
    return big ? std::array<std::uint8_t, 2>{hi, lo} : std::array<std::uint8_t, 2>{lo, hi};
}

std::array<std::uint8_t, 4> TIFFStructure::encode32(std::uint32_t v) const {
    std::array<std::uint8_t, 4> out{};
    // Takes the lowest byte first. For 0x01020304, i = 0 yields 0x04, stored at index 3 when
    // big-endian and at index 0 otherwise.
    for (int i = 0; i < 4; ++i) out[big ? 3 - i : i] = std::uint8_t(v >> (8 * i));
    return out;
}

namespace {
template <std::size_t N>
void append(std::vector<std::uint8_t>& data, const std::array<std::uint8_t, N>& value) {
    data.insert(data.end(), value.begin(), value.end());
}
template <std::size_t N>
std::vector<std::uint8_t> toVector(const std::array<std::uint8_t, N>& value) {
    return {value.begin(), value.end()};
}
}  // namespace

void TIFFStructure::Edit::applyTo(std::span<std::uint8_t> file, std::int64_t oldLength) const {
    // `file` must already have the new length, newLength(oldLength); nothing here grows it or
    // checks the offsets.
    for (const auto& o : overwrites) std::copy(o.bytes.begin(), o.bytes.end(), file.begin() + o.offset);
    std::copy(appended.begin(), appended.end(), file.begin() + oldLength);
}

std::vector<std::uint8_t> TIFFStructure::placeXMP(std::span<const std::uint8_t> tiff,
                                                  std::span<const std::uint8_t> packet) {
    const Edit edit = xmpEdit(tiff, packet);
    const auto length = static_cast<std::int64_t>(tiff.size());
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(edit.newLength(length)));
    out.assign(tiff.begin(), tiff.end());
    out.resize(static_cast<std::size_t>(edit.newLength(length)));
    edit.applyTo(out, length);
    return out;
}

TIFFStructure::Edit TIFFStructure::xmpEdit(std::span<const std::uint8_t> tiff, std::span<const std::uint8_t> packet) {
    TIFFStructure s(Bytes::borrowing(tiff), 0);
    // The constructor accepts further magic numbers, but only classic TIFF may be edited. With
    // base 0, buffer positions and TIFF offsets are the same numbers, so the positions computed
    // below are stored as pointers unchanged.
    if (s.bytes.uint16(2, s.big) != 42) throw PhotoFileError::unsafe("TIFF non standard");
    auto trimmed = trimmingPadding(packet);
    auto trimmedLength = static_cast<std::int64_t>(trimmed.size());
    const IFD& ifd0 = s.ifds.front();
    const auto size = static_cast<std::int64_t>(tiff.size());
    Edit edit;

    if (const Entry* xmp = ifd0.entry(TIFFTag::xmp)) {
        // Types 1 and 7 both take one byte per value, so the entry's count is also its capacity in
        // bytes. The value must also start beyond the 8-byte header.
        if ((xmp->type != 1 && xmp->type != 7) || !xmp->valueOffset || *xmp->valueOffset <= 8)
            throw PhotoFileError::malformed("tag XMP");
        if (trimmedLength <= static_cast<std::int64_t>(xmp->count)) {
            edit.overwrites.push_back({*xmp->valueOffset, padded(packet, xmp->count)});
            return edit;
        }
        // Growing: the new value goes at the (even) end and the entry is re-pointed; the old
        // value stays behind unreferenced so that no other offset moves.
        auto value = padded(packet, trimmedLength + 2048);
        // For a size of 1001, g is 1002 and a single zero byte is appended ahead of the value.
        auto g = size + size % 2;
        if (g + static_cast<std::int64_t>(value.size()) > kMaxTIFFEnd)
            throw PhotoFileError::unsafe("file oltre i 4 GB");
        edit.appended.assign(static_cast<std::size_t>(size % 2), 0);
        edit.appended.insert(edit.appended.end(), value.begin(), value.end());
        // Count is at +4 and the value offset at +8 in the entry. Tag and type stay as they are.
        edit.overwrites.push_back(
            {xmp->entryOffset + 4, toVector(s.encode32(static_cast<std::uint32_t>(value.size())))});
        edit.overwrites.push_back({xmp->entryOffset + 8, toVector(s.encode32(static_cast<std::uint32_t>(g)))});
        return edit;
    }

    // No packet yet: a copy of IFD0 with the new entry goes at the end and the header points
    // at it; the old IFD0 stays behind unreferenced.
    edit.ifd0HadNoXMP = true;
    // The header field at offset 4 is what gets redirected at the end, so it must really name the
    // directory being copied.
    if (s.bytes.uint32(4, s.big) != static_cast<std::uint32_t>(ifd0.offset)) throw PhotoFileError::malformed("IFD0");
    // The extra 2048 bytes enter the entry's count, so a later packet that has grown by no more
    // than that can be overwritten in place.
    auto value = padded(packet, trimmedLength + 2048);
    auto valueLength = static_cast<std::int64_t>(value.size());
    auto entryCount = static_cast<std::int64_t>(ifd0.entries.size()) + 1;
    auto f = size + size % 2;
    // With size 1001 and a 3000-byte value, f is 1002 and the new directory starts at l = 4002.
    // Ten old entries plus one make it end at 4002 + 2 + 132 + 4 = 4140.
    auto l = f + valueLength + valueLength % 2;
    if (l + 2 + 12 * entryCount + 4 > kMaxTIFFEnd) throw PhotoFileError::unsafe("file oltre i 4 GB");

    auto& out = edit.appended;
    out.reserve(static_cast<std::size_t>(l - size + 2 + 12 * entryCount + 4));
    out.assign(static_cast<std::size_t>(size % 2), 0);
    out.insert(out.end(), value.begin(), value.end());
    // Pads an odd value so that the next byte appended lands exactly at l; `out` starts at file
    // position `size`, hence the subtraction.
    out.resize(static_cast<std::size_t>(l - size), 0);

    std::vector<std::pair<std::uint16_t, std::array<std::uint8_t, 12>>> entries;
    for (const auto& e : ifd0.entries) {
        std::array<std::uint8_t, 12> raw{};
        // Copied raw, not rebuilt from the parsed fields, so inline values and unknown types
        // survive. Offsets in them stay valid because no existing data moves.
        std::copy_n(tiff.begin() + e.entryOffset, 12, raw.begin());
        entries.emplace_back(e.tag, raw);
    }
    std::array<std::uint8_t, 12> added{};
    auto tag = s.encode16(TIFFTag::xmp), type = s.encode16(1);
    auto count = s.encode32(static_cast<std::uint32_t>(valueLength)), at = s.encode32(static_cast<std::uint32_t>(f));
    std::copy(tag.begin(), tag.end(), added.begin());
    std::copy(type.begin(), type.end(), added.begin() + 2);
    std::copy(count.begin(), count.end(), added.begin() + 4);
    std::copy(at.begin(), at.end(), added.begin() + 8);
    entries.emplace_back(TIFFTag::xmp, added);
    // TIFF wants entries in ascending tag order. Sorting stably keeps duplicate tags in their old
    // sequence, so entry() still finds the same first one.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    append(out, s.encode16(static_cast<std::uint16_t>(entryCount)));
    for (const auto& [entryTag, bytes] : entries) out.insert(out.end(), bytes.begin(), bytes.end());
    auto nextAt = ifd0.offset + 2 + 12 * static_cast<std::int64_t>(ifd0.entries.size());
    // Carries over the old link, keeping the directories chained after IFD0 reachable.
    out.insert(out.end(), tiff.begin() + nextAt, tiff.begin() + nextAt + 4);
    // The only existing bytes changed on this path are the header's four-byte pointer to the first
    // directory.
    edit.overwrites.push_back({4, toVector(s.encode32(static_cast<std::uint32_t>(l)))});
    return edit;
}

}  // namespace varnelt
