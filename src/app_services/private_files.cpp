/*
 * Creates folders and files meant for their owner alone, with the text form of write() passing its
 * bytes to the binary one.
 */
#include "app_services/private_files.hpp"

#include <sys/stat.h>

#include "platform/atomic_replace.hpp"
#include "platform/file_ops.hpp"

namespace varnelt::privateFiles {

bool makeFolder(const std::filesystem::path& folder) {
    if (fileops::makeFolders(folder, 0700) != 0) return false;
    // A folder made earlier by someone else's umask is made private too.
    struct stat st {};
    // The mask takes in the setuid, setgid and sticky bits, so a mode of 02700 also counts as
    // different from 0700.
    if (::stat(folder.c_str(), &st) == 0 && (st.st_mode & 07777) != 0700) ::chmod(folder.c_str(), 0700);
    return true;
}

void write(const std::filesystem::path& file, std::span<const std::uint8_t> bytes) {
    fileops::ReplaceOptions options;
    options.mode = 0600;
    options.exactMode = true;
    fileops::replaceAtomically(file, bytes, options);
}

void write(const std::filesystem::path& file, std::string_view text) {
    write(file, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace varnelt::privateFiles
