#pragma once
// Internal to the rename engine. The argument structures of its enumerations with payloads list
// their members once (a JSON key and a pointer to member), and equality, hashing and JSON coding
// are derived from that list:
//
//     template <> struct Fields<RenameOperation::Replace> {
//         static constexpr auto list = std::make_tuple(field("_0", &RenameOperation::Replace::anchor), ...);
//     };
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/hash.hpp"
#include "platform/json_read.hpp"
#include "rename/characters.hpp"

namespace varnelt::CaseFields {

template <class Owner, class Member>
struct Field {
    std::string_view key;
    Member Owner::*member;
};

template <class Owner, class Member>
constexpr Field<Owner, Member> field(std::string_view key, Member Owner::*member) {
    return {key, member};
}

// Specialised for every argument structure; one without arguments keeps the empty list.
template <class T>
struct Fields {
    static constexpr std::tuple<> list{};
};

// Texts compare and hash in Normalization Form C; every other member by its own == and hash.
inline bool sameValue(const std::string& a, const std::string& b) { return RenameText::same(a, b); }
inline bool sameValue(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    return RenameText::same(a, b);
}
template <class T>
bool sameValue(const T& a, const T& b) {
    return a == b;
}

inline std::size_t hashValue(const std::string& text) { return RenameText::hash(text); }
inline std::size_t hashValue(const std::vector<std::string>& texts) {
    std::size_t h = texts.size();
    for (const auto& t : texts) h = hashCombine(h, RenameText::hash(t));
    return h;
}
template <class T>
std::size_t hashValue(const std::set<T>& values) {
    std::size_t h = values.size();
    for (const auto& v : values) h = hashCombine(h, std::hash<T>{}(v));
    return h;
}
template <class T>
std::size_t hashValue(const T& value) {
    if constexpr (std::is_enum_v<T>) return static_cast<std::size_t>(value);
    else return std::hash<T>{}(value);
}

template <class T>
bool same(const T& a, const T& b) {
    return std::apply([&](const auto&... f) { return (sameValue(a.*(f.member), b.*(f.member)) && ...); },
                      Fields<T>::list);
}

template <class T>
std::size_t hash(const T& value, std::size_t seed) {
    std::apply([&](const auto&... f) { ((seed = hashCombine(seed, hashValue(value.*(f.member)))), ...); },
               Fields<T>::list);
    return seed;
}

// Same case and same arguments.
template <class... T>
bool sameCase(const std::variant<T...>& a, const std::variant<T...>& b) {
    if (a.index() != b.index()) return false;
    return std::visit(
        [&](const auto& x) {
            using X = std::decay_t<decltype(x)>;
            return same(x, std::get<X>(b));
        },
        a);
}

template <class... T>
std::size_t hashCase(const std::variant<T...>& value) {
    return std::visit([&](const auto& x) { return hash(x, value.index()); }, value);
}

// Enumerations without payloads are their case names.
template <class E, std::size_t N>
std::optional<E> fromName(const std::array<std::string_view, N>& names, std::string_view text) {
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == text) return static_cast<E>(i);
    return std::nullopt;
}

template <class E, std::size_t N>
E readName(const nlohmann::json& j, const std::array<std::string_view, N>& names, const char* what) {
    if (j.is_string())
        if (auto found = fromName<E>(names, j.get_ref<const std::string&>())) return *found;
    throw nlohmann::json::type_error::create(302, std::string(what) + " must be one of its texts", &j);
}

// An integer that fits 64 bits. The parser hands one beyond 64 bits over as a float: above the
// range it lies past 2^63 and is refused, but below it rounds to -2^63 itself; a float there is
// refused as well, so both sides fail alike.
inline std::optional<std::int64_t> integer64(const nlohmann::json& value) {
    if (value.is_number_float() && value.get<double>() <= -9223372036854775808.0) return std::nullopt;
    return JsonRead::integer(value);
}

// Reading one member: present and of its type. Integers must fit 64 bits.
template <class M>
void readValue(const nlohmann::json& object, std::string_view key, M& out) {
    const auto& value = object.at(std::string(key));
    if constexpr (std::is_same_v<M, std::int64_t>) {
        const auto n = integer64(value);
        if (!n) throw nlohmann::json::type_error::create(302, std::string(key) + " must be an integer", &value);
        out = *n;
    } else if constexpr (std::is_same_v<M, bool>) {
        if (!value.is_boolean())
            throw nlohmann::json::type_error::create(302, std::string(key) + " must be a boolean", &value);
        out = value.get<bool>();
    } else if constexpr (std::is_same_v<M, std::string>) {
        if (!value.is_string())
            throw nlohmann::json::type_error::create(302, std::string(key) + " must be a string", &value);
        out = value.get<std::string>();
    } else {
        out = value.template get<M>();
    }
}

template <class T>
nlohmann::json write(const T& value) {
    nlohmann::json j = nlohmann::json::object();
    std::apply([&](const auto&... f) { ((j[std::string(f.key)] = value.*(f.member)), ...); }, Fields<T>::list);
    return j;
}

template <class T>
T read(const nlohmann::json& object) {
    if (!object.is_object())
        throw nlohmann::json::type_error::create(302, "the arguments of a case must be an object", &object);
    T value{};
    std::apply([&](const auto&... f) { (readValue(object, f.key, value.*(f.member)), ...); }, Fields<T>::list);
    return value;
}

// {"<case name>": {arguments}}.
template <class... T, std::size_t N>
nlohmann::json writeCase(const std::variant<T...>& value, const std::array<std::string_view, N>& names) {
    static_assert(N == sizeof...(T));
    nlohmann::json j = nlohmann::json::object();
    std::visit([&](const auto& x) { j[std::string(names[value.index()])] = write(x); }, value);
    return j;
}

template <class Variant, std::size_t... I>
Variant readAlternative(std::size_t index, const nlohmann::json& payload, std::index_sequence<I...>) {
    Variant out;
    static_cast<void>(((index == I && (out = read<std::variant_alternative_t<I, Variant>>(payload), true)) || ...));
    return out;
}

template <class... T, std::size_t N>
std::variant<T...> readCase(const nlohmann::json& j, const std::array<std::string_view, N>& names) {
    static_assert(N == sizeof...(T));
    const auto member = JsonRead::oneCase(j, names);
    return readAlternative<std::variant<T...>>(member.index, member.payload, std::index_sequence_for<T...>{});
}

}  // namespace varnelt::CaseFields
