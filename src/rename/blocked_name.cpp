#include "rename/blocked_name.hpp"

#include <algorithm>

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

}  // namespace

bool NameToken::operator==(const NameToken& other) const {
    return kind == other.kind && RenameText::same(text, other.text);
}

BlockedName BlockedName::split(std::string_view base, const std::vector<std::string>& separators) {
    const auto seps = ordered(separators);
    const RenameText::Characters characters(base);
    const std::size_t count = characters.count();
    BlockedName out;
    for (std::size_t i = 0; i < count;) {
        std::size_t length = 1;
        auto kind = NameToken::Kind::block;
        for (const auto& sep : seps) {
            if (sep.length > count - i) continue;
            const std::string_view piece = characters.slice(i, i + sep.length);
            if (piece == sep.text || RenameText::same(piece, sep.text)) {
                length = sep.length;
                kind = NameToken::Kind::separator;
                break;
            }
        }
        const std::string_view piece = characters.slice(i, i + length);
        if (!out.tokens.empty() && out.tokens.back().kind == kind) out.tokens.back().text.append(piece);
        else out.tokens.push_back({kind, std::string(piece)});
        i += length;
    }
    return out;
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
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < tokens.size(); ++i)
        if (tokens[i].kind == NameToken::Kind::block) positions.push_back(i);
    const auto count = static_cast<std::int64_t>(positions.size());
    if (n < 0) n += count;  // no overflow: n is negative and count is not
    if (n < 0 || n >= count) return std::nullopt;
    return positions[static_cast<std::size_t>(n)];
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
