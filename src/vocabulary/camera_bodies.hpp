#pragma once
// What the family knows about the user's camera bodies: a short tag, the clock offset and where it
// came from, and a camera number, each under the body's key (its serial number, else its model).
// Lookups ignore surrounding spaces and tabs and letter case; stored keys stay as written.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "vocabulary/metadata_value.hpp"

namespace varnelt {

struct CameraBodies {
    enum class ClockOrigin { manual, proposal };

    std::map<std::string, std::string> tags;
    std::map<std::string, double> clockOffsets;  // seconds
    std::map<std::string, ClockOrigin> clockOrigins;
    std::map<std::string, std::int64_t> cameraNumbers;

    bool operator==(const CameraBodies&) const = default;

    // Lookups by one key; absent when the key is absent or blank or nothing matches.
    std::optional<std::string> tag(std::optional<std::string_view> key) const;
    std::optional<double> clockOffset(std::optional<std::string_view> key) const;
    std::optional<ClockOrigin> clockOrigin(std::optional<std::string_view> key) const;
    std::optional<std::int64_t> cameraNumber(std::optional<std::string_view> key) const;
    bool hasClockOffset(std::optional<std::string_view> key) const { return clockOffset(key).has_value(); }

    // The serial number trimmed when not blank, else the model name trimmed when not blank.
    static std::optional<std::string> bodyKey(std::optional<std::string_view> serial,
                                              std::optional<std::string_view> model);
    // The same from a photo's metadata ("serial", then "model"; text values only).
    static std::optional<std::string> bodyKey(const Metadata& metadata);

    std::optional<std::string> bodyTag(std::optional<std::string_view> serial,
                                       std::optional<std::string_view> model) const;
    // Offset under the serial number when the serial number has a tag or an offset, else under the model.
    std::optional<double> bodyClockOffset(std::optional<std::string_view> serial,
                                          std::optional<std::string_view> model) const;
    // The stored key of clockOffsets that bodyClockOffset would use.
    std::optional<std::string> offsetKey(std::optional<std::string_view> serial,
                                         std::optional<std::string_view> model) const;

    // Changed copies.
    CameraBodies setClockOffset(double seconds, std::optional<ClockOrigin> origin, std::string_view key) const;
    CameraBodies assignCameraNumber(std::int64_t number, std::string_view key) const;
    CameraBodies keepingOrigins(const CameraBodies& other) const;
    CameraBodies applyingChanges(const CameraBodies& oldValue, const CameraBodies& newValue) const;
    // Called on the value read from the shared file: the file's tags and offsets win, incoming
    // camera numbers win.
    CameraBodies merged(const CameraBodies& incoming) const;

    // Absent unless the JSON decodes by the family's rules.
    static std::optional<CameraBodies> decode(const nlohmann::json& json);
};

std::string_view toText(CameraBodies::ClockOrigin origin);
std::optional<CameraBodies::ClockOrigin> clockOriginFromText(std::string_view text);

void to_json(nlohmann::json& j, CameraBodies::ClockOrigin origin);
// Throws nlohmann::json::exception for a text other than "manual" and "proposal".
void from_json(const nlohmann::json& j, CameraBodies::ClockOrigin& origin);

// The four maps; throws std::domain_error for an offset that is not a finite number.
void to_json(nlohmann::json& j, const CameraBodies& bodies);
// Throws nlohmann::json::exception when the JSON does not decode.
void from_json(const nlohmann::json& j, CameraBodies& bodies);

}  // namespace varnelt

template <>
struct std::hash<varnelt::CameraBodies> {
    std::size_t operator()(const varnelt::CameraBodies& bodies) const noexcept;
};
