// The TIFF walk, its value readers and the XMP placement over arbitrary bytes. The first byte
// picks the base, so blocks inside other data are walked too.
#include <cstddef>
#include <cstdint>
#include <span>

#include "photo_file/embedded_xmp.hpp"
#include "photo_file/exif_block.hpp"
#include "photo_file/photo_file_error.hpp"
#include "photo_file/tiff_structure.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace varnelt;
    if (size == 0) return 0;
    std::span<const std::uint8_t> input(data + 1, size - 1);
    const std::int64_t base = data[0] % 16;
    try {
        TIFFStructure tiff(Bytes::borrowing(input), base);
        for (const auto& ifd : tiff.ifds)
            for (const auto& entry : ifd.entries) {
                (void)tiff.integer(entry);
                (void)tiff.integers(entry);
                (void)tiff.pointerValues(entry);
            }
        (void)tiff.imageDataRanges();
    } catch (const PhotoFileError&) {}
    if (base == 0) {
        try {
            (void)embeddedXMP(input);
            auto placed = placeXMP(input, "<x:xmpmeta><rdf:RDF/></x:xmpmeta>\n\n<?xpacket end=\"w\"?>");
            (void)embeddedXMP(placed.bytes);
        } catch (const PhotoFileError&) {}
        try {
            (void)writeOrientation(6, input);
        } catch (const PhotoFileError&) {}
    }
    return 0;
}
