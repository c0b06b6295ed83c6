#include "sidecar/sidecar_writer_replace.hpp"

#include <cerrno>
#include <optional>
#include <system_error>

#include <sys/stat.h>

#include "platform/sys_seam.hpp"

namespace varnelt::SidecarWriter {

namespace {

// A link, a second name or anything but a file under the target's name would be cut off by the
// rename: refused.
void refuseWhatIsNoPlainFile(const std::filesystem::path& target) {
    struct stat st {};
    if (sys::lstat(target.c_str(), &st) != 0) return;  // none yet, or the write will tell
    int refusal = 0;
    if (S_ISLNK(st.st_mode)) refusal = ELOOP;
    else if (S_ISDIR(st.st_mode)) refusal = EISDIR;
    else if (!S_ISREG(st.st_mode)) refusal = EINVAL;
    else if (st.st_nlink > 1) refusal = EMLINK;
    if (refusal) throw std::system_error(refusal, std::generic_category());
}

void write(std::span<const std::uint8_t> bytes, const std::filesystem::path& target, bool barrier,
           std::optional<fileops::ExpectedTarget> asRead) {
    refuseWhatIsNoPlainFile(target);
    fileops::ReplaceOptions options;
    options.mode = 0644;
    options.keepTargetMode = true;
    options.keepTargetOwner = true;
    options.syncFolder = !barrier;
    options.expected = std::move(asRead);
    try {
        fileops::replaceAtomically(target, bytes, options);
    } catch (const std::system_error& e) {
        if (dynamic_cast<const OwnerNotKept*>(&e)) throw;  // whose the sidecar is, not the errno
        // The queue records the reason as the system's own text of the error, without the step.
        throw std::system_error(e.code());
    }
}

}  // namespace

void replace(std::span<const std::uint8_t> bytes, const std::filesystem::path& target, bool barrier) {
    write(bytes, target, barrier, std::nullopt);
}

void replace(std::span<const std::uint8_t> bytes, const std::filesystem::path& target, bool barrier,
             const fileops::ExpectedTarget& asRead) {
    write(bytes, target, barrier, asRead);
}

}  // namespace varnelt::SidecarWriter
