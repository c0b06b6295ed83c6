/*
 * Turns the values of template variables into text. metadata() chooses by the stored type:
 * integers are padded through Counter, doubles go to number(), instants to numericDate() and, if
 * that declines, to a cached DateFormatter, and texts to the author styles. frame() works from the
 * base name alone. A format that does not suit a number or text gives invalidFormat together with
 * the plain text, so a caller still has something to use. The formatter cache is the only shared
 * state, and its mutex guards it.
 */
#include "rename/variable_format.hpp"

#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <vector>

#include "platform/hash.hpp"
#include "platform/unicode.hpp"
#include "rename/characters.hpp"
#include "rename/counter.hpp"

namespace varnelt {

bool VariableValue::operator==(const VariableValue& other) const {
    // Texts are compared by RenameText::same, not byte by byte. The hash at the end uses
    // RenameText::hash to go with it; change the two together, or equal values may land in
    // different buckets.
    return kind == other.kind && RenameText::same(text, other.text);
}

namespace VariableFormat {

namespace {

// x rounded to n digits after the point, without trailing zeros or a trailing point.
std::string decimal(double x, int digits) {
    // Ample for the callers here: number() lets through only magnitudes below 1e9, with two
    // decimals at most, so the conversion's error code is not looked at.
    char buf[64];
    const auto result = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, digits);
    std::string text(buf, result.ptr);
    // Zeros are stripped only after a point: 8 with one digit is "8.0" and becomes "8", while
    // "100" made with no digits keeps its zeros.
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    return text;
}

// Hours, minutes and seconds: 3725 gives "01-02-05". Hours are not wrapped into days and may take
// more than two digits.
std::string seconds(std::int64_t s) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%02" PRId64 "-%02" PRId64 "-%02" PRId64, s / 3600, (s % 3600) / 60, s % 60);
    return buf;
}

VariableValue number(MetadataKey key, double x, const std::optional<std::string>& format) {
    // The bound also keeps the cast to a 64-bit integer below in range.
    if (!std::isfinite(x) || std::fabs(x) >= 1e9) return VariableValue::missing();
    std::string text;
    // A format is refused unless a case accepts it, and only duration does, for "s".
    bool formatAccepted = !format;
    switch (key) {
    case MetadataKey::shutter: {
        // Keeps 1 / x below a billion for the fraction that follows. Zero itself passes and is
        // written "0".
        if (x != 0 && std::fabs(x) <= 1e-9) return VariableValue::missing();
        text = decimal(x, 1);
        if (x > 0 && x < 1) {
            const double m = std::round(1 / x);
            // Written as a fraction only when 1 / x is within 3% of a whole number of at least 2.
            // 0.004 gives 250 and "1-250"; 0.3 gives 3.33, which is 11% off 3, and stays "0.3".
            if (m >= 2 && std::fabs(1 / x - m) / m < 0.03) text = "1-" + decimal(m, 0);
        }
        break;
    }
    case MetadataKey::aperture: text = decimal(x, 1); break;
    case MetadataKey::focal: text = decimal(std::round(x), 0); break;
    case MetadataKey::duration: {
        // 90.4 rounds to 90, written "90" with the format "s" and "00-01-30" otherwise.
        const auto s = static_cast<std::int64_t>(std::round(x));
        if (format == "s") {
            text = std::to_string(s);
            formatAccepted = true;
        } else {
            text = seconds(s);
        }
        break;
    }
    default: text = decimal(x, 2); break;
    }
    return formatAccepted ? VariableValue::value(std::move(text)) : VariableValue::invalidFormat(std::move(text));
}

// Compares whole words, so "photography" is kept as part of a name.
bool isCreditWord(std::string_view word) {
    const std::string lower = unicode::lowercased(word);
    return lower == "(c)" || lower == "copyright" || lower == "photo" || lower == "by" || lower == ":";
}

// Accepts numbers of any script. An empty word would pass too, but authorText() tests for that
// first.
bool isAllNumeric(std::string_view word) {
    for (char32_t c : unicode::toUTF32(word))
        if (!unicode::isNumber(c)) return false;
    return true;
}

// The first character of a word upper-cased, and the rest of it.
std::pair<std::string, std::string_view> splitFirst(std::string_view word) {
    // The word must not be empty. The second half of the result is a view into it, so the word has
    // to outlive the result.
    const RenameText::Characters characters(word);
    return {unicode::uppercased(characters.at(0)), word.substr(characters.offset(1))};
}

}  // namespace

std::optional<std::int64_t> readInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // A sign alone is not a number.
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    // Read the magnitude unsigned so that the most negative value fits.
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    // A digit string too long for 64 unsigned bits ends here, as from_chars reports it out of
    // range.
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    constexpr std::uint64_t maxPositive = static_cast<std::uint64_t>(INT64_MAX);
    if (!negative) {
        if (magnitude > maxPositive) return std::nullopt;
        return static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > maxPositive + 1) return std::nullopt;
    // The magnitude 9223372036854775808 is allowed only with a minus. It does not fit a signed
    // integer, so INT64_MIN is returned directly instead of being negated.
    return magnitude == maxPositive + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
}

VariableValue metadata(MetadataKey key, const MetadataValue& value, const std::optional<std::string>& format,
                       const TimeZone& fileCalendar) {
    if (const auto* i = std::get_if<std::int64_t>(&value.value)) {
        if (!format) return VariableValue::value(std::to_string(*i));
        // For an integer the format is a padding width, as in {iso:5}. Anything but a whole number
        // of zero or more leaves the number unpadded and marks the format invalid.
        const auto padding = readInteger(*format);
        if (!padding || *padding < 0) return VariableValue::invalidFormat(std::to_string(*i));
        return VariableValue::value(Counter{.padding = *padding}.text(*i));
    }
    if (const auto* x = std::get_if<double>(&value.value)) return number(key, *x, format);
    if (const auto* d = std::get_if<Instant>(&value.value)) {
        const TimeZone calendar = key == MetadataKey::date ? RenameEngine::CaptureTime::calendar() : fileCalendar;
        const std::string_view pattern = format ? std::string_view(*format) : "yyyy-MM-dd";
        // Tried first because it needs neither the cache lock nor a formatter; an empty result
        // only means the pattern needs the engine.
        if (auto text = numericDate(pattern, *d, calendar)) return VariableValue::value(std::move(*text));
        const auto formatter = DateFormatterCache::formatter(pattern, calendar);
        return VariableValue::value(formatter->format(*d));
    }
    // The other types have returned by now, so the value must be text for this dereference to
    // hold.
    const std::string& text = *value.asText();
    if (!format) return VariableValue::value(text);
    // The author is the only text that takes a format.
    if (key != MetadataKey::author) return VariableValue::invalidFormat(text);
    const auto style = authorStyle(*format);
    if (!style) return VariableValue::invalidFormat(text);
    if (auto author = authorText(text, *style)) return VariableValue::value(std::move(*author));
    return VariableValue::missing();
}

std::optional<std::string> numericDate(std::string_view pattern, Instant at, const TimeZone& zone) {
    struct Field {
        char letter;
        std::size_t count;
    };
    // The pattern is read completely before anything is written, so an unsupported part late in it
    // leaves no half-made date. "yyyy-MM" becomes y with 4, the mark "-", and M with 2.
    std::vector<Field> fields;  // a letter run, or a mark with count 0
    for (std::size_t i = 0; i < pattern.size();) {
        const char c = pattern[i];
        std::size_t n = 1;
        while (i + n < pattern.size() && pattern[i + n] == c) ++n;
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter) {
            // A quote starts quoted text; past ASCII the pattern goes to the engine.
            if (c == '\'' || static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
            fields.push_back({c, 0});
            // Moves one byte even within a run of equal marks, so "--" is written as two.
            ++i;
            continue;
        }
        // Longer runs, such as MMM for a month's name, and other letters are left to the engine.
        const bool known = (c == 'y' && (n == 1 || n == 2 || n == 4)) || (c == 'S' && n <= 3) ||
                           ((c == 'M' || c == 'd' || c == 'H' || c == 'm' || c == 's') && n <= 2);
        if (!known) return std::nullopt;
        fields.push_back({c, n});
        i += n;
    }
    if (fields.empty()) return std::nullopt;
    // An instant lies between the years 1677 and 2262: Gregorian and four digits for the engine too.
    const dates::CivilTime t = dates::civil(at, zone);
    const auto sinceEpoch = at.time_since_epoch();
    // Floor, not truncation, keeps this within 0 to 999 before 1970 as well: a quarter second
    // before the epoch is -250 less -1000, so 750.
    const auto milliseconds = static_cast<unsigned>((std::chrono::floor<std::chrono::milliseconds>(sinceEpoch) -
                                                     std::chrono::floor<std::chrono::seconds>(sinceEpoch))
                                                        .count());
    std::string out;
    // Pads but never cuts: 7 in width 2 is "07", and 12 in width 1 is "12".
    const auto put = [&](unsigned value, std::size_t width) {
        const std::string digits = std::to_string(value);
        if (digits.size() < width) out.append(width - digits.size(), '0');
        out += digits;
    };
    for (const auto& f : fields) {
        switch (f.count == 0 ? '\0' : f.letter) {
        case '\0': out += f.letter; break;
        case 'y':
            put(f.count == 2 ? static_cast<unsigned>(t.year % 100) : static_cast<unsigned>(t.year), f.count);
            break;
        case 'M': put(t.month, f.count); break;
        case 'd': put(t.day, f.count); break;
        case 'H': put(t.hour, f.count); break;
        case 'm': put(t.minute, f.count); break;
        case 's': put(t.second, f.count); break;
        // Drops digits without rounding: 987 ms gives "9", "98" or "987".
        case 'S': put(milliseconds / (f.count == 1 ? 100 : f.count == 2 ? 10 : 1), f.count); break;
        default: return std::nullopt;
        }
    }
    return out;
}

// Scans bytes from the end, which works for UTF-8 because no byte of a longer character is an
// ASCII digit. IMG_0042-edit gives "0042".
VariableValue frame(std::string_view base, const std::optional<std::string>& format) {
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t end = base.size();
    while (end > 0 && !isDigit(base[end - 1])) --end;
    if (end == 0) return VariableValue::missing();
    std::size_t start = end;
    while (start > 0 && isDigit(base[start - 1])) --start;
    const std::string digits(base.substr(start, end - start));
    if (!format) return VariableValue::value(digits);
    const auto n = readInteger(*format);
    if (!n || *n < 1 || *n > 20) return VariableValue::invalidFormat(digits);
    const auto width = static_cast<std::size_t>(*n);
    // Cutting keeps the rightmost digits: "0042" becomes "42" at width 2 and "000042" at width 6.
    if (digits.size() >= width) return VariableValue::value(digits.substr(digits.size() - width));
    return VariableValue::value(std::string(width - digits.size(), '0') + digits);
}

std::optional<AuthorStyle> authorStyle(std::string_view format) {
    const std::string name = unicode::lowercased(unicode::nfc(format));
    if (name == "joined" || name == "unito") return AuthorStyle::joined;
    if (name == "surname" || name == "cognome") return AuthorStyle::surname;
    if (name == "initials" || name == "iniziali") return AuthorStyle::initials;
    return std::nullopt;
}

std::optional<std::string> authorText(std::string_view text, AuthorStyle style) {
    std::vector<std::string> words;
    std::string word;
    // Credit words and numbers are dropped as each word ends, so the styles below see only the
    // words of the name.
    const auto endWord = [&] {
        if (!word.empty() && !isCreditWord(word) && !isAllNumeric(word)) words.push_back(word);
        word.clear();
    };
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t from = at;
        const char32_t c = unicode::decodeOne(text, at);
        // The sign also separates words, so "©anna" still gives "anna".
        if (c == U'\u00A9' || unicode::hasWhiteSpaceProperty(c)) endWord();
        else word.append(text.substr(from, at - from));
    }
    // The last word has no separator after it and would be lost without this call.
    endWord();
    if (words.empty()) return std::nullopt;
    std::string out;
    switch (style) {
    case AuthorStyle::joined:
        for (const auto& w : words) {
            // Only the first character is changed, so "McCoy" keeps its inner capital.
            const auto [first, rest] = splitFirst(w);
            out += first;
            out += rest;
        }
        break;
    case AuthorStyle::surname: {
        // Takes the last word alone: "anna de luca" gives "Luca".
        const auto [first, rest] = splitFirst(words.back());
        out = first + std::string(rest);
        break;
    }
    case AuthorStyle::initials:
        for (const auto& w : words) out += splitFirst(w).first;
        break;
    }
    return out;
}

}  // namespace VariableFormat

namespace DateFormatterCache {

namespace {

struct Cache {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<const DateFormatter>, std::less<>> formatters;
};

Cache& cache() {
    // Built on first use; the language makes that initialisation thread-safe.
    static Cache instance;
    return instance;
}

}  // namespace

std::shared_ptr<const DateFormatter> formatter(std::string_view pattern, const TimeZone& zone) {
    const std::string key = std::string(pattern) + "|gregorian|" + zone.identifier();
    auto& c = cache();
    const std::lock_guard lock(c.mutex);
    if (const auto it = c.formatters.find(key); it != c.formatters.end()) return it->second;
    // Made while the lock is held, so two threads never build the same formatter at once.
    auto made = std::make_shared<const DateFormatter>(pattern, zone);
    // Checked before inserting, so the map can reach 65 entries. Clearing is harmless to callers,
    // whose shared_ptr keeps a formatter alive.
    if (c.formatters.size() > 64) c.formatters.clear();
    c.formatters.emplace(key, made);
    return made;
}

std::size_t size() {
    auto& c = cache();
    const std::lock_guard lock(c.mutex);
    return c.formatters.size();
}

}  // namespace DateFormatterCache

}  // namespace varnelt

std::size_t std::hash<varnelt::VariableValue>::operator()(const varnelt::VariableValue& value) const noexcept {
    return varnelt::hashCombine(static_cast<std::size_t>(value.kind), varnelt::RenameText::hash(value.text));
}
