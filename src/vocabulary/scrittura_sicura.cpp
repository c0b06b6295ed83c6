/*
 * Guards the family's shared files while they are read, replaced or set aside. JSON is checked for
 * depth before parsing, and the version read from it decides whether a newer file must be refused.
 * Damaged files are moved to a free name instead of being overwritten, and FileLock serializes
 * processes through a separate lock file. These are independent steps: writeAtomically takes no
 * lock and checks no version, so callers must combine them in the right order.
 */
#include "vocabulary/scrittura_sicura.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>

#include <fcntl.h>
#include <sys/file.h>

#include "platform/atomic_replace.hpp"
#include "platform/file_descriptor.hpp"
#include "platform/json_read.hpp"
#include "vocabulary/casa_comune.hpp"

namespace varnelt {

namespace {

// Deeper than any file of the family; keeps recursive walks of a hostile file off the stack limit.
constexpr std::size_t kMaxNesting = 512;

// Counts brackets in one pass without recursion and does not validate the JSON. Brackets inside
// strings are skipped, and the escape flag keeps a \" from ending the string early. 512 open
// levels pass, the 513th is refused.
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
            // The depth test on the closing branch keeps a stray bracket from wrapping the
            // unsigned counter; the parser rejects such text later.
            if (++depth > kMaxNesting) return true;
        } else if ((b == ']' || b == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

}  // namespace

std::optional<nlohmann::json> ScritturaSicura::parseJson(std::span<const std::uint8_t> bytes) {
    if (nestsTooDeep(bytes)) return std::nullopt;
    // The last argument turns exceptions off, so a syntax error comes back as a discarded value.
    auto value = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

// Absent means the bytes are not a JSON object; 0 means an object whose version is missing or not
// an integer.
std::optional<std::int64_t> ScritturaSicura::versione(std::span<const std::uint8_t> bytes) {
    auto value = parseJson(bytes);
    if (!value || !value->is_object()) return std::nullopt;
    auto it = value->find("version");
    if (it == value->end()) return 0;
    // 3.0 is the integer 3 to the family's other readers.
    return JsonRead::integer(*it).value_or(0);
}

// Throws only for a version above the supported one: with 2 supported, 3 throws and 2 passes.
// Missing or unparsable data passes as well, so a normal return does not prove the file readable.
void ScritturaSicura::rifiutaSePiùNuovo(std::optional<std::span<const std::uint8_t>> data, std::int64_t supported,
                                        const std::filesystem::path& file) {
    if (!data) return;
    if (auto stored = versione(*data); stored && *stored > supported)
        throw ErroreFileComune::piùNuovo(file.string(), *stored);
}

// For "list.json" the names tried are "list.damaged.json", "list.damaged-2.json" and so on.
// Returns the name taken, or throws if the move fails for a reason other than a taken name.
std::filesystem::path ScritturaSicura::spostaDanneggiato(const std::filesystem::path& file) {
    const std::string extension = pathExtension(file);
    const std::string stem = deletingPathExtension(file).string();
    auto candidate = [&](std::int64_t n) {
        std::string name = stem + ".damaged";
        if (n > 1) name.append("-").append(std::to_string(n));
        if (!extension.empty()) name.append(".").append(extension);
        return std::filesystem::path(name);
    };
    for (std::int64_t n = 1;; ++n) {
        std::filesystem::path target = candidate(n);
        std::error_code ec;
        // symlink_status does not follow links, so a dangling link also counts as a taken name.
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
    fileops::replaceAtomically(file, bytes);
}

// "list.json" gives ".list.lock" in the same folder, shared by files that differ only in
// extension. The lock needs its own file because a lock on the data file would stay with the old
// inode once a rename replaces it.
std::filesystem::path ScritturaSicura::lockFileBeside(const std::filesystem::path& file) {
    std::string name = deletingPathExtension(file.filename()).string();
    return file.parent_path() / ("." + name + ".lock");
}

// Waits without a time limit until the lock is free; shared holders exclude only exclusive ones.
ScritturaSicura::FileLock::FileLock(const std::filesystem::path& lockFile, Mode mode) {
    fd_ = fileops::openFile(lockFile, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (!fd_) throw FileLockError(FileLockError::Stage::open, errno, "open " + lockFile.string());
    if (fileops::retryOnEINTR([&] { return ::flock(fd_.get(), mode == Mode::shared ? LOCK_SH : LOCK_EX); }) != 0) {
        // Saved before the descriptor is closed, as closing may change errno.
        int code = errno;
        fd_ = {};
        throw FileLockError(FileLockError::Stage::lock, code, "lock " + lockFile.string());
    }
}

ScritturaSicura::FileLock::~FileLock() {
    // Closing the descriptor releases the lock.
    if (fd_) ::flock(fd_.get(), LOCK_UN);
}

}  // namespace varnelt
