#include "workspace/failure_text.hpp"

#include <cerrno>
#include <system_error>

#include "credit/credit_write_error.hpp"
#include "photo_file/content_credentials.hpp"
#include "photo_file/photo_file_error.hpp"
#include "platform/path_text.hpp"
#include "workspace/user_text.hpp"

namespace varnelt::workspace {

namespace {

const char* const kSigned = "signed with Content Credentials (C2PA): writing inside would break the signature";
const char* const kChangedOnDisk = "changed on disk after it was read: reload the folder and apply again";
const char* const kMissing = "not found any more (moved or renamed?)";
const char* const kNotRegularFile = "it isn't a regular file (alias or several names)";
const char* const kReadOnly = "the file is read-only or locked";
const char* const kNoSpace = "not enough space on the disk";
const char* const kWriteError = "write error: is the disk still connected?";

std::string writeErrorText(CreditWriteError::Case caso) {
    using C = CreditWriteError::Case;
    switch (caso) {
    case C::unsupported: return userString("this file type can't be written");
    case C::twinOfRaw: return userString("shares the RAW's .xmp");
    case C::signed_: return userString(kSigned);
    case C::unreadableSidecar: return userString("the .xmp file can't be read");
    case C::changedSince: return userString("changed afterwards, left as it is");
    case C::changedOnDisk: return userString(kChangedOnDisk);
    case C::missing: return userString(kMissing);
    case C::busy: return userString("another Varnelt app is writing this photo: apply again in a moment");
    case C::unstorableName: return userString(unstorableNameText.data());
    }
    return {};
}

std::string photoFileErrorText(const PhotoFileError& error) {
    using C = PhotoFileError::Case;
    switch (error.kind()) {
    case C::malformed: return userString("the structure of the file isn't valid (a copy cut short?)");
    case C::verificationFailed: return userString("the check after writing failed: the original was put back");
    case C::unsafe:
        if (error.why() == ContentCredentials::refusalText) return userString(kSigned);
        if (error.why() == "sidecar in sola lettura") return userString("the .xmp file is read-only or locked");
        return userString("it can't be changed without risk to the photo");
    case C::io: return userString(kWriteError);
    case C::originalKept:
        // The reason stays in the journal; the user needs to know where the original is.
        return userString("the check after writing failed and the original couldn't be put back: it's safe in ") +
               error.path();
    case C::unsupportedFormat: return userString("the format isn't recognised with certainty");
    case C::noCaptureDate: return userString("there is no capture date in the file");
    case C::changedOnDisk: return userString(kChangedOnDisk);
    case C::readOnly: return userString(kReadOnly);
    case C::notRegularFile: return userString(kNotRegularFile);
    case C::notEnoughSpace: return userString(kNoSpace);
    case C::inconsistentClockMark: return userString("the time already written doesn't match the date in the file");
    }
    return error.description();
}

// A system error's own text names the full path and the library's wording: the user reads its
// cause instead.
std::string systemErrorText(const std::error_code& code) {
    switch (code.value()) {
    case ENOENT:
    case ENOTDIR: return userString(kMissing);
    case EISDIR:
    case ELOOP: return userString(kNotRegularFile);  // a folder, or a link the photo's open refuses
    case ENOSPC:
    case EDQUOT: return userString(kNoSpace);
    case EROFS:
    case EACCES:
    case EPERM: return userString(kReadOnly);
    default: return userString(kWriteError);
    }
}

}  // namespace

std::string writeFailureText(const std::exception& error) {
    if (const auto* write = dynamic_cast<const CreditWriteError*>(&error)) return writeErrorText(write->caso());
    if (const auto* file = dynamic_cast<const PhotoFileError*>(&error)) return photoFileErrorText(*file);
    if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
        const auto& category = system->code().category();
        if (category == std::generic_category() || category == std::system_category())
            return systemErrorText(system->code());
    }
    return error.what();
}

std::string writeFailureText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) { return writeFailureText(e); } catch (...) {
        return userString("unknown error");
    }
}

}  // namespace varnelt::workspace
