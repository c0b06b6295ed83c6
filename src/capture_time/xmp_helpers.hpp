#pragma once
// Reading and editing simple XMP properties as text, never parsed and written back, so that
// every byte outside the property read or changed stays as it was. A simple property is an
// attribute of an rdf:Description (name="value" or name='value') or an element holding only
// text (<name>text</name>); containers and structures are not handled here. Also where the
// XMP date values stand inside a photo's bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "capture_time/date_field.hpp"
#include "photo_file/bytes.hpp"

namespace varnelt {

// The XMP properties that hold capture dates, in the order they are searched.
inline constexpr std::array<std::string_view, 5> kXMPDateProperties = {
    "exif:DateTimeOriginal", "exif:DateTimeDigitized", "xmp:CreateDate", "xap:CreateDate", "photoshop:DateCreated"};

// The longest packet looked at, closing tag included.
inline constexpr std::int64_t kMaxXMPPacketLength = 8'388'608;

// A byte range [start, end) of a text.
struct TextSpan {
    std::size_t start = 0;
    std::size_t end = 0;
    bool operator==(const TextSpan&) const = default;
};

// The decoded value of a property (attribute in double quotes, then in apostrophes, then
// element), or nothing when it is absent.
std::optional<std::string> xmpValue(std::string_view name, std::string_view text);

// The text with the property set to the value, or removed when the value is absent. A new
// property goes into the first rdf:Description start tag, after its last namespace
// declaration, preceded by the namespace's declaration when a URI is given and the prefix is
// not declared yet. Nothing only when the text has no complete rdf:Description start tag.
std::optional<std::string> settingXMPValue(std::string_view name, const std::optional<std::string>& value,
                                           const std::optional<std::string>& namespaceURI, std::string_view text);

// The text without the prefix's declaration once no name with the prefix is left.
std::string droppingUnusedPrefix(std::string_view prefix, std::string_view text);

// The first rdf:Description start tag, up to its ">" (or its "/" when it closes itself).
std::optional<TextSpan> descriptionTag(std::string_view text);
// What goes before a new attribute of the tag: a space, or for a tag over several lines a line
// break and the indentation of its last line.
std::string attributeSeparator(std::string_view tagText);
// Whether "xmlns:prefix=" occurs before the end.
bool isPrefixDeclared(std::string_view prefix, std::string_view text, std::size_t end);
// Where new attributes go: after the tag's last namespace declaration, else after its name.
std::size_t declarationPoint(std::string_view text, std::size_t tagStart, std::size_t tagEnd);

// Every "<x:xmpmeta" ... "</x:xmpmeta>" range of the bytes, ascending and apart.
std::vector<ByteRange> xmpPacketRanges(const Bytes& bytes);

struct XMPDateValue {
    std::size_t offset = 0;  // of the value's first byte in the text
    std::string name;
    std::string value;  // its first 19 bytes, an ISO-form date
    bool operator==(const XMPDateValue&) const = default;
};
// The values of the date properties that begin with an ISO-form date, by property, then
// attributes before elements, then text order.
std::vector<XMPDateValue> xmpDateValues(std::string_view text);

// The XMP date values of every packet in the bytes as date fields (tag 0) at file offsets. A
// packet holding invalid UTF-8 gives none.
std::vector<DateField> xmpDateFields(std::span<const std::uint8_t> bytes);

}  // namespace varnelt
