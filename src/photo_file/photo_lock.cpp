/*
 * Builds the two errors the lock templates throw: unsafe for no lock, io for a timeout.
 */
#include "photo_file/photo_lock.hpp"

namespace varnelt {

PhotoFileError PhotoFileLock::unavailable(const std::string& reason) {
    return PhotoFileError::unsafe("blocco della foto non disponibile: " + reason);
}

PhotoFileError PhotoFileLock::occupied() { return PhotoFileError::io("foto occupata da un'altra applicazione"); }

}  // namespace varnelt
