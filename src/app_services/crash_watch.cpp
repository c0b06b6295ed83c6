#include "app_services/crash_watch.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <vector>

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "app_services/private_files.hpp"
#include "platform/file_descriptor.hpp"
#include "platform/file_ops.hpp"
#include "platform/unicode.hpp"
#include "vocabulary/lettura_sicura.hpp"

namespace varnelt {

namespace {

// What the handlers read; all of it is ready before they are installed.
std::atomic<int> crashFd{-1};
std::atomic<int> quitPipe{-1};
std::atomic<bool> termSeen{false};
// The thread whose crash the log tells; a second thread that crashes meanwhile waits for the
// first to end the process, so the log holds one whole section.
std::atomic<pid_t> crashingThread{0};
// Each thread's own: two crashing threads never share a frame or a copy of the context.
thread_local void* frames[CrashWatch::maxFrames];
thread_local char contextCopy[CrashContext::capacity];

char contextBuffer[CrashContext::capacity];
std::atomic<std::size_t> contextLength{0};
// Odd while the buffer is being rendered; a handler copies it only between two equal even values.
std::atomic<std::uint64_t> contextVersion{0};
std::mutex contextLock;
std::vector<std::string> contextNames;

struct SignalText {
    int signal;
    const char* text;
    std::size_t length;
};

constexpr char abrtText[] = "\nSignal: SIGABRT\n";
constexpr char busText[] = "\nSignal: SIGBUS\n";
constexpr char fpeText[] = "\nSignal: SIGFPE\n";
constexpr char illText[] = "\nSignal: SIGILL\n";
constexpr char segvText[] = "\nSignal: SIGSEGV\n";
constexpr char trapText[] = "\nSignal: SIGTRAP\n";
constexpr char otherText[] = "\nSignal: other\n";
constexpr char termText[] = "\nSignal: SIGTERM\n";

constexpr SignalText fatalSignals[] = {
    {SIGABRT, abrtText, sizeof abrtText - 1}, {SIGBUS, busText, sizeof busText - 1},
    {SIGFPE, fpeText, sizeof fpeText - 1},    {SIGILL, illText, sizeof illText - 1},
    {SIGSEGV, segvText, sizeof segvText - 1}, {SIGTRAP, trapText, sizeof trapText - 1},
};

void writeRaw(int fd, const void* bytes, std::size_t length) {
    // The process is ending: a short or failed write cannot be helped. A plain write, not the
    // seam: its per-thread hook is no place for a signal handler to go.
    [[maybe_unused]] ssize_t ignored = ::write(fd, bytes, length);
}

// The context as it stood between two renderings, copied into the thread's own buffer; nothing
// when another thread keeps rendering it.
void writeContext(int fd) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        const std::uint64_t before = contextVersion.load(std::memory_order_acquire);
        if (before % 2 != 0) continue;
        const std::size_t length = std::min(contextLength.load(std::memory_order_acquire), CrashContext::capacity);
        // Acquire loads keep the version's second reading after every byte (ThreadSanitizer
        // does not follow a separate fence).
        for (std::size_t i = 0; i < length; ++i)
            contextCopy[i] = std::atomic_ref<char>(contextBuffer[i]).load(std::memory_order_acquire);
        if (contextVersion.load(std::memory_order_relaxed) != before) continue;
        if (length > 0) writeRaw(fd, contextCopy, length);
        return;
    }
}

pid_t currentThread() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// Whether this thread tells the crash: the first to ask, and that same thread again (an uncaught
// exception's section, then its abort). Any other waits here until the process ends.
bool tellsTheCrash() {
    const pid_t self = currentThread();
    pid_t none = 0;
    if (crashingThread.compare_exchange_strong(none, self) || none == self) return true;
    for (;;) ::pause();
}

void onFatalSignal(int signal) {
    const int fd = crashFd.load(std::memory_order_relaxed);
    const char* text = otherText;
    std::size_t length = sizeof otherText - 1;
    for (const auto& s : fatalSignals) {
        if (s.signal == signal) {
            text = s.text;
            length = s.length;
        }
    }
    if (fd >= 0 && tellsTheCrash()) {
        writeRaw(fd, text, length);
        writeContext(fd);
        int count = ::backtrace(frames, static_cast<int>(CrashWatch::maxFrames));
        ::backtrace_symbols_fd(frames, count, fd);
    }
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void onTerm(int) {
    const int savedErrno = errno;
    const int fd = crashFd.load(std::memory_order_relaxed);
    if (fd >= 0) writeRaw(fd, termText, sizeof termText - 1);
    const int pipe = quitPipe.load(std::memory_order_relaxed);
    if (pipe >= 0 && !termSeen.exchange(true)) {
        const char byte = 1;
        writeRaw(pipe, &byte, 1);
        errno = savedErrno;
        return;
    }
    ::signal(SIGTERM, SIG_DFL);
    ::raise(SIGTERM);
}

std::string demangled(const char* name) {
    int status = 0;
    char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string out = status == 0 && readable ? readable : name;
    std::free(readable);
    return out;
}

// std::terminate: an uncaught exception gets its section (ordinary code may allocate here),
// then abort() writes the SIGABRT section.
[[noreturn]] void onTerminate() {
    const int fd = crashFd.load(std::memory_order_relaxed);
    static std::atomic<bool> once{false};
    if (fd >= 0 && tellsTheCrash() && !once.exchange(true)) {
        if (std::exception_ptr current = std::current_exception()) {
            std::string name = "unknown";
            if (const std::type_info* type = abi::__cxa_current_exception_type()) name = demangled(type->name());
            std::string reason;
            try {
                std::rethrow_exception(current);
            } catch (const std::exception& e) { reason = e.what(); } catch (...) {
            }
            std::string text = "\nException: " + name + ": " + reason + "\n";
            void* stack[CrashWatch::maxFrames];
            int count = ::backtrace(stack, static_cast<int>(CrashWatch::maxFrames));
            if (char** symbols = ::backtrace_symbols(stack, count)) {
                for (int i = 0; i < count; ++i) {
                    if (i) text += '\n';
                    text += symbols[i];
                }
                std::free(symbols);
            }
            text += '\n';
            writeRaw(fd, text.data(), std::strlen(text.c_str()));
            writeContext(fd);
        }
    }
    std::abort();
}

void render() {
    contextVersion.fetch_add(1, std::memory_order_acq_rel);
    contextLength.store(0, std::memory_order_release);
    std::size_t total = 0;
    for (const std::string& name : contextNames) {
        const std::string line = "Decoding: " + name + "\n";
        if (total + line.size() > CrashContext::capacity) break;
        for (char c : line) std::atomic_ref<char>(contextBuffer[total++]).store(c, std::memory_order_relaxed);
    }
    contextLength.store(total, std::memory_order_release);
    contextVersion.fetch_add(1, std::memory_order_release);
}

std::optional<std::string> readText(const std::filesystem::path& file) {
    LetturaSicura read = LetturaSicura::leggi(file);
    auto bytes = read.dati();
    if (!bytes) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size());
}

}  // namespace

std::optional<std::int32_t> CrashWatch::runningProcessID() const {
    LetturaSicura read = LetturaSicura::leggi(markerFile());
    if (read.caso() == LetturaSicura::Case::assente) return std::nullopt;
    auto bytes = read.dati();
    if (!bytes || bytes->empty()) return -1;
    std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (!unicode::isValidUTF8(text)) return -1;
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.size() > 10) return -1;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    if (negative) value = -value;
    if (value < INT32_MIN || value > INT32_MAX) return -1;
    return static_cast<std::int32_t>(value);
}

bool CrashWatch::isOurProcess(pid_t pid) {
    if (pid <= 0) return false;
    if (::kill(pid, 0) != 0 && errno != EPERM) return false;
    struct stat theirs {};
    struct stat ours {};
    const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
    if (::stat(exe.c_str(), &theirs) != 0 || ::stat("/proc/self/exe", &ours) != 0) return false;
    return theirs.st_dev == ours.st_dev && theirs.st_ino == ours.st_ino;
}

std::optional<CrashWatch::Crash> CrashWatch::start(const std::string& header) const {
    privateFiles::makeFolder(directory_);
    std::optional<Crash> result;
    if (auto marker = runningProcessID()) {
        // Our own identifier is a previous run's: this one has not written it yet. In a process
        // namespace every launch gets the same small number.
        const bool endedNormally = *marker != processID_ && *marker > 0 && isOurProcess(*marker);
        if (!endedNormally) {
            Crash crash{readText(logFile()).value_or(""), std::chrono::system_clock::now()};
            if (!unicode::isValidUTF8(crash.text)) crash.text = unicode::toUTF8(unicode::toUTF32(crash.text));
            struct stat st {};
            if (::stat(logFile().c_str(), &st) == 0)
                crash.date = Instant(std::chrono::duration_cast<Instant::duration>(
                    std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
            if (crash.text.find("\nSignal: SIGTERM\n") == std::string::npos) result = std::move(crash);
        }
    }
    try {
        privateFiles::write(markerFile(), std::to_string(processID_));
    } catch (const std::exception&) {}
    try {
        privateFiles::write(logFile(), header + "\n");
    } catch (const std::exception&) {}
    return result;
}

void CrashWatch::installHandlers() const {
    static std::once_flag installed;
    std::call_once(installed, [this] {
        fileops::FileDescriptor log = fileops::openFile(logFile(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (!log) return;
        // The handlers keep it for the rest of the process.
        crashFd.store(log.release());
        // The first backtrace loads the unwinder, which allocates: never let a handler be first.
        ::backtrace(frames, 1);
        prepareThread();
        struct sigaction action {};
        action.sa_handler = onFatalSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_ONSTACK;
        for (const auto& s : fatalSignals) ::sigaction(s.signal, &action, nullptr);
        struct sigaction term {};
        term.sa_handler = onTerm;
        sigemptyset(&term.sa_mask);
        ::sigaction(SIGTERM, &term, nullptr);
        std::set_terminate(onTerminate);
    });
}

void CrashWatch::touch(Instant date) const {
    const auto since = date.time_since_epoch();
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
    struct timespec when {};
    when.tv_sec = static_cast<time_t>(seconds.count());
    when.tv_nsec = static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count());
    fileops::setTimes(logFile(), when, when);
}

void CrashWatch::finish() const {
    if (runningProcessID() == processID_) ::unlink(markerFile().c_str());
}

void CrashWatch::installAlternateStack() {
    stack_t current{};
    if (::sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE)) return;
    void* memory = ::mmap(nullptr, alternateStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return;
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = alternateStackSize;
    stack.ss_flags = 0;
    if (::sigaltstack(&stack, nullptr) != 0) ::munmap(memory, alternateStackSize);
}

void CrashWatch::removeAlternateStack() {
    stack_t current{};
    if (::sigaltstack(nullptr, &current) != 0) return;
    if ((current.ss_flags & (SS_ONSTACK | SS_DISABLE)) || current.ss_size != alternateStackSize || !current.ss_sp)
        return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    if (::sigaltstack(&off, nullptr) == 0) ::munmap(current.ss_sp, alternateStackSize);
}

void CrashWatch::prepareThread() {
    struct Guard {
        Guard() {
            installAlternateStack();
            // The thread's buffers exist before a handler needs them.
            frames[0] = nullptr;
            contextCopy[0] = 0;
        }
        ~Guard() { removeAlternateStack(); }
    };
    static thread_local Guard guard;
    (void)guard;
}

void CrashWatch::setQuitPipe(int fd) {
    termSeen.store(false);
    quitPipe.store(fd);
}

void CrashContext::enter(std::string_view name) {
    std::lock_guard lock(contextLock);
    contextNames.emplace_back(name);
    render();
}

void CrashContext::leave(std::string_view name) {
    std::lock_guard lock(contextLock);
    auto it = std::find(contextNames.begin(), contextNames.end(), name);
    if (it != contextNames.end()) contextNames.erase(it);
    render();
}

std::string CrashContext::rendered() {
    std::lock_guard lock(contextLock);
    return std::string(contextBuffer, contextLength.load());
}

}  // namespace varnelt
