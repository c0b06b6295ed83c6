#pragma once
// Running the outside tools the benchmarks make their photos with and compare against
// (ImageMagick, exiftool): one shell command, and a failed one stops the run rather than timing
// work on files that were never made.
#include <filesystem>
#include <stdexcept>
#include <string>
#include <cstdlib>

namespace varnelt::bench {

// A path as one shell word, whatever characters it holds.
inline std::string quoted(const std::filesystem::path& path) {
    std::string word = "'";
    for (const char c : path.string()) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

inline void shell(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

}  // namespace varnelt::bench
