/*
 * Keeps the culling marks in memory by standardized path and sends each change to the diary.
 * apply, rotate and setMarks turn paths into keys, let refreshIdentities notice files that were
 * replaced, build before-and-after items and hand them to pushAndCommit, which records the undo
 * step and commits it. Undo and redo reach the same commit through moveStep. Marks belong to a
 * file version, not just to a path: the state of a replaced version is parked under its identity,
 * and an epoch ties each undo item to the version it was made on.
 */
#include "cull/cull_store.hpp"

#include <algorithm>
#include <chrono>

#include "cull/map_values.hpp"
#include "platform/unicode.hpp"
#include "vocabulary/casa_comune.hpp"
#include "vocabulary/photo_turn.hpp"

namespace varnelt {

using cullmaps::setOrErase;
using cullmaps::valueIn;

namespace {

// Path to key, shared by every store and thread. Never destroyed, so that a store that outlives
// main's return can still use it.
struct PathKeyCache {
    std::mutex mutex;
    std::unordered_map<std::string, std::string> keys;
};

PathKeyCache& pathKeyCache() {
    static auto* cache = new PathKeyCache;
    return *cache;
}

std::string standardizedKey(const std::filesystem::path& photo) { return standardizedPath(photo).string(); }

}  // namespace

// CullChange

CullChange CullChange::inverted() const {
    // The epoch is copied unchanged, so an inverted item is still checked against the file version
    // it was recorded for.
    CullChange out;
    out.items.reserve(items.size());
    for (const auto& item : items) out.items.push_back({item.path, item.after, item.before, item.epoch});
    return out;
}

MarkFields CullChange::changedFields() const {
    MarkFields fields;
    for (const auto& item : items) fields.insert(item.before.changedFields(item.after));
    return fields;
}

bool CullChange::togglesMirror() const {
    // Only a switch between mirrored and unmirrored counts; going from one mirrored rotation to
    // another does not.
    return std::any_of(items.begin(), items.end(), [](const Item& item) {
        return PhotoTurn::isMirrored(item.before.rotation) != PhotoTurn::isMirrored(item.after.rotation);
    });
}

// Keys

std::string CullStore::pathKey(const Path& photo) {
    // The test is for the two characters anywhere, so a name such as "a..b" also bypasses the
    // cache, which costs time but does not change the key.
    const std::string& text = photo.native();
    // ".." is resolved against the component before it, so the answer is never kept.
    if (text.find("..") != std::string::npos) return standardizedKey(photo);
    auto& cache = pathKeyCache();
    {
        std::lock_guard lock(cache.mutex);
        if (auto it = cache.keys.find(text); it != cache.keys.end()) return it->second;
    }
    // Worked out with the lock released, so a slow path does not hold up other threads. Two
    // threads may do the same path at once, which is why the insert below accepts an existing
    // entry.
    std::string key = standardizedKey(photo);
    std::lock_guard lock(cache.mutex);
    if (cache.keys.size() >= pathKeyCacheLimit) cache.keys.clear();  // keeps its buckets
    cache.keys.insert_or_assign(text, key);
    return key;
}

std::size_t CullStore::pathKeyCacheSize() {
    auto& cache = pathKeyCache();
    std::lock_guard lock(cache.mutex);
    return cache.keys.size();
}

// The folder is left out and case is ignored: "/a/IMG.JPG" gives "img.jpg|" followed by size and
// modification value, the same key as an equal file in another folder.
std::string CullStore::nameKey(std::string_view pathKey, const FileIdentity& identity) {
    auto slash = pathKey.rfind('/');
    std::string_view name = slash == std::string_view::npos ? pathKey : pathKey.substr(slash + 1);
    return unicode::lowercased(name) + "|" + std::to_string(identity.size) + "|" + std::to_string(identity.modified);
}

// Life

CullStore::CullStore(std::shared_ptr<CullDiary> diary)
    : diary_(std::move(diary)), alive_(std::make_shared<bool>(true)) {}

// Copies of the shared pointer outlive the store, so their holders can see from the flag that it
// is gone.
CullStore::~CullStore() { *alive_ = false; }

// Identities, parking and epochs

std::int64_t CullStore::epochOf(const std::string& key) const { return valueIn(epochs_, key).value_or(0); }

// Keeps identities_ and the byName_ index in step, so identities should change through here. The
// old index entry must go first, because its name key can only be computed while the old identity
// is known. A set left empty is removed with its key.
void CullStore::setIdentity(const std::string& key, std::optional<FileIdentity> identity) {
    auto old = valueIn(identities_, key);
    if (old && identity && *old == *identity) return;
    if (!old && !identity) return;
    if (old) {
        auto it = byName_.find(nameKey(key, *old));
        if (it != byName_.end()) {
            it->second.erase(key);
            if (it->second.empty()) byName_.erase(it);
        }
    }
    setOrErase(identities_, key, identity);
    if (identity) byName_[nameKey(key, *identity)].insert(key);
}

bool CullStore::isRewriting(const std::string& key) const {
    std::lock_guard lock(rewritingMutex_);
    return rewriting_.count(key) != 0;
}

// Must run before marks or epochs are read for a change. A key with no recorded identity, or whose
// file cannot be read now, is left alone, so a photo that is temporarily out of reach keeps its
// marks.
void CullStore::refreshIdentities(const std::vector<std::string>& keys) {
    for (const auto& key : keys) {
        auto recorded = valueIn(identities_, key);
        if (!recorded) continue;
        auto now = FileIdentity::read(key);
        if (!now || *now == *recorded) continue;
        // The application's own rewrite: finishRewrite records the new identity.
        if (isRewriting(key)) continue;
        // park empties the key, then unpark restores what was parked for the version now on disk.
        // When that version was never parked, the key stays without marks and without an identity.
        park(key, *recorded);
        unpark(key, *now);
    }
}

void CullStore::park(const std::string& key, const FileIdentity& identity) {
    // The epoch is saved here, before a new one is assigned below, so that a returning version
    // gets back the number its undo items carry.
    Parked record{valueIn(marks_, key),    valueIn(rejectIdentities_, key), valueIn(lastChanges_, key),
                  valueIn(stamps_, key),   known_.count(key) != 0,          touched_.count(key) != 0,
                  viewed_.count(key) != 0, unwritten_.count(key) != 0,      epochOf(key)};
    parked_[key].insert_or_assign(identity, std::move(record));
    // For example, a key at epoch 0 moves to 7: undo items recorded with 0 no longer match and are
    // skipped, until unpark sets the key back to 0.
    epochs_[key] = nextEpoch_++;
    marks_.erase(key);
    rejectIdentities_.erase(key);
    lastChanges_.erase(key);
    stamps_.erase(key);
    known_.erase(key);
    touched_.erase(key);
    viewed_.erase(key);
    unwritten_.erase(key);
    // Clearing through setIdentity rather than a plain erase also takes the key out of the name
    // index.
    setIdentity(key, std::nullopt);
}

// Answers false and changes nothing when this version has no parked state. Otherwise the sets
// below are only added to, never cleared, so the key must have been emptied by park first, or it
// would keep memberships of the other version.
bool CullStore::unpark(const std::string& key, const FileIdentity& identity) {
    auto outer = parked_.find(key);
    if (outer == parked_.end()) return false;
    auto inner = outer->second.find(identity);
    if (inner == outer->second.end()) return false;
    Parked record = std::move(inner->second);
    outer->second.erase(inner);
    if (outer->second.empty()) parked_.erase(outer);
    setOrErase(marks_, key, record.marks);
    setOrErase(rejectIdentities_, key, record.rejectIdentity);
    setOrErase(lastChanges_, key, record.lastChange);
    setOrErase(stamps_, key, record.stamp);
    if (record.known) known_.insert(key);
    if (record.touched) touched_.insert(key);
    if (record.viewed) viewed_.insert(key);
    if (record.unwritten) unwritten_.insert(key);
    epochs_[key] = record.epoch;
    setIdentity(key, identity);
    return true;
}

// Changing marks

Marks CullStore::applyAction(const Marks& marks, const CullAction& action) {
    Marks out = marks;
    switch (action.kind()) {
    case CullAction::Kind::stars: out = Marks(action.count(), marks.color, marks.flag, marks.rotation); break;
    case CullAction::Kind::color:
        // Choosing the colour a photo already has removes it. apply does not come through here for
        // colours, since it decides once for the whole selection.
        if (marks.color == action.labelColor()) out.color.reset();
        else out.color = action.labelColor();
        break;
    case CullAction::Kind::flag: out.flag = action.flagValue(); break;
    case CullAction::Kind::rotate:
        // Two's complement masked to two bits: -1 is three quarter turns.
        out.rotation = PhotoTurn::compose(action.count() & 3, marks.rotation);
        break;
    case CullAction::Kind::mirror:
        out.rotation = PhotoTurn::compose(
            action.axis() == MirrorAxis::horizontal ? PhotoTurn::mirrorHorizontal : PhotoTurn::mirrorVertical,
            marks.rotation);
        break;
    }
    return out;
}

// A key whose marks the rule leaves equal gives no item, so an action without effect adds no undo
// step and no diary entry. The epoch is taken here, which is why callers refresh identities first.
std::optional<CullChange> CullStore::changeFromRule(
    const std::vector<std::string>& keys, const std::function<Marks(const std::string&, const Marks&)>& rule) {
    std::vector<CullChange::Item> items;
    for (const auto& key : keys) {
        Marks old = valueIn(marks_, key).value_or(Marks());
        Marks updated = rule(key, old);
        if (updated == old) continue;
        items.push_back({key, old, updated, epochOf(key)});
    }
    return pushAndCommit(std::move(items), std::nullopt);
}

std::optional<CullChange> CullStore::pushAndCommit(std::vector<CullChange::Item> items,
                                                   std::optional<DiaryEntry::Origin> origin) {
    // With nothing to change, the redo steps survive as well.
    if (items.empty()) return std::nullopt;
    CullChange change{std::move(items)};
    // The stacks are updated before the commit, so the change handler already finds this step as
    // the last undo. Redo steps are dropped because they continue from marks this change has
    // replaced.
    undoStack_.push_back(change);
    redoStack_.clear();
    commit(change, origin);
    return change;
}

std::optional<CullChange> CullStore::apply(const CullAction& action, const std::vector<Path>& photos) {
    std::vector<std::string> keys;
    std::unordered_set<std::string> seen;
    for (const auto& photo : photos) {
        std::string key = pathKey(photo);
        // Different paths can standardize to one key. Kept twice, it would yield two items with
        // the same starting marks.
        if (seen.insert(key).second) keys.push_back(std::move(key));
    }
    refreshIdentities(keys);
    if (action.kind() == CullAction::Kind::color) {
        // One colour for the whole selection: cleared only when every photo already has it.
        const LabelColor color = action.labelColor();
        // With red, red and blue selected, choosing red makes all three red, and choosing it again
        // clears all three. Deciding photo by photo would instead clear the first two. An empty
        // selection counts as true but produces no items.
        const bool allHaveIt = std::all_of(keys.begin(), keys.end(), [&](const std::string& key) {
            auto it = marks_.find(key);
            return it != marks_.end() && it->second.color == color;
        });
        return changeFromRule(keys, [&](const std::string&, const Marks& old) {
            Marks updated = old;
            if (allHaveIt) updated.color.reset();
            else updated.color = color;
            return updated;
        });
    }
    return changeFromRule(keys, [&](const std::string&, const Marks& old) { return applyAction(old, action); });
}

std::optional<CullChange> CullStore::rotate(const std::map<Path, std::int64_t>& quarterTurns) {
    std::map<std::string, std::int64_t> byKey;  // ascending byte order of the keys
    // When two paths share a key, emplace keeps the turns of the first in path order and ignores
    // the later ones.
    for (const auto& [photo, turns] : quarterTurns) byKey.emplace(pathKey(photo), turns);
    std::vector<std::string> keys;
    for (const auto& entry : byKey) keys.push_back(entry.first);
    refreshIdentities(keys);
    return changeFromRule(keys, [&](const std::string& key, const Marks& old) {
        Marks updated = old;
        // The mask brings any count into 0 to 3: 5 becomes 1 and -2 becomes 2.
        updated.rotation = PhotoTurn::compose(byKey.at(key) & 3, old.rotation);
        return updated;
    });
}

// Replaces the marks as a whole instead of deriving them from the old ones, and is the one caller
// that passes an origin on to the diary entries. Paths that share a key are settled as in rotate,
// with the first one winning.
std::optional<CullChange> CullStore::setMarks(const std::map<Path, Marks>& marks,
                                              std::optional<DiaryEntry::Origin> origin) {
    std::map<std::string, Marks> byKey;
    for (const auto& [photo, value] : marks) byKey.emplace(pathKey(photo), value);
    std::vector<std::string> keys;
    for (const auto& entry : byKey) keys.push_back(entry.first);
    refreshIdentities(keys);
    std::vector<CullChange::Item> items;
    for (const auto& key : keys) {
        Marks old = valueIn(marks_, key).value_or(Marks());
        const Marks& updated = byKey.at(key);
        if (updated != old) items.push_back({key, old, updated, epochOf(key)});
    }
    return pushAndCommit(std::move(items), origin);
}

void CullStore::commit(const CullChange& change, std::optional<DiaryEntry::Origin> origin) {
    // One time for the whole change, so all its entries and last-change records agree.
    const Instant now = std::chrono::system_clock::now();
    std::vector<DiaryEntry> entries;
    entries.reserve(change.items.size());
    for (const auto& item : change.items) {
        const std::string& key = item.path;
        // Empty marks are stored as no entry at all, and lookups fall back to Marks(). touched_
        // still records that the key was changed, which the missing entry alone could not show.
        if (item.after.isEmpty()) marks_.erase(key);
        else marks_.insert_or_assign(key, item.after);
        touched_.insert(key);
        // The file on disk is asked first. If it cannot be read, the recorded identity and then
        // the listed one stand in, so the entry names a file version whenever one is known.
        std::optional<FileIdentity> identity = FileIdentity::read(key);
        if (!identity) identity = valueIn(identities_, key);
        if (!identity) identity = valueIn(listed_, key);
        setIdentity(key, identity);
        // A rejection is tied to the version it was made on; any other flag removes that record.
        setOrErase(rejectIdentities_, key, item.after.flag == Flag::reject ? identity : std::nullopt);
        lastChanges_.insert_or_assign(key, now);
        entries.push_back({DiaryEntry::Kind::marks, key, item.after, now, identity, std::nullopt, origin,
                           secondsSince1970(now), std::nullopt});
    }
    // The handler comes last, when the maps are updated and the entries handed over, so it sees
    // the finished state.
    appendToDiary(std::move(entries));
    if (onChange_) onChange_(change);
}

void CullStore::appendToDiary(std::vector<DiaryEntry> entries) const {
    if (diary_ && !entries.empty()) diary_->append(std::move(entries));
}

// Undo and redo

std::vector<CullChange::Item> CullStore::applicableItems(const std::vector<CullChange::Item>& items) {
    // Refreshing comes before the comparison because it is what moves the epochs. An item for a
    // version no longer at its path is then left out, instead of putting its marks on a different
    // file.
    std::vector<std::string> keys;
    keys.reserve(items.size());
    for (const auto& item : items) keys.push_back(item.path);
    refreshIdentities(keys);
    std::vector<CullChange::Item> kept;
    for (const auto& item : items)
        if (item.epoch == epochOf(item.path)) kept.push_back(item);
    return kept;
}

// Moves the last step of one stack to the other, unchanged, and commits what of it still applies.
std::optional<CullChange> CullStore::moveStep(std::vector<CullChange>& from, std::vector<CullChange>& to, bool invert) {
    if (from.empty()) return std::nullopt;
    CullChange change = std::move(from.back());
    from.pop_back();
    // The whole step moves even if only part of it applies. If a step covers A and B and B was
    // replaced, undo changes A alone, yet the step keeps both, so B can take part again once its
    // version returns.
    to.push_back(change);
    CullChange applied{applicableItems(invert ? change.inverted().items : change.items)};
    // The step has already changed stacks here, so an empty answer does not mean that there was
    // nothing to undo or redo.
    if (applied.items.empty()) return std::nullopt;
    commit(applied, std::nullopt);
    return applied;
}

// Both stacks hold steps in their original direction, so undo inverts on the way out and redo
// applies them as stored.
std::optional<CullChange> CullStore::undo() { return moveStep(undoStack_, redoStack_, true); }

std::optional<CullChange> CullStore::redo() { return moveStep(redoStack_, undoStack_, false); }

// Gives the step as first made, not inverted, and without checking whether its items still apply.
std::optional<CullChange> CullStore::lastUndo() const {
    if (undoStack_.empty()) return std::nullopt;
    return undoStack_.back();
}

std::optional<CullChange> CullStore::lastRedo() const {
    if (redoStack_.empty()) return std::nullopt;
    return redoStack_.back();
}

// Answers from memory without rereading the file's identity; a replaced file is noticed by
// refreshIdentities, not here.
Marks CullStore::currentMarks(const Path& photo) const { return valueIn(marks_, pathKey(photo)).value_or(Marks()); }

}  // namespace varnelt
