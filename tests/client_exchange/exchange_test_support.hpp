#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dates.hpp"
#include "support/test_support.hpp"
#include "support/test_values.hpp"

namespace varnelt::test {

inline std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }
inline std::string text(const std::vector<std::uint8_t>& b) { return {b.begin(), b.end()}; }

// jq's reading of a JSON text, compact with sorted keys: an independent reader of what we write.
inline std::string jq(const std::string& json) {
    TempDir dir;
    writeText(dir / "in.json", json);
    return run("jq -S -c . '" + (dir / "in.json").string() + "'");
}

}  // namespace varnelt::test
