#pragma once
// An old and a new name with their changed characters marked, for showing what a rename does.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnelt {

struct DiffPiece {
    enum class Kind : std::uint8_t { same, removed, added };

    Kind kind = Kind::same;
    std::string text;  // one or more characters

    bool operator==(const DiffPiece& other) const = default;
};

namespace NameDiff {

struct Pieces {
    std::vector<DiffPiece> oldPieces;  // the whole old name as same and removed pieces
    std::vector<DiffPiece> newPieces;  // the whole new name as same and added pieces

    bool operator==(const Pieces& other) const = default;
};

// A longest-common-subsequence diff of grapheme clusters in Normalization Form C (the pieces hold
// that form), smoothed so that one or two stray matching characters between changes, or a short
// unchanged run just before the extension's dot, show as changed. Time and memory grow with the
// product of the two lengths.
Pieces diff(std::string_view oldName, std::string_view newName);

}  // namespace NameDiff

}  // namespace varnelt

template <>
struct std::hash<varnelt::DiffPiece> {
    std::size_t operator()(const varnelt::DiffPiece& piece) const noexcept;
};
