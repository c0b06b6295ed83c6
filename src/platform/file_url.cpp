/*
 * Converts an absolute path to a percent-encoded file URL and back, byte by byte, without looking
 * at the file system. Both directions share isPathCharacter, so what fromPath leaves bare is what
 * toPath accepts bare, and a path written by fromPath comes back with the same bytes. Failures
 * differ: fromPath throws, while toPath returns nullopt and gives no partial path.
 */
#include "platform/file_url.hpp"

#include <stdexcept>

namespace varnelt::FileURL {

namespace {

// Letters, digits and the characters a URL path may hold unescaped: -._~ !$&'()*+,;= :@ and /.
bool isPathCharacter(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
    case '-':
    case '.':
    case '_':
    case '~':
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
    case ':':
    case '@':
    case '/': return true;
    default: return false;
    }
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Folds ASCII capitals in a alone, so b must be passed in lower case.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

std::string fromPath(const std::filesystem::path& path) {
    const std::string& text = path.native();
    if (text.empty() || text.front() != '/') throw std::invalid_argument("not an absolute path: " + text);
    if (text.find('\0') != std::string::npos) throw std::invalid_argument("a path with a NUL byte");
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    url.reserve(url.size() + text.size());
    // Reading the bytes as unsigned keeps c >> 4 within 0 to 15: the UTF-8 letter é, bytes C3 A9,
    // becomes %C3%A9. A literal % becomes %25, so toPath cannot take it for an escape.
    for (unsigned char c : text) {
        if (isPathCharacter(c)) {
            url.push_back(static_cast<char>(c));
        } else {
            url.push_back('%');
            url.push_back(kHex[c >> 4]);
            url.push_back(kHex[c & 15]);
        }
    }
    return url;
}

std::optional<std::filesystem::path> toPath(std::string_view url) {
    constexpr std::string_view kScheme = "file://";
    if (url.size() <= kScheme.size() || !equalsIgnoringCase(url.substr(0, kScheme.size()), kScheme))
        return std::nullopt;
    const std::string_view rest = url.substr(kScheme.size());
    // The path starts right after "//": anything before its first "/" would be a host.
    if (rest.front() != '/') return std::nullopt;
    std::string path;
    path.reserve(rest.size());
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const auto c = static_cast<unsigned char>(rest[i]);
        if (c == '%') {
            // Two characters must follow the %: in "/a%4" i is 2 and i + 2 equals the size, 4, so
            // the URL is refused before hexDigit would read past the end.
            if (i + 2 >= rest.size()) return std::nullopt;
            const int high = hexDigit(rest[i + 1]), low = hexDigit(rest[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            const char decoded = static_cast<char>(high * 16 + low);
            if (decoded == '\0') return std::nullopt;
            path.push_back(decoded);
            i += 2;
        } else if (isPathCharacter(c)) {
            path.push_back(static_cast<char>(c));
        } else {
            return std::nullopt;  // a query, a fragment, or a byte that was not encoded
        }
    }
    return std::filesystem::path(std::move(path));
}

}  // namespace varnelt::FileURL
