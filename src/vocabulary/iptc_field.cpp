/*
 * Holds the names of the credit and rights fields and the byte limits that some of them have. Both
 * tables are indexed by field number, so the declaration order of the enum ties them together.
 * JSON carries fields by name, and the limit check looks up a field's limit and compares it with
 * the text's length in bytes.
 */
#include "vocabulary/iptc_field.hpp"

#include <nlohmann/json.hpp>

#include "platform/enum_names.hpp"

namespace varnelt {

namespace {

// The names follow the enum's order one for one; inserting a field in the middle means inserting
// its name at the same position.
constexpr EnumNames<IPTCField, kIPTCFieldCount> kNames(std::array<std::string_view, kIPTCFieldCount>{
    "creator",       "copyright",    "credit",      "email",          "phone",      "website",        "title",
    "caption",       "sublocation",  "city",        "region",         "country",    "authorPosition", "copyrightStatus",
    "usageTerms",    "webStatement", "source",      "instructions",   "event",      "contactCity",    "contactCountry",
    "personInImage", "licensorName", "licensorURL", "copyrightOwner", "dataMining", "modelRelease",   "propertyRelease",
});

// The flag, not a zero byte count, says that a field has no limit.
struct LimitEntry {
    std::int64_t bytes;
    bool hasLimit;
};

// Indexed by field number; every number above 17 has no IIM dataset.
constexpr std::array<LimitEntry, 18> kLimits = {{
    {32, true},    // creator
    {128, true},   // copyright
    {32, true},    // credit
    {0, false},    // email
    {0, false},    // phone
    {0, false},    // website
    {64, true},    // title
    {2000, true},  // caption
    {32, true},    // sublocation
    {32, true},    // city
    {32, true},    // region
    {64, true},    // country
    {32, true},    // authorPosition
    {0, false},    // copyrightStatus
    {0, false},    // usageTerms
    {0, false},    // webStatement
    {32, true},    // source
    {256, true},   // instructions
}};

// Sets one bit for each field with a limit. The table's 18 entries stay well within the 32 bits
// available for the shift.
constexpr std::uint32_t limitMask() {
    std::uint32_t mask = 0;
    for (std::size_t i = 0; i < kLimits.size(); ++i)
        if (kLimits[i].hasLimit) mask |= 1u << i;
    return mask;
}
// Entries 0 to 2, 6 to 12, 16 and 17 have limits, which gives 0x7 + 0x1FC0 + 0x30000 = 0x31FC7.
// Changing a flag in the table without the constant in the header stops the build.
static_assert(limitMask() == IIMLimit::kFieldsWithLimit, "the IIM limit table and its bit set disagree");

}  // namespace

const std::array<IPTCField, kIPTCFieldCount>& allIPTCFields() {
    static const auto fields = [] {
        std::array<IPTCField, kIPTCFieldCount> all{};
        // The cast works because the enumerators count up from 0 without gaps.
        for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<IPTCField>(i);
        return all;
    }();
    return fields;
}

std::string_view toText(IPTCField field) { return kNames.text(field); }

std::optional<IPTCField> iptcFieldFromText(std::string_view text) { return kNames.fromText(text); }

// Stores the name and not the number, so saved data does not depend on the enum's order.
void to_json(nlohmann::json& j, IPTCField field) { j = std::string(toText(field)); }

void from_json(const nlohmann::json& j, IPTCField& field) {
    // get_ref throws type_error for anything that is not a string.
    field = kNames.fromJSON(j, "IPTC field name");
}

namespace IIMLimit {

std::optional<std::int64_t> bytes(IPTCField field) {
    const auto index = number(field);
    // The size test comes first because the table ends before the enum does: event is number 18
    // and would index past the last entry.
    if (index >= kLimits.size() || !kLimits[index].hasLimit) return std::nullopt;
    return kLimits[index].bytes;
}

// A text of exactly the limit still fits. For creator, with 32 bytes, sixteen "è" at two bytes
// each pass and seventeen do not. A field without a limit gives false for any text.
bool tooLong(IPTCField field, std::string_view text) {
    const auto limit = bytes(field);
    // std::string_view::size() is the UTF-8 byte count.
    return limit && static_cast<std::uint64_t>(text.size()) > static_cast<std::uint64_t>(*limit);
}

}  // namespace IIMLimit

}  // namespace varnelt
