/*
 * Serializes writers of the same photo through advisory flocks on numbered slot files. A path is
 * resolved, stripped of its extension, lower-cased and hashed to a slot; HeldSlots then opens that
 * slot's file and polls for its lock until a deadline. A slot that times out or cannot be opened
 * raises no exception, so callers must ask timedOut(), unavailable() or state(). The descriptors
 * in held_ carry the locks until the object ends.
 */
#include "vocabulary/photo_file_lock.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/file_descriptor.hpp"
#include "platform/unicode.hpp"
#include "vocabulary/casa_comune.hpp"

namespace varnelt {

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point deadlineAfter(double seconds) {
    // A negative, NaN or absurd timeout means one attempt, or waiting for a very long time.
    if (!(seconds > 0)) return Clock::now();
    // The cap also takes in infinity. On a nanosecond clock 1.0e9 seconds are 1e18 ticks, which
    // fit a signed 64-bit count; a much larger value would overflow in the cast below.
    seconds = std::min(seconds, 1.0e9);
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

using PhotoFileLock::detail::WhenUnavailable;

// The slot file's descriptor, or -1 with the reason in `unavailable`.
int openSlot(int slot, const std::filesystem::path& lockFolder, WhenUnavailable when, std::string& unavailable) {
    std::filesystem::path file = lockFolder / PhotoFileLock::slotFileName(slot);
    int fd = fileops::retryOnEINTR([&] { return ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644); });
    if (fd < 0) {
        // Saved at once, because building the message strings may change errno.
        int code = errno;
        if (unavailable.empty()) unavailable = file.string() + ": " + std::strerror(code);
        if (when == WhenUnavailable::runUnlocked)
            std::cerr << "varnelt: photo lock " << file.string() << " cannot be opened (" << std::strerror(code)
                      << "); writing without it\n";
    }
    return fd;
}

// Polls every 10 milliseconds until the deadline; at least one attempt.
bool lockBefore(int fd, Clock::time_point deadline) {
    for (;;) {
        // A blocking flock has no timeout, hence LOCK_NB and polling. Any failure is retried until
        // the deadline, not only a lock held elsewhere.
        if (fileops::retryOnEINTR([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) == 0) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// An error is dropped here because openSlot then fails on the slot file and supplies the reason.
void makeFolder(const std::filesystem::path& folder) {
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
}

}  // namespace

std::filesystem::path PhotoFileLock::folder() {
    const char* chosen = std::getenv("VARNELT_LOCK_DIR");
    if (chosen && *chosen) return chosen;
    return CasaComune::cartella() / "Blocchi";
}

// Only the parent folder goes through realpath: with /p/link leading to /p/real, "/p/link/a.jpg"
// becomes "/p/real/a.jpg" even if a.jpg does not exist. An empty path gives an empty result.
std::filesystem::path PhotoFileLock::resolved(const std::filesystem::path& photo) {
    const std::filesystem::path standardized = standardizedPath(photo);
    if (standardized.empty()) return {};
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(standardized, ec);
    if (ec) return standardized;
    absolute = standardizedPath(absolute);
    // The name stays as given: the photo may be missing, or a link that must not be followed.
    std::filesystem::path folder = absolute.parent_path();
    if (char* real = ::realpath(folder.c_str(), nullptr)) {
        folder = real;
        std::free(real);
    }
    return folder / absolute.filename();
}

// Every process must compute the same number for a photo, so a change to the path steps, the
// constants or the mask would let two writers take different slots. The mask keeps the result in 0
// to 255, matching slotCount.
int PhotoFileLock::slot(const std::filesystem::path& photo) {
    std::string text = unicode::lowercased(deletingPathExtension(resolved(photo)).string());
    std::uint32_t hash = 2166136261u;
    for (unsigned char byte : text) {
        hash ^= byte;
        hash *= 16777619u;
    }
    return static_cast<int>(hash & 0xFFu);
}

std::string PhotoFileLock::slotFileName(int slot) {
    char name[32];
    std::snprintf(name, sizeof name, "%03d.lock", slot);
    return name;
}

PhotoFileLock::detail::HeldSlots::HeldSlots(int slot, const std::filesystem::path& lockFolder, double timeoutSeconds,
                                            WhenUnavailable when) {
    held_.reserve(1);  // so that keeping a taken lock cannot fail
    heldSlots_.reserve(1);
    makeFolder(lockFolder);
    int fd = openSlot(slot, lockFolder, when, unavailable_);
    if (fd < 0) {
        missing_.push_back({slot, unavailable_});
        return;
    }
    if (lockBefore(fd, deadlineAfter(timeoutSeconds))) {
        held_.push_back(fd);
        heldSlots_.push_back(slot);
    } else {
        ::close(fd);
        timedOut_ = true;
    }
}

// Sorting gives all callers one order: two sets {7, 3} and {3, 7} both start with 3, so neither
// holds one slot while waiting for the other's. Removing duplicates matters too, since a second
// open of a slot file would conflict with the lock already held here.
PhotoFileLock::detail::HeldSlots::HeldSlots(std::vector<int> slots, const std::filesystem::path& lockFolder,
                                            double timeoutSeconds, WhenUnavailable when) {
    std::sort(slots.begin(), slots.end());
    slots.erase(std::unique(slots.begin(), slots.end()), slots.end());
    if (slots.empty()) return;
    makeFolder(lockFolder);
    auto deadline = deadlineAfter(timeoutSeconds);
    held_.reserve(slots.size());
    heldSlots_.reserve(slots.size());
    try {
        for (int s : slots) {
            std::string reason;
            int fd = openSlot(s, lockFolder, when, reason);
            if (fd < 0) {
                if (unavailable_.empty()) unavailable_ = reason;
                missing_.push_back({s, std::move(reason)});
                continue;
            }
            // The deadline is shared, so once it has passed each later slot still gets one
            // attempt. Some slots may therefore be held while timedOut_ is true.
            if (lockBefore(fd, deadline)) {
                held_.push_back(fd);
                heldSlots_.push_back(s);
            } else {
                ::close(fd);
                timedOut_ = true;
            }
        }
    } catch (...) {
        // The destructor does not run for a constructor that throws, so locks already taken are
        // given back here.
        release();
        throw;
    }
}

PhotoFileLock::detail::HeldSlots::~HeldSlots() { release(); }

// Anything neither held nor missing counts as timed out, including a slot that was never
// requested.
PhotoFileLock::detail::HeldSlots::State PhotoFileLock::detail::HeldSlots::state(int slot, std::string* reason) const {
    if (std::find(heldSlots_.begin(), heldSlots_.end(), slot) != heldSlots_.end()) return State::held;
    for (const auto& m : missing_) {
        if (m.slot != slot) continue;
        if (reason) *reason = m.reason;
        return State::unavailable;
    }
    return State::timedOut;
}

// Unlocking explicitly frees the lock even if a forked child still has a copy of the descriptor;
// closing alone would not.
void PhotoFileLock::detail::HeldSlots::release() noexcept {
    for (auto it = held_.rbegin(); it != held_.rend(); ++it) {
        ::flock(*it, LOCK_UN);
        ::close(*it);
    }
    held_.clear();
}

}  // namespace varnelt
