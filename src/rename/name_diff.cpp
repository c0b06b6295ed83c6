/*
 * Compares two names character by character and sorts the result into one list of pieces per name.
 * diff composes both texts, a common-subsequence table yields steps in reading order, smoothed
 * turns short matches into changes, and append joins neighbouring steps of one kind. The steps
 * hold views into the two composed strings, so those must live until the pieces have copied their
 * text.
 */
#include "rename/name_diff.hpp"

#include <algorithm>

#include "platform/hash.hpp"
#include "platform/unicode.hpp"
#include "rename/characters.hpp"

namespace varnelt {

namespace {

using Kind = DiffPiece::Kind;

struct Step {
    Kind kind;
    std::string_view character;
};

std::vector<std::string_view> charactersOf(const std::string& text) {
    const RenameText::Characters characters(text);
    std::vector<std::string_view> out;
    out.reserve(characters.count());
    for (std::size_t i = 0; i < characters.count(); ++i) out.push_back(characters.at(i));
    return out;
}

std::vector<Step> longestCommonSteps(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
    const std::size_t n = a.size(), m = b.size(), width = m + 1;
    // Cell (i, j) holds the longest common length of the first i characters of a and the first j
    // of b; row 0 and column 0 stay zero for the empty prefixes.
    std::vector<std::uint32_t> table((n + 1) * width, 0);
    const auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return table[i * width + j]; };
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < m; ++j)
            at(i + 1, j + 1) = a[i] == b[j] ? at(i, j) + 1 : std::max(at(i, j + 1), at(i + 1, j));
    std::vector<Step> steps;
    steps.reserve(n + m);
    std::size_t i = n, j = m;
    while (i > 0 || j > 0) {
        if (i > 0 && j > 0 && a[i - 1] == b[j - 1] && at(i, j) == at(i - 1, j - 1) + 1) {
            steps.push_back({Kind::same, a[--i]});
            --j;
        } else if (j > 0 && (i == 0 || at(i, j - 1) >= at(i - 1, j))) {
            // On a tie the walk back takes the added character first, so after the reversal
            // removals come before additions: a to b gives removed a, added b.
            steps.push_back({Kind::added, b[--j]});
        } else {
            steps.push_back({Kind::removed, a[--i]});
        }
    }
    std::reverse(steps.begin(), steps.end());
    return steps;
}

// One or two matching characters between changes say nothing; neither does a short unchanged
// stretch right before the extension, as in a1.jpg and b1.jpg.
std::vector<Step> smoothed(const std::vector<Step>& steps) {
    std::vector<Step> out;
    out.reserve(steps.size() + 4);
    // The run goes out twice, as removed and as added, so both names keep their whole text.
    const auto asChanged = [&](std::size_t from, std::size_t to) {
        for (std::size_t k = from; k < to; ++k) out.push_back({Kind::removed, steps[k].character});
        for (std::size_t k = from; k < to; ++k) out.push_back({Kind::added, steps[k].character});
    };
    const std::size_t t = steps.size();
    for (std::size_t s = 0; s < t;) {
        if (steps[s].kind != Kind::same) {
            out.push_back(steps[s++]);
            continue;
        }
        std::size_t e = s;
        while (e < t && steps[e].kind == Kind::same) ++e;
        // A value of e stands for a run without a dot.
        std::size_t lastDot = e;
        for (std::size_t k = s; k < e; ++k)
            if (steps[k].character == ".") lastDot = k;
        // For a1.jpg and b1.jpg the run 1.jpg spans steps 2 to 7 with its dot at 3: the 1 turns
        // into a change and .jpg stays the same.
        if (e == t && s > 0 && lastDot != e && (lastDot - s == 1 || lastDot - s == 2)) {
            asChanged(s, lastDot);
            out.insert(out.end(), steps.begin() + static_cast<std::ptrdiff_t>(lastDot),
                       steps.begin() + static_cast<std::ptrdiff_t>(e));
        } else if (e < t && e - s <= 2) {
            // A run that opens the names counts too: in a1 and a2 the shared a shows as changed.
            asChanged(s, e);
        } else {
            out.insert(out.end(), steps.begin() + static_cast<std::ptrdiff_t>(s),
                       steps.begin() + static_cast<std::ptrdiff_t>(e));
        }
        s = e;
    }
    return out;
}

void append(std::vector<DiffPiece>& pieces, const Step& step) {
    if (pieces.empty() || pieces.back().kind != step.kind) pieces.push_back({step.kind, {}});
    pieces.back().text += step.character;
}

}  // namespace

NameDiff::Pieces NameDiff::diff(std::string_view oldName, std::string_view newName) {
    const std::string oldText = unicode::nfc(oldName), newText = unicode::nfc(newName);
    const auto steps = smoothed(longestCommonSteps(charactersOf(oldText), charactersOf(newText)));
    Pieces pieces;
    for (const auto& step : steps) {
        // For a1.jpg and b1.jpg the steps begin removed a, added b, removed 1, added 1; splitting
        // them by name lets append merge them into a1 and b1.
        if (step.kind != Kind::added) append(pieces.oldPieces, step);
        if (step.kind != Kind::removed) append(pieces.newPieces, step);
    }
    return pieces;
}

}  // namespace varnelt

std::size_t std::hash<varnelt::DiffPiece>::operator()(const varnelt::DiffPiece& piece) const noexcept {
    return varnelt::hashCombine(static_cast<std::size_t>(piece.kind), std::hash<std::string>{}(piece.text));
}
