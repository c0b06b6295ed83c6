// Taking changes in, and bringing back the waiting rewrites of photos that are back.
#include <system_error>

#include "sidecar/sidecar.hpp"
#include "sidecar/writer/queue_core.hpp"

namespace varnelt::SidecarWriter {

namespace fs = std::filesystem;

namespace {

constexpr const char* sameNameMessage = "un'altra foto con lo stesso nome: i segni rimasti restano da parte";
// Enough for any real chain of own rewrites; a cycle in the map cannot hang the queue.
constexpr int maxIdentityMoves = 64;

bool fileExists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

void stampSince(Pending& change, Instant date) { change.since = change.since ? std::max(*change.since, date) : date; }

}  // namespace

// Runs the edit on a copy of the change already queued for the photo, or on an empty one, then
// lets foldRewrites lay the result over rewrites still waiting for it.
void Core::queue(const Path& photo, const Edit& edit) {
    if (!Sidecar::needsSidecar(photo)) {
        bool refuse = !setup.embedded.has_value();
        if (!refuse) {
            // canEmbed has three answers, and only a definite no refuses. When it cannot tell, the
            // change is queued like any other.
            const std::optional<bool> answer = canEmbed(photo);
            refuse = answer.has_value() && !*answer;
        }
        if (refuse) {
            // Running the edit on an empty change shows what it asked for. A refused orientation
            // is reported, while a refused keyword alone returns without a call.
            Pending probe;
            edit(probe);
            if (setup.embedded && ((probe.marks && !probe.fields.isEmpty()) || probe.orientation)) {
                if (s.refused.insert(pathOf(photo)).second) tell(setup.onUnwritable, photo, Unwritable::format);
            }
            return;
        }
    }
    auto queued = s.queued.find(photo);
    Pending change = queued != s.queued.end() ? queued->second : Pending{};
    edit(change);
    foldRewrites(photo, change);
    // Only a new key gets a place in the order, so a photo edited three times while it waits keeps
    // one place, its first.
    if (s.queued.insert_or_assign(photo, std::move(change)).second) s.order.push_back(photo);
    tell(setup.onPending, s.queued.size());
    if (!s.draining) startDrain();
}

void Core::queueMarks(const Path& photo, const Marks& marks, MarkFields fields, Instant date,
                      std::optional<FileIdentity> identity, std::optional<Marks> before) {
    queue(photo, [&](Pending& change) {
        change.marks = marks;
        change.fields.insert(fields & MarkFields::rating);
        stampSince(change, date);
        if (identity) change.identity = identity;
        // The first known marks win: a rating changed from 1 to 2 and then to 3 within one queued
        // change leaves `before` at 1.
        if (!change.before) change.before = before;
    });
}

void Core::queueOrientation(const Path& photo, int orientation, Instant date, std::optional<FileIdentity> identity) {
    queue(photo, [&](Pending& change) {
        change.orientation = orientation;
        stampSince(change, date);
        if (identity) change.identity = identity;
    });
}

void Core::queueKeyword(const Path& photo, std::optional<std::string> keyword) {
    // The outer optional is engaged even when the keyword is absent, so an absent keyword arrives
    // as a removal and not as no change.
    queue(photo, [&](Pending& change) { change.keyword = Pending::KeywordChange(std::in_place, keyword); });
}

bool Core::acceptsIPTC(const Path& photo, const IPTCPatch& patch) { return Sidecar::isRaw(photo) && !patch.isEmpty(); }

bool Core::queueIPTC(const Path& photo, const IPTCPatch& patch) {
    if (!acceptsIPTC(photo, patch)) return false;
    queue(photo, [&](Pending& change) { change.iptc = change.iptc ? change.iptc->merging(patch) : patch; });
    return true;
}

void Core::queueRemember(const Path& photo) {
    queue(photo, [](Pending& change) { change.remember = true; });
}

void Core::queueRestore(const Path& photo) {
    const bool sidecarPhoto = Sidecar::isRaw(photo) || Sidecar::isHeif(photo);
    queue(photo, [&](Pending& change) {
        change.restore = true;
        if (!sidecarPhoto) change.fields = MarkFields();
    });
}

// Follows the recorded rewrites of this path from one identity to the next: with A to B and B to C
// recorded, A gives C. An identity without a link comes back unchanged.
FileIdentity Core::resolve(const std::string& path, FileIdentity identity) const {
    auto map = s.ownRewrites.find(path);
    if (map == s.ownRewrites.end()) return identity;
    for (int moves = 0;; ++moves) {
        auto next = map->second.find(identity);
        if (next == map->second.end() || next->second == identity || moves >= maxIdentityMoves) return identity;
        identity = next->second;
    }
}

void Core::foldRewrites(const Path& photo, Pending& change) {
    const std::string path = pathOf(photo);
    auto waiting = s.rewrite.find(path);
    if (waiting == s.rewrite.end()) return;
    if (!fileExists(photo)) return;
    // The change's own identity is moved forward through resolve because the entries' identities
    // are too; both must stand at the end of the chain to compare equal.
    const std::optional<FileIdentity> reference =
        change.identity ? std::optional(resolve(path, *change.identity)) : FileIdentity::forURL(photo);
    std::vector<Pending> stayed;
    const std::size_t count = waiting->second.size();
    for (const Pending& entry : waiting->second) {
        // An unknown identity on either side counts as a match. The entry is the base of the
        // merge, so with orientation 6 waiting and 3 in the change, 3 remains.
        if (!reference || !entry.identity || resolve(path, *entry.identity) == *reference)
            change = Pending::merge(entry, change);
        else stayed.push_back(entry);
    }
    const bool folded = stayed.size() < count;
    if (stayed.empty()) s.rewrite.erase(waiting);
    else waiting->second = std::move(stayed);
    if (s.rewrite.count(path)) refuseSameName(photo);
    else if (s.foreign.erase(path)) tell(setup.onSetAside, s.foreign.size());
    if (folded) saveRewrites();
}

void Core::retryRewrites(const std::optional<std::vector<Path>>& photos) {
    if (s.unreadableRewrite && reloadRewrites()) saveRewrites();
    std::optional<std::set<std::string>> filter;
    if (photos) {
        // An empty list makes an empty filter and retries nothing; only an absent list means every
        // path.
        filter.emplace();
        for (const auto& photo : *photos) filter->insert(pathOf(photo));
    }
    // The paths are copied first because wake reaches foldRewrites, which can erase from s.rewrite
    // during the loop. The lookup below is repeated for the same reason.
    std::vector<std::string> paths;
    for (const auto& [path, list] : s.rewrite) paths.push_back(path);  // ascending: the map is sorted
    for (const std::string& path : paths) {
        if (filter && !filter->count(path)) continue;
        auto waiting = s.rewrite.find(path);
        if (waiting == s.rewrite.end()) continue;
        const Path photo(path);
        if (!fileExists(photo)) continue;
        const std::optional<FileIdentity> identity = FileIdentity::forURL(photo);
        bool matches = false;
        for (const Pending& entry : waiting->second) {
            if (!identity || !entry.identity || resolve(path, *entry.identity) == *identity) {
                matches = true;
                break;
            }
        }
        if (matches) wake(photo);
        else refuseSameName(photo);
    }
}

void Core::noteOwnRewrite(const std::string& path, std::optional<FileIdentity> before,
                          std::optional<FileIdentity> after) {
    if (!before || !after || *before == *after) return;
    s.ownRewrites[path].insert_or_assign(*before, *after);
}

void Core::refuseSameName(const Path& photo) {
    // The insertion doubles as a guard: the failure is recorded and reported once, until the path
    // leaves the set, as when foldRewrites takes in its last entry.
    if (!s.foreign.insert(pathOf(photo)).second) return;
    tell(setup.onSetAside, s.foreign.size());
    Failure failure{photo, sameNameMessage};
    s.failures.push_back(failure);
    tell(setup.onFailure, failure);
}

void Core::wake(const Path& photo) {
    // The empty edit adds nothing itself; passing through queue is what lets foldRewrites pick up
    // the waiting entries and a drain start.
    queue(photo, [](Pending&) {});
}

}  // namespace varnelt::SidecarWriter
