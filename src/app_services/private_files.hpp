#pragma once
// The diary, the crash watch's files, the crash queue and the report attachments hold what a
// user did and where their files are: their folders are the owner's alone (0700) and so are
// their files (0600).
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

namespace varnelt::privateFiles {

// Makes the folder with every missing parent; the folders it makes get mode 0700, and the
// folder itself is set to 0700 when it already existed. False when it cannot be made.
bool makeFolder(const std::filesystem::path& folder);

// Replaces the file atomically with a file of mode 0600. Throws std::system_error.
void write(const std::filesystem::path& file, std::span<const std::uint8_t> bytes);
void write(const std::filesystem::path& file, std::string_view text);

}  // namespace varnelt::privateFiles
