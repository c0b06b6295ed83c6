#pragma once
// The family's files are read by other applications and compared by people: they are written
// with exact layouts. nlohmann::json holds the values; this writer lays them out.
#include <nlohmann/json.hpp>
#include <string>

namespace varnelt {

struct JsonLayout {
    bool pretty = true;          // two-space indent, one member per line
    bool spacedColon = true;     // "key" : value (pretty only); ":" otherwise
    bool escapeSlashes = false;  // "/" written as "\/"
    bool finalNewline = false;
    bool sortedKeys = true;  // keys in byte order of their UTF-8 text; nlohmann::json keeps
                             // its members sorted, so false writes them sorted as well

    static JsonLayout prettySorted() { return {}; }
    static JsonLayout compactSorted() { return {false, false, false, false, true}; }
};

std::string writeJson(const nlohmann::json& value, const JsonLayout& layout = {});

}  // namespace varnelt
