#pragma once
// The container format of a photo, told from its first bytes alone, never from its name.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace varnelt {

enum class PhotoFormat : std::uint8_t { tiff, cr3, raf, jpeg, heif, png };

std::string_view toText(PhotoFormat format);
// Exactly the six texts; anything else is nullopt.
std::optional<PhotoFormat> photoFormatFromText(std::string_view text);

// The format of a buffer (usually a file head), or nullopt when no signature matches.
// Never throws.
std::optional<PhotoFormat> sniffPhotoFormat(std::span<const std::uint8_t> data);

void to_json(nlohmann::json& j, PhotoFormat format);
// Throws nlohmann::json::exception for a text that is not a format.
void from_json(const nlohmann::json& j, PhotoFormat& format);

}  // namespace varnelt

template <>
struct std::hash<varnelt::PhotoFormat> {
    std::size_t operator()(varnelt::PhotoFormat f) const noexcept {
        return std::hash<std::string_view>{}(varnelt::toText(f));
    }
};
