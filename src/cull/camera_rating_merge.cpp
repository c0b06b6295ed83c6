/*
 * Pairs files of one exposure by key and works out which camera votes become marks. For each shot,
 * plan picks one winning vote, records it for all the shot's files, then drops shots that are left
 * alone, compared or picked against a reject; what remains is copied file by file and counted once
 * per shot. The order of these checks decides which counters a shot reaches.
 */
#include "cull/camera_rating_merge.hpp"

#include <algorithm>
#include <chrono>

#include "platform/unicode.hpp"
#include "vocabulary/casa_comune.hpp"

namespace varnelt::CameraRatingMerge {

ShotKey::ShotKey(std::string_view body_, std::string_view name_, std::string time_)
    : body(unicode::lowercased(body_)), name(unicode::lowercased(name_)), time(std::move(time_)) {}

std::optional<ShotKey> ShotKey::of(const std::optional<std::string>& body, const std::filesystem::path& file,
                                   std::optional<Instant> captured, const std::optional<std::string>& subsecond) {
    if (!body || body->empty() || !captured) return std::nullopt;
    // floor also rounds down before 1970: half a second before it gives -1, where a truncating
    // cast would give 0.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(captured->time_since_epoch()).count();
    // Dropping the extension lets a raw file and its JPEG share a key: DSC_0012.NEF and
    // dsc_0012.jpg both become dsc_0012 once lower-cased.
    std::string name = deletingPathExtension(file.filename()).string();
    return ShotKey(*body, name, std::to_string(seconds) + "." + subsecond.value_or(""));
}

std::map<std::string, std::vector<std::string>> sameShotPaths(const std::map<std::string, ShotKey>& first,
                                                              const std::map<std::string, ShotKey>& second) {
    std::map<ShotKey, std::vector<std::string>> byKey;
    for (const auto& [path, key] : second) byKey[key].push_back(path);  // a std::map: already in text order
    std::map<std::string, std::vector<std::string>> companions;
    for (const auto& [path, key] : first) {
        auto group = byKey.find(key);
        if (group == byKey.end()) continue;
        std::vector<std::string> others;
        for (const auto& other : group->second)
            if (other != path) others.push_back(other);
        if (!others.empty()) companions.emplace(path, std::move(others));
    }
    return companions;
}

Plan plan(const std::vector<std::vector<std::string>>& shots, const std::map<std::string, Vote>& votes,
          const std::set<std::string>& compared, const std::set<std::string>& leftAlone,
          const std::map<std::string, Marks>& marks, const std::function<bool(const std::string&)>& canWriteXMP) {
    Plan result;
    auto marksOf = [&](const std::string& path) {
        auto it = marks.find(path);
        return it == marks.end() ? Marks() : it->second;
    };
    for (const auto& shot : shots) {
        // Below -1 is no rating a camera gives: treated as none rather than as a reject or 0 stars.
        std::optional<Vote> winner;
        for (const auto& path : shot) {
            auto vote = votes.find(path);
            if (vote == votes.end() || vote->second.value == 0 || vote->second.value < -1) continue;
            const Vote& v = vote->second;
            // Of votes set at the same moment the higher value wins, so 3 stars beat a reject; on
            // a full tie the earlier path keeps its vote, and with it otherCard.
            if (!winner || v.modified > winner->modified || (v.modified == winner->modified && v.value > winner->value))
                winner = v;
        }
        if (!winner) continue;
        const std::int64_t value = std::min<std::int64_t>(winner->value, 5);  // more stars than five are five
        // Filled before the checks below, so shots left alone or only compared show their camera
        // vote too.
        for (const auto& path : shot) result.camera.insert_or_assign(path, value);
        if (std::any_of(shot.begin(), shot.end(), [&](const std::string& p) { return leftAlone.count(p) != 0; }))
            continue;
        // The first compared path in shot order speaks for the whole shot. A reject is held
        // against the flag alone, a star vote against the stars alone.
        if (auto first =
                std::find_if(shot.begin(), shot.end(), [&](const std::string& p) { return compared.count(p); });
            first != shot.end()) {
            const Marks current = marksOf(*first);
            const bool agrees = value == -1 ? current.flag == Flag::reject : current.stars == value;
            if (!agrees) ++result.differentFromXMP;
            continue;
        }
        // One picked file is enough to keep a camera reject off the whole shot.
        if (value == -1 && std::any_of(shot.begin(), shot.end(),
                                       [&](const std::string& p) { return marksOf(p).flag == Flag::pick; })) {
            ++result.differentFromXMP;
            continue;
        }
        bool copied = false;
        for (const auto& path : shot) {
            const Marks current = marksOf(path);
            Marks updated = current;
            // A reject leaves the stars as they are; a star vote carries over colour, flag and
            // rotation.
            if (value == -1) updated.flag = Flag::reject;
            else updated = Marks(value, current.color, current.flag, current.rotation);
            // Files that already hold the result stay out of the plan, and a shot made up only of
            // such files is not counted.
            if (updated == current) continue;
            result.toCopy.insert_or_assign(path, updated);
            copied = true;
        }
        if (!copied) continue;
        ++result.photos;
        if (value == -1) ++result.rejects;
        // One writable file puts the shot in toXMP, and an empty canWriteXMP means none is, so
        // photos equals toXMP plus onlyInSelects.
        if (std::any_of(shot.begin(), shot.end(), [&](const std::string& p) { return canWriteXMP && canWriteXMP(p); }))
            ++result.toXMP;
        else ++result.onlyInSelects;
        if (winner->otherCard) ++result.fromOtherCard;
    }
    return result;
}

}  // namespace varnelt::CameraRatingMerge
