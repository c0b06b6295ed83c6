#pragma once
// A list of texts as one text.
#include <initializer_list>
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

// The parts one after another, written once into a buffer of the right size. A chain of
// operator+ on std::string makes GCC 12 warn (-Wrestrict) at -O3 about overlapping copies
// that cannot happen.
inline std::string concatenated(std::initializer_list<std::string_view> parts) {
    std::size_t size = 0;
    for (auto part : parts) size += part.size();
    std::string out;
    out.reserve(size);
    for (auto part : parts) out.append(part);
    return out;
}

}  // namespace varnelt
