/*
 * Tells whether a path can be kept as text, and renders one for display by decoding it character
 * by character and rewriting what cannot be shown plainly.
 */
#include "platform/path_text.hpp"

#include "platform/digest.hpp"
#include "platform/unicode.hpp"

namespace varnelt {

bool isStorableAsText(const std::filesystem::path& path) { return unicode::isValidUTF8(path.native()); }

std::string escapedPathText(const std::filesystem::path& path) {
    static constexpr std::string_view replacement = "\xEF\xBF\xBD";  // U+FFFD itself
    const std::string_view text = path.native();
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t from = at;
        const char32_t c = unicode::decodeOne(text, at);
        const std::string_view bytes = text.substr(from, at - from);
        // U+FFFD also stands for bytes that could not be decoded, so the consumed bytes tell the
        // two apart: a name that really holds U+FFFD (EF BF BD) keeps it, while a stray FF byte
        // comes out as \xFF.
        const bool malformed = c == 0xFFFD && bytes != replacement;
        if (malformed || c < 0x20 || c == 0x7F) {
            for (const char b : bytes) {
                const auto u = static_cast<std::uint8_t>(b);
                out += "\\x" + digest::hex({&u, 1}, true);
            }
        } else if (c == '\\') {
            out += "\\\\";
        } else {
            out += bytes;
        }
    }
    return out;
}

}  // namespace varnelt
