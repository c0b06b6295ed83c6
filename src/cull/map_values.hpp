#pragma once
// Optional values in and out of the cull store's maps.
#include <optional>

namespace varnelt::cullmaps {

template <class Map, class Key>
auto valueIn(const Map& map, const Key& key) -> std::optional<typename Map::mapped_type> {
    auto it = map.find(key);
    if (it == map.end()) return std::nullopt;
    return it->second;
}

// An absent value removes the entry.
template <class Map, class Key, class Value>
void setOrErase(Map& map, const Key& key, const std::optional<Value>& value) {
    if (value) map.insert_or_assign(key, *value);
    else map.erase(key);
}

}  // namespace varnelt::cullmaps
