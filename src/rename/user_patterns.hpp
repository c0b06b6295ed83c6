#pragma once
// The regular expressions of one rename preview: replaceRegex patterns and the search patterns
// built from anchor texts. Each (pattern, case-insensitivity) is compiled once; a pattern that
// does not compile, or whose search ran past the time limit, is refused from then on, so that a
// pattern like (a+)+$ costs one limit per preview and not one per file. Safe on any thread.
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

    // The compiled pattern; absent when it does not compile or has been refused.
    std::optional<Regex> regex(std::string_view pattern, bool caseInsensitive);
    // Refuses the pattern for the rest of the preview (after a search ran past its limit).
    void refuse(std::string_view pattern, bool caseInsensitive);

private:
    using Key = std::pair<std::string, bool>;
    static constexpr std::size_t kMaxKept = 4096;  // beyond this, patterns are compiled but not kept

    std::mutex lock_;
    std::map<Key, std::optional<Regex>, std::less<>> patterns_;  // absent value: refused
};

}  // namespace varnelt
