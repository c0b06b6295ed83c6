// The ISO box walk and the CR3 metadata search.
#include <cstddef>
#include <cstdint>
#include <span>

#include "photo_file/content_credentials.hpp"
#include "photo_file/iso_boxes.hpp"
#include "photo_file/photo_file_error.hpp"
#include "photo_file/tiff_structure.hpp"

// Runs the credential search, a two-level box listing and a TIFF parse at each base found;
// PhotoFileError is the one exception taken as a normal refusal.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace varnelt;
    std::span<const std::uint8_t> input(data, size);
    Bytes bytes = Bytes::borrowing(input);
    (void)ContentCredentials::inData(input);
    try {
        for (const auto& box : ISOBoxes::boxes(bytes, 0, bytes.count()))
            (void)ISOBoxes::boxes(bytes, box.contentStart(), box.end());
    } catch (const PhotoFileError&) {}
    try {
        for (auto base : ISOBoxes::cr3MetadataBoxes(bytes)) {
            // The inner try lets a refused block skip only its own base; the outer one would end
            // the loop over the rest.
            try {
                (void)TIFFStructure(bytes, base);
            } catch (const PhotoFileError&) {}
        }
    } catch (const PhotoFileError&) {}
    return 0;
}
