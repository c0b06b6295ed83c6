// Filling a store from the diary. The diary, the files' identities and the marks inside the
// photos are read on the background executor; the store changes only on the main one, where
// the user may go on culling meanwhile: whatever the user changed (touched) wins over the diary.
#include <algorithm>
#include <array>
#include <string_view>

#include "cull/cull_store.hpp"
#include "cull/map_values.hpp"
#include "platform/unicode.hpp"
#include "vocabulary/casa_comune.hpp"

namespace varnelt {

using cullmaps::setOrErase;
using cullmaps::valueIn;

namespace {

using IdentityMap = std::unordered_map<std::string, FileIdentity>;

// The unwritten-marks rule keeps its own list of raw extensions, so that it does not move when
// the format catalogue learns new ones.
constexpr std::array<std::string_view, 24> kRawExtensions = {
    "arw", "sr2", "srf", "cr2", "cr3", "crw", "nef", "nrw", "raf", "orf", "rw2", "rwl",
    "pef", "3fr", "fff", "iiq", "srw", "x3f", "erf", "mef", "mos", "kdc", "dcr", "mrw",
};
// HEIF has its own list because the twin rule treats it differently: it yields to a raw twin even
// when twins are written, which JPEG and TIFF do not.
constexpr std::array<std::string_view, 3> kHeifExtensions = {"heic", "heif", "hif"};
constexpr std::array<std::string_view, 4> kRenderedExtensions = {"jpg", "jpeg", "tif", "tiff"};

template <std::size_t N>
bool isIn(const std::array<std::string_view, N>& list, std::string_view ext) {
    return std::find(list.begin(), list.end(), ext) != list.end();
}

std::string lowerExtension(const std::string& path) { return unicode::lowercased(pathExtension(path)); }
// Lower case lets "IMG_1.JPG" and "img_1.cr2" meet as twins.
std::string lowerStem(const std::string& path) { return unicode::lowercased(deletingPathExtension(path).string()); }

// The paths whose last marks set by the user are newer than the last recorded write of their
// sidecar.
std::unordered_set<std::string> unwrittenCandidates(const std::vector<DiaryEntry>& entries, bool twinsWritten) {
    std::unordered_set<std::string> candidates;
    // Without this exit, a diary with no sidecar entry at all would make every photo the user
    // marked a candidate, since a missing sidecar record counts as unwritten further down.
    if (std::none_of(entries.begin(), entries.end(),
                     [](const DiaryEntry& e) { return e.kind == DiaryEntry::Kind::sidecar; }))
        return candidates;
    // Positions are kept instead of entries, because they also tell which of two entries came
    // later.
    std::unordered_map<std::string, std::size_t> lastUser, lastSidecar;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        // Marks that came from the sidecar are included so that they replace an older user entry;
        // the next loop then drops the path. Entries of origin file are left out, so a rewrite
        // does not hide the user's change before it.
        if (e.kind == DiaryEntry::Kind::marks && (!e.origin || *e.origin == DiaryEntry::Origin::xmp))
            lastUser.insert_or_assign(e.path, i);
        else if (e.kind == DiaryEntry::Kind::sidecar) lastSidecar.insert_or_assign(e.path, i);
    }
    // Twins are sought among the photos with marks entries in the diary, not on disk: a raw file
    // without such an entry does not hold back its JPEG.
    std::unordered_set<std::string> rawStems, dngStems;
    for (const auto& [path, index] : lastUser) {
        std::string ext = lowerExtension(path);
        if (isIn(kRawExtensions, ext)) rawStems.insert(lowerStem(path));
        else if (ext == "dng") dngStems.insert(lowerStem(path));
    }
    for (const auto& [path, index] : lastUser) {
        const DiaryEntry& marks = entries[index];
        if (marks.origin) continue;  // brought from the sidecar: already there
        const std::string ext = lowerExtension(path);
        const bool raw = isIn(kRawExtensions, ext), heif = isIn(kHeifExtensions, ext);
        const bool rendered = isIn(kRenderedExtensions, ext);
        if (!raw && !heif && !rendered && ext != "dng") continue;
        // With twinsWritten off, IMG_1.JPG beside a marked IMG_1.CR2 is dropped here; with it on,
        // the JPEG is judged by its own sidecar. HEIF takes the twin test in both cases.
        if (!raw && !(twinsWritten && !heif)) {
            // Its marks belong to the raw twin's sidecar.
            if (rawStems.count(lowerStem(path))) continue;
        }
        // A DNG takes the raw file's part for JPEG and TIFF, but not for HEIF.
        if (!raw && !twinsWritten && rendered && dngStems.count(lowerStem(path))) continue;
        auto sidecar = lastSidecar.find(path);
        bool candidate;
        // Times decide when both are known: marks set at 120 with a sidecar written up to 100 are
        // a candidate, marks set at 100 are not. If either time is missing, the later position in
        // the diary wins.
        if (sidecar == lastSidecar.end()) candidate = true;
        else if (marks.at && entries[sidecar->second].upTo) candidate = *marks.at > *entries[sidecar->second].upTo;
        else candidate = sidecar->second < index;
        if (candidate) candidates.insert(path);
    }
    return candidates;
}

struct IdentityCheck {
    IdentityMap current;  // what each diary path's file is now
    IdentityMap adopted;  // the diary identity of files that changed but still carry the diary's marks
};

// Runs in the background, as it reads files. Paths are gathered in a set first, so each file's
// identity is read once however many entries it has. A path absent from current stands for a file
// that could not be read.
IdentityCheck checkIdentities(const std::vector<DiaryEntry>& entries, const CullStore::EmbeddedMarks& embeddedMarks) {
    IdentityCheck check;
    std::unordered_set<std::string> paths;
    for (const auto& e : entries)
        if (e.identity) paths.insert(e.path);
    for (const auto& path : paths)
        if (auto identity = FileIdentity::read(path)) check.current.emplace(path, *identity);
    if (!embeddedMarks) return check;
    // The last identity and the last marks are tracked apart, because an entry may carry one
    // without the other.
    IdentityMap lastIdentity;
    std::unordered_map<std::string, Marks> lastMarks;
    for (const auto& e : entries) {
        if (e.kind != DiaryEntry::Kind::marks) continue;
        if (e.identity) lastIdentity.insert_or_assign(e.path, *e.identity);
        if (e.marks) lastMarks.insert_or_assign(e.path, *e.marks);
    }
    for (const auto& [path, identity] : lastIdentity) {
        auto current = check.current.find(path);
        if (current == check.current.end() || current->second == identity) continue;
        std::optional<Marks> inside;
        try {
            inside = embeddedMarks(path);
        } catch (...) {
            continue;  // a file the host cannot read carries nothing to adopt
        }
        // The file changed but still holds the rating the diary last gave it, so it is taken for
        // the same photo. The old diary identity is stored, since isStale compares entries with
        // that one. No marks in the diary count as empty marks.
        if (inside && inside->sameRating(valueIn(lastMarks, path).value_or(Marks())))
            check.adopted.emplace(path, identity);
    }
    return check;
}

// An entry is stale when its file is readable, differs from the entry's identity, and that
// identity was not adopted. With the file now at version B, an entry for A is stale unless A was
// adopted; an entry without identity is not.
bool isStale(const DiaryEntry& e, const IdentityMap& current, const IdentityMap& adopted) {
    if (!e.identity) return false;
    auto now = current.find(e.path);
    if (now == current.end()) return false;  // a missing file never makes an entry stale
    auto adoptedIdentity = adopted.find(e.path);
    if (adoptedIdentity != adopted.end() && adoptedIdentity->second == *e.identity) return false;
    return now->second != *e.identity;
}

}  // namespace

// Owns the entries of one pass, while candidates points into the LoadRun, which the posted jobs
// keep alive.
struct CullStore::ReplayInput {
    std::vector<DiaryEntry> entries;
    IdentityCheck check;
    const std::unordered_set<std::string>* candidates = nullptr;  // of the whole diary
};

// The working values of one load, handed from step to step.
struct CullStore::LoadRun {
    // A plain pointer, to be used on main after storeAlive has answered yes. Background jobs work
    // on the run's own values and do not touch the store.
    CullStore* store;
    std::weak_ptr<bool> alive;
    // Both executors are held by reference and must outlive the load.
    Executor& main;
    Executor& background;
    std::shared_ptr<CullDiary> diary;
    EmbeddedMarks embeddedMarks;
    std::vector<std::string> prefixes;
    std::function<void()> afterFolders;
    std::function<void()> done;
    std::vector<DiaryEntry> all, first, rest;
    std::unordered_set<std::string> candidates;

    // Checked when a step starts, not when it is posted, because the store may go in between. The
    // store lives on the main thread, so it cannot vanish while the step runs there.
    bool storeAlive() const {
        auto token = alive.lock();
        return token && *token;
    }

    // On main: runs step with the store, unless it is gone.
    template <class Step>
    static void onMain(const std::shared_ptr<LoadRun>& run, Step step) {
        run->main.post([run, step] {
            if (run->storeAlive()) step();
        });
    }

    // The identity check of a pass in the background, its replay on main, then next.
    static void pass(const std::shared_ptr<LoadRun>& run, std::vector<DiaryEntry>* list, std::function<void()> next) {
        // An empty pass still goes through main, so next runs on the same thread whichever way is
        // taken.
        if (list->empty()) {
            onMain(run, next);
            return;
        }
        run->background.post([run, list, next] {
            // The shared pointer lets the step be copied into the executor without copying the
            // entries. The list is moved out, so it is empty once this job has run.
            auto input = std::make_shared<ReplayInput>(ReplayInput{std::move(*list), {}, &run->candidates});
            input->check = checkIdentities(input->entries, run->embeddedMarks);
            // The replay and next share one step on main, so next finds the store already filled
            // by this pass.
            onMain(run, [run, input, next] {
                run->store->replay(*input);
                next();
            });
        });
    }
};

// The work alternates between the threads: read the diary in the background, fetch a setting on
// main, sort the entries in the background, then run two passes that each check files in the
// background and replay on main. The run object carries the values along and lives as long as some
// job holds it.
void CullStore::load(EmbeddedMarks embeddedMarks, std::vector<std::string> folders, std::function<void()> afterFolders,
                     Executor& main, Executor& background, std::function<void()> done) {
    auto run = std::make_shared<LoadRun>(LoadRun{this,
                                                 alive_,
                                                 main,
                                                 background,
                                                 diary_,
                                                 std::move(embeddedMarks),
                                                 {},
                                                 std::move(afterFolders),
                                                 std::move(done),
                                                 {},
                                                 {},
                                                 {},
                                                 {}});
    auto finish = [run] {
        if (run->done) run->done();
    };
    // Without a diary there is nothing to read, but done is still called, through main as in a
    // full load.
    if (!diary_) {
        LoadRun::onMain(run, finish);
        return;
    }
    for (auto& folder : folders) {
        // The slash makes the prefix test stop at the folder's name, so "/a/b/" does not take in
        // "/a/bc/1.jpg".
        if (!folder.ends_with('/')) folder.push_back('/');
        run->prefixes.push_back(std::move(folder));
    }
    background.post([run, finish] {
        run->all = run->diary->readAll();
        LoadRun::onMain(run, [run, finish] {
            // This setting belongs to the store's thread, which is why the load returns to main
            // between two background jobs.
            const bool twins = run->store->twinsWritten_;
            run->background.post([run, twins, finish] {
                // This must come before the split, which moves the entries out of all. It also
                // needs the whole diary, because its first test asks whether there is a sidecar
                // entry anywhere.
                run->candidates = unwrittenCandidates(run->all, twins);
                // The folders in view first; both passes keep the diary's order.
                for (auto& e : run->all) {
                    bool inFolders = std::any_of(run->prefixes.begin(), run->prefixes.end(),
                                                 [&](const std::string& prefix) { return e.path.starts_with(prefix); });
                    (inFolders ? run->first : run->rest).push_back(std::move(e));
                }
                run->all = {};
                // Read before the pass, which empties the list. With no entries under the folders,
                // afterFolders is not called.
                const bool hadFirst = !run->first.empty();
                LoadRun::pass(run, &run->first, [run, hadFirst, finish] {
                    if (hadFirst && run->afterFolders) run->afterFolders();
                    LoadRun::pass(run, &run->rest, finish);
                });
            });
        });
    });
}

// Builds the outcome in local maps and then applies it, so the store receives the final state of
// each path and not the steps towards it. The split goes by path, so all entries of one photo
// arrive in the same pass and in order.
void CullStore::replay(const ReplayInput& input) {
    const IdentityMap& current = input.check.current;
    const IdentityMap& adopted = input.check.adopted;
    std::unordered_map<std::string, Marks> replayed;
    IdentityMap ids, rejectIds;
    std::unordered_map<std::string, Instant> changes;
    std::unordered_map<std::string, std::pair<Marks, std::optional<Instant>>> pending;
    std::unordered_set<std::string> stale, matched;

    for (const auto& e : input.entries) {
        const std::string& path = e.path;
        if (e.kind == DiaryEntry::Kind::viewed) {
            viewed_.insert(path);
            continue;
        }
        if (e.kind == DiaryEntry::Kind::sidecar) {
            stamps_.insert_or_assign(path, e.stamp.value_or(SidecarStamp::absent()));
            continue;
        }
        if (e.identity && !current.empty()) {
            if (auto now = current.find(path); now != current.end()) {
                auto adoptedIdentity = adopted.find(path);
                const bool isAdopted = adoptedIdentity != adopted.end() && adoptedIdentity->second == *e.identity;
                // Once the present version has shown up, entries of another version are skipped.
                if (!isAdopted && now->second != *e.identity && matched.count(path)) continue;
                // For a file now at version B and a diary that reads A, B, A, the last A is
                // skipped. Otherwise it would count as stale and wipe the marks just taken from B.
                if (isAdopted || now->second == *e.identity) matched.insert(path);
            }
        }
        Marks m;
        std::optional<Instant> d;
        const bool fromFile = e.origin == DiaryEntry::Origin::file;
        if (fromFile && !e.marks) {
            // The application wrote the pending marks into the file: same marks and date, new identity.
            auto p = pending.find(path);
            // With no earlier marks entry for the path there is nothing to attach the new identity
            // to.
            if (p == pending.end()) continue;
            m = p->second.first;
            d = p->second.second;
        } else {
            if (fromFile) {
                m = *e.marks;
                // The marks come from the entry, the date from the marks before it, because a
                // rewrite is not a change by the user.
                if (auto p = pending.find(path); p != pending.end()) d = p->second.second;
            } else {
                m = e.marks.value_or(Marks());
                // The entry's own change time is preferred; the time of the entry stands in when
                // that is missing or cannot be converted.
                d = e.at ? instantFromSeconds(*e.at) : std::nullopt;
                if (!d) d = e.time;
            }
            // Kept even for an entry that turns out stale. When the application rewrote version A
            // into B, the entry for A is stale, yet the file entry for B that follows needs its
            // marks and date.
            pending.insert_or_assign(path, std::pair{m, d});
        }
        // A stale entry also removes what earlier entries built up, so a path shows the state of
        // its last accepted entry or none. A later entry that fits the present file lifts the
        // stale mark again.
        if (isStale(e, current, adopted)) {
            replayed.erase(path);
            ids.erase(path);
            rejectIds.erase(path);
            changes.erase(path);
            stale.insert(path);
        } else {
            stale.erase(path);
            replayed.insert_or_assign(path, m);
            setOrErase(rejectIds, path, m.flag == Flag::reject ? e.identity : std::nullopt);
            setOrErase(ids, path, e.identity);
            setOrErase(changes, path, d);
        }
    }

    // An adopted file is recorded with its present identity.
    for (const auto& [path, identity] : adopted) {
        // Without this the store would hold the old identity, and identityMatches would reject the
        // very file that was adopted.
        auto now = current.find(path);
        if (!replayed.count(path) || now == current.end()) continue;
        ids.insert_or_assign(path, now->second);
        if (rejectIds.count(path)) rejectIds.insert_or_assign(path, now->second);
    }
    for (const auto& [path, m] : replayed) {
        // Set before the touched test: the diary knows the photo even where the user's newer
        // change wins and the rest is skipped.
        known_.insert(path);
        if (touched_.count(path)) continue;
        // Empty marks remove the entry, so marks seeded earlier do not survive a diary that says
        // there are none.
        if (m.isEmpty()) marks_.erase(path);
        else marks_.insert_or_assign(path, m);
        setOrErase(rejectIdentities_, path, valueIn(rejectIds, path));
        setIdentity(path, valueIn(ids, path));
        setOrErase(lastChanges_, path, valueIn(changes, path));
        if (input.candidates && input.candidates->count(path)) unwritten_.insert(path);
    }
    // Marks of another file version are removed unless the user touched the photo. These paths are
    // not added to known_ here, so seedMarks can still supply marks for the present file.
    for (const auto& path : stale)
        if (!touched_.count(path)) marks_.erase(path);
}

}  // namespace varnelt
