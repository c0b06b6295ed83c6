/*
 * Converts the undo snapshot of a photo write and the notes on that write to JSON and back, and
 * gives notes their equality and hash. The JSON library finds the to_json and from_json overloads
 * by argument type, so a snapshot's nested EXIF values and a note's fields go through their own
 * converters. Writing checks nothing; reading checks ranges, Base64 and span order, and throws on
 * the first value that does not fit. A note is a kind plus the one payload that belongs to it, and
 * its JSON form, comparison and hash all branch on that kind.
 */
#include "photo_file/embedded_snapshot.hpp"

#include <array>
#include <limits>

#include <nlohmann/json.hpp>

#include "platform/hash.hpp"
#include "platform/json_read.hpp"

namespace varnelt {

namespace {

// Throws the library's type error when the value is not a string, and refuses text that does not
// decode.
std::vector<std::uint8_t> decodeBytes(const nlohmann::json& j) {
    const auto& text = j.get_ref<const std::string&>();
    auto bytes = base64Decode(text);
    if (!bytes) JsonRead::refuse("not valid Base64 data", j);
    return std::move(*bytes);
}

// A missing key and an explicit null both read as absent, while an empty string stays a present
// value. Any other type throws.
std::optional<std::string> optionalText(const nlohmann::json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return std::nullopt;
    return it->get<std::string>();
}

// The sign is checked before the cast, since -1 would otherwise become the largest 64-bit length
// or offset.
std::uint64_t size(const nlohmann::json& j, std::string_view what) {
    auto value = JsonRead::requireInteger(j, what, false);
    if (value < 0) JsonRead::refuse(std::string(what) + " out of range", j);
    return static_cast<std::uint64_t>(value);
}

// Spans past the length or out of order would make an undo write where the write never did.
EmbeddedSnapshot::ExactUndo exactUndo(const nlohmann::json& j) {
    EmbeddedSnapshot::ExactUndo exact;
    exact.length = size(j.at("length"), "length");
    exact.written = j.at("written").get<std::string>();
    // Exactly 64 lowercase hex digits; a digest in uppercase is refused too.
    if (exact.written.size() != 64 || exact.written.find_first_not_of("0123456789abcdef") != std::string::npos)
        JsonRead::refuse("not a SHA-256 digest", j.at("written"));
    const auto& spans = j.at("spans");
    if (!spans.is_array()) throw nlohmann::json::type_error::create(302, "spans is not an array", &spans);
    // One past the last byte of the previous span. The next span may start right there but not
    // before, so spans are sorted and never overlap.
    std::uint64_t end = 0;
    for (const auto& item : spans) {
        EmbeddedSnapshot::Span span;
        span.offset = size(item.at("offset"), "offset");
        span.bytes = decodeBytes(item.at("bytes"));
        // The size is compared with the length first so that the subtraction cannot wrap below
        // zero. With length 100, a span of 10 bytes passes at offset 90 (90 > 90 is false) and is
        // refused at 91.
        if (span.offset < end || span.bytes.size() > exact.length || span.offset > exact.length - span.bytes.size())
            JsonRead::refuse("span outside the file", item);
        end = span.offset + span.bytes.size();
        exact.spans.push_back(std::move(span));
    }
    return exact;
}

// Indexed by the numeric value of EmbeddedNote::Case, so the order must match that enum. The names
// are also the JSON keys, so renaming one makes notes already stored under it unreadable.
constexpr std::array<std::string_view, 3> kCaseNames = {"exifTooShort", "iimSkipped", "iimClipped"};

}  // namespace

// ---- snapshot

void to_json(nlohmann::json& j, const EmbeddedSnapshot::ExifValue& value) {
    j = nlohmann::json{{"tag", value.tag}, {"bytes", base64Encode(value.bytes)}};
}

void from_json(const nlohmann::json& j, EmbeddedSnapshot::ExifValue& value) {
    const auto& tag = j.at("tag");
    // Checked at 64 bits before narrowing, because 65536 would otherwise turn into tag 0. An
    // unsigned number too large for a signed 64-bit integer comes out negative here and is refused
    // as well.
    if (!tag.is_number_integer() || tag.get<std::int64_t>() < 0 ||
        tag.get<std::int64_t>() > std::numeric_limits<std::uint16_t>::max())
        JsonRead::refuse("EXIF tag out of range", tag);
    value.tag = tag.get<std::uint16_t>();
    value.bytes = decodeBytes(j.at("bytes"));
}

// Absent optionals leave their key out, but "exif" is written even when empty because from_json
// requires it.
void to_json(nlohmann::json& j, const EmbeddedSnapshot& snapshot) {
    j = nlohmann::json::object();
    if (snapshot.xmp) j["xmp"] = *snapshot.xmp;
    j["exif"] = snapshot.exif;
    if (snapshot.iim) j["iim"] = base64Encode(*snapshot.iim);
    if (snapshot.afterXMP) j["afterXMP"] = *snapshot.afterXMP;
    if (const auto& exact = snapshot.exact) {
        auto spans = nlohmann::json::array();
        for (const auto& span : exact->spans)
            spans.push_back({{"offset", span.offset}, {"bytes", base64Encode(span.bytes)}});
        j["exact"] = {{"length", exact->length}, {"written", exact->written}, {"spans", std::move(spans)}};
    }
}

void from_json(const nlohmann::json& j, EmbeddedSnapshot& snapshot) {
    if (!j.is_object()) throw nlohmann::json::type_error::create(302, "snapshot is not an object", &j);
    // Decoded into a local and moved out at the end, so a throw halfway leaves the caller's
    // snapshot as it was.
    EmbeddedSnapshot decoded;
    decoded.exif = j.at("exif").get<std::vector<EmbeddedSnapshot::ExifValue>>();
    decoded.xmp = optionalText(j, "xmp");
    decoded.afterXMP = optionalText(j, "afterXMP");
    if (auto it = j.find("iim"); it != j.end() && !it->is_null()) decoded.iim = decodeBytes(*it);
    if (auto it = j.find("exact"); it != j.end() && !it->is_null()) decoded.exact = exactUndo(*it);
    snapshot = std::move(decoded);
}

// ---- notes

EmbeddedNote EmbeddedNote::exifTooShort(IPTCField field) {
    // Each factory sets the kind and only the payload of that kind; the other payload members keep
    // their defaults.
    EmbeddedNote note;
    note.kind_ = Case::exifTooShort;
    note.field_ = field;
    return note;
}

EmbeddedNote EmbeddedNote::iimSkipped(std::string reason) {
    EmbeddedNote note;
    note.kind_ = Case::iimSkipped;
    note.reason_ = std::move(reason);
    return note;
}

EmbeddedNote EmbeddedNote::iimClipped(std::vector<IPTCField> fields) {
    EmbeddedNote note;
    note.kind_ = Case::iimClipped;
    note.fields_ = std::move(fields);
    return note;
}

// Compares only the payload the kind uses. For iimClipped the order of the fields counts, so the
// same fields in another order are not equal.
bool EmbeddedNote::operator==(const EmbeddedNote& other) const {
    if (kind_ != other.kind_) return false;
    switch (kind_) {
    case Case::exifTooShort: return field_ == other.field_;
    case Case::iimSkipped: return reason_ == other.reason_;
    case Case::iimClipped: return fields_ == other.fields_;
    }
    return false;
}

// The array access is unchecked, so the kind must be one of the named cases.
std::string_view toText(EmbeddedNote::Case kind) { return kCaseNames[static_cast<std::size_t>(kind)]; }

// Exact, case-sensitive match; the position in the table is the enum value.
std::optional<EmbeddedNote::Case> embeddedNoteCaseFromText(std::string_view text) {
    for (std::size_t i = 0; i < kCaseNames.size(); ++i)
        if (kCaseNames[i] == text) return static_cast<EmbeddedNote::Case>(i);
    return std::nullopt;
}

void to_json(nlohmann::json& j, const EmbeddedNote& note) {
    nlohmann::json payload;
    switch (note.kind()) {
    case EmbeddedNote::Case::exifTooShort: payload = note.field(); break;
    case EmbeddedNote::Case::iimSkipped: payload = note.reason(); break;
    case EmbeddedNote::Case::iimClipped: payload = note.fields(); break;
    }
    j = nlohmann::json::object();
    // One key naming the case, with the payload under "_0": a skipped block with reason "x"
    // becomes {"iimSkipped": {"_0": "x"}}.
    j[std::string(toText(note.kind()))] = nlohmann::json{{"_0", std::move(payload)}};
}

void from_json(const nlohmann::json& j, EmbeddedNote& note) {
    // Keys that name no case are ignored; exactly one that does must be there.
    const auto [index, payload] = JsonRead::oneCase(j, kCaseNames);
    const auto kind = static_cast<EmbeddedNote::Case>(index);
    // Throws when "_0" is missing. The note is assigned only once its value has converted, so a
    // failure leaves it unchanged.
    const auto& value = payload.at("_0");
    switch (kind) {
    case EmbeddedNote::Case::exifTooShort: note = EmbeddedNote::exifTooShort(value.get<IPTCField>()); break;
    case EmbeddedNote::Case::iimSkipped: note = EmbeddedNote::iimSkipped(value.get<std::string>()); break;
    case EmbeddedNote::Case::iimClipped: note = EmbeddedNote::iimClipped(value.get<std::vector<IPTCField>>()); break;
    }
}

}  // namespace varnelt

// Must draw on the same payload as operator==, or equal notes could land in different buckets of
// an unordered container. The kind is the seed, and an iimClipped note without fields hashes to
// the kind alone.
std::size_t std::hash<varnelt::EmbeddedNote>::operator()(const varnelt::EmbeddedNote& note) const noexcept {
    using varnelt::EmbeddedNote;
    std::size_t seed = static_cast<std::size_t>(note.kind());
    switch (note.kind()) {
    case EmbeddedNote::Case::exifTooShort:
        return varnelt::hashCombine(seed, std::hash<varnelt::IPTCField>{}(note.field()));
    case EmbeddedNote::Case::iimSkipped: return varnelt::hashCombine(seed, std::hash<std::string>{}(note.reason()));
    case EmbeddedNote::Case::iimClipped:
        for (auto field : note.fields()) seed = varnelt::hashCombine(seed, std::hash<varnelt::IPTCField>{}(field));
        return seed;
    }
    return seed;
}
