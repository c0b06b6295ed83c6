/*
 * Decodes JPEG, TIFF, HEIF and RAW photos into packed 8-bit RGB, reduced to suit the longest side
 * asked for. ImagePixels::load and detail::decodeImage pick a decoder by format; the decoders
 * check the declared size with withinCap, feed rows in order to a BoxReduction and collect the
 * result through reduced(). With Source::previewOrImage, JPEG, HEIF and RAW try an embedded
 * preview first and fall back to the main image. Orientation is applied after the reduction,
 * except where LibRaw or libheif has already turned the pixels. A file that cannot be decoded
 * gives nullopt.
 */
#include "platform/image_pixels.hpp"

#include <algorithm>
#include <csetjmp>
#include <filesystem>
#include <functional>
#include <cstdio>
#include <memory>

#include <jpeglib.h>
#include <libheif/heif.h>
#include <libraw/libraw.h>

#include "platform/box_reduction.hpp"
#include "platform/file_ops.hpp"
#include "platform/image_properties.hpp"
#include "platform/tiff_rows.hpp"

namespace varnelt {

namespace {

using Format = ImagePixels::Format;
using Source = ImagePixels::Source;

// Far above any camera (the largest sensors and stitched pixel-shift shots are some 400
// million pixels); a header claiming more is refused before anything is allocated.
constexpr std::uint32_t kMaxSide = 65535;
// A ceiling that a larger maxPixels argument cannot raise, since withinCap takes the smaller of
// the two.
constexpr std::uint64_t kMaxPixels = 1ull << 30;
// A RAW preview longer than 64 MiB is passed over before LibRaw unpacks it, and the main image is
// decoded instead.
constexpr std::uint64_t kMaxPreviewBytes = 64ull << 20;
// What libjpeg may hold at once (a progressive file's coefficients); beyond it the file fails.
constexpr long kMaxJpegMemory = 1024l << 20;
// A damaged file can ask for a warning per block; past this many it counts as unreadable.
constexpr int kMaxJpegWarnings = 1000;

// With the full cap of 1,073,741,824 pixels, 65535 x 16384 passes with 1,073,725,440 and 65535 x
// 16385 fails. The sides are tested before the product, so the multiplication cannot overflow.
bool withinCap(std::uint64_t width, std::uint64_t height, std::uint64_t maxPixels) {
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide &&
           width * height <= std::min(maxPixels, kMaxPixels);
}

ImagePixels reduced(BoxReduction& reduction, bool fromPreview) {
    ImagePixels image;
    image.width = reduction.outWidth();
    image.height = reduction.outHeight();
    image.rgb = reduction.take();
    image.fromPreview = fromPreview;
    return image;
}

// An RGB or grey bitmap in memory, reduced.
std::optional<ImagePixels> fromBitmap(const std::uint8_t* data, std::uint32_t width, std::uint32_t height,
                                      unsigned channels, std::size_t stride, std::uint32_t longest, bool fromPreview) {
    // The data must hold height rows of stride bytes; that is not tested here. Other channel
    // counts are refused because a row is either passed on as RGB or widened from grey.
    if (channels != 1 && channels != 3) return std::nullopt;
    const auto [w, h] = BoxReduction::fitting(width, height, longest);
    BoxReduction reduction(width, height, w, h, 3);
    std::vector<std::uint8_t> row(std::size_t{width} * 3);
    for (std::uint32_t y = 0; y < height; ++y) {
        // Steps by stride, not by width times channels, because rows may be padded: five RGB
        // pixels take 15 bytes, but with a stride of 16 row 2 starts at byte 32.
        const std::uint8_t* line = data + std::size_t{y} * stride;
        if (channels == 3) {
            reduction.addRow(line);
            continue;
        }
        for (std::uint32_t x = 0; x < width; ++x) std::fill_n(row.data() + std::size_t{x} * 3, 3, line[x]);
        reduction.addRow(row.data());
    }
    return reduced(reduction, fromPreview);
}

// The number is passed on unchecked, because turned() leaves the image as it is for values outside
// 2 to 8. The callers replace a missing one with 1, which also means no turn.
std::optional<int> exifOrientation(std::span<const std::uint8_t> bytes) {
    const auto properties = ImageProperties::read(bytes);
    if (!properties) return std::nullopt;
    const auto orientation = properties->number("Exif.Image.Orientation");
    if (!orientation) return std::nullopt;
    return static_cast<int>(*orientation);
}

// ---- JPEG (libjpeg-turbo) ----

struct JpegError {
    // Must stay the first member: libjpeg hands back only a jpeg_error_mgr pointer, and the
    // callbacks cast it to JpegError, which works because both start at the same address.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    int warnings = 0;
};

// libjpeg requires that error_exit does not return. The jump lands at the setjmp in runJpeg, so it
// is valid only while that call is still running.
[[noreturn]] void jpegErrorExit(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }

// Negative levels are warnings about damaged data; the others are trace messages and are dropped.
// The 1000th warning still passes, the 1001st ends the decode.
void jpegEmitMessage(j_common_ptr info, int level) {
    if (level < 0 && ++reinterpret_cast<JpegError*>(info->err)->warnings > kMaxJpegWarnings) jpegErrorExit(info);
}

// Empty, so that libjpeg does not print to stderr as its default does.
void jpegOutputMessage(j_common_ptr) {}

// Everything the decode changes lives here, in the caller's frame, so that its values are sound
// after libjpeg's error exit jumps back.
struct JpegJob {
    jpeg_decompress_struct info{};
    JpegError error;
    std::optional<BoxReduction> reduction;
    std::vector<std::uint8_t> row;
};

// The smallest scale of n/8 whose output still reaches `longest`, so that the box reduction
// has whole pixels to average.
unsigned scaleEighths(std::uint32_t side, std::uint32_t longest) {
    // For a side of 4000 and a longest of 1000, n = 1 gives 500 and n = 2 gives 1000, so the scale
    // is 2/8. The + 7 rounds up, as libjpeg does for its output size. A side too short for the
    // smaller scales is decoded at full size, not enlarged.
    for (unsigned n = 1; n < 8; ++n)
        if ((std::uint64_t{side} * n + 7) / 8 >= longest) return n;
    return 8;
}

// On true, job.reduction has been made and fed. On false it may be empty or only partly fed and
// must not be used. The decompressor is destroyed on both returns and after an error jump.
bool runJpeg(JpegJob& job, std::span<const std::uint8_t> bytes, std::uint32_t longest, std::uint64_t maxPixels) {
    job.info.err = jpeg_std_error(&job.error.manager);
    job.error.manager.error_exit = jpegErrorExit;
    job.error.manager.emit_message = jpegEmitMessage;
    job.error.manager.output_message = jpegOutputMessage;
    // The callbacks are set before this point because creating the decompressor can already fail.
    // setjmp first returns 0; a longjmp from any later libjpeg call comes back here with 1, so
    // this one block cleans up for them all.
    if (setjmp(job.error.jump)) {
        jpeg_destroy_decompress(&job.info);
        return false;
    }
    jpeg_create_decompress(&job.info);
    jpeg_mem_src(&job.info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    if (jpeg_read_header(&job.info, TRUE) != JPEG_HEADER_OK ||
        !withinCap(job.info.image_width, job.info.image_height, maxPixels)) {
        jpeg_destroy_decompress(&job.info);
        return false;
    }
    // The memory manager exists only once the decompressor is created, and the limit has to be in
    // place before jpeg_start_decompress reserves the large buffers.
    job.info.mem->max_memory_to_use = kMaxJpegMemory;
    // Grey files come out with three channels too, as the row buffer and the reduction expect. A
    // colour space that libjpeg cannot turn into RGB ends in the error exit.
    job.info.out_color_space = JCS_RGB;
    job.info.scale_num = scaleEighths(std::max(job.info.image_width, job.info.image_height), longest);
    job.info.scale_denom = 8;
    jpeg_start_decompress(&job.info);
    // The reduction is sized from the scaled output, not from the header: a width of 4001 at 2/8
    // comes out as 1001.
    const std::uint32_t w = job.info.output_width, h = job.info.output_height;
    const auto [tw, th] = BoxReduction::fitting(w, h, longest);
    job.reduction.emplace(w, h, tw, th, 3);
    job.row.resize(std::size_t{w} * 3);
    while (job.info.output_scanline < h) {
        JSAMPROW row = job.row.data();
        if (jpeg_read_scanlines(&job.info, &row, 1) != 1) break;
        job.reduction->addRow(job.row.data());
    }
    // Aborts instead of finishing, since jpeg_finish_decompress raises an error when rows are left
    // unread.
    jpeg_abort_decompress(&job.info);
    jpeg_destroy_decompress(&job.info);
    return true;
}

std::optional<ImagePixels> decodeJpegPixels(std::span<const std::uint8_t> bytes, std::uint32_t longest,
                                            std::uint64_t maxPixels, bool fromPreview) {
    if (bytes.size() < 4 || bytes.size() > ULONG_MAX) return std::nullopt;
    // Owned outside runJpeg, so that a longjmp back into it skips no destructor of the row or the
    // reduction.
    auto job = std::make_unique<JpegJob>();
    if (!runJpeg(*job, bytes, longest, maxPixels)) return std::nullopt;
    return reduced(*job->reduction, fromPreview);
}

// A thumbnail that is missing or does not decode leaves image empty, and the main image is decoded
// then. The orientation is read from the outer file in both cases, so the thumbnail is turned just
// as the photo would be.
std::optional<ImagePixels> decodeJpeg(std::span<const std::uint8_t> bytes, std::uint32_t longest, Source source,
                                      std::uint64_t maxPixels) {
    std::optional<ImagePixels> image;
    if (source == Source::previewOrImage) {
        const auto thumbnail = ImageProperties::exifThumbnail(bytes);
        if (!thumbnail.empty()) image = decodeJpegPixels(thumbnail, longest, maxPixels, true);
    }
    if (!image) image = decodeJpegPixels(bytes, longest, maxPixels, false);
    if (!image) return std::nullopt;
    return image->turned(exifOrientation(bytes).value_or(1));
}

// ---- TIFF (libtiff, banded) ----

std::optional<ImagePixels> decodeTiff(std::span<const std::uint8_t> bytes, std::uint32_t longest,
                                      std::uint64_t maxPixels) {
    std::optional<BoxReduction> reduction;
    std::vector<std::uint8_t> rgb;
    // Has to run before the first row, because it makes the reduction that the row callback and
    // the final return dereference. It reports false for a size over the cap, before allocating.
    const auto start = [&](std::uint32_t w, std::uint32_t h) {
        if (!withinCap(w, h, maxPixels)) return false;
        const auto [tw, th] = BoxReduction::fitting(w, h, longest);
        reduction.emplace(w, h, tw, th, 3);
        rgb.resize(std::size_t{w} * 3);
        return true;
    };
    const auto row = [&](const std::uint8_t* rgba) {
        // rgb.size() / 3 is the width. The fourth byte is dropped without blending: 10 20 30 255
        // becomes 10 20 30.
        for (std::size_t x = 0; x < rgb.size() / 3; ++x) std::copy_n(rgba + x * 4, 3, rgb.data() + x * 3);
        reduction->addRow(rgb.data());
    };
    if (!detail::decodeTIFFRows(bytes, detail::defaultBandBytes, std::min(maxPixels, kMaxPixels), start, row))
        return std::nullopt;
    return reduced(*reduction, false).turned(exifOrientation(bytes).value_or(1));
}

// ---- RAW and DNG (LibRaw) ----

// LibRaw's flip: 3 half a turn, 5 a quarter turn to the left, 6 a quarter turn to the right.
int orientationOfFlip(int flip) {
    // The results are EXIF orientations for turned(). Only the left turn changes its number, from
    // 5 to 8; a flip not listed leaves the preview as stored.
    switch (flip) {
    case 3: return 3;
    case 5: return 8;
    case 6: return 6;
    default: return 1;
    }
}

// Buffers made by dcraw_make_mem_thumb and dcraw_make_mem_image must be released by LibRaw's own
// function.
struct MemImageFree {
    void operator()(libraw_processed_image_t* image) const { LibRaw::dcraw_clear_mem(image); }
};

// Takes both previews and processed images. A JPEG is decoded without regard to an EXIF
// orientation of its own, because the caller turns it by LibRaw's flip.
std::optional<ImagePixels> fromMemImage(const libraw_processed_image_t& image, std::uint32_t longest,
                                        std::uint64_t maxPixels, bool fromPreview) {
    if (image.type == LIBRAW_IMAGE_JPEG) {
        return decodeJpegPixels({image.data, image.data_size}, longest, maxPixels, fromPreview);
    }
    if (image.type != LIBRAW_IMAGE_BITMAP || image.bits != 8 || !withinCap(image.width, image.height, maxPixels))
        return std::nullopt;
    const std::size_t stride = std::size_t{image.width} * image.colors;
    // Makes sure the buffer holds all the rows fromBitmap will read: 3000 x 2000 pixels in 3
    // colours need 18,000,000 bytes.
    if (std::uint64_t{stride} * image.height > image.data_size) return std::nullopt;
    return fromBitmap(image.data, image.width, image.height, image.colors, stride, longest, fromPreview);
}

// What LibRaw makes of a photo it has opened.
std::optional<ImagePixels> decodeOpenedRaw(LibRaw* raw, std::uint32_t longest, Source source, std::uint64_t maxPixels);

// A LibRaw object is large and slow to make: one per thread, emptied after each photo.
std::optional<ImagePixels> withRaw(const std::function<bool(LibRaw*)>& open, std::uint32_t longest, Source source,
                                   std::uint64_t maxPixels) {
    thread_local const auto processor = std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE);
    LibRaw* raw = processor.get();
    // Runs on every way out, also after a failed open or an exception. It releases the photo's
    // data before withRaw returns, so LibRaw is done with the caller's buffer while that still
    // exists.
    struct Recycle {
        LibRaw* raw;
        ~Recycle() { raw->recycle(); }
    } recycle{raw};
    if (!open(raw)) return std::nullopt;
    return decodeOpenedRaw(raw, longest, source, maxPixels);
}

std::optional<ImagePixels> decodeRaw(std::span<const std::uint8_t> bytes, std::uint32_t longest, Source source,
                                     std::uint64_t maxPixels) {
    const auto open = [&](LibRaw* raw) {
        // LibRaw only reads the buffer, though its signature does not say so.
        return raw->open_buffer(const_cast<std::uint8_t*>(bytes.data()), bytes.size()) == LIBRAW_SUCCESS;
    };
    return withRaw(open, longest, source, maxPixels);
}

// LibRaw reads only the parts of the file it needs: the preview of a RAW is a small part of it.
std::optional<ImagePixels> loadRaw(const std::filesystem::path& file, std::uint32_t longest, Source source,
                                   std::uint64_t maxPixels) {
    const auto open = [&](LibRaw* raw) { return raw->open_file(file.c_str()) == LIBRAW_SUCCESS; };
    return withRaw(open, longest, source, maxPixels);
}

std::optional<ImagePixels> decodeOpenedRaw(LibRaw* raw, std::uint32_t longest, Source source, std::uint64_t maxPixels) {
    const int orientation = orientationOfFlip(raw->imgdata.sizes.flip);
    if (source == Source::previewOrImage) {
        const auto& thumbnail = raw->imgdata.thumbnail;
        // A failure at any step in here, from no preview at all to one that does not decode, drops
        // through to the main image below.
        if (raw->imgdata.thumbnail.tlength > 0 && thumbnail.tlength <= kMaxPreviewBytes &&
            raw->unpack_thumb() == LIBRAW_SUCCESS) {
            int error = 0;
            std::unique_ptr<libraw_processed_image_t, MemImageFree> image(raw->dcraw_make_mem_thumb(&error));
            if (image) {
                if (auto pixels = fromMemImage(*image, longest, maxPixels, true)) return pixels->turned(orientation);
            }
        }
    }
    // Tested on the full sensor size before unpack() allocates for it, although the processed
    // image is smaller.
    if (!withinCap(raw->imgdata.sizes.raw_width, raw->imgdata.sizes.raw_height, maxPixels)) return std::nullopt;
    // Each 2 x 2 block of sensor cells becomes one pixel, so a 6000 x 4000 Bayer sensor gives
    // about 3000 x 2000 and no interpolation of missing colours is needed. These options have to
    // be set before dcraw_process().
    raw->imgdata.params.half_size = 1;
    raw->imgdata.params.use_camera_wb = 1;
    raw->imgdata.params.output_bps = 8;
    if (raw->unpack() != LIBRAW_SUCCESS || raw->dcraw_process() != LIBRAW_SUCCESS) return std::nullopt;
    int error = 0;
    // The processed image comes already turned by LibRaw's flip.
    std::unique_ptr<libraw_processed_image_t, MemImageFree> image(raw->dcraw_make_mem_image(&error));
    if (!image) return std::nullopt;
    return fromMemImage(*image, longest, maxPixels, false);
}

// ---- HEIF (libheif) ----

struct HeifContextFree {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HeifHandleFree {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct HeifImageFree {
    void operator()(heif_image* image) const { heif_image_release(image); }
};
using HeifHandle = std::unique_ptr<heif_image_handle, HeifHandleFree>;

// Decoded with the file's own turns and mirrors applied.
std::optional<ImagePixels> decodeHeifHandle(heif_context* context, heif_image_handle* handle, std::uint32_t longest,
                                            std::uint64_t maxPixels, bool fromPreview) {
    const int width = heif_image_handle_get_width(handle);
    const int height = heif_image_handle_get_height(handle);
    if (!withinCap(static_cast<std::uint64_t>(std::max(0, width)), static_cast<std::uint64_t>(std::max(0, height)),
                   maxPixels))
        return std::nullopt;
    // What libheif builds (a grid's or overlay's canvas, each coded tile) is sized by the coded
    // stream, not by the size declared above: a few hundred bytes can ask for a canvas of
    // gigabytes. Nothing it builds may be longer on a side than the declared image, and a square
    // of that side must itself stay within the pixel cap.
    const int side =
        std::max({width, height, heif_image_handle_get_ispe_width(handle), heif_image_handle_get_ispe_height(handle)});
    // With the full cap the side may be at most 32768: a 40000 x 1000 image has only 40 million
    // pixels but is refused here, as its square would have 1.6 billion.
    if (!withinCap(static_cast<std::uint64_t>(side), static_cast<std::uint64_t>(side), maxPixels)) return std::nullopt;
    // The limit belongs to the context, so it is set for each handle: a main image decoded after a
    // failed preview replaces the smaller limit the preview left behind.
    heif_context_set_maximum_image_size_limit(context, side);
    heif_image* decoded = nullptr;
    if (heif_decode_image(handle, &decoded, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code !=
        heif_error_Ok)
        return std::nullopt;
    std::unique_ptr<heif_image, HeifImageFree> image(decoded);
    // The decoded size is checked anew instead of relying on the handle's, and the stride must
    // cover three bytes a pixel, because fromBitmap tests neither.
    const int decodedWidth = heif_image_get_width(decoded, heif_channel_interleaved);
    const int decodedHeight = heif_image_get_height(decoded, heif_channel_interleaved);
    int stride = 0;
    const std::uint8_t* data = heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
    if (!data || decodedWidth <= 0 || decodedHeight <= 0 || stride < decodedWidth * 3 ||
        !withinCap(decodedWidth, decodedHeight, maxPixels))
        return std::nullopt;
    return fromBitmap(data, static_cast<std::uint32_t>(decodedWidth), static_cast<std::uint32_t>(decodedHeight), 3,
                      static_cast<std::size_t>(stride), longest, fromPreview);
}

std::optional<ImagePixels> decodeHeifContext(const std::function<heif_error(heif_context*)>& read,
                                             std::uint32_t longest, Source source, std::uint64_t maxPixels) {
    // Declared before the handles, so that it is freed after them. Whatever read() takes its data
    // from must stay valid until this function returns.
    std::unique_ptr<heif_context, HeifContextFree> context(heif_context_alloc());
    if (!context) return std::nullopt;
    if (read(context.get()).code != heif_error_Ok) return std::nullopt;
    heif_image_handle* primary = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &primary).code != heif_error_Ok) return std::nullopt;
    HeifHandle handle(primary);
    // One thumbnail ID is asked for and tried; if it cannot be fetched or decoded, the main image
    // follows.
    if (source == Source::previewOrImage && heif_image_handle_get_number_of_thumbnails(primary) > 0) {
        heif_item_id id = 0;
        heif_image_handle* thumbnail = nullptr;
        if (heif_image_handle_get_list_of_thumbnail_IDs(primary, &id, 1) == 1 &&
            heif_image_handle_get_thumbnail(primary, id, &thumbnail).code == heif_error_Ok) {
            HeifHandle owned(thumbnail);
            if (auto image = decodeHeifHandle(context.get(), thumbnail, longest, maxPixels, true)) return image;
        }
    }
    return decodeHeifHandle(context.get(), primary, longest, maxPixels, false);
}

std::optional<ImagePixels> decodeHeif(std::span<const std::uint8_t> bytes, std::uint32_t longest, Source source,
                                      std::uint64_t maxPixels) {
    // libheif goes on reading from bytes after this call. That holds because decodeHeifContext
    // frees the context before it returns, while the caller's buffer still exists.
    const auto read = [&](heif_context* context) {
        return heif_context_read_from_memory_without_copy(context, bytes.data(), bytes.size(), nullptr);
    };
    return decodeHeifContext(read, longest, source, maxPixels);
}

// libheif's file reader reads the boxes and then only the items it decodes.
std::optional<ImagePixels> loadHeif(const std::filesystem::path& file, std::uint32_t longest, Source source,
                                    std::uint64_t maxPixels) {
    const auto read = [&](heif_context* context) {
        return heif_context_read_from_file(context, file.c_str(), nullptr);
    };
    return decodeHeifContext(read, longest, source, maxPixels);
}

// Two letters give the byte order, and the number 42 follows in that order: 2A 00 after II, 00 2A
// after MM. BigTIFF has 43 there and does not match.
bool isTiff(std::span<const std::uint8_t> b) {
    return b.size() >= 4 && ((b[0] == 'I' && b[1] == 'I' && b[2] == 42 && b[3] == 0) ||
                             (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && b[3] == 42));
}

}  // namespace

// The cap is an argument here, while ImagePixels::decode fixes it at kMaxPixels. Only a failed
// allocation is caught; other exceptions pass through to the caller.
std::optional<ImagePixels> detail::decodeImage(std::span<const std::uint8_t> bytes, Format format,
                                               std::uint32_t longest, Source source, std::uint64_t maxPixels) {
    if (bytes.empty() || longest == 0) return std::nullopt;
    try {
        switch (format) {
        case Format::jpeg: return decodeJpeg(bytes, longest, source, maxPixels);
        case Format::tiff: return decodeTiff(bytes, longest, maxPixels);
        case Format::heif: return decodeHeif(bytes, longest, source, maxPixels);
        case Format::raw:
            if (auto image = decodeRaw(bytes, longest, source, maxPixels)) return image;
            // A DNG that LibRaw does not take (a plain RGB image, say) is still a TIFF.
            if (isTiff(bytes)) return decodeTiff(bytes, longest, maxPixels);
            return std::nullopt;
        }
    } catch (const std::bad_alloc&) {
        // The caps keep allocations within reason; a failing one still only fails this image.
    }
    return std::nullopt;
}

std::optional<ImagePixels> ImagePixels::decode(std::span<const std::uint8_t> bytes, Format format,
                                               std::uint32_t longest, Source source) {
    return detail::decodeImage(bytes, format, longest, source, kMaxPixels);
}

std::optional<ImagePixels> ImagePixels::load(const std::filesystem::path& file, Format format, std::uint32_t longest,
                                             Source source) {
    if (longest == 0) return std::nullopt;
    std::error_code error;
    // With the error_code overload a missing file does not throw but counts as no image.
    const auto size = std::filesystem::file_size(file, error);
    if (error || size == 0 || size > maxFileBytes) return std::nullopt;
    // RAW and HEIF files are read by their libraries as needed; the rest are read whole.
    if (format == Format::raw || format == Format::heif) {
        // A HEIF failure is final, since its result is returned either way. A RAW failure goes on
        // to the TIFF attempt below, which needs the whole file in memory.
        try {
            if (format == Format::heif) return loadHeif(file, longest, source, kMaxPixels);
            if (auto image = loadRaw(file, longest, source, kMaxPixels)) return image;
        } catch (const std::bad_alloc&) { return std::nullopt; }
    }
    std::vector<std::uint8_t> bytes;
    // The limit is passed again because the file may have grown since its size was read.
    if (fileops::readWholeFile(file, bytes, nullptr, maxFileBytes) != 0) return std::nullopt;
    // A DNG or a file named as a RAW that LibRaw does not take may still be a TIFF.
    if (format == Format::raw) return isTiff(bytes) ? decode(bytes, Format::tiff, longest, source) : std::nullopt;
    return decode(bytes, format, longest, source);
}

// Does not return Format::raw: a RAW format built on TIFF, such as DNG, starts with the same four
// bytes and is reported as tiff.
std::optional<ImagePixels::Format> ImagePixels::sniff(std::span<const std::uint8_t> b) {
    if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return Format::jpeg;
    if (isTiff(b)) return Format::tiff;
    if (b.size() >= 12 && b[4] == 'f' && b[5] == 't' && b[6] == 'y' && b[7] == 'p') {
        // Bytes 8 to 11 hold the major brand. The compatible brands further on are not looked at,
        // so a file whose major brand is not in the list gives nullopt even if it names heic
        // later.
        const std::string_view brand(reinterpret_cast<const char*>(b.data()) + 8, 4);
        for (const std::string_view heif : {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1"})
            if (brand == heif) return Format::heif;
    }
    return std::nullopt;
}

ImagePixels ImagePixels::turned(int exifOrientation) const {
    if (exifOrientation < 2 || exifOrientation > 8) return *this;
    // Orientations 5 to 8 include a quarter turn or a diagonal mirror, so width and height change
    // places; the byte count stays the same.
    const bool swaps = exifOrientation >= 5;
    ImagePixels out;
    out.width = swaps ? height : width;
    out.height = swaps ? width : height;
    out.fromPreview = fromPreview;
    out.rgb.resize(rgb.size());
    const std::uint32_t w = width, h = height;
    for (std::uint32_t y = 0; y < out.height; ++y) {
        for (std::uint32_t x = 0; x < out.width; ++x) {
            // The stored pixel that shows at (x, y).
            std::uint32_t sx = x, sy = y;
            // Orientation 6 makes a 4 x 3 image 3 x 4. Its pixel (0, 0) reads sx = 0, sy = 3 - 1 -
            // 0 = 2, the stored bottom left corner, and (2, 0) reads (0, 0), the stored top left:
            // a quarter turn to the right.
            switch (exifOrientation) {
            case 2: sx = w - 1 - x; break;
            case 3: sx = w - 1 - x, sy = h - 1 - y; break;
            case 4: sy = h - 1 - y; break;
            case 5: sx = y, sy = x; break;
            case 6: sx = y, sy = h - 1 - x; break;
            case 7: sx = w - 1 - y, sy = h - 1 - x; break;
            case 8: sx = w - 1 - y, sy = x; break;
            }
            // Neither buffer has row padding, so a pixel starts at (row * width + column) * 3,
            // with the width of its own image.
            std::copy_n(rgb.data() + (std::size_t{sy} * w + sx) * 3, 3,
                        out.rgb.data() + (std::size_t{y} * out.width + x) * 3);
        }
    }
    return out;
}

}  // namespace varnelt
