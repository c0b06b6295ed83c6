// Stamps handed over by the owner, counts of waiting work, and state that follows renamed photos.
#include "sidecar/writer/queue_core.hpp"

namespace varnelt::SidecarWriter {

namespace {

using Renames = std::map<std::string, std::string>;

// Entries of renamed paths move to their new paths, replacing what is there.
template <class Map>
void carry(Map& map, const Renames& renames) {
    // Values are read from the old map and placed in a new one, so chains and swaps work: with A
    // to B and B to C, A's value lands on B and B's on C, neither overwriting the other on the
    // way.
    Map moved;
    for (auto& [path, value] : map)
        if (!renames.count(path)) moved.insert_or_assign(path, value);
    for (const auto& [from, to] : renames)
        if (auto it = map.find(from); it != map.end()) moved.insert_or_assign(to, it->second);
    map = std::move(moved);
}

void rename(std::set<std::string>& paths, const Renames& renames) {
    // Two paths that end up under one name become a single element.
    std::set<std::string> renamed;
    for (const auto& path : paths) {
        auto it = renames.find(path);
        renamed.insert(it == renames.end() ? path : it->second);
    }
    paths = std::move(renamed);
}

}  // namespace

std::size_t Core::pendingCount(const std::vector<std::string>& paths) const {
    std::vector<std::string> prefixes;
    // The closing slash keeps the match at a folder boundary: "/a/b" covers "/a/b/x" but not
    // "/a/bc". The exact comparison below handles a path that names the photo itself.
    for (const auto& path : paths) prefixes.push_back(!path.empty() && path.back() == '/' ? path : path + "/");
    auto counts = [&](const std::string& photo) {
        for (const auto& path : paths)
            if (photo == path) return true;
        for (const auto& prefix : prefixes)
            if (photo.compare(0, prefix.size(), prefix) == 0) return true;
        return false;
    };
    // Collecting paths in a set counts a photo once even when it is queued, set aside and waiting
    // for a rewrite together.
    std::set<std::string> found;
    for (const auto& [photo, change] : s.queued)
        if (auto path = pathOf(photo); counts(path)) found.insert(path);
    for (const auto& [photo, change] : s.aside)
        if (auto path = pathOf(photo); counts(path)) found.insert(path);
    for (const auto& [path, list] : s.rewrite)
        if (counts(path)) found.insert(path);
    return found.size();
}

void Core::addStamps(const std::map<std::string, SidecarStamp>& stamps) {
    // emplace keeps a stamp that is already known; setStamp is the one that replaces it.
    for (const auto& [path, stamp] : stamps) s.stamps.emplace(path, stamp);
}

std::map<std::string, SidecarStamp> Core::stampsFor(const std::set<std::string>& paths) const {
    std::map<std::string, SidecarStamp> found;
    for (const auto& path : paths)
        if (auto it = s.stamps.find(path); it != s.stamps.end()) found.emplace(path, it->second);
    return found;
}

void Core::setStamp(const Path& photo, const SidecarStamp& stamp) {
    const std::string path = pathOf(photo);
    s.stamps.insert_or_assign(path, stamp);
    s.lost.erase(path);
}

void Core::followRenames(const std::map<std::string, std::string>& given) {
    Renames renames;
    for (const auto& [from, to] : given) {
        std::string a = pathOf(from), b = pathOf(to);
        // Both sides are standardized first, so two spellings of one path are no rename and cause
        // neither a rebuild nor a save.
        if (a != b) renames.emplace(std::move(a), std::move(b));
    }
    if (renames.empty()) return;

    auto renamedURL = [&](const Path& photo) {
        auto it = renames.find(pathOf(photo));
        return it == renames.end() ? photo : Path(it->second);
    };
    // Two changes meeting under one URL become one; the one placed first is laid over the other.
    auto rebuild = [&](std::map<Path, Pending>& changes) {
        // Placed first means first in the map's path order under the old names, not first queued.
        std::map<Path, Pending> moved;
        for (auto& [photo, change] : changes) {
            const Path to = renamedURL(photo);
            if (auto there = moved.find(to); there != moved.end())
                there->second = Pending::merge(change, there->second);
            else moved.emplace(to, std::move(change));
        }
        changes = std::move(moved);
    };
    rebuild(s.queued);
    std::deque<Path> order;
    // Two queued photos can meet under one new name, and rebuild has then left one change for
    // them. Keeping just the earlier place holds the order to one entry per photo.
    std::set<Path> seen;
    for (const auto& photo : s.order) {
        Path to = renamedURL(photo);
        if (seen.insert(to).second) order.push_back(std::move(to));
    }
    s.order = std::move(order);
    rebuild(s.aside);

    bool movedRewrites = false;
    RewriteMap rewrite;
    for (auto& [path, list] : s.rewrite)
        if (!renames.count(path)) rewrite.emplace(path, std::move(list));
    // Unlike carry, this appends instead of replacing: if A becomes B and B already has two
    // entries waiting, A's entries follow those two, so no waiting change is lost. Looking up in
    // the old map keeps swapped names apart.
    for (const auto& [from, to] : renames) {
        auto it = s.rewrite.find(from);
        if (it == s.rewrite.end()) continue;
        movedRewrites = true;
        auto& list = rewrite[to];
        list.insert(list.end(), std::make_move_iterator(it->second.begin()), std::make_move_iterator(it->second.end()));
    }
    s.rewrite = std::move(rewrite);

    for (auto* paths : {&s.suspended, &s.movedAway, &s.foreign, &s.lost, &s.extra, &s.refused}) rename(*paths, renames);
    // The identity links must move with the path, since resolve looks them up by it; otherwise
    // waiting entries would no longer be recognised under the new name.
    carry(s.ownRewrites, renames);
    carry(s.suspendedIdentity, renames);
    carry(s.originals, renames);
    carry(s.lastWritten, renames);
    carry(s.stamps, renames);
    carry(s.embeddedFirst, renames);
    carry(s.embeddedOriginals, renames);
    // The route is asked again under the new name.
    for (const auto& [from, to] : renames) s.embeddable.erase(from);

    tell(setup.onPending, s.queued.size());
    // The rewrite file stores waiting changes, so it is saved only when entries in that map have
    // moved.
    if (movedRewrites) saveRewrites();
}

}  // namespace varnelt::SidecarWriter
