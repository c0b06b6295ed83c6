#pragma once
// The names written into xmp:Label for the five colour labels: two built-in sets matching the
// default label sets of cataloguing applications in English and Italian, or the user's own.
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "vocabulary/marks.hpp"

namespace varnelt {

struct LabelProfile {
    std::string id;                                 // "lightroomEnglish", "lightroomItalian", "custom", ...
    std::map<LabelColor, std::string> customNames;  // empty in the built-in profiles

    static const LabelProfile& lightroomEnglish();
    static const LabelProfile& lightroomItalian();
    // English first.
    static const std::vector<LabelProfile>& builtIn();
    // Further lower-case label texts read as colours.
    static const std::map<std::string, LabelColor>& aliases();

    // The user's names, trimmed; colours whose name is blank are left out.
    static LabelProfile custom(const std::map<LabelColor, std::string>& names);
    // The text written into xmp:Label. A custom profile falls back to the English name; an
    // unknown id is read as Italian.
    static std::string name(LabelColor color, const LabelProfile& profile);
    // The colour a label text stands for in any built-in profile or alias; custom names are
    // never recognised here.
    static std::optional<LabelColor> color(std::string_view label);
    // The built-in profile most of the labels belong to; a tie goes to the id that sorts first.
    static std::optional<LabelProfile> detect(const std::vector<std::string>& labels);

    friend bool operator==(const LabelProfile&, const LabelProfile&) = default;
};

// {"id": ..., "customNames": [colour, name, colour, name, ...]}
void to_json(nlohmann::json& j, const LabelProfile& profile);
// Both keys required; throws nlohmann::json::exception for an unknown colour or an odd array.
void from_json(const nlohmann::json& j, LabelProfile& profile);

}  // namespace varnelt

template <>
struct std::hash<varnelt::LabelProfile> {
    std::size_t operator()(const varnelt::LabelProfile& profile) const noexcept;
};
