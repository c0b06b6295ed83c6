#pragma once
// A named rule stack saved as one JSON document. Where presets are kept is the caller's: this is
// the value and its bytes.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "rename/rule_stack.hpp"

namespace varnelt {

struct Preset {
    static constexpr std::int64_t currentVersion = 1;

    std::int64_t schemaVersion = currentVersion;
    std::string name;
    RuleStack stack;

    Preset(std::string name, RuleStack stack);

    // Pretty-printed, keys sorted, "/" unescaped, no final line feed; the version as it stands.
    std::vector<std::uint8_t> encode() const;
    // Reads "schemaVersion" first: above currentVersion is unsupportedVersion whatever follows;
    // anything else wrong, a version beyond 64 bits included, is unreadable. Throws PresetError.
    static Preset decode(std::span<const std::uint8_t> bytes);

    bool operator==(const Preset& other) const;

private:
    Preset(std::int64_t version, std::string name, RuleStack stack);
};

class PresetError : public std::runtime_error {
public:
    enum class Case : std::uint8_t { unsupportedVersion, unreadable };

    static PresetError unsupportedVersion(std::int64_t version);
    static PresetError unreadable();

    Case kind() const { return kind_; }
    std::int64_t version() const { return version_; }  // unsupportedVersion only; 0 otherwise

    bool operator==(const PresetError& other) const { return kind_ == other.kind_ && version_ == other.version_; }

private:
    PresetError(Case kind, std::int64_t version, const std::string& what);
    Case kind_;
    std::int64_t version_;
};

}  // namespace varnelt

template <>
struct std::hash<varnelt::Preset> {
    std::size_t operator()(const varnelt::Preset& preset) const noexcept;
};
