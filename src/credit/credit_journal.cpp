/*
 * Keeps a journal of photo writes as one JSON object per line, added at the end of a file and
 * forced to disk before an append returns. Creating a journal makes its folders and picks a file
 * name; the file itself appears with the first append. Nothing is ever removed: an entry is
 * cancelled by appending a voided copy, and reading pairs the two by photo and second and returns
 * what is left. Appends share one text buffer and a flag for the folder sync, both guarded by the
 * lock.
 */
#include "credit/credit_journal.hpp"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <span>
#include <sys/stat.h>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "credit/json_reading.hpp"
#include "platform/file_descriptor.hpp"
#include "platform/file_ops.hpp"
#include "platform/folders.hpp"
#include "platform/json_writer.hpp"
#include "platform/sys_seam.hpp"
#include "platform/uuid.hpp"

namespace varnelt {

namespace {

// The code must be an errno value, since it is paired with the generic category.
[[noreturn]] void fail(int code, const std::string& what) {
    throw std::system_error(code, std::generic_category(), what);
}

// The folders of the path that do not exist yet, the outermost first.
std::vector<std::filesystem::path> missingFolders(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> missing;
    // Climbs until something exists. With only /a present, /a/b/c gives /a/b and then /a/b/c. A
    // relative path ends when its parent is empty.
    for (auto p = folder; !p.empty(); p = p.parent_path()) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) == 0) break;
        missing.insert(missing.begin(), p);
        // The root is its own parent, so the climb would never end without this stop.
        if (p == p.parent_path()) break;
    }
    return missing;
}

}  // namespace

// Photo and date stay as they are because reading matches a voided copy to its entry by them. The
// bulky states before and after are not needed for that and are dropped.
CreditJournalEntry CreditJournalEntry::voidedCopy() const {
    auto copy = *this;
    copy.voided = true;
    copy.before.reset();
    copy.after.reset();
    copy.embedded.reset();
    return copy;
}

void to_json(nlohmann::json& j, const CreditJournalEntry& entry) {
    j = nlohmann::json{{"date", CreditJSON::dateJSON(entry.date)},
                       {"notes", entry.notes},
                       {"photo", entry.photo},
                       {"written", entry.written}};
    // Optional parts are written only when set, so an absent key means no value.
    if (entry.after) j["after"] = *entry.after;
    if (entry.before) j["before"] = *entry.before;
    if (entry.embedded) j["embedded"] = *entry.embedded;
    if (entry.sidecar) j["sidecar"] = *entry.sidecar;
    if (entry.voided) j["voided"] = *entry.voided;
}

void from_json(const nlohmann::json& j, CreditJournalEntry& entry) {
    CreditJSON::object(j, "a journal entry");
    // Filled completely before it replaces the target, so a line that fails halfway changes
    // nothing.
    CreditJournalEntry read;
    read.photo = CreditJSON::text(CreditJSON::required(j, "photo"));
    const auto& notes = CreditJSON::required(j, "notes");
    if (!notes.is_array()) CreditJSON::refuse("notes must be an array", notes);
    for (const auto& note : notes) read.notes.push_back(note.get<EmbeddedNote>());
    read.written = CreditJSON::required(j, "written").get<IPTCPatch>();
    read.date = CreditJSON::date(CreditJSON::required(j, "date"));
    if (const auto* sidecar = CreditJSON::optional(j, "sidecar")) read.sidecar = CreditJSON::text(*sidecar);
    if (const auto* before = CreditJSON::optional(j, "before")) read.before = CreditJSON::text(*before);
    if (const auto* after = CreditJSON::optional(j, "after")) read.after = CreditJSON::text(*after);
    if (const auto* embedded = CreditJSON::optional(j, "embedded")) read.embedded = embedded->get<EmbeddedSnapshot>();
    if (const auto* voided = CreditJSON::optional(j, "voided")) read.voided = CreditJSON::boolean(*voided);
    entry = std::move(read);
}

CreditJournalError::CreditJournalError(std::size_t count)
    : count_(count),
      text_("Il registro ha " + std::to_string(count) +
            " righe che non si leggono: niente \u00e8 stato rimesso com'era.") {}

std::filesystem::path CreditJournal::folder() { return folders::dataHome() / "Varnelt Rivodi" / "registro"; }

std::unique_ptr<CreditJournal> CreditJournal::create(const std::filesystem::path& folder, Instant date) {
    // Must be collected before the folders are made, as afterwards none would be missing.
    const auto made = missingFolders(folder);
    if (const int error = fileops::makeFolders(folder, 0755)) fail(error, "cannot make " + folder.string());
    // A folder made is durable only once the folder above it is synced, and so up the path.
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
        if (const int error = fileops::syncFolder(*it)) fail(error, "cannot sync " + it->string());
        // A relative path of one part has an empty parent, which stands for the current folder.
        if (const int error = fileops::syncFolder(it->parent_path().empty() ? "." : it->parent_path()))
            fail(error, "cannot sync " + it->parent_path().string());
    }
    // The random part keeps two journals started in the same second apart.
    const auto name =
        dates::format(date, "yyyy-MM-dd HH.mm.ss", TimeZone::current()) + " " + randomUUID().substr(0, 8) + ".jsonl";
    return std::make_unique<CreditJournal>(folder / name);
}

// Each call costs a full sync, so entries that belong together are cheaper through appendAll.
void CreditJournal::append(const CreditJournalEntry& entry) { appendAll({entry}); }

// When this returns, the lines are on disk. When it throws after the write, some or all of them
// may already be in the file.
void CreditJournal::appendAll(const std::vector<CreditJournalEntry>& entries) {
    if (entries.empty()) return;
    const std::lock_guard held(lock_);
    // The lines are made in one buffer kept between appends: a group's half megabyte of lines in
    // fresh memory costs more in page faults than the lines cost to make. The first byte is room
    // for the line end that closes a torn line.
    std::string& text = text_;
    text.assign(1, '\n');
    for (const auto& entry : entries) {
        // An entry must stay on one line, because reading splits the file at line ends.
        text += writeJson(nlohmann::json(entry), JsonLayout::compactSorted());
        text += '\n';
    }

    // Opened for reading too, because the last byte is checked below. The append flag puts each
    // write at the current end, and a symbolic link in place of the file is refused.
    fileops::FileDescriptor fd(fileops::retryOnEINTR(
        [&] { return sys::open(url_.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644); }));
    if (!fd) fail(errno, "cannot open " + url_.string());
    struct stat st {};
    if (sys::fstat(fd.get(), &st) != 0) fail(errno, "cannot size " + url_.string());
    // The file is durable only once its folder is synced; until a folder sync succeeds, every
    // append tries again.
    if (st.st_size == 0) folderUnsynced_ = true;
    bool torn = false;
    if (st.st_size > 0) {
        // An append cut short leaves a line without its end: close it, so the torn text stays a
        // line of its own.
        char last = 0;
        if (sys::pread(fd.get(), &last, 1, st.st_size - 1) != 1)
            fail(errno ? errno : EIO, "cannot read " + url_.string());
        torn = last != '\n';
    }
    // Byte 0 of the buffer is the spare line end. It is written only after a torn line; otherwise
    // the write starts at byte 1.
    const std::size_t from = torn ? 0 : 1;
    const int written = fileops::writeAll(
        fd.get(), std::span(reinterpret_cast<const std::uint8_t*>(text.data()) + from, text.size() - from));
    // Swapping with an empty string gives the memory back, which clearing would not. It comes
    // before the error check, so a failed write does not keep a huge buffer either.
    if (text.capacity() > kKeptText) std::string().swap(text);
    // Holds an error code, not a byte count; 0 means that everything was written.
    if (written) fail(written, "cannot write " + url_.string());
    if (const int error = fileops::fullSync(fd.get())) fail(error, "cannot sync " + url_.string());
    if (folderUnsynced_) {
        if (const int error = fileops::syncFolder(url_.parent_path()))
            fail(error, "cannot sync " + url_.parent_path().string());
        // Reached only after a successful sync, so a failure leaves the flag set for the next
        // append.
        folderUnsynced_ = false;
    }
}

std::vector<CreditJournalEntry> CreditJournal::entries() const {
    std::vector<std::uint8_t> bytes;
    if (const int error = fileops::readWholeFile(url_, bytes)) fail(error, "cannot read " + url_.string());
    return entriesOf(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Decodes all lines first and applies the voided copies afterwards, so it does not matter where in
// the file a voided copy stands.
std::vector<CreditJournalEntry> CreditJournal::entriesOf(std::string_view text) {
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start < text.size();) {
        // A last line without its end runs to the end of the text. Empty lines are skipped.
        const auto end = std::min(text.find('\n', start), text.size());
        if (end > start) lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    std::vector<CreditJournalEntry> all;
    std::size_t unreadable = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto line = lines[i];
        try {
            all.push_back(nlohmann::json::parse(line).get<CreditJournalEntry>());
        } catch (const nlohmann::json::exception&) {
            // A complete object that does not decode is counted; a torn line (the last one, or
            // one that does not look whole) is not.
            if (i + 1 < lines.size() && line.front() == '{' && line.back() == '}') ++unreadable;
        }
    }
    // Thrown before a single entry is handed out, so a caller never works from a partly read
    // journal.
    if (unreadable > 0) throw CreditJournalError::unreadableLines(unreadable);
    // Dates are cut to whole seconds on both sides, so fractions play no part in the match. A copy
    // voided at 10:00:05 cancels entries of that photo at 10:00:05.2 and 10:00:05.9 alike.
    std::map<std::pair<std::string, Instant::rep>, bool> voided;
    for (const auto& entry : all)
        if (entry.voided.value_or(false))
            voided[{entry.photo, std::chrono::floor<std::chrono::seconds>(entry.date).time_since_epoch().count()}] =
                true;
    if (voided.empty()) return all;
    std::vector<CreditJournalEntry> live;
    for (auto& entry : all) {
        // The voided copies only cancel and are not returned themselves. What remains keeps the
        // order of the file.
        if (entry.voided.value_or(false)) continue;
        if (voided.contains(
                {entry.photo, std::chrono::floor<std::chrono::seconds>(entry.date).time_since_epoch().count()}))
            continue;
        live.push_back(std::move(entry));
    }
    return live;
}

}  // namespace varnelt
