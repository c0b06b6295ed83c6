#pragma once
// The names of the files that writes leave beside their target for a moment. Every writer spells
// them through here, and the leftover scan recognises them through here.
//   photo temporary      "." + name + ".varnelt-" + 8 upper-case hex digits
//   photo backup         "." + name + ".varnelt-orig-" + 8 upper-case hex digits
//   small-file temporary "." + name + ".varnelt-" + UUID + ".tmp"
//   plain temporary      "." + name + "." + UUID + ".tmp" (files whose format names it: the cull diary)
#include <string>
#include <string_view>

#include "platform/text_list.hpp"
#include "platform/uuid.hpp"

namespace varnelt::TemporaryNames {

inline constexpr std::string_view marker = ".varnelt-";
inline constexpr std::string_view backupMarker = ".varnelt-orig-";
inline constexpr std::string_view backupTag = "orig-";  // what follows the marker in a backup's name
inline constexpr std::string_view smallFileSuffix = ".tmp";

inline std::string photoTemporary(std::string_view name, std::string_view tag) {
    return concatenated({".", name, marker, tag});
}

inline std::string photoBackup(std::string_view name, std::string_view tag) {
    return concatenated({".", name, backupMarker, tag});
}

inline std::string smallFileTemporary(std::string_view name, std::string_view uuid) {
    return concatenated({".", name, marker, uuid, smallFileSuffix});
}

inline std::string plainTemporary(std::string_view name, std::string_view uuid) {
    return concatenated({".", name, ".", uuid, smallFileSuffix});
}

// Whether `name` is a plain temporary of the file called `target`: what stands between the
// dots must be a UUID, so that no other hidden file of that name is taken for one.
inline bool isPlainTemporaryOf(std::string_view name, std::string_view target) {
    const std::string head = concatenated({".", target, "."});
    constexpr std::size_t uuidLength = 36;
    if (name.size() != head.size() + uuidLength + smallFileSuffix.size() || !name.starts_with(head) ||
        !name.ends_with(smallFileSuffix))
        return false;
    return uuidFromText(name.substr(head.size(), uuidLength)).has_value();
}

// Whether `name` is a small-file temporary of the file called `target` (whatever its UUID).
inline bool isSmallFileTemporaryOf(std::string_view name, std::string_view target) {
    const std::string head = concatenated({".", target, marker});
    return name.size() > head.size() + smallFileSuffix.size() && name.starts_with(head) &&
           name.ends_with(smallFileSuffix);
}

// Whether `name` is a small-file temporary of any file.
inline bool isSmallFileTemporary(std::string_view name) {
    if (name.size() < 2 || name.front() != '.' || !name.ends_with(smallFileSuffix)) return false;
    const std::size_t at = name.rfind(marker);
    return at != std::string_view::npos && at > 1 && isSmallFileTemporaryOf(name, name.substr(1, at - 1));
}

}  // namespace varnelt::TemporaryNames
