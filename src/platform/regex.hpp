#pragma once
// Regular expressions over ICU, run on UTF-8 text: every position is a byte offset into the
// text that was searched. ICU speaks the same pattern syntax as the platform the family's
// patterns were first written for; std::regex is never used (slow, and it overflows the stack
// on long texts).
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnelt {

class RegexError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A pattern that came from a user ran past its time limit.
class RegexTimeout : public RegexError {
public:
    using RegexError::RegexError;
};

struct RegexMatch {
    // Byte ranges [first, second) of the whole match (index 0) and of each capture group;
    // absent for a group that did not take part in the match.
    std::vector<std::optional<std::pair<std::size_t, std::size_t>>> groups;

    std::size_t begin() const { return groups.at(0)->first; }
    std::size_t end() const { return groups.at(0)->second; }
    bool matched(std::size_t group) const { return group < groups.size() && groups[group].has_value(); }
    // The text of a group, or the empty view when it did not take part.
    std::string_view group(std::string_view text, std::size_t group = 0) const;
};

class Regex {
public:
    enum Flag : unsigned {
        none = 0,
        caseInsensitive = 1u << 0,
        dotMatchesLineSeparators = 1u << 1,  // "." also matches line ends
        anchorsMatchLines = 1u << 2,         // ^ and $ match at every line
        allowCommentsAndWhitespace = 1u << 3,
    };

    // Compiles the pattern; throws RegexError when it does not compile (the empty pattern does not).
    // A search that exhausts ICU's backtracking stack also throws RegexError.
    explicit Regex(std::string_view pattern, unsigned flags = none);
    // A pattern from a user: each search may run for at most about `limit` before it throws
    // RegexTimeout.
    static Regex fromUser(std::string_view pattern, unsigned flags, std::chrono::milliseconds limit);
    // The family's fixed patterns: compiled once per (pattern, flags) and shared by all threads.
    static const Regex& cached(std::string_view pattern, unsigned flags = none);

    Regex(const Regex&);
    Regex& operator=(const Regex&);
    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;
    ~Regex();

    const std::string& pattern() const;

    // The first match that begins at or after byte offset `from` (an offset inside a character
    // starts the search after that character).
    std::optional<RegexMatch> firstMatch(std::string_view text, std::size_t from = 0) const;
    // The match that begins exactly at byte offset `at`, if any: the one firstMatch would find
    // when it found one there (look-behind sees the text before `at`). Costs the match at that
    // place only, never a search of the rest of the text.
    std::optional<RegexMatch> matchAt(std::string_view text, std::size_t at) const;
    // All matches, left to right, without overlap.
    std::vector<RegexMatch> allMatches(std::string_view text) const;
    bool contains(std::string_view text) const { return firstMatch(text).has_value(); }
    // True when the whole text matches.
    bool matchesWhole(std::string_view text) const;
    // Replaces every match; the template uses $1 and \$ as ICU does.
    std::string replaceAll(std::string_view text, std::string_view replacementTemplate) const;
    // Appends the replacement template expanded for one match of this expression in `text`, by
    // ICU's rules: "\x" is x, "$n" takes as many digits as still name a group, "${name}" a named
    // group. Throws RegexError for "$" without a group number or name and for a missing group.
    void appendReplacement(std::string& out, std::string_view text, const RegexMatch& match,
                           std::string_view replacementTemplate) const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

// The text with every pattern metacharacter escaped, so that it matches only itself: a backslash
// before each ASCII punctuation character; letters and digits stay bare (a backslash would turn
// them into classes or back references).
std::string escapePattern(std::string_view text);

}  // namespace varnelt
