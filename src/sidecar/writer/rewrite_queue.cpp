// The rewrite queue of the sidecar writer: failed changes waiting per photo, and their file.
#include <algorithm>
#include <iostream>
#include <system_error>

#include "sidecar/sidecar_writer_replace.hpp"
#include "sidecar/writer/queue_core.hpp"
#include "vocabulary/casa_comune.hpp"

namespace varnelt::SidecarWriter {

namespace fs = std::filesystem;

// Runs before Queue hands over the executor, so it reads the file directly and calls no callback.
// A read error or the place of a moved file is only stored in the state, where the owner can ask
// for it.
Core::Core(Queue::Setup given) : setup(std::move(given)) {
    s.rewriteFile = setup.rewriteFile;
    s.profile = setup.profile;
    if (!s.rewriteFile) return;
    RewriteFileRead read = readRewriteFile(*s.rewriteFile);
    s.rewrite = read.map ? std::move(*read.map) : RewriteMap{};
    s.unreadableRewrite = read.error;
    s.damagedRewrite = read.movedTo;
    damagedStuck_ = read.map.has_value() && read.error.has_value();
}

std::string Core::pathOf(const Path& photo) { return standardizedPath(photo).string(); }

void Core::reportDropped() { std::cerr << "varnelt: a callback of the sidecar writer threw; ignored\n"; }

std::size_t Core::rewriteCount() const {
    std::size_t count = 0;
    for (const auto& [path, list] : s.rewrite) count += list.size();
    return count;
}

// Keeps the change for a later retry, if there is one, and then records the failure. The list is
// updated and its save attempted before onFailure is called. Without a change only the failure is
// recorded.
void Core::recordFailure(const Path& photo, const std::string& message, std::optional<Pending> change) {
    if (change) {
        Pending copy = std::move(*change);
        // Neither flag is kept for a retry. They are cleared first so that carriesSomething judges
        // only what remains.
        copy.remember = false;
        copy.restore = false;
        if (copy.carriesSomething()) {
            const std::string path = pathOf(photo);
            std::optional<FileIdentity> identity = copy.identity ? copy.identity : FileIdentity::forURL(photo);
            // The identity the file had when the change was made, carried past the queue's own
            // later rewrites of it.
            if (identity) identity = resolve(path, *identity);
            copy.identity = identity;
            auto& list = s.rewrite[path];
            // Entries match when both lack an identity or when the stored one resolves to the new
            // one. If the queue's own rewrite turned A into B, a stored entry with A matches a
            // change with B. An entry with an identity never matches one without, so one path can
            // hold several changes.
            auto same = [&](const Pending& entry) {
                if (!entry.identity || !copy.identity) return !entry.identity && !copy.identity;
                return resolve(path, *entry.identity) == *copy.identity;
            };
            auto match = std::find_if(list.begin(), list.end(), same);
            if (match != list.end()) *match = Pending::merge(*match, copy);
            else list.push_back(std::move(copy));
            saveRewrites();
        }
    }
    Failure failure{photo, message};
    s.failures.push_back(failure);
    tell(setup.onFailure, failure);
}

// Answers whether the file may be overwritten from memory. saveRewrites depends on it: writing
// while entries in the file are still unread would lose them.
bool Core::reloadRewrites() {
    if (!s.unreadableRewrite) return true;
    if (damagedStuck_) {
        // The salvaged entries are in memory already; only the move aside is still owed.
        auto moved = setRewriteFileAside(*s.rewriteFile);
        if (!moved) return false;
        s.damagedRewrite = *moved;
        s.unreadableRewrite.reset();
        damagedStuck_ = false;
        return true;
    }
    s.unreadableRewrite.reset();
    if (!s.rewriteFile) return true;
    RewriteFileRead read = readRewriteFile(*s.rewriteFile);
    s.unreadableRewrite = read.error;
    if (read.movedTo) s.damagedRewrite = *read.movedTo;
    if (!read.map) return false;
    // The file's changes are older than those queued in memory since.
    for (auto& [path, fromFile] : *read.map) {
        auto& list = s.rewrite[path];
        // With a1 and a2 in the file and a3 in memory, the list becomes a1, a2, a3. Entries are
        // only joined here, not merged by identity.
        fromFile.insert(fromFile.end(), std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
        list = std::move(fromFile);
    }
    if (read.error) {
        // The entries are in memory from now on. Without this mark the next call would read the
        // same file again and add them twice.
        damagedStuck_ = true;
        return false;
    }
    return true;
}

void Core::saveRewrites() {
    if (!s.rewriteFile) {
        tell(setup.onRewrite, rewriteCount());
        return;
    }
    // saveFailing lets onSaveError be called only on a change: three failed saves and then a good
    // one give one message and one empty value.
    auto failing = [this](const std::string& message) {
        if (s.saveFailing) return;
        s.saveFailing = true;
        tell(onSaveError, std::optional<std::string>(message));
    };
    auto working = [this] {
        if (!s.saveFailing) return;
        s.saveFailing = false;
        tell(onSaveError, std::optional<std::string>());
    };
    if (!reloadRewrites()) {
        tell(setup.onRewrite, rewriteCount());
        failing(s.unreadableRewrite ? s.unreadableRewrite->errorDescription() : std::string());
        return;
    }
    tell(setup.onRewrite, rewriteCount());
    const fs::path& file = *s.rewriteFile;
    // A missing file reads as an empty map, so an empty queue needs no file.
    if (s.rewrite.empty()) {
        std::error_code ignored;
        fs::remove(file, ignored);
        working();
        return;
    }
    // An exception from any of these steps leaves the lists in memory, and the next save writes
    // the whole map again.
    try {
        if (file.has_parent_path()) fs::create_directories(file.parent_path());
        const std::string text = encodeRewrites(s.rewrite);
        replace({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, file, false);
        working();
    } catch (const std::exception& e) { failing(e.what()); }
}

}  // namespace varnelt::SidecarWriter
