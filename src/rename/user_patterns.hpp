#pragma once
// The regular expressions of one rename preview: replaceRegex patterns and the search patterns
// built from anchor texts. Each (pattern, case-insensitivity) is compiled once. A pattern that
// does not compile, whose search ran past the time limit, or whose searches together used up the
// pattern's budget, is refused from then on: a pattern like ^(a+)+b costs one budget per preview
// and not one limit per file. Safe on any thread.
#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/regex.hpp"

namespace varnelt {

class UserPatterns {
public:
    // The longest a single search of a user's pattern may run.
    static constexpr std::chrono::milliseconds kSearchLimit{50};
    // The search time one pattern may use over a whole preview, summed over all threads, unless
    // its searches are quick on average: a sound pattern over a very large batch stays.
    static constexpr std::chrono::milliseconds kBudget{250};
    static constexpr std::chrono::microseconds kQuickSearch{100};

    // The compiled pattern; absent when it does not compile or has been refused.
    std::optional<Regex> regex(std::string_view pattern, bool caseInsensitive);
    // Refuses the pattern for the rest of the preview (after a search ran past its limit).
    void refuse(std::string_view pattern, bool caseInsensitive);
    // Counts a search's time against the pattern's budget; refuses it once the budget is spent.
    void charge(std::string_view pattern, bool caseInsensitive, std::chrono::steady_clock::duration spent);

private:
    using Key = std::pair<std::string, bool>;
    struct Entry {
        std::optional<Regex> regex;  // absent: refused
        std::chrono::steady_clock::duration spent{};
        std::size_t searches = 0;
    };
    static constexpr std::size_t kMaxKept = 4096;  // beyond this, patterns are compiled but not kept

    std::mutex lock_;
    std::map<Key, Entry, std::less<>> patterns_;
};

}  // namespace varnelt
