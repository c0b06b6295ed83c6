#pragma once
// The cull diary: an append-only JSON-lines file of DiaryEntry values. Appends never make the
// caller wait: the entries are encoded and written on the diary's own serial executor, every
// write is synced, what could not be written stays in memory and goes out with the next flush,
// and a failure to write is reported once, as is the recovery. Another process (a second
// instance, a tool) may append to the same file: appends go to the end of whatever file the
// path names at that moment, under a shared lock that a compaction takes exclusively.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cull/diary_entry.hpp"
#include "platform/dates.hpp"

namespace varnelt {

class SerialExecutor;

namespace sys {
class Hook;
}

class CullDiary {
public:
    using Path = std::filesystem::path;
    using ErrorHandler = std::function<void(const std::optional<std::string>& message)>;

    // Fixed at creation, since the worker reads them without a lock.
    struct Setup {
        // Receives the bytes to write instead of the file; throws to fail the write.
        std::function<void(std::span<const std::uint8_t> bytes)> writeOverride;
        // Takes an archive that pruning lets go; by default it goes to the Trash, and a failure
        // is ignored.
        std::function<void(const Path& archive)> discard;
        // A system-call hook for the worker's file work (tests make its calls fail or stop).
        sys::Hook* hook = nullptr;
    };

    // Touches no file.
    explicit CullDiary(Path file);
    CullDiary(Path file, Setup setup);
    // The family's diary, "Varnelt Selects/diario.jsonl" in the user's data folder.
    static std::shared_ptr<CullDiary> standard();
    static std::shared_ptr<CullDiary> standard(Setup setup);
    static Path standardFile();

    // Runs everything queued, tries once more to write what is unsaved, and tells errorHandler
    // when lines are lost all the same. Must not run on the diary's own executor.
    ~CullDiary();
    CullDiary(const CullDiary&) = delete;
    CullDiary& operator=(const CullDiary&) = delete;

    const Path& file() const { return file_; }
    // The label of the diary's executor, which names it in the report of a failed job.
    const std::string& queueLabel() const;

    // Queues the entries and a flush; returns at once. Appends that queue up while the executor
    // is busy are written together, with one write and one sync. An entry whose time is not a
    // finite number is dropped. One whose path is not UTF-8 cannot be stored as text: it is never
    // written, stays counted as unsaved, and errorHandler hears of each such path once.
    void append(std::vector<DiaryEntry> entries);
    void flush();
    // Flushes and answers how many lines are still unsaved: 0 when all appended so far is on disk.
    // Lines cut short by a failed write are kept whole for the next flush; those that reached the
    // file are synced then, not written again.
    std::size_t flushNow();
    std::size_t pendingLines();
    // Returns once everything queued before it has run.
    void waitUntilIdle();
    // The file's entries followed by the unsaved ones; every entry appended before the call is
    // included. A file that cannot be read counts as empty.
    std::vector<DiaryEntry> readAll();

    // The entries of diary bytes, in file order; pieces that are not entries are skipped.
    static std::vector<DiaryEntry> entries(std::span<const std::uint8_t> bytes);

    // Called on the diary's executor with a text when writing starts failing, and with none
    // when it works again. It must hand the text on and not wait for the diary.
    ErrorHandler errorHandler();
    void setErrorHandler(ErrorHandler handler);

    // The user's text for a failure: "disk full", "no permission", "read-only disk", else the
    // system's description.
    static std::string errorText(int code);
    static std::string errorText(const std::exception& error);

    // Rewrites the diary with the lines still needed to rebuild the culling state, once it is
    // larger than threshold bytes and the rewrite at least halves it, after keeping a copy of
    // the old file as a dated archive beside it. True when the diary was replaced. Waits for
    // the executor; called from it (from errorHandler), it does nothing and answers false.
    bool compact(std::int64_t threshold, double maxAgeSeconds, Instant now);
    static constexpr std::size_t keptArchives = 3;
    // The positions of the entries compaction keeps, ascending.
    static std::vector<std::size_t> keptIndices(const std::vector<DiaryEntry>& entries, Instant cutoff);
    // Keeps the newest keptArchives archives of the folder and discards the others.
    void pruneArchives(const Path& folder);

private:
    struct State;

    // Runs file work with the test hook, when there is one, installed on this thread.
    void withHook(const std::function<void()>& work);
    void flushStep();
    int writeToFile();
    int openHandle();
    int endsInsideLine(bool& inside);
    struct Snapshot;
    bool readForCompaction(std::int64_t threshold, std::vector<std::uint8_t>& old, Snapshot& snapshot);
    bool replaceForCompaction(const std::vector<std::uint8_t>& old, const Snapshot& snapshot, const std::string& kept,
                              Instant now);

    Path file_;
    Setup setup_;
    std::unique_ptr<State> state_;
    std::atomic<std::size_t> queuedAppends_{0};
    // Last, so that it stops (running what is queued) before the state goes away.
    std::unique_ptr<SerialExecutor> executor_;
};

}  // namespace varnelt
