#pragma once
// One journal per apply: a file of JSON lines, one line per written photo with what is needed
// to put it back, appended and synced before the photo is replaced.
#include <cstddef>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "photo_file/embedded_snapshot.hpp"
#include "platform/dates.hpp"
#include "sidecar/iptc_patch.hpp"

namespace varnelt {

struct CreditJournalEntry {
    std::string photo;                         // the photo's absolute path
    std::optional<std::string> sidecar;        // a sidecar write: the sidecar's path
    std::optional<std::string> before;         // the sidecar's text before; absent when the write made it
    std::optional<std::string> after;          // the sidecar's text written
    std::optional<EmbeddedSnapshot> embedded;  // an in-file write: what it replaced
    std::vector<EmbeddedNote> notes;
    IPTCPatch written;
    Instant date;                // whole seconds
    std::optional<bool> voided;  // true in a voided copy

    // The copy that cancels this entry: voided, without before, after and embedded.
    CreditJournalEntry voidedCopy() const;
    bool operator==(const CreditJournalEntry&) const = default;
};

// Sorted keys, absent members left out, the date in whole seconds of UTC with "Z".
void to_json(nlohmann::json& j, const CreditJournalEntry& entry);
void from_json(const nlohmann::json& j, CreditJournalEntry& entry);

class CreditJournalError : public std::exception {
public:
    enum class Case { unreadableLines };
    static CreditJournalError unreadableLines(std::size_t count) { return CreditJournalError(count); }
    Case caso() const { return Case::unreadableLines; }
    std::size_t count() const { return count_; }
    const char* what() const noexcept override { return text_.c_str(); }
    bool operator==(const CreditJournalError& other) const { return count_ == other.count_; }

private:
    explicit CreditJournalError(std::size_t count);
    std::size_t count_;
    std::string text_;
};

class CreditJournal final {
public:
    // "Varnelt Rivodi/registro" in the user's data folder; not made here.
    static std::filesystem::path folder();
    // Makes the folder (synced with the folders above it that it made) and names a new file
    // "yyyy-MM-dd HH.mm.ss XXXXXXXX.jsonl" after the date in the current zone; the file is made
    // by the first append.
    static std::unique_ptr<CreditJournal> create(const std::filesystem::path& folder, Instant date);

    explicit CreditJournal(std::filesystem::path url) : url_(std::move(url)) {}
    const std::filesystem::path& url() const { return url_; }

    // Appends one line and syncs it to disk, and the folder with the line that makes the file
    // (again with each later line until a folder sync succeeds).
    // A torn last line is closed first. Throws std::system_error, and std::invalid_argument for
    // an entry that does not encode (a path that is not UTF-8, which the writer refuses first)
    // before anything is touched.
    void append(const CreditJournalEntry& entry);
    // The same for many entries with one sync, for writes replaced together: a crash during it
    // leaves whole lines and at most one torn one, and no photo replaced yet.
    void appendAll(const std::vector<CreditJournalEntry>& entries);
    // The live entries in file order: voided ones and those they void left out. Throws
    // CreditJournalError when complete lines do not decode, std::system_error when the file
    // cannot be read.
    std::vector<CreditJournalEntry> entries() const;
    // The same rules over a journal's text.
    static std::vector<CreditJournalEntry> entriesOf(std::string_view text);

private:
    std::filesystem::path url_;
    std::mutex lock_;
    bool folderUnsynced_ = false;  // under lock_
    std::string text_;             // under lock_: the lines of the append being written
    static constexpr std::size_t kKeptText = 8u << 20;
};

}  // namespace varnelt
