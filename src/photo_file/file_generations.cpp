/*
 * Counts bumps per path in one map behind one mutex, so threads may call both functions at once;
 * the counts last only as long as the process.
 */
#include "photo_file/file_generations.hpp"

#include <mutex>
#include <string>
#include <unordered_map>

namespace varnelt::FileGenerations {

namespace {
struct State {
    std::mutex lock;
    std::unordered_map<std::string, std::int64_t> counters;
};
State& state() {
    static State s;  // made on first use, thread-safely
    return s;
}
}  // namespace

std::int64_t generation(const std::filesystem::path& file) {
    auto& s = state();
    std::lock_guard guard(s.lock);
    // Looked up with find() because operator[] would add an entry for each path asked about.
    auto it = s.counters.find(file.native());
    return it == s.counters.end() ? 0 : it->second;
}

void bump(const std::filesystem::path& file) {
    auto& s = state();
    std::lock_guard guard(s.lock);
    ++s.counters[file.native()];
}

}  // namespace varnelt::FileGenerations
