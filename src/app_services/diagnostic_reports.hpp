#pragma once
// The system's own record of one crash of the application, found just before the crash is
// sent: on Linux the systemd-coredump journal entry of our executable (its message only) and
// our apport report in /var/crash (its text fields, without the core, the environment, the
// command line and the working folder); where a folder of "<process>-….ips" reports or of
// "JetsamEvent-….ips" out-of-memory reports is given, those too. Only reports dated from 60
// seconds before the crash to 600 seconds after the later of the crash and its queueing count.
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "platform/dates.hpp"

namespace varnelt {

struct DiagnosticReports {
    struct JournalEntry {
        Instant date;
        std::map<std::string, std::string> fields;
    };
    // The coredump entries of the journal dated within [from, to].
    using JournalSource = std::function<std::vector<JournalEntry>(Instant from, Instant to)>;

    struct Window {
        Instant from;
        Instant to;
        bool contains(Instant at) const { return from <= at && at <= to; }
        bool operator==(const Window&) const = default;
    };

    static constexpr std::string_view coredumpMessageID = "fc2e22bc6ee647b6b90729ab34a250b1";

    std::optional<std::filesystem::path> directory;  // "<processName>-….ips" reports
    std::string processName;
    std::optional<std::filesystem::path> systemDirectory;  // "JetsamEvent-….ips" reports
    std::optional<std::filesystem::path> crashFolder;      // apport reports
    std::filesystem::path executable;                      // whose reports count
    uid_t uid = 0;
    JournalSource journal;

    // This process: its executable and user, /var/crash and the systemd journal; no folder of
    // .ips reports and no out-of-memory source.
    static DiagnosticReports standard();

    static Window window(Instant crashedAt, Instant queuedAt);
    // The text of the earliest of our crash reports in the window.
    std::optional<std::string> crashReport(Instant crashedAt, Instant queuedAt) const;
    // The reason of the first out-of-memory report in the window that names this process.
    std::optional<std::string> jetsamReason(Instant crashedAt, Instant queuedAt) const;

    // One out-of-memory report: a first line, then a JSON object with "processes".
    static std::optional<std::string> jetsamReason(std::string_view report, std::string_view processName);
    // An apport report's text fields when it is a report of `executable`; none otherwise.
    static std::optional<std::string> apportText(std::string_view report, const std::filesystem::path& executable);
    // A coredump entry's message when it is the journal's coredump entry of `executable` and `uid`.
    static std::optional<std::string> coredumpMessage(const JournalEntry& entry,
                                                      const std::filesystem::path& executable, uid_t uid);
};

// Reads an apport report line by line, keeping the text fields it may show; fed in pieces of
// any size, so that a report with a core of gigabytes is never held whole.
class ApportFilter {
public:
    static constexpr std::size_t maxKept = 1 << 20;

    void feed(std::string_view bytes);
    // The kept fields ("Key: value" with continuation lines), and the executable they name.
    std::string finish();
    const std::string& executablePath() const { return executablePath_; }

private:
    void line(std::string_view text);

    std::string pending_;
    std::string kept_;
    std::string executablePath_;
    bool keeping_ = false;
};

}  // namespace varnelt
