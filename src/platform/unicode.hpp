#pragma once
// Unicode services over ICU for UTF-8 text.
#include <compare>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnelt::unicode {

// Only ASCII bytes: such a text is its own Normalization Form C, and every byte but CR is a
// character of its own.
bool isASCII(std::string_view text);
// Normalization Form C; a text already in it (isNFC) comes back unchanged without the full pass.
std::string nfc(std::string_view text);
std::string nfd(std::string_view text);
// True when the text is valid UTF-8 in Normalization Form C; quick for ASCII.
bool isNFC(std::string_view text);
// Canonical equivalence: the texts are equal in Normalization Form C.
bool canonicallyEqual(std::string_view a, std::string_view b);

// Folding without a locale: case folding and/or removal of diacritics, so that "DATA", "Data"
// and "data" fold alike, and so do "città" and "CITTA". Nothing is trimmed.
std::string fold(std::string_view text, bool caseInsensitive = true, bool diacriticInsensitive = true);
std::string lowercased(std::string_view text);  // locale-independent
std::string uppercased(std::string_view text);  // locale-independent

// The two trim sets used throughout the system.
// White space: tab and the space separators (general category Zs).
bool isWhiteSpace(char32_t c);
// White space with newlines: the above plus LF, VT, FF, CR, NEL, LINE and PARAGRAPH SEPARATOR.
bool isWhiteSpaceOrNewline(char32_t c);
std::string_view trimWhiteSpace(std::string_view text);
// General categories L* (letters) and N* (numbers: digits, letter numbers and other numerals).
bool isLetter(char32_t c);
bool isNumber(char32_t c);
// The Lowercase and Uppercase properties.
bool isLowercase(char32_t c);
bool isUppercase(char32_t c);
std::string_view trimWhiteSpaceAndNewlines(std::string_view text);
// The text without any white space or newline, anywhere in it.
std::string removingWhiteSpaceAndNewlines(std::string_view text);
// General category Cc (the C0 and C1 controls and DEL).
bool isControl(char32_t c);
// General category Cf (format characters such as U+200B, U+200E, U+FEFF).
bool isFormat(char32_t c);
// The binary properties White_Space (spaces, tab, line breaks, no-break spaces), Emoji and
// Emoji_Presentation.
bool hasWhiteSpaceProperty(char32_t c);
bool isEmoji(char32_t c);
bool isEmojiPresentation(char32_t c);

bool isValidUTF8(std::string_view text);
// UTF-16 bytes in the given byte order as UTF-8; absent for an odd length or a lone surrogate.
std::optional<std::string> fromUTF16(std::string_view bytes, bool bigEndian);
// Decodes UTF-8; malformed sequences become U+FFFD.
std::u32string toUTF32(std::string_view text);
std::string toUTF8(std::u32string_view text);
void appendUTF8(std::string& out, char32_t c);
// The code point at byte offset `at`, which moves past it; a malformed sequence gives U+FFFD and
// moves past its longest valid beginning (at least one byte). `at` must be below text.size().
char32_t decodeOne(std::string_view text, std::size_t& at);
std::size_t codePointCount(std::string_view text);

// Extended grapheme clusters (user-perceived characters).
// Byte offsets of every cluster boundary, from 0 to text.size() inclusive.
std::vector<std::size_t> graphemeBoundaries(std::string_view text);
std::size_t graphemeCount(std::string_view text);
// The longest prefix that is at most maxBytes long and ends on a cluster boundary.
std::string_view prefixFittingBytes(std::string_view text, std::size_t maxBytes);

// The order a file browser shows names in: the user's collation (LC_ALL, LC_COLLATE or LANG;
// the root collation without one), letter case ignored, accents kept, runs of digits compared
// by value, so "IMG_2" < "IMG_10" and "foto" == "Foto". Different names may compare equivalent.
std::weak_ordering compareFileNames(std::string_view a, std::string_view b);
// The same order with the collator's ties broken by code point (byte order of the UTF-8), so it
// is a strict weak order even for names such as "Foto" and "foto" or the NFC and NFD forms of
// one name; only identical texts compare equal. This is the form to sort with.
std::strong_ordering orderFileNames(std::string_view a, std::string_view b);
inline bool fileNameLess(std::string_view a, std::string_view b) { return orderFileNames(a, b) < 0; }
// The collation key of a name: two keys compare byte by byte (as std::string does) exactly as
// compareFileNames compares their names. Sorting many names by keys worked out once is several
// times faster than collating every pair the sort compares.
std::string fileNameSortKey(std::string_view name);

}  // namespace varnelt::unicode
