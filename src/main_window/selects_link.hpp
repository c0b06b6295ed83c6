#pragma once
// The family's hand-over of a folder to its culling application: a folder and two flags as a URL
// of the culling application's own scheme, and back. Around it, what either side needs: whether an
// installed application declares the scheme, and the path checks that keep a link inside the home
// folder or on a mounted volume, away from network and automounted places.
//
// The URL comes from outside (another program, a browser): parsing refuses anything that is not
// exactly a link to an allowed absolute path.
#include <functional>
#include <optional>

#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <QUrl>
#include <QUrlQuery>

namespace varnelt {

struct SelectsLink {
    static constexpr const char* scheme = "varnelt-selects";
    static constexpr const char* host = "cartella";
    static constexpr const char* bundleIdentifier = "com.varnelt.selects";
    // The MIME type a desktop entry lists to handle the scheme.
    static constexpr const char* schemeHandler = "x-scheme-handler/varnelt-selects";

    QUrl folder;  // a directory file URL ("file:///home/anna/Shoot/")
    bool live = false;
    bool subfolders = true;

    SelectsLink() = default;
    // Keeps the flags; the folder becomes its absolute path without dot segments, as a directory URL.
    SelectsLink(const QUrl& folder, bool live, bool subfolders);

    bool operator==(const SelectsLink&) const = default;

    // varnelt-selects://cartella?percorso=<path>&viva=<0|1>&sottocartelle=<0|1>
    QUrl url() const;
    // The link a URL names, when it is one whose folder `home` allows; the home is the running
    // user's when not given.
    static std::optional<SelectsLink> parse(const QUrl& url, const std::optional<QString>& home = std::nullopt);

    // Whether the desktop entry `desktopId` ("com.varnelt.selects.desktop"), looked up in
    // $XDG_DATA_HOME/applications and then each of $XDG_DATA_DIRS/applications, lists the
    // scheme handler among its MIME types. False when no entry is found or it cannot be read.
    static bool appDeclaresScheme(const QString& desktopId = QString::fromLatin1(bundleIdentifier) +
                                                             QStringLiteral(".desktop"));
    // The same test on the text of a desktop entry.
    static bool declaresScheme(QByteArrayView desktopEntry);

    // A path a link may name: strictly inside `home`, or on a removable volume (below
    // /media/<user>/, /run/media/<user>/ or /mnt/, the volume's own folder included), where the
    // user is the home folder's name.
    static bool isAllowedPath(QStringView path, QStringView home);
    // In a network or automount location (/net, /network and the like), in any letter case.
    static bool isNetworkPath(QStringView path);
    // True when the file system of `path` cannot be asked, or is the automounter's.
    static bool isAutomounted(const QString& path);
    // The target of a symbolic link, or nothing when `path` is not one.
    static std::optional<QString> readSymbolicLink(const QString& path);

    using ReadLink = std::function<std::optional<QString>(const QString&)>;
    using Rejects = std::function<bool(const QString&)>;
    // The path with dot segments and symbolic links resolved (at most 32 links), or nothing when
    // it is relative, passes through a network location or a rejected folder, or ends where a
    // link may not point.
    static std::optional<QString> resolvedPath(QStringView path, QStringView home, const ReadLink& readLink,
                                               const Rejects& rejects);

    // The first item named exactly `name`: true when its value is "1", false for any other value;
    // `fallback` when there is no such item or it has no value.
    static bool flag(const QUrlQuery& query, const QString& name, bool fallback);
};

}  // namespace varnelt
