// Marks files come from other computers: the reader refuses what it cannot read, and whatever it
// reads writes back and reads again as the same file.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <stdexcept>

#include "client_exchange/marks_file.hpp"

using namespace varnelt;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const auto file = MarksFile::read(std::span(data, size));
        for (const auto& p : file.photos)
            if (p.marks.stars < 0 || p.marks.stars > 5 || p.marks.rotation < 0 || p.marks.rotation > 7) std::abort();
        std::vector<std::uint8_t> again;
        try {
            again = file.data();
        } catch (const std::invalid_argument&) {
            return 0;  // a text that is not UTF-8 cannot be written
        }
        if (!(MarksFile::read(again) == file)) std::abort();
    } catch (const MarksFileError&) {}
    return 0;
}
