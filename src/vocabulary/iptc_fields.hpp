#pragma once
// The credit values of one photo: one text per field and an ordered keyword list.
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "vocabulary/iptc_codes.hpp"
#include "vocabulary/iptc_field.hpp"

namespace varnelt {

using IPTCValues = std::unordered_map<IPTCField, std::string>;

struct IPTCFields {
    IPTCValues values;
    std::vector<std::string> keywords;

    IPTCFields() = default;
    IPTCFields(IPTCValues v, std::vector<std::string> k = {}) : values(std::move(v)), keywords(std::move(k)) {}

    // The stored text, or the empty text when absent.
    std::string value(IPTCField field) const;
    // The empty text removes the field; any other text (also only spaces) is stored.
    void setValue(IPTCField field, std::string text);
    // Entries whose text, trimmed of white space and newlines, is not empty; texts untrimmed.
    IPTCValues filledValues() const;
    // Trimmed, empty ones dropped, exact repeats dropped; first occurrence keeps its place.
    std::vector<std::string> cleanedKeywords() const;
    bool isEmpty() const;
    // The keyword editor's typed text split at commas, semicolons and line feeds.
    static std::vector<std::string> splitKeywords(std::string_view text);
    // Every filled value and cleaned keyword expanded with the codes of the context.
    IPTCFields expanded(const IPTCCodes::Context& context) const;

    bool operator==(const IPTCFields&) const = default;
};

// Flat array form of a map keyed by field: [name, text, name, text, ...].
nlohmann::json valuesToJson(const IPTCValues& values);
// Throws nlohmann::json::exception for an odd length, a non-text element or an unknown name.
// A field named twice keeps its later text.
IPTCValues valuesFromJson(const nlohmann::json& array);

void to_json(nlohmann::json& j, const IPTCFields& fields);
void from_json(const nlohmann::json& j, IPTCFields& fields);

}  // namespace varnelt

template <>
struct std::hash<varnelt::IPTCFields> {
    std::size_t operator()(const varnelt::IPTCFields& f) const noexcept;
};
