#pragma once
// The small value types the derived values of the photo list speak in.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "vocabulary/iptc_field.hpp"

namespace varnelt::workspace {

// Which photos the list shows.
enum class PhotoFilter : std::uint8_t { all, changing, conflicts, toFix };
const std::array<PhotoFilter, 4>& allPhotoFilters();
std::string_view rawValue(PhotoFilter filter);
std::optional<PhotoFilter> photoFilterFromRaw(std::string_view raw);

// The state of one row against a template.
struct RowState {
    enum class Case : std::uint8_t { unreadable, changes, reading, twin, signed_, unsupported, same };
    Case caso = Case::same;
    std::string error;  // unreadable: the read's failure text
    int changes = 0;    // changes: what an apply would change
    int conflicts = 0;  // changes: values met that differ from the template's

    static RowState unreadable(std::string text) { return {Case::unreadable, std::move(text), 0, 0}; }
    static RowState changed(int changes, int conflicts) { return {Case::changes, {}, changes, conflicts}; }
    static RowState of(Case caso) { return {caso, {}, 0, 0}; }
    bool operator==(const RowState&) const = default;
};

// Over the rows an apply would take.
struct StateCounts {
    int total = 0, changing = 0, unchanged = 0, conflicts = 0, skipped = 0, signed_ = 0;
    bool operator==(const StateCounts&) const = default;
};

// What an apply would leave missing for a job kind.
struct MissingCount {
    std::map<IPTCField, int> fields;  // only fields missing somewhere
    int keywords = 0;
    int shotDate = 0;
    bool isEmpty() const { return fields.empty() && keywords == 0 && shotDate == 0; }
    bool operator==(const MissingCount&) const = default;
};

}  // namespace varnelt::workspace
