// Directory listings (replaced and returning files) and files moved to other paths.
#include <algorithm>
#include <chrono>

#include "cull/cull_store.hpp"
#include "cull/map_values.hpp"

namespace varnelt {

using cullmaps::setOrErase;
using cullmaps::valueIn;

// A path counts as having state when it appears in at least one of these five containers, and
// followMoves drops the pairs whose old path does not. The maps for identity, reject identity,
// last change, stamp and epoch are not asked, so an entry found only there does not make a path
// follow its file.
bool CullStore::hasState(const std::string& key) const {
    return marks_.count(key) || viewed_.count(key) || unwritten_.count(key) || known_.count(key) || touched_.count(key);
}

// A known or touched path is tracked as long as its identity matches. Once it no longer matches,
// recorded marks or a view decide, so a path with either of them is never untracked.
bool CullStore::isUntracked(const std::string& key) const {
    if ((known_.count(key) || touched_.count(key)) && identityMatches(key)) return false;
    return !marks_.count(key) && !viewed_.count(key);
}

// Returns the keys for which park ran or unpark reported a change. A replaced file goes through
// both in that order: the state held under the old identity is dealt with before the listed
// identity is tried.
std::set<std::string> CullStore::reconcile(const Listing& listing, const std::map<std::string, Marks>& embeddedMarks) {
    // Recorded for the whole listing up front, because the loop below leaves many keys early with
    // continue.
    for (const auto& [key, identity] : listing) listed_.insert_or_assign(key, identity);
    std::set<std::string> changed;
    for (const auto& [key, listedIdentity] : listing) {
        if (auto old = valueIn(identities_, key)) {
            // An unchanged identity ends the work here, so the disk is read only for files whose
            // listing disagrees with the record.
            if (*old == listedIdentity) continue;
            // A listing that is already out of date says nothing about the file.
            auto onDisk = FileIdentity::read(key);
            if (!onDisk || *onDisk != listedIdentity) continue;
            auto marks = marks_.find(key);
            auto embedded = embeddedMarks.find(key);
            // Needs a rating in the stored marks and an embedded counterpart equal to it. Stored
            // marks without a rating, or a file missing from embeddedMarks, go on to park even
            // when the rewrite changed nothing of interest.
            if (marks != marks_.end() && !marks->second.hasNoRating() && embedded != embeddedMarks.end() &&
                embedded->second.sameRating(marks->second)) {
                // Rewritten with the same marks (by this application or another of the family).
                setIdentity(key, listedIdentity);
                // Only a reject identity that already exists is brought up to date; none is
                // created.
                if (rejectIdentities_.count(key)) rejectIdentities_.insert_or_assign(key, listedIdentity);
                continue;
            }
            // The old identity is a copy taken by valueIn, so it stays usable whatever happens to
            // the map it came from.
            park(key, *old);
            changed.insert(key);
        } else if (marks_.count(key)) {
            continue;  // marks without a recorded identity are left alone
        }
        // Reached by a file just parked and by one with neither a recorded identity nor marks.
        if (unpark(key, listedIdentity)) changed.insert(key);
    }
    return changed;
}

// Gives marks to listed files that look like moved ones and returns new key to old key. An
// untracked file qualifies when exactly one marked path under its name key is outside the listing
// and can no longer be read on disk. The old path's own entries are not erased here, unlike in
// followMoves.
std::map<std::string, std::string> CullStore::adoptMoved(const Listing& listing) {
    std::vector<std::pair<std::string, FileIdentity>> untracked;
    for (const auto& [key, identity] : listing)
        if (isUntracked(key)) untracked.emplace_back(key, identity);
    if (untracked.empty()) return {};

    // Vanished files with marks under each name key.
    std::map<std::string, std::vector<std::string>> candidates;
    std::set<std::string> looked;
    for (const auto& [key, identity] : untracked) {
        std::string name = nameKey(key, identity);
        // Files sharing a name key need one lookup; the later ones find its result in candidates.
        if (!looked.insert(name).second) continue;
        auto indexed = byName_.find(name);
        if (indexed == byName_.end()) continue;
        std::vector<std::string> found;
        for (const auto& path : indexed->second)
            if (!listing.count(path) && marks_.count(path)) found.push_back(path);
        if (found.empty()) continue;
        std::sort(found.begin(), found.end());
        candidates.emplace(std::move(name), std::move(found));
    }
    if (candidates.empty()) return {};

    std::map<std::string, std::string> adopted;
    std::map<Path, Marks> toSet;
    for (const auto& [key, identity] : untracked) {
        auto found = candidates.find(nameKey(key, identity));
        if (found == candidates.end() || found->second.size() != 1) continue;  // more than one is ambiguous
        const std::string& old = found->second.front();
        // The disk is asked because absence from the listing proves little: the old path may
        // simply lie in a directory that was not listed.
        if (FileIdentity::read(old)) continue;  // still there: a copy, not a move
        auto marks = marks_.find(old);
        if (marks == marks_.end()) continue;
        adopted.emplace(key, old);
        // The marks are copied out before setMarks runs, so the iterator into marks_ is no longer
        // needed by then.
        toSet.emplace(Path(key), marks->second);
    }
    if (adopted.empty()) return adopted;

    setMarks(toSet, DiaryEntry::Origin::moved);
    const Instant date = std::chrono::system_clock::now();
    std::vector<DiaryEntry> entries;
    for (const auto& [fresh, old] : adopted) {
        if (!viewed_.count(old)) continue;
        std::string key = pathKey(fresh);
        // A view already recorded at the new path gets no second diary line.
        if (viewed_.insert(key).second)
            entries.push_back({DiaryEntry::Kind::viewed, key, std::nullopt, date, std::nullopt, std::nullopt,
                               std::nullopt, std::nullopt, std::nullopt});
    }
    appendToDiary(std::move(entries));
    return adopted;
}

// Carries the state of each old path to its new one in three passes: snapshot, erase all old
// entries, write all new ones. With A to B and B to A, writing during a single pass would
// overwrite B before it was read. Returns new key to old key for the pairs that had state.
std::map<std::string, std::string> CullStore::followMoves(const std::map<std::string, std::string>& moves) {
    std::map<std::string, std::string> pairs;  // old key to new key, ascending old keys
    for (const auto& [from, to] : moves) {
        std::string oldKey = pathKey(from), newKey = pathKey(to);
        // Different spellings can give the same key: a move onto itself is dropped, and of two
        // moves from one old key the first is kept.
        if (oldKey != newKey) pairs.emplace(std::move(oldKey), std::move(newKey));
    }
    std::erase_if(pairs, [&](const auto& pair) { return !hasState(pair.first); });
    if (pairs.empty()) return {};

    // What each old path held, before anything changes (a swap reads what the other overwrites).
    struct Snapshot {
        std::optional<Marks> marks;
        bool viewed, unwritten, known, touched;
        std::optional<FileIdentity> identity, reject;
        std::optional<Instant> change;
        std::optional<SidecarStamp> stamp;
        std::optional<std::int64_t> epoch;
    };
    std::map<std::string, Snapshot> snapshot;
    for (const auto& [old, fresh] : pairs)
        snapshot.emplace(old, Snapshot{valueIn(marks_, old), viewed_.count(old) != 0, unwritten_.count(old) != 0,
                                       known_.count(old) != 0, touched_.count(old) != 0, valueIn(identities_, old),
                                       valueIn(rejectIdentities_, old), valueIn(lastChanges_, old),
                                       valueIn(stamps_, old), valueIn(epochs_, old)});

    for (const auto& [old, fresh] : pairs) {
        marks_.erase(old);
        viewed_.erase(old);
        unwritten_.erase(old);
        known_.erase(old);
        touched_.erase(old);
        // Identities are read straight from the map in this code but changed through setIdentity,
        // even to remove one.
        setIdentity(old, std::nullopt);
        rejectIdentities_.erase(old);
        lastChanges_.erase(old);
        stamps_.erase(old);
        epochs_.erase(old);
    }

    // The history follows the files: undoing an earlier change applies at the new path.
    for (auto* stack : {&undoStack_, &redoStack_})
        for (auto& change : *stack)
            for (auto& item : change.items)
                if (auto moved = pairs.find(item.path); moved != pairs.end()) item.path = moved->second;

    std::set<std::string> newKeys;
    // In a chain A to B and B to C, B is both an old and a new path. These keys tell such a path
    // from one that is really vacated.
    for (const auto& pair : pairs) newKeys.insert(pair.second);
    const Instant date = std::chrono::system_clock::now();
    const double dateSeconds = secondsSince1970(date);
    std::vector<DiaryEntry> entries;
    for (const auto& [old, fresh] : pairs) {
        const Snapshot& was = snapshot.at(old);
        setOrErase(marks_, fresh, was.marks);
        if (was.viewed) viewed_.insert(fresh);
        if (was.unwritten) unwritten_.insert(fresh);
        if (was.known) known_.insert(fresh);
        if (was.touched) touched_.insert(fresh);
        // A path without a recorded identity takes the one of the file now at the new place, or
        // none if that cannot be read.
        std::optional<FileIdentity> identity = was.identity ? was.identity : FileIdentity::read(fresh);
        setIdentity(fresh, identity);
        setOrErase(rejectIdentities_, fresh, was.reject);
        setOrErase(lastChanges_, fresh, was.change);
        setOrErase(stamps_, fresh, was.stamp);
        setOrErase(epochs_, fresh, was.epoch);

        // Marks still unwritten at the old path are unwritten at the new one too: no origin.
        entries.push_back({DiaryEntry::Kind::marks, fresh, was.marks.value_or(Marks()), date, identity, std::nullopt,
                           was.unwritten ? std::nullopt : std::optional(DiaryEntry::Origin::moved),
                           was.change ? secondsSince1970(*was.change) : dateSeconds, std::nullopt});
        if (!was.unwritten && was.stamp)
            entries.push_back({DiaryEntry::Kind::sidecar, fresh, std::nullopt, date, std::nullopt, was.stamp,
                               std::nullopt, std::nullopt,
                               was.change ? std::optional(secondsSince1970(*was.change)) : std::nullopt});
        if (was.viewed)
            entries.push_back({DiaryEntry::Kind::viewed, fresh, std::nullopt, date, std::nullopt, std::nullopt,
                               std::nullopt, std::nullopt, std::nullopt});
        // In the chain A to B, B to C, a blank line for B would land after the marks just moved
        // there, so only A gets one.
        if (!newKeys.count(old))
            entries.push_back({DiaryEntry::Kind::marks, old, Marks(), date, std::nullopt, std::nullopt,
                               DiaryEntry::Origin::moved, dateSeconds, std::nullopt});
    }
    appendToDiary(std::move(entries));

    std::map<std::string, std::string> done;
    for (const auto& [old, fresh] : pairs) done.emplace(fresh, old);
    return done;
}

}  // namespace varnelt
