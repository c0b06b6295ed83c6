#pragma once
// The 28 credit and rights fields, in the one order every list and loop of the system uses.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace varnelt {

enum class IPTCField : std::uint8_t {
    creator,
    copyright,
    credit,
    email,
    phone,
    website,
    title,
    caption,
    sublocation,
    city,
    region,
    country,
    authorPosition,
    copyrightStatus,
    usageTerms,
    webStatement,
    source,
    instructions,
    event,
    contactCity,
    contactCountry,
    personInImage,
    licensorName,
    licensorURL,
    copyrightOwner,
    dataMining,
    modelRelease,
    propertyRelease,
};

inline constexpr std::size_t kIPTCFieldCount = 28;

// The 28 fields in declaration order.
const std::array<IPTCField, kIPTCFieldCount>& allIPTCFields();
std::string_view toText(IPTCField field);
// Exact, case-sensitive match against the case names.
std::optional<IPTCField> iptcFieldFromText(std::string_view text);
inline std::size_t number(IPTCField field) { return static_cast<std::size_t>(field); }

void to_json(nlohmann::json& j, IPTCField field);
// Throws nlohmann::json::exception for a text that is not a field name.
void from_json(const nlohmann::json& j, IPTCField& field);

namespace IIMLimit {
// The fields with an IIM dataset, as a bit set over the field numbers.
inline constexpr std::uint32_t kFieldsWithLimit = 0x31FC7;
// Byte limit of the field's IIM dataset in UTF-8, or absent when it has none.
std::optional<std::int64_t> bytes(IPTCField field);
// True when the field has a limit and the text's UTF-8 length exceeds it.
bool tooLong(IPTCField field, std::string_view text);
}  // namespace IIMLimit

}  // namespace varnelt

template <>
struct std::hash<varnelt::IPTCField> {
    std::size_t operator()(varnelt::IPTCField f) const noexcept {
        return std::hash<std::string_view>{}(varnelt::toText(f));
    }
};
