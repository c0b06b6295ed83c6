#pragma once
// Another photographer, whose photos are recognised by camera body.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "credit/credit_layer.hpp"

namespace varnelt {

namespace CreditPlanner {
struct Photo;
}

struct CreditPhotographer {
    std::string id;  // UUID, upper-case
    // Shown in lists; when not blank it becomes the creator of this photographer's photos.
    std::string name;
    // Body tags, serial numbers or camera models as typed.
    std::vector<std::string> bodies;
    // Its keywords are stored but not applied.
    CreditLayer layer;

    // The first photographer, in list order, with a body equal to the photo's body tag, serial
    // or camera, compared upper-cased and without white space; none when nobody claims it. The
    // answer points into `photographers`.
    static const CreditPhotographer* matching(const CreditPlanner::Photo& photo,
                                              const std::vector<CreditPhotographer>& photographers);

    // The bodies of a list of photographers normalised once, to match many photos; it points
    // into the list, which must outlive it.
    class Bodies {
    public:
        explicit Bodies(const std::vector<CreditPhotographer>& photographers);
        const CreditPhotographer* matching(const CreditPlanner::Photo& photo) const;

    private:
        std::vector<std::pair<std::string, const CreditPhotographer*>> keys_;  // in list order
    };

    bool operator==(const CreditPhotographer&) const = default;
};

// {"bodies": [...], "id": ..., "layer": {...}, "name": ...}; all keys required.
void to_json(nlohmann::json& j, const CreditPhotographer& photographer);
void from_json(const nlohmann::json& j, CreditPhotographer& photographer);

}  // namespace varnelt

template <>
struct std::hash<varnelt::CreditPhotographer> {
    std::size_t operator()(const varnelt::CreditPhotographer& photographer) const noexcept;
};
