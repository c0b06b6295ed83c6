/*
 * Cuts a text into grapheme clusters and translates between byte offsets and character indexes.
 * The constructor decides once whether bytes and characters coincide; indexAt then either passes
 * the offset through or searches the stored boundaries. The free functions compare and hash by
 * canonical equivalence, so differently composed spellings of one text match.
 */
#include "rename/characters.hpp"

#include <algorithm>
#include <functional>

#include "platform/unicode.hpp"

namespace varnelt::RenameText {

// CR rules out the shortcut because CR LF is one grapheme cluster: "a\r\nb" has four bytes but
// three characters.
Characters::Characters(std::string_view text)
    : text_(text), oneByteEach_(unicode::isASCII(text) && text.find('\r') == std::string_view::npos) {
    if (!oneByteEach_) bounds_ = unicode::graphemeBoundaries(text);
}

std::optional<std::size_t> Characters::indexAt(std::size_t byteOffset) const {
    if (oneByteEach_) return byteOffset <= text_.size() ? std::optional<std::size_t>(byteOffset) : std::nullopt;
    // "e" plus U+0301 has bounds 0 and 3; offset 1 finds 3, differs, and is absent.
    const auto it = std::lower_bound(bounds_.begin(), bounds_.end(), byteOffset);
    if (it == bounds_.end() || *it != byteOffset) return std::nullopt;
    return static_cast<std::size_t>(it - bounds_.begin());
}

bool isASCIIOrPrivateUse(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        if (static_cast<unsigned char>(text[at]) < 0x80) {
            ++at;
            continue;
        }
        const char32_t c = unicode::decodeOne(text, at);
        if (c < 0xE000 || c > 0xF8FF) return false;
    }
    return true;
}

bool same(std::string_view a, std::string_view b) { return unicode::canonicallyEqual(a, b); }

bool same(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const std::string& x, const std::string& y) { return same(x, y); });
}

std::size_t hash(std::string_view text) {
    // The standard makes string and string_view hashes equal, so both branches agree.
    if (unicode::isNFC(text)) return std::hash<std::string_view>{}(text);
    return std::hash<std::string>{}(unicode::nfc(text));
}

std::optional<char32_t> firstScalar(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const std::u32string scalars = unicode::toUTF32(text.substr(0, std::min<std::size_t>(text.size(), 4)));
    return scalars.front();
}

}  // namespace varnelt::RenameText
