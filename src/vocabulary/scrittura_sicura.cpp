#include "vocabulary/scrittura_sicura.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/json_read.hpp"
#include "platform/uuid.hpp"
#include "vocabulary/casa_comune.hpp"

namespace varnelt {

namespace {

// Deeper than any file of the family; keeps recursive walks of a hostile file off the stack limit.
constexpr std::size_t kMaxNesting = 512;

bool nestsTooDeep(std::span<const std::uint8_t> bytes) {
    std::size_t depth = 0;
    bool inString = false, escaped = false;
    for (std::uint8_t b : bytes) {
        if (inString) {
            if (escaped) escaped = false;
            else if (b == '\\') escaped = true;
            else if (b == '"') inString = false;
        } else if (b == '"') {
            inString = true;
        } else if (b == '[' || b == '{') {
            if (++depth > kMaxNesting) return true;
        } else if ((b == ']' || b == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

int retryOpen(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do { fd = ::open(path, flags, mode); } while (fd < 0 && errno == EINTR);
    return fd;
}

[[noreturn]] void throwErrno(int code, const std::string& what) {
    throw std::system_error(code, std::generic_category(), what);
}

void writeAll(int fd, std::span<const std::uint8_t> bytes, const std::filesystem::path& file) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            throwErrno(errno, "write " + file.string());
        }
        done += static_cast<std::size_t>(n);
    }
}

void syncFolder(const std::filesystem::path& folder) {
    int fd = retryOpen(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;  // the rename is done; a folder we cannot open cannot be synced either
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

std::optional<nlohmann::json> ScritturaSicura::parseJson(std::span<const std::uint8_t> bytes) {
    if (nestsTooDeep(bytes)) return std::nullopt;
    auto value = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

std::optional<std::int64_t> ScritturaSicura::versione(std::span<const std::uint8_t> bytes) {
    auto value = parseJson(bytes);
    if (!value || !value->is_object()) return std::nullopt;
    auto it = value->find("version");
    if (it == value->end()) return 0;
    // 3.0 is the integer 3 to the family's other readers.
    return JsonRead::integer(*it).value_or(0);
}

void ScritturaSicura::rifiutaSePiùNuovo(std::optional<std::span<const std::uint8_t>> data, std::int64_t supported,
                                        const std::filesystem::path& file) {
    if (!data) return;
    if (auto stored = versione(*data); stored && *stored > supported)
        throw ErroreFileComune::piùNuovo(file.string(), *stored);
}

std::filesystem::path ScritturaSicura::spostaDanneggiato(const std::filesystem::path& file) {
    const std::string extension = pathExtension(file);
    const std::string stem = deletingPathExtension(file).string();
    auto candidate = [&](std::int64_t n) {
        std::string name = stem + ".damaged";
        if (n > 1) name += "-" + std::to_string(n);
        if (!extension.empty()) name += "." + extension;
        return std::filesystem::path(name);
    };
    for (std::int64_t n = 1;; ++n) {
        std::filesystem::path target = candidate(n);
        std::error_code ec;
        if (std::filesystem::exists(std::filesystem::symlink_status(target, ec))) continue;
        // No-replace, so that a file another process put there in the meantime is never lost.
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return target;
        int code = errno;
        if (code == EEXIST) continue;
        if (code == EINVAL || code == ENOSYS) {
            // File systems without RENAME_NOREPLACE: the existence check above has to do.
            if (::rename(file.c_str(), target.c_str()) == 0) return target;
            code = errno;
        }
        throw std::filesystem::filesystem_error("cannot move aside", file, target,
                                                std::error_code(code, std::generic_category()));
    }
}

void ScritturaSicura::writeAtomically(const std::filesystem::path& file, std::span<const std::uint8_t> bytes) {
    std::filesystem::path folder = file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
    std::filesystem::path temp = folder / ("." + file.filename().string() + ".varnelt-" + randomUUID() + ".tmp");
    int fd = retryOpen(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) throwErrno(errno, "create " + temp.string());
    try {
        writeAll(fd, bytes, temp);
        if (::fsync(fd) != 0) throwErrno(errno, "sync " + temp.string());
        int closed = ::close(fd);
        fd = -1;
        if (closed != 0) throwErrno(errno, "close " + temp.string());
        if (::rename(temp.c_str(), file.c_str()) != 0) throwErrno(errno, "rename " + temp.string());
    } catch (...) {
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        throw;
    }
    syncFolder(folder);
}

std::filesystem::path ScritturaSicura::lockFileBeside(const std::filesystem::path& file) {
    std::string name = deletingPathExtension(file.filename()).string();
    return file.parent_path() / ("." + name + ".lock");
}

ScritturaSicura::FileLock::FileLock(const std::filesystem::path& lockFile, Mode mode) {
    fd_ = retryOpen(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) throw FileLockError(FileLockError::Stage::open, errno, "open " + lockFile.string());
    int result;
    do { result = ::flock(fd_, mode == Mode::shared ? LOCK_SH : LOCK_EX); } while (result != 0 && errno == EINTR);
    if (result != 0) {
        int code = errno;
        ::close(fd_);
        fd_ = -1;
        throw FileLockError(FileLockError::Stage::lock, code, "lock " + lockFile.string());
    }
}

ScritturaSicura::FileLock::~FileLock() {
    if (fd_ >= 0) {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
    }
}

}  // namespace varnelt
