#pragma once
// The cull diary's state on its executor, shared by the sources of the diary only.
#include <optional>
#include <string>
#include <unordered_set>

#include <sys/types.h>

#include "cull/cull_diary.hpp"
#include "platform/file_descriptor.hpp"

namespace varnelt {

// What lives on the executor: touched only by its jobs.
struct CullDiary::State {
    fileops::FileDescriptor handle;  // append handle on the file
    dev_t device = 0;
    ino_t inode = 0;
    std::string unsaved;  // encoded lines not yet written, each with its line feed
    // The lines of unsaved plus those written but not yet synced.
    std::size_t unsavedLines = 0;
    // Written before a sync failed: the next flush syncs them instead of writing them again.
    bool needsSync = false;
    // Entries whose path cannot be stored as text: never saved, each path reported once.
    std::size_t unstorableLines = 0;
    std::unordered_set<std::string> reportedPaths;
    bool failing = false;
    std::string lastFailure;
    ErrorHandler errorHandler;

    // A failed write already told its error; the close has nothing to add.
    void dropHandle() { (void)handle.close(); }

    void tell(const std::optional<std::string>& message) {
        if (!errorHandler) return;
        try {
            errorHandler(message);
        } catch (...) {
            // A faulty handler must not stop the writes.
        }
    }
};

}  // namespace varnelt
