/*
 * Turns the exception of a failed photo write into one short reason in the user's language. The
 * exception_ptr overload rethrows to recover the object; the other tries the program's own error
 * types one after another with dynamic_cast, then std::system_error, and falls back to what(). A
 * helper for each type picks an English text by case, and userString or userText looks it up at
 * that moment. Texts that more than one helper needs are constants, so the same cause reads the
 * same whichever type reported it.
 */
#include "workspace/failure_text.hpp"

#include <cerrno>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "credit/credit_library_file.hpp"
#include "credit/credit_write_error.hpp"
#include "photo_file/content_credentials.hpp"
#include "photo_file/photo_file_error.hpp"
#include "platform/atomic_replace.hpp"
#include "platform/path_text.hpp"
#include "vocabulary/errore_file_comune.hpp"
#include "workspace/user_text.hpp"

namespace varnelt::workspace {

namespace {

// QT_TRANSLATE_NOOP only marks the literal for the translation tools and leaves it in English; the
// lookup comes later, in userString. The English text is the key, so a changed wording loses its
// translations until they are redone.
const char* const kSigned = QT_TRANSLATE_NOOP(
    "CreditModel", "signed with Content Credentials (C2PA): writing inside would break the signature");
const char* const kChangedOnDisk =
    QT_TRANSLATE_NOOP("CreditModel", "changed on disk after it was read: reload the folder and apply again");
const char* const kOpenForWriting =
    QT_TRANSLATE_NOOP("CreditModel", "open for writing in another program: close it there and apply again");
const char* const kMissing = QT_TRANSLATE_NOOP("CreditModel", "not found any more (moved or renamed?)");
const char* const kNotRegularFile =
    QT_TRANSLATE_NOOP("CreditModel", "it isn't a regular file (alias or several names)");
const char* const kReadOnly = QT_TRANSLATE_NOOP("CreditModel", "the file is read-only or locked");
// Written by this user, it would change hands: refused before anything is written.
const char* const kAnotherOwner = QT_TRANSLATE_NOOP(
    "CreditModel", "the file belongs to another user or to a group you aren't in: ask its owner or an administrator");
const char* const kNoSpace = QT_TRANSLATE_NOOP("CreditModel", "not enough space on the disk");
const char* const kWriteError = QT_TRANSLATE_NOOP("CreditModel", "write error: is the disk still connected?");
// The platform's text, spelt here too so that the translation tools find it.
constexpr std::string_view kUnstorableName =
    QT_TRANSLATE_NOOP("CreditModel", "the file name isn't valid text: rename it");
// Compares the characters while compiling: if the platform's wording changes and this copy
// doesn't, the build stops.
static_assert(kUnstorableName == unstorableNameText);

std::string writeErrorText(CreditWriteError::Case caso) {
    using C = CreditWriteError::Case;
    // Without a default label, a compiler that warns about unhandled enumerators can point here
    // when a case is added.
    switch (caso) {
    case C::unsupported: return userString(QT_TRANSLATE_NOOP("CreditModel", "this file type can't be written"));
    case C::twinOfRaw: return userString(QT_TRANSLATE_NOOP("CreditModel", "shares the RAW's .xmp"));
    case C::signed_: return userString(kSigned);
    case C::unreadableSidecar: return userString(QT_TRANSLATE_NOOP("CreditModel", "the .xmp file can't be read"));
    case C::changedSince: return userString(QT_TRANSLATE_NOOP("CreditModel", "changed afterwards, left as it is"));
    case C::changedOnDisk: return userString(kChangedOnDisk);
    case C::missing: return userString(kMissing);
    case C::busy:
        return userString(
            QT_TRANSLATE_NOOP("CreditModel", "another Varnelt app is writing this photo: apply again in a moment"));
    // data() can serve as a C string because the view covers a whole literal, with its null right
    // after it; a shortened view would run on past its end.
    case C::unstorableName: return userString(kUnstorableName.data());
    }
    // Reached only by a value that matches no label; the reason is then empty.
    return {};
}

std::string photoFileErrorText(const PhotoFileError& error) {
    using C = PhotoFileError::Case;
    switch (error.kind()) {
    case C::malformed:
        return userString(
            QT_TRANSLATE_NOOP("CreditModel", "the structure of the file isn't valid (a copy cut short?)"));
    case C::verificationFailed:
        return userString(
            QT_TRANSLATE_NOOP("CreditModel", "the check after writing failed: the original was put back"));
    // Two causes within unsafe have a clearer text of their own and are told apart by comparing
    // why() in full. A reason reworded where it is thrown would no longer match and would get the
    // general text at the end.
    case C::unsafe:
        if (error.why() == ContentCredentials::refusalText) return userString(kSigned);
        if (error.why() == "sidecar in sola lettura")
            return userString(QT_TRANSLATE_NOOP("CreditModel", "the .xmp file is read-only or locked"));
        return userString(QT_TRANSLATE_NOOP("CreditModel", "it can't be changed without risk to the photo"));
    case C::io: return userString(kWriteError);
    // The path is appended after the lookup, so a translation has to end ready for it, as the
    // English does with its trailing space.
    case C::originalKept:
        // The reason stays in the journal; the user needs to know where the original is.
        return userString(QT_TRANSLATE_NOOP(
                   "CreditModel",
                   "the check after writing failed and the original couldn't be put back: it's safe in ")) +
               error.path();
    case C::unsupportedFormat:
        return userString(QT_TRANSLATE_NOOP("CreditModel", "the format isn't recognised with certainty"));
    case C::noCaptureDate: return userString(QT_TRANSLATE_NOOP("CreditModel", "there is no capture date in the file"));
    case C::changedOnDisk:
        // Nothing changed yet: another program holds the photo and may save into it.
        if (error.why() == PhotoFileError::openForWritingText) return userString(kOpenForWriting);
        return userString(kChangedOnDisk);
    case C::readOnly: return userString(kReadOnly);
    case C::notRegularFile: return userString(kNotRegularFile);
    case C::notEnoughSpace: return userString(kNoSpace);
    case C::inconsistentClockMark:
        return userString(
            QT_TRANSLATE_NOOP("CreditModel", "the time already written doesn't match the date in the file"));
    case C::anotherOwner: return userString(kAnotherOwner);
    }
    // A kind without a label above gives the error's own description, with no lookup here.
    return error.description();
}

// A system error's own text names the full path and the library's wording: the user reads its
// cause instead.
std::string systemErrorText(const std::error_code& code) {
    // The number is read as an errno value, which holds for the generic and system categories;
    // writeFailureText checks the category before it calls here.
    switch (code.value()) {
    case ENOENT:
    case ENOTDIR: return userString(kMissing);
    case EISDIR:
    case ELOOP: return userString(kNotRegularFile);  // a folder, or a link the photo's open refuses
    // A used-up quota (EDQUOT) stops a write just as a full disk does, so both give the same
    // reason.
    case ENOSPC:
    case EDQUOT: return userString(kNoSpace);
    case EROFS:
    case EACCES:
    case EPERM: return userString(kReadOnly);
    // Takes errors such as EIO, where the device itself failed.
    default: return userString(kWriteError);
    }
}

// The library's lock file is named, without its path: the user finds it beside the library.
std::string lockFailureText(const CreditLibraryLockError& error) {
    const QString name = QString::fromStdString(escapedPathText(error.lockFile().filename()));
    // The stage is tested first: a failure to lock gives this text whatever its error code, and
    // the tests below serve the other stages.
    if (error.stage() == CreditLibraryLockError::Stage::lock)
        return userText(QT_TRANSLATE_NOOP("CreditModel", "the file “%1” couldn't be locked")).arg(name).toStdString();
    // Only the last part of the parent path is shown: for /a/b/x.lock the file is “x.lock” and the
    // folder “b”. Both go into one arg() call, which fills %1 and %2 in a single pass, so a file
    // name that itself contains “%2” stays as it is.
    if (error.isNoPermission())
        return userText(QT_TRANSLATE_NOOP("CreditModel",
                                          "you don't have permission to save the file “%1” in the folder “%2”"))
            .arg(name, QString::fromStdString(escapedPathText(error.lockFile().parent_path().filename())))
            .toStdString();
    // The cause completes the sentence: with ENOSPC, %2 becomes “not enough space on the disk”,
    // already looked up.
    return userText(QT_TRANSLATE_NOOP("CreditModel", "the file “%1” couldn't be opened: %2"))
        .arg(name, QString::fromStdString(systemErrorText(error.code())))
        .toStdString();
}

// A shared file's own text is Italian whatever the language: the user reads it in theirs.
std::string sharedFileText(const ErroreFileComune& error) {
    const QString name = QString::fromStdString(escapedPathText(std::filesystem::path(error.percorso()).filename()));
    if (error.caso() == ErroreFileComune::Case::piùNuovo)
        return userText(QT_TRANSLATE_NOOP("CreditModel",
                                          "“%1” was saved by a newer Varnelt app: update this app before changing it. "
                                          "Nothing is lost."))
            .arg(name)
            .toStdString();
    // Every case other than piùNuovo ends here; motivo() fills %2 as it comes.
    return userText(QT_TRANSLATE_NOOP("CreditModel",
                                      "“%1” is there but can't be read right now (%2): it was left alone. Check the "
                                      "disk or its permissions and try again."))
        .arg(name, QString::fromStdString(error.motivo()))
        .toStdString();
}

}  // namespace

// The first cast that matches decides. The program's own types come before std::system_error,
// because one derived from it would otherwise lose its own text and give only the bare cause.
std::string writeFailureText(const std::exception& error) {
    if (const auto* write = dynamic_cast<const CreditWriteError*>(&error)) return writeErrorText(write->caso());
    if (const auto* file = dynamic_cast<const PhotoFileError*>(&error)) return photoFileErrorText(*file);
    if (dynamic_cast<const fileops::OwnerNotKept*>(&error)) return userString(kAnotherOwner);  // a sidecar's
    if (const auto* lock = dynamic_cast<const CreditLibraryLockError*>(&error)) return lockFailureText(*lock);
    if (const auto* shared = dynamic_cast<const ErroreFileComune*>(&error)) return sharedFileText(*shared);
    if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
        // Error numbers mean something only within their category. An iostream failure can carry
        // the value 1, which as an errno is EPERM and would wrongly read as a read-only file; it
        // goes to what() instead.
        const auto& category = system->code().category();
        if (category == std::generic_category() || category == std::system_category())
            return systemErrorText(system->code());
    }
    return error.what();
}

// The pointer must hold an exception, since rethrowing a null one is undefined. Catching by
// reference keeps the object's real type, which the casts in the other overload depend on.
std::string writeFailureText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) { return writeFailureText(e); } catch (...) {
        // For thrown values that don't derive from std::exception, such as an int, which carry no
        // text to show.
        return userString(QT_TRANSLATE_NOOP("CreditModel", "unknown error"));
    }
}

}  // namespace varnelt::workspace
