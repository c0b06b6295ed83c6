#pragma once
// Bringing the photos of a marks file onto local files: the matcher pairs them, the merge
// brings their marks ("theirs") onto the local ones ("mine") without overwriting a local
// decision silently.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "client_exchange/marks_file.hpp"
#include "client_exchange/path_order.hpp"
#include "vocabulary/marks.hpp"

namespace varnelt {

struct MarksLocal {
    std::filesystem::path url;
    std::int64_t size = 0;
    std::optional<std::string> captured;  // made by MarksFile::capturedText

    friend bool operator==(const MarksLocal&, const MarksLocal&) = default;
};

namespace MarksMatcher {

struct Result {
    std::map<std::filesystem::path, MarksFile::Photo, PathBytesLess> found;
    std::vector<MarksFile::Photo> missing;  // in the order of the marks file

    friend bool operator==(const Result&, const Result&) = default;
};

// Four passes, from the strictest key to the loosest (name, size and capture time; name and
// time; size and time; name and size); a key pairs one photo with one local file only when
// exactly one of each carries it.
Result match(const std::vector<MarksFile::Photo>& photos, const std::vector<MarksLocal>& locals);

}  // namespace MarksMatcher

namespace MarksMerge {

struct Outcome {
    enum class Kind : std::uint8_t { take, same, conflict };
    Kind kind = Kind::same;
    Marks marks;  // for take

    static Outcome take(const Marks& m) { return {Kind::take, m}; }
    static Outcome same() { return {Kind::same, {}}; }
    static Outcome conflict() { return {Kind::conflict, {}}; }

    friend bool operator==(const Outcome& a, const Outcome& b) {
        return a.kind == b.kind && (a.kind != Kind::take || a.marks == b.marks);
    }
};

enum class Choice : std::uint8_t { mine, theirs, merge };

std::string_view toText(Choice choice);
std::optional<Choice> choiceFromText(std::string_view text);
void to_json(nlohmann::json& j, Choice choice);
void from_json(const nlohmann::json& j, Choice& choice);

Outcome outcome(const Marks& mine, const Marks& theirs);
Marks resolve(const Marks& mine, const Marks& theirs, Choice choice);

}  // namespace MarksMerge

}  // namespace varnelt
