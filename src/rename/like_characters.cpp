/*
 * Treats look-alike spaces, apostrophes and dashes as interchangeable in search patterns, and
 * finds anchors with white space at an edge. The three groups are the single source: one table
 * inverts them for lookup by scalar, another turns them into regex classes, and both use the
 * position in groups() as the group number. searchPattern walks a text by character and swaps each
 * member for its group's class. EdgeSpace collects the anchors of an operation and reports the
 * first one with a white edge.
 */
#include "rename/like_characters.hpp"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

#include "platform/regex.hpp"
#include "platform/unicode.hpp"
#include "rename/characters.hpp"

namespace varnelt {

namespace LikeCharacters {

namespace {

// A scalar belongs in one group only, since memberGroups() keeps the first entry. Members have to
// stay at or below U+FFFF, because groupOf turns away characters longer than three bytes.
constexpr char32_t kSpaces[] = {0x0020, 0x00A0, 0x202F, 0x2007, 0x2009};
constexpr char32_t kApostrophes[] = {0x0027, 0x2019, 0x2018, 0x02BC};
constexpr char32_t kDashes[] = {0x002D, 0x2010, 0x2011, 0x2012, 0x2013, 0x2014, 0x2212};

const std::unordered_map<char32_t, std::size_t>& memberGroups() {
    static const auto table = [] {
        std::unordered_map<char32_t, std::size_t> t;
        for (std::size_t g = 0; g < groups().size(); ++g)
            for (char32_t c : groups()[g]) t.emplace(c, g);
        return t;
    }();
    return table;
}

std::string escape(char32_t c) {
    // Even a full 32-bit value needs only eight hex digits and the terminator, so the text cannot
    // be cut short.
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(c));
    return std::string("\\x{") + hex + "}";
}

// The class of a group: its members' escapes in ascending code-point order.
const std::array<std::string, 3>& groupClasses() {
    static const auto classes = [] {
        std::array<std::string, 3> out;
        for (std::size_t g = 0; g < groups().size(); ++g) {
            // Sorts a copy, which leaves the group's own order alone. The apostrophes become
            // [\x{27}\x{2bc}\x{2018}\x{2019}].
            std::vector<char32_t> members(groups()[g].begin(), groups()[g].end());
            std::sort(members.begin(), members.end());
            out[g].push_back('[');
            for (char32_t c : members) out[g] += escape(c);
            out[g] += "]";
        }
        return out;
    }();
    return classes;
}

// Calls visit(character, group) for every character of the text.
template <class Visit>
void forEachCharacter(std::string_view text, Visit visit) {
    const RenameText::Characters characters(text);
    for (std::size_t i = 0; i < characters.count(); ++i) {
        const auto c = characters.at(i);
        visit(c, groupOf(c));
    }
}

}  // namespace

const std::array<std::span<const char32_t>, 3>& groups() {
    // The spans do not own their scalars; they stay valid because the arrays have static storage.
    static const std::array<std::span<const char32_t>, 3> all = {std::span<const char32_t>(kSpaces),
                                                                 std::span<const char32_t>(kApostrophes),
                                                                 std::span<const char32_t>(kDashes)};
    return all;
}

std::optional<std::size_t> groupOf(std::string_view character) {
    // Every member is a single scalar of at most three bytes.
    if (character.empty() || character.size() > 3) return std::nullopt;
    char32_t scalar = static_cast<unsigned char>(character[0]);
    // A single ASCII byte is its own scalar and skips the decoding.
    if (character.size() > 1 || scalar >= 0x80) {
        const std::u32string scalars = unicode::toUTF32(character);
        // An apostrophe followed by a combining accent is one character of two scalars; it belongs
        // to no group and is matched literally.
        if (scalars.size() != 1) return std::nullopt;
        scalar = scalars.front();
    }
    const auto& table = memberGroups();
    const auto it = table.find(scalar);
    if (it == table.end()) return std::nullopt;
    return it->second;
}

bool hasMember(std::string_view text) {
    // Anchors are mostly ASCII without CR, where every byte is a character of its own.
    if (unicode::isASCII(text) && text.find('\r') == std::string_view::npos) {
        // Gives the answer of the general path below without computing character boundaries, and
        // stops at the first member.
        for (std::size_t i = 0; i < text.size(); ++i)
            if (groupOf(text.substr(i, 1))) return true;
        return false;
    }
    bool found = false;
    forEachCharacter(text, [&](std::string_view, std::optional<std::size_t> group) { found = found || group; });
    return found;
}

// Plain characters gather in pending and are escaped as one run when a member arrives. "a-b"
// yields escaped "a", the dash class, then escaped "b".
std::string searchPattern(std::string_view text) {
    std::string pattern, pending;
    forEachCharacter(text, [&](std::string_view c, std::optional<std::size_t> group) {
        if (!group) {
            pending.append(c);
            return;
        }
        pattern += escapePattern(pending);
        pending.clear();
        pattern += groupClasses()[*group];
    });
    // Writes out what follows the last member; without it, a text with no members would give an
    // empty pattern.
    pattern += escapePattern(pending);
    return pattern;
}

// Works by scalar and not by character: "e" plus U+0301 gives two entries, \x{65} and \x{301}.
std::vector<std::string> scalarEscapes(std::string_view text) {
    std::vector<std::string> out;
    for (char32_t c : unicode::toUTF32(text)) out.push_back(escape(c));
    return out;
}

}  // namespace LikeCharacters

namespace {

// Only the first scalar decides, so a space carrying a combining mark still counts as white. An
// empty text does not.
bool isWhiteCharacter(std::string_view character) {
    const auto first = RenameText::firstScalar(character);
    return first && unicode::hasWhiteSpaceProperty(*first);
}

}  // namespace

std::optional<EdgeSpace> EdgeSpace::of(std::string_view text) {
    const RenameText::Characters characters(text);
    const std::size_t count = characters.count();
    bool allWhite = true;
    for (std::size_t i = 0; i < count && allWhite; ++i) allWhite = isWhiteCharacter(characters.at(i));
    // A text of nothing but white space has no inner part to set an edge against, so it reports
    // none. By contrast " a" is leading, "a " trailing and " a " both.
    if (count == 0 || allWhite) return std::nullopt;
    const bool lead = isWhiteCharacter(characters.at(0)), trail = isWhiteCharacter(characters.at(count - 1));
    if (lead && trail) return both;
    if (lead) return leading;
    if (trail) return trailing;
    return std::nullopt;
}

// An insert has an anchor only when placed before or after a text. Operations not named here yield
// an empty list, which ofOperation reads as no edge space.
std::vector<Anchor> EdgeSpace::anchors(const RenameOperation& operation) {
    using Op = RenameOperation;
    if (const auto* insert = operation.as<Op::Insert>()) {
        if (const auto* before = std::get_if<InsertPosition::Before>(&insert->at.payload)) return {before->anchor};
        if (const auto* after = std::get_if<InsertPosition::After>(&insert->at.payload)) return {after->anchor};
        return {};
    }
    if (const auto* o = operation.as<Op::DeleteText>()) return {o->anchor};
    if (const auto* o = operation.as<Op::DeleteBefore>()) return {o->anchor};
    if (const auto* o = operation.as<Op::DeleteAfter>()) return {o->anchor};
    if (const auto* o = operation.as<Op::Replace>()) return {o->anchor};
    if (const auto* o = operation.as<Op::ReplaceBefore>()) return {o->anchor};
    if (const auto* o = operation.as<Op::ReplaceAfter>()) return {o->anchor};
    // The order matters: ofOperation stops at the first anchor with an edge, so the second one is
    // reported only when the first has none.
    if (const auto* o = operation.as<Op::DeleteBetween>()) return {o->first, o->second};
    return {};
}

std::optional<EdgeSpace> EdgeSpace::ofOperation(const RenameOperation& operation) {
    for (const auto& anchor : anchors(operation))
        if (auto edge = of(anchor.text)) return edge;
    return std::nullopt;
}

}  // namespace varnelt
