#pragma once
// Replaces a file's content so that a reader, or a crash, sees either the old content whole or
// the new content whole: a hidden temporary ".<name>.<UUID>.tmp" beside it, synced, renamed
// onto it, and the folder synced.
#include <filesystem>
#include <span>

namespace varnelt {

// Throws std::system_error in the generic category with the errno of the failing call (EIO for
// a code the system cannot name); the file is then unchanged and no temporary remains.
void writeFileAtomically(const std::filesystem::path& file, std::span<const std::uint8_t> bytes);

}  // namespace varnelt
