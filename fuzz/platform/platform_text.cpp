// Text from files and from users reaches the Unicode, date and regular-expression layers as raw
// bytes. The first byte picks how the rest is used; invariants that callers rely on are checked.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/dates.hpp"
#include "platform/regex.hpp"
#include "platform/unicode.hpp"

using namespace varnelt;

namespace {

// Sends each input to one group of checks, for Unicode, dates or regular expressions. A broken
// property ends the process through this helper, which calls abort rather than assert and so still
// works in builds that define NDEBUG.
void require(bool ok) {
    if (!ok) std::abort();
}

void unicodeChecks(std::string_view text) {
    const bool valid = unicode::isValidUTF8(text);
    if (valid) require(unicode::toUTF8(unicode::toUTF32(text)) == text);
    const auto t1 = unicode::trimWhiteSpace(text);
    const auto t2 = unicode::trimWhiteSpaceAndNewlines(text);
    // The trimmed text must be a view into the caller's buffer; a copy would fail this pointer
    // comparison.
    require(t1.data() >= text.data() && t1.data() + t1.size() <= text.data() + text.size());
    require(t2.size() <= t1.size());
    const auto boundaries = unicode::graphemeBoundaries(text);
    // Empty text must give exactly {0}: both ends are read without an emptiness check, and the
    // loop below refuses a repeated 0.
    require(boundaries.front() == 0 && boundaries.back() == text.size());
    for (std::size_t i = 1; i < boundaries.size(); ++i) require(boundaries[i - 1] < boundaries[i]);
    for (std::size_t max : {std::size_t{0}, std::size_t{1}, std::size_t{7}, text.size() / 2}) {
        const auto prefix = unicode::prefixFittingBytes(text, max);
        require(prefix.size() <= max || prefix.size() == text.size());
        // A cut must not fall inside a character: for valid text starting with a two-byte é, a
        // one-byte prefix at limit 1 fails here.
        if (valid) require(unicode::isValidUTF8(prefix));
    }
    (void)unicode::fold(text);
    (void)unicode::nfc(text);
    (void)unicode::uppercased(text);
}

void dateChecks(std::string_view text) {
    // Checks only that the written form parses again, not that it gives the same instant.
    if (auto at = dates::parseISO8601(text))
        require(dates::parseISO8601(dates::iso8601(*at, TimeZone::utc(), true)).has_value());
    (void)dates::parse(text, "yyyy:MM:dd HH:mm:ss", TimeZone::utc());
    (void)TimeZone::named(text);
}

void regexChecks(std::string_view data) {
    // A user pattern and a text, split at the first NUL.
    const auto cut = data.find('\0');
    const auto pattern = data.substr(0, cut);
    // With no NUL, cut + 1 would wrap to 0 and the pattern would also serve as the text.
    const auto text = cut == std::string_view::npos ? std::string_view{} : data.substr(cut + 1);
    try {
        const Regex re = Regex::fromUser(pattern, Regex::none, std::chrono::milliseconds(20));
        for (const auto& m : re.allMatches(text)) {
            require(m.begin() <= m.end() && m.end() <= text.size());
            for (std::size_t g = 0; g < m.groups.size(); ++g) (void)m.group(text, g);
        }
        (void)re.replaceAll(text, "<$0>");
    } catch (const RegexError&) {}
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > 4096) return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
    case 0: unicodeChecks(rest); break;
    case 1: dateChecks(rest); break;
    default: regexChecks(rest); break;
    }
    return 0;
}
