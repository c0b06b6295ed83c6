#pragma once
// The building blocks of a safe rewrite of a shared JSON file of the family: the stored version,
// the refusal of a file saved by a newer application, moving an undecodable file aside instead of
// overwriting it, the lock file beside it and the atomic write. Every shared JSON file (camera
// bodies, credit library, ...) goes through these, so they behave alike.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/atomic_replace.hpp"
#include "platform/file_descriptor.hpp"
#include "vocabulary/errore_file_comune.hpp"
#include "vocabulary/lettura_sicura.hpp"

namespace varnelt {

namespace ScritturaSicura {

// The top-level integer "version" of a JSON object: absent when the bytes are not a JSON object,
// 0 when there is no "version" or it is not an integer. Never throws.
std::optional<std::int64_t> versione(std::span<const std::uint8_t> bytes);
inline std::optional<std::int64_t> versioneSalvata(std::span<const std::uint8_t> bytes) { return versione(bytes); }

// Throws ErroreFileComune::piùNuovo when data is present and its version is above supported.
void rifiutaSePiùNuovo(std::optional<std::span<const std::uint8_t>> data, std::int64_t supported,
                       const std::filesystem::path& file);

// Moves the file to the first free "<stem>.damaged[-n][.<ext>]" beside it and returns that path.
// Never overwrites anything; throws std::filesystem::filesystem_error when the move fails.
std::filesystem::path spostaDanneggiato(const std::filesystem::path& file);

// JSON bytes as a value; absent when they are not JSON or nest deeper than the family ever writes.
std::optional<nlohmann::json> parseJson(std::span<const std::uint8_t> bytes);

// Replaces the file in one step (fileops::replaceAtomically, mode 0644 under the umask): a
// temporary file beside it, synced, renamed over it, and the folder synced. Readers see the old
// or the new file, never a part. Throws std::system_error.
void writeAtomically(const std::filesystem::path& file, std::span<const std::uint8_t> bytes);

// "." + the file's name without extension + ".lock", beside the file.
std::filesystem::path lockFileBeside(const std::filesystem::path& file);

class FileLockError : public std::system_error {
public:
    enum class Stage { open, lock };
    FileLockError(Stage stage, int code, const std::string& what)
        : std::system_error(code, std::generic_category(), what), stage_(stage) {}
    Stage stage() const { return stage_; }

private:
    Stage stage_;
};

// A flock on a lock file (created 0644 when missing), waiting for as long as another holder
// keeps it; released when destroyed. Throws FileLockError. Shared holders exclude only an
// exclusive one: writers that only append can work side by side while a rewrite of the whole
// file waits for them, and they for it.
class FileLock {
public:
    enum class Mode { exclusive, shared };
    explicit FileLock(const std::filesystem::path& lockFile, Mode mode = Mode::exclusive);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    fileops::FileDescriptor fd_;
};

// The checks a rewrite makes before writing, inside the file's own lock: makes the folder; an
// unreadable file throws its ErroreFileComune; a stored version above supportedVersion calls
// refuseNewer(version), which throws the writer's own error; bytes that decode give the current
// value; bytes that do not are moved aside with spostaDanneggiato. decode takes the bytes and
// returns std::optional<T>. Returns the current value, or absent (no file, or moved aside).
template <class Decode, class RefuseNewer>
auto prepareRewrite(const std::filesystem::path& file, std::int64_t supportedVersion, Decode&& decode,
                    RefuseNewer&& refuseNewer) -> std::invoke_result_t<Decode, std::span<const std::uint8_t>> {
    std::filesystem::create_directories(file.parent_path().empty() ? "." : file.parent_path());
    // Inside the lock no write of this file is under way: a temporary beside it is what a write
    // cut short (a disk that went away) could not remove.
    (void)fileops::removeTemporariesOf(file);
    LetturaSicura read = LetturaSicura::leggi(file);
    if (auto* error = read.errore()) throw *error;
    auto bytes = read.dati();
    if (!bytes) return std::nullopt;
    if (auto stored = versioneSalvata(*bytes); stored && *stored > supportedVersion) {
        refuseNewer(*stored);
        throw ErroreFileComune::piùNuovo(file.string(), *stored);  // in case refuseNewer returned
    }
    auto decoded = decode(*bytes);
    if (!decoded) spostaDanneggiato(file);
    return decoded;
}

}  // namespace ScritturaSicura

}  // namespace varnelt
