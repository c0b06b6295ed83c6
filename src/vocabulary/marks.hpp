#pragma once
// Cull marks: 0 to 5 stars, an optional colour label, a pick or reject flag and a rotation,
// with their comparisons and the JSON form every family file that stores marks uses.
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <variant>

#include <nlohmann/json_fwd.hpp>

namespace varnelt {

enum class LabelColor : std::uint8_t { red, yellow, green, blue, purple };

// The five colours in declaration order.
const std::array<LabelColor, 5>& allLabelColors();
std::string_view toText(LabelColor color);
// Exact, case-sensitive match against the case names.
std::optional<LabelColor> labelColorFromText(std::string_view text);

void to_json(nlohmann::json& j, LabelColor color);
// Throws nlohmann::json::exception for a text that is not a colour name.
void from_json(const nlohmann::json& j, LabelColor& color);

enum class Flag : std::int8_t { reject = -1, none = 0, pick = 1 };

inline int rawValue(Flag flag) { return static_cast<int>(flag); }
// -1, 0 and 1; absent for anything else.
std::optional<Flag> flagFromRawValue(std::int64_t value);

void to_json(nlohmann::json& j, Flag flag);
// Throws nlohmann::json::exception for anything but the numbers -1, 0 and 1.
void from_json(const nlohmann::json& j, Flag& flag);

// A set of parts of Marks, as bits.
struct MarkFields {
    std::int64_t rawValue = 0;

    constexpr MarkFields() = default;
    constexpr explicit MarkFields(std::int64_t raw) : rawValue(raw) {}
    // The union of the given sets.
    constexpr MarkFields(std::initializer_list<MarkFields> sets) {
        for (auto s : sets) rawValue |= s.rawValue;
    }

    static const MarkFields stars;
    static const MarkFields color;
    static const MarkFields flag;
    static const MarkFields rotation;
    static const MarkFields rating;  // stars, colour and flag
    static const MarkFields all;

    constexpr bool isEmpty() const { return rawValue == 0; }
    constexpr bool contains(MarkFields other) const { return (rawValue & other.rawValue) == other.rawValue; }
    constexpr void insert(MarkFields other) { rawValue |= other.rawValue; }
    constexpr void remove(MarkFields other) { rawValue &= ~other.rawValue; }
    constexpr MarkFields unionWith(MarkFields other) const { return MarkFields(rawValue | other.rawValue); }
    constexpr MarkFields intersection(MarkFields other) const { return MarkFields(rawValue & other.rawValue); }
    constexpr MarkFields symmetricDifference(MarkFields other) const { return MarkFields(rawValue ^ other.rawValue); }

    friend constexpr MarkFields operator|(MarkFields a, MarkFields b) { return a.unionWith(b); }
    friend constexpr MarkFields operator&(MarkFields a, MarkFields b) { return a.intersection(b); }
    friend constexpr MarkFields operator^(MarkFields a, MarkFields b) { return a.symmetricDifference(b); }
    friend constexpr bool operator==(MarkFields, MarkFields) = default;
};

inline constexpr MarkFields MarkFields::stars{1};
inline constexpr MarkFields MarkFields::color{2};
inline constexpr MarkFields MarkFields::flag{4};
inline constexpr MarkFields MarkFields::rotation{8};
inline constexpr MarkFields MarkFields::rating{7};
inline constexpr MarkFields MarkFields::all{15};

void to_json(nlohmann::json& j, MarkFields fields);
void from_json(const nlohmann::json& j, MarkFields& fields);

enum class MirrorAxis : std::uint8_t { horizontal, vertical };

struct Marks {
    int stars = 0;                    // 0 to 5
    std::optional<LabelColor> color;  // absent: no colour label
    Flag flag = Flag::none;
    int rotation = 0;  // an orientation 0 to 7 (see PhotoTurn)

    Marks() = default;
    // Clamps the stars to 0 to 5 and reduces a rotation outside 0 to 7 to its two low bits.
    Marks(std::int64_t stars, std::optional<LabelColor> color, Flag flag, std::int64_t rotation = 0);

    static const Marks unmarked;

    bool isEmpty() const;
    // Stars, colour and flag unset; the rotation is not looked at.
    bool hasNoRating() const;
    // Not rejected, and starred, picked or labelled.
    bool isKept() const;
    // Stars, colour and flag equal; the rotation is not compared.
    bool sameRating(const Marks& other) const;
    MarkFields changedFields(const Marks& other) const;
    bool isSame(const Marks& other) const { return *this == other; }

    static int quarterTurns(std::int64_t orientation);

    friend bool operator==(const Marks&, const Marks&) = default;
};

inline constexpr Marks Marks::unmarked{};

// Writes stars and flag always, colour only when set, rotation only when not 0.
void to_json(nlohmann::json& j, const Marks& marks);
// Every key optional; values clamped and reduced as on construction. Throws
// nlohmann::json::exception for an unknown colour, a flag other than -1, 0, 1 or a non-number.
void from_json(const nlohmann::json& j, Marks& marks);

// One change to a photo's marks.
class CullAction {
public:
    enum class Kind : std::uint8_t { stars, color, flag, rotate, mirror };

    static CullAction stars(std::int64_t count) { return {Kind::stars, count}; }
    static CullAction color(LabelColor color) { return {Kind::color, color}; }
    static CullAction flag(Flag flag) { return {Kind::flag, flag}; }
    static CullAction rotate(std::int64_t quarterTurns) { return {Kind::rotate, quarterTurns}; }
    static CullAction mirror(MirrorAxis axis) { return {Kind::mirror, axis}; }

    Kind kind() const { return kind_; }
    // The payloads; each throws std::bad_variant_access for an action of another kind.
    std::int64_t count() const { return std::get<std::int64_t>(payload_); }  // stars and rotate
    LabelColor labelColor() const { return std::get<LabelColor>(payload_); }
    Flag flagValue() const { return std::get<Flag>(payload_); }
    MirrorAxis axis() const { return std::get<MirrorAxis>(payload_); }

    bool isOrientationChange() const { return kind_ == Kind::rotate || kind_ == Kind::mirror; }

    friend bool operator==(const CullAction&, const CullAction&) = default;

private:
    using Payload = std::variant<std::int64_t, LabelColor, Flag, MirrorAxis>;
    CullAction(Kind kind, Payload payload) : kind_(kind), payload_(payload) {}
    Kind kind_;
    Payload payload_;
};

}  // namespace varnelt

template <>
struct std::hash<varnelt::LabelColor> {
    std::size_t operator()(varnelt::LabelColor c) const noexcept {
        return std::hash<std::string_view>{}(varnelt::toText(c));
    }
};

template <>
struct std::hash<varnelt::Marks> {
    std::size_t operator()(const varnelt::Marks& m) const noexcept;
};
