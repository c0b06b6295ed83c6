#pragma once
// The library-wide defaults: the global layer, valid for every photo, and the known
// photographers.
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "credit/credit_layer.hpp"
#include "credit/credit_photographer.hpp"

namespace varnelt {

struct CreditGlobal {
    CreditLayer layer;
    // In the user's order, which decides who gets a body that two photographers claim.
    std::vector<CreditPhotographer> photographers;

    // The first photographer with that id (in either letter case); none when the id is absent or
    // unknown.
    const CreditPhotographer* photographer(std::optional<std::string_view> id) const;

    bool operator==(const CreditGlobal&) const = default;
};

// {"layer": {...}, "photographers": [...]}; "photographers" is always written, and read as none
// when missing.
void to_json(nlohmann::json& j, const CreditGlobal& global);
void from_json(const nlohmann::json& j, CreditGlobal& global);

}  // namespace varnelt

template <>
struct std::hash<varnelt::CreditGlobal> {
    std::size_t operator()(const varnelt::CreditGlobal& global) const noexcept;
};
