#pragma once
// How a template's text meets what a photo's field already holds.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "vocabulary/iptc_field.hpp"

namespace varnelt {

struct WriteMode {
    enum Case : std::uint8_t {
        replace,  // the text takes the place of what the field holds
        ifEmpty,  // written only into an empty field
        add,      // added to what the field holds, unless already there
        clear,    // the field is emptied
    };
    Case value = replace;

    constexpr WriteMode() = default;
    constexpr WriteMode(Case c) : value(c) {}
    constexpr operator Case() const { return value; }

    // The fields that never take `add`, as a bit set over field numbers: email, website,
    // copyrightStatus, webStatement, licensorURL, dataMining, modelRelease, propertyRelease.
    static constexpr std::uint32_t kNoAddFields = 0x0E80A028;
    static constexpr bool isNoAdd(IPTCField field) {
        const auto n = static_cast<std::uint32_t>(field);
        return n < 28 && (kNoAddFields >> n & 1u) != 0;
    }

    // The four modes in declaration order, as a mode menu lists them.
    static const std::array<WriteMode, 4>& allCases();
    // The modes the field's menu offers: all four, or all but `add` for a no-add field.
    static std::vector<WriteMode> allowed(IPTCField field);
    // `ifEmpty` for title and caption, `replace` for every other field.
    static WriteMode defaultMode(IPTCField field);
    // `add` on a no-add field works as `replace`; every other mode stays.
    static WriteMode effective(WriteMode mode, IPTCField field);
};

std::string_view toText(WriteMode mode);
// Exact, case-sensitive match against the case names.
std::optional<WriteMode> writeModeFromText(std::string_view text);

void to_json(nlohmann::json& j, WriteMode mode);
// Throws nlohmann::json::exception for anything but one of the four case names.
void from_json(const nlohmann::json& j, WriteMode& mode);

}  // namespace varnelt

template <>
struct std::hash<varnelt::WriteMode> {
    std::size_t operator()(varnelt::WriteMode mode) const noexcept {
        return std::hash<std::string_view>{}(varnelt::toText(mode));
    }
};
