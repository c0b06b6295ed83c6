#include "rename/text_locating.hpp"

#include "platform/regex.hpp"
#include "platform/unicode.hpp"
#include "rename/characters.hpp"
#include "rename/like_characters.hpp"
#include "rename/user_patterns.hpp"

namespace varnelt::TextLocating {

namespace {

// The start of the code point after the one that begins at `at`.
std::size_t nextCodePoint(std::string_view text, std::size_t at) {
    std::size_t next = at;
    unicode::decodeOne(text, next);
    return next;
}

// Calls find(from) for the byte range of the next candidate match at or after `from`, keeps the
// candidates that begin and end on character boundaries, and goes on after each kept one; a
// candidate that cuts a character is skipped and the search resumes at the next code point.
template <class Find>
std::vector<CharacterRange> onBoundaries(std::string_view base, Find find) {
    const RenameText::Characters characters(base);
    std::vector<CharacterRange> out;
    std::size_t from = 0;
    while (from <= base.size()) {
        const auto found = find(from);
        if (!found) break;
        const auto [begin, end] = *found;
        const auto start = characters.indexAt(begin), stop = characters.indexAt(end);
        if (start && stop && end > begin) {
            out.push_back({*start, *stop});
            from = end;
        } else {
            if (begin >= base.size()) break;
            from = nextCodePoint(base, begin);
        }
    }
    return out;
}

// Whether ignoring case can join an ASCII text to nothing but ASCII in `text`: ASCII, private
// use, and the rest of Latin-1 but for the two that fold towards other letters (µ to Greek, ß to
// "ss"). None of these is a combining mark, and none folds to ASCII.
bool foldsApartFromASCII(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        if (static_cast<unsigned char>(text[at]) < 0x80) {
            ++at;
            continue;
        }
        const char32_t c = unicode::decodeOne(text, at);
        if (c == 0xB5 || c == 0xDF) return false;
        if (c > 0xFF && (c < 0xE000 || c > 0xF8FF)) return false;
    }
    return true;
}

// The text with A to Z lowered and every other byte kept, so that offsets stay where they were.
std::string asciiLowered(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

std::vector<CharacterRange> allRanges(std::string_view text, bool caseSensitive, std::string_view base,
                                      UserPatterns* patterns) {
    if (text.empty()) return {};
    const std::string t = unicode::nfc(text), b = unicode::nfc(base);
    if (caseSensitive && !LikeCharacters::hasMember(t)) {
        return onBoundaries(b, [&](std::size_t from) -> std::optional<std::pair<std::size_t, std::size_t>> {
            const auto at = std::string_view(b).find(t, from);
            if (at == std::string_view::npos) return std::nullopt;
            return std::make_pair(at, at + t.size());
        });
    }
    if (!caseSensitive && unicode::isASCII(t) && foldsApartFromASCII(b) && !LikeCharacters::hasMember(t)) {
        // An ASCII text ignoring case can only match ASCII, where case joins A to Z with a to z
        // alone: no pattern needed.
        const std::string needle = asciiLowered(t), lowered = asciiLowered(b);
        return onBoundaries(b, [&](std::size_t from) -> std::optional<std::pair<std::size_t, std::size_t>> {
            const auto at = std::string_view(lowered).find(needle, from);
            if (at == std::string_view::npos) return std::nullopt;
            return std::make_pair(at, at + needle.size());
        });
    }
    const std::string pattern = LikeCharacters::searchPattern(t);
    UserPatterns own;
    UserPatterns& compiled = patterns ? *patterns : own;
    const auto regex = compiled.regex(pattern, !caseSensitive);
    if (!regex) return {};
    try {
        return onBoundaries(b, [&](std::size_t from) -> std::optional<std::pair<std::size_t, std::size_t>> {
            const auto match = regex->firstMatch(b, from);
            if (!match) return std::nullopt;
            return std::make_pair(match->begin(), match->end());
        });
    } catch (const RegexError&) {
        // A literal's pattern cannot backtrack; should a search still give up, nothing is found.
        compiled.refuse(pattern, !caseSensitive);
        return {};
    }
}

std::vector<CharacterRange> countedRanges(const Anchor& anchor, std::string_view base, UserPatterns* patterns) {
    auto all = allRanges(anchor.text, anchor.caseSensitive, base, patterns);
    if (all.empty()) return all;
    switch (anchor.occurrence) {
    case Occurrence::first: return {all.front()};
    case Occurrence::last: return {all.back()};
    case Occurrence::all: return all;
    }
    return all;
}

std::optional<CharacterRange> singleRange(const Anchor& anchor, std::string_view base, UserPatterns* patterns) {
    const auto all = allRanges(anchor.text, anchor.caseSensitive, base, patterns);
    if (all.empty()) return std::nullopt;
    return anchor.occurrence == Occurrence::last ? all.back() : all.front();
}

std::optional<std::size_t> blockIndex(const BlockRef& ref, const std::vector<NameToken>& tokens) {
    if (const auto* index = std::get_if<BlockRef::Index>(&ref.payload))
        return BlockedName::blockTokenIndex(tokens, index->n);
    const auto& text = std::get<BlockRef::Text>(ref.payload).text;
    for (std::size_t i = 0; i < tokens.size(); ++i)
        if (tokens[i].kind == NameToken::Kind::block && RenameText::same(tokens[i].text, text)) return i;
    return std::nullopt;
}

CharacterRange blockRange(std::size_t k, const std::vector<NameToken>& tokens, std::string_view base) {
    std::size_t begin = 0;
    for (std::size_t i = 0; i < k && i < tokens.size(); ++i) begin += tokens[i].text.size();
    const std::size_t end = begin + (k < tokens.size() ? tokens[k].text.size() : 0);
    // Tokens split from the base cut it at character boundaries: count on the base itself.
    const RenameText::Characters characters(base);
    const auto start = characters.indexAt(begin), stop = characters.indexAt(end);
    if (start && stop) return {*start, *stop};
    // Tokens that are not the base's: count their own characters.
    std::size_t first = 0;
    for (std::size_t i = 0; i < k && i < tokens.size(); ++i) first += unicode::graphemeCount(tokens[i].text);
    return {first, first + (k < tokens.size() ? unicode::graphemeCount(tokens[k].text) : 0)};
}

}  // namespace varnelt::TextLocating
