#pragma once
// Rename notices: when an application of the family renames or moves photos it leaves one small
// JSON file per batch in the family folder's "Rinominati" and posts a notification; the others
// read the batches after their cursor and fold them into old path -> new path.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/dates.hpp"
#include "platform/hash.hpp"

namespace varnelt {

namespace RenameNotice {

struct Move {
    std::string from;  // standardized path before the rename
    std::string to;    // standardized path after it

    static Move fromURLs(const std::filesystem::path& from, const std::filesystem::path& to);
    bool operator==(const Move&) const = default;
};

struct Batch {
    std::int64_t time = 0;  // milliseconds since 1970, floored
    std::string app;
    std::vector<Move> moves;

    bool operator==(const Batch&) const = default;
};

// The family folder's "Rinominati".
std::filesystem::path folder();
inline constexpr std::int64_t retention = 1209600;  // seconds (14 days)
const std::string& notificationName();

// Writes one batch file for the pairs whose standardized paths differ and posts the notification
// when notify is true. True when written or when there was nothing to write. Never throws.
bool post(const std::vector<std::pair<std::filesystem::path, std::filesystem::path>>& renames, const std::string& app,
          const std::filesystem::path& folder, Instant date, bool notify);

// (file name, batch) of the batch files named after the cursor, oldest first. Stops before a file
// that exists but cannot be read, so that the next call with the same cursor meets it again.
std::vector<std::pair<std::string, Batch>> batches(const std::string& cursor, const std::filesystem::path& folder);

// The "%013lld" of the moment's milliseconds: every batch of that millisecond or later sorts after it.
std::string cursor(Instant date);

// First known path of each file -> its last path; files moved back to where they began are left out.
std::map<std::string, std::string> compose(const std::vector<Batch>& batches);

// Deletes entries whose leading number (milliseconds) is older than the retention. Never throws.
void prune(const std::filesystem::path& folder, Instant now);

// The batch file's JSON, and its reading: absent unless it has "time", "app" and "moves" with
// "from" and "to" in every move, of the right types.
std::string encode(const Batch& batch);
std::optional<Batch> decode(std::span<const std::uint8_t> bytes);

}  // namespace RenameNotice

}  // namespace varnelt

template <>
struct std::hash<varnelt::RenameNotice::Move> {
    std::size_t operator()(const varnelt::RenameNotice::Move& move) const noexcept {
        std::size_t a = std::hash<std::string>{}(move.from), b = std::hash<std::string>{}(move.to);
        return varnelt::hashCombine(a, b);
    }
};
