#pragma once
// Notices at the next launch that a run did not end through its normal quit, and keeps in
// "Crash.txt" what the process could still say about its end. Two files in one folder: the
// marker "Running" (the owner's process identifier) and the crash log. Handlers for fatal
// signals, SIGTERM and uncaught exceptions append to the log; everything they use is prepared
// when they are installed, and they allocate nothing, take no lock and format nothing.
// The first thread to crash writes its section; another that crashes meanwhile waits for the
// process to end.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "platform/dates.hpp"

namespace varnelt {

class CrashWatch {
public:
    struct Crash {
        std::string text;  // the previous run's crash log, empty when it cannot be read
        Instant date;      // its modification time; the current time when that cannot be read
        bool operator==(const Crash&) const = default;
    };

    static constexpr std::size_t maxFrames = 128;
    static constexpr std::size_t alternateStackSize = 65536;

    CrashWatch(std::filesystem::path directory, pid_t processID)
        : directory_(std::move(directory)), processID_(processID) {}

    // At launch, before the handlers: the previous run's abnormal end, if any (a run ended by
    // SIGTERM is not one; a marker with this process's own identifier is a previous run's, as
    // in a process namespace where every launch has the same one); then the marker names this
    // process and the log holds only the header. File failures are ignored.
    std::optional<Crash> start(const std::string& header) const;
    // Opens the log for appending and installs the handlers and this thread's alternate stack.
    // Installs nothing when the log cannot be opened. Once per process.
    void installHandlers() const;
    // The life sign: the log's modification time.
    void touch(Instant date) const;
    // At a normal quit: removes the marker when it names this process.
    void finish() const;
    // The marker: absent without a file; -1 when it is unreadable, empty or no decimal 32-bit
    // number (an optional sign, nothing else); otherwise its number.
    std::optional<std::int32_t> runningProcessID() const;

    const std::filesystem::path& directory() const { return directory_; }
    pid_t processID() const { return processID_; }
    std::filesystem::path markerFile() const { return directory_ / "Running"; }
    std::filesystem::path logFile() const { return directory_ / "Crash.txt"; }

    // Whether a process runs under that identifier and is this program (a reused identifier
    // of another program does not hide a crash).
    static bool isOurProcess(pid_t pid);

    // Gives the calling thread an alternate signal stack, removed when the thread ends. The
    // threads of our pools call it at the start of each task (a second call costs nothing).
    static void prepareThread();
    static void installAlternateStack();
    static void removeAlternateStack();

    // The shell's quit pipe: a SIGTERM writes one byte to it, so that the application quits in
    // order; a second SIGTERM ends the process. -1 forgets it.
    static void setQuitPipe(int fd);

private:
    std::filesystem::path directory_;
    pid_t processID_;
};

// The names of what is being read now, which the handlers add to the crash log as
// "Decoding: <name>" lines. Any thread may enter and leave; the handlers read the rendered
// bytes without the lock.
namespace CrashContext {

constexpr std::size_t capacity = 4096;

void enter(std::string_view name);
// Removes the first name equal to the text.
void leave(std::string_view name);
// The rendered lines, for tests.
std::string rendered();

}  // namespace CrashContext

}  // namespace varnelt
