#pragma once
// A process-wide counter per file path, raised by every attempt of the safe replacement on that
// path, so that two readings tell whether this process replaced the file in between.
#include <cstdint>
#include <filesystem>

namespace varnelt::FileGenerations {

// 0 for a path never bumped. The path's text is the key, as given.
std::int64_t generation(const std::filesystem::path& file);
void bump(const std::filesystem::path& file);

}  // namespace varnelt::FileGenerations
