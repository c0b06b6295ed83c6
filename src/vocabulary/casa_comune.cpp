/*
 * Locates the user's home and the family folder, and takes path spellings apart as text, without
 * consulting the file system.
 */
#include "vocabulary/casa_comune.hpp"

#include "platform/folders.hpp"

namespace varnelt {

std::filesystem::path CasaComune::casaUtente() { return folders::home(); }

std::filesystem::path CasaComune::cartella() { return folders::dataHome() / "Varnelt"; }

std::filesystem::path standardizedPath(const std::filesystem::path& path) {
    if (path.empty()) return {};
    // Normalizing can leave a final slash: "/a/./b/../c/" becomes "/a/c/", then "/a/c". The loop
    // stops at one character to preserve the root "/".
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    // A path that cancels out, such as "a/..", becomes empty, the same spelling as an empty input.
    if (text == ".") return {};
    return text;
}

std::string lastPathComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string pathExtension(const std::filesystem::path& path) {
    std::string name = lastPathComponent(path.string());
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

// Trailing slashes go first so that the cut counts from the extension's end: "/a/b.xmp/" becomes
// "/a/b.xmp", and dropping 3 + 1 characters leaves "/a/b".
std::filesystem::path deletingPathExtension(const std::filesystem::path& path) {
    std::string extension = pathExtension(path);
    if (extension.empty()) return path;
    std::string text = path.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    text.resize(text.size() - extension.size() - 1);
    return text;
}

}  // namespace varnelt
