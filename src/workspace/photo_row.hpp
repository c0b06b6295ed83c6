#pragma once
// One photo of the workspace's list, what makes a file a photo, how a folder is listed and how
// photos are ordered, and the reading of one row. Nothing here touches the model: it all runs
// on any thread.
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "credit/credit_planner.hpp"
#include "credit/credit_target.hpp"
#include "platform/dates.hpp"
#include "vocabulary/camera_bodies.hpp"
#include "vocabulary/iptc_fields.hpp"

namespace varnelt::workspace {

struct PhotoRow {
    std::filesystem::path url;  // standardized; the row's identity
    CreditTarget target = CreditTarget::unsupported();
    CreditPlanner::Photo facts;
    std::optional<IPTCFields> current;  // with the author and notice fallbacks; absent until read
    std::optional<IPTCFields> stored;   // exactly as the target holds them; absent until read
    std::optional<std::string> readError;

    // A new, unread row: the target by name, the facts' file name, position and the machine's zone.
    // A caller making many rows passes the zone, looked up once.
    static PhotoRow make(const std::filesystem::path& url, std::int64_t number, std::int64_t total,
                         const std::optional<TimeZone>& zone = std::nullopt);

    bool isUnread() const { return !current && !readError; }
    // The year of the shot in the photo's own zone.
    std::optional<int> shotYear() const;

    // Rows are told apart by URL, current values and read error; the rest does not take part.
    bool operator==(const PhotoRow& other) const {
        return url == other.url && current == other.current && readError == other.readError;
    }
};

// The 24 RAW and 3 HEIF extensions and jpg, jpeg, tif, tiff, dng, lower-case.
const std::set<std::string>& photoExtensions();
bool isPhoto(const std::filesystem::path& file);

// The photos of a folder in listing order; with subfolders, of every folder below it that is not
// hidden and not reached through a link. Names beginning with "." are never listed. Absent when
// the folder cannot be listed (or, with subfolders, an error happened and nothing was found).
std::optional<std::vector<std::filesystem::path>> photoFiles(const std::filesystem::path& folder,
                                                             bool includesSubfolders);

// Parent folder, then name without extension (both in file-browser order, ties broken by code
// point), then the RAW file before its twin, then the extension's bytes. A strict weak order.
bool photoOrder(const std::filesystem::path& a, const std::filesystem::path& b);
// Sorts by photoOrder, working out each path's keys once rather than at every comparison.
void sortPhotos(std::vector<std::filesystem::path>& paths);

// The row read again from its file; failures end in `readError`, never in an exception.
PhotoRow readPhoto(PhotoRow row, const std::optional<CameraBodies>& bodies);

}  // namespace varnelt::workspace
