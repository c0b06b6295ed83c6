/*
 * Tests the names and paths of exchange documents as text, then opens them relative to a folder
 * descriptor held as long as the ExchangeFolder lives. open() runs the text test before
 * openBeneath() sees the path, and status() is a trial open() judged by its errno.
 */
#include "client_exchange/exchange_folder.hpp"

#include <cerrno>
#include <system_error>

#include <fcntl.h>

#include "platform/file_ops.hpp"
#include "platform/unicode.hpp"

namespace varnelt {

namespace ExchangePath {

bool isBareName(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || !unicode::isValidUTF8(name)) return false;
    for (char32_t c : unicode::toUTF32(name)) {
        if (c == U'/' || c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)) return false;
    }
    return true;
}

bool isSafeRelative(std::string_view path) {
    if (path.empty()) return false;
    std::size_t start = 0;
    for (;;) {
        const auto slash = path.find('/', start);
        // Each component is tested by itself, so "a//b" and "a/" fail on an empty one and "a/../b"
        // fails on "..".
        if (!isBareName(path.substr(start, slash == std::string_view::npos ? slash : slash - start))) return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

}  // namespace ExchangePath

// O_PATH gives a handle that only marks the place, and O_DIRECTORY makes the open fail for
// anything but a directory.
ExchangeFolder::ExchangeFolder(const std::filesystem::path& folder)
    : folder_(fileops::openFile(folder, O_PATH | O_DIRECTORY | O_CLOEXEC)) {
    if (!folder_) throw std::system_error(errno, std::generic_category(), "cannot open " + folder.string());
}

fileops::FileDescriptor ExchangeFolder::open(std::string_view relative, int flags, mode_t mode) const {
    fileops::FileDescriptor fd;
    const int error = ExchangePath::isSafeRelative(relative)
                          ? fileops::openBeneath(folder_.get(), relative, flags, mode, fd)
                          : EINVAL;
    if (error != 0) errno = error;
    return fd;
}

ExchangeFolder::Status ExchangeFolder::status(std::string_view relative) const {
    if (open(relative, O_PATH)) return Status::present;
    // Only ENOENT means absent; any other error, including EINVAL for unsafe text, is refused.
    return errno == ENOENT ? Status::absent : Status::refused;
}

}  // namespace varnelt
