#pragma once
// Characters that different programs and keyboards use for the same visible text: spaces,
// apostrophes and dashes. A search for an anchor's text lets each member stand for its group.
// EdgeSpace tells whether a searched text begins or ends with white space.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rename/rename_operation.hpp"

namespace varnelt {

namespace LikeCharacters {

// Spaces, apostrophes and dashes, each group's members in table order.
const std::array<std::span<const char32_t>, 3>& groups();
// The group of a whole character (a member followed by a combining mark is another character).
std::optional<std::size_t> groupOf(std::string_view character);

// True when some character of the text belongs to a group.
bool hasMember(std::string_view text);
// A regular expression for the text: runs of other characters escaped, each group member
// replaced by a class of its whole group: it's -> it[\x{27}\x{2bc}\x{2018}\x{2019}]s.
std::string searchPattern(std::string_view text);
// "\x{h}" for every Unicode scalar of the text, h in lower-case hexadecimal without leading zeros
// (ICU writes a code point as \x{h}; it has no \u{h}).
std::vector<std::string> scalarEscapes(std::string_view text);

}  // namespace LikeCharacters

class EdgeSpace {
public:
    enum Value : std::uint8_t { leading, trailing, both };

    constexpr EdgeSpace(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // Which ends of the text are white space (a character whose first scalar has the property
    // White_Space); none for an empty text, a text of white space only, or neither end.
    static std::optional<EdgeSpace> of(std::string_view text);
    // The anchors an operation searches for, in order (deleteBetween: its first, then its second).
    static std::vector<Anchor> anchors(const RenameOperation& operation);
    // The EdgeSpace of the first of those anchors whose text has one.
    static std::optional<EdgeSpace> ofOperation(const RenameOperation& operation);

private:
    Value value_;
};

}  // namespace varnelt
