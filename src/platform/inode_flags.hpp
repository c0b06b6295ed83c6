#pragma once
// The immutable and append-only check for a caller that must tell a failing disk from an answer.
#include <filesystem>

namespace varnelt::fileops {

// 0 with `locked` set (a file system without inode flags answers false), or the errno of the
// open or of the flag query. isImmutableOrAppendOnly (file_ops.hpp) is this with every failure
// taken for "no flags".
int immutableOrAppendOnly(const std::filesystem::path& path, bool& locked);

}  // namespace varnelt::fileops
