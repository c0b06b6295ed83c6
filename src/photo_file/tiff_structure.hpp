#pragma once
// The parsed map of a TIFF block: byte order, directories and, for every entry, where the entry
// and its value lie. Values are never copied out; positions are absolute offsets into the whole
// buffer, so writers can change bytes in place.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "photo_file/bytes.hpp"

namespace varnelt {

struct TIFFStructure {
    // The magic number after a byte-order mark: classic TIFF/DNG, Panasonic RW2, the two Olympus
    // ORF forms.
    static bool isMagic(std::uint16_t magic);

    struct Entry {
        std::uint16_t tag = 0;
        std::uint16_t type = 0;
        std::uint32_t count = 0;
        std::int64_t entryOffset = 0;
        // nullopt for an unknown type or a value that does not lie wholly inside the data.
        std::optional<std::int64_t> valueOffset;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    struct IFD {
        std::int64_t offset = 0;  // of its 16-bit entry count
        std::vector<Entry> entries;
        friend bool operator==(const IFD&, const IFD&) = default;
        // The first entry with the tag.
        const Entry* entry(std::uint16_t tag) const;
    };

    Bytes bytes;            // the whole buffer, not only the TIFF block
    std::int64_t base = 0;  // of the TIFF header; offsets inside the TIFF are relative to it
    bool big = false;       // "MM"
    std::vector<IFD> ifds;  // IFD0 first, then the others in walk order

    // Walks the directories from the header at base. Throws PhotoFileError::malformed with
    // "intestazione TIFF", "IFD a " + offset or "puntatore EXIF".
    TIFFStructure(Bytes bytes, std::int64_t base);

    // Bytes per value of a field type (1 to 13), 0 for unknown types.
    static std::int64_t typeSize(std::uint16_t type);

    // First value of a SHORT or LONG entry.
    std::optional<std::uint32_t> integer(const Entry& entry) const;
    // Every value of a SHORT or LONG entry with fewer than 100,000 values, raw (base not added).
    std::vector<std::uint32_t> integers(const Entry& entry) const;
    // Up to 64 absolute offsets held by a LONG or IFD entry.
    std::vector<std::int64_t> pointerValues(const Entry& entry) const;
    // Strips, tiles and JPEG thumbnails of every directory. Throws malformed when one runs past
    // the data (a file cut short).
    std::vector<ByteRange> imageDataRanges() const;
    std::array<std::uint8_t, 2> encode16(std::uint16_t value) const;
    std::array<std::uint8_t, 4> encode32(std::uint32_t value) const;
    std::optional<IFD> readIFD(std::int64_t offset) const;

    // New TIFF bytes holding the packet as IFD0's tag 700, moving no existing byte: written over
    // the old value when it fits, else appended and re-pointed (a new IFD0 when there was none).
    // Throws unsafe ("TIFF non standard", "file oltre i 4 GB"), malformed ("tag XMP", "IFD0") and
    // the parse errors.
    static std::vector<std::uint8_t> placeXMP(std::span<const std::uint8_t> tiff, std::span<const std::uint8_t> packet);

    // The same placement as the bytes it changes: some written over the file, the rest appended
    // at its end. Only the header, IFD0 and the old packet are looked at.
    struct Edit {
        struct Overwrite {
            std::int64_t offset = 0;
            std::vector<std::uint8_t> bytes;
        };
        std::vector<Overwrite> overwrites;
        std::vector<std::uint8_t> appended;  // after the file's last byte
        bool ifd0HadNoXMP = false;

        std::int64_t newLength(std::int64_t oldLength) const {
            return oldLength + static_cast<std::int64_t>(appended.size());
        }
        // Makes `file` (the old bytes followed by room for the appended ones) the new bytes.
        void applyTo(std::span<std::uint8_t> file, std::int64_t oldLength) const;
    };
    static Edit xmpEdit(std::span<const std::uint8_t> tiff, std::span<const std::uint8_t> packet);

    // The walk stops after this many directories; real files have a handful.
    static constexpr std::size_t kMaxIFDs = 1024;
    // More image-data ranges than this are refused; a real file has far fewer.
    static constexpr std::size_t kMaxImageDataRanges = 1 << 20;
};

namespace TIFFTag {
inline constexpr std::uint16_t stripOffsets = 273;
inline constexpr std::uint16_t orientation = 274;
inline constexpr std::uint16_t stripByteCounts = 279;
inline constexpr std::uint16_t tileOffsets = 324;
inline constexpr std::uint16_t tileByteCounts = 325;
inline constexpr std::uint16_t subIFDs = 330;
inline constexpr std::uint16_t jpegInterchangeFormat = 513;
inline constexpr std::uint16_t jpegInterchangeFormatLength = 514;
inline constexpr std::uint16_t xmp = 700;
inline constexpr std::uint16_t exifIFD = 34665;
inline constexpr std::uint16_t c2pa = 52545;
}  // namespace TIFFTag

}  // namespace varnelt
