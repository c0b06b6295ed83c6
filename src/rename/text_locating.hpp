#pragma once
// Finding an anchor's text in a base name, and the block a BlockRef refers to. Positions count
// characters (extended grapheme clusters); every match begins and ends on a character boundary.
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "rename/blocked_name.hpp"
#include "rename/rename_operation.hpp"

namespace varnelt {

class UserPatterns;

// Characters [start, end) of a base name; position 0 is before its first character.
struct CharacterRange {
    std::size_t start = 0;
    std::size_t end = 0;

    bool operator==(const CharacterRange&) const = default;
};

namespace TextLocating {

// Every non-overlapping match of the text in the base, left to right. A search that ignores case,
// or one for a text holding a like character, runs the like-character pattern; any other is a
// plain search in which canonically equivalent characters are equal. An empty text finds nothing.
// `patterns` lends compiled patterns; without it each call compiles its own.
std::vector<CharacterRange> allRanges(std::string_view text, bool caseSensitive, std::string_view base,
                                      UserPatterns* patterns = nullptr);
// The first match only, the last only, or all, by the anchor's occurrence.
std::vector<CharacterRange> countedRanges(const Anchor& anchor, std::string_view base,
                                          UserPatterns* patterns = nullptr);
// The first match, or the last when the occurrence is `last`.
std::optional<CharacterRange> singleRange(const Anchor& anchor, std::string_view base,
                                          UserPatterns* patterns = nullptr);

// The position in `tokens` of the block the reference names, or none.
std::optional<std::size_t> blockIndex(const BlockRef& ref, const std::vector<NameToken>& tokens);
// The characters token k covers in the base the tokens were split from.
CharacterRange blockRange(std::size_t k, const std::vector<NameToken>& tokens, std::string_view base);

}  // namespace TextLocating

}  // namespace varnelt
