#include "app_services/private_files.hpp"

#include <cerrno>

#include <sys/stat.h>

#include "vocabulary/scrittura_sicura.hpp"

namespace varnelt::privateFiles {

bool makeFolder(const std::filesystem::path& folder) {
    std::filesystem::path partial;
    for (const auto& part : folder) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    if ((st.st_mode & 07777) != 0700) ::chmod(folder.c_str(), 0700);
    return true;
}

void write(const std::filesystem::path& file, std::span<const std::uint8_t> bytes) {
    ScritturaSicura::writeAtomically(file, bytes);
    ::chmod(file.c_str(), 0600);
}

void write(const std::filesystem::path& file, std::string_view text) {
    write(file, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace varnelt::privateFiles
