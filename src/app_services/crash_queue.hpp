#pragma once
// Crash payloads wait on disk until they are delivered: one file per payload, named so that the
// names sort in queueing order, at most 20 of them, and "Sent.json", the last 20 delivered.
// Sending completes each payload with the system's own report, then posts it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <QUrl>

#include "app_services/app_identity.hpp"
#include "app_services/crash_payload.hpp"
#include "app_services/seams.hpp"

class QObject;

namespace varnelt {

class CrashQueue {
public:
    struct Entry {
        std::filesystem::path file;
        CrashPayload payload;
        std::string id() const { return file.filename().string(); }
        bool operator==(const Entry&) const = default;
    };

    struct Sent {
        std::string crashedAt;
        Instant sentAt;
        std::string version;
        std::string build;
        std::string summary;
        std::string id() const;
        bool operator==(const Sent&) const = default;
    };

    // A search of the system's reports for one crash: (crash date, queue date) to a text.
    using ReportSearch = std::function<std::optional<std::string>(Instant crashedAt, Instant queuedAt)>;

    struct SendOptions {
        QUrl endpoint;  // HTTPS; plain HTTP only to this machine
        std::vector<std::string> homes;
        std::vector<std::string> names;
        ReportSearch crashReport;
        ReportSearch jetsamReason;
    };

    static constexpr std::size_t maxQueued = 20;
    static constexpr std::size_t maxSent = 20;

    // The clock dates stamps and sent records; it must outlive the queue.
    explicit CrashQueue(std::filesystem::path directory, const Clock& clock = Clock::system())
        : directory_(std::move(directory)), clock_(&clock) {}
    // "CrashQueue" in the identity's support folder, beside its Beta folder.
    static CrashQueue forIdentity(const AppIdentity& identity, const Clock& clock = Clock::system());

    const std::filesystem::path& directory() const { return directory_; }

    // Writes one new queue file (folder 0700, file 0600) and trims the queue to 20 files.
    // Throws std::system_error or std::invalid_argument (a payload that does not encode).
    void enqueue(const CrashPayload& payload) const;
    // The queue files, oldest first; empty when the folder cannot be read.
    std::vector<std::filesystem::path> list() const;
    // The queue files that decode, in queue order; the others are left where they are.
    std::vector<Entry> entries() const;
    // Removes every queue file; "Sent.json" stays.
    void removeAll() const;
    // The microseconds in a queue file's name ("crash-<stamp>-<UUID>.json").
    static std::optional<std::uint64_t> stamp(const std::filesystem::path& file);

    // Puts a record of the payload at the front of "Sent.json" (at most 20). Never fails.
    void recordSent(const CrashPayload& payload) const;
    // "Sent.json", newest first; empty when it is missing or does not decode.
    std::vector<Sent> sentList() const;
    static std::optional<std::vector<Sent>> decodeSent(std::span<const std::uint8_t> bytes);
    static std::string encodeSent(const std::vector<Sent>& list);

    // Completes and posts each queued payload in order, one at a time, on the calling thread
    // (which it blocks while it runs its own event loop). A request without an answer stops
    // the whole send; 2xx removes and records the payload; 400, 413, 415 remove it; any other
    // answer keeps it for the next send.
    void send(const SendOptions& options) const;
    // send() on the shared thread pool; `done` then runs on the thread of `context`.
    void sendInBackground(SendOptions options, QObject* context, std::function<void()> done) const;

private:
    std::filesystem::path directory_;
    const Clock* clock_;
};

}  // namespace varnelt
