/*
 * Turns photo filters into texts and back; the way back searches with the forward table, so both
 * directions share one set of spellings.
 */
#include "workspace/row_state.hpp"

namespace varnelt::workspace {

const std::array<PhotoFilter, 4>& allPhotoFilters() {
    static constexpr std::array<PhotoFilter, 4> all = {PhotoFilter::all, PhotoFilter::changing, PhotoFilter::conflicts,
                                                       PhotoFilter::toFix};
    return all;
}

std::string_view rawValue(PhotoFilter filter) {
    static constexpr std::array<std::string_view, 4> raws = {"all", "changing", "conflicts", "toFix"};
    // The enumerator's number is the index, so the texts must stand in the enum's declaration
    // order.
    return raws[static_cast<std::size_t>(filter)];
}

std::optional<PhotoFilter> photoFilterFromRaw(std::string_view raw) {
    for (const auto filter : allPhotoFilters())
        if (rawValue(filter) == raw) return filter;
    return std::nullopt;
}

}  // namespace varnelt::workspace
