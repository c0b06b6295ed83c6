// Views, sidecar stamps, the application's own rewrites, and the questions asked of the store.
#include <algorithm>
#include <chrono>

#include "cull/cull_store.hpp"
#include "cull/map_values.hpp"

namespace varnelt {

using cullmaps::setOrErase;
using cullmaps::valueIn;

namespace {

Instant currentDate() { return std::chrono::system_clock::now(); }

}  // namespace

// The insertion itself answers whether the key is new, so a second view of the same photo returns
// before the diary is reached and adds no entry.
void CullStore::markViewed(const Path& photo) {
    std::string key = pathKey(photo);
    if (!viewed_.insert(key).second) return;
    appendToDiary({{DiaryEntry::Kind::viewed, key, std::nullopt, currentDate(), std::nullopt, std::nullopt,
                    std::nullopt, std::nullopt, std::nullopt}});
}

bool CullStore::isViewed(const Path& photo) const { return viewed_.count(pathKey(photo)) != 0; }

// Records a dated decision on photos whose marks stay as they are. All photos of one call share a
// single date, and membership in touched_ makes a later replay leave their marks, identity and
// last change alone.
void CullStore::touch(const std::vector<Path>& photos) {
    const Instant date = currentDate();
    std::vector<DiaryEntry> entries;
    for (const auto& photo : photos) {
        std::string key = pathKey(photo);
        lastChanges_.insert_or_assign(key, date);
        touched_.insert(key);
        // A photo without marks is written with empty marks, so the diary can tell "looked at and
        // left unmarked" from "no entry". No origin is set, which unwrittenCandidates counts as a
        // change by the user.
        entries.push_back({DiaryEntry::Kind::marks, key, valueIn(marks_, key).value_or(Marks()), date,
                           valueIn(identities_, key), std::nullopt, std::nullopt, secondsSince1970(date),
                           std::nullopt});
    }
    appendToDiary(std::move(entries));
}

// Fills in marks found outside the diary and answers the keys whose marks changed. It writes no
// diary entry, makes no undo step and calls no change handler. Empty marks are skipped, so seeding
// cannot clear a photo.
std::set<std::string> CullStore::seedMarks(const std::map<std::string, Marks>& marks) {
    std::set<std::string> seeded;
    for (const auto& [path, value] : marks) {
        if (value.isEmpty()) continue;
        std::string key = pathKey(path);
        // A known or touched photo has its answer already, even if that answer is "no marks";
        // testing marks_ alone would let seeding bring back marks the user removed.
        if (known_.count(key) || touched_.count(key)) {
            // Held, unless the state belongs to another version of the file.
            if (identityMatches(key)) continue;
        }
        auto it = marks_.find(key);
        if (it != marks_.end() && it->second == value) continue;
        marks_.insert_or_assign(key, value);
        seeded.insert(std::move(key));
    }
    return seeded;
}

// Stores the sidecar's stamp, with a missing one kept as the explicit absent() value, and settles
// whether the photo's marks still wait to be written. The diary entry lets unwrittenCandidates
// reach the same answer at the next load.
void CullStore::noteSidecar(const Path& photo, std::optional<SidecarStamp> stamp, std::optional<Instant> upTo,
                            bool written) {
    std::string key = pathKey(photo);
    SidecarStamp value = stamp.value_or(SidecarStamp::absent());
    auto recorded = stamps_.find(key);
    // A repeated stamp without a new upTo would only lengthen the diary.
    if (recorded != stamps_.end() && recorded->second == value && !upTo) return;
    stamps_.insert_or_assign(key, value);
    bool stillUnwritten = !written && unwritten_.count(key) != 0;
    if (!stillUnwritten) unwritten_.erase(key);
    std::optional<double> upToSeconds;
    // Zero keeps the photo unwritten across a restart: marks set at second 1000 are later than 0,
    // so unwrittenCandidates picks them. With no upTo it would fall back on the order of entries,
    // and this sidecar entry, being the later one, would make the marks look written.
    if (stillUnwritten) upToSeconds = 0;
    else if (upTo) upToSeconds = secondsSince1970(*upTo);
    appendToDiary({{DiaryEntry::Kind::sidecar, key, std::nullopt, currentDate(), std::nullopt, value, std::nullopt,
                    std::nullopt, upToSeconds}});
}

// The keys are used as given, without pathKey, so they must be normalised already. The diary is
// not told; noteSidecar does that.
void CullStore::markWritten(const std::set<std::string>& pathKeys) {
    for (const auto& key : pathKeys) unwritten_.erase(key);
}

// The lock is needed because this set is shared between threads. It is a set and not a counter:
// two begins for one photo are closed by a single end.
void CullStore::beginRewriting(const Path& photo) {
    std::lock_guard lock(rewritingMutex_);
    rewriting_.insert(pathKey(photo));
}

void CullStore::endRewriting(const Path& photo) {
    std::lock_guard lock(rewritingMutex_);
    rewriting_.erase(pathKey(photo));
}

// Moves the photo's state to the identity its file has after the application's own rewrite, in
// memory and in the diary. The lock is released before the file is read, so other threads do not
// wait for the disk. A photo without state, or a file that cannot be read, leaves the recorded
// identity as it was.
void CullStore::finishRewrite(const Path& photo) {
    std::string key = pathKey(photo);
    {
        std::lock_guard lock(rewritingMutex_);
        rewriting_.erase(key);
    }
    if (!known_.count(key) && !touched_.count(key)) return;
    auto identity = FileIdentity::read(key);
    if (!identity) return;
    setIdentity(key, identity);
    auto marks = valueIn(marks_, key);
    // The rejected identity must follow the rewrite, or rejectStillSame would take the rewritten
    // photo for another file.
    if (marks && marks->flag == Flag::reject) rejectIdentities_.insert_or_assign(key, *identity);
    // Origin::file makes replay take the new identity but keep the date of the earlier marks
    // entry, so the rewrite does not pass for a change by the user.
    appendToDiary({{DiaryEntry::Kind::marks, key, marks.value_or(Marks()), currentDate(), identity, std::nullopt,
                    DiaryEntry::Origin::file, std::nullopt, std::nullopt}});
}

// Moves the identity as finishRewrite does, but without a diary entry. An identity passed by the
// caller saves reading the file again.
void CullStore::acceptRewrite(const Path& photo, std::optional<FileIdentity> identity) {
    std::string key = pathKey(photo);
    {
        std::lock_guard lock(rewritingMutex_);
        rewriting_.erase(key);
    }
    if (!known_.count(key) && !touched_.count(key)) return;
    if (!identity) identity = FileIdentity::read(key);
    if (!identity) return;
    setIdentity(key, identity);
    auto marks = marks_.find(key);
    if (marks != marks_.end() && marks->second.flag == Flag::reject) rejectIdentities_.insert_or_assign(key, *identity);
}

// Reports a mismatch just when both identities are there and differ. A photo with no recorded
// identity, or whose file is missing or unreadable, counts as matching, so an unplugged disk does
// not make its marks look foreign.
bool CullStore::identityMatches(const std::string& key) const {
    auto recorded = identities_.find(key);
    if (recorded == identities_.end()) return true;
    auto onDisk = FileIdentity::read(key);
    return !onDisk || *onDisk == recorded->second;
}

bool CullStore::isKnownOrTouched(const Path& photo) const {
    std::string key = pathKey(photo);
    return known_.count(key) || touched_.count(key);
}

bool CullStore::hasCurrentState(const Path& photo) const {
    std::string key = pathKey(photo);
    // The lookups come first, so the file is read from disk only for a photo that has state.
    return (known_.count(key) || touched_.count(key)) && identityMatches(key);
}

std::optional<FileIdentity> CullStore::identityOf(const Path& photo) const {
    return valueIn(identities_, pathKey(photo));
}

std::optional<Instant> CullStore::lastChangeOf(const Path& photo) const {
    return valueIn(lastChanges_, pathKey(photo));
}

std::optional<SidecarStamp> CullStore::stampOf(const Path& photo) const { return valueIn(stamps_, pathKey(photo)); }

std::map<std::string, Marks> CullStore::marksInFolder(const Path& folder) const {
    std::string prefix = pathKey(folder);
    // The closing slash keeps sibling folders out: "/a/b" would also match "/a/bc/1.jpg", while
    // "/a/b/" does not. Photos in subfolders are included.
    if (prefix.empty() || prefix.back() != '/') prefix.push_back('/');
    std::map<std::string, Marks> found;
    for (const auto& [key, marks] : marks_)
        if (key.starts_with(prefix) && !marks.isEmpty()) found.emplace(key, marks);
    return found;
}

// Viewed is counted apart from the marks, while rejected and kept exclude each other, with reject
// tested first. A photo without marks adds to neither, and one listed twice is counted twice.
CullCounts CullStore::counts(const std::vector<Path>& photos) const {
    CullCounts counts;
    counts.total = static_cast<std::int64_t>(photos.size());
    for (const auto& photo : photos) {
        std::string key = pathKey(photo);
        if (viewed_.count(key)) ++counts.viewed;
        auto it = marks_.find(key);
        if (it == marks_.end()) continue;
        if (it->second.flag == Flag::reject) ++counts.rejected;
        else if (it->second.isKept()) ++counts.kept;
    }
    return counts;
}

std::vector<std::string> CullStore::rejectedPaths() const {
    std::vector<std::string> paths;
    for (const auto& [key, marks] : marks_)
        if (marks.flag == Flag::reject) paths.push_back(key);
    // The hash map has no stable order, so sorting gives callers the same list for the same
    // rejects.
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Compares the file on disk with the identity held for the reject, not with identities_. It
// answers nothing also when no such identity is held, and false when the file is gone or
// unreadable.
std::optional<bool> CullStore::rejectStillSame(const Path& photo) const {
    std::string key = pathKey(photo);
    auto marks = marks_.find(key);
    if (marks == marks_.end() || marks->second.flag != Flag::reject) return std::nullopt;
    auto rejected = rejectIdentities_.find(key);
    if (rejected == rejectIdentities_.end()) return std::nullopt;
    auto onDisk = FileIdentity::read(key);
    return onDisk && *onDisk == rejected->second;
}

// Looks up by path and then by file version, leaving the parked state in place.
std::optional<CullStore::Parked> CullStore::parkedState(const Path& photo, const FileIdentity& identity) const {
    auto outer = parked_.find(pathKey(photo));
    if (outer == parked_.end()) return std::nullopt;
    return valueIn(outer->second, identity);
}

void CullStore::waitForDiary() const {
    if (diary_) diary_->waitUntilIdle();
}

}  // namespace varnelt
