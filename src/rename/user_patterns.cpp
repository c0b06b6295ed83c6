/*
 * Keeps one entry per pattern and case flag under a lock; an entry without a regex stands for a
 * refused pattern. Callers get a pattern from regex() and report back through charge() and
 * refuse(), which empty the entry.
 */
#include "rename/user_patterns.hpp"

namespace varnelt {

std::optional<Regex> UserPatterns::regex(std::string_view pattern, bool caseInsensitive) {
    Key key{std::string(pattern), caseInsensitive};
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (const auto it = patterns_.find(key); it != patterns_.end()) return it->second.regex;
    }
    std::optional<Regex> compiled;
    try {
        compiled = Regex::fromUser(pattern, caseInsensitive ? Regex::caseInsensitive : Regex::none, kSearchLimit);
    } catch (const RegexError&) {}
    // Compiling happened outside the lock, so a slow pattern blocks no other thread. If another
    // thread stored the key meanwhile, try_emplace leaves its entry alone.
    std::lock_guard<std::mutex> guard(lock_);
    if (patterns_.size() < kMaxKept) patterns_.try_emplace(std::move(key), Entry{compiled, {}});
    return compiled;
}

void UserPatterns::refuse(std::string_view pattern, bool caseInsensitive) {
    std::lock_guard<std::mutex> guard(lock_);
    Key key{std::string(pattern), caseInsensitive};
    if (const auto it = patterns_.find(key); it != patterns_.end()) it->second.regex.reset();
    else if (patterns_.size() < kMaxKept) patterns_.emplace(std::move(key), Entry{});
}

void UserPatterns::charge(std::string_view pattern, bool caseInsensitive, std::chrono::steady_clock::duration spent) {
    std::lock_guard<std::mutex> guard(lock_);
    const auto it = patterns_.find(Key{std::string(pattern), caseInsensitive});
    if (it == patterns_.end()) return;  // not kept: each search still has its own limit
    Entry& entry = it->second;
    entry.spent += spent;
    ++entry.searches;
    // Both tests must hold: 300 ms over 10000 searches stays, over 100 it is refused.
    if (entry.spent > kBudget && entry.spent > kQuickSearch * entry.searches) entry.regex.reset();
}

}  // namespace varnelt
