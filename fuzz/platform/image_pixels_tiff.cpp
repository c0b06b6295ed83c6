// ImagePixels' TIFF decoder on arbitrary bytes.
#include "image_pixels_fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzzImagePixels(data, size, varnelt::ImagePixels::Format::tiff);
}
