/*
 * Translates between the five label colours and their written names, and guesses from existing
 * labels which built-in set is in use. name() goes from colour to text; color() and detect() go
 * the other way by comparing against what name() gives, after trimming and lower-casing the label.
 * The profile's id selects the set of names, and customNames is consulted just for the custom id.
 * The JSON functions keep the custom names as one flat array.
 */
#include "sidecar/label_profile.hpp"

#include <array>

#include <nlohmann/json.hpp>

#include "platform/hash.hpp"
#include "platform/unicode.hpp"

namespace varnelt {

namespace {

constexpr std::string_view kEnglishId = "lightroomEnglish";
constexpr std::string_view kItalianId = "lightroomItalian";
constexpr std::string_view kCustomId = "custom";

// Feminine, as the other four agree with "etichetta"; the masculine forms are aliases.
constexpr std::array<std::string_view, 5> kEnglish = {"Red", "Yellow", "Green", "Blue", "Purple"};
constexpr std::array<std::string_view, 5> kItalian = {"Rossa", "Gialla", "Verde", "Blu", "Viola"};

// The colour's numeric value is the index, so both tables must keep the enum's order and
// LabelColor must run from 0 to 4.
std::string_view column(const std::array<std::string_view, 5>& names, LabelColor color) {
    return names[static_cast<std::size_t>(color)];
}

std::string normalisedLabel(std::string_view label) { return unicode::lowercased(unicode::trimWhiteSpace(label)); }

}  // namespace

const LabelProfile& LabelProfile::lightroomEnglish() {
    // Built at the first call and kept for the rest of the run, so the returned reference stays
    // valid.
    static const LabelProfile profile{std::string(kEnglishId), {}};
    return profile;
}

const LabelProfile& LabelProfile::lightroomItalian() {
    static const LabelProfile profile{std::string(kItalianId), {}};
    return profile;
}

const std::vector<LabelProfile>& LabelProfile::builtIn() {
    static const std::vector<LabelProfile> profiles = {lightroomEnglish(), lightroomItalian()};
    return profiles;
}

const std::map<std::string, LabelColor>& LabelProfile::aliases() {
    static const std::map<std::string, LabelColor> map = {
        {"rosso", LabelColor::red}, {"giallo", LabelColor::yellow}, {"purple", LabelColor::purple}};
    return map;
}

LabelProfile LabelProfile::custom(const std::map<LabelColor, std::string>& names) {
    LabelProfile profile{std::string(kCustomId), {}};
    for (const auto& [color, text] : names) {
        const auto trimmed = unicode::trimWhiteSpaceAndNewlines(text);
        // A blank name is left out instead of stored empty, which lets name() fall back to English
        // for that colour.
        if (!trimmed.empty()) profile.customNames.emplace(color, std::string(trimmed));
    }
    return profile;
}

// A custom profile that names just red as "Urgent" gives "Urgent" for red and "Green" for green.
std::string LabelProfile::name(LabelColor color, const LabelProfile& profile) {
    if (profile.id == kCustomId) {
        if (auto it = profile.customNames.find(color); it != profile.customNames.end()) return it->second;
        return std::string(column(kEnglish, color));
    }
    if (profile.id == kEnglishId) return std::string(column(kEnglish, color));
    return std::string(column(kItalian, color));
}

std::optional<LabelColor> LabelProfile::color(std::string_view label) {
    const std::string text = normalisedLabel(label);
    // " BLU " becomes "blu", matches none of the English names and is then found as blue among the
    // Italian ones. Aliases are tried after both sets.
    for (const auto& profile : builtIn())
        for (LabelColor c : allLabelColors())
            if (unicode::lowercased(name(c, profile)) == text) return c;
    if (auto it = aliases().find(text); it != aliases().end()) return it->second;
    return std::nullopt;
}

std::optional<LabelProfile> LabelProfile::detect(const std::vector<std::string>& labels) {
    const auto& profiles = builtIn();
    // One counter per built-in profile. A label adds at most one vote to a profile, and repeated
    // labels vote again: "Red", "Rossa" and "rosso" give English 1 and Italian 2.
    std::vector<int> votes(profiles.size(), 0);
    for (const auto& label : labels) {
        const std::string text = normalisedLabel(label);
        for (std::size_t i = 0; i < profiles.size(); ++i) {
            for (LabelColor c : allLabelColors()) {
                if (unicode::lowercased(name(c, profiles[i])) == text) {
                    ++votes[i];
                    break;
                }
            }
        }
        // These masculine forms are not in the Italian table, so the loop above gives them no
        // vote.
        if (text == "rosso" || text == "giallo")
            for (std::size_t i = 0; i < profiles.size(); ++i)
                if (profiles[i].id == kItalianId) ++votes[i];
    }
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < profiles.size(); ++i) {
        // Profiles without votes are passed over, so labels that match nothing give no result
        // instead of the first profile.
        if (votes[i] == 0) continue;
        // With "Red" and "Rossa" the count is 1 to 1, and "lightroomEnglish" wins as the smaller
        // id.
        if (!best || votes[i] > votes[*best] || (votes[i] == votes[*best] && profiles[i].id < profiles[*best].id))
            best = i;
    }
    if (!best) return std::nullopt;
    return profiles[*best];
}

void to_json(nlohmann::json& j, const LabelProfile& profile) {
    auto names = nlohmann::json::array();
    for (const auto& [color, text] : profile.customNames) {
        names.push_back(color);
        names.push_back(text);
    }
    j = nlohmann::json{{"id", profile.id}, {"customNames", std::move(names)}};
}

void from_json(const nlohmann::json& j, LabelProfile& profile) {
    LabelProfile read;
    read.id = j.at("id").get<std::string>();
    const auto& names = j.at("customNames");
    if (!names.is_array()) throw nlohmann::json::type_error::create(302, "customNames must be an array", &names);
    // Checked before the loop, which reads entries in pairs and would otherwise reach past the end
    // on the last one.
    if (names.size() % 2 != 0)
        throw nlohmann::json::other_error::create(501, "customNames must alternate colour and name", &names);
    // If a colour appears twice, the later name replaces the earlier. Names are taken as stored,
    // without the trimming custom() does.
    for (std::size_t i = 0; i < names.size(); i += 2)
        read.customNames[names[i].get<LabelColor>()] = names[i + 1].get<std::string>();
    profile = std::move(read);
}

}  // namespace varnelt

std::size_t std::hash<varnelt::LabelProfile>::operator()(const varnelt::LabelProfile& profile) const noexcept {
    std::size_t h = std::hash<std::string>{}(profile.id);
    // Order-independent over the entries.
    std::size_t entries = 0;
    // The multiplication binds before the ^, so each colour is mixed with its own text before the
    // entries are summed.
    for (const auto& [color, text] : profile.customNames)
        entries += std::hash<varnelt::LabelColor>{}(color)*31u ^ std::hash<std::string>{}(text);
    return varnelt::hashCombine(h, entries);
}
