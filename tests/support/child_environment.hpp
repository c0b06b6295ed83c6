#pragma once
// The environment for a spawned child: this process's own, with some variables set anew (the
// sanitizers' options, mostly, which a child that crashes or is killed on purpose must not act on).
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace varnelt::test {

class ChildEnvironment {
public:
    // `set` holds "NAME=value" entries; any variable of this process with one of those names is
    // left out.
    explicit ChildEnvironment(std::vector<std::string> set) {
        for (char** e = environ; *e; ++e) {
            const std::string_view entry(*e);
            const auto named = [&](const std::string& s) { return entry.starts_with(s.substr(0, s.find('=') + 1)); };
            if (std::none_of(set.begin(), set.end(), named)) entries_.emplace_back(entry);
        }
        entries_.insert(entries_.end(), set.begin(), set.end());
        for (auto& entry : entries_) pointers_.push_back(entry.data());
        pointers_.push_back(nullptr);
    }
    ChildEnvironment(const ChildEnvironment&) = delete;
    ChildEnvironment& operator=(const ChildEnvironment&) = delete;

    char** get() { return pointers_.data(); }

private:
    std::vector<std::string> entries_;
    std::vector<char*> pointers_;
};

}  // namespace varnelt::test
