/*
 * Looks for the system's account of a crash in several sources and returns the first usable one.
 * crashReport turns report files and journal entries dated within the window into candidates,
 * sorts them by date and asks each for its text until one answers. Apport reports pass through
 * ApportFilter, which drops private fields and bulk data as it reads and learns which executable
 * the report is about. The member jetsamReason walks out-of-memory reports in the same way and
 * leaves the parsing to its static namesake.
 */
#include "app_services/diagnostic_reports.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>

#include <errno.h>
#include <sys/stat.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/unicode.hpp"
#include "vocabulary/casa_comune.hpp"
#include "vocabulary/lettura_sicura.hpp"
#include "vocabulary/scrittura_sicura.hpp"

namespace varnelt {

namespace {

struct Listed {
    std::filesystem::path file;
    Instant date;
    uid_t owner;
};

Instant modificationTime(const struct stat& st) {
    return Instant(std::chrono::duration_cast<Instant::duration>(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                                 std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

// The regular files of a folder with their dates, in name order; none when it cannot be listed.
std::vector<Listed> listFolder(const std::filesystem::path& folder) {
    std::vector<Listed> out;
    std::error_code error;
    // With the error_code forms a folder that fails to open or to advance ends the loop instead of
    // throwing; what was gathered so far is kept.
    for (auto it = std::filesystem::directory_iterator(folder, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        struct stat st {};
        // A file that vanishes between the listing and this call is passed over.
        if (::stat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        out.push_back({it->path(), modificationTime(st), st.st_uid});
    }
    // Directory order is unspecified; sorting by name makes the choice among equal dates
    // repeatable, since the callers sort stably by date.
    std::sort(out.begin(), out.end(),
              [](const Listed& a, const Listed& b) { return a.file.filename() < b.file.filename(); });
    return out;
}

// Gives nothing for a file without bytes to show or with invalid UTF-8, and the callers then try
// the next report.
std::optional<std::string> readText(const std::filesystem::path& file) {
    LetturaSicura read = LetturaSicura::leggi(file);
    auto bytes = read.dati();
    if (!bytes) return std::nullopt;
    std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (!unicode::isValidUTF8(text)) return std::nullopt;
    return std::string(text);
}

// An apport report streamed through the filter; a core of any size passes without being kept.
std::optional<std::string> readApport(const std::filesystem::path& file, const std::filesystem::path& executable) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    ApportFilter filter;
    std::vector<char> chunk(1 << 16);
    // The last read usually comes up short and puts the stream in a failed state, yet gcount still
    // tells how many bytes arrived, so the tail is fed before the loop ends.
    while (in) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        filter.feed(std::string_view(chunk.data(), static_cast<std::size_t>(in.gcount())));
    }
    // finish comes before executablePath is asked, because a last line without a newline is only
    // handled there.
    std::string text = filter.finish();
    if (filter.executablePath() != executable.string()) return std::nullopt;
    return text;
}

std::vector<DiagnosticReports::JournalEntry> readJournal(Instant from, Instant to,
                                                         const std::filesystem::path& executable) {
    std::vector<DiagnosticReports::JournalEntry> out;
    sd_journal* journal = nullptr;
    if (sd_journal_open(&journal, SD_JOURNAL_LOCAL_ONLY) < 0) return out;
    const std::string messageID = "MESSAGE_ID=" + std::string(DiagnosticReports::coredumpMessageID);
    const std::string exe = "COREDUMP_EXE=" + executable.string();
    // Matches on different fields must both hold, so only coredump entries of this executable are
    // walked.
    sd_journal_add_match(journal, messageID.data(), messageID.size());
    sd_journal_add_match(journal, exe.data(), exe.size());
    auto usec = [](Instant at) {
        auto us = std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count();
        // A time before 1970 becomes 0; converted as it is, the negative count would wrap to a
        // huge unsigned one.
        return static_cast<std::uint64_t>(std::max<std::int64_t>(us, 0));
    };
    sd_journal_seek_realtime_usec(journal, usec(from));
    // Only these fields are read: never the core, the environment or the command line.
    static constexpr const char* wanted[] = {"MESSAGE", "MESSAGE_ID", "COREDUMP_EXE", "COREDUMP_UID"};
    while (sd_journal_next(journal) > 0 && out.size() < 64) {
        std::uint64_t at = 0;
        if (sd_journal_get_realtime_usec(journal, &at) < 0) continue;
        // The walk goes forward from the start of the window, so the first entry dated past its
        // end stops it.
        if (at > usec(to)) break;
        DiagnosticReports::JournalEntry entry;
        entry.date = Instant(std::chrono::duration_cast<Instant::duration>(std::chrono::microseconds(at)));
        for (const char* field : wanted) {
            const void* data = nullptr;
            std::size_t length = 0;
            // An absent field is simply left out of the map; coredumpMessage refuses an entry that
            // lacks one it needs.
            if (sd_journal_get_data(journal, field, &data, &length) < 0) continue;
            std::string_view pair(static_cast<const char*>(data), length);
            // The journal hands over "FIELD=value", so for MESSAGE 7 + 1 = 8 bytes are skipped.
            // The value is copied because the journal's pointer does not outlive the next read.
            const std::size_t prefix = std::string_view(field).size() + 1;
            if (pair.size() >= prefix) entry.fields[field] = std::string(pair.substr(prefix));
        }
        out.push_back(std::move(entry));
    }
    sd_journal_close(journal);
    return out;
}

std::filesystem::path ownExecutable() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : path;
}

}  // namespace

// pending_ carries an unfinished line from one call to the next: "Executable" and then "Path:
// /a\n" reach line() as one line.
void ApportFilter::feed(std::string_view bytes) {
    while (!bytes.empty()) {
        const auto newline = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, newline);
        // A line longer than anything kept is cut; the rest of it is passed over.
        if (pending_.size() < maxKept) pending_.append(piece.substr(0, maxKept - pending_.size()));
        if (newline == std::string_view::npos) return;
        line(pending_);
        pending_.clear();
        bytes.remove_prefix(newline + 1);
    }
}

std::string ApportFilter::finish() {
    if (!pending_.empty()) line(pending_);
    pending_.clear();
    return unicode::toUTF8(unicode::toUTF32(kept_));
}

// A line starting with a space continues the field above it and shares its fate through keeping_;
// any other line starts a new field.
void ApportFilter::line(std::string_view text) {
    if (text.starts_with(' ')) {
        // A continuation that does not fit is dropped alone; keeping_ stays set, so a shorter one
        // after it may still be kept.
        if (keeping_ && kept_.size() + text.size() + 1 <= maxKept) {
            kept_.append(text);
            kept_ += '\n';
        }
        return;
    }
    const auto colon = text.find(':');
    // Cleared before any return below, so the continuation lines of a refused field are dropped
    // with it.
    keeping_ = false;
    if (colon == std::string_view::npos || colon == 0) return;
    const std::string_view key = text.substr(0, colon);
    const std::string_view value = unicode::trimWhiteSpace(text.substr(colon + 1));
    // A field such as "CoreDump: base64" announces encoded data on its continuation lines, which
    // are all skipped with it.
    if (key == "ProcEnviron" || key == "ProcCmdline" || key == "ProcCwd" || value == "base64") return;
    // Noted before the size check, so the report can be matched to its executable even when kept_
    // is full.
    if (key == "ExecutablePath") executablePath_ = std::string(value);
    // The extra 1 is the newline. A line cut at maxKept in feed can therefore never fit, and no
    // partial field is shown.
    if (kept_.size() + text.size() + 1 > maxKept) return;
    keeping_ = true;
    kept_.append(text);
    kept_ += '\n';
}

DiagnosticReports DiagnosticReports::standard() {
    DiagnosticReports reports;
    reports.processName = program_invocation_short_name;
    reports.crashFolder = "/var/crash";
    reports.executable = ownExecutable();
    reports.uid = ::getuid();
    // The lambda holds its own copy of the path, since it outlives this function's local reports.
    const std::filesystem::path executable = reports.executable;
    reports.journal = [executable](Instant from, Instant to) { return readJournal(from, to, executable); };
    return reports;
}

DiagnosticReports::Window DiagnosticReports::window(Instant crashedAt, Instant queuedAt) {
    // With a crash at 1000 s and queueing at 5000 s the window is 940 to 5600 s. If the clock was
    // set back and queueing reads 900 s, max keeps the end at 1600 s.
    return {crashedAt - std::chrono::seconds(60), std::max(queuedAt, crashedAt) + std::chrono::seconds(600)};
}

std::optional<std::string> DiagnosticReports::crashReport(Instant crashedAt, Instant queuedAt) const {
    const Window w = window(crashedAt, queuedAt);
    struct Candidate {
        Instant date;
        // Deferred, so that a file is opened only when its turn comes and no earlier candidate
        // gave a text.
        std::function<std::optional<std::string>()> text;
    };
    std::vector<Candidate> candidates;
    if (directory) {
        for (const Listed& f : listFolder(*directory)) {
            const std::string name = f.file.filename().string();
            // The hyphen belongs to the test: for a process "foo", "foo-1.ips" counts and
            // "foobar-1.ips" does not.
            if (!name.starts_with(processName + "-") || pathExtension(f.file) != "ips" || !w.contains(f.date)) continue;
            candidates.push_back({f.date, [file = f.file] { return readText(file); }});
        }
    }
    if (crashFolder) {
        for (const Listed& f : listFolder(*crashFolder)) {
            // The folder is shared between users, hence the owner check. Which executable a report
            // concerns is known only after reading it, so readApport decides that.
            if (pathExtension(f.file) != "crash" || f.owner != uid || !w.contains(f.date)) continue;
            candidates.push_back({f.date, [file = f.file, exe = executable] { return readApport(file, exe); }});
        }
    }
    if (journal) {
        for (const JournalEntry& entry : journal(w.from, w.to)) {
            // journal is a replaceable function, so its entries are held to the window, executable
            // and user here as well.
            if (!w.contains(entry.date)) continue;
            if (auto message = coredumpMessage(entry, executable, uid))
                candidates.push_back({entry.date, [message] { return message; }});
        }
    }
    // Earliest first; among equal dates the first found.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return a.date < b.date; });
    // A candidate without text, unreadable or about another executable, gives way to the next by
    // date.
    for (const Candidate& c : candidates)
        if (auto text = c.text()) return text;
    return std::nullopt;
}

std::optional<std::string> DiagnosticReports::jetsamReason(Instant crashedAt, Instant queuedAt) const {
    if (!systemDirectory) return std::nullopt;
    const Window w = window(crashedAt, queuedAt);
    std::vector<Listed> reports;
    for (const Listed& f : listFolder(*systemDirectory)) {
        if (f.file.filename().string().starts_with("JetsamEvent-") && pathExtension(f.file) == "ips" &&
            w.contains(f.date))
            reports.push_back(f);
    }
    std::stable_sort(reports.begin(), reports.end(), [](const Listed& a, const Listed& b) { return a.date < b.date; });
    for (const Listed& report : reports) {
        auto text = readText(report.file);
        if (!text) continue;
        // A report that does not list this process is no answer; the search goes on with the next
        // one.
        if (auto reason = jetsamReason(*text, processName)) return reason;
    }
    return std::nullopt;
}

std::optional<std::string> DiagnosticReports::jetsamReason(std::string_view report, std::string_view name) {
    const auto newline = report.find('\n');
    if (newline == std::string_view::npos) return std::nullopt;
    const std::string_view body = report.substr(newline + 1);
    auto value = ScritturaSicura::parseJson(std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
    if (!value || !value->is_object()) return std::nullopt;
    auto processes = value->find("processes");
    if (processes == value->end() || !processes->is_array()) return std::nullopt;
    for (const auto& process : *processes) {
        // Entries of an unexpected shape are skipped one by one, so one odd entry does not spoil
        // the report.
        if (!process.is_object()) continue;
        auto n = process.find("name");
        auto r = process.find("reason");
        if (n == process.end() || r == process.end() || !n->is_string() || !r->is_string()) continue;
        const std::string& processName = n->get_ref<const std::string&>();
        // A reported name of 15 or more characters may be a shortened form of ours:
        // "abcdefghijklmno" matches "abcdefghijklmnopq". A shorter one must be equal, or a short
        // name would claim every process that begins with it.
        const bool matches =
            processName == name || (unicode::codePointCount(processName) >= 15 && name.starts_with(processName));
        if (!matches) continue;
        std::string cleaned;
        for (char c : r->get_ref<const std::string&>()) {
            const auto u = static_cast<unsigned char>(c);
            // Leaves ASCII letters, digits and hyphens, at most 40: "per-process-limit" stays as
            // it is and "a b/c" becomes "abc". The unsigned value is needed because isalnum is
            // undefined for negative ones.
            if (u < 128 && (std::isalnum(u) || c == '-')) cleaned += c;
            if (cleaned.size() == 40) break;
        }
        // "unknown" means that the process was listed but its reason had no usable character; an
        // empty result means that it was not found.
        return cleaned.empty() ? "unknown" : cleaned;
    }
    return std::nullopt;
}

// Does for a report already in memory what readApport does for a file, with the same filter and
// the same executable test.
std::optional<std::string> DiagnosticReports::apportText(std::string_view report,
                                                         const std::filesystem::path& executable) {
    ApportFilter filter;
    filter.feed(report);
    std::string text = filter.finish();
    if (filter.executablePath() != executable.string()) return std::nullopt;
    return text;
}

std::optional<std::string> DiagnosticReports::coredumpMessage(const JournalEntry& entry,
                                                              const std::filesystem::path& executable, uid_t uid) {
    auto field = [&](const char* name) -> const std::string* {
        auto it = entry.fields.find(name);
        return it == entry.fields.end() ? nullptr : &it->second;
    };
    const std::string* id = field("MESSAGE_ID");
    const std::string* exe = field("COREDUMP_EXE");
    const std::string* owner = field("COREDUMP_UID");
    const std::string* message = field("MESSAGE");
    // Each pointer is tested before it is followed, so a missing field refuses the entry. The
    // journal holds the user as decimal text, so uid 1000 is compared as "1000".
    if (!id || *id != coredumpMessageID || !exe || *exe != executable.string() || !owner ||
        *owner != std::to_string(uid) || !message)
        return std::nullopt;
    return unicode::toUTF8(unicode::toUTF32(*message));
}

}  // namespace varnelt
