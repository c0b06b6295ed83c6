#include "platform/trash.hpp"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_descriptor.hpp"
#include "platform/file_ops.hpp"
#include "platform/folders.hpp"
#include "platform/sys_seam.hpp"
#include "platform/text_list.hpp"

namespace varnelt::Trash {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view infoSuffix = ".trashinfo";
constexpr int maxNumberedNames = 10'000;

[[noreturn]] void fail(int code, const std::string& name, const std::string& prefix = {}) {
    throw TrashError(code, prefix + "«" + name + "»: " + std::strerror(code));
}

bool isRealFolder(const fs::path& p) {
    struct stat st {};
    return sys::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Makes a folder with mode 0700 unless a real folder is already there; 0 or an errno value.
int ensureFolder(const fs::path& p) {
    if (::mkdir(p.c_str(), 0700) == 0) return 0;
    int e = errno;
    if (e != EEXIST) return e;
    return isRealFolder(p) ? 0 : ENOTDIR;
}

// files/ and info/ inside a trash folder that already exists.
int ensureParts(const fs::path& trash) {
    if (int e = ensureFolder(trash / "files")) return e;
    return ensureFolder(trash / "info");
}

int homeTrashReady(const fs::path& trash) {
    // Missing folders of the data home are made private, as the base-directory rules ask.
    if (int e = fileops::makeFolders(trash.parent_path(), 0700)) return e;
    if (int e = ensureFolder(trash)) return e;
    return ensureParts(trash);
}

// $topdir/.Trash-$uid: made when missing; an existing one must be our own real folder, since a
// folder of that name planted by someone else would receive the user's files.
int topTrashReady(const fs::path& trash) {
    if (::mkdir(trash.c_str(), 0700) != 0) {
        int e = errno;
        if (e != EEXIST) return e;
        struct stat st {};
        if (sys::lstat(trash.c_str(), &st) != 0) return errno;
        if (!S_ISDIR(st.st_mode)) return ENOTDIR;
        if (st.st_uid != ::geteuid()) return EPERM;
    }
    return ensureParts(trash);
}

std::optional<dev_t> deviceOf(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return std::nullopt;
    return st.st_dev;
}

std::string deletionDate() {
    std::time_t now = std::time(nullptr);
    struct tm local {};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

// Cuts a UTF-8 text to at most max bytes without splitting a character.
std::string cutUTF8(const std::string& s, std::size_t max) {
    if (s.size() <= max) return s;
    std::size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return s.substr(0, n);
}

// The name itself, then "stem.2.ext", "stem.3.ext", ... Each fits NAME_MAX with ".trashinfo".
std::string candidateName(const std::string& name, int n) {
    constexpr std::size_t room = NAME_MAX - infoSuffix.size();
    if (n == 1 && name.size() <= room) return name;
    fs::path p(name);
    std::string stem = p.stem().string();
    std::string ext = p.extension().string();
    std::string number = n == 1 ? "" : concatenated({".", std::to_string(n)});
    if (ext.size() + number.size() + 1 > room) ext.clear();
    return cutUTF8(stem, room - ext.size() - number.size()) + number + ext;
}

bool presentOnDisk(const fs::path& p) {
    struct stat st {};
    return sys::lstat(p.c_str(), &st) == 0 || errno != ENOENT;
}

// A rename that never replaces what is at `to`. Where the file system cannot promise that
// (EINVAL), a look first and a plain rename is the best there is.
int renameNoReplace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    int e = errno;
    if (e != EINVAL) return e;
    if (presentOnDisk(to)) return EEXIST;
    return sys::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Writes info/<name>.trashinfo, refusing any existing file; 0, EEXIST or another errno value.
int writeInfo(const fs::path& info, const std::string& content) {
    fileops::FileDescriptor fd = fileops::openFile(info, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (!fd) return errno;
    auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size());
    int e = fileops::writeAll(fd.get(), bytes);
    if (!e) e = fileops::fullSync(fd.get());
    if (int closed = fd.close(); closed && !e) e = closed;
    if (e) (void)sys::unlink(info.c_str());
    return e;
}

fs::path moveInto(const fs::path& trash, const fs::path& item, const std::string& name) {
    const std::string content =
        "[Trash Info]\nPath=" + encodePath(item.string()) + "\nDeletionDate=" + deletionDate() + "\n";
    for (int n = 1; n <= maxNumberedNames; ++n) {
        const std::string candidate = candidateName(name, n);
        const fs::path info = trash / "info" / (candidate + std::string(infoSuffix));
        const fs::path target = trash / "files" / candidate;
        // The info file is the claim on the name (O_EXCL); a file in files/ without one (left
        // by another program) makes the name taken as well.
        int e = writeInfo(info, content);
        if (e == EEXIST) continue;
        if (e) fail(e, name, "Cestino non scrivibile per ");
        e = renameNoReplace(item, target);
        if (e == 0) {
            (void)fileops::syncFolder(trash / "files");
            (void)fileops::syncFolder(item.parent_path());
            return target;
        }
        (void)sys::unlink(info.c_str());
        if (e == EEXIST || e == ENOTEMPTY) continue;
        fail(e, name);
    }
    fail(EEXIST, name);
}

}  // namespace

fs::path homeTrash() { return folders::dataHome() / "Trash"; }

fs::path topDirectory(const fs::path& path) {
    std::error_code ec;
    fs::path current = fs::canonical(path, ec);
    if (ec) current = fs::absolute(path).lexically_normal();
    auto device = deviceOf(current);
    if (!device) return current;
    while (current.has_relative_path()) {
        fs::path up = current.parent_path();
        auto upDevice = deviceOf(up);
        if (!upDevice || *upDevice != *device) break;
        current = up;
    }
    return current;
}

std::string encodePath(std::string_view path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        auto u = static_cast<unsigned char>(c);
        bool keep = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || c == '-' ||
                    c == '.' || c == '_' || c == '~' || c == '/';
        if (keep) {
            out += c;
        } else {
            out += '%';
            out += hex[u >> 4];
            out += hex[u & 0x0F];
        }
    }
    return out;
}

fs::path trashItem(const fs::path& given) {
    // Judged on the path as given: "a/." or "a/.." must never turn into a folder above.
    const std::string name = given.filename().string();
    if (name.empty() || name == "." || name == "..") fail(EINVAL, given.string());
    const fs::path absolute = fs::absolute(given);

    // The folder is resolved, the item itself is not: a link goes to the Trash as a link.
    std::error_code ec;
    fs::path folder = fs::canonical(absolute.parent_path(), ec);
    if (ec) fail(ec.value(), name);
    const fs::path item = folder / name;

    struct stat st {};
    if (sys::lstat(item.c_str(), &st) != 0) fail(errno, name);

    const fs::path home = homeTrash();
    int homeError = homeTrashReady(home);
    if (!homeError) {
        auto homeDevice = deviceOf(home);
        if (homeDevice && *homeDevice == st.st_dev) return moveInto(home, item, name);
    }

    const fs::path top = topDirectory(folder);
    if (homeError) {
        // The home trash could not be made; on the home's own file system there is no other.
        fs::path existing = home;
        while (existing.has_relative_path() && !presentOnDisk(existing)) existing = existing.parent_path();
        auto homeDevice = deviceOf(existing);
        if (!homeDevice || *homeDevice == st.st_dev) fail(homeError, name, "Cestino non disponibile per ");
    }
    const fs::path trash = top / (".Trash-" + std::to_string(::geteuid()));
    if (int e = topTrashReady(trash)) fail(e, name, "nessun Cestino sul volume di ");
    return moveInto(trash, item, name);
}

}  // namespace varnelt::Trash
