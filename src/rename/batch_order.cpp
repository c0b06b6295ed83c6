/*
 * Sorts positions instead of subjects: names, and dates when needed, are read once into arrays
 * indexed by position, and the comparators look them up there.
 */
#include "rename/batch_order.hpp"

#include <algorithm>
#include <numeric>
#include <string>

#include "platform/unicode.hpp"

namespace varnelt {

std::vector<std::size_t> BatchOrder::order(std::span<const RenameSubject> subjects, BatchOrder order) {
    std::vector<std::size_t> positions(subjects.size());
    std::iota(positions.begin(), positions.end(), std::size_t{0});
    if (order == asGiven) return positions;
    std::vector<std::string> names;
    names.reserve(subjects.size());
    for (const auto& subject : subjects) names.push_back(subject.name().fullName());
    // Uses the comparison that lets "Foto" and "foto" tie; orderFileNames would separate them by
    // bytes and override the given order.
    const auto byName = [&](std::size_t a, std::size_t b) { return unicode::compareFileNames(names[a], names[b]) < 0; };
    // The sort is stable, so subjects that tie stay in their given order.
    if (order == name) {
        std::stable_sort(positions.begin(), positions.end(), byName);
        return positions;
    }
    std::vector<std::optional<Instant>> dates;
    dates.reserve(subjects.size());
    for (const auto& subject : subjects) dates.push_back(subject.effectiveDate());
    std::stable_sort(positions.begin(), positions.end(), [&](std::size_t a, std::size_t b) {
        // Only two different dates decide here. A dated and an undated subject are settled on the
        // next line; equal dates, or none on either side, fall through to the name.
        if (dates[a] && dates[b] && *dates[a] != *dates[b]) return *dates[a] < *dates[b];
        if (dates[a].has_value() != dates[b].has_value()) return dates[a].has_value();
        return byName(a, b);
    });
    return positions;
}

}  // namespace varnelt
