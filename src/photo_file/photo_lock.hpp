#pragma once
// The photo lock for writers that must not write without it. `PhotoFileLock::run` runs its body
// unlocked when the slot file cannot be opened; these forms refuse then, touching nothing.
#include <filesystem>
#include <string>
#include <type_traits>
#include <utility>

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
