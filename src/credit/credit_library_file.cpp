/*
 * Loads, checks and saves the shared library file. The queries each read the file afresh and hold
 * no state between calls, so two of them in a row may see different contents. A change goes
 * through update, which takes the lock, reads, edits and calls save; save refuses newer versions,
 * replaces the file and then posts the notification.
 */
#include "credit/credit_library_file.hpp"

#include <cerrno>
#include <cstring>
#include <span>

#include <nlohmann/json.hpp>

#include "platform/json_writer.hpp"
#include "vocabulary/casa_comune.hpp"
#include "vocabulary/lettura_sicura.hpp"
#include "vocabulary/scrittura_sicura.hpp"

namespace varnelt {

namespace {

// Bytes that are not JSON and JSON that is not a library both give none. Besides serving the
// reads, this is the test save hands to prepareRewrite.
std::optional<CreditLibrary> decode(std::span<const std::uint8_t> bytes) {
    const auto json = ScritturaSicura::parseJson(bytes);
    if (!json) return std::nullopt;
    try {
        return json->get<CreditLibrary>();
    } catch (const std::exception&) { return std::nullopt; }
}

// The stage is tested before the code, so EACCES while locking gives the locking text, not the one
// about permission.
std::string lockErrorText(CreditLibraryLockError::Stage stage, int code, const std::filesystem::path& lockFile) {
    const std::string name = "\u201c" + lockFile.filename().string() + "\u201d";
    if (stage == CreditLibraryLockError::Stage::lock) return "The file " + name + " couldn\u2019t be locked.";
    if (code == EACCES || code == EPERM || code == EROFS)
        return "You don\u2019t have permission to save the file " + name + " in the folder \u201c" +
               lockFile.parent_path().filename().string() + "\u201d.";
    // Any other failure says what the system said.
    return "The file " + name + " couldn\u2019t be opened: " + std::strerror(code) + ".";
}

}  // namespace

const char* CreditLibraryError::what() const noexcept {
    return "Il globale e i progetti sono stati salvati da un Varnelt Rivodi pi\u00f9 nuovo: aggiorna questa app prima "
           "di cambiarli.";
}

CreditLibraryLockError::CreditLibraryLockError(Stage stage, int code, const std::filesystem::path& lockFile)
    : std::system_error(code, std::generic_category(), lockErrorText(stage, code, lockFile)),
      stage_(stage),
      lockFile_(lockFile) {}

bool CreditLibraryLockError::isNoPermission() const {
    const int errnoValue = code().value();
    // The same three codes as in lockErrorText; keep the two lists in step, or the text and this
    // answer will disagree.
    return stage_ == Stage::open && (errnoValue == EACCES || errnoValue == EPERM || errnoValue == EROFS);
}

CreditLibraryFile CreditLibraryFile::standard() {
    return {CasaComune::cartella() / "Metadati" / "Globale e progetti.json", true, nullptr};
}

const std::string& CreditLibraryFile::changedNotification() {
    static const std::string name = familyNotificationName("creditLibraryChanged");
    return name;
}

std::filesystem::path CreditLibraryFile::lockFile() const { return ScritturaSicura::lockFileBeside(url); }

std::optional<CreditLibrary> CreditLibraryFile::load() const {
    const auto read = LetturaSicura::leggi(url);
    if (const auto bytes = read.dati()) return decode(*bytes);
    return std::nullopt;
}

bool CreditLibraryFile::isDamaged() const {
    const auto read = LetturaSicura::leggi(url);
    // A newer file whose layout decode refuses counts as damaged too; isNewer tells the two apart.
    if (const auto bytes = read.dati()) return !decode(*bytes);
    return false;
}

bool CreditLibraryFile::isUnreadable() const { return LetturaSicura::leggi(url).nonSiLegge(); }

bool CreditLibraryFile::isNewer() const {
    const auto read = LetturaSicura::leggi(url);
    if (const auto bytes = read.dati()) {
        // Looks at the version without decoding the library, so it can also answer for a newer
        // file whose layout decode would refuse.
        const auto stored = ScritturaSicura::versioneSalvata(*bytes);
        return stored && *stored > CreditLibrary::currentVersion;
    }
    return false;
}

void CreditLibraryFile::save(const CreditLibrary& library) const {
    // A bare file name has an empty parent path; the current folder stands in for it.
    std::filesystem::create_directories(url.parent_path().empty() ? "." : url.parent_path());
    // Needed because the version is overwritten below: without this check a library of version 3
    // would be stored labelled as 2.
    if (library.version > CreditLibrary::currentVersion) throw CreditLibraryError::newer();
    ScritturaSicura::prepareRewrite(url, CreditLibrary::currentVersion, decode,
                                    [](std::int64_t) { throw CreditLibraryError::newer(); });

    // The version is stamped on a copy, so the caller's library keeps its own number.
    CreditLibrary stored = library;
    stored.version = CreditLibrary::currentVersion;
    const std::string text = writeJson(nlohmann::json(stored), JsonLayout::prettySorted());
    ScritturaSicura::writeAtomically(url, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));

    // Posted after the write, so a receiver that reads the file at once finds the new contents; a
    // write that throws announces nothing.
    if (notifies) (notifications ? notifications : FamilyNotifications::standard())->post(changedNotification());
}

CreditLibrary CreditLibraryFile::update(const std::function<void(CreditLibrary&)>& change) const {
    // The lock file lives in this folder, so the folder has to exist before the lock is taken,
    // earlier than save would make it.
    std::filesystem::create_directories(url.parent_path().empty() ? "." : url.parent_path());
    const auto lockPath = lockFile();
    // Declared outside the try block so that the lock is held through the read, the change and the
    // save, until the function returns.
    std::optional<ScritturaSicura::FileLock> held;
    try {
        held.emplace(lockPath);
    } catch (const ScritturaSicura::FileLockError& e) {
        const auto stage = e.stage() == ScritturaSicura::FileLockError::Stage::open
                               ? CreditLibraryLockError::Stage::open
                               : CreditLibraryLockError::Stage::lock;
        throw CreditLibraryLockError(stage, e.code().value(), lockPath);
    }
    const auto read = LetturaSicura::leggi(url);
    // Stops here for an unreadable file; going on would start from an empty library and save that
    // in place of the user's data.
    if (const auto* error = read.errore()) throw *error;
    CreditLibrary library;
    if (const auto bytes = read.dati())
        if (auto decoded = decode(*bytes)) library = std::move(*decoded);
    // If the change throws, save is not reached and the file stays as it was.
    change(library);
    save(library);
    // Carries the version that was read unless the change set another: a file of version 1 comes
    // back as 1 although 2 was just written.
    return library;
}

}  // namespace varnelt
