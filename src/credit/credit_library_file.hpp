#pragma once
// "Globale e progetti.json" in the family folder: the credit library shared by every application
// of the family and every running instance. Loads take no lock (saves replace the file whole);
// every change is a read-change-write under the lock file beside it.
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "credit/credit_library.hpp"
#include "platform/family_notifications.hpp"

namespace varnelt {

class CreditLibraryError : public std::exception {
public:
    enum class Case { newer };

    // The file (or the library in hand) was saved by a newer version of the application.
    static CreditLibraryError newer() { return CreditLibraryError(Case::newer); }

    Case caso() const { return caso_; }
    const char* what() const noexcept override;
    bool operator==(const CreditLibraryError& other) const { return caso_ == other.caso_; }

private:
    explicit CreditLibraryError(Case caso) : caso_(caso) {}
    Case caso_;
};

// The lock file beside the library could not be opened or locked; carries the system's errno.
class CreditLibraryLockError : public std::system_error {
public:
    enum class Stage { open, lock };
    CreditLibraryLockError(Stage stage, int code, const std::filesystem::path& lockFile);
    Stage stage() const { return stage_; }
    // Opening was refused for want of permission (EACCES, EPERM, EROFS).
    bool isNoPermission() const;
    // The lock file, for texts that name it in the user's language.
    const std::filesystem::path& lockFile() const { return lockFile_; }

private:
    Stage stage_;
    std::filesystem::path lockFile_;
};

struct CreditLibraryFile {
    std::filesystem::path url;
    bool notifies = true;
    // Where saves are announced; none means FamilyNotifications::standard() at the time of the post.
    std::shared_ptr<FamilyNotifications> notifications;

    // "Metadati/Globale e progetti.json" in the family folder, announcing its saves.
    static CreditLibraryFile standard();
    // The family's "creditLibraryChanged": a name only, receivers read the file again.
    static const std::string& changedNotification();

    // The decoded library, with the version it was stored with; none when the file is absent,
    // unreadable or does not decode. Never throws.
    std::optional<CreditLibrary> load() const;
    // True only when the file was read and does not decode.
    bool isDamaged() const;
    // True only when the file exists and cannot be read.
    bool isUnreadable() const;
    // True only when the file reads as a JSON object whose integer "version" is above 2.
    bool isNewer() const;

    // Writes the library as version 2 in one step and announces it. A library or file of a newer
    // version throws CreditLibraryError; an unreadable file its ErroreFileComune; a file that does
    // not decode is moved aside first. Folder, move and write errors pass through. Run it under
    // the lock (update does).
    void save(const CreditLibrary& library) const;
    // Under the exclusive lock of the lock file: reads the library (empty when absent or not
    // decodable), lets `change` edit it, saves it, and returns it. Throws what save throws,
    // CreditLibraryLockError, and an unreadable file's ErroreFileComune.
    CreditLibrary update(const std::function<void(CreditLibrary&)>& change) const;

    // "." + the file's name without extension + ".lock", beside it.
    std::filesystem::path lockFile() const;
};

}  // namespace varnelt
