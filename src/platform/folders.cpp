#include "platform/folders.hpp"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include <pwd.h>
#include <unistd.h>

#include "platform/unicode.hpp"

namespace varnelt::folders {

namespace {

const char* nonEmptyEnv(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

bool homeIsFixed() { return nonEmptyEnv("CFFIXED_USER_HOME") != nullptr; }

// The real home: the password database's entry for the real user comes before $HOME, so that a
// process started with another HOME still finds the family's files.
std::filesystem::path accountHome() {
    if (auto entry = account(); entry && !entry->home.empty()) return entry->home;
    if (const char* h = nonEmptyEnv("HOME")) return h;
    throw std::runtime_error("cannot find the home folder");
}

// An XDG variable counts only when it holds an absolute path; otherwise the default applies.
std::filesystem::path xdg(const char* variable, const char* fallback) {
    if (!homeIsFixed()) {
        if (const char* v = nonEmptyEnv(variable); v && v[0] == '/') return v;
    }
    return home() / fallback;
}

}  // namespace

std::optional<Account> account() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd pw {};
    struct passwd* found = nullptr;
    while (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == ERANGE && buf.size() < (1u << 20))
        buf.resize(buf.size() * 2);
    if (!found) return std::nullopt;
    Account entry;
    if (found->pw_dir) entry.home = found->pw_dir;
    if (found->pw_gecos) {
        std::string_view gecos(found->pw_gecos);
        entry.fullName = std::string(unicode::trimWhiteSpace(gecos.substr(0, gecos.find(','))));
    }
    return entry;
}

std::filesystem::path home() {
    if (const char* fixed = nonEmptyEnv("CFFIXED_USER_HOME")) return fixed;
    return accountHome();
}

std::filesystem::path dataHome() { return xdg("XDG_DATA_HOME", ".local/share"); }
std::filesystem::path stateHome() { return xdg("XDG_STATE_HOME", ".local/state"); }
std::filesystem::path cacheHome() { return xdg("XDG_CACHE_HOME", ".cache"); }
std::filesystem::path configHome() { return xdg("XDG_CONFIG_HOME", ".config"); }

}  // namespace varnelt::folders
