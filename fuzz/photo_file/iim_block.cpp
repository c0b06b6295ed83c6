// The IIM block: 8BIM resources and IIM datasets of an APP13 payload, and the read, rebuild and
// put-back of the block inside a JPEG. The input is tried both as a payload and as a whole file.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "photo_file/iim_block.hpp"
#include "photo_file/photo_file_error.hpp"

namespace {

using namespace varnelt;

void exerciseJPEG(std::vector<std::uint8_t> photo) {
    try {
        auto segment = LegacyRights::readIIM(photo);
        (void)LegacyRights::iimFields(photo);
        std::vector<std::uint8_t> old;
        if (segment) old.assign(photo.begin() + segment->offset, photo.begin() + segment->end);
        IPTCPatch patch(
            {{IPTCField::creator, "Zoë Ørsted"}, {IPTCField::caption, std::string(2100, 'c')}, {IPTCField::city, ""}},
            {"città", std::string(80, 'k')}, {"mare"});
        auto outcome = LegacyRights::rewriteIIM(patch, photo);
        if (outcome.kind == LegacyRights::IIMOutcome::Case::rewritten) {
            (void)LegacyRights::iimFields(photo);
            LegacyRights::restoreIIM(old, photo);
        }
    } catch (const PhotoFileError&) {}
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> input(data, size);
    try {
        for (const auto& resource : LegacyRights::parseResources(input)) {
            try {
                (void)LegacyRights::parseDataSets(resource.data);
            } catch (const PhotoFileError&) {}
        }
    } catch (const PhotoFileError&) {}
    try {
        (void)LegacyRights::parseDataSets(input);
    } catch (const PhotoFileError&) {}

    // As the payload of a JPEG's APP13 segment.
    if (size <= 0xFFFF - 2) {
        std::vector<std::uint8_t> photo = {
            0xFF, 0xD8, 0xFF, 0xED, std::uint8_t((size + 2) >> 8), std::uint8_t(size + 2)};
        photo.insert(photo.end(), input.begin(), input.end());
        for (std::uint8_t b : {0xFF, 0xDA, 0x00, 0x02, 0x11, 0x22, 0xFF, 0xD9}) photo.push_back(b);
        exerciseJPEG(std::move(photo));
    }
    // As a whole file.
    exerciseJPEG({input.begin(), input.end()});
    return 0;
}
