#include "client_exchange/exchange_folder.hpp"

#include <cerrno>
#include <system_error>

#include <fcntl.h>

#include "platform/file_ops.hpp"
#include "platform/sys_seam.hpp"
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
        if (!isBareName(path.substr(start, slash == std::string_view::npos ? slash : slash - start))) return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

}  // namespace ExchangePath

ExchangeFolder::ExchangeFolder(const std::filesystem::path& folder) {
    folder_ = sys::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0) throw std::system_error(errno, std::generic_category(), "cannot open " + folder.string());
}

ExchangeFolder::~ExchangeFolder() {
    if (folder_ >= 0) sys::close(folder_);
}

int ExchangeFolder::open(std::string_view relative, int flags, mode_t mode, int& fd) const {
    if (!ExchangePath::isSafeRelative(relative)) return EINVAL;
    return fileops::openBeneath(folder_, relative, flags, mode, fd);
}

ExchangeFolder::Status ExchangeFolder::status(std::string_view relative) const {
    int fd = -1;
    const int error = open(relative, O_PATH, 0, fd);
    if (error == 0) {
        sys::close(fd);
        return Status::present;
    }
    return error == ENOENT ? Status::absent : Status::refused;
}

}  // namespace varnelt
