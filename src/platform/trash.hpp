#pragma once
// The user's Trash as freedesktop.org file managers keep it: the item moves into files/ of a
// trash folder and a .trashinfo file in info/ records where it came from and when. Items on the
// home file system go to the home trash ($XDG_DATA_HOME/Trash); items on another file system go
// to the trash at the top of that file system ($topdir/.Trash-$uid). An item is only ever
// renamed: when no trash can take it on its own file system the move fails, and nothing is
// copied and deleted behind the user's back.
#include <filesystem>
#include <string>
#include <string_view>

namespace varnelt {

// A move to the Trash that did not happen; the item is where it was. what() is a short Italian
// text naming the item and the system's reason.
class TrashError : public std::exception {
public:
    TrashError(int code, std::string description) : code_(code), description_(std::move(description)) {}
    int code() const { return code_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    int code_;
    std::string description_;
};

namespace Trash {

// $XDG_DATA_HOME/Trash (through folders::dataHome, so CFFIXED_USER_HOME moves it too).
std::filesystem::path homeTrash();

// The mount point of the file system that holds path: the highest folder above it on the same
// device. path itself must exist.
std::filesystem::path topDirectory(const std::filesystem::path& path);

// Moves the item (a file, a folder, or a symbolic link itself, never what it points to) into
// the Trash of its file system, under its own name or, when that is taken, a numbered one.
// Returns its new path inside files/. Throws TrashError.
std::filesystem::path trashItem(const std::filesystem::path& item);

// The Path= value of a .trashinfo file: the absolute path with every byte outside the URL's
// unreserved set and "/" written as %XX.
std::string encodePath(std::string_view absolutePath);

}  // namespace Trash

}  // namespace varnelt
