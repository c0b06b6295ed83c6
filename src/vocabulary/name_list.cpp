/*
 * Turns typed text into a list of file names and finds the files that the list means. `names`
 * gives lowercased names without extension, and `match` expects them in that form, because it
 * lowers and cuts only the file names. A name of digits alone is compared as a number with the
 * digits at the end of a file's stem; other names must equal the whole stem.
 */
#include "vocabulary/name_list.hpp"

#include <algorithm>
#include <cctype>
#include <set>
#include <unordered_set>

#include "platform/unicode.hpp"

namespace varnelt::NameList {

namespace {

// Any 18 digits fit in a signed 64-bit integer, so `decimal` cannot overflow on a run cut to this
// length.
constexpr std::size_t kMaxTrailingDigits = 18;

// Straight and curly quotes split as well, so names pasted in quotes come out bare. An apostrophe
// within a name also splits it.
bool isSeparator(char32_t c) {
    switch (c) {
    case U',':
    case U';':
    case U'"':
    case U'\'':
    case U'\u201C':
    case U'\u201D':
    case U'\u2018':
    case U'\u2019': return true;
    default: return unicode::isWhiteSpaceOrNewline(c);
    }
}

bool isLetterOrNumber(char32_t c) { return unicode::isLetter(c) || unicode::isNumber(c); }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal number of ASCII digits, absent when it does not fit in a signed 64-bit integer.
std::optional<std::int64_t> decimal(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (char c : digits) {
        if (!isDigit(c)) return std::nullopt;
        const int d = c - '0';
        // Tests before multiplying, as signed overflow is undefined. With 922337203685477580 read
        // so far, a 7 is accepted and gives exactly INT64_MAX, while an 8 is refused.
        if (value > (INT64_MAX - d) / 10) return std::nullopt;
        value = value * 10 + d;
    }
    return value;
}

}  // namespace

std::string_view withoutExtension(std::string_view name) {
    const auto dot = name.rfind('.');
    // A leading dot starts a hidden file's name, not an extension: ".jpg" stays whole.
    if (dot == std::string_view::npos || dot == 0) return name;
    const std::string_view extension = name.substr(dot + 1);
    if (std::all_of(extension.begin(), extension.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        // "img.jpeg" is cut to "img"; "img." and "report.final2024" stay whole, their endings
        // having no or more than five characters.
        const bool cut = !extension.empty() && extension.size() <= 5 &&
                         std::all_of(extension.begin(), extension.end(),
                                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
        return cut ? name.substr(0, dot) : name;
    }
    // Counted in user-perceived characters; each must begin with a letter or a number.
    const auto bounds = unicode::graphemeBoundaries(extension);
    // The boundaries enclose the characters, so there is one more boundary than characters.
    const std::size_t characters = bounds.empty() ? 0 : bounds.size() - 1;
    if (characters < 1 || characters > 5) return name;
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
        // Only the first scalar is tested, as combining accents may follow it within one
        // character.
        const auto scalars = unicode::toUTF32(extension.substr(bounds[i], bounds[i + 1] - bounds[i]));
        if (scalars.empty() || !isLetterOrNumber(scalars.front())) return name;
    }
    return name.substr(0, dot);
}

std::vector<std::string> names(std::string_view text) {
    std::vector<std::string> result;
    std::unordered_set<std::string> seen;
    auto take = [&](const std::u32string& piece) {
        if (piece.empty()) return;
        const std::string lowered = unicode::lowercased(unicode::toUTF8(piece));
        // Lowering and cutting come before the repeat check, so "IMG_1.JPG" and "img_1.png" give
        // one "img_1".
        std::string name(withoutExtension(lowered));
        // The word "or" is taken as a joiner: "12 or 15" gives two names.
        if (name.empty() || name == "or") return;
        if (seen.insert(name).second) result.push_back(std::move(name));
    };
    std::u32string piece;
    for (char32_t c : unicode::toUTF32(text)) {
        if (isSeparator(c)) {
            take(piece);
            piece.clear();
        } else {
            piece.push_back(c);
        }
    }
    // The text may end without a separator, which leaves its last piece untaken.
    take(piece);
    return result;
}

std::optional<std::int64_t> trailingNumber(std::string_view name) {
    std::size_t start = name.size();
    while (start > 0 && isDigit(name[start - 1])) --start;
    if (start == name.size()) return std::nullopt;
    std::string_view digits = name.substr(start);
    // Keeps the low-order end of a long run, the part that differs between consecutive numbers.
    if (digits.size() > kMaxTrailingDigits) digits = digits.substr(digits.size() - kMaxTrailingDigits);
    return decimal(digits);
}

Match match(const std::vector<std::string>& names, const std::vector<std::filesystem::path>& files) {
    std::set<std::int64_t> numbers;
    std::unordered_set<std::string> words;
    auto isNumberName = [](const std::string& n) {
        if (n.empty()) return false;
        for (char c : n)
            if (!isDigit(c)) return false;
        return true;
    };
    // Numbers are compared by value, so "42" and "0042" both match "img_0042.jpg".
    for (const auto& n : names) {
        if (isNumberName(n)) {
            // A run of digits too long for 64 bits is no number and no word: it never matches.
            if (auto value = decimal(n)) numbers.insert(*value);
        } else {
            words.insert(n);
        }
    }

    Match result;
    std::set<std::filesystem::path> taken;
    std::unordered_set<std::string> metWords;
    std::set<std::int64_t> metNumbers;
    for (const auto& file : files) {
        const std::string lowered = unicode::lowercased(file.filename().string());
        const std::string stem(withoutExtension(lowered));
        bool found = false;
        if (words.count(stem) != 0) {
            metWords.insert(stem);
            found = true;
        } else if (auto number = trailingNumber(stem); number && numbers.count(*number) != 0) {
            metNumbers.insert(*number);
            found = true;
        }
        // A path listed twice is returned once, while different files with one stem, such as a
        // .jpg and a .png, are all returned, in the order given.
        if (found && taken.insert(file).second) result.found.push_back(file);
    }
    for (const auto& n : names) {
        bool met = false;
        if (isNumberName(n)) {
            // A digit run too long for 64 bits has no value here, so it is listed as missing.
            auto value = decimal(n);
            met = value && metNumbers.count(*value) != 0;
        } else {
            met = metWords.count(n) != 0;
        }
        if (!met) result.missing.push_back(n);
    }
    return result;
}

}  // namespace varnelt::NameList
