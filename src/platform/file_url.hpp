#pragma once
// Absolute file URLs as text ("file:///Users/anna/Foto%201.jpg"), the form the family's JSON
// records keep photo paths in. Only local absolute paths go either way: another scheme, a host,
// a relative path, a query, a fragment or a NUL byte is refused.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace varnelt::FileURL {

// "file://" and the path with every byte outside the URL path characters percent-encoded
// (upper-case hexadecimal). Throws std::invalid_argument for a relative path or one holding NUL.
std::string fromPath(const std::filesystem::path& path);

// The path of "file:///..." (the scheme in any letter case, no host); absent for anything else,
// for a broken or NUL escape, and for a byte that should have been percent-encoded.
std::optional<std::filesystem::path> toPath(std::string_view url);

}  // namespace varnelt::FileURL
