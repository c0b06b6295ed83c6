#pragma once
// Copying in-camera ratings (votes) into cull marks, shot by shot. A shot may exist as several
// files (raw and JPEG, or one exposure on two cards) whose votes differ; the newest vote of a
// shot wins. Pure computation: the caller reads the votes and marks and applies the plan.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/dates.hpp"
#include "vocabulary/marks.hpp"

namespace varnelt::CameraRatingMerge {

struct Vote {
    std::int64_t value = 0;  // -1 reject, 0 no rating, 1 to 5 stars
    Instant modified;        // when the rating was set
    bool otherCard = false;  // read from the file on the other card
    friend bool operator==(const Vote&, const Vote&) = default;
};

struct Plan {
    std::map<std::string, Marks> toCopy;
    std::map<std::string, std::int64_t> camera;  // the winning vote of every file of a rated shot
    std::int64_t photos = 0;                     // shots with something to copy
    std::int64_t toXMP = 0;                      // of those, with a file whose XMP can take marks
    std::int64_t onlyInSelects = 0;              // of those, without such a file
    std::int64_t rejects = 0;                    // of those, rejected by the camera
    std::int64_t differentFromXMP = 0;           // left alone because the current marks disagree
    std::int64_t fromOtherCard = 0;              // of `photos`, won by a vote from the other card

    bool isEmpty() const { return toCopy.empty(); }
    friend bool operator==(const Plan&, const Plan&) = default;
};

// One exposure: camera body, file name stem and capture time, the first two lower-cased.
struct ShotKey {
    std::string body;
    std::string name;
    std::string time;  // whole seconds since 1970 (rounded down), ".", the sub-second text as given

    ShotKey(std::string_view body, std::string_view name, std::string time);
    // Nothing without a body or a capture date.
    static std::optional<ShotKey> of(const std::optional<std::string>& body, const std::filesystem::path& file,
                                     std::optional<Instant> captured, const std::optional<std::string>& subsecond);

    friend bool operator==(const ShotKey&, const ShotKey&) = default;
    friend auto operator<=>(const ShotKey&, const ShotKey&) = default;
};

// For each path of `first`, the other paths of `second` with the same key, in text order.
std::map<std::string, std::vector<std::string>> sameShotPaths(const std::map<std::string, ShotKey>& first,
                                                              const std::map<std::string, ShotKey>& second);

// shots: the paths of each exposure; compared: paths whose marks come from XMP (their shot is
// only compared); leftAlone: paths whose shot gets nothing and is not counted.
Plan plan(const std::vector<std::vector<std::string>>& shots, const std::map<std::string, Vote>& votes,
          const std::set<std::string>& compared, const std::set<std::string>& leftAlone,
          const std::map<std::string, Marks>& marks, const std::function<bool(const std::string&)>& canWriteXMP);

}  // namespace varnelt::CameraRatingMerge
