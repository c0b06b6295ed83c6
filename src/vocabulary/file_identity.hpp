#pragma once
// Two small values that tell whether a file changed behind the family's back: the identity of
// a photo (size and whole-second modification time) and the stamp of a sidecar's content
// (size, FNV-1a hash and modification time with its fraction).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "platform/dates.hpp"

namespace varnelt {

struct FileIdentity {
    std::int64_t size = 0;
    std::int64_t modified = 0;  // seconds since 1970, rounded down

    // Absent when the file's attributes cannot be read. A symbolic link answers for the file
    // it leads to.
    static std::optional<FileIdentity> read(const std::filesystem::path& file);
    static std::optional<FileIdentity> forURL(const std::filesystem::path& file) { return read(file); }

    bool operator==(const FileIdentity&) const = default;
};

struct SidecarStamp {
    std::int64_t size = 0;
    std::string hash;     // FNV-1a 64, lower-case hexadecimal without leading zeros
    double modified = 0;  // seconds since 1970, with fraction

    // A sidecar that does not exist.
    static SidecarStamp absent();

    static SidecarStamp ofBytes(std::span<const std::uint8_t> bytes, Instant modified);
    static SidecarStamp compute(std::span<const std::uint8_t> bytes, Instant modified) {
        return ofBytes(bytes, modified);
    }

    // absent() when nothing is at the path; no value when the file cannot be read or its
    // attributes cannot be had; otherwise the stamp of its bytes.
    static std::optional<SidecarStamp> read(const std::filesystem::path& file);

    // The hash text alone (also the hash of the thumbnail fingerprint).
    static std::string hashText(std::span<const std::uint8_t> bytes);

    bool sameBytes(const SidecarStamp& other) const { return size == other.size && hash == other.hash; }
    Instant modifiedDate() const;

    bool operator==(const SidecarStamp&) const = default;
};

void to_json(nlohmann::json& j, const FileIdentity& v);
void from_json(const nlohmann::json& j, FileIdentity& v);
void to_json(nlohmann::json& j, const SidecarStamp& v);
void from_json(const nlohmann::json& j, SidecarStamp& v);

}  // namespace varnelt

template <>
struct std::hash<varnelt::FileIdentity> {
    std::size_t operator()(const varnelt::FileIdentity& v) const noexcept;
};

template <>
struct std::hash<varnelt::SidecarStamp> {
    std::size_t operator()(const varnelt::SidecarStamp& v) const noexcept;
};
