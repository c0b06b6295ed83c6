#pragma once
// Everything the user has set up: the global layer with the photographers, and the projects.
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "credit/credit_global.hpp"
#include "credit/credit_project.hpp"

namespace varnelt {

struct CreditLibrary {
    static constexpr std::int64_t currentVersion = 2;

    std::int64_t version = currentVersion;
    CreditGlobal global;
    std::vector<CreditProject> projects;  // in the user's order

    // The first project with that id (in either letter case); none when the id is absent or unknown.
    const CreditProject* project(std::optional<std::string_view> id) const;

    bool operator==(const CreditLibrary&) const = default;
};

// {"global": {...}, "projects": [...], "version": n}; all three required when reading.
void to_json(nlohmann::json& j, const CreditLibrary& library);
void from_json(const nlohmann::json& j, CreditLibrary& library);

}  // namespace varnelt

template <>
struct std::hash<varnelt::CreditLibrary> {
    std::size_t operator()(const varnelt::CreditLibrary& library) const noexcept;
};
