#pragma once
// The text forms of an enumeration whose cases are numbered from 0 in declaration order, as the
// family's files write them: the case name, matched exactly when read.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace varnelt {

template <class Enum, std::size_t N>
class EnumNames {
public:
    constexpr explicit EnumNames(std::array<std::string_view, N> names) : names_(names) {}

    std::string_view text(Enum value) const {
        const auto index = static_cast<std::size_t>(value);
        return index < N ? names_[index] : std::string_view{};
    }
    // Exact, case-sensitive match; absent for any other text.
    std::optional<Enum> fromText(std::string_view text) const {
        for (std::size_t i = 0; i < N; ++i)
            if (names_[i] == text) return static_cast<Enum>(i);
        return std::nullopt;
    }
    // A JSON text that names a case; anything else throws nlohmann::json::exception.
    Enum fromJSON(const nlohmann::json& j, std::string_view what) const {
        const auto& text = j.get_ref<const std::string&>();
        if (const auto found = fromText(text)) return *found;
        throw nlohmann::json::other_error::create(501, "unknown " + std::string(what) + ": " + text, &j);
    }

private:
    std::array<std::string_view, N> names_;
};

}  // namespace varnelt
