/*
 * Strips a crash text of what points to its user or machine by running it through a chain of
 * replacements, each working on the result of the one before. context() gathers home folders and
 * names from the system, filtered() drops entries unfit for searching and sorts the rest, and
 * redact() uses both lists beside built-in patterns for paths and identifiers. hideHomePaths() is
 * a second pass that relies on the "~/" redact() leaves behind.
 */
#include "app_services/crash_redaction.hpp"

#include <algorithm>
#include <functional>

#include <unistd.h>

#include "platform/folders.hpp"
#include "platform/regex.hpp"
#include "platform/unicode.hpp"
#include "vocabulary/casa_comune.hpp"
#include "vocabulary/lettura_sicura.hpp"

namespace varnelt::CrashRedaction {

namespace {

// The value ends at the next double quote and may be empty. Groups 1 and 3 hold the key and the
// quotes, so a replacement can put them back around a new value.
constexpr std::string_view keyedPath = R"re(("(?:procPath|path)"\s*:\s*")([^"]*)("))re";
constexpr std::string_view keyedIdentifier =
    R"re(("(?:crashReporterKey|sleepWakeUUID|bootSessionUUID|deviceIdentifierForVendor)"\s*:\s*")[^"]*("))re";
constexpr std::string_view volumes = R"re(/Volumes/[^"\n]*)re";
// A lookahead consumes nothing, so the separator stays in the text, and "/home/ann" is not found
// inside "/home/anna".
constexpr std::string_view homeEnd = R"re((?=/|"|\s|$))re";
constexpr std::string_view userFolder = R"re(/Users/(?!Shared(?:/|"|\s|$))[^/"\n]+)re";
// The same on Linux: removable and mounted disks, the users' homes and root's.
constexpr std::string_view linuxMounts = R"re((/run/media/|/media/|/mnt/)[^"\n]*)re";
constexpr std::string_view linuxHome = R"re(/home/[^/"\n]+)re";
constexpr std::string_view rootHome = R"re(/root(?=/|"|\s|$))re";

constexpr std::string_view keptPrefixes[] = {"/System/",         "/usr/", "/Library/Apple/", "/Applications/",
                                             "/private/var/db/", "/bin/", "/sbin/"};

// Every match replaced by what `make` builds of it; the text between matches stays.
std::string replaceMatches(const Regex& regex, std::string_view text,
                           const std::function<std::string(const RegexMatch&)>& make) {
    std::string out;
    std::size_t at = 0;
    for (const RegexMatch& match : regex.allMatches(text)) {
        out.append(text.substr(at, match.begin() - at));
        out += make(match);
        at = match.end();
    }
    out.append(text.substr(at));
    return out;
}

std::string replaceAll(const Regex& regex, std::string_view text, std::string_view replacement) {
    return replaceMatches(regex, text, [&](const RegexMatch&) { return std::string(replacement); });
}

// The pattern compiled once; a pattern that does not compile leaves its step out.
const Regex* fixedPattern(std::string_view pattern) {
    try {
        return &Regex::cached(pattern);
    } catch (const RegexError&) { return nullptr; }
}

std::string replacingLiteral(std::string_view text, std::string_view needle, std::string_view replacement) {
    // An empty needle is found at every position without moving the search forward, so the loop
    // below would never end.
    if (needle.empty()) return std::string(text);
    std::string out;
    std::size_t at = 0;
    for (std::size_t found; (found = text.find(needle, at)) != std::string_view::npos; at = found + needle.size()) {
        out.append(text.substr(at, found - at));
        out.append(replacement);
    }
    out.append(text.substr(at));
    return out;
}

// "Decoding: <path>" keeps only the kind of file being read: "Decoding: *.CR3".
std::string hideDecodedNames(std::string_view text) {
    std::string out;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (line.starts_with("Decoding: ")) {
            std::string_view rest = line.substr(10);
            while (rest.size() > 1 && rest.back() == '/') rest.remove_suffix(1);
            auto slash = rest.rfind('/');
            std::string_view last = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
            std::string extension = pathExtension(std::filesystem::path(std::string(last)));
            out += extension.empty() ? "Decoding: *" : "Decoding: *." + extension;
        } else {
            out.append(line);
        }
        if (end < text.size()) out += '\n';
        start = end + 1;
    }
    return out;
}

// Longer texts have to be replaced first: were "studio" handled before "studio.local", the result
// would be "<Mac>.local" instead of "<Mac>". Texts of equal length keep their incoming order.
std::vector<std::string> longestFirst(std::vector<std::string> texts) {
    std::vector<std::string> unique;
    for (auto& t : texts)
        if (std::find(unique.begin(), unique.end(), t) == unique.end()) unique.push_back(std::move(t));
    std::stable_sort(unique.begin(), unique.end(), [](const std::string& a, const std::string& b) {
        return unicode::codePointCount(a) > unicode::codePointCount(b);
    });
    return unique;
}

// PRETTY_HOSTNAME of /etc/machine-info, an environment-style file; the value may be quoted.
std::optional<std::string> prettyHostName() {
    LetturaSicura read = LetturaSicura::leggi("/etc/machine-info");
    auto bytes = read.dati();
    if (!bytes || bytes->size() > 65536) return std::nullopt;
    std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = unicode::trimWhiteSpace(text.substr(start, end - start));
        start = end + 1;
        if (!line.starts_with("PRETTY_HOSTNAME=")) continue;
        std::string_view value = line.substr(16);
        std::string out;
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
            const char quote = value.front();
            value = value.substr(1, value.size() - 2);
            for (std::size_t i = 0; i < value.size(); ++i) {
                // Inside double quotes a backslash yields the character after it, so A\"B becomes
                // A"B. In single quotes it stays, as does one at the very end of the value.
                if (quote == '"' && value[i] == '\\' && i + 1 < value.size()) ++i;
                out += value[i];
            }
        } else {
            out = std::string(value);
        }
        return unicode::isValidUTF8(out) ? std::optional(out) : std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

Context filtered(const std::vector<std::string>& homes, const std::vector<std::string>& names) {
    std::vector<std::string> keptHomes;
    for (std::string home : homes) {
        // A home of "/" becomes empty here, and the length test then drops it.
        if (!home.empty() && home.back() == '/') home.pop_back();
        if (unicode::codePointCount(home) >= 2) keptHomes.push_back(std::move(home));
    }
    // Names are later searched as plain text, even inside words, so a very short one would hit
    // unrelated text: "Al" would turn "Alloc" into "<Mac>loc".
    std::vector<std::string> keptNames;
    for (const std::string& name : names)
        if (name != "localhost" && unicode::codePointCount(name) >= 3) keptNames.push_back(name);
    return {longestFirst(std::move(keptHomes)), longestFirst(std::move(keptNames))};
}

Context context() {
    std::vector<std::string> homes;
    std::vector<std::string> names;
    auto entry = folders::account();
    try {
        homes.push_back(folders::home().string());
    } catch (const std::exception&) {}
    try {
        homes.push_back(CasaComune::casaUtente().string());
    } catch (const std::exception&) {}
    if (entry) {
        homes.push_back(entry->home.string());
        names.push_back(entry->fullName);
    }
    if (auto pretty = prettyHostName()) names.push_back(*pretty);
    // One byte is withheld from gethostname, so the zeroed last one ends the string even if a long
    // name is cut without a terminator.
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0 && host[0]) {
        names.emplace_back(host);
        names.push_back(std::string(host) + ".local");
    }
    return filtered(homes, names);
}

std::string redactPath(std::string_view path) {
    if (!path.starts_with('/') && !path.starts_with('~')) return std::string(path);
    for (std::string_view prefix : keptPrefixes)
        if (path.starts_with(prefix)) return std::string(path);
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    // Without a bundle only the last component is shown. The split yields at least one part, so
    // the subtraction cannot wrap. A path ending in a slash has an empty last part and gives "…/".
    std::size_t from = parts.size() - 1;
    // Searching from the end finds the innermost bundle: "/home/ann/A.app/Contents/B.app/x"
    // becomes "…/B.app/x".
    for (std::size_t i = parts.size(); i-- > 0;) {
        if (parts[i].ends_with(".app")) {
            from = i;
            break;
        }
    }
    std::string out = "\u2026";
    for (std::size_t i = from; i < parts.size(); ++i) {
        out += '/';
        out.append(parts[i]);
    }
    return out;
}

std::string redact(std::string_view input, const std::vector<std::string>& homes,
                   const std::vector<std::string>& names) {
    // Crash texts may hold any bytes; the patterns run over well-formed UTF-8.
    std::string text = unicode::toUTF8(unicode::toUTF32(input));
    // JSON may write a slash as "\/", while the path patterns below look for plain slashes, so
    // this has to come before them.
    text = replacingLiteral(text, "\\/", "/");
    text = hideDecodedNames(text);
    // Keyed paths go before the general patterns so that redactPath judges the whole value:
    // "/home/ann/a.txt" ends as "…/a.txt", which the home patterns no longer match. The lambda may
    // read its groups from `text` because the assignment happens only after all replacements are
    // built.
    if (const Regex* p1 = fixedPattern(keyedPath))
        text = replaceMatches(*p1, text, [&](const RegexMatch& m) {
            return std::string(m.group(text, 1)) + redactPath(m.group(text, 2)) + std::string(m.group(text, 3));
        });
    if (const Regex* p2 = fixedPattern(keyedIdentifier))
        text = replaceMatches(*p2, text, [&](const RegexMatch& m) {
            return std::string(m.group(text, 1)) + std::string(m.group(text, 2));
        });
    if (const Regex* p3 = fixedPattern(volumes)) text = replaceAll(*p3, text, "/Volumes/\u2026");
    // Group 1 keeps the mount point: "/run/media/ann/DISK/a.jpg" becomes "/run/media/…". A home
    // below /mnt is caught here too, before the loop over the homes.
    if (const Regex* mounts = fixedPattern(linuxMounts))
        text = replaceMatches(*mounts, text,
                              [&](const RegexMatch& m) { return std::string(m.group(text, 1)) + "\u2026"; });
    // The homes are taken in the order given, so callers need the longest first: with "/srv/ann"
    // ahead of "/srv/ann/work", the second would end as "~/work" instead of "~". Escaping keeps
    // characters such as the dot in "/home/ann.b" literal.
    for (const std::string& home : homes) {
        try {
            Regex p4(escapePattern(home) + std::string(homeEnd));
            text = replaceAll(p4, text, "~");
        } catch (const RegexError&) {
            // A home that makes no pattern is left for the steps after it.
        }
    }
    if (const Regex* p5 = fixedPattern(userFolder)) text = replaceAll(*p5, text, "~");
    if (const Regex* users = fixedPattern(linuxHome)) text = replaceAll(*users, text, "~");
    if (const Regex* root = fixedPattern(rootHome)) text = replaceAll(*root, text, "~");
    // Names come after paths: with a home "/srv/annlee" and a name "annlee", replacing the name
    // first would leave "/srv/<Mac>/x", which no home pattern matches.
    for (const std::string& name : names) text = replacingLiteral(text, name, "<Mac>");
    return text;
}

std::string hideHomePaths(std::string_view text) {
    const auto isAlnum = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    };
    std::string out;
    std::size_t at = 0;
    for (std::size_t found; (found = text.find("~/", at)) != std::string_view::npos;) {
        out.append(text.substr(at, found - at));
        std::size_t end = found + 2;
        while (end < text.size() && text[end] != '\n' && text[end] != '"') ++end;
        const std::string_view path = text.substr(found + 2, end - found - 2);
        // The extension: letters and digits right after the last dot of the last component.
        const std::string_view last = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
        std::string extension;
        // A leading dot marks a hidden file rather than an extension, so "~/.bashrc" becomes
        // "~/…".
        if (const std::size_t dot = last.rfind('.'); dot != std::string_view::npos && dot > 0) {
            std::size_t stop = dot + 1;
            while (stop < last.size() && isAlnum(last[stop])) ++stop;
            if (stop > dot + 1 && stop - dot - 1 <= 8) extension = std::string(last.substr(dot, stop - dot));
        }
        out += "~/\u2026" + extension;
        at = end;
    }
    out.append(text.substr(at));
    return out;
}

}  // namespace varnelt::CrashRedaction
