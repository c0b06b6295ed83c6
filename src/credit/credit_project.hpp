#pragma once
// One job: its overrides of the global layer, its client, kind and code list.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "credit/credit_code_list.hpp"
#include "credit/credit_layer.hpp"
#include "credit/rights_check.hpp"
#include "platform/dates.hpp"

namespace varnelt {

struct CreditProject {
    std::string id;      // UUID, upper-case; the active project is stored by it
    std::string name;    // the resolved project name and the project token
    std::string client;  // empty: none
    Instant created;
    bool archived = false;
    CreditLayer overrides;
    std::optional<Instant> lastApplied;
    std::optional<JobKind> kind;          // absent counts as general
    std::optional<CreditCodeList> codes;  // absent: none
    // Race-bib codes read per photo, keyed by the photo file's full path.
    std::optional<std::map<std::string, std::vector<std::string>>> photoCodes;

    // `codes`, or an empty list.
    const CreditCodeList& codeList() const;
    // `kind`, or general.
    JobKind effectiveKind() const { return kind.value_or(JobKind::general); }

    bool operator==(const CreditProject&) const = default;
};

// Sorted keys; "codes", "kind", "lastApplied" and "photoCodes" left out when absent; dates in
// whole seconds of UTC with "Z".
void to_json(nlohmann::json& j, const CreditProject& project);
void from_json(const nlohmann::json& j, CreditProject& project);

}  // namespace varnelt

template <>
struct std::hash<varnelt::CreditProject> {
    std::size_t operator()(const varnelt::CreditProject& project) const noexcept;
};
