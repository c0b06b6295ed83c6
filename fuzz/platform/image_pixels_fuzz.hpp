#pragma once
// Arbitrary bytes through one decoder of ImagePixels, both ways (own preview first, and always the
// full image): whatever decodes holds exactly its pixels, fits the longer side asked for, and
// turns back upright. Images are kept to a few megapixels so the fuzzer spends its time on
// structure, not on pixels.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/image_pixels.hpp"

inline int fuzzImagePixels(const std::uint8_t* data, std::size_t size, varnelt::ImagePixels::Format format) {
    using varnelt::ImagePixels;
    constexpr std::uint64_t maxPixels = 4 << 20;
    constexpr std::uint32_t longest = 256;
    for (const auto source : {ImagePixels::Source::previewOrImage, ImagePixels::Source::image}) {
        const auto image = varnelt::detail::decodeImage({data, size}, format, longest, source, maxPixels);
        if (!image) continue;
        if (image->width == 0 || image->height == 0 || std::max(image->width, image->height) > longest ||
            image->rgb.size() != std::size_t{image->width} * image->height * 3)
            std::abort();
        if (image->turned(6).turned(8) != *image) std::abort();
    }
    return 0;
}
