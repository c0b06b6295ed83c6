#pragma once
// What a resolved template does to one photo, field by field and for the keywords, before
// anything is written. Pure functions of their arguments, safe on any thread.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "credit/credit_resolved.hpp"
#include "platform/dates.hpp"
#include "sidecar/iptc_patch.hpp"
#include "vocabulary/iptc_codes.hpp"
#include "vocabulary/iptc_field.hpp"
#include "vocabulary/iptc_fields.hpp"

namespace varnelt {

struct CreditChange {
    enum class Kind : std::uint8_t {
        write,        // the field is empty and gets the new value
        replace,      // the field holds another value and gets the new one (also an add that appends)
        same,         // nothing to do
        kept,         // ifEmpty meets a field that holds another value: nothing is written
        clear,        // the field holds a value and the rule clears it
        needsDate,    // a date token and a photo without a date
        needsCodes,   // a code token that the photo's codes cannot fill
        needsValue,   // a token whose value is empty for this photo
        unknownCode,  // a token that is neither built in nor named
    };

    IPTCField field = IPTCField::creator;
    std::string old;       // the photo's current value, cleaned
    std::string newValue;  // empty for the kinds that write nothing; the unknown token for unknownCode
    Kind kind = Kind::same;

    // write, replace and clear touch the file.
    bool writes() const { return kind == Kind::write || kind == Kind::replace || kind == Kind::clear; }
    bool operator==(const CreditChange&) const = default;
};

struct PhotoPlan {
    std::vector<CreditChange> changes;         // one per field with a rule and a result, in field order
    std::vector<std::string> addKeywords;      // none of which the photo already has
    std::vector<IPTCField> tooLongForIIM;      // written values beyond their IIM byte limit
    std::vector<std::string> unknownKeywords;  // template keywords with an unknown token, as stored

    // The new values of write and replace changes, the empty text for clear ones, and the
    // keywords to add.
    IPTCPatch patch() const;
    // The changes where the photo already holds a different value: replace and kept.
    std::vector<CreditChange> conflicts() const;
    bool isEmpty() const { return patch().isEmpty(); }
    bool operator==(const PhotoPlan&) const = default;
};

namespace CreditPlanner {

struct Photo {
    std::optional<Instant> date;        // when it was taken
    std::optional<std::string> camera;  // the camera model
    std::string fileName;
    std::optional<std::int64_t> number;   // running number, when the caller gives one
    std::optional<std::int64_t> total;    // photos in the batch, when the caller gives one
    std::optional<std::string> body;      // the camera body's tag
    std::optional<std::string> serial;    // the camera body's serial number
    std::vector<std::string> codes;       // bib codes
    TimeZone timeZone = TimeZone::utc();  // the zone date tokens are written in

    bool operator==(const Photo&) const = default;
};

// English token names and the Italian keys whose values they share.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 11> tokenAliases = {{
    {"photographer", "fotografo"},
    {"project", "progetto"},
    {"client", "cliente"},
    {"body", "corpo"},
    {"event", "evento"},
    {"city", "citt\u00e0"},
    {"location", "luogo"},
    {"country", "paese"},
    {"bibs", "pettorali"},
    {"names", "nomi"},
    {"people", "persone"},
}};

// creator and personInImage hold several names separated by semicolons.
inline bool isListField(IPTCField field) { return field == IPTCField::creator || field == IPTCField::personInImage; }
inline bool allowsAdd(IPTCField field) { return !WriteMode::isNoAdd(field); }

PhotoPlan plan(const CreditResolved& resolved, const IPTCFields& current, const Photo& photo);
// The token context of a photo under a template; names of codes joined by `separator`.
IPTCCodes::Context context(const CreditResolved& resolved, const Photo& photo, std::string_view separator);
// Controls other than tab, LF and CR, and U+FFFE and U+FFFF, become spaces.
std::string cleanScalars(std::string_view text);
// cleanScalars, then trimmed of white space and line breaks.
std::string clean(std::string_view text);

}  // namespace CreditPlanner

}  // namespace varnelt

template <>
struct std::hash<varnelt::CreditChange> {
    std::size_t operator()(const varnelt::CreditChange& change) const noexcept;
};

template <>
struct std::hash<varnelt::PhotoPlan> {
    std::size_t operator()(const varnelt::PhotoPlan& plan) const noexcept;
};
