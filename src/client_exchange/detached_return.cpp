/*
 * Works out what the marks on returned copies mean for the original files, without writing to
 * them. changedShots() picks the shots whose copy marks, carried over to the originals, differ
 * from the marks last known. plan() sorts these into changes, conflicts, missing and uncertain
 * ones, while marksFile() lists the same shots as a marks file. recordReturned() gives a manifest
 * with the returned marks noted, after which the same copy marks no longer count as changed.
 */
#include "client_exchange/detached_return.hpp"

#include "client_exchange/exchange_folder.hpp"
#include "platform/hash.hpp"

namespace varnelt::DetachedReturn {

namespace {

// The pointer leads into `read` and is good only as long as that map is; null means that no marks
// were read for the copy.
const Marks* copyMarksOf(const DetachedCopy::Shot& shot, const CopyMarks& read) {
    auto it = read.find(shot.copy);
    return it == read.end() ? nullptr : &it->second;
}

bool keysRefused(const DetachedCopy::Shot& shot, const std::vector<std::string>& keys, const KeyCheck& refused) {
    if (!ExchangePath::isBareName(shot.copy)) return true;
    for (const auto& name : shot.originals)
        if (!ExchangePath::isBareName(name)) return true;
    // The text test runs before the callback, so `refused` is only asked about well-formed
    // relative keys. An empty callback is skipped.
    for (const auto& key : keys) {
        if (!ExchangePath::isSafeRelative(key)) return true;
        if (refused && refused(key)) return true;
    }
    return false;
}

}  // namespace

std::vector<DetachedCopy::Shot> changedShots(const DetachedCopy& manifest, const CopyMarks& read) {
    std::vector<DetachedCopy::Shot> out;
    for (const auto& shot : manifest.shots) {
        const Marks* m = copyMarksOf(shot, read);
        if (m && shot.originalMarks(*m) != shot.current()) out.push_back(shot);
    }
    return out;
}

Plan plan(const DetachedCopy& manifest, const CopyMarks& read, const Originals& here, const KeyCheck& refused) {
    Plan result;
    const auto pending = changedShots(manifest, read);
    // Counts every changed shot, including one without originals, which the loop then passes over
    // with no entry elsewhere.
    result.pending = static_cast<std::int64_t>(pending.size());
    for (const auto& shot : pending) {
        const auto keys = shot.allPaths();
        if (keys.empty()) continue;
        // The dereference holds because changedShots() keeps only shots whose copy is in `read`.
        const Marks fresh = shot.originalMarks(*copyMarksOf(shot, read));
        const std::string& first = keys.front();
        if (keysRefused(shot, keys, refused)) {
            result.uncertain.push_back(first);
            continue;
        }
        const auto firstHere = here.find(first);
        if (firstHere == here.end()) {
            result.missing.push_back(first);
            continue;
        }
        bool doubtful = !shot.matches(firstHere->second, 0);
        std::vector<std::string> present = {first};
        // A twin that is not here is skipped, but one that is here and fails the match makes the
        // whole shot uncertain, so not even its first original is changed.
        for (std::size_t k = 1; k < keys.size() && !doubtful; ++k) {
            auto it = here.find(keys[k]);
            if (it == here.end()) continue;
            doubtful = !shot.matches(it->second, k);
            present.push_back(keys[k]);
        }
        if (doubtful) {
            result.uncertain.push_back(first);
            continue;
        }
        const Marks previous = shot.current();
        const Marks mine = firstHere->second.marks;
        // A twin changed here in a third way is a decision of its own: the shot is asked about.
        bool twinChanged = false;
        for (std::size_t k = 1; k < present.size(); ++k) {
            const Marks& twin = here.at(present[k]).marks;
            if (twin != previous && twin != fresh) twinChanged = true;
        }
        bool added = false;
        // With 2 stars previous and 4 fresh: an original at 2 is untouched here, so writing starts
        // at index 0; one at 4 already agrees, so only the twins from index 1 are looked at; one
        // at 3 is a conflict.
        if (!twinChanged && (mine == previous || mine == fresh)) {
            for (std::size_t k = mine == previous ? 0 : 1; k < present.size(); ++k) {
                // Files that already hold the fresh marks get no entry. If that is true of all of
                // them, `added` stays false and the shot is not counted.
                if (here.at(present[k]).marks != fresh) {
                    result.changes[present[k]] = fresh;
                    added = true;
                }
            }
        } else {
            result.conflicts.push_back({first, mine, fresh});
            // Lists all the twins present, even those that already agree; the list is empty when
            // there are none.
            result.twins[first] = std::vector<std::string>(present.begin() + 1, present.end());
            added = true;
        }
        // Counts shots, not files, and a conflict counts as one too.
        if (added) ++result.toWrite;
    }
    return result;
}

DetachedCopy recordReturned(const DetachedCopy& manifest, const std::set<std::string>& copies, const CopyMarks& read) {
    DetachedCopy out = manifest;
    for (auto& shot : out.shots) {
        const Marks* m = copyMarksOf(shot, read);
        // A shot whose copy is not named in `copies` keeps its old `returned`, so if it was
        // pending, it stays pending for the next plan().
        if (m && copies.count(shot.copy) != 0) shot.returned = shot.originalMarks(*m);
    }
    return out;
}

MarksFile marksFile(const DetachedCopy& manifest, const CopyMarks& read, std::string photographer, Instant created) {
    std::vector<MarksFile::Photo> photos;
    for (const auto& shot : changedShots(manifest, read)) {
        const Marks fresh = shot.originalMarks(*copyMarksOf(shot, read));
        // Each original gets its own entry with the same marks and the shot's one capture time.
        // Where the size list is shorter, 0 stands for unknown.
        for (std::size_t i = 0; i < shot.originals.size(); ++i)
            photos.push_back({shot.originals[i], i < shot.sizes.size() ? shot.sizes[i] : 0, shot.captured, fresh});
    }
    return MarksFile(std::move(photographer), created, manifest.folderName(), std::move(photos));
}

}  // namespace varnelt::DetachedReturn

std::size_t std::hash<varnelt::DetachedReturn::Conflict>::operator()(
    const varnelt::DetachedReturn::Conflict& c) const noexcept {
    std::size_t h = std::hash<std::string>{}(c.name);
    h = varnelt::hashCombine(h, std::hash<varnelt::Marks>{}(c.mine));
    return varnelt::hashCombine(h, std::hash<varnelt::Marks>{}(c.theirs));
}
