#pragma once
// What an in-file credit write changed (so that it can be undone) and what it could not write
// exactly. The crediting journal stores both, so their JSON form must stay as it is.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/base64.hpp"  // byte values take the Base64 form in these records
#include "vocabulary/iptc_field.hpp"

namespace varnelt {

struct EmbeddedSnapshot {
    struct ExifValue {
        std::uint16_t tag = 0;
        // The value exactly as stored, terminating and padding zero bytes included.
        std::vector<std::uint8_t> bytes;
        bool operator==(const ExifValue&) const = default;
    };

    // The packet before the write; absent when the photo had none.
    std::optional<std::string> xmp;
    // The old values of the EXIF tags the write looked at, in ascending tag order.
    std::vector<ExifValue> exif;
    // The whole APP13 segment (marker to end) that held the IIM block, kept only when the IIM
    // was rewritten.
    std::optional<std::vector<std::uint8_t>> iim;
    // The packet as it stands after the write.
    std::optional<std::string> afterXMP;

    // How a TIFF or DNG write changed the file's bytes, so that the undo of a write nobody
    // touched since gives back the original exactly (placing a packet there moves IFD0 and
    // grows the file, which the value-level undo cannot take back).
    struct Span {
        std::uint64_t offset = 0;
        std::vector<std::uint8_t> bytes;  // the original bytes there
        bool operator==(const Span&) const = default;
    };
    struct ExactUndo {
        std::uint64_t length = 0;  // of the original file
        std::string written;       // SHA-256 of the written file, lower-case hexadecimal
        std::vector<Span> spans;   // in ascending order, within the original length
        bool operator==(const ExactUndo&) const = default;
    };
    std::optional<ExactUndo> exact = std::nullopt;

    bool operator==(const EmbeddedSnapshot&) const = default;
};

// {"tag": 315, "bytes": "<Base64>"}; both keys required.
void to_json(nlohmann::json& j, const EmbeddedSnapshot::ExifValue& value);
void from_json(const nlohmann::json& j, EmbeddedSnapshot::ExifValue& value);
// {"xmp": ..., "exif": [...], "iim": "<Base64>", "afterXMP": ...,
//  "exact": {"length": n, "written": "<hex>", "spans": [{"offset": n, "bytes": "<Base64>"}]}}:
// exif always written and required; the others left out when absent and accepted missing or
// null.
void to_json(nlohmann::json& j, const EmbeddedSnapshot& snapshot);
void from_json(const nlohmann::json& j, EmbeddedSnapshot& snapshot);

// One thing an in-file write could not do exactly.
class EmbeddedNote {
public:
    enum class Case : std::uint8_t { exifTooShort, iimSkipped, iimClipped };

    EmbeddedNote() = default;  // exifTooShort(creator), for decoding

    // The field's text did not fit the room of its EXIF tag, which kept its old bytes.
    static EmbeddedNote exifTooShort(IPTCField field);
    // The IIM block was left as it was, for this reason.
    static EmbeddedNote iimSkipped(std::string reason);
    // These values were longer than their IIM limit and were written cut; the caller sorts
    // them by name.
    static EmbeddedNote iimClipped(std::vector<IPTCField> fields);

    Case kind() const { return kind_; }
    IPTCField field() const { return field_; }                        // exifTooShort
    const std::string& reason() const { return reason_; }             // iimSkipped
    const std::vector<IPTCField>& fields() const { return fields_; }  // iimClipped

    bool operator==(const EmbeddedNote& other) const;

private:
    Case kind_ = Case::exifTooShort;
    IPTCField field_ = IPTCField::creator;
    std::string reason_;
    std::vector<IPTCField> fields_;
};

std::string_view toText(EmbeddedNote::Case kind);
std::optional<EmbeddedNote::Case> embeddedNoteCaseFromText(std::string_view text);

// {"exifTooShort": {"_0": "creator"}}, {"iimSkipped": {"_0": reason}},
// {"iimClipped": {"_0": ["caption", ...]}}. Decoding throws nlohmann::json::type_error with
// "Invalid number of keys found, expected one." unless exactly one known case key is present.
void to_json(nlohmann::json& j, const EmbeddedNote& note);
void from_json(const nlohmann::json& j, EmbeddedNote& note);

}  // namespace varnelt

template <>
struct std::hash<varnelt::EmbeddedNote> {
    std::size_t operator()(const varnelt::EmbeddedNote& note) const noexcept;
};
