#pragma once
// The cross-application photo lock: an advisory flock on one of 256 slot files in a shared lock
// folder. Every writer of a photo's metadata, in any application of the family, writes inside it.
// Files differing only in extension or letter case (a RAW and its JPEG twin, a sidecar named
// without the photo's extension) share a slot; unrelated photos of one slot merely wait for each other.
#include <filesystem>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace varnelt {

namespace PhotoFileLock {

inline constexpr int slotCount = 256;

// $VARNELT_LOCK_DIR when set and not empty, otherwise the family folder's "Blocchi". Creates nothing.
std::filesystem::path folder();

// The photo's path as the file system names its folder: absolute, standardized, with the folder's
// links resolved (the name as given), so that every spelling of one photo (relative, with "./",
// through a linked folder) takes one slot. A folder that cannot be resolved keeps its spelling.
std::filesystem::path resolved(const std::filesystem::path& photo);

// 32-bit FNV-1a of the lower-cased resolved path without extension, low 8 bits.
int slot(const std::filesystem::path& photo);

// "%03d.lock" of the slot.
std::string slotFileName(int slot);

namespace detail {

// What a caller does when a slot file cannot be opened.
enum class WhenUnavailable {
    runUnlocked,  // note it on standard error and run the body all the same
    report,       // keep the reason in unavailable(); the caller refuses
};

// Holds the flock of a set of slots for its lifetime. A slot file that cannot be opened is left
// out: the body then runs unlocked rather than not at all, unless the caller refuses on
// unavailable().
class HeldSlots {
public:
    // One photo: the deadline starts after the slot file is open.
    HeldSlots(int slot, const std::filesystem::path& lockFolder, double timeoutSeconds,
              WhenUnavailable when = WhenUnavailable::runUnlocked);
    // Several photos: distinct slots taken in ascending order under one deadline.
    HeldSlots(std::vector<int> slots, const std::filesystem::path& lockFolder, double timeoutSeconds,
              WhenUnavailable when = WhenUnavailable::runUnlocked);
    ~HeldSlots();
    HeldSlots(const HeldSlots&) = delete;
    HeldSlots& operator=(const HeldSlots&) = delete;

    bool timedOut() const { return timedOut_; }
    // Why a slot file could not be opened (its path and the system's text); empty when it could.
    const std::string& unavailable() const { return unavailable_; }

    // How one slot of the set stands: held, past the deadline, or its file not to be opened
    // (with why in `reason`).
    enum class State { held, timedOut, unavailable };
    State state(int slot, std::string* reason = nullptr) const;

private:
    struct Missing {
        int slot;
        std::string reason;
    };
    void release() noexcept;
    std::vector<int> held_;  // descriptors in the order taken
    std::vector<int> heldSlots_;
    std::vector<Missing> missing_;
    bool timedOut_ = false;
    std::string unavailable_;
};

}  // namespace detail

// Runs body(timedOut) once: timedOut is false with the lock held (or when no lock could be set
// up at all), true when the timeout passed without it. Returns the body's result or passes on
// its exception; the lock is released before either.
template <class Body>
auto run(const std::filesystem::path& photo, const std::filesystem::path& lockFolder, double timeoutSeconds,
         Body&& body) -> std::invoke_result_t<Body, bool> {
    detail::HeldSlots held(slot(photo), lockFolder, timeoutSeconds);
    return std::forward<Body>(body)(held.timedOut());
}

// The same with the slots of all the photos, each distinct slot once, in ascending order.
template <class Body>
auto runAll(const std::vector<std::filesystem::path>& photos, const std::filesystem::path& lockFolder,
            double timeoutSeconds, Body&& body) -> std::invoke_result_t<Body, bool> {
    std::vector<int> slots;
    slots.reserve(photos.size());
    for (const auto& photo : photos) slots.push_back(slot(photo));
    detail::HeldSlots held(std::move(slots), lockFolder, timeoutSeconds);
    return std::forward<Body>(body)(held.timedOut());
}

}  // namespace PhotoFileLock

}  // namespace varnelt
