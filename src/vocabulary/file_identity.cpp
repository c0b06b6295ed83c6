/*
 * Reads a photo's size and time, or a sidecar's size, content hash and time, so that two readings
 * can be compared for equality. A photo needs one stat call and its bytes are not opened, while a
 * sidecar is read whole and hashed. A stamp made from bytes in memory and one read from disk pass
 * through the same hash and the same time conversion, which is what makes them comparable. The
 * JSON functions store both values and throw on a wrong shape.
 */
#include "vocabulary/file_identity.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <vector>

#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "platform/digest.hpp"
#include "platform/file_ops.hpp"
#include "platform/hash.hpp"
#include "platform/json_read.hpp"

namespace varnelt {

namespace {

// Adds the fraction to the whole seconds, so 10 s and 250000000 ns give 10.25. Both stamp builders
// use it because stamps compare the resulting doubles exactly.
double secondsOf(std::int64_t seconds, std::int64_t nanoseconds) {
    return static_cast<double>(seconds) + static_cast<double>(nanoseconds) / 1e9;
}

[[noreturn]] void wrongKind(const nlohmann::json& j, const char* key, const char* kind) {
    throw nlohmann::json::type_error::create(302, std::string("\"") + key + "\" must be " + kind, &j);
}

// A missing key throws from at() before the integer check runs; the quoted key becomes the name
// given to that check.
std::int64_t integerAt(const nlohmann::json& j, const char* key) {
    return JsonRead::requireInteger(j.at(key), std::string("\"") + key + "\"", false);
}

void requireObject(const nlohmann::json& j) {
    if (!j.is_object()) throw nlohmann::json::type_error::create(302, "an object is required", &j);
}

}  // namespace

std::optional<FileIdentity> FileIdentity::read(const std::filesystem::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return std::nullopt;
    // tv_nsec is never negative, so tv_sec is already the floor, also before 1970.
    return FileIdentity{static_cast<std::int64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtim.tv_sec)};
}

// Size -1 cannot come from a byte count, so this stamp differs from that of an existing but empty
// sidecar, whose size is 0.
SidecarStamp SidecarStamp::absent() { return SidecarStamp{-1, "", 0}; }

std::string SidecarStamp::hashText(std::span<const std::uint8_t> bytes) {
    // Sixteen hexadecimal digits for 64 bits plus the closing null. Nothing is padded: a hash of
    // 0xab becomes "ab".
    char buf[17];
    std::snprintf(buf, sizeof buf, "%" PRIx64, digest::fnv1a64(bytes));
    return buf;
}

SidecarStamp SidecarStamp::ofBytes(std::span<const std::uint8_t> bytes, Instant modified) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(modified.time_since_epoch()).count();
    // Division truncates toward zero, so before 1970 both parts are negative: -1.5 s splits into
    // -1 and -500000000, which add up to -1.5 again.
    std::int64_t seconds = ns / 1'000'000'000, rest = ns % 1'000'000'000;
    return SidecarStamp{static_cast<std::int64_t>(bytes.size()), hashText(bytes), secondsOf(seconds, rest)};
}

std::optional<SidecarStamp> SidecarStamp::read(const std::filesystem::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        // Only a missing file is "no sidecar"; a sidecar we may not look at is unreadable.
        if (errno == ENOENT || errno == ENOTDIR) return absent();
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    fileops::OnDiskIdentity identity;
    // A file that disappears after the stat above ends here with no value, not as absent().
    if (fileops::readWholeFile(file, bytes, &identity) != 0) return std::nullopt;
    // The time comes from the same open file, taken before its bytes: a save during the read
    // leaves a stamp that no longer matches, never one that matches the wrong bytes.
    return SidecarStamp{static_cast<std::int64_t>(bytes.size()), hashText(bytes),
                        secondsOf(identity.modifiedSeconds, identity.modifiedNanoseconds)};
}

Instant SidecarStamp::modifiedDate() const {
    using namespace std::chrono;
    // Beyond what a time point can hold the date is clamped instead of overflowing.
    constexpr double limit = 9.2e9;
    // NaN is replaced first because clamp's comparisons are false for it and would let it through.
    // Signed 64-bit nanoseconds reach about 9.22e9 seconds, so the limit stays just inside.
    double s = std::isnan(modified) ? 0 : std::clamp(modified, -limit, limit);
    return Instant(duration_cast<system_clock::duration>(duration<double>(s)));
}

void to_json(nlohmann::json& j, const FileIdentity& v) {
    j = nlohmann::json{{"size", v.size}, {"modified", v.modified}};
}

void from_json(const nlohmann::json& j, FileIdentity& v) {
    requireObject(j);
    v.size = integerAt(j, "size");
    v.modified = integerAt(j, "modified");
}

void to_json(nlohmann::json& j, const SidecarStamp& v) {
    j = nlohmann::json{{"size", v.size}, {"hash", v.hash}, {"modified", v.modified}};
}

// Members are assigned one after another, so a throw at "modified" leaves size and hash already
// replaced. "modified" accepts integers as well as fractions, unlike the same key of a
// FileIdentity.
void from_json(const nlohmann::json& j, SidecarStamp& v) {
    requireObject(j);
    v.size = integerAt(j, "size");
    const auto& hash = j.at("hash");
    if (!hash.is_string()) wrongKind(j, "hash", "a string");
    v.hash = hash.get<std::string>();
    const auto& modified = j.at("modified");
    if (!modified.is_number()) wrongKind(j, "modified", "a number");
    v.modified = modified.get<double>();
}

}  // namespace varnelt

// Mixes the same two members that equality compares; a member added to the struct belongs here
// too.
std::size_t std::hash<varnelt::FileIdentity>::operator()(const varnelt::FileIdentity& v) const noexcept {
    std::size_t h = std::hash<std::int64_t>{}(v.size);
    return varnelt::hashCombine(h, std::hash<std::int64_t>{}(v.modified));
}

std::size_t std::hash<varnelt::SidecarStamp>::operator()(const varnelt::SidecarStamp& v) const noexcept {
    // 0 and -0 are equal, so they must hash alike.
    double m = v.modified == 0 ? 0.0 : v.modified;
    std::size_t h = std::hash<std::int64_t>{}(v.size);
    h = varnelt::hashCombine(h, std::hash<std::string>{}(v.hash));
    return varnelt::hashCombine(h, std::hash<double>{}(m));
}
