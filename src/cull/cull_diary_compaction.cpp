// Compaction: the diary keeps everything recent and, of older history, only what rebuilds the
// culling state; the old file is kept whole as a dated archive beside it.
#include <algorithm>
#include <chrono>
#include <limits>
#include <unordered_map>

#include <fcntl.h>
#include <sys/stat.h>

#include "cull/atomic_write.hpp"
#include "cull/cull_diary.hpp"
#include "cull/cull_diary_state.hpp"
#include "platform/atomic_replace.hpp"
#include "platform/file_descriptor.hpp"
#include "platform/file_ops.hpp"
#include "platform/serial_executor.hpp"
#include "platform/sys_seam.hpp"
#include "vocabulary/casa_comune.hpp"
#include "vocabulary/scrittura_sicura.hpp"

namespace varnelt {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kArchivePrefix = "diario-archivio-";

fs::path archiveName(const fs::path& folder, Instant now) {
    const std::string day = dates::format(now, "yyyy-MM-dd", TimeZone::current());
    for (int n = 1;; ++n) {
        std::string name = std::string(kArchivePrefix) + day + (n == 1 ? "" : " " + std::to_string(n)) + ".jsonl";
        std::error_code ec;
        fs::path candidate = folder / name;
        if (!fs::exists(fs::symlink_status(candidate, ec))) return candidate;
    }
}

// A new file with exactly these bytes, synced with its folder before anything relies on it.
bool writeArchive(const fs::path& archive, std::span<const std::uint8_t> bytes) {
    fileops::FileDescriptor fd = fileops::openFile(archive, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (!fd) return false;
    int e = fileops::writeAll(fd.get(), bytes);
    if (!e) e = fileops::fullSync(fd.get());
    if (int closed = fd.close(); !e) e = closed;
    if (!e) e = fileops::syncFolder(archive.parent_path());
    if (e) (void)sys::unlink(archive.c_str());
    return e == 0;
}

}  // namespace

struct CullDiary::Snapshot {
    fileops::OnDiskIdentity identity;
};

std::vector<std::size_t> CullDiary::keptIndices(const std::vector<DiaryEntry>& entries, Instant cutoff) {
    std::vector<bool> keep(entries.size(), false);
    // Per path, the position of the last (or first) old entry of each sort.
    std::unordered_map<std::string_view, std::size_t> lastMarks, lastNotFile, lastWithMarks, lastWithIdentity,
        firstViewed, lastSidecar;
    // And per path, the last marks entry of each file version: a version that comes back to its
    // path finds its marks parked under its identity.
    std::unordered_map<std::string_view, std::unordered_map<FileIdentity, std::size_t>> lastPerVersion;
    std::optional<std::size_t> firstSidecar;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const DiaryEntry& e = entries[i];
        if (e.kind == DiaryEntry::Kind::sidecar && !firstSidecar) firstSidecar = i;
        if (e.time >= cutoff) {
            keep[i] = true;
            continue;
        }
        const std::string_view path = e.path;
        switch (e.kind) {
        case DiaryEntry::Kind::marks:
            lastMarks.insert_or_assign(path, i);
            if (e.origin != DiaryEntry::Origin::file) lastNotFile.insert_or_assign(path, i);
            if (e.marks) lastWithMarks.insert_or_assign(path, i);
            if (e.identity) {
                lastWithIdentity.insert_or_assign(path, i);
                lastPerVersion[path].insert_or_assign(*e.identity, i);
            }
            break;
        case DiaryEntry::Kind::viewed: firstViewed.emplace(path, i); break;
        case DiaryEntry::Kind::sidecar: lastSidecar.insert_or_assign(path, i); break;
        }
    }
    for (const auto* map : {&lastMarks, &lastNotFile, &lastWithMarks, &lastWithIdentity, &firstViewed, &lastSidecar})
        for (const auto& [path, index] : *map) keep[index] = true;
    for (const auto& [path, versions] : lastPerVersion)
        for (const auto& [identity, index] : versions) keep[index] = true;
    if (firstSidecar) keep[*firstSidecar] = true;
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < keep.size(); ++i)
        if (keep[i]) kept.push_back(i);
    return kept;
}

// Stage 1, on the executor: everything written, the file large enough, and read whole.
bool CullDiary::readForCompaction(std::int64_t threshold, std::vector<std::uint8_t>& old, Snapshot& snapshot) {
    flushStep();
    if (state_->unsavedLines != 0) return false;
    struct stat st {};
    if (::stat(file_.c_str(), &st) != 0 || st.st_size <= threshold) return false;
    return fileops::readWholeFile(file_, old, &snapshot.identity) == 0;
}

// Stage 3, on the executor: the lines appended since stage 1 are kept after the selected ones,
// the old file goes to the archive, the diary is replaced.
bool CullDiary::replaceForCompaction(const std::vector<std::uint8_t>& old, const Snapshot& snapshot,
                                     const std::string& kept, Instant now) {
    flushStep();
    if (state_->unsavedLines != 0) return false;
    // Appenders of every process wait while the file is replaced.
    std::optional<ScritturaSicura::FileLock> lock;
    try {
        lock.emplace(ScritturaSicura::lockFileBeside(file_));
    } catch (const std::exception&) { return false; }
    // Inside the lock no rewrite of the diary is under way: a temporary beside it is one that a
    // compaction cut short (a crash, a disk gone) could not remove.
    (void)fileops::removeTemporariesOf(file_);
    std::vector<std::uint8_t> current;
    fileops::OnDiskIdentity identity;
    if (fileops::readWholeFile(file_, current, &identity) != 0) return false;
    // Replaced, cut or rewritten behind the diary's back since stage 1: not this compaction's to judge.
    if (identity.device != snapshot.identity.device || identity.inode != snapshot.identity.inode) return false;
    if (current.size() < old.size() || !std::equal(old.begin(), old.end(), current.begin())) return false;
    const bool hasTail = current.size() > old.size();
    if (hasTail && !old.empty() && old.back() != '\n') return false;  // the tail would continue a broken line

    std::vector<std::uint8_t> final(kept.begin(), kept.end());
    final.insert(final.end(), current.begin() + static_cast<std::ptrdiff_t>(old.size()), current.end());
    const fs::path folder = file_.has_parent_path() ? file_.parent_path() : fs::path(".");
    if (!writeArchive(archiveName(folder, now), current)) return false;
    try {
        writeFileAtomically(file_, final);
    } catch (const std::exception&) {
        return false;  // the archive stays; the diary is as it was
    }
    state_->dropHandle();
    pruneArchives(folder);
    return true;
}

bool CullDiary::compact(std::int64_t threshold, double maxAgeSeconds, Instant now) {
    if (executor_->isCurrent()) return false;  // waiting for itself would never end
    std::vector<std::uint8_t> old;
    Snapshot snapshot;
    bool read = executor_->call([&] {
        bool ok = false;
        withHook([&] { ok = readForCompaction(threshold, old, snapshot); });
        return ok;
    });
    if (!read) return false;

    // Stage 2, on the caller's thread: undecodable lines stay where they are.
    const auto lines = diaryLines(old);
    std::vector<bool> keep(lines.size(), false);
    std::vector<DiaryEntry> decoded;
    std::vector<std::size_t> lineOf;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (auto entry = DiaryEntry::decodeLine(lines[i])) {
            decoded.push_back(std::move(*entry));
            lineOf.push_back(i);
        } else {
            keep[i] = true;
        }
    }
    const Instant cutoff =
        now - std::chrono::duration_cast<Instant::duration>(std::chrono::duration<double>(maxAgeSeconds));
    for (std::size_t index : keptIndices(decoded, cutoff)) keep[lineOf[index]] = true;
    std::string kept;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!keep[i]) continue;
        kept.append(lines[i]);
        kept.push_back('\n');
    }
    if (old.size() < 2 * kept.size()) return false;  // only when it at least halves the file

    return executor_->call([&] {
        bool ok = false;
        withHook([&] { ok = replaceForCompaction(old, snapshot, kept, now); });
        return ok;
    });
}

void CullDiary::pruneArchives(const Path& folder) {
    struct Archive {
        std::int64_t seconds, nanoseconds;
        Path path;
    };
    std::vector<Archive> archives;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(kArchivePrefix) || pathExtension(name) != "jsonl") continue;
        Archive archive{std::numeric_limits<std::int64_t>::min(), 0, it->path()};  // the distant past
        if (auto made = fileops::creationTime(it->path())) {
            archive.seconds = made->tv_sec;
            archive.nanoseconds = made->tv_nsec;
        }
        archives.push_back(std::move(archive));
    }
    // Newest first; the same date puts the later name first.
    std::sort(archives.begin(), archives.end(), [](const Archive& a, const Archive& b) {
        if (a.seconds != b.seconds) return a.seconds > b.seconds;
        if (a.nanoseconds != b.nanoseconds) return a.nanoseconds > b.nanoseconds;
        return a.path.filename().string() > b.path.filename().string();
    });
    for (std::size_t i = keptArchives; i < archives.size(); ++i) {
        try {
            setup_.discard(archives[i].path);
        } catch (...) {
            // Pruning never fails the compaction.
        }
    }
}

}  // namespace varnelt
