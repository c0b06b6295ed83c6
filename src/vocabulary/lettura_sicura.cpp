/*
 * Reads a file whole and sorts the outcome into bytes, missing or unreadable, and turns
 * file-system errors into reason texts. `leggi` makes the three outcomes; `dati` and `datiOErrore`
 * hand out a view of the bytes it stored. The error helpers trust a code's number only in the
 * generic and system categories.
 */
#include "vocabulary/lettura_sicura.hpp"

#include <cerrno>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_descriptor.hpp"
#include "platform/file_ops.hpp"
#include "platform/sys_seam.hpp"

namespace varnelt {

namespace {

// The error code a std::system_error (filesystem_error among them) carries, if any.
const std::error_code* systemCode(const std::exception& error) {
    // The pointer leads into the exception and is valid only while that lives.
    if (auto* system = dynamic_cast<const std::system_error*>(&error)) return &system->code();
    return nullptr;
}

// In another category the same number may mean something else.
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
        fileops::FileDescriptor fd = fileops::openFile(file, O_RDONLY | O_CLOEXEC);
        if (!fd) {
            // Copied at once, because later calls may overwrite `errno`.
            int code = errno;
            if (isMissingFileError(std::error_code(code, std::generic_category()))) return assente();
            return unreadable(file, code);
        }
        struct stat info {};
        // The size only helps the reading: when `fstat` fails, the hint is 0 and the read goes on.
        std::size_t hint = sys::fstat(fd.get(), &info) == 0 ? fileops::sizeHint(info) : 0;
        std::vector<std::uint8_t> bytes;
        // Bytes read before a failure are discarded, so a partial file never passes as `letto`.
        if (int code = fileops::readAll(fd.get(), bytes, hint)) return unreadable(file, code);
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
    // `errore` is null for both other cases; `dati` then tells bytes from a missing file.
    if (auto* error = errore()) throw *error;
    return dati();
}

bool isMissingFileError(const std::error_code& error) {
    if (!isSystemCategory(error)) return false;
    // ENOTDIR arises when a path runs through a plain file, as "a.txt/b" does.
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
    // `what()` may add paths and context, so a system code gives its bare reason instead.
    if (auto* code = systemCode(error); code && isSystemCategory(*code)) return fileErrorReason(*code);
    return error.what();
}

}  // namespace varnelt
