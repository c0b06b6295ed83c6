#pragma once
// Bringing the marks of take-along copies back onto the original files without overwriting a
// decision taken on the originals meanwhile, without writing onto a file that is no longer the
// photo that was copied, and covering every original of a shot.
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "client_exchange/detached_copy.hpp"
#include "client_exchange/marks_file.hpp"

namespace varnelt::DetachedReturn {

struct Conflict {
    std::string name;  // the lookup key of the shot's first original
    Marks mine;
    Marks theirs;

    friend bool operator==(const Conflict&, const Conflict&) = default;
};

struct Plan {
    std::map<std::string, Marks> changes;
    std::vector<Conflict> conflicts;
    std::int64_t pending = 0;
    std::vector<std::string> missing;
    std::vector<std::string> uncertain;
    std::map<std::string, std::vector<std::string>> twins;
    std::int64_t toWrite = 0;

    friend bool operator==(const Plan&, const Plan&) = default;
};

using CopyMarks = std::map<std::string, Marks>;  // by copy file name
using Originals = std::map<std::string, Here>;   // by lookup key
// Answers true for a lookup key that the disk refuses (a link, a way out of the shoot folder).
using KeyCheck = std::function<bool(std::string_view key)>;

std::vector<DetachedCopy::Shot> changedShots(const DetachedCopy& manifest, const CopyMarks& read);

// A shot whose copy name, original names or paths are not plain names and relative paths (or
// that `refused` refuses) is uncertain: nothing of it is written.
Plan plan(const DetachedCopy& manifest, const CopyMarks& read, const Originals& here, const KeyCheck& refused = {});

DetachedCopy recordReturned(const DetachedCopy& manifest, const std::set<std::string>& copies, const CopyMarks& read);

MarksFile marksFile(const DetachedCopy& manifest, const CopyMarks& read, std::string photographer, Instant created);

}  // namespace varnelt::DetachedReturn

template <>
struct std::hash<varnelt::DetachedReturn::Conflict> {
    std::size_t operator()(const varnelt::DetachedReturn::Conflict& conflict) const noexcept;
};
