#pragma once
// The metadata properties of the first image in a photo's bytes, as an image library reports
// them: EXIF and TIFF tags and IPTC datasets, read with Exiv2 and never written. Keys are
// Exiv2's ("Exif.Photo.DateTimeOriginal", "Exif.Image.Model", "Iptc.Application2.Byline").
// The simple XMP properties are kept apart, by namespace URI.
//
// Exiv2 keeps process-wide state and is not safe to call from two threads at once: every call
// into it runs under one lock of this module, and its log is muted.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varnelt {

class ImageProperties {
public:
    struct Value {
        enum class Kind : std::uint8_t {
            text,     // one text (an EXIF ASCII value up to its first NUL, an IPTC string)
            list,     // a repeatable IPTC dataset: every occurrence, in file order
            notText,  // present, but a number, a date dataset or undefined bytes
        };
        Kind kind = Kind::notText;
        std::vector<std::string> texts;      // one for text, one or more for list, none for notText
        std::optional<std::int64_t> number;  // an EXIF integer value's first component
        bool operator==(const Value&) const = default;
    };

    // Absent when the bytes are not an image Exiv2 reads, or reading fails in any way.
    static std::optional<ImageProperties> read(std::span<const std::uint8_t> bytes);

    // The value under the key, or nullptr.
    const Value* find(std::string_view key) const;
    // The text of a text value; absent for a missing key or a value of another kind.
    std::optional<std::string> text(std::string_view key) const;
    // The first component of an EXIF integer value (Orientation, for one); absent otherwise.
    std::optional<std::int64_t> number(std::string_view key) const;
    // The texts of a list or of a single text; empty otherwise.
    std::vector<std::string> texts(std::string_view key) const;

    const std::map<std::string, Value, std::less<>>& values() const { return values_; }

    // The EXIF capture date: DateTimeOriginal when it is text, else DateTimeDigitized when it is.
    std::optional<std::string> exifCaptureDate() const;

    // The simple text properties of the XMP namespace, by name without prefix ("ClockOffset");
    // arrays, structures and qualifiers are left out. Empty for a namespace the photo lacks.
    using XMPTexts = std::map<std::string, std::string, std::less<>>;
    XMPTexts xmpTexts(std::string_view namespaceURI) const;

    // The thumbnail image stored in the EXIF block (usually a small JPEG); empty when there is
    // none or the bytes are not an image Exiv2 reads.
    static std::vector<std::uint8_t> exifThumbnail(std::span<const std::uint8_t> bytes);

private:
    std::map<std::string, Value, std::less<>> values_;
    std::map<std::string, XMPTexts, std::less<>> xmp_;  // by namespace URI
};

}  // namespace varnelt
