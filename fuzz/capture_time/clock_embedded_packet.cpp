// Puts a clock mark into arbitrary packet text and takes it out again. A packet that takes the
// mark passes the check of the mark written, or the check refuses it; nothing else is thrown.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "capture_time/clock_mark.hpp"
#include "photo_file/photo_file_error.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace varnelt;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const ClockMark mark{"2024-05-01T10:20:30", 3600, "R6", std::nullopt, "IMG_1.JPG"};
    try {
        const auto written = ClockMark::embeddedPacket(text, mark);
        if (!written) std::abort();
        ClockMark::verifyEmbedded(written, mark);
        const auto removed = ClockMark::embeddedPacket(written, std::nullopt);
        if (!removed) std::abort();
        ClockMark::verifyEmbedded(removed, std::nullopt);
    } catch (const PhotoFileError& error) {
        // A text that cannot take the mark, or holds one that reads back otherwise: the write's
        // own check refuses it and the file stays as it was.
        if (error != PhotoFileError::malformed("XMP") &&
            error != PhotoFileError::verificationFailed("segno dell'ora riletto diverso"))
            std::abort();
    }
    if (ClockMark::embeddedPacket(std::nullopt, std::nullopt)) std::abort();
    return 0;
}
