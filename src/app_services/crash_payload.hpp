#pragma once
// The record of one crash or sudden quit as it is queued on disk and sent: a flat JSON object
// of texts (compact, sorted keys, plain slashes), kept within 512,000 bytes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varnelt {

struct CrashPayload {
    std::string app;                 // the identity's wordmark
    std::string version;             // cleaned
    std::string build;               // the build label, cleaned
    std::string os;                  // the kernel's version, cleaned
    std::string model;               // cleaned
    std::string arch;                // cleaned
    std::string lang;                // cleaned
    std::string install;             // the install identifier
    std::string crashedAt;           // ISO 8601, UTC, whole seconds
    std::string crash;               // the redacted crash log, trimmed; "Sudden quit" when empty
    std::optional<std::string> ips;  // the redacted system crash report, added when sent

    static constexpr std::size_t sizeLimit = 512'000;
    static constexpr std::string_view truncationMark = "\n[truncated]";

    // The JSON bytes. Throws std::invalid_argument when a field is not valid UTF-8.
    std::vector<std::uint8_t> encoded() const;
    // The ten text keys are required; "ips" may be missing or null; other keys are ignored.
    // Absent when the bytes are no such object.
    static std::optional<CrashPayload> decode(std::span<const std::uint8_t> bytes);

    // The payload with `ips`, then `crash`, cut until its encoding fits the limit (at most
    // eight cuts). An encoding failure returns the payload unchanged.
    CrashPayload fitted(std::size_t limit) const;
    // The text shortened at its end by at least `dropping` bytes, never inside a character,
    // and marked; an earlier mark is removed first so that marks never pile up.
    static std::string cut(std::string_view text, std::size_t dropping);

    // Whether a line of `crash` starts with "Signal: ", "Exception: " or "Memory: ".
    bool hasCrashLine() const;
    // The first "Signal: " or "Exception: " line of `crash`; "Sudden quit" when there is none.
    std::string summary() const;

    // Control and format characters removed, blanks trimmed, the first 64 characters; "?" when
    // nothing is left.
    static std::string clean(std::optional<std::string_view> text);

    bool operator==(const CrashPayload&) const = default;
};

}  // namespace varnelt
