#include "rename/user_patterns.hpp"

namespace varnelt {

std::optional<Regex> UserPatterns::regex(std::string_view pattern, bool caseInsensitive) {
    Key key{std::string(pattern), caseInsensitive};
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (const auto it = patterns_.find(key); it != patterns_.end()) return it->second;
    }
    std::optional<Regex> compiled;
    try {
        compiled = Regex::fromUser(pattern, caseInsensitive ? Regex::caseInsensitive : Regex::none, kSearchLimit);
    } catch (const RegexError&) {}
    std::lock_guard<std::mutex> guard(lock_);
    if (patterns_.size() < kMaxKept) patterns_.try_emplace(std::move(key), compiled);
    return compiled;
}

void UserPatterns::refuse(std::string_view pattern, bool caseInsensitive) {
    std::lock_guard<std::mutex> guard(lock_);
    Key key{std::string(pattern), caseInsensitive};
    if (const auto it = patterns_.find(key); it != patterns_.end()) it->second.reset();
    else if (patterns_.size() < kMaxKept) patterns_.emplace(std::move(key), std::nullopt);
}

}  // namespace varnelt
