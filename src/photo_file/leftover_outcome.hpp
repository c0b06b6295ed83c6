#pragma once
// Settling the files that interrupted writes leave beside photos (their names are those of
// platform/temporary_names.hpp). A crash during a photo replacement can leave its temporary or
// its backup, and in the worst case a photo that is missing or cut short; a crash during a safe
// sidecar write leaves a small-file temporary beside the ".xmp". The scan looks
// through one folder, sends a leftover whose photo is intact to the Trash (but not a photo's old
// file that changed after the exchange took it out: another program's later save), puts a
// complete leftover back under the photo's name when the photo is missing or damaged, and
// otherwise leaves everything where it is and says why.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace varnelt {

struct LeftoverOutcome {
    enum class Action { trashedLeftover, recovered, unresolved };

    // Moves one item to the user's Trash; throws (what() is the reason) when it could not.
    using TrashOperation = std::function<void(const std::filesystem::path& item)>;

    std::filesystem::path photo;  // the photo, or for a sidecar temporary the sidecar
    std::filesystem::path leftover;
    Action action = Action::unresolved;
    std::string detail;  // Italian, for the diary

    friend bool operator==(const LeftoverOutcome&, const LeftoverOutcome&) = default;

    // Settles every leftover of the folder (not its subfolders), backups first, and returns one
    // outcome per leftover it settled or had to leave; sidecar temporaries younger than a
    // minute are passed over without one. Photo leftovers are settled inside the photo lock,
    // tried once; files that a replacement of this process is working with are skipped. Never
    // throws: a folder that cannot be listed gives no outcomes.
    static std::vector<LeftoverOutcome> scan(const std::filesystem::path& folder,
                                             const std::filesystem::path& lockFolder, const TrashOperation& trash);

    // Whether a name split into photo name and rest (around its last marker) is a photo
    // temporary, a photo backup or a sidecar temporary.
    static bool classify(std::string_view rest, std::string_view photoName);

    // Whether the bytes are a structurally complete photo: its container walks cleanly and
    // nothing it points to lies past the end.
    static bool isIntact(std::span<const std::uint8_t> bytes);

    // Settles one photo temporary or backup (the caller holds the photo lock) and appends
    // exactly one outcome.
    static void decide(const std::filesystem::path& leftover, const std::filesystem::path& photo,
                       std::vector<LeftoverOutcome>& outcomes, const std::filesystem::path& folder,
                       const TrashOperation& trash);

    // Names of backups first, each group in plain text order.
    static void backupsFirst(std::vector<std::string>& names);
};

std::string_view toText(LeftoverOutcome::Action action);
// The exact case name; anything else is nullopt.
std::optional<LeftoverOutcome::Action> leftoverActionFromText(std::string_view text);

void to_json(nlohmann::json& j, LeftoverOutcome::Action action);
void from_json(const nlohmann::json& j, LeftoverOutcome::Action& action);

}  // namespace varnelt
