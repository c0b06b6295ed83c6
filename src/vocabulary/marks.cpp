/*
 * Normalises, compares, hashes and converts to and from JSON the cull marks of a photo. Values
 * from outside pass through the `Marks` constructor, which brings stars and rotation into range,
 * so the JSON reader needs no range checks of its own for them. Colours and flags have no nearest
 * valid value, so an unknown one is refused by throwing.
 */
#include "vocabulary/marks.hpp"

#include <cmath>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/hash.hpp"
#include "platform/json_read.hpp"
#include "vocabulary/photo_turn.hpp"

namespace varnelt {

namespace {

// This array and `kColorNames` must follow the declaration order of `LabelColor`: `toText` uses
// the enum value as an index, and `labelColorFromText` uses one index for both arrays.
constexpr std::array<LabelColor, 5> kColors = {LabelColor::red, LabelColor::yellow, LabelColor::green, LabelColor::blue,
                                               LabelColor::purple};
constexpr std::array<std::string_view, 5> kColorNames = {"red", "yellow", "green", "blue", "purple"};

// Works on 64 bits, before the constructor narrows to `int`: 4294967299 becomes 5, where narrowing
// first would commonly wrap it to 3.
std::int64_t clampStars(std::int64_t stars) { return stars < 0 ? 0 : (stars > 5 ? 5 : stars); }

}  // namespace

const std::array<LabelColor, 5>& allLabelColors() { return kColors; }

std::string_view toText(LabelColor color) { return kColorNames[static_cast<std::size_t>(color)]; }

std::optional<LabelColor> labelColorFromText(std::string_view text) {
    for (std::size_t i = 0; i < kColorNames.size(); ++i)
        if (kColorNames[i] == text) return kColors[i];
    return std::nullopt;
}

void to_json(nlohmann::json& j, LabelColor color) { j = std::string(toText(color)); }

void from_json(const nlohmann::json& j, LabelColor& color) {
    if (!j.is_string()) throw nlohmann::json::type_error::create(302, "a colour must be a string", &j);
    auto found = labelColorFromText(j.get_ref<const std::string&>());
    if (!found) throw nlohmann::json::other_error::create(501, "unknown colour: " + j.get<std::string>(), &j);
    // Assigned only once the name is known, so a throw leaves `color` as it was.
    color = *found;
}

std::optional<Flag> flagFromRawValue(std::int64_t value) {
    switch (value) {
    case -1: return Flag::reject;
    case 0: return Flag::none;
    case 1: return Flag::pick;
    default: return std::nullopt;
    }
}

void to_json(nlohmann::json& j, Flag flag) { j = rawValue(flag); }

void from_json(const nlohmann::json& j, Flag& flag) {
    auto found = flagFromRawValue(JsonRead::requireInteger(j, "a flag"));
    if (!found) throw nlohmann::json::other_error::create(501, "unknown flag: " + j.dump(), &j);
    flag = *found;
}

void to_json(nlohmann::json& j, MarkFields fields) { j = fields.rawValue; }

void from_json(const nlohmann::json& j, MarkFields& fields) {
    // Takes the integer as it is: bits beyond those in `MarkFields::all` are kept.
    fields = MarkFields(JsonRead::requireInteger(j, "mark fields"));
}

Marks::Marks(std::int64_t stars_, std::optional<LabelColor> color_, Flag flag_, std::int64_t rotation_)
    : stars(static_cast<int>(clampStars(stars_))),
      color(color_),
      flag(flag_),
      rotation(PhotoTurn::normalized(rotation_)) {}

bool Marks::isEmpty() const { return hasNoRating() && rotation == 0; }

bool Marks::hasNoRating() const { return stars == 0 && !color && flag == Flag::none; }

bool Marks::isKept() const {
    // A reject outranks the rest: five stars with a reject flag is not kept.
    if (flag == Flag::reject) return false;
    if (stars > 0 || flag == Flag::pick) return true;
    return color.has_value();
}

bool Marks::sameRating(const Marks& other) const {
    return stars == other.stars && color == other.color && flag == other.flag;
}

// Going from 3 to 4 stars and from rotation 0 to 1 gives the bits 1 and 8, so a raw value of 9.
// Equal marks give the empty set.
MarkFields Marks::changedFields(const Marks& other) const {
    MarkFields changed;
    if (stars != other.stars) changed.insert(MarkFields::stars);
    if (color != other.color) changed.insert(MarkFields::color);
    if (flag != other.flag) changed.insert(MarkFields::flag);
    if (rotation != other.rotation) changed.insert(MarkFields::rotation);
    return changed;
}

int Marks::quarterTurns(std::int64_t orientation) {
    // Keeps the two low bits, so 6 gives 2. The unsigned cast makes negative values wrap: -1 gives
    // 3.
    return static_cast<int>(static_cast<std::uint64_t>(orientation) & 3u);
}

void to_json(nlohmann::json& j, const Marks& marks) {
    j = nlohmann::json::object();
    j["stars"] = marks.stars;
    // An unset colour and a zero rotation are left out; `from_json` fills in the same defaults, so
    // marks survive the round trip.
    if (marks.color) j["color"] = *marks.color;
    j["flag"] = marks.flag;
    if (marks.rotation != 0) j["rotation"] = marks.rotation;
}

void from_json(const nlohmann::json& j, Marks& marks) {
    if (!j.is_object()) throw nlohmann::json::type_error::create(302, "marks must be an object", &j);
    std::int64_t stars = 0, rotation = 0;
    std::optional<LabelColor> color;
    Flag flag = Flag::none;
    // A key holding null counts as absent, here and for the three keys below.
    if (auto it = j.find("stars"); it != j.end() && !it->is_null()) stars = JsonRead::requireInteger(*it, "stars");
    if (auto it = j.find("color"); it != j.end() && !it->is_null()) color = it->get<LabelColor>();
    if (auto it = j.find("flag"); it != j.end() && !it->is_null()) flag = it->get<Flag>();
    if (auto it = j.find("rotation"); it != j.end() && !it->is_null())
        rotation = JsonRead::requireInteger(*it, "rotation");
    // Built last and in one step: stars of 9 end up as 5, and a throw above leaves `marks`
    // untouched.
    marks = Marks(stars, color, flag, rotation);
}

}  // namespace varnelt

// Covers the same four members as the defaulted equality; a new member should be added here too,
// or marks differing only in it will collide.
std::size_t std::hash<varnelt::Marks>::operator()(const varnelt::Marks& m) const noexcept {
    const auto mix = varnelt::hashCombine;
    std::size_t h = std::hash<int>{}(m.stars);
    // Mixing in the presence first sets a missing colour apart from a present one.
    h = mix(h, m.color.has_value());
    if (m.color) h = mix(h, std::hash<varnelt::LabelColor>{}(*m.color));
    h = mix(h, std::hash<int>{}(varnelt::rawValue(m.flag)));
    h = mix(h, std::hash<int>{}(m.rotation));
    return h;
}
