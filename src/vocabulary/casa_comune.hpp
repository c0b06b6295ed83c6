#pragma once
// Where the family keeps its shared files, and the path spellings every module compares.
#include <filesystem>
#include <string>
#include <string_view>

namespace varnelt {

namespace CasaComune {

// The user's real home: CFFIXED_USER_HOME when set and not empty, otherwise the password
// database's home of the real user, otherwise $HOME. Evaluated on every call.
std::filesystem::path casaUtente();

// The family folder, $XDG_DATA_HOME/Varnelt (home/.local/share/Varnelt by default). Every module
// takes the family folder from here. Creates nothing.
std::filesystem::path cartella();

}  // namespace CasaComune

// A path with "." and ".." components resolved lexically and no trailing separator, as the
// family compares and records photo paths.
std::filesystem::path standardizedPath(const std::filesystem::path& path);

// The last component of a slash-separated path, trailing slashes ignored ("/a/b/" gives "b").
std::string lastPathComponent(std::string_view path);

// The text after the last dot of the last component; empty when there is no dot, when the dot
// ends the name, or when the only dot starts it (".xmp" is a hidden name, not an extension).
std::string pathExtension(const std::filesystem::path& path);

// The path without its extension and the dot before it; unchanged when pathExtension is empty.
std::filesystem::path deletingPathExtension(const std::filesystem::path& path);

}  // namespace varnelt
