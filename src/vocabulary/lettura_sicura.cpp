#include "vocabulary/lettura_sicura.hpp"

#include <cerrno>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnelt {

namespace {

// The error code a std::system_error (filesystem_error among them) carries, if any.
const std::error_code* systemCode(const std::exception& error) {
    if (auto* system = dynamic_cast<const std::system_error*>(&error)) return &system->code();
    return nullptr;
}

bool isSystemCategory(const std::error_code& error) {
    return error.category() == std::generic_category() || error.category() == std::system_category();
}

LetturaSicura unreadable(const std::filesystem::path& file, int code) {
    return LetturaSicura::illeggibile(
        ErroreFileComune::illeggibile(file.string(), fileErrorReason(std::error_code(code, std::generic_category()))));
}

}  // namespace

LetturaSicura LetturaSicura::leggi(const std::filesystem::path& file) noexcept {
    try {
        int fd;
        do { fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC); } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            int code = errno;
            if (isMissingFileError(std::error_code(code, std::generic_category()))) return assente();
            return unreadable(file, code);
        }
        std::vector<std::uint8_t> bytes;
        struct stat info {};
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
            bytes.reserve(static_cast<std::size_t>(info.st_size));
        std::uint8_t buffer[65536];
        for (;;) {
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0) {
                if (errno == EINTR) continue;
                int code = errno;
                ::close(fd);
                return unreadable(file, code);
            }
            if (n == 0) break;
            bytes.insert(bytes.end(), buffer, buffer + n);
        }
        ::close(fd);
        return letto(std::move(bytes));
    } catch (const std::bad_alloc&) { return unreadable(file, ENOMEM); } catch (...) {
        return unreadable(file, EIO);
    }
}

std::optional<std::span<const std::uint8_t>> LetturaSicura::dati() const& {
    if (auto* bytes = std::get_if<std::vector<std::uint8_t>>(&value_)) return std::span<const std::uint8_t>(*bytes);
    return std::nullopt;
}

std::optional<std::span<const std::uint8_t>> LetturaSicura::datiOErrore() const& {
    if (auto* error = errore()) throw *error;
    return dati();
}

bool isMissingFileError(const std::error_code& error) {
    if (!isSystemCategory(error)) return false;
    return error.value() == ENOENT || error.value() == ENOTDIR;
}

bool isMissingFileError(const std::exception& error) {
    if (auto* code = systemCode(error)) return isMissingFileError(*code);
    return false;
}

std::string fileErrorReason(const std::error_code& error) {
    if (isSystemCategory(error) && error.value() > 0) return std::strerror(error.value());
    return error.message();
}

std::string fileErrorReason(const std::exception& error) {
    if (auto* code = systemCode(error); code && isSystemCategory(*code)) return fileErrorReason(*code);
    return error.what();
}

}  // namespace varnelt
