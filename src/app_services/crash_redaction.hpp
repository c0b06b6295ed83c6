#pragma once
// What a crash text says about the user, their files and their machine is taken out before it
// leaves the machine: home folders, user names in paths, names of external volumes, paths of the
// user's own files, the names of the user and of the computer, and the identifiers the system
// writes into its crash reports. System paths stay readable.
#include <string>
#include <string_view>
#include <vector>

namespace varnelt::CrashRedaction {

struct Context {
    std::vector<std::string> homes;  // home folder paths, longest first
    std::vector<std::string> names;  // the user's full name and the host's names, longest first
};

// Reads the system afresh: the homes from folders::home(), CasaComune::casaUtente() and the
// password database; the names from the password entry's full name, the pretty host name
// (/etc/machine-info) and the host name, alone and with ".local".
Context context();

// The lists as context() keeps them: one trailing "/" removed from each home, homes of fewer
// than 2 and names of fewer than 3 characters and the name "localhost" left out, duplicates
// removed, longest first.
Context filtered(const std::vector<std::string>& homes, const std::vector<std::string>& names);

std::string redact(std::string_view text, const std::vector<std::string>& homes, const std::vector<std::string>& names);
inline std::string redact(std::string_view text, const Context& context) {
    return redact(text, context.homes, context.names);
}

// Every path under the home ("~/...", as redact leaves it) as "~/…" and the extension of its
// last component: the path runs to the end of its line or a double quote, since names may hold spaces.
std::string hideHomePaths(std::string_view text);

// A path as it may be shown: system paths whole, a path inside an application bundle from the
// bundle on, any other path of the user's as its last component after "…/".
std::string redactPath(std::string_view path);

}  // namespace varnelt::CrashRedaction
