#pragma once
// One photo's change waiting in the family's sidecar write queue, how two such changes become
// one, and the JSON form the queue's rewrite file stores them in.
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "platform/dates.hpp"
#include "sidecar/iptc_patch.hpp"
#include "vocabulary/file_identity.hpp"
#include "vocabulary/marks.hpp"

namespace varnelt::SidecarWriter {

struct Pending {
    // The family keyword change: absent is no change; a present text sets the keyword; a
    // present absent removes it.
    using KeywordChange = std::optional<std::optional<std::string>>;

    std::optional<Marks> marks;  // absent: no marks change
    MarkFields fields;           // which parts of marks to write
    KeywordChange keyword;
    std::optional<int> orientation;  // EXIF orientation 1 to 8
    std::optional<Instant> since;    // when the newest part of the change was made
    std::optional<FileIdentity> identity;
    std::optional<Marks> before;  // the marks before the first change collected here
    bool remember = false;
    bool restore = false;
    std::optional<IPTCPatch> iptc;

    // The base with the newer change laid over it: the newer's parts win where it sets them,
    // fields are united, the later date and the earliest `before` stay, the flags stay once set.
    static Pending merge(const Pending& base, const Pending& newer);

    // Marks with fields, a keyword change, an orientation or a patch: something to write.
    bool carriesSomething() const;

    bool operator==(const Pending&) const = default;
};

// Reads one element of the rewrite file as a Pending, or absent when it does not decode.
struct Lenient {
    std::optional<Pending> value;

    static Lenient decode(const nlohmann::json& j);
    bool operator==(const Lenient&) const = default;
};

// Keys marks, fields, hasKeyword, keyword, orientation, since, identity, before, iptc; the two
// flags are not stored. Dates are ISO 8601 in UTC with whole seconds.
void to_json(nlohmann::json& j, const Pending& pending);
// Every key optional; a value of the wrong kind throws nlohmann::json::exception. An
// orientation outside 1 to 8 counts as the wrong kind: it would be written into a sidecar.
void from_json(const nlohmann::json& j, Pending& pending);

}  // namespace varnelt::SidecarWriter
