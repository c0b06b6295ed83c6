#pragma once
// The photo lock for writers that must not write without it. `PhotoFileLock::run` runs its body
// unlocked when the slot file cannot be opened; these forms refuse then, touching nothing.
#include <filesystem>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "photo_file/photo_file_error.hpp"
#include "vocabulary/photo_file_lock.hpp"

namespace varnelt::PhotoFileLock {

// unsafe("blocco della foto non disponibile: " + reason): no lock could be set up.
PhotoFileError unavailable(const std::string& reason);
// io("foto occupata da un'altra applicazione"): another writer kept the lock past the timeout.
PhotoFileError occupied();

// Runs body(timedOut) with the lock held (false) or once the timeout has passed without it
// (true), for a caller that turns a timeout into its own error. When the slot file cannot be
// opened the body never runs and unavailable(reason) is thrown.
template <class Body>
auto runRequired(const std::filesystem::path& photo, const std::filesystem::path& lockFolder, double timeoutSeconds,
                 Body&& body) -> std::invoke_result_t<Body, bool> {
    detail::HeldSlots held(slot(photo), lockFolder, timeoutSeconds, detail::WhenUnavailable::report);
    if (!held.unavailable().empty()) throw unavailable(held.unavailable());
    return std::forward<Body>(body)(held.timedOut());
}

// One photo's lock in runRequiredAll: held, past the timeout, or not to be set up (why).
struct LockState {
    bool timedOut = false;
    std::string unavailable;  // empty when the slot file could be opened
};

// The locks of many photos at once, for a writer that replaces them together: every distinct
// slot in ascending order (so two such writers never wait for each other in a circle) under one
// deadline. body(states) runs once with one state per photo, in order; it must not touch a photo
// whose lock is not held.
template <class Body>
auto runRequiredAll(const std::vector<std::filesystem::path>& photos, const std::filesystem::path& lockFolder,
                    double timeoutSeconds, Body&& body) -> std::invoke_result_t<Body, const std::vector<LockState>&> {
    std::vector<int> slots;
    slots.reserve(photos.size());
    for (const auto& photo : photos) slots.push_back(slot(photo));
    detail::HeldSlots held(slots, lockFolder, timeoutSeconds, detail::WhenUnavailable::report);
    std::vector<LockState> states(photos.size());
    for (std::size_t i = 0; i < photos.size(); ++i) {
        switch (held.state(slots[i], &states[i].unavailable)) {
        case detail::HeldSlots::State::held: break;
        case detail::HeldSlots::State::timedOut: states[i].timedOut = true; break;
        case detail::HeldSlots::State::unavailable: break;
        }
    }
    return std::forward<Body>(body)(states);
}

// Runs body() only with the lock held: a timeout throws occupied(), a lock that cannot be set up
// throws unavailable(reason); the body never runs then.
template <class Body>
auto runHeld(const std::filesystem::path& photo, const std::filesystem::path& lockFolder, double timeoutSeconds,
             Body&& body) -> std::invoke_result_t<Body> {
    return runRequired(photo, lockFolder, timeoutSeconds, [&](bool timedOut) -> std::invoke_result_t<Body> {
        if (timedOut) throw occupied();
        return std::forward<Body>(body)();
    });
}

}  // namespace varnelt::PhotoFileLock
