#pragma once
// The small pictures of the photo list: made on any thread from the file (a JPEG's stored EXIF
// thumbnail read from its head, else a scaled decode), kept in one main-thread cache, and loaded
// by a small low-priority pool that a list owns. Results go only to the cache and to the list's
// table model, never into a view that may be gone.
#include <QByteArray>
#include <QCache>
#include <QImage>
#include <QObject>
#include <QThreadPool>

#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>

namespace varnelt {

// Longer side of a thumbnail in pixels.
inline constexpr int thumbnailSide = 96;

// The photo upright, at most 96 pixels on its longer side; none when it cannot be read.
std::optional<QImage> makeThumbnail(const std::filesystem::path& file);

// Main thread only. At most 2000 pictures; nothing removes one explicitly.
class ThumbnailCache {
public:
    static ThumbnailCache& shared();
    const QImage* find(const std::filesystem::path& url) const;
    void insert(const std::filesystem::path& url, const QImage& image);
    void clear() { cache_.clear(); }
    int count() const { return static_cast<int>(cache_.count()); }

private:
    ThumbnailCache();
    // Keyed by the path's bytes: names that are not UTF-8 would collapse into one text.
    QCache<QByteArray, QImage> cache_;
};

// Decodes asked-for URLs on its own pool (4 low-priority threads), one decode per URL at a time.
// A request not yet started can be dropped; a started one always finishes into the cache.
class ThumbnailLoader final : public QObject {
    Q_OBJECT
public:
    using Maker = std::function<std::optional<QImage>(const std::filesystem::path&)>;
    explicit ThumbnailLoader(QObject* parent = nullptr, Maker maker = makeThumbnail);
    ~ThumbnailLoader() override;

    // Asks for the picture unless it is cached, asked for already, or failed since last shown.
    void request(const std::filesystem::path& url);
    // Drops a request that has not started.
    void drop(const std::filesystem::path& url);
    // The row is on screen again: a failed picture may be tried once more.
    void shownAgain(const std::filesystem::path& url) { failed_.erase(url); }
    bool isFailed(const std::filesystem::path& url) const { return failed_.count(url) > 0; }
    bool isWaiting(const std::filesystem::path& url) const;
    // Waits until no decode runs (tests, and the loader's end).
    void waitForDone();
    int decodes() const { return decodes_; }

Q_SIGNALS:
    // On the main thread once a picture is in the cache, or its decode failed.
    void finished(const std::filesystem::path& url, bool made);

private:
    void startNext();
    void arrived(const std::filesystem::path& url, const std::optional<QImage>& image);

    Maker maker_;
    QThreadPool pool_;
    std::deque<std::filesystem::path> waiting_;
    std::set<std::filesystem::path> inFlight_;  // waiting or running
    int running_ = 0;
    std::set<std::filesystem::path> failed_;
    int decodes_ = 0;
};

}  // namespace varnelt
