#pragma once
// Names and paths that come from manifests and replies reach the disk only here, and only below
// the folder the user chose (the gallery, take-along or shoot folder; never a folder that a
// manifest names).
#include <cstdint>
#include <filesystem>
#include <string_view>

#include <sys/types.h>

#include "platform/file_descriptor.hpp"

namespace varnelt {

namespace ExchangePath {

// A relative path of one or more components joined by "/": no leading "/", no empty, "." or
// ".." component, no NUL or other control character, valid UTF-8.
bool isSafeRelative(std::string_view path);
// One component of the above (a file name without any "/").
bool isBareName(std::string_view name);

}  // namespace ExchangePath

class ExchangeFolder {
public:
    enum class Status : std::uint8_t { present, absent, refused };

    // Opens the chosen folder (a path the user gave). Throws std::system_error when it cannot.
    explicit ExchangeFolder(const std::filesystem::path& folder);
    ExchangeFolder(const ExchangeFolder&) = delete;
    ExchangeFolder& operator=(const ExchangeFolder&) = delete;

    // Opens a key below the folder, refusing unsafe text, a way out and any symbolic link.
    // An empty descriptor with errno set when it cannot (EINVAL for unsafe text).
    [[nodiscard]] fileops::FileDescriptor open(std::string_view relative, int flags, mode_t mode = 0) const;
    // Whether the key names something below the folder that may be opened.
    Status status(std::string_view relative) const;

private:
    fileops::FileDescriptor folder_;
};

}  // namespace varnelt
