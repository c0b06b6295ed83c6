#pragma once
// Linux allows any bytes in a file name, but journals, diaries, presets and the library store
// names as JSON text. A name that is not valid UTF-8 cannot be stored without loss, so every
// entry that stores one checks it first and fails that item alone, with one text.
#include <filesystem>
#include <string>
#include <string_view>

namespace varnelt {

inline constexpr std::string_view unstorableNameText = "the file name isn't valid text: rename it";

// True when every byte of the path is valid UTF-8, so it can be stored as text and read back as
// the same name.
bool isStorableAsText(const std::filesystem::path& path);

// The path as text to show or print: valid UTF-8 as it is; every byte of a malformed sequence and
// of a control character as \xHH (upper-case hex), and a backslash doubled, so that two names
// never look alike.
std::string escapedPathText(const std::filesystem::path& path);

}  // namespace varnelt
