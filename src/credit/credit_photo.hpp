#pragma once
// One photo read for planning: its capture facts and the credit values its target holds now.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "credit/credit_planner.hpp"
#include "credit/credit_resolved.hpp"
#include "credit/photo_facts.hpp"
#include "sidecar/iptc_patch.hpp"
#include "vocabulary/iptc_fields.hpp"

namespace varnelt {

namespace CreditPhoto {

struct Read {
    CreditPlanner::Photo photo;
    // The values to plan against: the stored ones, with an empty creator or copyright taken
    // from the EXIF, TIFF or IPTC author and notice.
    IPTCFields current;
    IPTCFields stored;  // exactly as the target holds them
    bool operator==(const Read&) const = default;
};

// Reads the facts too when none are given. Throws what currentFields throws.
Read read(const std::filesystem::path& photo, std::optional<std::string> body = std::nullopt,
          std::optional<std::int64_t> number = std::nullopt, std::optional<std::int64_t> total = std::nullopt,
          std::optional<PhotoFacts::Facts> facts = std::nullopt);

// The values stored in the photo's target: its sidecar (empty without one) or its own XMP.
// Throws CreditWriteError twinOfRaw, unsupported or unreadableSidecar, and the errors of the
// in-file reader.
IPTCFields currentFields(const std::filesystem::path& photo);

// The patch the photo would get from the template; none when nothing would be written or the
// photo's target takes no credit.
std::optional<IPTCPatch> plannedPatch(const std::filesystem::path& photo, const CreditResolved& resolved,
                                      std::optional<std::string> body);

}  // namespace CreditPhoto

namespace CreditWriter {

// The sidecar's text; none when there is no sidecar file. Throws CreditWriteError
// unreadableSidecar when it cannot be read or is not UTF-8.
std::optional<std::string> readSidecar(const std::filesystem::path& sidecar);

}  // namespace CreditWriter

}  // namespace varnelt
