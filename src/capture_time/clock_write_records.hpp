#pragma once
// The values that carry one clock write through its life: the plan (what it will do), the
// intent (all a later reconciliation needs, stored by the caller before the photo is touched),
// the record (what the write did, which undo takes back) and the outcome of a reconciliation.
// Intents and records have a JSON form; storing them is the caller's matter.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "capture_time/capture_time.hpp"
#include "capture_time/clock_mark.hpp"
#include "platform/dates.hpp"

namespace varnelt {

struct ClockWritePlan {
    std::filesystem::path url;
    CaptureTimePlan time;
    std::optional<ClockMark> existing;  // the valid mark in force when planned
    ClockMark mark;                     // the mark the write leaves
    ClockMarkPlace place = ClockMarkPlace::embedded;
    std::optional<ClockMark> stale;  // a stale mark in force, when it came from the sidecar
    TimeZone timeZone = TimeZone::utc();
    bool operator==(const ClockWritePlan&) const = default;
};

using ByteVector = std::vector<std::uint8_t>;

struct ClockWriteIntent {
    std::filesystem::path url;
    ClockMarkPlace place = ClockMarkPlace::embedded;
    std::int64_t shift = 0;
    std::string dateBefore;  // the principal date field's text before the write
    std::string dateAfter;   // and after it
    std::optional<ClockMark> before;
    ClockMark after;
    std::optional<std::filesystem::path> sidecar;
    std::optional<ByteVector> sidecarBefore;
    std::optional<ByteVector> sidecarAfter;
    bool shiftSidecarDates = false;
    bool operator==(const ClockWriteIntent&) const = default;
};

struct ClockWriteRecord {
    std::filesystem::path url;
    CaptureTimeChange change;
    std::optional<ClockMark> before;
    ClockMark after;
    ClockMarkPlace place = ClockMarkPlace::embedded;
    std::optional<std::filesystem::path> sidecar;
    std::optional<ByteVector> sidecarBefore;
    std::optional<std::string> sidecarAfterDigest;
    bool operator==(const ClockWriteRecord&) const = default;
};

struct ClockReconcileOutcome {
    enum class Case : std::uint8_t { complete, completed, unknown, untouched, rolledBack };
    Case kind = Case::untouched;
    std::optional<ClockWriteRecord> record;  // complete and completed
    std::string reason;                      // unknown

    static ClockReconcileOutcome complete(ClockWriteRecord r) { return {Case::complete, std::move(r), {}}; }
    static ClockReconcileOutcome completed(ClockWriteRecord r) { return {Case::completed, std::move(r), {}}; }
    static ClockReconcileOutcome unknown(std::string why) { return {Case::unknown, std::nullopt, std::move(why)}; }
    static ClockReconcileOutcome untouched() { return {Case::untouched, std::nullopt, {}}; }
    static ClockReconcileOutcome rolledBack() { return {Case::rolledBack, std::nullopt, {}}; }
    bool operator==(const ClockReconcileOutcome&) const = default;
};

// Keys in the order of the fields; absent values are left out, null reads as absent; URLs as
// absolute file URLs, bytes as padded Base64. A record is never written with "sidecarAfter"; one
// read with it alone gets the digest of those bytes. Decoding throws nlohmann::json::exception.
void to_json(nlohmann::ordered_json& j, const ClockWriteIntent& intent);
void from_json(const nlohmann::json& j, ClockWriteIntent& intent);
void to_json(nlohmann::ordered_json& j, const ClockWriteRecord& record);
void from_json(const nlohmann::json& j, ClockWriteRecord& record);

namespace ClockWrite {

// SHA-256 of the sidecar's bytes as 64 lower-case hexadecimal digits.
std::string sidecarDigest(std::span<const std::uint8_t> bytes);

// A stored intent or record names files to write and delete. The photo must be an absolute
// path without "." or ".." that is a regular file (a link is not followed), the change's URL
// the same path, and the sidecar one directly in the photo's folder named after the photo
// (stem or whole name, ".xmp" in any letter case), absent or a regular file. Else
// unsafe("percorso del registro non accettato").
void checkPaths(const ClockWriteIntent& intent);
void checkPaths(const ClockWriteRecord& record);

}  // namespace ClockWrite

}  // namespace varnelt
