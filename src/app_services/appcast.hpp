#pragma once
// The update feed: an RSS appcast whose items name a release by its build number
// ("sparkle:version"), its display version ("sparkle:shortVersionString"), its notes and its
// page. Nothing of a release is ever downloaded: the application only tells the user.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QByteArray>
#include <QUrl>

namespace varnelt {

struct AppcastItem {
    std::string title;
    std::string version;         // the build number the item's version compares by
    std::string displayVersion;  // the version shown; the build number when the feed gives none
    std::string notes;           // the description as plain text
    std::optional<QUrl> page;    // <link>, HTTPS only
    bool operator==(const AppcastItem&) const = default;
};

namespace Appcast {

// The items of a well-formed feed, in order; absent when the bytes are not an RSS feed.
// Items without a version are left out.
std::optional<std::vector<AppcastItem>> parse(const QByteArray& bytes);

// Compares two versions by their numeric parts ("1.10" after "1.9", "215" after "212"); a
// missing part counts as 0. Negative, zero or positive like strcmp.
int compareVersions(std::string_view a, std::string_view b);

// The newest item whose version is after the build; absent when none is.
std::optional<AppcastItem> newestAfter(const std::vector<AppcastItem>& items, std::string_view build);

// Markup taken out of a description: tags removed, the common entities decoded, runs of blank
// lines collapsed, trimmed.
std::string plainText(std::string_view html);

}  // namespace Appcast

}  // namespace varnelt
