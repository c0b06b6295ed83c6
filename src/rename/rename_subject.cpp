/*
 * Stores the facts the caller passes in for one file, picks the date it counts under, and defines
 * when two subjects are equal. Equality and hash treat camera model and body tag through matching
 * text helpers, so a change to how one side compares needs the same change in the other, or equal
 * subjects land in different hash buckets.
 */
#include "rename/rename_subject.hpp"

#include <utility>

#include "platform/hash.hpp"
#include "rename/characters.hpp"

namespace varnelt {

namespace {

// An absent text differs from a present one, even an empty one; both are set when the dereference
// is reached.
bool sameOptionalText(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || RenameText::same(*a, *b);
}

std::size_t hashOptionalText(const std::optional<std::string>& text) { return text ? RenameText::hash(*text) : 0x5a; }

}  // namespace

RenameSubject::RenameSubject(FileName name, std::string folder, std::optional<Instant> captureDate_,
                             std::optional<std::string> cameraModel_, std::optional<std::string> bodyTag_,
                             Metadata metadata_)
    : captureDate(captureDate_),
      cameraModel(std::move(cameraModel_)),
      bodyTag(std::move(bodyTag_)),
      metadata(std::move(metadata_)),
      name_(std::move(name)),
      folder_(std::move(folder)) {}

// The capture date wins over the metadata. A date entry that holds another value type gives none,
// as get_if returns null instead of throwing.
std::optional<Instant> RenameSubject::effectiveDate() const {
    if (captureDate) return captureDate;
    const auto it = metadata.find(MetadataKey::date);
    if (it == metadata.end()) return std::nullopt;
    if (const auto* date = std::get_if<Instant>(&it->second.value)) return *date;
    return std::nullopt;
}

bool RenameSubject::operator==(const RenameSubject& other) const {
    return name_ == other.name_ && folder_ == other.folder_ && captureDate == other.captureDate &&
           sameOptionalText(cameraModel, other.cameraModel) && sameOptionalText(bodyTag, other.bodyTag) &&
           metadata == other.metadata;
}

}  // namespace varnelt

std::size_t std::hash<varnelt::RenameSubject>::operator()(const varnelt::RenameSubject& s) const noexcept {
    using varnelt::hashCombine;
    std::size_t h = std::hash<varnelt::FileName>{}(s.name());
    h = hashCombine(h, std::hash<std::string>{}(s.folder()));
    // The raw tick count goes in; a date whose count equals the value for "absent" merely
    // collides, and equality still tells them apart.
    h = hashCombine(h, s.captureDate ? std::hash<std::int64_t>{}(s.captureDate->time_since_epoch().count()) : 0x5a);
    h = hashCombine(h, varnelt::hashOptionalText(s.cameraModel));
    h = hashCombine(h, varnelt::hashOptionalText(s.bodyTag));
    for (const auto& [key, value] : s.metadata)
        h = hashCombine(hashCombine(h, static_cast<std::size_t>(key)), std::hash<varnelt::MetadataValue>{}(value));
    return h;
}
