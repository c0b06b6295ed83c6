#pragma once
// One photo's set of credit changes: texts to set or clear per field, keywords to add and to
// remove. Written into sidecars and embedded packets, journalled for undo, folded in queues.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "vocabulary/iptc_field.hpp"
#include "vocabulary/iptc_fields.hpp"

namespace varnelt {

struct IPTCPatch {
    // The new text of each patched field; a text that is empty after trimming clears it.
    IPTCValues values;
    // Compared exactly: case-sensitive, untrimmed.
    std::vector<std::string> addKeywords;
    std::vector<std::string> removeKeywords;

    IPTCPatch() = default;
    IPTCPatch(IPTCValues values, std::vector<std::string> addKeywords = {},
              std::vector<std::string> removeKeywords = {})
        : values(std::move(values)), addKeywords(std::move(addKeywords)), removeKeywords(std::move(removeKeywords)) {}
    // The filled values and cleaned keywords of the fields; nothing to remove.
    explicit IPTCPatch(const IPTCFields& fields);

    // A patch whose only value is an empty text is not empty: it clears that field.
    bool isEmpty() const;
    // The patch that undoes this one, given the fields as they were before it was applied.
    IPTCPatch inverse(const IPTCFields& prior) const;
    // This patch followed by a newer one, as one patch.
    IPTCPatch merging(const IPTCPatch& newer) const;

    bool operator==(const IPTCPatch&) const = default;
};

// {"values": [field, text, ...], "addKeywords": [...], "removeKeywords": [...]}; all three keys
// are required when reading, others are ignored.
void to_json(nlohmann::json& j, const IPTCPatch& patch);
void from_json(const nlohmann::json& j, IPTCPatch& patch);

}  // namespace varnelt

template <>
struct std::hash<varnelt::IPTCPatch> {
    std::size_t operator()(const varnelt::IPTCPatch& patch) const noexcept;
};
