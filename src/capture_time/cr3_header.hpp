#pragma once
// The metadata of a Canon CR3 raw file from its first bytes only, as a property dictionary
// shaped like an image library's (a root with "{TIFF}", "{Exif}" and "{MakerCanon}"). It
// answers only when it is sure: whenever the head holds something it does not model (an
// unknown XMP namespace, GPS data, a tag it cannot read, a box too large) it answers nothing
// and the caller asks the image library instead. Nothing here keeps state.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "photo_file/bytes.hpp"
#include "photo_file/iso_boxes.hpp"
#include "photo_file/tiff_structure.hpp"

namespace varnelt::CR3Header {

// A dictionary of integers, reals, texts and dictionaries.
struct Value;
using Dictionary = std::map<std::string, Value, std::less<>>;
struct Value {
    std::variant<std::int64_t, double, std::string, Dictionary> value;
    bool operator==(const Value&) const = default;
};

inline constexpr std::int64_t headSize = 131'072;  // the first read
inline constexpr std::int64_t maxHeadSize = 1'048'576;
inline constexpr std::string_view typeIdentifier = "image/x-canon-cr3";

// A tag is present but cannot be read as the reader expects. Never leaves properties().
struct Unsure {};

// The TIFF block of one CMT box (ending with the box) and its first directory.
struct Fields {
    TIFFStructure tiff;
    TIFFStructure::IFD ifd;
};

// The dictionary of the file, or nothing. Never throws.
std::optional<Dictionary> read(const std::filesystem::path& url);
// The head of the file that holds its metadata boxes: one read of headSize bytes and at most
// two more of the exact length needed, never more than 1 MiB, with read-ahead turned off.
std::optional<std::vector<std::uint8_t>> readHead(const std::filesystem::path& url);
// One positioned read of up to count bytes from offset 0; nothing when it reads none or fails.
std::optional<std::vector<std::uint8_t>> readPrefix(std::int64_t count, int fd);
// How many bytes from the start hold the "moov" box and the XMP box, or how many to read to find
// out; nothing when the head is not a CR3 this reader handles.
std::optional<std::int64_t> neededLength(const Bytes& head);
// The dictionary of a head, or nothing.
std::optional<Dictionary> properties(const Bytes& head);
// The first child box of the type, parsed; nothing when there is none or it does not parse.
std::optional<Fields> fields(std::string_view type, const std::vector<ISOBoxes::Box>& children, const Bytes& head);
// The tag's value in the first directory; nothing without the tag. Throw Unsure when the first
// entry with the tag is not an integer (SHORT, LONG), a 7-bit text, or a rational with a divisor.
std::optional<std::int64_t> integer(std::uint16_t tag, const Fields& fields);
std::optional<std::string> text(std::uint16_t tag, const Fields& fields);
std::optional<double> rational(std::uint16_t tag, const Fields& fields);
// Whether every namespace prefix used in the XMP payload [start, end) is one of x, rdf, xmp,
// xmlns, xml.
bool xmpPrefixesKnown(const Bytes& head, std::int64_t start, std::int64_t end);

}  // namespace varnelt::CR3Header
