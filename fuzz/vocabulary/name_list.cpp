// Pasted photo-name lists: any text must split, lower-case and match without fault.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "vocabulary/name_list.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto names = varnelt::NameList::names(text);
    std::vector<std::filesystem::path> files;
    for (const auto& n : names) {
        // Builds one path for each name, so the list to match against comes from the same input
        // and has plausible hits.
        files.emplace_back("/photos/" + n + ".jpg");
        (void)varnelt::NameList::trailingNumber(n);
    }
    auto found = varnelt::NameList::match(names, files);
    // Matching may find fewer files than it was given, but not more.
    if (found.found.size() > files.size()) __builtin_trap();
    return 0;
}
