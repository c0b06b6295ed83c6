#pragma once
// How a template variable's value becomes text, with or without the format written after its
// colon ({date:yyyyMMdd}, {iso:5}, {author:surname}, {frame:4}), and the cache of date formatters
// that every preview shares. The texts made here are cleaned by TemplateVariable::value.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dates.hpp"
#include "vocabulary/metadata_value.hpp"

namespace varnelt {

// A variable's value: its text, the text to use although the format did not suit the value, or
// none at all.
struct VariableValue {
    enum class Case : std::uint8_t { value, invalidFormat, missing };

    Case kind = Case::missing;
    std::string text;  // empty for missing

    static VariableValue value(std::string t) { return {Case::value, std::move(t)}; }
    static VariableValue invalidFormat(std::string t) { return {Case::invalidFormat, std::move(t)}; }
    static VariableValue missing() { return {Case::missing, {}}; }

    bool operator==(const VariableValue& other) const;
};

namespace VariableFormat {

enum class AuthorStyle : std::uint8_t { joined, surname, initials };

// A whole decimal integer: an optional "+" or "-", then ASCII digits only, within 64 bits.
std::optional<std::int64_t> readInteger(std::string_view text);

// A metadata value under its key with the format, if any. Dates under `date` are read in the
// capture-time calendar, other dates in `fileCalendar`.
VariableValue metadata(MetadataKey key, const MetadataValue& value, const std::optional<std::string>& format,
                       const TimeZone& fileCalendar);

// The last run of ASCII digits in a base name, optionally cut or padded to {frame:N} digits.
VariableValue frame(std::string_view base, const std::optional<std::string>& format);

// "joined"/"unito", "surname"/"cognome", "initials"/"iniziali", in any case.
std::optional<AuthorStyle> authorStyle(std::string_view format);
// A credit text as a name in the style ("© 2024 Photo by anna maria rossi": AnnaMariaRossi, Rossi,
// AMR); none when nothing but years and credit words is left.
std::optional<std::string> authorText(std::string_view text, AuthorStyle style);

// The date as the pattern writes it, without the pattern engine, when the pattern holds only the
// numbers y, yy, yyyy, M, MM, d, dd, H, HH, m, mm, s, ss and S to SSS between ASCII digits and
// marks; absent otherwise. Names are full of such dates.
std::optional<std::string> numericDate(std::string_view pattern, Instant at, const TimeZone& zone);

}  // namespace VariableFormat

// The process-wide cache of date formatters, keyed by pattern, calendar and zone. Lookups and
// insertions hold one lock; formatting happens outside it. Emptied when it grows past 64.
namespace DateFormatterCache {

std::shared_ptr<const DateFormatter> formatter(std::string_view pattern, const TimeZone& zone);
std::size_t size();

}  // namespace DateFormatterCache

}  // namespace varnelt

template <>
struct std::hash<varnelt::VariableValue> {
    std::size_t operator()(const varnelt::VariableValue& value) const noexcept;
};
