/*
 * Finds the items of a HEIF file and where their bytes lie, and cuts the TIFF block out of the
 * first Exif item. items() goes from the top-level boxes into meta and joins two of its children
 * by item id: itemTypes() supplies the types, itemExtents() the places. tiffBlock() then strings
 * the extents together and steps over the item's own prefix. An item that cannot be placed only
 * loses its extents, while a location box that cannot be read through makes the whole answer
 * absent.
 */
#include "photo_file/heif_exif.hpp"

#include <algorithm>
#include <exception>

#include "photo_file/iso_boxes.hpp"

namespace varnelt::HEIFExif {

namespace {

// Far above any EXIF block, so a damaged length cannot make a huge copy.
constexpr std::int64_t kMaxItem = 16 * 1024 * 1024;

// A reader that moves through a box's content and fails for good at its first step outside.
class Cursor {
public:
    Cursor(const Bytes& bytes, std::int64_t at, std::int64_t end) : bytes_(bytes), at_(at), end_(end) {}

    // An unsigned big-endian number of 0 to 8 bytes.
    std::optional<std::uint64_t> number(int size) {
        // A width of 0 gives the number 0 without moving, which itemExtents() relies on for fields
        // the box leaves out. The end is compared by subtraction, so the sum cannot overflow.
        if (size < 0 || size > 8 || at_ > end_ - size) return std::nullopt;
        std::uint64_t value = 0;
        for (int i = 0; i < size; ++i) {
            const auto byte = bytes_.byte(at_ + i);
            if (!byte) return std::nullopt;
            value = value << 8 | *byte;
        }
        at_ += size;
        return value;
    }
    std::int64_t at() const { return at_; }

private:
    const Bytes& bytes_;
    std::int64_t at_, end_;
};

// The first box of the type wins; the pointer is good only while the vector lives.
const ISOBoxes::Box* find(const std::vector<ISOBoxes::Box>& boxes, std::string_view type) {
    const auto it = std::find_if(boxes.begin(), boxes.end(), [&](const auto& box) { return box.type == type; });
    return it == boxes.end() ? nullptr : &*it;
}

// The type of every item in the item information box, in its order.
std::vector<std::pair<std::uint64_t, std::string>> itemTypes(const Bytes& file, const ISOBoxes::Box& iinf) {
    std::vector<std::pair<std::uint64_t, std::string>> types;
    Cursor cursor(file, iinf.contentStart(), iinf.end());
    const auto version = cursor.number(1);
    if (!version || !cursor.number(3)) return types;
    // The entry count is stepped over, not used: the loop below goes by the boxes really there.
    if (!cursor.number(*version == 0 ? 2 : 4)) return types;
    for (const auto& infe : ISOBoxes::boxes(file, cursor.at(), iinf.end())) {
        if (infe.type != "infe") continue;
        Cursor entry(file, infe.contentStart(), infe.end());
        const auto infeVersion = entry.number(1);
        // Entries before version 2 carry no four-letter item type. Such an entry is skipped and
        // the rest are still read.
        if (!infeVersion || *infeVersion < 2 || !entry.number(3)) continue;
        const auto id = entry.number(*infeVersion == 2 ? 2 : 4);
        if (!id || !entry.number(2)) continue;
        const auto type = file.view(entry.at(), 4);
        // view() is asked about the whole file, so a second check is needed to keep the type
        // inside its own box.
        if (!type || entry.at() + 4 > infe.end()) continue;
        types.emplace_back(*id, std::string(type->begin(), type->end()));
    }
    return types;
}

// Where each item's bytes lie, as the item location box places them: absent for an item in
// another file or inside another item, or whose extents leave what holds them. Nothing when the
// box itself does not hold together.
std::optional<std::vector<std::pair<std::uint64_t, std::optional<std::vector<ByteRange>>>>> itemExtents(
    const Bytes& file, const ISOBoxes::Box& iloc, const ISOBoxes::Box* idat) {
    Cursor cursor(file, iloc.contentStart(), iloc.end());
    const auto version = cursor.number(1);
    if (!version || *version > 2 || !cursor.number(3)) return std::nullopt;
    const auto sizes = cursor.number(1), moreSizes = cursor.number(1);
    if (!sizes || !moreSizes) return std::nullopt;
    // Each byte holds two field widths, one in each half: 0x48 means offsets of 4 bytes and
    // lengths of 8.
    const int offsetSize = static_cast<int>(*sizes >> 4), lengthSize = static_cast<int>(*sizes & 15);
    const int baseSize = static_cast<int>(*moreSizes >> 4);
    // In version 0 the low half is reserved and extents have no index, so whatever it holds must
    // not count as a width.
    const int indexSize = *version == 0 ? 0 : static_cast<int>(*moreSizes & 15);
    for (const int size : {offsetSize, lengthSize, baseSize, indexSize})
        if (size != 0 && size != 4 && size != 8) return std::nullopt;
    const auto count = cursor.number(*version < 2 ? 2 : 4);
    if (!count) return std::nullopt;
    std::vector<std::pair<std::uint64_t, std::optional<std::vector<ByteRange>>>> items;
    // A damaged count cannot keep this going for long: each entry takes at least six bytes of the
    // box, and the first number that does not fit ends the walk.
    for (std::uint64_t item = 0; item < *count; ++item) {
        const auto id = cursor.number(*version < 2 ? 2 : 4);
        const auto method = *version == 0 ? std::optional<std::uint64_t>(0) : cursor.number(2);
        const auto reference = cursor.number(2);
        const auto base = cursor.number(baseSize);
        const auto extents = cursor.number(2);
        // Entries vary in length, so once one cannot be read, the start of the next is unknown and
        // nothing after it can be used.
        if (!id || !method || !reference || !base || !extents) return std::nullopt;
        std::vector<ByteRange> ranges;
        // An unusable item's extents are still read below, because the cursor has to pass them to
        // reach the next item.
        bool usable = (*method & 15) <= 1 && *reference == 0;
        // Construction method 1 places the item inside the idat box; 0 in the file itself.
        const std::int64_t origin = (*method & 15) == 1 ? (idat ? idat->contentStart() : -1) : 0;
        const std::int64_t limit = (*method & 15) == 1 ? (idat ? idat->end() : 0) : file.count();
        for (std::uint64_t e = 0; e < *extents; ++e) {
            if (!cursor.number(indexSize)) return std::nullopt;
            const auto offset = cursor.number(offsetSize), length = cursor.number(lengthSize);
            if (!offset || !length) return std::nullopt;
            if (!usable) continue;
            // The bound is 16 MiB × 4096 = 64 GiB for the base and for the offset, so their sum
            // fits a signed 64-bit number and the casts below keep their value.
            if (origin < 0 || *base > static_cast<std::uint64_t>(kMaxItem) * 4096 ||
                *offset > static_cast<std::uint64_t>(kMaxItem) * 4096 ||
                *length > static_cast<std::uint64_t>(file.count())) {
                usable = false;
                continue;
            }
            const std::int64_t start = origin + static_cast<std::int64_t>(*base + *offset);
            // A length of 0 runs to the end of what holds the item.
            const std::int64_t size = *length == 0 ? limit - start : static_cast<std::int64_t>(*length);
            // With a limit of 1000, base 800 and offset 100, a length of 0 gives start 900, size
            // 100 and the range 900 to 1000. A start at or past the limit gives a size of 0 or
            // less and is refused here.
            if (start < origin || size <= 0 || start > limit - size) {
                usable = false;
                continue;
            }
            ranges.push_back({start, start + size});
        }
        items.emplace_back(*id, usable ? std::optional(std::move(ranges)) : std::nullopt);
    }
    return items;
}

}  // namespace

std::optional<std::vector<Item>> items(const Bytes& file) {
    try {
        const auto top = ISOBoxes::boxes(file, 0, file.count());
        if (top.empty() || top.front().type != "ftyp") return std::nullopt;
        const auto* meta = find(top, "meta");
        // meta has four bytes of version and flags before its children, so the box must hold them
        // and the search below starts after them.
        if (!meta || meta->size < meta->headerSize + 4) return std::nullopt;
        const auto children = ISOBoxes::boxes(file, meta->contentStart() + 4, meta->end());
        const auto* iinf = find(children, "iinf");
        const auto* iloc = find(children, "iloc");
        if (!iinf || !iloc) return std::nullopt;
        auto extents = itemExtents(file, *iloc, find(children, "idat"));
        if (!extents) return std::nullopt;
        std::vector<Item> out;
        for (auto& [id, type] : itemTypes(file, *iinf)) {
            Item item{id, std::move(type), std::nullopt};
            // The first placement with the id counts. An item the location box does not name stays
            // in the list without extents.
            for (const auto& [placedID, ranges] : *extents)
                if (placedID == id) {
                    item.extents = ranges;
                    break;
                }
            out.push_back(std::move(item));
        }
        return out;
    } catch (const std::exception&) { return std::nullopt; }
}

std::optional<std::vector<std::uint8_t>> tiffBlock(const Bytes& file) {
    try {
        const auto all = items(file);
        if (!all) return std::nullopt;
        const auto exif = std::find_if(all->begin(), all->end(), [](const Item& i) { return i.type == "Exif"; });
        if (exif == all->end() || !exif->extents) return std::nullopt;
        std::vector<std::uint8_t> item;
        for (const auto& range : *exif->extents) {
            // Checked before each piece is copied, on the running total, since many small extents
            // can add up to more than one large one.
            if (static_cast<std::int64_t>(item.size()) + range.length() > kMaxItem) return std::nullopt;
            const auto bytes = file.view(range.start, range.length());
            if (!bytes) return std::nullopt;
            item.insert(item.end(), bytes->begin(), bytes->end());
        }
        if (item.size() < 4) return std::nullopt;
        // The item opens with the offset of the TIFF header after these four bytes.
        const Bytes data(std::move(item));
        const auto headerOffset = data.uint32(0, true);
        // The item has at least four bytes here, so the subtraction cannot go below zero. An
        // offset of 6 puts the TIFF header at 4 + 6 = 10.
        if (!headerOffset || *headerOffset > static_cast<std::uint64_t>(data.count() - 4)) return std::nullopt;
        const std::int64_t tiff = 4 + static_cast<std::int64_t>(*headerOffset);
        // A block without a valid byte order mark is refused rather than handed on as a TIFF.
        if (!data.byteOrder(tiff)) return std::nullopt;
        return data.bytes(tiff, data.count() - tiff);
    } catch (const std::exception&) { return std::nullopt; }
}

}  // namespace varnelt::HEIFExif
