#pragma once
// Short makers of values many tests write out by the dozen.
#include <optional>
#include <string>

#include "platform/dates.hpp"
#include "vocabulary/marks.hpp"

namespace varnelt::test {

// An instant from its ISO 8601 text; the text is the test's own and always valid.
inline Instant at(const char* iso) { return *dates::parseISO8601(iso); }

inline Marks m(int stars, std::optional<LabelColor> color = std::nullopt, Flag flag = Flag::none, int rotation = 0) {
    return Marks(stars, color, flag, rotation);
}

inline std::optional<std::string> s(const char* text) { return std::string(text); }

}  // namespace varnelt::test
