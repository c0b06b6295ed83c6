// Diary bytes from disk: every piece is an entry or skipped, and every entry read comes back
// the same after being written as a line again.
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "cull/cull_diary.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto entries = varnelt::CullDiary::entries({data, size});
    if (entries.size() > size) __builtin_trap();
    for (const auto& entry : entries) {
        std::string line;
        try {
            line = entry.line();
        } catch (const std::invalid_argument&) {
            continue;  // a number JSON cannot hold, such as 1e400 read as infinity
        }
        if (line.empty() || line.back() != '\n' || line.find('\n') != line.size() - 1) __builtin_trap();
        line.pop_back();
        auto again = varnelt::DiaryEntry::decodeLine(line);
        if (!again || !(*again == entry)) __builtin_trap();
    }
    return 0;
}
