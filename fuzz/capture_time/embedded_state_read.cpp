// Reads what arbitrary bytes carry inside as a JPEG or TIFF photo. The read answers or refuses
// with a photo-file error; a clock mark it finds is the one its packet reads as.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "capture_time/embedded_marks.hpp"
#include "photo_file/photo_file_error.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace varnelt;
    const std::span<const std::uint8_t> bytes(data, size);
    (void)EmbeddedState::isBareDNG(bytes);
    for (const char* name : {"a.jpg", "a.tif"}) {
        try {
            const auto state = EmbeddedState::readBytes(bytes, name);
            if (state.clockMark && (!state.packet || ClockMark::read(*state.packet) != state.clockMark)) std::abort();
            if (state.cameraOrientation && (*state.cameraOrientation < 1 || *state.cameraOrientation > 8)) std::abort();
        } catch (const PhotoFileError&) {}
    }
    return 0;
}
