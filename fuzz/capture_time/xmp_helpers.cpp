// Runs the XMP text helpers over arbitrary text, for a few property names. None may fail;
// removing an absent property leaves the text as it was; a set value reads back when the
// property stood nowhere before; every date value found stands at its offset.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "capture_time/exif_date.hpp"
#include "capture_time/xmp_helpers.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace varnelt;
    static constexpr std::array<std::string_view, 4> kNames = {"varnelt:ClockOffset", "xmp:Rating",
                                                               "exif:DateTimeOriginal", "tiff:Orientation"};
    if (size < 1) return 0;
    const std::string_view name = kNames[data[0] % kNames.size()];
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

    const auto before = xmpValue(name, text);
    const auto removed = settingXMPValue(name, std::nullopt, std::nullopt, text);
    if (removed && !before && *removed != text) std::abort();
    const std::string value = "v<&>\"'" + std::to_string(size);
    const auto set = settingXMPValue(name, value, "http://ns.example/x/", text);
    if (set.has_value() != descriptionTag(text).has_value()) std::abort();
    if (set && !before && text.find(name) == std::string::npos && xmpValue(name, *set) != value) std::abort();
    (void)droppingUnusedPrefix(name.substr(0, name.find(':')), text);

    for (const auto& v : xmpDateValues(text)) {
        if (v.offset + 19 > text.size() || v.value.size() != 19) std::abort();
        if (!ExifDate::parse(v.value) || !ExifDate::parse(v.value)->iso) std::abort();
    }
    for (const auto& f : xmpDateFields(std::span<const std::uint8_t>(data, size)))
        if (std::string_view(reinterpret_cast<const char*>(data) + f.offset, 19) != f.value) std::abort();
    return 0;
}
