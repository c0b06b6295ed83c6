#pragma once
// Which photos to show while culling, by their marks. Every criterion is optional; those that are
// set must all pass. Its JSON form is read from outside (saved filters, other family members).
#include <cstdint>
#include <optional>
#include <set>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "vocabulary/marks.hpp"

namespace varnelt {

struct CullFilter {
    enum class Keep : std::uint8_t { kept, notRejected };
    static constexpr Keep allKeeps[] = {Keep::kept, Keep::notRejected};

    std::set<std::int64_t> stars;
    std::optional<std::int64_t> minStars;
    std::set<LabelColor> colors;
    bool noColor = false;  // a photo without a colour passes the colour test
    std::set<Flag> flags;
    std::set<Keep> keep;  // any one of them passes

    bool matches(const Marks& marks) const;
    bool isEmpty() const;
    // In `stars`, or at or above `minStars`; false when neither is set.
    bool acceptsStars(std::int64_t value) const;

    friend bool operator==(const CullFilter&, const CullFilter&) = default;
};

std::string_view toText(CullFilter::Keep keep);
std::optional<CullFilter::Keep> keepFromText(std::string_view text);

void to_json(nlohmann::json& j, const CullFilter& filter);
// Throws nlohmann::json::exception for a value of the wrong type or an unknown member.
void from_json(const nlohmann::json& j, CullFilter& filter);

}  // namespace varnelt
