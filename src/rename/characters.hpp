#pragma once
// Texts as the rename engine counts them: positions and lengths in extended grapheme clusters
// ("characters"), and texts equal when their Normalization Form C is.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnelt::RenameText {

// The character boundaries of a text, as byte offsets. The text must outlive the value.
class Characters {
public:
    explicit Characters(std::string_view text);

    std::string_view text() const { return text_; }
    std::size_t count() const { return oneByteEach_ ? text_.size() : bounds_.size() - 1; }
    // Byte offset of the boundary before character `index`; count() gives the end of the text.
    std::size_t offset(std::size_t index) const { return oneByteEach_ ? index : bounds_[index]; }
    std::string_view at(std::size_t index) const { return slice(index, index + 1); }
    // Characters [from, to).
    std::string_view slice(std::size_t from, std::size_t to) const {
        return text_.substr(offset(from), offset(to) - offset(from));
    }
    // The character index at a byte offset; absent when the offset is inside a character.
    std::optional<std::size_t> indexAt(std::size_t byteOffset) const;

private:
    std::string_view text_;
    bool oneByteEach_ = false;  // ASCII without CR: no boundaries kept
    std::vector<std::size_t> bounds_;
};

// Only ASCII and private-use characters (U+E000 to U+F8FF), which the engine uses as placeholders.
bool isASCIIOrPrivateUse(std::string_view text);

// Canonical equivalence: equal after Normalization Form C.
bool same(std::string_view a, std::string_view b);
bool same(const std::vector<std::string>& a, const std::vector<std::string>& b);
// A hash that agrees with same().
std::size_t hash(std::string_view text);

// The first Unicode scalar of a text (U+FFFD for a malformed start), or absent for "".
std::optional<char32_t> firstScalar(std::string_view text);

}  // namespace varnelt::RenameText
