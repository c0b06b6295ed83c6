/*
 * Turns a photo file into a small upright picture and schedules that work off the main thread. A
 * request passes from the waiting queue to a pool thread, which runs the maker; the result returns
 * as a queued call to the loader's own thread, where the shared cache or the failed set records it
 * and the next request starts. The loader's queue, sets and counters have no lock, because pool
 * threads touch none of them.
 */
#include "main_window/thumbnails.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <array>
#include <cstdio>
#include <exception>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "photo_file/file_head.hpp"
#include "platform/file_descriptor.hpp"
#include "platform/image_pixels.hpp"
#include "platform/image_properties.hpp"
#include "platform/unicode.hpp"
#include "sidecar/sidecar.hpp"
#include "vocabulary/casa_comune.hpp"

namespace varnelt {

namespace {

namespace fs = std::filesystem;
using Format = ImagePixels::Format;

QByteArray cacheKey(const fs::path& url) { return QByteArray::fromStdString(url.native()); }

// The first bytes of the file, for a format its name does not tell.
std::optional<Format> sniffed(const fs::path& file) {
    // Reached only when the extension decides nothing, so most names cost no extra open. An empty
    // file and a failed read both end as no format; a short read is sniffed at its real length.
    fileops::FileDescriptor fd = fileops::openFile(file, O_RDONLY | O_CLOEXEC);
    if (!fd) return std::nullopt;
    std::array<std::uint8_t, 16> head{};
    const ssize_t got = fileops::retryOnEINTR([&] { return ::read(fd.get(), head.data(), head.size()); });
    if (got <= 0) return std::nullopt;
    return ImagePixels::sniff(std::span<const std::uint8_t>(head.data(), static_cast<std::size_t>(got)));
}

std::optional<Format> formatOf(const fs::path& file) {
    const std::string extension = unicode::lowercased(pathExtension(file));
    if (extension == "jpg" || extension == "jpeg") return Format::jpeg;
    if (extension == "tif" || extension == "tiff") return Format::tiff;
    if (Sidecar::heifExtensions().contains(extension)) return Format::heif;
    if (extension == "dng" || Sidecar::rawExtensions().contains(extension)) return Format::raw;
    return sniffed(file);
}

// A JPEG's stored thumbnail, read from the file's head alone.
std::optional<ImagePixels> fromJpegHead(const fs::path& file) {
    FileHead::Loaded head;
    try {
        head = FileHead::load(file, FileHead::kDefaultLimit);
    } catch (const std::exception&) { return std::nullopt; }
    const auto thumbnail = ImageProperties::exifThumbnail(head.data);
    if (thumbnail.empty()) return std::nullopt;
    // A failure anywhere in this function gives none, which sends makeThumbnail on to the full
    // load instead of failing the photo.
    auto pixels = ImagePixels::decode(thumbnail, Format::jpeg, thumbnailSide, ImagePixels::Source::image);
    if (!pixels) return std::nullopt;
    // The rotation is read from the main image's tag, as the embedded picture is decoded without
    // it. A missing tag counts as 1, already upright.
    int orientation = 1;
    if (const auto properties = ImageProperties::read(head.data))
        orientation = static_cast<int>(properties->number("Exif.Image.Orientation").value_or(1));
    return pixels->turned(orientation);
}

}  // namespace

std::optional<QImage> makeThumbnail(const fs::path& file) {
    const auto format = formatOf(file);
    if (!format) return std::nullopt;
    std::optional<ImagePixels> pixels;
    if (*format == Format::jpeg) pixels = fromJpegHead(file);
    if (!pixels) pixels = ImagePixels::load(file, *format, thumbnailSide, ImagePixels::Source::previewOrImage);
    if (!pixels || pixels->width == 0 || pixels->height == 0) return std::nullopt;
    // The row length must be passed: QImage otherwise assumes rows padded to 4 bytes. At width 95
    // a row here is 285 bytes, not 288. The view only borrows the pixels, so the copy must be made
    // before they go out of scope.
    const QImage view(pixels->rgb.data(), static_cast<int>(pixels->width), static_cast<int>(pixels->height),
                      static_cast<qsizetype>(pixels->width) * 3, QImage::Format_RGB888);
    return view.copy();
}

// Each insert uses the default cost of 1, so the limit counts pictures; beyond it the least
// recently used go first.
ThumbnailCache::ThumbnailCache() : cache_(2000) {}

ThumbnailCache& ThumbnailCache::shared() {
    static ThumbnailCache* cache = new ThumbnailCache;  // kept for the life of the process
    return *cache;
}

// The cache owns the result, and a later insert or clear may delete it, so use or copy it at once.
const QImage* ThumbnailCache::find(const fs::path& url) const { return cache_.object(cacheKey(url)); }

void ThumbnailCache::insert(const fs::path& url, const QImage& image) {
    cache_.insert(cacheKey(url), new QImage(image));
}

ThumbnailLoader::ThumbnailLoader(QObject* parent, Maker maker) : QObject(parent), maker_(std::move(maker)) {
    pool_.setMaxThreadCount(4);
    pool_.setThreadPriority(QThread::LowPriority);
}

// Running jobs hold a pointer to this loader, so it must outlive them. Answers still queued are
// discarded with the object.
ThumbnailLoader::~ThumbnailLoader() {
    waiting_.clear();
    pool_.waitForDone();
}

bool ThumbnailLoader::isWaiting(const fs::path& url) const { return inFlight_.count(url) > 0; }

void ThumbnailLoader::request(const fs::path& url) {
    if (inFlight_.count(url) || failed_.count(url) || ThumbnailCache::shared().find(url)) return;
    inFlight_.insert(url);
    waiting_.push_back(url);
    startNext();
}

// A running URL is no longer in the queue, so the loop misses it and it stays in flight until its
// answer arrives.
void ThumbnailLoader::drop(const fs::path& url) {
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
        if (*it == url) {
            waiting_.erase(it);
            inFlight_.erase(url);
            return;
        }
    }
}

void ThumbnailLoader::startNext() {
    // Only as many jobs as threads go to the pool; with six requests, four start and two stay
    // here, where drop can still reach them.
    while (running_ < pool_.maxThreadCount() && !waiting_.empty()) {
        const fs::path url = waiting_.front();
        waiting_.pop_front();
        ++running_;
        // The loader waits for its pool when it goes, so the queued answer always has a receiver.
        pool_.start([this, url, maker = maker_] {
            std::optional<QImage> image;
            // An exception becomes an empty result, so the answer is still sent and the running
            // slot is given back.
            try {
                image = maker(url);
            } catch (const std::exception&) { image.reset(); }
            QMetaObject::invokeMethod(
                this, [this, url, image] { arrived(url, image); }, Qt::QueuedConnection);
        });
    }
}

// The state is settled before the signal, so a receiver finds the picture in the cache and may
// request again.
void ThumbnailLoader::arrived(const fs::path& url, const std::optional<QImage>& image) {
    --running_;
    ++decodes_;
    inFlight_.erase(url);
    if (image) ThumbnailCache::shared().insert(url, *image);
    else failed_.insert(url);  // not cached; tried again once the row is shown again
    Q_EMIT finished(url, image.has_value());
    startNext();
}

// Waiting for the pool is not enough: running_ falls only when the queued answers are delivered,
// and each may start another job. Call it on the loader's thread.
void ThumbnailLoader::waitForDone() {
    while (running_ > 0 || !waiting_.empty()) {
        pool_.waitForDone();
        QCoreApplication::processEvents();
    }
}

}  // namespace varnelt
