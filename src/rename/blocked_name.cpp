#include "rename/blocked_name.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "platform/hash.hpp"
#include "platform/unicode.hpp"
#include "rename/characters.hpp"

namespace varnelt {

namespace {

struct Separator {
    std::string text;    // in Normalization Form C
    std::size_t length;  // in characters
};

// Non-empty separators, longest first; equal lengths keep their order.
std::vector<Separator> ordered(const std::vector<std::string>& separators) {
    std::vector<Separator> out;
    for (const auto& s : separators)
        if (!s.empty()) out.push_back({unicode::nfc(s), unicode::graphemeCount(s)});
    std::stable_sort(out.begin(), out.end(),
                     [](const Separator& a, const Separator& b) { return a.length > b.length; });
    return out;
}

struct Separators {
    std::vector<Separator> ordered;
    // When every separator is one ASCII byte (but CR): which bytes they are.
    std::optional<std::array<bool, 128>> bytes;
};

// A stack cuts every name of a batch with the same separators: each thread keeps the last ones
// it ordered, found again by their exact texts.
const Separators& orderedOnce(const std::vector<std::string>& separators) {
    thread_local std::vector<std::string> given;
    thread_local Separators kept;
    if (kept.ordered.empty() || separators != given) {
        kept.ordered = ordered(separators);
        kept.bytes.emplace();
        kept.bytes->fill(false);
        for (const auto& sep : kept.ordered) {
            const auto byte = static_cast<unsigned char>(sep.text.front());
            if (sep.text.size() != 1 || byte >= 0x80 || byte == '\r') {
                kept.bytes.reset();
                break;
            }
            (*kept.bytes)[byte] = true;
        }
        given = separators;
    }
    return kept;
}

// The cut of an ASCII base without CR by separators of one byte each: there every byte is a
// character, and a separator is the byte itself.
BlockedName cutBytes(std::string_view base, const std::array<bool, 128>& separators) {
    BlockedName out;
    out.tokens.reserve(8);
    std::size_t tokenStart = 0;
    for (std::size_t i = 0; i < base.size();) {
        const bool separator = separators[static_cast<unsigned char>(base[i])];
        std::size_t end = i + 1;
        while (end < base.size() && separators[static_cast<unsigned char>(base[end])] == separator) ++end;
        out.tokens.push_back({separator ? NameToken::Kind::separator : NameToken::Kind::block,
                              std::string(base.substr(tokenStart, end - tokenStart))});
        tokenStart = i = end;
    }
    return out;
}

// Cuts `count` characters, `slice(from, to)` giving the text of characters [from, to).
template <class Slice>
BlockedName cut(std::size_t count, Slice slice, bool ascii, const std::vector<Separator>& seps) {
    BlockedName out;
    out.tokens.reserve(8);
    std::size_t tokenStart = 0;  // the character where the current token began
    auto tokenKind = NameToken::Kind::block;
    const auto close = [&](std::size_t end) {
        if (end > tokenStart) out.tokens.push_back({tokenKind, std::string(slice(tokenStart, end))});
        tokenStart = end;
    };
    for (std::size_t i = 0; i < count;) {
        std::size_t length = 1;
        auto kind = NameToken::Kind::block;
        for (const auto& sep : seps) {
            if (sep.length > count - i) continue;
            const std::string_view piece = slice(i, i + sep.length);
            if ((piece.front() == sep.text.front() && piece == sep.text) ||
                (!ascii && !unicode::isASCII(piece) && RenameText::same(piece, sep.text))) {
                length = sep.length;
                kind = NameToken::Kind::separator;
                break;
            }
        }
        if (kind != tokenKind) {
            close(i);
            tokenKind = kind;
        }
        i += length;
    }
    close(count);
    return out;
}

}  // namespace

bool NameToken::operator==(const NameToken& other) const {
    return kind == other.kind && RenameText::same(text, other.text);
}

BlockedName BlockedName::split(std::string_view base, const std::vector<std::string>& separators) {
    const auto& kept = orderedOnce(separators);
    const auto& seps = kept.ordered;
    // Separators are in Normalization Form C, and so is every ASCII piece: there bytes decide.
    const bool ascii = unicode::isASCII(base);
    // Without CR (which joins a following LF) each byte of an ASCII base is a character of its own.
    if (ascii && base.find('\r') == std::string_view::npos) {
        if (kept.bytes) return cutBytes(base, *kept.bytes);
        return cut(
            base.size(), [&](std::size_t from, std::size_t to) { return base.substr(from, to - from); }, ascii, seps);
    }
    const RenameText::Characters characters(base);
    return cut(
        characters.count(), [&](std::size_t from, std::size_t to) { return characters.slice(from, to); }, ascii, seps);
}

const std::vector<std::string>& BlockedName::defaultSeparators() {
    static const std::vector<std::string> separators = {"_", "-", " ", "."};
    return separators;
}

std::string BlockedName::text() const {
    std::string out;
    for (const auto& token : tokens) out += token.text;
    return out;
}

std::vector<std::string> BlockedName::blocks() const {
    std::vector<std::string> out;
    for (const auto& token : tokens)
        if (token.kind == NameToken::Kind::block) out.push_back(token.text);
    return out;
}

std::optional<std::size_t> BlockedName::blockTokenIndex(std::span<const NameToken> tokens, std::int64_t n) {
    const auto isBlock = [](const NameToken& token) { return token.kind == NameToken::Kind::block; };
    const auto count = static_cast<std::int64_t>(std::count_if(tokens.begin(), tokens.end(), isBlock));
    if (n < 0) n += count;  // no overflow: n is negative and count is not
    if (n < 0 || n >= count) return std::nullopt;
    for (std::size_t i = 0; i < tokens.size(); ++i)
        if (isBlock(tokens[i]) && n-- == 0) return i;
    return std::nullopt;
}

}  // namespace varnelt

std::size_t std::hash<varnelt::NameToken>::operator()(const varnelt::NameToken& token) const noexcept {
    return varnelt::hashCombine(static_cast<std::size_t>(token.kind), varnelt::RenameText::hash(token.text));
}

std::size_t std::hash<varnelt::BlockedName>::operator()(const varnelt::BlockedName& name) const noexcept {
    std::size_t h = name.tokens.size();
    for (const auto& token : name.tokens) h = varnelt::hashCombine(h, std::hash<varnelt::NameToken>{}(token));
    return h;
}
