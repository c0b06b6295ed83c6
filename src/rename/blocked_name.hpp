#pragma once
// A base name cut into blocks and the separators between them: IMG_0042-edit is the blocks IMG,
// 0042 and edit with the separators "_" and "-".
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varnelt {

struct NameToken {
    enum class Kind : std::uint8_t { block, separator };

    Kind kind = Kind::block;
    std::string text;  // never empty

    // Canonically equivalent texts are equal.
    bool operator==(const NameToken& other) const;
};

struct BlockedName {
    // Blocks and separators alternate; the texts joined give the base back exactly.
    std::vector<NameToken> tokens;

    // Cuts the base at the separators, longest separator first, comparing whole characters by
    // canonical equivalence. Empty separators are ignored; an empty base gives no tokens.
    static BlockedName split(std::string_view base, const std::vector<std::string>& separators);
    // "_", "-", " " and ".".
    static const std::vector<std::string>& defaultSeparators();

    std::string text() const;
    std::vector<std::string> blocks() const;
    // The position in `tokens` of block n, counting blocks from 0; a negative n counts from the
    // end (-1 is the last block). Absent outside the blocks.
    std::optional<std::size_t> blockTokenIndex(std::int64_t n) const { return blockTokenIndex(tokens, n); }
    static std::optional<std::size_t> blockTokenIndex(std::span<const NameToken> tokens, std::int64_t n);

    bool operator==(const BlockedName& other) const = default;
};

}  // namespace varnelt

template <>
struct std::hash<varnelt::NameToken> {
    std::size_t operator()(const varnelt::NameToken& token) const noexcept;
};

template <>
struct std::hash<varnelt::BlockedName> {
    std::size_t operator()(const varnelt::BlockedName& name) const noexcept;
};
