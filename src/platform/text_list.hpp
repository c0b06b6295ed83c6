#pragma once
// A list of texts as one text.
#include <string>
#include <string_view>
#include <vector>

namespace varnelt {

// The items with the separator between each two; empty items keep their place.
inline std::string joined(const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += separator;
        out += items[i];
    }
    return out;
}

}  // namespace varnelt
