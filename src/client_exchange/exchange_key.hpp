#pragma once
// Lookup keys made of several texts. Each part is written with its length, so that texts that
// hold the separator cannot make two different sets of parts into one key.
#include <initializer_list>
#include <string>
#include <string_view>

namespace varnelt::exchange_key {

inline std::string join(std::initializer_list<std::string_view> parts) {
    std::string key;
    for (auto part : parts) {
        key += std::to_string(part.size());
        key.push_back(':');
        key.append(part);
        key.push_back('|');
    }
    return key;
}

}  // namespace varnelt::exchange_key
