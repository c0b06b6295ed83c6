#pragma once
// Names and paths that come from manifests and replies reach the disk only here, and only below
// the folder the user chose (the gallery, take-along or shoot folder; never a folder that a
// manifest names).
#include <cstdint>
#include <filesystem>
#include <string_view>

#include <sys/types.h>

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
    ~ExchangeFolder();
    ExchangeFolder(const ExchangeFolder&) = delete;
    ExchangeFolder& operator=(const ExchangeFolder&) = delete;

    // Opens a key below the folder, refusing unsafe text, a way out and any symbolic link.
    // Answers 0 and a descriptor the caller closes, or an errno value (EINVAL for unsafe text).
    int open(std::string_view relative, int flags, mode_t mode, int& fd) const;
    // Whether the key names something below the folder that may be opened.
    Status status(std::string_view relative) const;

private:
    int folder_ = -1;
};

}  // namespace varnelt
