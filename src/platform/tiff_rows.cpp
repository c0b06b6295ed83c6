#include "platform/tiff_rows.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <tiffio.h>

namespace varnelt::detail {

namespace {

constexpr std::uint32_t kMaxSide = 1u << 20;
constexpr std::uint64_t kMaxBandBytes = 512ull << 20;
constexpr std::uint16_t kMaxSamples = 8;
constexpr std::uint64_t kMaxDecodedBytes = 4ull << 30;
constexpr tmsize_t kMaxSingleAlloc = 512ll << 20;

struct MemorySource {
    const ByteSource& bytes;
    std::uint64_t size;
    std::uint64_t position;
};

tmsize_t readProc(thandle_t handle, void* buffer, tmsize_t count) {
    auto* src = static_cast<MemorySource*>(handle);
    if (count <= 0 || src->position >= src->size) return 0;
    std::uint64_t n = std::min<std::uint64_t>(static_cast<std::uint64_t>(count), src->size - src->position);
    const std::int64_t got =
        src->bytes.read(src->position, static_cast<std::uint8_t*>(buffer), static_cast<std::size_t>(n));
    // A failed read is told as the end of the data: some libtiff paths take -1 for a byte count
    // and write before their buffer.
    if (got < 0) return 0;
    src->position += static_cast<std::uint64_t>(got);
    return static_cast<tmsize_t>(got);
}

tmsize_t writeProc(thandle_t, void*, tmsize_t) { return 0; }

toff_t seekProc(thandle_t handle, toff_t offset, int whence) {
    auto* src = static_cast<MemorySource*>(handle);
    std::uint64_t base = 0;
    switch (whence) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = src->position; break;
    case SEEK_END: base = src->size; break;
    default: return static_cast<toff_t>(-1);
    }
    std::uint64_t target = 0;
    if (__builtin_add_overflow(base, static_cast<std::uint64_t>(offset), &target)) return static_cast<toff_t>(-1);
    src->position = target;
    return target;
}

int closeProc(thandle_t) { return 0; }
toff_t sizeProc(thandle_t handle) { return static_cast<MemorySource*>(handle)->size; }
// No mapping: libtiff then reads through readProc and never touches the caller's buffer.
int mapProc(thandle_t, void**, toff_t*) { return 0; }
void unmapProc(thandle_t, void*, toff_t) {}

int quietHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};

// Whether the image is of a size and form that decodes in reasonable time and memory.
bool withinLimits(const TIFFRGBAImage& img, std::uint64_t maxPixels) {
    const std::uint32_t w = img.width, h = img.height;
    if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide || std::uint64_t{w} * h > maxPixels) return false;
    // A photo has a few samples per pixel; hundreds only make a small file decode for minutes.
    if (img.samplesperpixel == 0 || img.samplesperpixel > kMaxSamples) return false;
    const std::uint64_t decoded = std::uint64_t{w} * h * img.samplesperpixel * ((img.bitspersample + 7u) / 8u);
    return decoded <= kMaxDecodedBytes;
}

// Rows decoded at once: bands of whole strips or tiles where that fits, so each is decoded
// once; absent when a single strip is beyond reason.
std::optional<std::uint64_t> bandRows(TIFF* tif, std::uint32_t w, std::uint32_t h, std::uint64_t bandBytes) {
    const std::uint64_t rowBytes = std::uint64_t{w} * 4;
    std::uint64_t band = std::max<std::uint64_t>(1, std::min<std::uint64_t>(h, bandBytes / rowBytes));
    std::uint32_t stored = 0;
    if (TIFFIsTiled(tif)) TIFFGetField(tif, TIFFTAG_TILELENGTH, &stored);
    else TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &stored);
    const std::uint64_t unit = std::min<std::uint64_t>(stored, h);
    if (unit > 0 && unit <= band) {
        band -= band % unit;
    } else if (unit > band) {
        // A band inside a strip would decode the strip again from its start for every band:
        // take the whole strip at once while it stays within reason.
        if (unit * rowBytes > kMaxBandBytes) return std::nullopt;
        band = unit;
    }
    return band;
}

}  // namespace

ByteSource ByteSource::of(std::span<const std::uint8_t> bytes) {
    return {bytes.size(), [bytes](std::uint64_t offset, std::uint8_t* into, std::size_t count) {
                if (offset >= bytes.size()) return std::int64_t{0};
                const auto n = std::min<std::uint64_t>(count, bytes.size() - offset);
                std::memcpy(into, bytes.data() + offset, static_cast<std::size_t>(n));
                return static_cast<std::int64_t>(n);
            }};
}

bool decodeTIFFRows(std::span<const std::uint8_t> bytes, std::uint64_t bandBytes, std::uint64_t maxPixels,
                    const std::function<bool(std::uint32_t width, std::uint32_t height)>& start,
                    const std::function<void(const std::uint8_t* rgba)>& row) {
    return decodeTIFFRows(ByteSource::of(bytes), bandBytes, maxPixels, start, row);
}

bool decodeTIFFRows(const ByteSource& bytes, std::uint64_t bandBytes, std::uint64_t maxPixels,
                    const std::function<bool(std::uint32_t width, std::uint32_t height)>& start,
                    const std::function<void(const std::uint8_t* rgba)>& row) {
    if (bytes.size < 8) return false;
    MemorySource source{bytes, bytes.size, 0};

    std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(), TIFFOpenOptionsFree);
    if (!options) return false;
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kMaxSingleAlloc);
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), quietHandler, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), quietHandler, nullptr);

    // "m": no memory mapping, so libtiff reads through readProc only.
    std::unique_ptr<TIFF, TiffCloser> tif(TIFFClientOpenExt("photo", "rm", &source, readProc, writeProc, seekProc,
                                                            closeProc, sizeProc, mapProc, unmapProc, options.get()));
    if (!tif) return false;

    char message[1024] = {};
    if (!TIFFRGBAImageOK(tif.get(), message)) return false;
    TIFFRGBAImage img{};
    if (!TIFFRGBAImageBegin(&img, tif.get(), 1, message)) return false;
    struct Ender {
        TIFFRGBAImage* img;
        ~Ender() { TIFFRGBAImageEnd(img); }
    } ender{&img};

    if (!withinLimits(img, maxPixels)) return false;
    // Storage order: callers apply the orientation themselves, or ignore it.
    img.req_orientation = ORIENTATION_TOPLEFT;
    img.orientation = ORIENTATION_TOPLEFT;

    const std::uint32_t w = img.width, h = img.height;
    const auto band = bandRows(tif.get(), w, h, bandBytes);
    if (!band || !start(w, h)) return false;
    std::vector<std::uint32_t> raster;
    std::vector<std::uint8_t> rgba;
    try {
        raster.resize(static_cast<std::size_t>(*band * w));
        rgba.resize(std::size_t{w} * 4);
    } catch (const std::bad_alloc&) { return false; }
    for (std::uint32_t y0 = 0; y0 < h;) {
        const auto rows = static_cast<std::uint32_t>(std::min<std::uint64_t>(*band, h - y0));
        img.row_offset = static_cast<int>(y0);
        img.col_offset = 0;
        if (!TIFFRGBAImageGet(&img, raster.data(), w, rows)) return false;
        for (std::uint32_t r = 0; r < rows; ++r) {
            const std::uint32_t* line = raster.data() + std::size_t{r} * w;
            for (std::uint32_t x = 0; x < w; ++x) {
                const std::uint32_t p = line[x];
                rgba[std::size_t{x} * 4 + 0] = static_cast<std::uint8_t>(TIFFGetR(p));
                rgba[std::size_t{x} * 4 + 1] = static_cast<std::uint8_t>(TIFFGetG(p));
                rgba[std::size_t{x} * 4 + 2] = static_cast<std::uint8_t>(TIFFGetB(p));
                rgba[std::size_t{x} * 4 + 3] = static_cast<std::uint8_t>(TIFFGetA(p));
            }
            row(rgba.data());
        }
        y0 += rows;
    }
    return true;
}

}  // namespace varnelt::detail
