#pragma once
// The names of the files that writes leave beside their target for a moment. Every writer spells
// them through here, and the leftover scan recognises them through here.
//   photo temporary      "." + name + ".varnelt-" + 8 upper-case hex digits
//   photo backup         "." + name + ".varnelt-orig-" + 8 upper-case hex digits
//   small-file temporary "." + name + ".varnelt-" + UUID + ".tmp"
#include <string>
#include <string_view>

namespace varnelt::TemporaryNames {

inline constexpr std::string_view marker = ".varnelt-";
inline constexpr std::string_view backupMarker = ".varnelt-orig-";
inline constexpr std::string_view backupTag = "orig-";  // what follows the marker in a backup's name
inline constexpr std::string_view smallFileSuffix = ".tmp";

inline std::string photoTemporary(std::string_view name, std::string_view tag) {
    return "." + std::string(name) + std::string(marker) + std::string(tag);
}

inline std::string photoBackup(std::string_view name, std::string_view tag) {
    return "." + std::string(name) + std::string(backupMarker) + std::string(tag);
}

inline std::string smallFileTemporary(std::string_view name, std::string_view uuid) {
    return "." + std::string(name) + std::string(marker) + std::string(uuid) + std::string(smallFileSuffix);
}

// Whether `name` is a small-file temporary of the file called `target` (whatever its UUID).
inline bool isSmallFileTemporaryOf(std::string_view name, std::string_view target) {
    const std::string head = "." + std::string(target) + std::string(marker);
    return name.size() > head.size() + smallFileSuffix.size() && name.starts_with(head) &&
           name.ends_with(smallFileSuffix);
}

}  // namespace varnelt::TemporaryNames
