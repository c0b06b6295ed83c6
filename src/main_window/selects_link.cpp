/*
 * Turns a folder and two switches into a link of the app's own scheme and reads such a link back.
 * A link is accepted only when its path lies below the home folder or on a mounted volume, and
 * parse judges that by the path's text alone. Where symbolic links really lead is a separate
 * question: resolvedPath walks the path one component at a time through callbacks and applies the
 * same path rule to the end result. The rest finds out whether an installed desktop entry claims
 * the scheme. Nothing here keeps state between calls.
 */
#include "main_window/selects_link.hpp"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <QFile>

#include "platform/file_ops.hpp"
#include "platform/folders.hpp"

namespace varnelt {
namespace {

// url() writes these query keys and parse() looks for the same spelling, so a changed word makes
// links already handed out unreadable or drops their switches.
const QString percorso = QStringLiteral("percorso");
const QString viva = QStringLiteral("viva");
const QString sottocartelle = QStringLiteral("sottocartelle");

// A desktop entry larger than this is no desktop entry.
constexpr qsizetype maxDesktopEntry = 1 << 20;

// The parts are views into `path`, so its text must outlive them. Empty parts vanish: "/a//b/"
// gives "a" and "b", and "/" gives none.
std::vector<QStringView> components(QStringView path) {
    std::vector<QStringView> parts;
    for (QStringView part : path.split(u'/', Qt::SkipEmptyParts)) parts.push_back(part);
    return parts;
}

// The inverse of components() for absolute paths; no parts at all means the root, not an empty
// string.
QString joined(const std::vector<QString>& parts) {
    QString path;
    for (const QString& part : parts) path += u'/' + part;
    return path.isEmpty() ? QStringLiteral("/") : path;
}

// Absolute paths lose dot segments and repeated slashes; anything else is kept as it is.
QString standardised(const QString& path) {
    if (!path.startsWith(u'/')) return path;
    std::vector<QString> kept;
    for (QStringView part : components(path)) {
        if (part == u".") continue;
        if (part == u"..") {
            // At the root there is nothing to drop, so "/../a" becomes "/a". This works on text
            // alone: "/a/./b//../c" becomes "/a/c" even if b is a symbolic link.
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        kept.push_back(part.toString());
    }
    return joined(kept);
}

// The closing slash marks a folder and gives one spelling per folder, since standardised() strips
// it from absolute paths.
QUrl directoryURL(const QString& path) { return QUrl::fromLocalFile(path.endsWith(u'/') ? path : path + u'/'); }

QString runningUserHome() { return QFile::decodeName(QByteArray::fromStdString(folders::home().string())); }

// Unlike components(), this keeps empty pieces and gives at least one: "a;;b" yields "a", "" and
// "b". The pieces are views into `text`.
std::vector<QByteArrayView> pieces(QByteArrayView text, char separator) {
    std::vector<QByteArrayView> parts;
    qsizetype from = 0;
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text[i] == separator) {
            parts.push_back(text.sliced(from, i - from));
            from = i + 1;
        }
    parts.push_back(text.sliced(from));
    return parts;
}

// Compares whole components, so "media" does not match "mediastore". The size test comes first
// because the loop indexes `parts` unchecked.
bool startsWith(const std::vector<QStringView>& parts, std::initializer_list<QStringView> prefix) {
    if (parts.size() < prefix.size()) return false;
    std::size_t i = 0;
    for (QStringView part : prefix)
        if (parts[i++] != part) return false;
    return true;
}

}  // namespace

// Only tidies the path and does not ask whether it is allowed; parse() does that before it builds
// a link.
SelectsLink::SelectsLink(const QUrl& folder_, bool live_, bool subfolders_)
    : folder(directoryURL(standardised(folder_.isLocalFile() ? folder_.toLocalFile() : folder_.path()))),
      live(live_),
      subfolders(subfolders_) {}

QUrl SelectsLink::url() const {
    QString path = folder.toLocalFile();
    // The link carries the path without its closing slash, which the constructor puts back on
    // reading. The root keeps its only character.
    if (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
    // Encoded here, so that '&', '=', '+', '#' and '%' in a folder name reach the other side intact.
    const auto encoded = [](const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); };
    QUrlQuery query;
    query.addQueryItem(percorso, encoded(path));
    // Both switches are written even when off, so the reader's fallbacks, which differ between the
    // two, never come into play for these links.
    query.addQueryItem(viva, live ? QStringLiteral("1") : QStringLiteral("0"));
    query.addQueryItem(sottocartelle, subfolders ? QStringLiteral("1") : QStringLiteral("0"));
    QUrl link;
    link.setScheme(QString::fromLatin1(scheme));
    link.setHost(QString::fromLatin1(host));
    link.setQuery(query);
    return link;
}

std::optional<SelectsLink> SelectsLink::parse(const QUrl& url, const std::optional<QString>& home) {
    if (!url.isValid() || url.scheme().toLower() != QLatin1String(scheme)) return std::nullopt;
    if (url.host().toLower() != QLatin1String(host)) return std::nullopt;
    if (!url.hasQuery()) return std::nullopt;
    const QUrlQuery query(url);
    const auto items = query.queryItems(QUrl::FullyDecoded);
    if (items.isEmpty()) return std::nullopt;
    std::optional<QString> path;
    // The first path item decides. If it is empty the link is refused, even when a later one holds
    // a path.
    for (const auto& [name, value] : items)
        if (name == percorso) {
            if (!value.isEmpty()) path = value;
            break;
        }
    // The path is checked as it was sent, before the constructor resolves dot segments:
    // "/home/ann/x/../y" is refused here, though tidied it would pass.
    if (!path || !isAllowedPath(*path, home ? *home : runningUserHome())) return std::nullopt;
    return SelectsLink(QUrl::fromLocalFile(*path), flag(query, viva, false), flag(query, sottocartelle, true));
}

// The first item of that name counts. Only "1" means on: "true" reads as off, while an empty or
// absent value gives the fallback.
bool SelectsLink::flag(const QUrlQuery& query, const QString& name, bool fallback) {
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded))
        if (key == name) return value.isEmpty() ? fallback : value == u"1";
    return fallback;
}

bool SelectsLink::declaresScheme(QByteArrayView entry) {
    if (entry.size() > maxDesktopEntry) return false;
    bool inMainGroup = false;
    for (QByteArrayView line : pieces(entry, '\n')) {
        line = line.trimmed();
        if (line.startsWith('[')) {
            // Every group header resets this, so a MimeType key under another group, such as a
            // desktop action, is not counted.
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup || !line.startsWith("MimeType")) continue;
        // 8 is the length of "MimeType"; what follows must be an equals sign, with spaces around
        // it allowed.
        QByteArrayView rest = line.sliced(8).trimmed();
        if (!rest.startsWith('=')) continue;  // another key, or a localised one
        for (QByteArrayView type : pieces(rest.sliced(1), ';'))
            if (type.trimmed().compare(schemeHandler, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

bool SelectsLink::appDeclaresScheme(const QString& desktopId) {
    // The id becomes a file name below "applications", so it must not contain a slash or begin
    // with a dot.
    if (desktopId.isEmpty() || desktopId.contains(u'/') || desktopId.startsWith(u'.')) return false;
    // Order is precedence: the user's data folder comes first, then the system ones as listed, so
    // a user's entry hides a system entry of the same name.
    std::vector<std::filesystem::path> folders{folders::dataHome()};
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    const QString list = dirs && *dirs ? QFile::decodeName(dirs) : QStringLiteral("/usr/local/share:/usr/share");
    for (const QString& dir : list.split(u':', Qt::SkipEmptyParts))
        if (dir.startsWith(u'/')) folders.emplace_back(QFile::encodeName(dir).toStdString());
    const std::string name = QFile::encodeName(desktopId).toStdString();
    for (const std::filesystem::path& folder : folders) {
        const std::filesystem::path entry = folder / "applications" / name;
        std::vector<std::uint8_t> bytes;
        const int error = fileops::readWholeFile(entry, bytes);
        if (error == ENOENT || error == ENOTDIR) continue;  // the first entry found is the one in use
        // An entry that exists but cannot be read, or is too large, ends the search; later folders
        // are not consulted.
        if (error != 0 || bytes.size() > std::size_t(maxDesktopEntry)) return false;
        return declaresScheme(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    }
    return false;
}

bool SelectsLink::isAllowedPath(QStringView path, QStringView home) {
    // A NUL would cut the path short on its way to the file system.
    if (!path.startsWith(u'/') || path.contains(QChar(0))) return false;
    const std::vector<QStringView> parts = components(path);
    for (QStringView part : parts)
        if (part == u"." || part == u"..") return false;
    // The home folder itself does not pass, only what lies below it: with home "/home/ann",
    // "/home/ann/Pictures" is allowed and "/home/ann" is not.
    const std::vector<QStringView> homeParts = components(home);
    if (!homeParts.empty() && homeParts.size() < parts.size() &&
        std::equal(homeParts.begin(), homeParts.end(), parts.begin()))
        return true;
    // Removable volumes: a volume's folder and anything on it, not the folder of volumes.
    if (homeParts.empty()) return parts.size() >= 2 && parts[0] == u"mnt";
    // The user name is taken from the last component of `home`. For "ann", "/media/ann/disk" and
    // "/run/media/ann/disk" pass but "/media/ann" does not; "/mnt/disk" passes for everyone.
    const QStringView user = homeParts.back();
    return (parts.size() >= 3 && startsWith(parts, {u"media", user})) ||
           (parts.size() >= 4 && startsWith(parts, {u"run", u"media", user})) ||
           (parts.size() >= 2 && parts[0] == u"mnt");
}

// Compares text in lower case, so the prefixes must be lower case too. Dot segments are not
// resolved.
bool SelectsLink::isNetworkPath(QStringView path) {
    QString normal;
    for (QStringView part : components(path)) normal += u'/' + part.toString().toLower();
    if (normal.isEmpty()) normal = QStringLiteral("/");
    static constexpr std::array<const char16_t*, 7> prefixes{u"/net",
                                                             u"/network",
                                                             u"/private/net",
                                                             u"/system/volumes/data/network",
                                                             u"/system/volumes/data/net",
                                                             u"/private/var/automount",
                                                             u"/var/automount"};
    for (const char16_t* prefix : prefixes) {
        const QStringView p(prefix);
        // The slash after the prefix keeps whole names apart: "/net/host" matches "/net",
        // "/netbook" does not.
        if (normal == p || (normal.startsWith(p) && normal.size() > p.size() && normal[p.size()] == u'/')) return true;
    }
    return false;
}

bool SelectsLink::isAutomounted(const QString& path) {
    struct statfs info {};
    // A path that cannot be queried, a missing one included, counts as automounted.
    if (::statfs(QFile::encodeName(path).constData(), &info) != 0) return true;
    return info.f_type == AUTOFS_SUPER_MAGIC;
}

std::optional<QString> SelectsLink::readSymbolicLink(const QString& path) {
    std::vector<char> target(4096);
    const QByteArray name = QFile::encodeName(path);
    for (;;) {
        const ssize_t n = ::readlink(name.constData(), target.data(), target.size());
        if (n < 0) return std::nullopt;
        // readlink cuts a long target silently, so a completely filled buffer may hold only part
        // of it; the loop then doubles the buffer and reads again.
        if (std::size_t(n) < target.size()) return QFile::decodeName(QByteArray(target.data(), qsizetype(n)));
        target.resize(target.size() * 2);
    }
}

std::optional<QString> SelectsLink::resolvedPath(QStringView path, QStringView home, const ReadLink& readLink,
                                                 const Rejects& rejects) {
    if (!path.startsWith(u'/')) return std::nullopt;
    std::vector<QString> pending;
    for (QStringView part : components(path)) pending.push_back(part.toString());
    std::vector<QString> resolved;
    int hops = 0;
    std::size_t next = 0;  // pending[next..] is still to walk
    while (next < pending.size()) {
        const QString part = pending[next++];
        if (part == u".") continue;
        if (part == u"..") {
            // The links before this point are already replaced by their targets, so ".." leaves
            // the real folder, not the link's name.
            if (!resolved.empty()) resolved.pop_back();
            continue;
        }
        const QString parent = joined(resolved);
        resolved.push_back(part);
        const QString candidate = joined(resolved);
        resolved.pop_back();
        // Both tests come before readLink, so a network path or a rejected parent is refused
        // without reading the entry.
        if (isNetworkPath(candidate) || rejects(parent)) return std::nullopt;
        const std::optional<QString> target = readLink(candidate);
        // No target means an ordinary component, which is kept. A reader that answers none on
        // errors, as readSymbolicLink does, lets missing names through as well.
        if (!target) {
            resolved.push_back(part);
            continue;
        }
        // Ends loops such as a link to itself: 32 links are followed, the next one fails the whole
        // path.
        if (++hops > 32) return std::nullopt;
        // An absolute target starts again at the root; a relative one goes on from the link's
        // parent. With "/home/ann/pics" linking to "../shared", "/home/ann/pics/x" leaves "..",
        // "shared", "x" to walk and ends as "/home/shared/x".
        if (target->startsWith(u'/')) resolved.clear();
        std::vector<QString> rest;
        for (QStringView t : components(*target)) rest.push_back(t.toString());
        rest.insert(rest.end(), pending.begin() + std::ptrdiff_t(next), pending.end());
        pending = std::move(rest);
        next = 0;
    }
    const QString result = joined(resolved);
    // Links may have led out of the allowed places, so the end result is judged anew. This is also
    // the first time `rejects` sees the last component, and the only check for a path without
    // components.
    if (isNetworkPath(result) || !isAllowedPath(result, home) || rejects(result)) return std::nullopt;
    return result;
}

}  // namespace varnelt
